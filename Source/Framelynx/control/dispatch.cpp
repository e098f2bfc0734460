// IVideoCapture's late-bound entries over two constant tables: member names, and members with their
// argument forms and result types.
#include "control/dispatch.h"

#include <array>
#include <string>

#include "atl/module.h"
#include "atl/ref_ptr.h"
#include "automation/typelib/typelib.h"
#include "base/codepage.h"
#include "base/utf.h"

namespace framelynx {

namespace {

using platform::atl::RefPtr;

// --- Names ---------------------------------------------------------------------------------------

struct MemberName {
    const char16_t* name;
    DISPID id;
};

// Search order: methods, then each property under its own name and its accessors' names.
constexpr MemberName kMemberNames[] = {
    {u"Start", DISPID_IVideoCapture_Start},
    {u"Stop", DISPID_IVideoCapture_Stop},
    {u"ReceiveVideoArray", DISPID_IVideoCapture_ReceiveVideoArray},
    {u"GetCurrentArray", DISPID_IVideoCapture_GetCurrentArray},
    {u"GetDriverCount", DISPID_IVideoCapture_GetDriverCount},
    {u"GetDriverName", DISPID_IVideoCapture_GetDriverName},
    {u"IsStarted", DISPID_IVideoCapture_IsStarted},
    {u"IsFormatSupported", DISPID_IVideoCapture_IsFormatSupported},
    {u"ShowVideoSourceDialog", DISPID_IVideoCapture_ShowVideoSourceDialog},
    {u"captureDriverNum", DISPID_IVideoCapture_captureDriverNum},
    {u"get_captureDriverNum", DISPID_IVideoCapture_captureDriverNum},
    {u"captureWidth", DISPID_IVideoCapture_captureWidth},
    {u"get_captureWidth", DISPID_IVideoCapture_captureWidth},
    {u"captureHeight", DISPID_IVideoCapture_captureHeight},
    {u"get_captureHeight", DISPID_IVideoCapture_captureHeight},
    {u"captureFramesRate", DISPID_IVideoCapture_captureFramesRate},
    {u"get_captureFramesRate", DISPID_IVideoCapture_captureFramesRate},
    {u"captureOverlay", DISPID_IVideoCapture_captureOverlay},
    {u"get_captureOverlay", DISPID_IVideoCapture_captureOverlay},
    {u"captureCurrentTime", DISPID_IVideoCapture_captureCurrentTime},
    {u"get_captureCurrentTime", DISPID_IVideoCapture_captureCurrentTime},
    {u"eventEnabled", DISPID_IVideoCapture_eventEnabled},
    {u"put_eventEnabled", DISPID_IVideoCapture_eventEnabled},
    {u"get_eventEnabled", DISPID_IVideoCapture_eventEnabled},
    {u"CaptureCallback", DISPID_IVideoCapture_CaptureCallback},
};

// --- Members -------------------------------------------------------------------------------------

// How a declared parameter is taken from its VARIANT (see the header).
enum class Form : uint8_t { Long, Bool, Index, Time, Image };
// The type under which the [out, retval] value is stored in the result VARIANT.
enum class Out : uint8_t { None, Long, Bool, Text, Array };

constexpr size_t kMostParameters = 5;

// A call's converted arguments, by declared parameter, and the place for its [out, retval] value.
struct Call {
    std::array<LONG, kMostParameters> values {};  // longs, and VARIANT_BOOLs as their 16-bit value
    LONG* index = nullptr;
    LONG* time = nullptr;
    SAFEARRAY** image = nullptr;
    // A pointer-sized first member, so that {} zeroes all of it: a member that fails leaves the
    // place as it was, and a null string or array is what is then freed.
    union {
        BSTR text;
        SAFEARRAY* array;
        LONG number;
        VARIANT_BOOL flag;
    } out {};

    VARIANT_BOOL Flag(size_t parameter) const { return static_cast<VARIANT_BOOL>(values[parameter]); }
};

using Thunk = HRESULT (*)(IVideoCapture& target, Call& call);

struct Member {
    DISPID id;
    WORD flag;  // a flag wFlags must have for this entry, or 0 for any flags
    UINT count;
    std::array<Form, kMostParameters> forms;  // in declared order
    Out out;
    Thunk call;
};

constexpr Member Entry(DISPID id, UINT count, std::array<Form, kMostParameters> forms, Out out, Thunk call,
                       WORD flag = 0)
{
    return {id, flag, count, forms, out, call};
}

using enum Form;

// eventEnabled's put comes before its get, so that both flags together mean a put.
constexpr Member kMembers[] = {
    Entry(DISPID_IVideoCapture_Start, 5, {Long, Long, Long, Long, Bool}, Out::Long,
          [](IVideoCapture& t, Call& c) {
              return t.Start(c.values[0], c.values[1], c.values[2], c.values[3], c.Flag(4), &c.out.number);
          }),
    Entry(DISPID_IVideoCapture_Stop, 0, {}, Out::Long, [](IVideoCapture& t, Call& c) { return t.Stop(&c.out.number); }),
    Entry(DISPID_IVideoCapture_ReceiveVideoArray, 1, {Index}, Out::Array,
          [](IVideoCapture& t, Call& c) { return t.ReceiveVideoArray(c.index, &c.out.array); }),
    Entry(DISPID_IVideoCapture_GetCurrentArray, 3, {Index, Time, Image}, Out::Long,
          [](IVideoCapture& t, Call& c) { return t.GetCurrentArray(c.index, c.time, c.image, &c.out.number); }),
    Entry(DISPID_IVideoCapture_GetDriverCount, 0, {}, Out::Long,
          [](IVideoCapture& t, Call& c) { return t.GetDriverCount(&c.out.number); }),
    Entry(DISPID_IVideoCapture_GetDriverName, 1, {Long}, Out::Text,
          [](IVideoCapture& t, Call& c) { return t.GetDriverName(c.values[0], &c.out.text); }),
    Entry(DISPID_IVideoCapture_IsStarted, 0, {}, Out::Bool,
          [](IVideoCapture& t, Call& c) { return t.IsStarted(&c.out.flag); }),
    Entry(DISPID_IVideoCapture_IsFormatSupported, 4, {Long, Long, Long, Long}, Out::Bool,
          [](IVideoCapture& t, Call& c) {
              return t.IsFormatSupported(c.values[0], c.values[1], c.values[2], c.values[3], &c.out.flag);
          }),
    Entry(DISPID_IVideoCapture_ShowVideoSourceDialog, 1, {Long}, Out::None,
          [](IVideoCapture& t, Call& c) { return t.ShowVideoSourceDialog(c.values[0]); }),
    Entry(DISPID_IVideoCapture_captureDriverNum, 0, {}, Out::Long,
          [](IVideoCapture& t, Call& c) { return t.get_captureDriverNum(&c.out.number); }),
    Entry(DISPID_IVideoCapture_captureWidth, 0, {}, Out::Long,
          [](IVideoCapture& t, Call& c) { return t.get_captureWidth(&c.out.number); }),
    Entry(DISPID_IVideoCapture_captureHeight, 0, {}, Out::Long,
          [](IVideoCapture& t, Call& c) { return t.get_captureHeight(&c.out.number); }),
    Entry(DISPID_IVideoCapture_captureFramesRate, 0, {}, Out::Long,
          [](IVideoCapture& t, Call& c) { return t.get_captureFramesRate(&c.out.number); }),
    Entry(DISPID_IVideoCapture_captureOverlay, 0, {}, Out::Bool,
          [](IVideoCapture& t, Call& c) { return t.get_captureOverlay(&c.out.flag); }),
    Entry(DISPID_IVideoCapture_captureCurrentTime, 0, {}, Out::Long,
          [](IVideoCapture& t, Call& c) { return t.get_captureCurrentTime(&c.out.number); }),
    Entry(
        DISPID_IVideoCapture_eventEnabled, 1, {Bool}, Out::None,
        [](IVideoCapture& t, Call& c) { return t.put_eventEnabled(c.Flag(0)); }, DISPATCH_PROPERTYPUT),
    Entry(
        DISPID_IVideoCapture_eventEnabled, 0, {}, Out::Bool,
        [](IVideoCapture& t, Call& c) { return t.get_eventEnabled(&c.out.flag); }, DISPATCH_PROPERTYGET),
    Entry(DISPID_IVideoCapture_CaptureCallback, 0, {}, Out::None,
          [](IVideoCapture& t, Call&) { return t.CaptureCallback(); }),
};

const Member* FindMember(DISPID id, WORD flags)
{
    for (const Member& member : kMembers)
        if (member.id == id && (member.flag == 0 || (flags & member.flag) != 0))
            return &member;
    return nullptr;
}

// --- Arguments -----------------------------------------------------------------------------------

// Makes `value` hold `type`: as it is, or converted in place by the platform's conversion. A typed
// reference is not converted.
bool CoerceInPlace(VARIANT* value, VARTYPE type)
{
    if (!value)
        return false;
    if (value->vt == type)
        return true;
    if ((value->vt & VT_BYREF) != 0)
        return false;
    return SUCCEEDED(VariantChangeType(value, value, 0, type));
}

// The VARIANT that a by-value argument stands for: a reference to a VARIANT is followed one level.
VARIANT* Referent(VARIANT& argument)
{
    return argument.vt == (VT_BYREF | VT_VARIANT) ? argument.pvarVal : &argument;
}

bool IsReferenceTo(const VARIANT& argument, VARTYPE type)
{
    return argument.vt == (VT_BYREF | type) && argument.byref != nullptr;
}

// Takes declared parameter `parameter` from `argument` into `call`; false when it is refused.
bool Accept(Form form, VARIANT& argument, size_t parameter, Call& call)
{
    switch (form) {
    case Form::Long:
    case Form::Bool: {
        VARIANT* value = Referent(argument);
        if (!CoerceInPlace(value, form == Form::Long ? VT_I4 : VT_BOOL))
            return false;
        call.values[parameter] = form == Form::Long ? value->lVal : value->boolVal;
        return true;
    }
    case Form::Index:
        if (IsReferenceTo(argument, VT_I4)) {
            call.index = argument.plVal;
            return true;
        }
        if (IsReferenceTo(argument, VT_VARIANT) && CoerceInPlace(argument.pvarVal, VT_I4)) {
            call.index = &argument.pvarVal->lVal;
            return true;
        }
        return false;
    case Form::Time:
        if (IsReferenceTo(argument, VT_I4)) {
            call.time = argument.plVal;
            return true;
        }
        // Output only: what the VARIANT held goes at once, whatever becomes of the call.
        if (IsReferenceTo(argument, VT_VARIANT) && SUCCEEDED(VariantClear(argument.pvarVal))) {
            argument.pvarVal->vt = VT_I4;
            argument.pvarVal->lVal = 0;
            call.time = &argument.pvarVal->lVal;
            return true;
        }
        return false;
    case Form::Image:
        if (IsReferenceTo(argument, VT_ARRAY | VT_UI1)) {
            call.image = argument.pparray;
            return true;
        }
        return false;
    }
    return false;
}

// Hands the [out, retval] value to the result VARIANT, or frees it when there is none to take it.
void StoreResult(Out out, HRESULT status, Call& call, VARIANT* result)
{
    switch (out) {
    case Out::None:
        return;
    case Out::Long:
        if (result) {
            result->vt = VT_I4;
            result->lVal = call.out.number;
        }
        return;
    case Out::Bool:
        if (result) {
            result->vt = VT_BOOL;
            result->boolVal = call.out.flag;
        }
        return;
    case Out::Text:
        if (result && SUCCEEDED(status)) {
            result->vt = VT_BSTR;
            result->bstrVal = call.out.text;
        } else {
            SysFreeString(call.out.text);
        }
        return;
    case Out::Array:
        if (result) {
            result->vt = VT_ARRAY | VT_UI1;
            result->parray = call.out.array;
        } else if (call.out.array) {
            SafeArrayDestroy(call.out.array);
        }
        return;
    }
}

// IVideoCapture's description from the library in the module's own file, loaded afresh.
HRESULT LoadInterfaceDescription(ITypeInfo** info)
{
    std::string path;
    FLX_RETURN_IF_FAILED(platform::atl::ThisModule().FileName(path));
    std::u16string widePath = platform::Utf8ToUtf16(path);
    RefPtr<ITypeLib> library;
    FLX_RETURN_IF_FAILED(LoadTypeLib(widePath.c_str(), library.Put()));
    return library->GetTypeInfoOfGuid(IID_IVideoCapture, info);
}

}  // namespace

HRESULT DispatchTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    RefPtr<ITypeInfo> info;
    *count = SUCCEEDED(LoadInterfaceDescription(info.Put())) ? 1 : 0;
    return S_OK;
}

HRESULT DispatchTypeInfo(UINT index, ITypeInfo** info)
{
    if (index != 0)
        return DISP_E_BADINDEX;
    if (!info)
        return E_POINTER;
    *info = nullptr;
    return LoadInterfaceDescription(info);
}

HRESULT DispatchIdsOfNames(LPOLESTR* names, UINT count, DISPID* ids)
{
    if (count > 0 && (!names || !ids))
        return E_POINTER;
    for (UINT i = 0; i < count; ++i) {
        const MemberName* match = nullptr;
        for (const MemberName& entry : kMemberNames)
            if (lstrcmpiW(entry.name, names[i]) == 0) {
                match = &entry;
                break;
            }
        if (!match)
            return DISP_E_UNKNOWNNAME;
        ids[i] = match->id;
    }
    return S_OK;
}

HRESULT DispatchInvoke(IVideoCapture& target, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                       UINT* argumentError)
{
    // An argument count without its array is as unusable as no parameter block.
    if (!params || (params->cArgs > 0 && !params->rgvarg))
        return DISP_E_BADVARTYPE;
    if (params->cArgs > kMostArguments)
        return DISP_E_BADPARAMCOUNT;
    if (result)
        VariantInit(result);
    if (params->cNamedArgs > 0 &&
        (params->cNamedArgs != 1 || !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return DISP_E_NONAMEDARGS;
    const Member* member = FindMember(id, flags);
    if (!member)
        return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != member->count)
        return DISP_E_BADPARAMCOUNT;
    Call call;
    for (UINT parameter = 0; parameter < member->count; ++parameter) {
        UINT position = member->count - 1 - parameter;
        if (!Accept(member->forms[parameter], params->rgvarg[position], parameter, call)) {
            if (argumentError)
                *argumentError = position;
            return DISP_E_TYPEMISMATCH;
        }
    }
    HRESULT status = member->call(target, call);
    StoreResult(member->out, status, call, result);
    return status;
}

}  // namespace framelynx
