/*
 * Runs the player control's interface methods on the window's thread. SetFileName opens a
 * MediaFile, decodes its first frame into shown_ and hands the file to a new Playback; play,
 * pause, stop, seek and rate calls go to that Playback and update state_. Each kPresentMessage
 * posted to the window runs OnPresent, which swaps the newest ready picture into shown_, records
 * finished seeks and late frames, and draws it. Seeks carry serials: seekRequested_ grows with
 * each SeekTo and seekDone_ follows what Take reports, so while the two differ a seek is
 * outstanding. The getters answer from values cached at opening or from shown_.
 */
#include "player/player_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/guid_text.h"
#include "base/utf.h"
#include "window/picture_place.h"

namespace corvale {

namespace {

// Bounds for SetRate, inclusive at both ends; a rate outside them is refused before it reaches
// Playback.
constexpr double kMinRate = 0.1;
constexpr double kMaxRate = 8.0;

}  // namespace

const InterfaceEntry* PlayerControl::InterfaceMap()
{
    static constexpr InterfaceEntry kMap[] = {Implements<PlayerControl, IPlayerControl>(IID_IPlayerControl),
                                              Implements<PlayerControl, IDispatch, IPlayerControl>(IID_IDispatch),
                                              Implements<PlayerControl, IOleObject>(IID_IOleObject),
                                              Implements<PlayerControl, IOleInPlaceObject>(IID_IOleInPlaceObject),
                                              Implements<PlayerControl, IOleWindow, IOleInPlaceObject>(IID_IOleWindow),
                                              kEndOfMap};
    return kMap;
}

// Writes or removes the class's registry entries from the REGISTRY resource, with the class and
// type library GUIDs given as text under the names CLSID and LIBID.
HRESULT PlayerControl::UpdateRegistry(BOOL write)
{
    return ThisModule().UpdateRegistryFromResource(
        kRegistryResource, write,
        {{"CLSID", platform::GuidToText(CLSID_VideoDxPlayer)}, {"LIBID", platform::GuidToText(LIBID_Corvale)}});
}

// --- Files ---

HRESULT PlayerControl::SetFileName(BSTR fileName)
{
    // The old file is closed first, so any failure below leaves the control empty (kNoFile) rather
    // than on the previous file.
    CloseFile();
    // A null BSTR is treated as the empty name.
    const std::u16string name = fileName ? std::u16string(fileName, SysStringLen(fileName)) : std::u16string();
    HRESULT error = S_OK;
    // Open reports the reason it failed through `error`, which is returned unchanged.
    std::unique_ptr<MediaFile> file = MediaFile::Open(platform::Utf16ToUtf8(name), error);
    if (!file)
        return error;
    // The first frame must decode before anything is kept; a file that opens but yields no frame
    // is refused as a bad format.
    Picture first;
    if (!file->Next(first))
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    // The window must exist before Playback starts, because the decoding thread posts to it.
    FLX_RETURN_IF_FAILED(EnsureWindow());
    width_ = file->Width();
    height_ = file->Height();
    frameRate_ = file->FrameRate();
    durationMs_ = file->DurationMs();
    seekable_ = file->Seekable();
    fileName_ = name;
    // firstMs is read before shown_ takes the picture by move; Playback then starts paused after
    // the frame already on show.
    const int64_t firstMs = first.timeMs;
    shown_ = std::move(first);
    playback_ = std::make_unique<Playback>(std::move(file), Window(), firstMs);
    state_ = kStopped;
    Draw(true);
    return S_OK;
}

void PlayerControl::CloseFile()
{
    playback_.reset();  // joins the decoding thread
    // Presentations still queued find no playback and do nothing.
    fileName_.clear();
    // With no pixels, GetPicture answers S_FALSE and Draw passes a null pixel pointer.
    shown_ = Picture {};
    state_ = kNoFile;
    width_ = height_ = 0;
    frameRate_ = 0;
    durationMs_ = 0;
    seekable_ = false;
    seekRequested_ = seekDone_ = 0;  // serials start again with the next file's thread
    presented_ = late_ = 0;
    // CloseFile also runs from SetFileName before any window exists and from OnWindowDestroying,
    // so drawing needs the window check.
    if (Window())
        Draw(true);
}

HRESULT PlayerControl::GetFileName(BSTR* fileName)
{
    if (!fileName)
        return E_POINTER;
    *fileName = SysAllocStringLen(fileName_.data(), static_cast<UINT>(fileName_.size()));
    return *fileName ? S_OK : E_OUTOFMEMORY;
}

// --- Playing ---

HRESULT PlayerControl::StartPlay()
{
    if (!playback_)
        return E_UNEXPECTED;
    // After the end was reached, playing starts again from the beginning, so the seek to 0 is
    // queued before Play.
    if (state_ == kEnded)
        SeekTo(0);
    playback_->Play(rate_);
    state_ = kPlaying;
    return S_OK;
}

HRESULT PlayerControl::PausePlay()
{
    if (!playback_)
        return E_UNEXPECTED;
    playback_->Pause();
    // Pausing while stopped or ended keeps that state; only a playing control becomes kPaused.
    if (state_ == kPlaying)
        state_ = kPaused;
    return S_OK;
}

HRESULT PlayerControl::StopPlay()
{
    if (!playback_)
        return E_UNEXPECTED;
    // Pause comes before the seek: a seek made while playing goes on playing after its frame,
    // which would undo the stop.
    playback_->Pause();
    SeekTo(0);
    state_ = kStopped;
    return S_OK;
}

HRESULT PlayerControl::SetPosition(LONG position)
{
    if (!playback_)
        return E_UNEXPECTED;
    // Streams without an index cannot seek; E_FAIL leaves the position as it is.
    if (!seekable_)
        return E_FAIL;
    // Clamped into 0..durationMs_: -5 becomes 0, and 99999 on a 4000 ms file becomes 4000.
    SeekTo(std::clamp<int32_t>(position, 0, durationMs_));
    // Leaving the end state as paused makes StartPlay go on from the new frame instead of
    // restarting at 0.
    if (state_ == kEnded)
        state_ = kPaused;
    return S_OK;
}

void PlayerControl::SeekTo(int32_t timeMs)
{
    // The serial grows before the request, so GetSeekBlocked and GetTracking see the seek
    // outstanding until Take reports this serial.
    playback_->Seek(timeMs, ++seekRequested_);
}

HRESULT PlayerControl::SetRate(double rate)
{
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(rate >= kMinRate && rate <= kMaxRate))
        return E_INVALIDARG;
    // Kept even with no file open; StartPlay passes it to the next Playback.
    rate_ = rate;
    if (playback_)
        playback_->SetRate(rate);
    return S_OK;
}

HRESULT PlayerControl::SetZoom(LONG zoom)
{
    if (zoom < kZoomToFit || zoom > kMaxZoom)
        return E_INVALIDARG;
    zoom_ = zoom;
    if (Window())
        Draw(true);
    return S_OK;
}

void PlayerControl::OnPresent()
{
    // A presentation posted before CloseFile can still arrive after it; with no playback it does
    // nothing.
    if (!playback_)
        return;
    // Take swaps rather than copies: shown_ receives the newest picture and the slot gets the old
    // one.
    const Playback::Delivery delivery = playback_->Take(shown_);
    // Taken even when no picture came, so a seek that failed still clears the blocked state.
    seekDone_ = delivery.seeksDone;
    if (delivery.picture) {
        ++presented_;
        if (delivery.paced) {
            // Late means drawn more than one frame period after it was due: at 25 fps and rate 2
            // the period is 20 ms, so 25 ms late counts and 15 ms does not.
            const double lateMs =
                std::chrono::duration<double, std::milli>(Playback::Clock::now() - delivery.due).count();
            if (lateMs > delivery.periodMs)
                ++late_;
        }
        Draw(false);
    }
    // Only a playing control becomes kEnded; a pause or stop made meanwhile keeps its own state.
    if (delivery.ended && state_ == kPlaying)
        state_ = kEnded;
}

// --- Drawing ---

LRESULT PlayerControl::OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kPresentMessage:
        OnPresent();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // Draw paints through the window rather than paint's device context, but BeginPaint and
        // EndPaint are still needed to validate the update region, or WM_PAINT would keep coming.
        BeginPaint(hwnd, &paint);
        Draw(true);
        EndPaint(hwnd, &paint);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Shows the picture on show where the zoom mode puts it; `whole` also paints the uncovered parts
// of the window black (always done when the picture's place changed).
void PlayerControl::Draw(bool whole)
{
    const HWND window = Window();
    RECT client {};
    // Nothing is drawn without a window or its client size.
    if (!window || !GetClientRect(window, &client))
        return;
    // For zooms above fit the place can be larger than the client area, with negative left and
    // top.
    const RECT place = PicturePlacement(zoom_, shown_.width, shown_.height, client.right, client.bottom);
    BITMAPINFO info {};
    // A negative height marks a top-down bitmap, so the first row of pixels is the picture's top
    // line.
    info.bmiHeader = BitmapHeader(shown_.width, -shown_.height, 32);
    // drawn_ goes in with the new place so the painting can tell whether the picture moved.
    platform::window::PaintPicture(window, client, place, info, shown_.pixels.empty() ? nullptr : shown_.pixels.data(),
                                   whole, drawn_);
}

// --- Queries ---

HRESULT PlayerControl::GetState(LONG* state)
{
    if (!state)
        return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT PlayerControl::GetVideoWidth(LONG* width)
{
    if (!width)
        return E_POINTER;
    *width = width_;
    return S_OK;
}

HRESULT PlayerControl::GetVideoHeight(LONG* height)
{
    if (!height)
        return E_POINTER;
    *height = height_;
    return S_OK;
}

HRESULT PlayerControl::GetFrameRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = frameRate_;
    return S_OK;
}

HRESULT PlayerControl::GetPicture(SAFEARRAY** picture)
{
    if (!picture)
        return E_POINTER;
    *picture = nullptr;
    // No picture (no file open) answers S_FALSE with a null array.
    if (shown_.pixels.empty())
        return S_FALSE;
    // The array holds 4 × width × height bytes, e.g. 307200 for 320×240, and the pixels are copied
    // in as they lie.
    SAFEARRAYBOUND bounds[3] = {{4, 0}, {static_cast<ULONG>(shown_.width), 0}, {static_cast<ULONG>(shown_.height), 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 3, bounds);
    if (!array)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    // The array is destroyed on failure, so *picture stays null and nothing is left allocated.
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return E_UNEXPECTED;
    }
    std::memcpy(data, shown_.pixels.data(), shown_.pixels.size());
    SafeArrayUnaccessData(array);
    *picture = array;
    return S_OK;
}

HRESULT PlayerControl::GetDuration(LONG* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = durationMs_;
    return S_OK;
}

HRESULT PlayerControl::GetPosition(LONG* position)
{
    if (!position)
        return E_POINTER;
    *position = static_cast<LONG>(std::clamp<int64_t>(shown_.timeMs, 0, INT32_MAX));
    return S_OK;
}

HRESULT PlayerControl::GetZoom(LONG* zoom)
{
    if (!zoom)
        return E_POINTER;
    *zoom = zoom_;
    return S_OK;
}

HRESULT PlayerControl::GetSeekBlocked(VARIANT_BOOL* blocked)
{
    if (!blocked)
        return E_POINTER;
    *blocked = !playback_ || !seekable_ || seekDone_ != seekRequested_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT PlayerControl::GetTracking(VARIANT_BOOL* tracking)
{
    if (!tracking)
        return E_POINTER;
    *tracking = playback_ && seekDone_ == seekRequested_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT PlayerControl::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = rate_;
    return S_OK;
}

HRESULT PlayerControl::GetFramesPresented(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = presented_;
    return S_OK;
}

HRESULT PlayerControl::GetSeekable(VARIANT_BOOL* seekable)
{
    if (!seekable)
        return E_POINTER;
    *seekable = seekable_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT PlayerControl::GetLateFrames(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = late_;
    return S_OK;
}

HRESULT PlayerControl::GetMute(VARIANT_BOOL* mute)
{
    if (!mute)
        return E_POINTER;
    *mute = VARIANT_TRUE;
    return S_OK;
}

HRESULT PlayerControl::GetDroppedFrames(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = playback_ ? static_cast<LONG>(playback_->Dropped()) : 0;
    return S_OK;
}

// --- Embedding ---

HRESULT PlayerControl::DoVerb(LONG verb, MSG* msg, IOleClientSite* activeSite, LONG index, HWND parent,
                              const RECT* position)
{
    // Any verb, not only in-place activation, is refused while a file plays in the control's own
    // window; once the file closes, verbs pass on.
    if (playback_ && !IsInPlaceActive())
        return E_UNEXPECTED;
    return WindowedControl::DoVerb(verb, msg, activeSite, index, parent, position);
}

}  // namespace corvale
