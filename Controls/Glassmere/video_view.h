// VideoView, the Glassmere control: a windowed control that shows the frames a host hands it.
//
// A container hosts it in place (IOleObject::DoVerb(OLEIVERB_INPLACEACTIVATE), the protocol in
// ole/oleidl.h, implemented by atl/windowed_control.h): the control then owns a child window of
// the site's window, on the container's thread. The host hands it frames through
// IFrameDisplay::DisplayFrame, early- or late-bound.
//
// Frames. A FrameArray is a SAFEARRAY of VT_UI1 with three dimensions of 4, width and height
// elements (lower bounds 0): B, G, R, X per pixel, row 0 the picture's bottom line - a bottom-up
// 32-bit bitmap, which is how it goes to the window (StretchDIBits, scaled on the calling thread;
// the call returns once the picture has gone to the display). The control keeps a copy of the
// picture for repaints (at the size shown when that is smaller than the frame) and never destroys,
// replaces or keeps the caller's array. Refusals draw nothing and keep the last frame: E_POINTER
// (null pointer or no array), DISP_E_TYPEMISMATCH (elements other than single bytes, or a
// recorded type other than VT_UI1), E_INVALIDARG (any other shape, or an empty picture).
//
// Scaling (scaleMode): 0 fits the picture into the window keeping its aspect ratio, centred,
// with black bars; 1 stretches it to the whole window; 2 shows it at its natural size, centred
// (clipped when the window is smaller). The last frame is repainted on WM_PAINT (expose) and on
// a size change; Clear forgets it and paints the window black.
//
// Threads: single-threaded, like its container; every call on the thread that created it.
#pragma once

#include <vector>

#include "Glassmere.h"
#include "atl/atl.h"
#include "atl/windowed_control.h"

namespace glassmere {

using namespace platform::atl;

// The REGISTRY resource with the class's entries.
constexpr WORD kVideoViewRegistryResource = 101;

// Where a picture of `width` x `height` goes in a client area of `clientWidth` x `clientHeight`
// for a scale mode (0 fit, 1 stretch, 2 natural size). Fit keeps the aspect ratio within one
// pixel and never gives an empty rectangle for a non-empty client area.
RECT PictureRect(LONG mode, LONG width, LONG height, LONG clientWidth, LONG clientHeight);

class VideoView : public WindowedControl<VideoView, CLSID_VideoView>,
                  public Dispatch<IFrameDisplay, IID_IFrameDisplay, LIBID_GlassmereLib> {
public:
    static constexpr char kWindowClass[] = "GlassmereVideoView";
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<VideoView, IFrameDisplay>(IID_IFrameDisplay),
                                                  Implements<VideoView, IDispatch, IFrameDisplay>(IID_IDispatch),
                                                  Implements<VideoView, IOleObject>(IID_IOleObject),
                                                  Implements<VideoView, IOleInPlaceObject>(IID_IOleInPlaceObject),
                                                  Implements<VideoView, IOleWindow, IOleInPlaceObject>(IID_IOleWindow),
                                                  kEndOfMap};
        return kMap;
    }
    static HRESULT UpdateRegistry(BOOL write);

    // IFrameDisplay
    HRESULT get_scaleMode(LONG* mode) override;
    HRESULT put_scaleMode(LONG mode) override;
    HRESULT get_framesShown(LONG* count) override;
    HRESULT get_lastFrameTime(LONG* tick) override;
    HRESULT Clear() override;
    HRESULT DisplayFrame(SAFEARRAY** frame) override;

    // The window's hooks (atl/windowed_control.h): painted on expose, on a size change, once made
    // and once moved.
    LRESULT OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnWindowCreated() { Paint(true); }
    void OnWindowMoved() { Paint(true); }

protected:
    ~VideoView() = default;

private:
    // Draws the last frame where the scale mode puts it; with `background`, also the black
    // around it (or the whole window when there is no frame).
    void Paint(bool background);
    // Where a width x height frame goes in the window now; empty without a window.
    RECT PlaceOf(LONG width, LONG height) const;

    LONG scaleMode_ = 0;
    LONG framesShown_ = 0;
    LONG lastFrameTime_ = 0;
    // The last frame's size (width 0: none), and its picture as kept for repaints: bottom-up rows
    // of keptWidth_ x keptHeight_, the frame scaled to the rectangle it was shown in where that is
    // smaller, else the frame as given. A repaint at the same place is a copy of it; a frame that
    // stays while its place grows (a larger window, another scale mode) is enlarged from it until
    // the next frame comes.
    LONG width_ = 0;
    LONG height_ = 0;
    std::vector<BYTE> pixels_;
    LONG keptWidth_ = 0;
    LONG keptHeight_ = 0;
    RECT painted_ {};  // where the last picture went; the background is repainted when it moves
};

}  // namespace glassmere
