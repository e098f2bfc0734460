// VideoCapture: the one creatable object of Framelynx, reached through IVideoCapture (dual, its
// late-bound half answered by the object's own tables in dispatch.h) and firing
// _IVideoCaptureEvents::OnCapture; its second dual interface, IVideoCaptureStatus, tells a host
// why the latest capture or format check failed and what the latest run stored and dropped.
//
// Threads. The object lives in the single-threaded apartment that created it; that thread runs
// every method, creation and teardown (each entry point checks it), and takes no lock of the
// object's own. Capturing runs on a capture thread per run (CaptureThreadMain), which shares only
// the settings block (SettingsBlock) and the object's three named kernel objects (the frame lock
// and the "start" and "stop" events) with the object. Those names carry a suffix of the object's
// own (engine/named_objects.h), made once when the object is, so objects capturing at the same
// time, in one process or in several, neither share a frame lock nor answer each other's waits.
// The event pump (EventPump) calls CaptureCallback from its own thread through a marshalled
// pointer, which the runtime delivers on the apartment thread.
//
// The pump's pointer names a small callback target (CallbackTarget), not the object itself, so that it keeps
// nothing alive: the host's last release tears the object down (a released object never keeps a
// camera open), ends the pump and cuts the target loose; calls that still arrive find no object.
//
// Frame reads. A read inside an OnCapture delivery that the pump makes while holding the frame
// lock takes no lock (the pump's hold covers it). Every other read takes the frame lock itself,
// waiting at most 100 ms, and while it waits it serves the calls that other threads send to this
// apartment, so a pump call that holds the lock while it waits for this thread completes first.
//
// Lifetime. The settings block and the pump's state are owned jointly with the threads that use
// them; those threads each hold a lock on the module until they end.
//
// Status (IVideoCaptureStatus). The failure that lastFailureCode and lastFailureText report is
// that of the latest of these: a Start (none when it succeeded; then, while its run is the latest,
// a failure of that run, such as a driver error, shows through), a Stop whose wait ran out, a
// format check (IsFormatSupported) that probed the driver (none when it was accepted) and a
// ShowVideoSourceDialog that connected a driver (none when its dialog was shown). A check or
// dialog refused because a capture runs, and a Stop that succeeds, leave it as it was. The frame counts
// are those of the device of the current or last run: frames stored, and frames dropped by
// reason; 0 before any run. A Start refused before a capture thread ran leaves them at the earlier
// run's. The codes are the numbers of CaptureFailure (engine/capture_failure.h).
//
// Choices made here: a Start whose run began but whose event pump could not be started (events
// enabled) ends that run and fails (EventPumpNotStarted), so that a host waiting for OnCapture is
// told instead of waiting in vain; the next Start tries the pump again.
#pragma once

#include <array>
#include <memory>

#include "atl/atl.h"
#include "atl/dispatch.h"
#include "base/object_core.h"
#include "control/callback_target.h"
#include "control/dispatch.h"
#include "control/event_pump.h"
#include "control/settings_block.h"
#include "engine/capture_failure.h"
#include "framelynx.h"

namespace framelynx {

class CaptureDevice;

// How long Start waits for the first frame of a run, and then for "stop" after it failed.
inline constexpr DWORD kStartWaitMs = 10000;
inline constexpr DWORD kFailedStartStopWaitMs = 100;
// How long Stop, Start (for an earlier run) and teardown wait for a capture to end.
inline constexpr DWORD kStopWaitMs = 30000;
// How long a frame read waits for the frame lock.
inline constexpr DWORD kReadLockWaitMs = 100;
// Slice of that wait between two looks at the calls sent to the apartment.
inline constexpr DWORD kReadLockSliceMs = 1;

class VideoCapture
    : public platform::atl::ObjectRoot<platform::atl::SingleThreaded>,
      public VideoCaptureDispatch,
      public platform::atl::Dispatch<IVideoCaptureStatus, IID_IVideoCaptureStatus, LIBID_Framelynx, 1, 0>,
      public platform::atl::ProvideClassInfo2<CLSID_VideoCapture, DIID__IVideoCaptureEvents, LIBID_Framelynx, 1, 0,
                                              E_FAIL>,
      public platform::atl::SupportErrorInfo<IID_IVideoCapture>,
      public platform::atl::ConnectionPointContainer<VideoCapture> {
public:
    static const platform::atl::InterfaceEntry* InterfaceMap();
    // The class entries in the registry: written (TRUE) or removed (FALSE).
    static HRESULT UpdateRegistry(BOOL write);

    HRESULT FinalConstruct();
    void FinalRelease();

    std::array<IConnectionPoint*, 2> ConnectionPoints() { return {&propertyNotify_, &events_}; }

    // IVideoCapture.
    HRESULT Start(LONG Driver, LONG Width, LONG Height, LONG FPS, VARIANT_BOOL Overlay, LONG* Result) override;
    HRESULT Stop(LONG* Result) override;
    HRESULT ReceiveVideoArray(LONG* Index, SAFEARRAY** Image) override;
    HRESULT GetCurrentArray(LONG* Index, LONG* Time, SAFEARRAY** Image, LONG* Result) override;
    HRESULT GetDriverCount(LONG* Count) override;
    HRESULT GetDriverName(LONG Index, BSTR* DriverName) override;
    HRESULT IsStarted(VARIANT_BOOL* Started) override;
    HRESULT IsFormatSupported(LONG Driver, LONG Width, LONG Height, LONG FPS, VARIANT_BOOL* Supported) override;
    HRESULT ShowVideoSourceDialog(LONG Driver) override;
    HRESULT get_captureDriverNum(LONG* Driver) override;
    HRESULT get_captureWidth(LONG* Width) override;
    HRESULT get_captureHeight(LONG* Height) override;
    HRESULT get_captureFramesRate(LONG* Framerate) override;
    HRESULT get_captureOverlay(VARIANT_BOOL* Enable) override;
    HRESULT get_captureCurrentTime(LONG* Time) override;
    HRESULT put_eventEnabled(VARIANT_BOOL Enable) override;
    HRESULT get_eventEnabled(VARIANT_BOOL* Enable) override;
    HRESULT CaptureCallback() override;

    // IVideoCaptureStatus (see the header comment).
    HRESULT get_lastFailureCode(LONG* Code) override;
    HRESULT get_lastFailureText(BSTR* Text) override;
    HRESULT get_framesCaptured(LONG* Count) override;
    HRESULT get_framesDroppedLockBusy(LONG* Count) override;
    HRESULT get_framesDroppedShort(LONG* Count) override;
    HRESULT get_framesDroppedDriverError(LONG* Count) override;

    // Delivers one OnCapture to the sinks connected when it begins, in cookie order, skipping
    // those disconnected meanwhile (sinks connected meanwhile get the next event). A failing sink
    // ends the delivery: its status, with its exception as the thread's error information.
    HRESULT FireOnCapture();

protected:
    VideoCapture() = default;
    ~VideoCapture() = default;

private:
    // 1 when nothing was running, no wait was asked for, or the capture ended within the wait.
    int RequestStop(bool wait);
    // Launches a capture thread and waits for its first frame; reason None when it came (and the
    // event pump runs, when events are enabled), else why not.
    CaptureError LaunchCapture();
    // Why a run that delivered no first frame failed: its device's failure, or NoFirstFrame.
    CaptureError FirstFrameFailure(uint32_t earlierDevice) const;
    // Starts the event pump on the callback target; the status of the attempt.
    HRESULT StartEventPump();
    // `reason` with the numbers of the stored settings.
    CaptureError Failure(CaptureFailure reason) const;
    // The failure the status reports (see the header comment).
    CaptureError ReportedFailure() const;
    // The device of the current or last run, or none.
    std::shared_ptr<CaptureDevice> LatestDevice() const;
    // Reads the newest frame with the frame lock held (see the header comment).
    int ReadNewestFrame(LONG* index, DWORD* time, SAFEARRAY** image);
    // Waits at most kReadLockWaitMs for the frame lock, serving calls sent to this apartment.
    bool AcquireFrameLockServingCalls();

    platform::SingleThreaded::OwnerThread owner_;  // the apartment thread
    std::shared_ptr<SettingsBlock> block_;
    HANDLE frameLockHandle_ = nullptr;
    HANDLE startEvent_ = nullptr;
    HANDLE stopEvent_ = nullptr;
    bool eventsEnabled_ = true;
    CaptureError failure_;          // of the latest Start, failed Stop or format check
    bool runFailureShows_ = false;  // the latest of those was a Start that succeeded
    int32_t lastFiredCount_ = 0;
    int deliveries_ = 0;  // OnCapture deliveries in progress on this thread (nested by handlers)
    // Declared in this order so that teardown releases the property sinks before the event sinks.
    platform::atl::ConnectionPoint<DIID__IVideoCaptureEvents> events_ {this};
    platform::atl::ConnectionPoint<IID_IPropertyNotifySink> propertyNotify_ {this};
    EventPump eventPump_;
    platform::atl::RefPtr<platform::atl::Object<CallbackTarget>> callbackTarget_;
};

}  // namespace framelynx
