// VideoDxPlayer: the Corvale player control. It plays the picture of a video file (never sound) in
// a window of its own, hosted in place by a container through the embedding interfaces, and is
// driven through IPlayerControl.
//
// Threads. The control lives in a single-threaded apartment: it is created, called and released on
// one thread, which also owns its window. Decoding runs on a thread of the control's own
// (Playback), which paces the frames and posts each one to the window; the window's thread shows
// it, so a host sees playing move on only while its thread serves messages.
//
// Window. Activation in place (DoVerb OLEIVERB_INPLACEACTIVATE) creates the window as a child of
// the site's window; a host that opens a file without activating the control gets a hidden window
// made for playing, and can no longer activate it in place while the file is open. Deactivation
// closes the file and destroys the window.
//
// Behaviour in short: SetFileName opens a file with FFmpeg and shows its first frame (stopped);
// StartPlay plays from the frame on show (from the start after the end was reached); PausePlay holds
// the frame on show; StopPlay returns to the first frame; SetPosition seeks exactly, also while
// paused; at the end of the file playing stops on the last frame (state 4). Positions are
// milliseconds. Pixel aspect ratios other than square are not applied.
#pragma once

#include <memory>
#include <string>

#include "atl/atl.h"
#include "corvale.h"
#include "ole/oleidl.h"
#include "player/media_file.h"
#include "player/placement.h"
#include "player/playback.h"

namespace corvale {

using namespace platform::atl;

// The REGISTRY resource with the class entries.
constexpr WORD kRegistryResource = 101;

// GetState's answers.
enum PlayerState : LONG { kNoFile = 0, kStopped = 1, kPaused = 2, kPlaying = 3, kEnded = 4 };

class PlayerControl : public ObjectRoot<SingleThreaded>,
                      public Dispatch<IPlayerControl, IID_IPlayerControl, LIBID_Corvale>,
                      public IOleObject,
                      public IOleInPlaceObject {
public:
    static const InterfaceEntry* InterfaceMap();
    static HRESULT UpdateRegistry(BOOL write);

    // IPlayerControl
    HRESULT GetFileName(BSTR* fileName) override;
    HRESULT GetState(LONG* state) override;
    HRESULT SetFileName(BSTR fileName) override;
    HRESULT GetVideoWidth(LONG* width) override;
    HRESULT GetVideoHeight(LONG* height) override;
    HRESULT GetFrameRate(double* rate) override;
    HRESULT GetPicture(SAFEARRAY** picture) override;
    HRESULT GetDuration(LONG* duration) override;
    HRESULT GetPosition(LONG* position) override;
    HRESULT SetPosition(LONG position) override;
    HRESULT GetZoom(LONG* zoom) override;
    HRESULT SetZoom(LONG zoom) override;
    HRESULT StartPlay() override;
    HRESULT StopPlay() override;
    HRESULT PausePlay() override;
    HRESULT GetSeekBlocked(VARIANT_BOOL* blocked) override;
    HRESULT GetTracking(VARIANT_BOOL* tracking) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetFramesPresented(LONG* count) override;
    HRESULT GetSeekable(VARIANT_BOOL* seekable) override;
    HRESULT GetLateFrames(LONG* count) override;
    HRESULT GetMute(VARIANT_BOOL* mute) override;
    HRESULT GetDroppedFrames(LONG* count) override;
    HRESULT SetRate(double rate) override;

    // IOleObject
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD saveOption) override;
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* activeSite, LONG index, HWND parent,
                   const RECT* position) override;
    HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* clsid) override;
    HRESULT GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceObject
    HRESULT GetWindow(HWND* hwnd) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override;
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const RECT* position, const RECT* clip) override;
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

    // The window procedure's entries.
    void OnPresent();
    void OnPaint();

protected:
    ~PlayerControl();

private:
    HRESULT EnsureWindow();
    void CloseFile();
    void SeekTo(int32_t timeMs);
    void Draw(bool whole);

    IOleClientSite* site_ = nullptr;
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    HWND window_ = nullptr;
    bool ownWindow_ = false;  // the hidden window made for a host that never activated the control

    std::u16string fileName_;
    std::unique_ptr<Playback> playback_;
    Picture shown_;
    LONG state_ = kNoFile;
    int width_ = 0;
    int height_ = 0;
    double frameRate_ = 0;
    int32_t durationMs_ = 0;
    bool seekable_ = false;
    uint32_t seekRequested_ = 0;
    uint32_t seekDone_ = 0;
    LONG zoom_ = kShrinkToFit;
    double rate_ = 1.0;
    LONG presented_ = 0;
    LONG late_ = 0;
    RECT drawn_ {0, 0, 0, 0};  // where the picture was last drawn
};

// Takes the player's window class away; the module's detach calls it, since a class left behind
// would keep a window procedure of a module that is no longer loaded.
void UnregisterPlayerWindowClass();

}  // namespace corvale
