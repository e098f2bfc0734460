/*
 * Implements the two forms of VideoCaptureClient over one component object. Create turns the
 * ProgID into a CLSID and asks CoCreateInstance for either IVideoCapture or IDispatch, then wraps
 * the pointer in EarlyBoundClient or LateBoundClient. The early form forwards each call through
 * the interface and converts BSTR and VARIANT_BOOL answers. The late form packs arguments as
 * VARIANTs, looks up each member's DISPID by name, Invokes it, and checks the result VARIANT's
 * type before taking its value. Both read status through a second interface: early-bound by
 * QueryInterface, late-bound by finding that interface's IID in the type library.
 */
#include "video_capture_client.h"

#include "automation/dispatch_arguments.h"
#include "automation/typelib/typelib.h"
#include "base/utf.h"
#include "com/com.h"

namespace framelynx::capture_host {

namespace {

using platform::atl::RefPtr;
using platform::automation::ScopedVariant;
using platform::automation::VariantHolding;
using Arguments = platform::automation::DispatchArguments;

// Create passes this to CLSIDFromProgID, so the object must be registered under exactly this
// ProgID.
constexpr const OLECHAR* kProgId = u"Framelynx.VideoCapture";

// Converts by the BSTR's stored length, so embedded nulls are kept. A null BSTR, which COM uses
// for an empty string, becomes an empty std::string.
std::string Utf8(BSTR text)
{
    return text ? platform::Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// Forwards each call straight to IVideoCapture. Where a value needs conversion, it is taken into a
// local first and written out only after the call succeeded.
class EarlyBoundClient final : public VideoCaptureClient {
public:
    explicit EarlyBoundClient(RefPtr<IVideoCapture> capture) : capture_(std::move(capture)) {}

    HRESULT GetDriverCount(LONG& count) override { return capture_->GetDriverCount(&count); }
    HRESULT GetDriverName(LONG index, std::string& name) override
    {
        // The caller owns a BSTR returned through an out-pointer, so it is freed right after it
        // has been converted.
        BSTR text = nullptr;
        FLX_RETURN_IF_FAILED(capture_->GetDriverName(index, &text));
        name = Utf8(text);
        SysFreeString(text);
        return S_OK;
    }
    HRESULT IsFormatSupported(LONG driver, LONG width, LONG height, LONG framesRate, bool& supported) override
    {
        VARIANT_BOOL answer = VARIANT_FALSE;
        FLX_RETURN_IF_FAILED(capture_->IsFormatSupported(driver, width, height, framesRate, &answer));
        // Only VARIANT_TRUE counts as supported; any other nonzero VARIANT_BOOL reads as false.
        supported = answer == VARIANT_TRUE;
        return S_OK;
    }
    HRESULT ShowVideoSourceDialog(LONG driver) override { return capture_->ShowVideoSourceDialog(driver); }
    HRESULT PutEventEnabled(bool enabled) override
    {
        return capture_->put_eventEnabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
    }
    HRESULT Start(LONG driver, LONG width, LONG height, LONG framesRate, LONG& result) override
    {
        // Overlay is always passed as VARIANT_FALSE, matching the late form's Bool(false)
        // argument.
        return capture_->Start(driver, width, height, framesRate, VARIANT_FALSE, &result);
    }
    HRESULT Stop(LONG& result) override { return capture_->Stop(&result); }
    HRESULT GetCurrentArray(LONG& index, LONG& time, SAFEARRAY*& image, LONG& result) override
    {
        // The array pointer is passed by address, so the component can create the array when the
        // caller's pointer is null.
        return capture_->GetCurrentArray(&index, &time, &image, &result);
    }
    HRESULT GetStatus(CaptureStatus& status) override
    {
        RefPtr<IVideoCaptureStatus> source;
        // Queried anew on every call. If the object lacks the interface, its HRESULT is returned
        // and status is left untouched.
        FLX_RETURN_IF_FAILED(capture_->QueryInterface(IID_IVideoCaptureStatus, source.PutVoid()));
        // Every field goes into this local and is moved into status only after all six getters
        // succeeded, so a failure partway through changes nothing.
        CaptureStatus read;
        BSTR text = nullptr;
        FLX_RETURN_IF_FAILED(source->get_lastFailureCode(&read.failureCode));
        FLX_RETURN_IF_FAILED(source->get_lastFailureText(&text));
        read.failureText = Utf8(text);
        SysFreeString(text);
        FLX_RETURN_IF_FAILED(source->get_framesCaptured(&read.framesCaptured));
        FLX_RETURN_IF_FAILED(source->get_framesDroppedLockBusy(&read.droppedLockBusy));
        FLX_RETURN_IF_FAILED(source->get_framesDroppedShort(&read.droppedShort));
        FLX_RETURN_IF_FAILED(source->get_framesDroppedDriverError(&read.droppedDriverError));
        status = std::move(read);
        return S_OK;
    }
    IUnknown* Object() const override { return capture_.Get(); }

private:
    RefPtr<IVideoCapture> capture_;
};

// Helpers that build VARIANT arguments: by-value VT_I4 and VT_BOOL, and VT_BYREF forms that point
// at the caller's own storage so the callee writes straight into it.
VARIANT Long(LONG value)
{
    return VariantHolding<&VARIANT::lVal>(VT_I4, value);
}

VARIANT Bool(bool value)
{
    // A VT_BOOL must hold VARIANT_TRUE (all bits set), not 1.
    return VariantHolding<&VARIANT::boolVal>(VT_BOOL, value ? VARIANT_TRUE : VARIANT_FALSE);
}

VARIANT LongReference(LONG* value)
{
    return VariantHolding<&VARIANT::plVal>(VT_BYREF | VT_I4, value);
}

VARIANT ByteArrayReference(SAFEARRAY** array)
{
    return VariantHolding<&VARIANT::pparray>(VT_BYREF | VT_ARRAY | VT_UI1, array);
}

// Every call goes by name: GetIDsOfNames for the member's DISPID, then Invoke.
class LateBoundClient final : public VideoCaptureClient {
public:
    explicit LateBoundClient(RefPtr<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}

    HRESULT GetDriverCount(LONG& count) override
    {
        ScopedVariant result;
        Arguments none {};
        // Every late-bound result is checked by its vt before use; the ScopedVariant clears
        // whatever it holds when it goes out of scope.
        FLX_RETURN_IF_FAILED(Call(u"GetDriverCount", DISPATCH_METHOD, none, result.get()));
        return TakeLong(*result, count);
    }
    HRESULT GetDriverName(LONG index, std::string& name) override
    {
        ScopedVariant result;
        Arguments arguments {Long(index)};
        FLX_RETURN_IF_FAILED(Call(u"GetDriverName", DISPATCH_METHOD, arguments, result.get()));
        // Any other type is refused, including VT_EMPTY from a member that returned nothing.
        if (result->vt != VT_BSTR)
            return DISP_E_BADVARTYPE;
        name = Utf8(result->bstrVal);
        return S_OK;
    }
    HRESULT IsFormatSupported(LONG driver, LONG width, LONG height, LONG framesRate, bool& supported) override
    {
        ScopedVariant result;
        Arguments arguments {Long(driver), Long(width), Long(height), Long(framesRate)};
        FLX_RETURN_IF_FAILED(Call(u"IsFormatSupported", DISPATCH_METHOD, arguments, result.get()));
        if (result->vt != VT_BOOL)
            return DISP_E_BADVARTYPE;
        supported = result->boolVal == VARIANT_TRUE;
        return S_OK;
    }
    HRESULT ShowVideoSourceDialog(LONG driver) override
    {
        Arguments arguments {Long(driver)};
        return Call(u"ShowVideoSourceDialog", DISPATCH_METHOD, arguments, nullptr);
    }
    HRESULT PutEventEnabled(bool enabled) override
    {
        Arguments arguments {Bool(enabled)};
        // eventEnabled is a property, so it is set with DISPATCH_PROPERTYPUT, which makes Call add
        // the named DISPID_PROPERTYPUT argument.
        return Call(u"eventEnabled", DISPATCH_PROPERTYPUT, arguments, nullptr);
    }
    HRESULT Start(LONG driver, LONG width, LONG height, LONG framesRate, LONG& result) override
    {
        ScopedVariant answer;
        Arguments arguments {Long(driver), Long(width), Long(height), Long(framesRate), Bool(false)};
        FLX_RETURN_IF_FAILED(Call(u"Start", DISPATCH_METHOD, arguments, answer.get()));
        return TakeLong(*answer, result);
    }
    HRESULT Stop(LONG& result) override
    {
        ScopedVariant answer;
        Arguments none {};
        FLX_RETURN_IF_FAILED(Call(u"Stop", DISPATCH_METHOD, none, answer.get()));
        return TakeLong(*answer, result);
    }
    HRESULT GetCurrentArray(LONG& index, LONG& time, SAFEARRAY*& image, LONG& result) override
    {
        ScopedVariant answer;
        // References only: clearing them frees nothing of the caller's.
        Arguments arguments {LongReference(&index), LongReference(&time), ByteArrayReference(&image)};
        FLX_RETURN_IF_FAILED(Call(u"GetCurrentArray", DISPATCH_METHOD, arguments, answer.get()));
        return TakeLong(*answer, result);
    }
    HRESULT GetStatus(CaptureStatus& status) override
    {
        RefPtr<IDispatch> source;
        // The status members live on a different interface than dispatch_, so they are called
        // through that interface's own IDispatch.
        FLX_RETURN_IF_FAILED(StatusDispatch(source));
        CaptureStatus read;
        ScopedVariant text;
        Arguments none {};
        FLX_RETURN_IF_FAILED(GetLong(*source.Get(), u"lastFailureCode", read.failureCode));
        FLX_RETURN_IF_FAILED(Call(*source.Get(), u"lastFailureText", DISPATCH_PROPERTYGET, none, text.get()));
        if (text->vt != VT_BSTR)
            return DISP_E_BADVARTYPE;
        read.failureText = Utf8(text->bstrVal);
        FLX_RETURN_IF_FAILED(GetLong(*source.Get(), u"framesCaptured", read.framesCaptured));
        FLX_RETURN_IF_FAILED(GetLong(*source.Get(), u"framesDroppedLockBusy", read.droppedLockBusy));
        FLX_RETURN_IF_FAILED(GetLong(*source.Get(), u"framesDroppedShort", read.droppedShort));
        FLX_RETURN_IF_FAILED(GetLong(*source.Get(), u"framesDroppedDriverError", read.droppedDriverError));
        status = std::move(read);
        return S_OK;
    }
    IUnknown* Object() const override { return dispatch_.Get(); }

private:
    // The status interface's own IDispatch: its IID read from the type library by its name.
    HRESULT StatusDispatch(RefPtr<IDispatch>& source)
    {
        RefPtr<ITypeInfo> described;
        // Type info 0 describes the interface that dispatch_ implements; its containing library
        // also holds IVideoCaptureStatus.
        FLX_RETURN_IF_FAILED(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, described.Put()));
        RefPtr<ITypeLib> library;
        UINT position = 0;
        FLX_RETURN_IF_FAILED(described->GetContainingTypeLib(library.Put(), &position));
        ITypeInfo* found = nullptr;
        MEMBERID member = 0;
        // On input, the most matches FindName may return; on output, how many it found, so 0 means
        // the name is not in the library.
        USHORT count = 1;
        // A writable buffer, because FindName may rewrite the name with the casing used in the
        // library.
        OLECHAR name[] = u"IVideoCaptureStatus";
        FLX_RETURN_IF_FAILED(library->FindName(name, 0, &found, &member, &count));
        if (count == 0)
            return E_NOINTERFACE;
        TYPEATTR* attributes = nullptr;
        // hr is kept so that ReleaseTypeAttr and the Release of found both run before any failure
        // is returned.
        HRESULT hr = found->GetTypeAttr(&attributes);
        IID iid = GUID_NULL;
        if (SUCCEEDED(hr)) {
            iid = attributes->guid;
            found->ReleaseTypeAttr(attributes);
        }
        found->Release();
        FLX_RETURN_IF_FAILED(hr);
        // Asks the object for the interface by the IID read from the type library and uses the
        // pointer as IDispatch.
        return dispatch_->QueryInterface(iid, source.PutVoid());
    }

    static HRESULT GetLong(IDispatch& target, const OLECHAR* member, LONG& value)
    {
        ScopedVariant result;
        Arguments none {};
        FLX_RETURN_IF_FAILED(Call(target, member, DISPATCH_PROPERTYGET, none, result.get()));
        return TakeLong(*result, value);
    }

    HRESULT Call(const OLECHAR* member, WORD flags, Arguments& arguments, VARIANT* result)
    {
        return Call(*dispatch_.Get(), member, flags, arguments, result);
    }

    static HRESULT Call(IDispatch& target, const OLECHAR* member, WORD flags, Arguments& arguments, VARIANT* result)
    {
        // GetIDsOfNames takes a non-const array, but it only reads the names.
        LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
        DISPID id = 0;
        FLX_RETURN_IF_FAILED(target.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
        DISPPARAMS params = arguments.Params();
        // A property put names its one argument DISPID_PROPERTYPUT.
        DISPID putName = DISPID_PROPERTYPUT;
        // IDispatch requires a property put to name its value argument DISPID_PROPERTYPUT; without
        // it, Invoke refuses the call.
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &putName;
            params.cNamedArgs = 1;
        }
        UINT argumentError = 0;
        // No exception info is requested, and the argument error index is discarded, so only the
        // HRESULT reaches the caller.
        return target.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, &argumentError);
    }

    static HRESULT TakeLong(const VARIANT& value, LONG& out)
    {
        // No coercion is done: a VT_I2 or VT_BOOL answer gives DISP_E_BADVARTYPE rather than a
        // converted value.
        if (value.vt != VT_I4)
            return DISP_E_BADVARTYPE;
        out = value.lVal;
        return S_OK;
    }

    RefPtr<IDispatch> dispatch_;
};

}  // namespace

// client is assigned only after CoCreateInstance succeeded; on any failure it keeps its previous
// value.
HRESULT VideoCaptureClient::Create(bool lateBound, std::unique_ptr<VideoCaptureClient>& client)
{
    CLSID clsid = GUID_NULL;
    FLX_RETURN_IF_FAILED(CLSIDFromProgID(kProgId, &clsid));
    if (lateBound) {
        RefPtr<IDispatch> dispatch;
        // CLSCTX_INPROC_SERVER loads the component into this process, in the calling thread's
        // apartment.
        FLX_RETURN_IF_FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, dispatch.PutVoid()));
        client = std::make_unique<LateBoundClient>(std::move(dispatch));
    } else {
        RefPtr<IVideoCapture> capture;
        FLX_RETURN_IF_FAILED(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVideoCapture, capture.PutVoid()));
        client = std::make_unique<EarlyBoundClient>(std::move(capture));
    }
    return S_OK;
}

}  // namespace framelynx::capture_host
