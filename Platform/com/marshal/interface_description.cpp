#include "com/marshal/interface_description.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "automation/typelib/typelib.h"
#include "com/com.h"
#include "base/guid_text.h"
#include "com/marshal/marshal.h"
#include "registry/registry.h"

namespace platform::com::marshal {
namespace {

// A description's chain of bases is a few levels deep; the bound only stops a damaged library
// whose bases form a cycle.
constexpr int kMaxBaseDepth = 32;
// The same for aliases of aliases.
constexpr int kMaxAliasDepth = 32;
// Registered libraries are looked up in their language-neutral entry.
constexpr LCID kNeutralLocale = 0;
// A braced GUID and its NUL fit with room to spare; longer text is not a GUID.
constexpr DWORD kRegistryTextCapacity = 64;

// VARIANT and DECIMAL by value, as libffi structures of 64-bit words: the same size, alignment and
// argument class as the real structures. ffi_prep_cif leaves structures with a size alone.
ffi_type* kVariantElements[] = {&ffi_type_uint64, &ffi_type_uint64, &ffi_type_uint64, nullptr};
ffi_type kVariantType = {sizeof(VARIANT), alignof(VARIANT), FFI_TYPE_STRUCT, kVariantElements};
ffi_type* kDecimalElements[] = {&ffi_type_uint64, &ffi_type_uint64, nullptr};
ffi_type kDecimalType = {sizeof(DECIMAL), alignof(DECIMAL), FFI_TYPE_STRUCT, kDecimalElements};
static_assert(sizeof(VARIANT) == 3 * sizeof(uint64_t) && sizeof(DECIMAL) == 2 * sizeof(uint64_t),
              "VARIANT and DECIMAL are whole 64-bit words");
// Only a trivially copyable structure is passed by value in memory or registers; any other would
// be passed by hidden reference and need a pointer here.
static_assert(std::is_trivially_copyable_v<VARIANT> && std::is_trivially_copyable_v<DECIMAL>,
              "VARIANT and DECIMAL travel by value");

struct ReleaseInterface {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface>
using Ref = std::unique_ptr<Interface, ReleaseInterface>;

// A type description's attributes, released with it.
class TypeAttributes {
public:
    explicit TypeAttributes(ITypeInfo* info) : info_(info) {}
    TypeAttributes(const TypeAttributes&) = delete;
    TypeAttributes& operator=(const TypeAttributes&) = delete;
    ~TypeAttributes()
    {
        if (attr_)
            info_->ReleaseTypeAttr(attr_);
    }
    [[nodiscard]] HRESULT Load() { return info_->GetTypeAttr(&attr_); }
    const TYPEATTR* operator->() const { return attr_; }

private:
    ITypeInfo* info_;
    TYPEATTR* attr_ = nullptr;
};

class FunctionDescription {
public:
    explicit FunctionDescription(ITypeInfo* info) : info_(info) {}
    FunctionDescription(const FunctionDescription&) = delete;
    FunctionDescription& operator=(const FunctionDescription&) = delete;
    ~FunctionDescription()
    {
        if (desc_)
            info_->ReleaseFuncDesc(desc_);
    }
    [[nodiscard]] HRESULT Load(UINT index) { return info_->GetFuncDesc(index, &desc_); }
    const FUNCDESC* operator->() const { return desc_; }

private:
    ITypeInfo* info_;
    FUNCDESC* desc_ = nullptr;
};

// The description `href` refers to from `info` (a base, an implemented interface, a user type).
[[nodiscard]] HRESULT Referenced(ITypeInfo* info, HREFTYPE href, Ref<ITypeInfo>* referenced)
{
    ITypeInfo* raw = nullptr;
    HRESULT result = info->GetRefTypeInfo(href, &raw);
    referenced->reset(raw);
    return result;
}

[[nodiscard]] HRESULT ImplementedType(ITypeInfo* info, UINT index, Ref<ITypeInfo>* implemented)
{
    HREFTYPE href = 0;
    FLX_RETURN_IF_FAILED(info->GetRefTypeOfImplType(index, &href));
    return Referenced(info, href, implemented);
}

// The libffi type an argument of `type` travels as; `owner` resolves user-defined types.
[[nodiscard]] HRESULT ArgumentType(ITypeInfo* owner, const TYPEDESC& type, int aliasDepth, ffi_type** result)
{
    switch (type.vt) {
    case VT_I1:
        *result = &ffi_type_sint8;
        return S_OK;
    case VT_UI1:
        *result = &ffi_type_uint8;
        return S_OK;
    case VT_I2:
    case VT_BOOL:
        *result = &ffi_type_sint16;
        return S_OK;
    case VT_UI2:
        *result = &ffi_type_uint16;
        return S_OK;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT:
        *result = &ffi_type_sint32;
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        *result = &ffi_type_uint32;
        return S_OK;
    case VT_I8:
    case VT_CY:
        *result = &ffi_type_sint64;
        return S_OK;
    case VT_UI8:
        *result = &ffi_type_uint64;
        return S_OK;
    case VT_R4:
        *result = &ffi_type_float;
        return S_OK;
    case VT_R8:
    case VT_DATE:
        *result = &ffi_type_double;
        return S_OK;
    case VT_VARIANT:
        *result = &kVariantType;
        return S_OK;
    case VT_DECIMAL:
        *result = &kDecimalType;
        return S_OK;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_PTR:
    case VT_SAFEARRAY:
    case VT_LPSTR:
    case VT_LPWSTR:
    case VT_INT_PTR:
    case VT_UINT_PTR:
        *result = &ffi_type_pointer;
        return S_OK;
    case VT_USERDEFINED:
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    if (aliasDepth >= kMaxAliasDepth)
        return TYPE_E_INVDATAREAD;
    Ref<ITypeInfo> user;
    FLX_RETURN_IF_FAILED(Referenced(owner, type.hreftype, &user));
    TypeAttributes attr(user.get());
    FLX_RETURN_IF_FAILED(attr.Load());
    switch (attr->typekind) {
    case TKIND_ENUM:
        *result = &ffi_type_sint32;
        return S_OK;
    case TKIND_ALIAS:
        return ArgumentType(user.get(), attr->tdescAlias, aliasDepth + 1, result);
    default:
        return DISP_E_BADVARTYPE;  // structures and unions by value, interfaces without a pointer
    }
}

[[nodiscard]] HRESULT DescribeMethod(ITypeInfo* info, UINT index, MethodSignature* method)
{
    FunctionDescription desc(info);
    FLX_RETURN_IF_FAILED(desc.Load(index));
    if (desc->funckind != FUNC_PUREVIRTUAL && desc->funckind != FUNC_VIRTUAL)
        return TYPE_E_WRONGTYPEKIND;
    if (desc->oVft < 0 || desc->oVft % sizeof(void*) != 0 || desc->oVft / sizeof(void*) < kUnknownSlots)
        return TYPE_E_INVDATAREAD;
    method->slot = static_cast<unsigned>(desc->oVft / sizeof(void*));

    const VARTYPE returned = desc->elemdescFunc.tdesc.vt;
    if (returned != VT_HRESULT && returned != VT_VOID)
        return DISP_E_BADVARTYPE;
    method->returnsStatus = returned == VT_HRESULT;

    method->parameters.assign(1, &ffi_type_pointer);
    for (SHORT i = 0; i < desc->cParams; ++i) {
        ffi_type* type = nullptr;
        FLX_RETURN_IF_FAILED(ArgumentType(info, desc->lprgelemdescParam[i].tdesc, 0, &type));
        method->parameters.push_back(type);
    }
    return S_OK;
}

// Appends the name of the type `info` describes (interface names are plain ASCII identifiers).
[[nodiscard]] HRESULT AppendName(ITypeInfo* info, std::vector<std::string>* names)
{
    BSTR name = nullptr;
    FLX_RETURN_IF_FAILED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
    std::string& appended = names->emplace_back();
    for (UINT i = 0; name && i < SysStringLen(name); ++i)
        appended += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
    SysFreeString(name);
    return S_OK;
}

// Adds the methods of `info` (a vtable interface) and of its bases down to IUnknown.
[[nodiscard]] HRESULT DescribeVtable(Ref<ITypeInfo> info, InterfaceDescription* description)
{
    std::vector<std::optional<MethodSignature>> slots;
    for (int depth = 0;; ++depth) {
        if (depth >= kMaxBaseDepth)
            return TYPE_E_INVDATAREAD;
        TypeAttributes attr(info.get());
        FLX_RETURN_IF_FAILED(attr.Load());
        description->answers.push_back(attr->guid);
        FLX_RETURN_IF_FAILED(AppendName(info.get(), &description->names));
        // IUnknown's slots are the proxy's own.
        if (attr->guid == IID_IUnknown)
            break;
        if (attr->typekind != TKIND_INTERFACE)
            return TYPE_E_WRONGTYPEKIND;
        for (UINT i = 0; i < attr->cFuncs; ++i) {
            MethodSignature method;
            FLX_RETURN_IF_FAILED(DescribeMethod(info.get(), i, &method));
            if (slots.size() <= method.slot)
                slots.resize(method.slot + 1);
            if (slots[method.slot])
                return TYPE_E_INVDATAREAD;  // two methods in one slot
            slots[method.slot] = std::move(method);
        }
        if (attr->cImplTypes == 0)
            return TYPE_E_INVDATAREAD;  // an interface that does not come from IUnknown
        Ref<ITypeInfo> base;
        FLX_RETURN_IF_FAILED(ImplementedType(info.get(), 0, &base));
        info = std::move(base);
    }
    description->slotCount = slots.size() > kUnknownSlots ? static_cast<unsigned>(slots.size()) : kUnknownSlots;
    for (unsigned slot = kUnknownSlots; slot < slots.size(); ++slot) {
        if (!slots[slot])
            return TYPE_E_INVDATAREAD;  // a gap in the function table
        description->methods.push_back(std::move(*slots[slot]));
    }
    return S_OK;
}

// `iid`'s description: a vtable interface, a dual interface (its vtable view) or a dispinterface
// (whose function table is IDispatch's).
[[nodiscard]] HRESULT DescribeFromTypeInfo(const IID& iid, Ref<ITypeInfo> info, InterfaceDescription* description)
{
    description->iid = iid;
    TypeAttributes attr(info.get());
    FLX_RETURN_IF_FAILED(attr.Load());
    if (attr->typekind == TKIND_DISPATCH) {
        const bool dual = (attr->wTypeFlags & TYPEFLAG_FDUAL) != 0;
        if (!dual)
            description->answers.push_back(iid);
        Ref<ITypeInfo> vtable;
        FLX_RETURN_IF_FAILED(ImplementedType(info.get(), dual ? static_cast<UINT>(-1) : 0, &vtable));
        return DescribeVtable(std::move(vtable), description);
    }
    if (attr->typekind != TKIND_INTERFACE)
        return TYPE_E_WRONGTYPEKIND;
    return DescribeVtable(std::move(info), description);
}

[[nodiscard]] HRESULT DescribeDispatch(const IID& iid, InterfaceDescription* description)
{
    ITypeLib* rawLibrary = nullptr;
    FLX_RETURN_IF_FAILED(LoadRegTypeLib(LIBID_stdole, 2, 0, kNeutralLocale, &rawLibrary));
    Ref<ITypeLib> library(rawLibrary);
    ITypeInfo* rawInfo = nullptr;
    FLX_RETURN_IF_FAILED(library->GetTypeInfoOfGuid(IID_IDispatch, &rawInfo));
    if (iid != IID_IDispatch)
        description->answers.push_back(iid);
    HRESULT status = DescribeFromTypeInfo(IID_IDispatch, Ref<ITypeInfo>(rawInfo), description);
    description->iid = iid;
    return status;
}

// A string value under HKEY_CLASSES_ROOT (`value` null: the key's default value).
[[nodiscard]] LSTATUS ReadText(const std::string& key, const char* value, std::string* text)
{
    char buffer[kRegistryTextCapacity];
    DWORD size = sizeof buffer;
    LSTATUS status = RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size);
    if (status != ERROR_SUCCESS)
        return status;
    text->assign(buffer);
    return ERROR_SUCCESS;
}

// Interface\{IID}\TypeLib's library and version, loaded, and the interface's description in it.
[[nodiscard]] HRESULT DescribeFromLibrary(const IID& iid, const std::string& interfaceKey,
                                          InterfaceDescription* description)
{
    std::string libraryText;
    std::string versionText;
    if (ReadText(interfaceKey + "\\TypeLib", nullptr, &libraryText) != ERROR_SUCCESS ||
        ReadText(interfaceKey + "\\TypeLib", "Version", &versionText) != ERROR_SUCCESS)
        return TYPE_E_LIBNOTREGISTERED;
    std::optional<GUID> libid = GuidFromText(std::string_view(libraryText));
    unsigned major = 0;
    unsigned minor = 0;
    char extra = 0;
    if (!libid || std::sscanf(versionText.c_str(), "%x.%x%c", &major, &minor, &extra) != 2 || major > 0xFFFF ||
        minor > 0xFFFF)
        return TYPE_E_LIBNOTREGISTERED;

    ITypeLib* rawLibrary = nullptr;
    FLX_RETURN_IF_FAILED(
        LoadRegTypeLib(*libid, static_cast<WORD>(major), static_cast<WORD>(minor), kNeutralLocale, &rawLibrary));
    Ref<ITypeLib> library(rawLibrary);
    ITypeInfo* rawInfo = nullptr;
    FLX_RETURN_IF_FAILED(library->GetTypeInfoOfGuid(iid, &rawInfo));
    return DescribeFromTypeInfo(iid, Ref<ITypeInfo>(rawInfo), description);
}

}  // namespace

HRESULT DescribeInterface(const IID& iid, InterfaceDescription* description)
{
    *description = InterfaceDescription {};
    if (iid == IID_IUnknown) {
        description->iid = iid;
        description->answers.push_back(IID_IUnknown);
        description->names.push_back("IUnknown");
        return S_OK;
    }
    if (iid == IID_IDispatch)
        return DescribeDispatch(iid, description);

    const std::string interfaceKey = "Interface\\" + GuidToText(iid);
    std::string marshallerText;
    const LSTATUS status = ReadText(interfaceKey + "\\ProxyStubClsid32", nullptr, &marshallerText);
    if (status == ERROR_FILE_NOT_FOUND)
        return REGDB_E_IIDNOTREG;
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA && status != ERROR_UNSUPPORTED_TYPE)
        return REGDB_E_READREGDB;
    // A value that is not a class identifier names no usable marshaller.
    std::optional<CLSID> marshaller;
    if (status == ERROR_SUCCESS)
        marshaller = GuidFromText(std::string_view(marshallerText));
    if (!marshaller)
        return REGDB_E_IIDNOTREG;
    if (*marshaller == CLSID_PSDispatch)
        return DescribeDispatch(iid, description);
    if (*marshaller == CLSID_PSOAInterface)
        return DescribeFromLibrary(iid, interfaceKey, description);
    return REGDB_E_CLASSNOTREG;
}

}  // namespace platform::com::marshal
