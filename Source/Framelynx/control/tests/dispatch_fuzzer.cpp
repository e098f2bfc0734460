// Fuzzes VideoCapture's Invoke: a DISPID, flags and a DISPPARAMS of up to seven arguments (values
// of every kind the conversion knows, strings, arrays, the object itself, references to longs,
// shorts, strings, arrays and VARIANTs, null references, named arguments) built from the input,
// against one live object in this process. The sanitizers check that nothing crashes and that
// every argument is freed once the caller clears what it owns; the checks below hold the result
// VARIANT and puArgErr to the refusals' rules.
//
// The object's code is linked in; the process gets a platform prefix of its own, with one capture
// driver listed but refusing connections, so that the probes answer at once. A Start would wait
// for a first frame, so Start's FPS argument is always replaced by 0, which it refuses at once
// after storing the settings; its other four arguments are fuzzed like any.
//
// Input: byte 0 picks the DISPID, byte 1 the flags and whether the result and the argument-error
// places are given, byte 2 the argument count (0-7), byte 3 the named arguments; then each
// argument's description (a kind byte and its value bytes). Missing bytes read as 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/check.h"
#include "com/com.h"
#include "control/dispatch.h"
#include "control/video_capture.h"

namespace {

using framelynx::VideoCapture;
using platform::atl::Object;
using platform::atl::RefPtr;

// The most arguments the input describes: one more than Invoke accepts.
constexpr UINT kArgumentLimit = 7;
// Places that references point at; each kind has its own table, so no two places overlap.
constexpr size_t kPlaces = 8;
// References inside referenced VARIANTs go this deep at most.
constexpr int kDepthLimit = 2;
constexpr DISPID kDispids[] = {11, 12, 13, 14, 20, 21, 22, 23, 30, 40, 41, 42, 43, 44, 45, 101, 1001, 0, 15, -3};
constexpr char16_t kTextAlphabet[] = u" 0123456789-+.,eE&HhxTrueFalse\u00e9\uffff";
// The kinds of VARIANT MakeVariant builds (the cases of its switch).
constexpr uint8_t kKinds = 26;
// Tags that no VARIANT function knows.
constexpr VARTYPE kUnknownTags[] = {0x0F, 0x20, 0x48};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint32_t Word()
    {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word = (word << 8) | Byte();
        return word;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

struct LiveObject {
    std::string prefix;
    RefPtr<IDispatch> dispatch;
};

LiveObject* live = nullptr;

void EndLiveObject()
{
    live->dispatch.Reset();
    CoUninitialize();
    std::error_code ignored;
    std::filesystem::remove_all(live->prefix, ignored);
}

// One object for the whole run, in a platform prefix of the process's own.
IDispatch* Target()
{
    if (live)
        return live->dispatch.Get();
    live = new LiveObject;
    std::string pattern = std::filesystem::temp_directory_path() / "flx-dispatch-fuzz-XXXXXX";
    FLX_CHECK(::mkdtemp(pattern.data()) != nullptr);
    live->prefix = pattern;
    ::setenv("FLX_PREFIX", live->prefix.c_str(), 1);
    ::setenv("FLX_CAPTURE_DRIVERS", "busy:rgb24", 1);
    FLX_CHECK(SUCCEEDED(CoInitialize(nullptr)));
    RefPtr<Object<VideoCapture>> object;
    FLX_CHECK(SUCCEEDED(Object<VideoCapture>::New(object)));
    FLX_CHECK(SUCCEEDED(object->QueryInterface(IID_IDispatch, live->dispatch.PutVoid())));
    std::atexit(EndLiveObject);
    return live->dispatch.Get();
}

// Everything the call's arguments may own or point at; the caller's side of the ownership.
struct Places {
    LONG longs[kPlaces] = {};
    SHORT shorts[kPlaces] = {};
    BSTR texts[kPlaces] = {};
    SAFEARRAY* arrays[kPlaces] = {};
    VARIANT variants[kPlaces];
    VARIANT arguments[kArgumentLimit];

    Places()
    {
        for (VARIANT& variant : variants)
            VariantInit(&variant);
        for (VARIANT& argument : arguments)
            VariantInit(&argument);
    }
    // Frees what the caller owns: the arguments' own values (a reference is only dropped), the
    // referenced VARIANTs' values, the strings and the arrays.
    ~Places()
    {
        for (VARIANT& argument : arguments)
            Clear(argument);
        for (VARIANT& variant : variants)
            Clear(variant);
        for (BSTR text : texts)
            SysFreeString(text);
        for (SAFEARRAY* array : arrays)
            FLX_CHECK(array == nullptr || SUCCEEDED(SafeArrayDestroy(array)));
    }
    static void Clear(VARIANT& value)
    {
        for (VARTYPE unknown : kUnknownTags)
            if (value.vt == unknown)
                return;
        FLX_CHECK(SUCCEEDED(VariantClear(&value)));
    }
};

BSTR MakeText(Input& input)
{
    std::u16string text;
    for (uint8_t length = input.Byte() % 12; length > 0; --length)
        text += kTextAlphabet[input.Byte() % (std::size(kTextAlphabet) - 1)];
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

SAFEARRAY* MakeArray(Input& input, VARTYPE type)
{
    SAFEARRAYBOUND bounds[3];
    UINT dimensions = 1 + input.Byte() % 3;
    for (SAFEARRAYBOUND& bound : bounds)
        bound = {static_cast<ULONG>(input.Byte() % 5), 0};
    return SafeArrayCreate(type, dimensions, bounds);
}

// Builds one VARIANT from the input; references point into `places` at the slot the input names.
void MakeVariant(Input& input, Places& places, VARIANT& value, int depth)
{
    std::memset(&value, 0, sizeof value);
    uint8_t kind = input.Byte();
    size_t slot = input.Byte() % kPlaces;
    switch (kind % kKinds) {
    case 0:
        value.vt = VT_EMPTY;
        break;
    case 1:
        value.vt = VT_NULL;
        break;
    case 2:
        value.vt = VT_I2;
        value.iVal = static_cast<SHORT>(input.Word());
        break;
    case 3:
        value.vt = VT_I4;
        value.lVal = static_cast<LONG>(input.Word());
        break;
    case 4:
        value.vt = VT_R4;
        value.fltVal = static_cast<float>(static_cast<int32_t>(input.Word())) / 7;
        break;
    case 5:
        value.vt = VT_R8;
        value.dblVal = static_cast<double>(static_cast<int32_t>(input.Word())) / 3;
        break;
    case 6:
        value.vt = VT_CY;
        value.cyVal.int64 = static_cast<int32_t>(input.Word()) * 1000LL;
        break;
    case 7:
        value.vt = VT_DATE;
        value.date = static_cast<double>(input.Byte());
        break;
    case 8:
        value.vt = VT_BSTR;
        value.bstrVal = MakeText(input);
        break;
    case 9:
        value.vt = VT_BOOL;
        value.boolVal = static_cast<VARIANT_BOOL>(input.Word());
        break;
    case 10:
        value.vt = VT_ERROR;
        value.scode = static_cast<SCODE>(input.Word());
        break;
    case 11:
        value.vt = VT_UI1;
        value.bVal = input.Byte();
        break;
    case 12:
        value.vt = VT_UI4;
        value.ulVal = input.Word();
        break;
    case 13:
        value.vt = VT_I8;
        value.llVal = static_cast<int32_t>(input.Word()) * 65536LL;
        break;
    case 14:
        value.vt = VT_UINT;
        value.uintVal = input.Word();
        break;
    case 15:
        value.vt = VT_ARRAY | VT_UI1;
        value.parray = MakeArray(input, VT_UI1);
        break;
    case 16:
        value.vt = VT_ARRAY | VT_I4;
        value.parray = MakeArray(input, VT_I4);
        break;
    case 17:
        // The object itself: a conversion asks it for its value property.
        value.vt = VT_DISPATCH;
        value.pdispVal = Target();
        value.pdispVal->AddRef();
        break;
    case 18:
        value.vt = VT_BYREF | VT_I4;
        value.plVal = &places.longs[slot];
        break;
    case 19:
        value.vt = VT_BYREF | VT_I2;
        value.piVal = &places.shorts[slot];
        break;
    case 20:
        value.vt = VT_BYREF | VT_BSTR;
        value.pbstrVal = &places.texts[slot];
        break;
    case 21:
        value.vt = VT_BYREF | VT_ARRAY | VT_UI1;
        value.pparray = &places.arrays[slot];
        if (!places.arrays[slot] && input.Byte() % 2)
            places.arrays[slot] = MakeArray(input, VT_UI1);
        break;
    case 22:
        value.vt = VT_BYREF | VT_VARIANT;
        value.pvarVal = &places.variants[slot];
        // The referenced VARIANT is described once, the first time it is referred to.
        if (depth < kDepthLimit && places.variants[slot].vt == VT_EMPTY)
            MakeVariant(input, places, places.variants[slot], depth + 1);
        break;
    case 23:
        value.vt = VT_BYREF | static_cast<VARTYPE>(input.Byte() % 2 ? VT_VARIANT : VT_I4);
        break;
    case 24:
        value.vt = kUnknownTags[slot % std::size(kUnknownTags)];
        break;
    default:
        value.vt = VT_BYREF | VT_ARRAY | VT_I4;
        value.pparray = &places.arrays[slot];
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IDispatch* target = Target();
    Input input(data, size);
    DISPID member = kDispids[input.Byte() % std::size(kDispids)];
    uint8_t flagsByte = input.Byte();
    WORD flags = flagsByte & 0x0F;
    bool withResult = (flagsByte & 0x10) == 0;
    bool withPosition = (flagsByte & 0x20) == 0;
    UINT count = input.Byte() % (kArgumentLimit + 1);
    uint8_t namedByte = input.Byte();
    DISPID named[2] = {namedByte & 0x04 ? 0 : DISPID_PROPERTYPUT, namedByte & 0x08 ? 1 : DISPID_PROPERTYPUT};
    UINT namedCount = namedByte % 3;

    Places places;
    for (UINT i = 0; i < count; ++i)
        MakeVariant(input, places, places.arguments[i], 0);
    // Start's FPS (position 1 of 5) is 0, so that Start stores its settings and refuses at once.
    if (member == DISPID_IVideoCapture_Start && count == 5) {
        Places::Clear(places.arguments[1]);
        places.arguments[1].vt = VT_I4;
        places.arguments[1].lVal = 0;
    }

    DISPPARAMS params = {places.arguments, named, count, namedCount};
    VARIANT result;
    VariantInit(&result);
    result.vt = VT_I4;
    result.lVal = 77;
    UINT position = kArgumentLimit + 1;
    HRESULT status = target->Invoke(member, IID_NULL, 0, flags, &params, withResult ? &result : nullptr, nullptr,
                                    withPosition ? &position : nullptr);

    if (count > framelynx::kMostArguments) {
        FLX_CHECK(status == DISP_E_BADPARAMCOUNT);
        FLX_CHECK(result.vt == VT_I4 && result.lVal == 77);
    } else if (status == DISP_E_NONAMEDARGS || status == DISP_E_MEMBERNOTFOUND || status == DISP_E_BADPARAMCOUNT ||
               status == DISP_E_TYPEMISMATCH) {
        FLX_CHECK(!withResult || result.vt == VT_EMPTY);
    }
    FLX_CHECK(status == DISP_E_TYPEMISMATCH ? !withPosition || position < count : position == kArgumentLimit + 1);
    FLX_CHECK(SUCCEEDED(VariantClear(&result)));
    return 0;
}
