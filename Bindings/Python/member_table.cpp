// Reading members and the default event source from type information.
#include "member_table.h"

#include <utility>

namespace framelynx::python {
namespace {

using platform::atl::RefPtr;

// A TYPEATTR for the length of a scope.
class TypeAttributes {
public:
    // A failed GetTypeAttr leaves attr_ null; callers test the object before using operator->, and
    // the destructor releases only what was obtained.
    explicit TypeAttributes(ITypeInfo* info) : info_(info)
    {
        if (FAILED(info_->GetTypeAttr(&attr_)))
            attr_ = nullptr;
    }
    ~TypeAttributes()
    {
        if (attr_)
            info_->ReleaseTypeAttr(attr_);
    }
    TypeAttributes(const TypeAttributes&) = delete;
    TypeAttributes& operator=(const TypeAttributes&) = delete;

    const TYPEATTR* operator->() const { return attr_; }
    explicit operator bool() const { return attr_ != nullptr; }

private:
    ITypeInfo* info_;
    TYPEATTR* attr_ = nullptr;
};

// Gives an empty pointer when the reference cannot be resolved, so callers fall back instead of
// failing.
RefPtr<ITypeInfo> Referenced(ITypeInfo* info, HREFTYPE href)
{
    RefPtr<ITypeInfo> target;
    if (FAILED(info->GetRefTypeInfo(href, target.Put())))
        target.Reset();
    return target;
}

// GetNames yields the member's name first and then its parameters' names, so `count` covers the
// name plus the parameters wanted. Each BSTR is copied and freed, a null one becomes an empty
// string, and a failed call yields an empty list.
std::vector<std::u16string> NamesOf(ITypeInfo* info, MEMBERID id, UINT count)
{
    std::vector<BSTR> names(count + 1, nullptr);
    UINT found = 0;
    std::vector<std::u16string> result;
    if (FAILED(info->GetNames(id, names.data(), count + 1, &found)))
        return result;
    for (UINT i = 0; i < found; ++i) {
        result.emplace_back(names[i] ? names[i] : u"", names[i] ? SysStringLen(names[i]) : 0);
        SysFreeString(names[i]);
    }
    return result;
}

// Example: FIN|FOUT gives InOut, FOUT alone gives Out, no flags on VT_BYREF|VT_I4 gives InOut, and
// no flags on VT_I4 gives In.
Direction DirectionOf(USHORT flags, VARTYPE type)
{
    const bool in = flags & PARAMFLAG_FIN;
    const bool out = flags & PARAMFLAG_FOUT;
    if (out && in)
        return Direction::InOut;
    if (out)
        return Direction::Out;
    // Without flags a reference is read and written, as the dispatch layer treats it.
    if (!in && (type & VT_BYREF))
        return Direction::InOut;
    return Direction::In;
}

Signature ReadSignature(ITypeInfo* info, const FUNCDESC& desc)
{
    Signature signature;
    signature.invokeKind = static_cast<WORD>(desc.invkind);
    const VARTYPE result = VariantTypeOf(info, desc.elemdescFunc.tdesc);
    signature.returnsValue = result != VT_VOID && result != VT_HRESULT && result != VT_EMPTY;
    // Asks for the function's name plus one name per parameter, so parameter i's name sits at
    // index i + 1; skipped [lcid] or [retval] positions still advance i, which keeps the names
    // aligned.
    const std::vector<std::u16string> names = NamesOf(info, desc.memid, static_cast<UINT>(desc.cParams) + 1);
    // Example: cParams 3 and cParamsOpt 1 give optionalFrom 2, so only the last parameter is
    // optional by position; a cParamsOpt of 0 or below leaves none optional by position.
    const SHORT optionalFrom = desc.cParamsOpt > 0 ? static_cast<SHORT>(desc.cParams - desc.cParamsOpt) : desc.cParams;
    for (SHORT i = 0; i < desc.cParams; ++i) {
        const ELEMDESC& element = desc.lprgelemdescParam[i];
        const USHORT flags = element.paramdesc.wParamFlags;
        if (flags & (PARAMFLAG_FLCID | PARAMFLAG_FRETVAL))
            continue;
        Parameter parameter;
        const auto index = static_cast<size_t>(i) + 1;
        if (index < names.size())
            parameter.name = names[index];
        const VARTYPE type = VariantTypeOf(info, element.tdesc);
        parameter.direction = DirectionOf(flags, type);
        // Out and InOut keep the pointee's type, so VT_BYREF|VT_BSTR is stored as VT_BSTR, and the
        // call passes VT_BYREF with it.
        parameter.type = parameter.direction == Direction::In ? type : static_cast<VARTYPE>(type & ~VT_BYREF);
        parameter.optional = (flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) || i >= optionalFrom;
        // The default is copied so the Signature owns it apart from the type information; a failed
        // copy leaves the parameter without a default, though it stays optional.
        if ((flags & PARAMFLAG_FHASDEFAULT) && element.paramdesc.pparamdescex) {
            VARIANT copy;
            VariantInit(&copy);
            if (SUCCEEDED(VariantCopy(&copy, &element.paramdesc.pparamdescex->varDefaultValue)))
                parameter.defaultValue = copy;
        }
        signature.parameters.push_back(std::move(parameter));
    }
    return signature;
}

}  // namespace

// VARIANT moves as plain bytes, so the moved-from parameters are cleared to keep the source's
// destructor from clearing the same default values a second time.
Signature::Signature(Signature&& other) noexcept
    : invokeKind(other.invokeKind), parameters(std::move(other.parameters)), returnsValue(other.returnsValue)
{
    other.parameters.clear();
}

Signature::~Signature()
{
    for (Parameter& parameter : parameters)
        if (parameter.defaultValue)
            static_cast<void>(VariantClear(&*parameter.defaultValue));
}

// Example: parameters In, Out, InOut give {0, 2}, the indices that a caller's arguments fill in
// order.
std::vector<size_t> Signature::SuppliedPositions() const
{
    std::vector<size_t> positions;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].direction != Direction::Out)
            positions.push_back(i);
    return positions;
}

VARTYPE VariantTypeOf(ITypeInfo* info, const TYPEDESC& desc)
{
    switch (desc.vt) {
    case VT_PTR: {
        if (!desc.lptdesc)
            return VT_VARIANT;
        const VARTYPE pointee = VariantTypeOf(info, *desc.lptdesc);
        // A pointer to an interface is how an interface is passed by value.
        if ((pointee == VT_DISPATCH || pointee == VT_UNKNOWN) && desc.lptdesc->vt == VT_USERDEFINED)
            return pointee;
        // Any VT_BYREF from the pointee is dropped, so a pointer to a pointer to long is
        // VT_BYREF|VT_I4, not a double reference.
        return static_cast<VARTYPE>(VT_BYREF | (pointee & ~VT_BYREF));
    }
    case VT_SAFEARRAY:
        if (!desc.lptdesc)
            return VT_VARIANT;
        return static_cast<VARTYPE>(VT_ARRAY | VariantTypeOf(info, *desc.lptdesc));
    // Unresolvable references, records, unions, coclasses and other kinds fall back to VT_VARIANT;
    // a dual interface counts as dispatch because it can be called through IDispatch.
    case VT_USERDEFINED: {
        RefPtr<ITypeInfo> target = Referenced(info, desc.hreftype);
        if (!target)
            return VT_VARIANT;
        TypeAttributes attr(target.Get());
        if (!attr)
            return VT_VARIANT;
        switch (attr->typekind) {
        case TKIND_ENUM:
            return VT_I4;
        case TKIND_ALIAS:
            return VariantTypeOf(target.Get(), attr->tdescAlias);
        case TKIND_DISPATCH:
            return VT_DISPATCH;
        case TKIND_INTERFACE:
            return (attr->wTypeFlags & TYPEFLAG_FDUAL) ? VT_DISPATCH : VT_UNKNOWN;
        default:
            return VT_VARIANT;
        }
    }
    case VT_INT:
        return VT_I4;
    case VT_UINT:
        return VT_UI4;
    default:
        return desc.vt;
    }
}

// Functions sharing a DISPID merge into one Member: a property's get and put fill different slots,
// while a later method or get with that id replaces the earlier one. Unreadable attributes give an
// empty table.
MemberTable MemberTable::Read(ITypeInfo* info)
{
    MemberTable table;
    TypeAttributes attr(info);
    if (!attr)
        return table;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(info->GetFuncDesc(i, &desc)) || !desc)
            continue;
        Member& member = table.members_[desc->memid];
        if (member.name.empty()) {
            std::vector<std::u16string> names = NamesOf(info, desc->memid, 1);
            if (!names.empty())
                member.name = names[0];
        }
        Signature signature = ReadSignature(info, *desc);
        switch (desc->invkind) {
        case INVOKE_PROPERTYGET:
            member.get.emplace(std::move(signature));
            break;
        case INVOKE_PROPERTYPUT:
        case INVOKE_PROPERTYPUTREF:
            // When both a put and a putref exist, whichever comes first in the description is
            // kept.
            if (!member.put)
                member.put.emplace(std::move(signature));
            break;
        default:
            member.method.emplace(std::move(signature));
            break;
        }
        info->ReleaseFuncDesc(desc);
    }
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC* desc = nullptr;
        if (FAILED(info->GetVarDesc(i, &desc)) || !desc)
            continue;
        // Constants are skipped; other variables become a parameterless getter that returns a
        // value and, unless read-only, a putter taking one value of the variable's type.
        if (desc->varkind != VAR_CONST) {
            Member& member = table.members_[desc->memid];
            std::vector<std::u16string> names = NamesOf(info, desc->memid, 1);
            if (!names.empty())
                member.name = names[0];
            const VARTYPE type = VariantTypeOf(info, desc->elemdescVar.tdesc);
            Signature get;
            get.invokeKind = INVOKE_PROPERTYGET;
            get.returnsValue = true;
            member.get.emplace(std::move(get));
            if (!(desc->wVarFlags & VARFLAG_FREADONLY)) {
                Signature put;
                put.invokeKind = INVOKE_PROPERTYPUT;
                Parameter value;
                value.type = type;
                put.parameters.push_back(std::move(value));
                member.put.emplace(std::move(put));
            }
        }
        info->ReleaseVarDesc(desc);
    }
    return table;
}

const Member* MemberTable::Find(DISPID id) const
{
    auto found = members_.find(id);
    return found == members_.end() ? nullptr : &found->second;
}

// Names come out in the hash map's order, not declaration order, and members without a name are
// left out.
std::vector<std::u16string> MemberTable::Names() const
{
    std::vector<std::u16string> names;
    for (const auto& [id, member] : members_)
        if (!member.name.empty())
            names.push_back(member.name);
    return names;
}

namespace {

// The class's default source interface, from its coclass description.
std::optional<EventSource> SourceOfClass(ITypeInfo* coclass)
{
    // Only an entry flagged both default and source qualifies; the first whose description and
    // attributes can be read is returned, its IID taken from those attributes.
    TypeAttributes attr(coclass);
    if (!attr || attr->typekind != TKIND_COCLASS)
        return std::nullopt;
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
        INT flags = 0;
        HREFTYPE href = 0;
        if (FAILED(coclass->GetImplTypeFlags(i, &flags)) ||
            (flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) !=
                (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE) ||
            FAILED(coclass->GetRefTypeOfImplType(i, &href)))
            continue;
        RefPtr<ITypeInfo> source = Referenced(coclass, href);
        if (!source)
            continue;
        TypeAttributes sourceAttr(source.Get());
        if (!sourceAttr)
            continue;
        return EventSource {sourceAttr->guid, std::move(source)};
    }
    return std::nullopt;
}

// Whether `coclass` lists `iid` as its default (incoming) interface.
bool ClassDefaultsTo(ITypeInfo* coclass, REFIID iid)
{
    // Looks only at entries flagged default but not source, the coclass's default incoming
    // interface, and compares their IIDs with `iid`.
    TypeAttributes attr(coclass);
    if (!attr || attr->typekind != TKIND_COCLASS)
        return false;
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
        INT flags = 0;
        HREFTYPE href = 0;
        if (FAILED(coclass->GetImplTypeFlags(i, &flags)) || (flags & IMPLTYPEFLAG_FSOURCE) ||
            !(flags & IMPLTYPEFLAG_FDEFAULT) || FAILED(coclass->GetRefTypeOfImplType(i, &href)))
            continue;
        RefPtr<ITypeInfo> target = Referenced(coclass, href);
        TypeAttributes targetAttr(target ? target.Get() : coclass);
        if (target && targetAttr && targetAttr->guid == iid)
            return true;
    }
    return false;
}

}  // namespace

// Tries three ways in turn: the coclass from IProvideClassInfo, then the IID from
// IProvideClassInfo2, then a scan of the object's own type library.
std::optional<EventSource> FindDefaultSource(IDispatch* object)
{
    RefPtr<ITypeInfo> own;
    RefPtr<ITypeLib> library;
    UINT index = 0;
    // The object's own description and library are gathered first; the library describes an IID
    // found through IProvideClassInfo2 and is needed for the final scan.
    if (SUCCEEDED(object->GetTypeInfo(0, 0, own.Put())) && own)
        static_cast<void>(own->GetContainingTypeLib(library.Put(), &index));

    RefPtr<IProvideClassInfo> classInfo;
    if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo, classInfo.PutVoid()))) {
        RefPtr<ITypeInfo> coclass;
        if (SUCCEEDED(classInfo->GetClassInfo(coclass.Put())) && coclass)
            if (std::optional<EventSource> source = SourceOfClass(coclass.Get()))
                return source;
    }
    RefPtr<IProvideClassInfo2> classInfo2;
    if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo2, classInfo2.PutVoid()))) {
        EventSource source;
        if (SUCCEEDED(classInfo2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source.iid))) {
            // The IID alone is returned, with info left empty, when there is no library or the
            // library does not describe that IID.
            if (library && FAILED(library->GetTypeInfoOfGuid(source.iid, source.info.Put())))
                source.info.Reset();
            return source;
        }
    }
    if (!library)
        return std::nullopt;
    TypeAttributes ownAttr(own.Get());
    if (!ownAttr)
        return std::nullopt;
    const IID ownIid = ownAttr->guid;
    // Every entry of the library is tried; non-coclasses fail ClassDefaultsTo, and the first
    // coclass that defaults to the object's interface and names a source wins.
    for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
        RefPtr<ITypeInfo> candidate;
        if (FAILED(library->GetTypeInfo(i, candidate.Put())) || !ClassDefaultsTo(candidate.Get(), ownIid))
            continue;
        if (std::optional<EventSource> source = SourceOfClass(candidate.Get()))
            return source;
    }
    return std::nullopt;
}

}  // namespace framelynx::python
