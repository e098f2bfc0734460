// VideoCapture: state, start and stop handshake, frame reads, getters, driver methods, teardown
// and the OnCapture delivery.
#include "control/video_capture.h"

#include <vector>

#include "capture/capture.h"
#include "control/dispatch.h"
#include "control/driver_catalog.h"
#include "control/registration.h"
#include "engine/capture_device.h"
#include "engine/frame_array.h"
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
constexpr int32_t kDefaultDriver = 0;
constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;
constexpr int32_t kDefaultFramesRate = 30;

bool Obtained(DWORD wait)
{
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

void CloseAndClear(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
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
    static constexpr InterfaceEntry kMap[] = {
        Implements<VideoCapture, IVideoCapture>(IID_IVideoCapture),
        Implements<VideoCapture, IDispatch, IVideoCapture>(IID_IDispatch),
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
    run_ = std::make_shared<CaptureRun>();
    CaptureSettings& settings = run_->settings;
    settings.overlay.store(kDefaultOverlay);
    settings.driver.store(kDefaultDriver);
    settings.width.store(kDefaultWidth);
    settings.height.store(kDefaultHeight);
    settings.framesRate.store(kDefaultFramesRate);
    // A failure leaves the field empty; Start then refuses.
    frameLockHandle_ = CreateMutexA(nullptr, FALSE, "mutex");
    startEvent_ = CreateEventA(nullptr, FALSE, FALSE, "start");
    stopEvent_ = CreateEventA(nullptr, FALSE, FALSE, "stop");
    return S_OK;
}

void VideoCapture::FinalRelease()
{
    // Every capture thread of this object, running or still waiting for its first frame, is
    // stopped; one that outlives the wait keeps its share of the settings.
    if (run_) {
        (void)run_->StopThreads(kStopWaitMs);
        if (uint32_t device = run_->settings.device.load())
            CaptureDevice::Retire(device);
    }
    CloseAndClear(startEvent_);
    CloseAndClear(stopEvent_);
    CloseAndClear(frameLockHandle_);
    eventPump_.End();
    if (callbackTarget_) {
        callbackTarget_->Attach(nullptr, nullptr);
        callbackTarget_.Reset();
    }
}

// --- Late-bound access --------------------------------------------------------------------------
// riid and lcid are not examined; EXCEPINFO is never filled.

HRESULT VideoCapture::GetTypeInfoCount(UINT* count)
{
    return DispatchTypeInfoCount(count);
}

HRESULT VideoCapture::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    return DispatchTypeInfo(index, info);
}

HRESULT VideoCapture::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return DispatchIdsOfNames(names, count, ids);
}

HRESULT VideoCapture::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                             UINT* argumentError)
{
    return DispatchInvoke(*this, member, flags, params, result, argumentError);
}

// --- Start and stop ------------------------------------------------------------------------------

int VideoCapture::RequestStop(bool wait)
{
    CaptureSettings& settings = run_->settings;
    if (settings.running.load() == 0)
        return 1;
    settings.stopRequested.store(1);
    if (!wait)
        return 1;
    return WaitForSingleObject(stopEvent_, kStopWaitMs) == WAIT_OBJECT_0 ? 1 : 0;
}

HRESULT VideoCapture::Start(LONG Driver, LONG Width, LONG Height, LONG FPS, VARIANT_BOOL Overlay, LONG* Result)
{
    if (!Result)
        return E_POINTER;
    *Result = 1;
    // The settings block serves one capture thread at a time: an earlier one (running, or left
    // waiting for its first frame by a Start that timed out) must end first.
    if (!run_->StopThreads(kStopWaitMs))
        return S_OK;
    CaptureSettings& settings = run_->settings;
    settings.driver.store(Driver);
    settings.width.store(Width);
    settings.height.store(Height);
    settings.framesRate.store(FPS);
    settings.overlay.store(Overlay == VARIANT_TRUE ? 1 : 0);
    if (FPS <= 0)
        return S_OK;
    if (LaunchCapture())
        *Result = 0;
    return S_OK;
}

int VideoCapture::LaunchCapture()
{
    if (!frameLockHandle_ || !startEvent_ || !stopEvent_)
        return 0;
    ResetEvent(startEvent_);
    ResetEvent(stopEvent_);
    if (!LaunchCaptureThread(run_))
        return 0;
    if (WaitForSingleObject(startEvent_, kStartWaitMs) != WAIT_OBJECT_0) {
        (void)WaitForSingleObject(stopEvent_, kFailedStartStopWaitMs);
        return 0;
    }
    lastFiredCount_ = 0;
    if (eventsDisabled_ == 0 && !eventPump_.Started()) {
        if (!callbackTarget_ && SUCCEEDED(platform::atl::Object<CallbackTarget>::New(callbackTarget_)))
            callbackTarget_->Attach([](void* self) { return static_cast<VideoCapture*>(self)->CaptureCallback(); },
                                    this);
        if (callbackTarget_)
            (void)eventPump_.Begin(static_cast<IVideoCapture*>(callbackTarget_.Get()),
                                   PumpIntervalMs(run_->settings.framesRate.load()));
    }
    return 1;
}

HRESULT VideoCapture::Stop(LONG* Result)
{
    if (!Result)
        return E_POINTER;
    *Result = 1;
    if (RequestStop(true))
        *Result = 0;
    return S_OK;
}

HRESULT VideoCapture::IsStarted(VARIANT_BOOL* Started)
{
    if (!Started)
        return E_POINTER;
    *Started = run_->settings.running.load() == 1 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// --- Frames --------------------------------------------------------------------------------------

bool VideoCapture::AcquireFrameLockServingCalls()
{
    DWORD begin = GetTickCount();
    for (;;) {
        if (Obtained(WaitForSingleObject(frameLockHandle_, kReadLockSliceMs)))
            return true;
        // Runs the calls waiting for this apartment: the pump's, which holds the lock meanwhile.
        MSG message;
        (void)PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        if (static_cast<DWORD>(GetTickCount() - begin) >= kReadLockWaitMs)
            return Obtained(WaitForSingleObject(frameLockHandle_, 0));
    }
}

int VideoCapture::ReadNewestFrame(LONG* index, DWORD* time, SAFEARRAY** image)
{
    if (run_->settings.running.load() != 1)
        return 0;
    std::shared_ptr<CaptureDevice> device = CaptureDevice::Find(run_->settings.device.load());
    if (!device)
        return 0;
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
    if (!Result)
        return E_POINTER;
    *Result = 1;
    if (!Image)
        return E_FAIL;
    if (!Index || !Time)
        return E_POINTER;
    DWORD time = static_cast<DWORD>(*Time);
    if (ReadNewestFrame(Index, &time, Image))
        *Result = 0;
    *Time = static_cast<LONG>(time);
    return S_OK;
}

// --- Getters and the event switch ----------------------------------------------------------------

HRESULT VideoCapture::get_captureDriverNum(LONG* Driver)
{
    if (!Driver)
        return E_POINTER;
    *Driver = run_->settings.driver.load();
    return S_OK;
}

HRESULT VideoCapture::get_captureWidth(LONG* Width)
{
    if (!Width)
        return E_POINTER;
    *Width = run_->settings.width.load();
    return S_OK;
}

HRESULT VideoCapture::get_captureHeight(LONG* Height)
{
    if (!Height)
        return E_POINTER;
    *Height = run_->settings.height.load();
    return S_OK;
}

HRESULT VideoCapture::get_captureFramesRate(LONG* Framerate)
{
    if (!Framerate)
        return E_POINTER;
    *Framerate = run_->settings.framesRate.load();
    return S_OK;
}

HRESULT VideoCapture::get_captureOverlay(VARIANT_BOOL* Enable)
{
    if (!Enable)
        return E_POINTER;
    *Enable = run_->settings.overlay.load() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT VideoCapture::get_captureCurrentTime(LONG* Time)
{
    if (!Time)
        return E_POINTER;
    *Time = 0;
    if (run_->settings.running.load() == 1)
        if (std::shared_ptr<CaptureDevice> device = CaptureDevice::Find(run_->settings.device.load()))
            *Time = static_cast<LONG>(device->frameTime());
    return S_OK;
}

HRESULT VideoCapture::put_eventEnabled(VARIANT_BOOL Enable)
{
    if (run_->settings.running.load() == 0)
        eventsDisabled_ = Enable == VARIANT_TRUE ? 0 : 1;
    return S_OK;
}

HRESULT VideoCapture::get_eventEnabled(VARIANT_BOOL* Enable)
{
    if (!Enable)
        return E_POINTER;
    *Enable = eventsDisabled_ == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// --- Drivers and probes --------------------------------------------------------------------------

HRESULT VideoCapture::GetDriverCount(LONG* Count)
{
    if (!Count)
        return E_POINTER;
    DriverCatalog catalog;
    catalog.Fill();
    *Count = catalog.count;
    return S_OK;
}

HRESULT VideoCapture::GetDriverName(LONG Index, BSTR* DriverName)
{
    DriverCatalog catalog;
    catalog.Fill();
    return catalog.GetName(Index, DriverName) ? S_OK : E_FAIL;
}

HRESULT VideoCapture::IsFormatSupported(LONG Driver, LONG Width, LONG Height, LONG, VARIANT_BOOL* Supported)
{
    if (!Supported)
        return E_POINTER;
    *Supported = VARIANT_FALSE;
    if (run_->settings.running.load() == 1)
        return S_OK;
    CaptureSettings settings;
    settings.driver.store(Driver);
    settings.width.store(Width);
    settings.height.store(Height);
    CaptureDevice device(&settings);
    if (ProbeFormat(device))
        *Supported = VARIANT_TRUE;
    device.Close();
    return S_OK;
}

HRESULT VideoCapture::ShowVideoSourceDialog(LONG Driver)
{
    if (run_->settings.running.load() == 1)
        return S_OK;
    CaptureSettings settings;
    settings.driver.store(Driver);
    settings.width.store(kSourceDialogProbeWidth);
    settings.height.store(kSourceDialogProbeHeight);
    CaptureDevice device(&settings);
    (void)ShowSourceDialog(device);
    device.Close();
    return S_OK;
}

// --- Events --------------------------------------------------------------------------------------

HRESULT VideoCapture::CaptureCallback()
{
    if (eventsDisabled_ == 1)
        return S_OK;
    if (run_->settings.running.load() == 0)
        return S_OK;
    std::shared_ptr<CaptureDevice> device = CaptureDevice::Find(run_->settings.device.load());
    if (!device)
        return S_OK;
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
    if (FAILED(point.EnumConnections(enumerator.Put())))
        return connections;
    CONNECTDATA item {};
    ULONG fetched = 0;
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
    // A handler may release the host's last reference: the object stays until the delivery ends.
    RefPtr<IVideoCapture> self(static_cast<IVideoCapture*>(this));
    std::vector<CONNECTDATA> sinks = Connections(events_);
    ++deliveries_;
    HRESULT status = S_OK;
    for (size_t i = 0; i < sinks.size(); ++i) {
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
        if (FAILED(status))
            break;
    }
    --deliveries_;
    ReleaseConnections(sinks);
    return FAILED(status) ? status : S_OK;
}

}  // namespace framelynx
