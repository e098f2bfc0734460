// VideoCapture: state, start and stop handshake, frame reads, getters, driver methods, teardown
// and the OnCapture delivery.
#include "control/video_capture.h"

#include <vector>

#include "capture/capture.h"
#include "control/dispatch.h"
#include "control/driver_catalog.h"
#include "control/registration.h"
#include "automation/automation.h"
#include "base/utf.h"
#include "engine/capture_device.h"
#include "engine/frame_array.h"
#include "engine/named_objects.h"
#include "kernel/kernel.h"
#include "window/window.h"

namespace framelynx {

using platform::atl::Implements;
using platform::atl::InterfaceEntry;
using platform::atl::kEndOfMap;
using platform::atl::RefPtr;

namespace {

// Settings of a new object.
constexpr int32_t kDefaultOverlay = 1;
// The values a new object stores; the getters report them until a Start stores others.
constexpr int32_t kDefaultDriver = 0;
constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;
constexpr int32_t kDefaultFramesRate = 30;

bool Obtained(DWORD wait)
{
    // WAIT_ABANDONED still hands the mutex to the caller, as when its earlier owner ended while
    // holding it, so both results count as obtained.
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

void CloseAndClear(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
    // Clearing the field makes a second call harmless and lets LaunchCapture see the handle as
    // missing.
    handle = nullptr;
}

// An empty FrameArray: 4 x 0 x 0 bytes.
SAFEARRAY* CreateEmptyFrameArray()
{
    return CreateFrameArray(0, 0);
}

}  // namespace

// --- Creation and teardown -----------------------------------------------------------------------

const InterfaceEntry* VideoCapture::InterfaceMap()
{
    // IDispatch is answered through IVideoCapture's dispatch half, and IProvideClassInfo through
    // IProvideClassInfo2.
    static constexpr InterfaceEntry kMap[] = {
        Implements<VideoCapture, IVideoCapture>(IID_IVideoCapture),
        Implements<VideoCapture, IDispatch, IVideoCapture>(IID_IDispatch),
        Implements<VideoCapture, IVideoCaptureStatus>(IID_IVideoCaptureStatus),
        Implements<VideoCapture, IProvideClassInfo2>(IID_IProvideClassInfo2),
        Implements<VideoCapture, IProvideClassInfo, IProvideClassInfo2>(IID_IProvideClassInfo),
        Implements<VideoCapture, IConnectionPointContainer>(IID_IConnectionPointContainer),
        Implements<VideoCapture, ISupportErrorInfo>(IID_ISupportErrorInfo),
        kEndOfMap};
    return kMap;
}

HRESULT VideoCapture::UpdateRegistry(BOOL write)
{
    return UpdateClassEntries(write);
}

HRESULT VideoCapture::FinalConstruct()
{
    // The block comes first: its unique names are what the mutex and the two events are created
    // under.
    block_ = std::make_shared<SettingsBlock>();
    block_->names = UniqueNamedObjectNames();
    CaptureSettings& settings = block_->settings;
    settings.overlay.store(kDefaultOverlay);
    settings.driver.store(kDefaultDriver);
    settings.width.store(kDefaultWidth);
    settings.height.store(kDefaultHeight);
    settings.framesRate.store(kDefaultFramesRate);
    // A failure leaves the field empty; Start then refuses.
    frameLockHandle_ = CreateMutexA(nullptr, FALSE, block_->names.frameLock.c_str());
    // Both events are auto-reset (second argument FALSE), so one successful wait consumes the
    // signal.
    startEvent_ = CreateEventA(nullptr, FALSE, FALSE, block_->names.startEvent.c_str());
    stopEvent_ = CreateEventA(nullptr, FALSE, FALSE, block_->names.stopEvent.c_str());
    return S_OK;
}

// Threads are abandoned before the handles close, then the pump ends, and last the target is
// detached so that pump calls still arriving reach no object.
void VideoCapture::FinalRelease()
{
    // Every capture thread of this object, running or still waiting for its first frame, is
    // stopped. One that outlives the wait holds its own share of the settings block and its own
    // load of the module and ends by itself later; the device's table entry goes once no thread
    // of the block runs any more, then or at the last thread's end (SettingsBlock::Abandon).
    if (block_)
        block_->Abandon(kStopWaitMs);
    CloseAndClear(startEvent_);
    CloseAndClear(stopEvent_);
    CloseAndClear(frameLockHandle_);
    eventPump_.End();
    if (callbackTarget_) {
        callbackTarget_->Attach(nullptr, nullptr);
        callbackTarget_.Reset();
    }
}

// --- Start and stop ------------------------------------------------------------------------------

int VideoCapture::RequestStop(bool wait)
{
    CaptureSettings& settings = block_->settings;
    // With no run the answer is 1 at once. Otherwise the run is only asked, through the flag;
    // without a wait the answer is 1 even though the thread may still be capturing.
    if (settings.running.load() == 0)
        return 1;
    settings.stopRequested.store(1);
    if (!wait)
        return 1;
    // Only a signal of stopEvent_ counts as ended; a timeout or a failed wait gives 0.
    return WaitForSingleObject(stopEvent_, kStopWaitMs) == WAIT_OBJECT_0 ? 1 : 0;
}

CaptureError VideoCapture::Failure(CaptureFailure reason) const
{
    return ErrorFor(reason, block_->settings);
}

HRESULT VideoCapture::Start(LONG Driver, LONG Width, LONG Height, LONG FPS, VARIANT_BOOL Overlay, LONG* Result)
{
    // Result starts at 1 and becomes 0 only after a successful launch; every refusal returns S_OK
    // with its reason in failure_, and runFailureShows_ stays false so the status reports that
    // reason.
    owner_.Check();
    if (!Result)
        return E_POINTER;
    *Result = 1;
    runFailureShows_ = false;
    // The settings block serves one capture thread at a time: an earlier one (running, or left
    // waiting for its first frame by a Start that timed out) must end first.
    if (!block_->StopThreads(kStopWaitMs)) {
        failure_ = Failure(CaptureFailure::EarlierRunNotEnded);
        failure_.waitMs = kStopWaitMs;
        return S_OK;
    }
    CaptureSettings& settings = block_->settings;
    // The settings are stored before the rate check, so even a refused Start changes what the
    // getters report; e.g. Start(0, 320, 240, 0, ...) makes get_captureFramesRate give 0 and
    // lastFailureCode give RateNotPositive.
    settings.driver.store(Driver);
    settings.width.store(Width);
    settings.height.store(Height);
    settings.framesRate.store(FPS);
    settings.overlay.store(Overlay == VARIANT_TRUE ? 1 : 0);
    if (FPS <= 0) {
        failure_ = Failure(CaptureFailure::RateNotPositive);
        return S_OK;
    }
    failure_ = LaunchCapture();
    if (failure_.reason == CaptureFailure::None) {
        *Result = 0;
        runFailureShows_ = true;
    }
    return S_OK;
}

CaptureError VideoCapture::LaunchCapture()
{
    // A handle is missing when FinalConstruct could not create it.
    if (!frameLockHandle_ || !startEvent_ || !stopEvent_)
        return Failure(CaptureFailure::NamedObjectMissing);
    // Both events are reset so that a signal left by an earlier run cannot answer this run's
    // waits.
    ResetEvent(startEvent_);
    ResetEvent(stopEvent_);
    // Read before the launch, so FirstFrameFailure can tell whether the new thread has registered
    // its own device yet.
    const uint32_t earlierDevice = block_->settings.device.load();
    if (!LaunchCaptureThread(block_)) {
        CaptureError failure = Failure(CaptureFailure::ThreadNotCreated);
        // Taken straight after the failed launch, before another call can change the thread's last
        // error.
        failure.answer = GetLastError();
        return failure;
    }
    if (WaitForSingleObject(startEvent_, kStartWaitMs) != WAIT_OBJECT_0) {
        // A run that began just too late gets a moment to end and signal; whether it does changes
        // nothing here: the thread is left to end by itself, or to begin capturing later.
        (void)WaitForSingleObject(stopEvent_, kFailedStartStopWaitMs);
        return FirstFrameFailure(earlierDevice);
    }
    // Reset so that the first pump tick of the new run fires OnCapture for any frame count above
    // 0.
    lastFiredCount_ = 0;
    // A pump still running from an earlier Start is kept as it is.
    if (eventsEnabled_ && !eventPump_.Started()) {
        if (HRESULT pump = StartEventPump(); FAILED(pump)) {
            // The run that was asked for (one with events) cannot be had: it ends, and Start fails.
            // A run that outlives the stop wait is still capturing: the host is told that, since
            // it is what IsStarted and the next Start (which waits for it again) will show.
            if (!block_->StopThreads(kStopWaitMs)) {
                CaptureError failure = Failure(CaptureFailure::StopTimedOut);
                failure.waitMs = kStopWaitMs;
                return failure;
            }
            CaptureError failure = Failure(CaptureFailure::EventPumpNotStarted);
            failure.answer = pump;
            return failure;
        }
    }
    return {};
}

CaptureError VideoCapture::FirstFrameFailure(uint32_t earlierDevice) const
{
    // The new thread registers its device first thing; until it has, the id is the earlier run's.
    const uint32_t id = block_->settings.device.load();
    // An unchanged id means the new thread never registered, so no device of this run exists to
    // ask; a device that records no failure also leads to NoFirstFrame.
    if (id != earlierDevice)
        if (std::shared_ptr<CaptureDevice> device = CaptureDevice::Find(id)) {
            CaptureError failure = device->LastFailure();
            if (failure.reason != CaptureFailure::None)
                return failure;
        }
    CaptureError failure = Failure(CaptureFailure::NoFirstFrame);
    failure.waitMs = kStartWaitMs;
    return failure;
}

HRESULT VideoCapture::StartEventPump()
{
    // The target is created once and reused by later Starts; it gets the object as a void pointer
    // and a function that casts it back to call CaptureCallback.
    if (!callbackTarget_) {
        FLX_RETURN_IF_FAILED(platform::atl::Object<CallbackTarget>::New(callbackTarget_));
        callbackTarget_->Attach([](void* self) { return static_cast<VideoCapture*>(self)->CaptureCallback(); }, this);
    }
    // The interval is derived from the rate this Start stored, and the pump is given the frame
    // lock's name so it can take the same mutex.
    return eventPump_.Begin(static_cast<IVideoCapture*>(callbackTarget_.Get()),
                            PumpIntervalMs(block_->settings.framesRate.load()), block_->names.frameLock);
}

HRESULT VideoCapture::Stop(LONG* Result)
{
    owner_.Check();
    if (!Result)
        return E_POINTER;
    *Result = 1;
    // Success, including when nothing was running, leaves failure_ as it was.
    if (RequestStop(true)) {
        *Result = 0;
        return S_OK;
    }
    failure_ = Failure(CaptureFailure::StopTimedOut);
    failure_.waitMs = kStopWaitMs;
    // The timeout now shows in the status instead of a failure of the run.
    runFailureShows_ = false;
    return S_OK;
}

HRESULT VideoCapture::IsStarted(VARIANT_BOOL* Started)
{
    owner_.Check();
    if (!Started)
        return E_POINTER;
    *Started = block_->settings.running.load() == 1 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// --- Frames --------------------------------------------------------------------------------------

bool VideoCapture::AcquireFrameLockServingCalls()
{
    // Waits in 1 ms slices; between slices PeekMessage with PM_NOREMOVE lets incoming calls to
    // this apartment, such as the pump's, run, without taking any message off the queue.
    DWORD begin = GetTickCount();
    for (;;) {
        if (Obtained(WaitForSingleObject(frameLockHandle_, kReadLockSliceMs)))
            return true;
        // Runs the calls waiting for this apartment: the pump's, which holds the lock meanwhile.
        MSG message;
        (void)PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        // The unsigned difference stays right when the tick count wraps; after about 100 ms one
        // last zero-length wait gives the answer.
        if (static_cast<DWORD>(GetTickCount() - begin) >= kReadLockWaitMs)
            return Obtained(WaitForSingleObject(frameLockHandle_, 0));
    }
}

int VideoCapture::ReadNewestFrame(LONG* index, DWORD* time, SAFEARRAY** image)
{
    // With no run, nothing is read and the outputs are left untouched.
    if (block_->settings.running.load() != 1)
        return 0;
    std::shared_ptr<CaptureDevice> device = CaptureDevice::Find(block_->settings.device.load());
    if (!device)
        return 0;
    // Inside a delivery the pump holds the lock from its own thread while its call waits for this
    // one; waiting for the lock here could never succeed, so the pump's hold covers the read.
    if (deliveries_ > 0 && eventPump_.HoldsFrameLock())
        return device->ReadFrame(index, time, image, 0);
    if (!frameLockHandle_ || !AcquireFrameLockServingCalls())
        return 0;
    int result = device->ReadFrame(index, time, image, 0);
    ReleaseMutex(frameLockHandle_);
    return result;
}

HRESULT VideoCapture::ReceiveVideoArray(LONG* Index, SAFEARRAY** Image)
{
    owner_.Check();
    // A null Image gives E_FAIL; Image is cleared before Index is checked, so a caller that passed
    // Image never keeps an old value.
    if (!Image)
        return E_FAIL;
    *Image = nullptr;
    if (!Index)
        return E_POINTER;
    SAFEARRAY* array = nullptr;
    DWORD time = 0;
    if (ReadNewestFrame(Index, &time, &array)) {
        *Image = array;
        return S_OK;
    }
    // A new array that holds no frame is dropped: the caller gets the empty one.
    if (array)
        SafeArrayDestroy(array);
    *Image = CreateEmptyFrameArray();
    return S_OK;
}

HRESULT VideoCapture::GetCurrentArray(LONG* Index, LONG* Time, SAFEARRAY** Image, LONG* Result)
{
    owner_.Check();
    if (!Result)
        return E_POINTER;
    *Result = 1;
    if (!Image)
        return E_FAIL;
    if (!Index || !Time)
        return E_POINTER;
    // *Time goes in as the starting value and is written back after the read, so a read that never
    // touches it returns the caller's value.
    DWORD time = static_cast<DWORD>(*Time);
    // Result becomes 0 only when a frame was read.
    if (ReadNewestFrame(Index, &time, Image))
        *Result = 0;
    *Time = static_cast<LONG>(time);
    return S_OK;
}

// --- Getters and the event switch ----------------------------------------------------------------

HRESULT VideoCapture::get_captureDriverNum(LONG* Driver)
{
    owner_.Check();
    if (!Driver)
        return E_POINTER;
    *Driver = block_->settings.driver.load();
    return S_OK;
}

HRESULT VideoCapture::get_captureWidth(LONG* Width)
{
    owner_.Check();
    if (!Width)
        return E_POINTER;
    *Width = block_->settings.width.load();
    return S_OK;
}

HRESULT VideoCapture::get_captureHeight(LONG* Height)
{
    owner_.Check();
    if (!Height)
        return E_POINTER;
    *Height = block_->settings.height.load();
    return S_OK;
}

HRESULT VideoCapture::get_captureFramesRate(LONG* Framerate)
{
    owner_.Check();
    if (!Framerate)
        return E_POINTER;
    *Framerate = block_->settings.framesRate.load();
    return S_OK;
}

HRESULT VideoCapture::get_captureOverlay(VARIANT_BOOL* Enable)
{
    owner_.Check();
    if (!Enable)
        return E_POINTER;
    *Enable = block_->settings.overlay.load() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT VideoCapture::get_captureCurrentTime(LONG* Time)
{
    owner_.Check();
    if (!Time)
        return E_POINTER;
    *Time = 0;
    // 0 when no run is current or its device is gone from the table.
    if (block_->settings.running.load() == 1)
        if (std::shared_ptr<CaptureDevice> device = CaptureDevice::Find(block_->settings.device.load()))
            *Time = static_cast<LONG>(device->frameTime());
    return S_OK;
}

HRESULT VideoCapture::put_eventEnabled(VARIANT_BOOL Enable)
{
    owner_.Check();
    // While a capture runs the call is ignored but still answers S_OK; the switch is read by the
    // next LaunchCapture.
    if (block_->settings.running.load() == 0)
        eventsEnabled_ = Enable == VARIANT_TRUE;
    return S_OK;
}

HRESULT VideoCapture::get_eventEnabled(VARIANT_BOOL* Enable)
{
    owner_.Check();
    if (!Enable)
        return E_POINTER;
    *Enable = eventsEnabled_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// --- Drivers and probes --------------------------------------------------------------------------

HRESULT VideoCapture::GetDriverCount(LONG* Count)
{
    owner_.Check();
    if (!Count)
        return E_POINTER;
    // A fresh catalog per call, so the count reflects the drivers installed at this moment.
    DriverCatalog catalog;
    catalog.Fill();
    *Count = catalog.count;
    return S_OK;
}

HRESULT VideoCapture::GetDriverName(LONG Index, BSTR* DriverName)
{
    owner_.Check();
    DriverCatalog catalog;
    catalog.Fill();
    // Any index the catalog gives no name for yields E_FAIL.
    return catalog.GetName(Index, DriverName) ? S_OK : E_FAIL;
}

HRESULT VideoCapture::IsFormatSupported(LONG Driver, LONG Width, LONG Height, LONG, VARIANT_BOOL* Supported)
{
    owner_.Check();
    if (!Supported)
        return E_POINTER;
    *Supported = VARIANT_FALSE;
    // Refused while a capture runs, leaving failure_ as it was.
    if (block_->settings.running.load() == 1)
        return S_OK;
    // The probe works on a local settings copy, so the stored settings and the block a later run
    // uses stay unchanged; the rate is not part of it.
    CaptureSettings settings;
    settings.driver.store(Driver);
    settings.width.store(Width);
    settings.height.store(Height);
    CaptureDevice device(&settings, block_->names);
    runFailureShows_ = false;
    // An accepted format clears the failure; a refused one takes the probe device's reason.
    if (ProbeFormat(device)) {
        *Supported = VARIANT_TRUE;
        failure_ = {};
    } else {
        failure_ = device.LastFailure();
    }
    return S_OK;
}

HRESULT VideoCapture::ShowVideoSourceDialog(LONG Driver)
{
    owner_.Check();
    if (block_->settings.running.load() == 1)
        return S_OK;
    CaptureSettings settings;
    settings.driver.store(Driver);
    // The dialog's driver is connected at a fixed probe size, not at the stored size.
    settings.width.store(kSourceDialogProbeWidth);
    settings.height.store(kSourceDialogProbeHeight);
    CaptureDevice device(&settings, block_->names);
    // The method answers S_OK whether a dialog was shown or not; the status says which.
    runFailureShows_ = false;
    if (ShowSourceDialog(device)) {
        failure_ = {};
    } else {
        failure_ = device.LastFailure();
        // A device that refused without recording a reason still leaves a failure:
        // SourceDialogNotShown with the probe's numbers.
        if (failure_.reason == CaptureFailure::None)
            failure_ = ErrorFor(CaptureFailure::SourceDialogNotShown, settings);
    }
    return S_OK;
}

// --- Status ------------------------------------------------------------------------------------

std::shared_ptr<CaptureDevice> VideoCapture::LatestDevice() const
{
    return CaptureDevice::Find(block_->settings.device.load());
}

CaptureError VideoCapture::ReportedFailure() const
{
    // After a successful Start the failure of its run shows through; once its device has left the
    // table, no failure shows.
    if (!runFailureShows_)
        return failure_;
    std::shared_ptr<CaptureDevice> device = LatestDevice();
    return device ? device->LastFailure() : CaptureError {};
}

HRESULT VideoCapture::get_lastFailureCode(LONG* Code)
{
    owner_.Check();
    if (!Code)
        return E_POINTER;
    *Code = static_cast<LONG>(ReportedFailure().reason);
    return S_OK;
}

HRESULT VideoCapture::get_lastFailureText(BSTR* Text)
{
    owner_.Check();
    if (!Text)
        return E_POINTER;
    *Text = nullptr;
    // The sentence is converted from UTF-8, and its length is passed explicitly; a null allocation
    // gives E_OUTOFMEMORY.
    const std::u16string text = platform::Utf8ToUtf16(ReportedFailure().Sentence());
    *Text = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *Text ? S_OK : E_OUTOFMEMORY;
}

namespace {

// A count of the latest run's device, or 0 without one.
template <typename Read>
HRESULT DeviceCount(const std::shared_ptr<CaptureDevice>& device, LONG* count, Read read)
{
    if (!count)
        return E_POINTER;
    *count = device ? static_cast<LONG>(read(*device)) : 0;
    return S_OK;
}

}  // namespace

HRESULT VideoCapture::get_framesCaptured(LONG* Count)
{
    owner_.Check();
    return DeviceCount(LatestDevice(), Count, [](const CaptureDevice& d) { return d.frameCount(); });
}

HRESULT VideoCapture::get_framesDroppedLockBusy(LONG* Count)
{
    owner_.Check();
    return DeviceCount(LatestDevice(), Count, [](const CaptureDevice& d) { return d.Dropped().lockTimeout; });
}

HRESULT VideoCapture::get_framesDroppedShort(LONG* Count)
{
    owner_.Check();
    return DeviceCount(LatestDevice(), Count, [](const CaptureDevice& d) { return d.Dropped().shortFrame; });
}

HRESULT VideoCapture::get_framesDroppedDriverError(LONG* Count)
{
    owner_.Check();
    return DeviceCount(LatestDevice(), Count, [](const CaptureDevice& d) { return d.Dropped().driverError; });
}

// --- Events --------------------------------------------------------------------------------------

HRESULT VideoCapture::CaptureCallback()
{
    owner_.Check();
    if (!eventsEnabled_)
        return S_OK;
    if (block_->settings.running.load() == 0)
        return S_OK;
    std::shared_ptr<CaptureDevice> device = CaptureDevice::Find(block_->settings.device.load());
    if (!device)
        return S_OK;
    // OnCapture fires only when the count grew since the last firing; with counts 5, 5, 7 on three
    // ticks it fires on the first and the third.
    int32_t count = device->frameCount();
    if (count > lastFiredCount_) {
        lastFiredCount_ = count;
        (void)FireOnCapture();
    }
    return S_OK;
}

namespace {

// The connections of `point`, each with a reference, in cookie order.
std::vector<CONNECTDATA> Connections(IConnectionPoint& point)
{
    std::vector<CONNECTDATA> connections;
    RefPtr<IEnumConnections> enumerator;
    // A failed enumeration yields an empty list, so that delivery reaches no sink.
    if (FAILED(point.EnumConnections(enumerator.Put())))
        return connections;
    CONNECTDATA item {};
    ULONG fetched = 0;
    // Items are fetched one at a time; each carries a reference that ReleaseConnections drops.
    while (enumerator->Next(1, &item, &fetched) == S_OK && fetched == 1)
        connections.push_back(item);
    return connections;
}

void ReleaseConnections(std::vector<CONNECTDATA>& connections)
{
    for (CONNECTDATA& connection : connections)
        if (connection.pUnk)
            connection.pUnk->Release();
    connections.clear();
}

// Whether `connection` is still connected under its cookie.
bool StillConnected(IConnectionPoint& point, const CONNECTDATA& connection)
{
    std::vector<CONNECTDATA> now = Connections(point);
    bool found = false;
    // Both cookie and pointer must match, so a new sink given a reused cookie does not count.
    for (const CONNECTDATA& item : now)
        if (item.dwCookie == connection.dwCookie && item.pUnk == connection.pUnk)
            found = true;
    ReleaseConnections(now);
    return found;
}

// Turns the sink's exception into an error object; it becomes the thread's error information
// when the call failed. The EXCEPINFO strings are freed.
void TakeException(EXCEPINFO& exception, HRESULT status)
{
    // The deferred fill-in runs first so the strings exist before they are copied.
    if (exception.pfnDeferredFillIn)
        (void)exception.pfnDeferredFillIn(&exception);
    RefPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
        create->SetGUID(IID_IDispatch);
        create->SetSource(exception.bstrSource);
        create->SetDescription(exception.bstrDescription);
        create->SetHelpFile(exception.bstrHelpFile);
        create->SetHelpContext(exception.dwHelpContext);
        RefPtr<IErrorInfo> info;
        // Error information is set only for a failed call, yet the strings are freed either way.
        if (FAILED(status) && SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.PutVoid())))
            SetErrorInfo(0, info.Get());
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    exception.bstrSource = exception.bstrDescription = exception.bstrHelpFile = nullptr;
}

}  // namespace

HRESULT VideoCapture::FireOnCapture()
{
    owner_.Check();
    // A handler may release the host's last reference: the object stays until the delivery ends.
    RefPtr<IVideoCapture> self(static_cast<IVideoCapture*>(this));
    std::vector<CONNECTDATA> sinks = Connections(events_);
    // Counted before any Invoke, so reads made by handlers, even nested ones, see that a delivery
    // is in progress.
    ++deliveries_;
    HRESULT status = S_OK;
    for (size_t i = 0; i < sinks.size(); ++i) {
        // The first sink needs no check: the list was taken just before.
        if (i > 0 && !StillConnected(events_, sinks[i]))
            continue;
        auto* sink = reinterpret_cast<IDispatch*>(sinks[i].pUnk);
        DISPPARAMS noArguments = {nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception {};
        UINT argumentError = static_cast<UINT>(-1);
        status = sink->Invoke(DISPID__IVideoCaptureEvents_OnCapture, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                              &noArguments, &result, &exception, &argumentError);
        VariantClear(&result);
        TakeException(exception, status);
        // A failing sink ends the delivery; later sinks miss this event.
        if (FAILED(status))
            break;
    }
    // Dropped before the connection references are released and before `self` goes at the return.
    --deliveries_;
    ReleaseConnections(sinks);
    return FAILED(status) ? status : S_OK;
}

}  // namespace framelynx
