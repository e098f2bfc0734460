// Sightline's sink of the capture object's _IVideoCaptureEvents: a plain IDispatch that takes no
// action for any call.
//
// It answers OnCapture (DISPID 0) with S_OK, so that the object records no error for each
// delivery; DISPID 10 also gets S_OK, every other DISPID E_NOTIMPL. The count is interlocked, so
// the sink may be released on any thread; in Sightline every call arrives on the dialog's thread.
#pragma once

#include "base/object_core.h"
#include "framelynx.h"

namespace sightline {

class CaptureEventSink final : public platform::RefCounted<CaptureEventSink, platform::MultiThreaded>,
                               public IDispatch {
public:
    // A new sink holding one reference, its caller's; null when it cannot be allocated.
    [[nodiscard]] static CaptureEventSink* Create();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;

private:
    friend class platform::RefCounted<CaptureEventSink, platform::MultiThreaded>;
    CaptureEventSink() = default;
    ~CaptureEventSink() = default;
};

}  // namespace sightline
