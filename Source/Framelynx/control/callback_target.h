// The callback target of the event pump: the object that the pump's marshalled IVideoCapture
// pointer names. Only its CaptureCallback does anything: it runs the callback that its owner
// attached, and nothing once the owner has detached it, so the pump's reference keeps no owner
// alive. It lives in its owner's apartment, whose thread alone calls and counts it.
#pragma once

#include "atl/atl.h"
#include "framelynx.h"

namespace framelynx {

// What the pump's marshalled pointer names: an IVideoCapture of which only CaptureCallback does
// anything, handing the call to the attached callback while one is attached.
class CallbackTarget : public platform::atl::ObjectRoot<platform::atl::SingleThreaded>, public IVideoCapture {
public:
    static const platform::atl::InterfaceEntry* InterfaceMap();
    using Callback = HRESULT (*)(void* context);
    // Attaches the callback that CaptureCallback runs; null detaches it.
    void Attach(Callback callback, void* context)
    {
        callback_ = callback;
        context_ = context;
    }

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT Start(LONG, LONG, LONG, LONG, VARIANT_BOOL, LONG*) override { return E_NOTIMPL; }
    HRESULT Stop(LONG*) override { return E_NOTIMPL; }
    HRESULT ReceiveVideoArray(LONG*, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT GetCurrentArray(LONG*, LONG*, SAFEARRAY**, LONG*) override { return E_NOTIMPL; }
    HRESULT GetDriverCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetDriverName(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT IsStarted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT IsFormatSupported(LONG, LONG, LONG, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ShowVideoSourceDialog(LONG) override { return E_NOTIMPL; }
    HRESULT get_captureDriverNum(LONG*) override { return E_NOTIMPL; }
    HRESULT get_captureWidth(LONG*) override { return E_NOTIMPL; }
    HRESULT get_captureHeight(LONG*) override { return E_NOTIMPL; }
    HRESULT get_captureFramesRate(LONG*) override { return E_NOTIMPL; }
    HRESULT get_captureOverlay(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_captureCurrentTime(LONG*) override { return E_NOTIMPL; }
    HRESULT put_eventEnabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_eventEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT CaptureCallback() override { return callback_ ? callback_(context_) : S_OK; }

protected:
    CallbackTarget() = default;
    ~CallbackTarget() = default;

private:
    Callback callback_ = nullptr;  // cleared by the owner's teardown
    void* context_ = nullptr;
};

inline const platform::atl::InterfaceEntry* CallbackTarget::InterfaceMap()
{
    static constexpr platform::atl::InterfaceEntry kMap[] = {
        platform::atl::Implements<CallbackTarget, IVideoCapture>(IID_IVideoCapture),
        platform::atl::Implements<CallbackTarget, IDispatch, IVideoCapture>(IID_IDispatch), platform::atl::kEndOfMap};
    return kMap;
}

}  // namespace framelynx
