#include "video_capture_client.h"

#include <initializer_list>
#include <vector>

#include "base/utf.h"
#include "com/com.h"

namespace framelynx::capture_host {

namespace {

using platform::atl::RefPtr;

constexpr const OLECHAR* kProgId = u"Framelynx.VideoCapture";

std::string Utf8(BSTR text)
{
    return text ? platform::Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

class EarlyBoundClient final : public VideoCaptureClient {
public:
    explicit EarlyBoundClient(RefPtr<IVideoCapture> capture) : capture_(std::move(capture)) {}

    HRESULT GetDriverCount(LONG& count) override { return capture_->GetDriverCount(&count); }
    HRESULT GetDriverName(LONG index, std::string& name) override
    {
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
        return capture_->Start(driver, width, height, framesRate, VARIANT_FALSE, &result);
    }
    HRESULT Stop(LONG& result) override { return capture_->Stop(&result); }
    HRESULT GetCurrentArray(LONG& index, LONG& time, SAFEARRAY*& image, LONG& result) override
    {
        return capture_->GetCurrentArray(&index, &time, &image, &result);
    }
    IUnknown* Object() const override { return capture_.Get(); }

private:
    RefPtr<IVideoCapture> capture_;
};

// Arguments of one late-bound call, given in declaration order and handed to Invoke in reverse
// (the last declared argument at position 0), as the dispatch convention has it.
class Arguments {
public:
    Arguments() = default;
    Arguments(std::initializer_list<VARIANT> declared)
    {
        for (auto it = declared.end(); it != declared.begin();)
            reversed_.push_back(*--it);
    }
    ~Arguments()
    {
        for (VARIANT& argument : reversed_)
            VariantClear(&argument);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    DISPPARAMS Params() { return {reversed_.data(), nullptr, static_cast<UINT>(reversed_.size()), 0}; }

private:
    std::vector<VARIANT> reversed_;
};

VARIANT Long(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT Bool(bool value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT LongReference(LONG* value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_I4;
    v.plVal = value;
    return v;
}

VARIANT ByteArrayReference(SAFEARRAY** array)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    v.pparray = array;
    return v;
}

// A result VARIANT that is cleared when it goes.
struct ResultVariant {
    VARIANT value;
    ResultVariant() { VariantInit(&value); }
    ~ResultVariant() { VariantClear(&value); }
    ResultVariant(const ResultVariant&) = delete;
    ResultVariant& operator=(const ResultVariant&) = delete;
};

// Every call goes by name: GetIDsOfNames for the member's DISPID, then Invoke.
class LateBoundClient final : public VideoCaptureClient {
public:
    explicit LateBoundClient(RefPtr<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}

    HRESULT GetDriverCount(LONG& count) override
    {
        ResultVariant result;
        Arguments none;
        FLX_RETURN_IF_FAILED(Call(u"GetDriverCount", DISPATCH_METHOD, none, &result.value));
        return TakeLong(result.value, count);
    }
    HRESULT GetDriverName(LONG index, std::string& name) override
    {
        ResultVariant result;
        Arguments arguments {Long(index)};
        FLX_RETURN_IF_FAILED(Call(u"GetDriverName", DISPATCH_METHOD, arguments, &result.value));
        if (result.value.vt != VT_BSTR)
            return DISP_E_BADVARTYPE;
        name = Utf8(result.value.bstrVal);
        return S_OK;
    }
    HRESULT IsFormatSupported(LONG driver, LONG width, LONG height, LONG framesRate, bool& supported) override
    {
        ResultVariant result;
        Arguments arguments {Long(driver), Long(width), Long(height), Long(framesRate)};
        FLX_RETURN_IF_FAILED(Call(u"IsFormatSupported", DISPATCH_METHOD, arguments, &result.value));
        if (result.value.vt != VT_BOOL)
            return DISP_E_BADVARTYPE;
        supported = result.value.boolVal == VARIANT_TRUE;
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
        return Call(u"eventEnabled", DISPATCH_PROPERTYPUT, arguments, nullptr);
    }
    HRESULT Start(LONG driver, LONG width, LONG height, LONG framesRate, LONG& result) override
    {
        ResultVariant answer;
        Arguments arguments {Long(driver), Long(width), Long(height), Long(framesRate), Bool(false)};
        FLX_RETURN_IF_FAILED(Call(u"Start", DISPATCH_METHOD, arguments, &answer.value));
        return TakeLong(answer.value, result);
    }
    HRESULT Stop(LONG& result) override
    {
        ResultVariant answer;
        Arguments none;
        FLX_RETURN_IF_FAILED(Call(u"Stop", DISPATCH_METHOD, none, &answer.value));
        return TakeLong(answer.value, result);
    }
    HRESULT GetCurrentArray(LONG& index, LONG& time, SAFEARRAY*& image, LONG& result) override
    {
        ResultVariant answer;
        // References only: clearing them frees nothing of the caller's.
        Arguments arguments {LongReference(&index), LongReference(&time), ByteArrayReference(&image)};
        FLX_RETURN_IF_FAILED(Call(u"GetCurrentArray", DISPATCH_METHOD, arguments, &answer.value));
        return TakeLong(answer.value, result);
    }
    IUnknown* Object() const override { return dispatch_.Get(); }

private:
    HRESULT Call(const OLECHAR* member, WORD flags, Arguments& arguments, VARIANT* result)
    {
        LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
        DISPID id = 0;
        FLX_RETURN_IF_FAILED(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
        DISPPARAMS params = arguments.Params();
        // A property put names its one argument DISPID_PROPERTYPUT.
        DISPID putName = DISPID_PROPERTYPUT;
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &putName;
            params.cNamedArgs = 1;
        }
        UINT argumentError = 0;
        return dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, &argumentError);
    }

    static HRESULT TakeLong(const VARIANT& value, LONG& out)
    {
        if (value.vt != VT_I4)
            return DISP_E_BADVARTYPE;
        out = value.lVal;
        return S_OK;
    }

    RefPtr<IDispatch> dispatch_;
};

}  // namespace

HRESULT VideoCaptureClient::Create(bool lateBound, std::unique_ptr<VideoCaptureClient>& client)
{
    CLSID clsid = GUID_NULL;
    FLX_RETURN_IF_FAILED(CLSIDFromProgID(kProgId, &clsid));
    if (lateBound) {
        RefPtr<IDispatch> dispatch;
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
