// VideoView: frames shown through StretchDIBits, and the control's window procedure.
#include "video_view.h"

#include <algorithm>

#include "base/guid_text.h"
#include "kernel/kernel.h"
#include "window/picture_place.h"

namespace glassmere {

namespace {

// Why an array is not a FrameArray: S_OK when it is one, with its width and height.
HRESULT CheckFrameArray(SAFEARRAY* array, LONG& width, LONG& height)
{
    if (!array)
        return E_POINTER;
    VARTYPE type = VT_EMPTY;
    // Element size 1 is what turns away VT_I4 and VT_BSTR arrays. When the vartype cannot be read,
    // the size alone decides.
    if (SafeArrayGetElemsize(array) != 1 || (SUCCEEDED(SafeArrayGetVartype(array, &type)) && type != VT_UI1))
        return DISP_E_TYPEMISMATCH;
    if (SafeArrayGetDim(array) != 3)
        return E_INVALIDARG;
    LONG extent[3] = {};
    // Dimension 1 holds a pixel's bytes, 2 the width and 3 the height. A bound of {6, 0} gives
    // upper 5 and extent 6, and an empty dimension gives upper -1, which is refused.
    for (UINT dimension = 1; dimension <= 3; ++dimension) {
        LONG lower = 0;
        LONG upper = 0;
        if (FAILED(SafeArrayGetLBound(array, dimension, &lower)) ||
            FAILED(SafeArrayGetUBound(array, dimension, &upper)))
            return E_INVALIDARG;
        if (lower != 0 || upper < 0 || upper >= 0x10000)  // at most 65536 pixels a side
            return E_INVALIDARG;
        extent[dimension - 1] = upper + 1;
    }
    if (extent[0] != 4 || !array->pvData)
        return E_INVALIDARG;
    width = extent[1];
    height = extent[2];
    return S_OK;
}

}  // namespace

RECT PictureRect(LONG mode, LONG width, LONG height, LONG clientWidth, LONG clientHeight)
{
    using namespace platform::window;
    // Mode 1 ignores the frame's size. The default case serves mode 2, the only other value
    // put_scaleMode admits.
    switch (mode) {
    case 0:
        return FittedRect(width, height, clientWidth, clientHeight);
    case 1:
        return RECT {0, 0, clientWidth, clientHeight};
    default:
        return CentredRect(width, height, clientWidth, clientHeight);
    }
}

HRESULT VideoView::UpdateRegistry(BOOL write)
{
    // The registry resource gets the CLSID and LIBID as text to fill in.
    return ThisModule().UpdateRegistryFromResource(
        kVideoViewRegistryResource, write,
        {{"CLSID", platform::GuidToText(CLSID_VideoView)}, {"LIBID", platform::GuidToText(LIBID_GlassmereLib)}});
}

// --- IFrameDisplay ---------------------------------------------------------------------------

HRESULT VideoView::get_scaleMode(LONG* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = scaleMode_;
    return S_OK;
}

HRESULT VideoView::put_scaleMode(LONG mode)
{
    if (mode < 0 || mode > 2)
        return E_INVALIDARG;
    // Setting the same mode again paints nothing.
    if (mode != scaleMode_) {
        scaleMode_ = mode;
        Paint(true);
    }
    return S_OK;
}

HRESULT VideoView::get_framesShown(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = framesShown_;
    return S_OK;
}

HRESULT VideoView::get_lastFrameTime(LONG* tick)
{
    if (!tick)
        return E_POINTER;
    *tick = lastFrameTime_;
    return S_OK;
}

HRESULT VideoView::Clear()
{
    // A zero width_ means no frame to Paint, so this paint and later ones draw only the
    // background.
    pixels_.clear();
    width_ = height_ = keptWidth_ = keptHeight_ = 0;
    Paint(true);
    return S_OK;
}

HRESULT VideoView::DisplayFrame(SAFEARRAY** frame)
{
    if (!frame)
        return E_POINTER;
    LONG width = 0;
    LONG height = 0;
    if (HRESULT result = CheckFrameArray(*frame, width, height); FAILED(result))
        return result;
    if (width == 0 || height == 0)
        return E_INVALIDARG;
    // Kept for repaints at the size it is shown when that is smaller than the frame, else whole:
    // the caller's array stays the caller's, and a frame larger than the window costs one scaling
    // and a copy of the smaller picture rather than a copy of the frame besides.
    const RECT place = PlaceOf(width, height);
    // For example, a 400 x 400 frame fitted in a 200 x 100 client has a 100 x 100 place, so 100 x
    // 100 is kept, while a 40 x 40 frame keeps 40 x 40. Without a window the place is empty and
    // the whole frame is kept.
    const LONG keptWidth = place.right > place.left ? std::min(width, place.right - place.left) : width;
    const LONG keptHeight = place.bottom > place.top ? std::min(height, place.bottom - place.top) : height;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(*frame, &data)))
        return E_INVALIDARG;
    pixels_.resize(size_t(keptWidth) * size_t(keptHeight) * 4);
    const bool kept = platform::window::ScalePicture(static_cast<const BYTE*>(data), ptrdiff_t {width} * 4, width,
                                                     height, pixels_.data(), ptrdiff_t {keptWidth} * 4, keptWidth,
                                                     keptHeight);
    SafeArrayUnaccessData(*frame);
    // pixels_ was already resized, so the earlier frame is dropped as well.
    if (!kept) {
        Clear();
        return E_OUTOFMEMORY;
    }
    // Only a change of frame size moves the picture's rectangle, so only then is the background
    // around it repainted.
    const bool moved = width != width_ || height != height_;
    width_ = width;
    height_ = height;
    keptWidth_ = keptWidth;
    keptHeight_ = keptHeight;
    // Without a window the frame is kept for a later paint but is not counted as shown.
    if (Window()) {
        Paint(moved);
        ++framesShown_;
        lastFrameTime_ = static_cast<LONG>(GetTickCount());
    }
    return S_OK;
}

RECT VideoView::PlaceOf(LONG width, LONG height) const
{
    RECT client {};
    if (!Window() || !GetClientRect(Window(), &client))
        return RECT {};
    return PictureRect(scaleMode_, width, height, client.right, client.bottom);
}

void VideoView::Paint(bool background)
{
    const HWND window = Window();
    RECT client {};
    if (!window || !GetClientRect(window, &client))
        return;
    // The rectangle comes from the frame's own size, not the kept size, so the kept pixels are
    // stretched into the place the whole frame takes.
    const RECT picture = width_ ? PictureRect(scaleMode_, width_, height_, client.right, client.bottom) : RECT {};
    BITMAPINFO info {};
    info.bmiHeader = BitmapHeader(keptWidth_, keptHeight_, 32);  // bottom-up, as a FrameArray's rows are
    platform::window::PaintPicture(window, client, picture, info, width_ ? pixels_.data() : nullptr, background,
                                   painted_);
}

LRESULT VideoView::OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint {};
        // Begin and end validate the update region, so WM_PAINT stops coming. Paint then redraws
        // the whole client itself.
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        Paint(true);
        return 0;
    }
    case WM_SIZE:
        // A new client size changes the picture's rectangle, so the background is repainted too.
        Paint(true);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace glassmere
