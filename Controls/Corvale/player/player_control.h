// VideoDxPlayer: the Corvale player control. It plays the picture of a video file (never sound) in
// a window of its own, hosted in place by a container through the embedding interfaces, and is
// driven through IPlayerControl.
//
// Threads. The control lives in a single-threaded apartment: it is created, called and released on
// one thread, which also owns its window. Decoding runs on a thread of the control's own
// (Playback), which paces the frames and posts each one to the window; the window's thread shows
// it, so a host sees playing move on only while its thread serves messages.
//
// Window. The embedding side is atl/windowed_control.h's: activation in place (DoVerb
// OLEIVERB_INPLACEACTIVATE) creates the window as a child of the site's window; a host that opens
// a file without activating the control gets the template's hidden window of the control's own,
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
#include "atl/windowed_control.h"
#include "corvale.h"
#include "player/media_file.h"
#include "player/placement.h"
#include "player/playback.h"

namespace corvale {

using namespace platform::atl;

// The REGISTRY resource with the class entries.
constexpr WORD kRegistryResource = 101;

// GetState's answers.
enum PlayerState : LONG { kNoFile = 0, kStopped = 1, kPaused = 2, kPlaying = 3, kEnded = 4 };

class PlayerControl : public WindowedControl<PlayerControl, CLSID_VideoDxPlayer>,
                      public Dispatch<IPlayerControl, IID_IPlayerControl, LIBID_Corvale> {
public:
    static constexpr char kWindowClass[] = "CorvalePlayerWindow";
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

    // IOleObject: refuses activation while a file is open in the control's own window (the decoding
    // thread posts to that window), with E_UNEXPECTED.
    HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* activeSite, LONG index, HWND parent,
                   const RECT* position) override;

    // The window's hooks (atl/windowed_control.h): presentations and repaints, drawn once made and
    // once moved; the file is closed before the window goes.
    LRESULT OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnWindowCreated() { Draw(true); }
    void OnWindowMoved() { Draw(true); }
    void OnWindowDestroying() { CloseFile(); }

protected:
    ~PlayerControl() = default;

private:
    void OnPresent();
    void CloseFile();
    void SeekTo(int32_t timeMs);
    void Draw(bool whole);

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

}  // namespace corvale
