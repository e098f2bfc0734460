// The host's view of one Framelynx.VideoCapture object, created by ProgID through the component
// runtime and called either early-bound (IVideoCapture's function table) or late-bound (each call
// through IDispatch::GetIDsOfNames and Invoke with VARIANT arguments, as a script host makes it:
// values by value, Index and Time as VT_BYREF | VT_I4, Image as VT_BYREF | VT_ARRAY | VT_UI1, the
// [out, retval] value taken from the result VARIANT).
//
// The object's status (IVideoCaptureStatus: why the latest capture or format check failed, and the
// frames the latest run stored and dropped by reason) is reached early-bound by QueryInterface for
// the interface, late-bound as a host without the header reaches it: the interface's IID is found
// by name in the type library that the object's IDispatch describes itself from, and its members
// are called by name through that interface's own IDispatch.
//
// Both forms answer the same calls with the same values, so everything above this seam is the same
// for either. Every method returns the call's status code; the out-values are written only when it
// succeeded. A client lives on the apartment thread that created it and is used only there.
#pragma once

#include <memory>
#include <string>

#include "atl/ref_ptr.h"
#include "automation/automation.h"
#include "framelynx.h"

namespace framelynx::capture_host {

// What IVideoCaptureStatus reports.
struct CaptureStatus {
    LONG failureCode = 0;  // 0: no failure
    std::string failureText;
    LONG framesCaptured = 0;
    LONG droppedLockBusy = 0;
    LONG droppedShort = 0;
    LONG droppedDriverError = 0;
};

class VideoCaptureClient {
public:
    // The object, created in the calling thread's apartment: early-bound asks for IVideoCapture,
    // late-bound for IDispatch. The status code of CLSIDFromProgID or CoCreateInstance on failure.
    [[nodiscard]] static HRESULT Create(bool lateBound, std::unique_ptr<VideoCaptureClient>& client);

    virtual ~VideoCaptureClient() = default;

    [[nodiscard]] virtual HRESULT GetDriverCount(LONG& count) = 0;
    [[nodiscard]] virtual HRESULT GetDriverName(LONG index, std::string& name) = 0;
    [[nodiscard]] virtual HRESULT IsFormatSupported(LONG driver, LONG width, LONG height, LONG framesRate,
                                                    bool& supported) = 0;
    [[nodiscard]] virtual HRESULT ShowVideoSourceDialog(LONG driver) = 0;
    [[nodiscard]] virtual HRESULT PutEventEnabled(bool enabled) = 0;
    // `result`: 0 started, 1 not (the component's convention); Overlay is always off.
    [[nodiscard]] virtual HRESULT Start(LONG driver, LONG width, LONG height, LONG framesRate, LONG& result) = 0;
    [[nodiscard]] virtual HRESULT Stop(LONG& result) = 0;
    // `result` 0 when a frame newer than `index` was put into `image` (created when null).
    [[nodiscard]] virtual HRESULT GetCurrentArray(LONG& index, LONG& time, SAFEARRAY*& image, LONG& result) = 0;

    [[nodiscard]] virtual HRESULT GetStatus(CaptureStatus& status) = 0;

    // The object itself, for its connection points.
    [[nodiscard]] virtual IUnknown* Object() const = 0;
};

}  // namespace framelynx::capture_host
