/*
 * Implements ITypeInfo over one type of a loaded library's model, in one of three views: the type
 * as stored, the dispatch form of an interface, or its vtable form. Reference counting goes to the
 * owning TypeLibrary, so holding a type info keeps its library alive. Members builds, once and
 * under a lock, the list of functions a view exposes. For the dispatch view it walks the base
 * chain, possibly into other libraries, and the description, name, documentation and ID lookups
 * all index that list. Descriptions come as single blocks from the library's Issue and go back
 * through Withdraw, which the Release methods call with a clean-up for any VARIANTs inside.
 */
#include "automation/typelib/type_info.h"

#include <cstring>

#include "automation/typelib/constant.h"
#include "automation/typelib/invoke.h"
#include "automation/typelib/text.h"
#include "automation/typelib/type_library.h"

namespace platform::typelib {
namespace {

// The format's inheritance limit, which flx-midl also keeps: a longer chain is taken for a cycle
// between libraries.
using format::kMaxInheritanceDepth;
// Pointer size gives vtable byte offsets and sizes, and the instance size of every kind except
// enums.
constexpr size_t kPointerSize = sizeof(void*);
// Enums are reported as 4 bytes in size and alignment.
constexpr ULONG kEnumSize = 4;

// The return type of a dispatch-form function whose HRESULT result has no [retval] parameter.
const TYPEDESC kVoidDesc = {{nullptr}, VT_VOID};

}  // namespace

TypeInfoImpl::TypeInfoImpl(TypeLibrary& library, uint32_t index, View view)
    : library_(library), index_(index), view_(view)
{
}

const format::TypeInfo& TypeInfoImpl::type() const
{
    // index_ is the type's position in the owning library's model; the type is looked up on every
    // call.
    return library_.model().types[index_];
}

TYPEKIND TypeInfoImpl::Kind() const
{
    // The Dispatch and Vtable views override the stored kind. The Plain view casts the model's
    // kind straight to a TYPEKIND.
    switch (view_) {
    case View::Dispatch:
        return TKIND_DISPATCH;
    case View::Vtable:
        return TKIND_INTERFACE;
    case View::Plain:
        break;
    }
    return static_cast<TYPEKIND>(type().kind);
}

bool TypeInfoImpl::DispatchForm() const
{
    return view_ == View::Dispatch;
}

// Returns the parameters a dispatch caller passes, leaving out [retval] and [lcid]. E.g. params
// (in a, lcid l, retval r) give {0}.
std::vector<uint32_t> TypeInfoImpl::VisibleParams(const format::Function& function)
{
    std::vector<uint32_t> visible;
    for (uint32_t i = 0; i < function.params.size(); ++i)
        if (!(function.params[i].flags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID)))
            visible.push_back(i);
    return visible;
}

HRESULT TypeInfoImpl::Members(const std::vector<Member>** members)
{
    {
        // Fast path. Once stored, the list is never replaced, so the pointer handed out stays
        // valid for the object's life.
        auto known = members_.Lock();
        if (*known) {
            *members = &**known;
            return S_OK;
        }
    }
    // Made outside the lock: the bases may live in libraries that are loaded now.
    std::vector<Member> list;
    if (view_ == View::Dispatch) {
        // Collects the chain from this index's vtable view down its first implemented type to the
        // root. The walk fails with TYPE_E_INVDATAREAD if a link is not an interface or the chain
        // grows past kMaxInheritanceDepth.
        std::vector<TypeInfoImpl*> chain;
        TypeInfoImpl* current = &library_.InterfaceView(index_);
        for (int depth = 0;; ++depth) {
            if (depth > kMaxInheritanceDepth || current->Kind() != TKIND_INTERFACE)
                return TYPE_E_INVDATAREAD;
            chain.push_back(current);
            const auto& impls = current->type().implTypes;
            if (impls.empty())
                break;
            TypeInfoImpl* base = nullptr;
            // Resolved through the current link's own library, since a base may live in another
            // one. The interface-view bit asks for the base's vtable view.
            FLX_RETURN_IF_FAILED(current->library().Resolve(impls[0].reference | kHrefInterfaceView, &base));
            current = base;
        }
        // Reversed so the root's functions come first. E.g. for Derived with base Base, indices
        // 0..n-1 are Base's n functions and Derived's follow.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            for (uint32_t i = 0; i < (*it)->type().functions.size(); ++i)
                list.push_back({*it, i});
    } else {
        for (uint32_t i = 0; i < type().functions.size(); ++i)
            list.push_back({this, i});
    }
    // Another thread may have stored a list meanwhile. The first list stored wins and this one is
    // dropped, so all callers share one vector.
    auto known = members_.Lock();
    if (!*known)
        *known = std::move(list);
    *members = &**known;
    return S_OK;
}

HRESULT TypeInfoImpl::QueryInterface(REFIID riid, void** object)
{
    static constexpr InterfaceEntry kMap[] = {Implements<TypeInfoImpl, ITypeInfo>(IID_ITypeInfo), kEndOfMap};
    return QueryFromMap(this, kMap, riid, object);
}

ULONG TypeInfoImpl::AddRef()
{
    // There is no count of its own: AddRef and Release go to the library, so holding a type info
    // keeps the library alive.
    return library_.AddRef();
}

ULONG TypeInfoImpl::Release()
{
    return library_.Release();
}

HRESULT TypeInfoImpl::GetTypeAttr(TYPEATTR** attr)
{
    if (!attr)
        return E_INVALIDARG;
    *attr = nullptr;
    const std::vector<Member>* members = nullptr;
    FLX_RETURN_IF_FAILED(Members(&members));
    const format::TypeInfo& t = type();
    // Taken from the library so that ReleaseTypeAttr can hand it back through Withdraw.
    auto* out = static_cast<TYPEATTR*>(library_.Issue(sizeof(TYPEATTR)));
    if (!out)
        return E_OUTOFMEMORY;
    TYPEKIND kind = Kind();
    out->guid = t.guid;
    out->lcid = library_.model().lcid;
    out->memidConstructor = MEMBERID_NIL;
    out->memidDestructor = MEMBERID_NIL;
    out->typekind = kind;
    // Counts the view's members, so a dispatch view includes inherited functions.
    out->cFuncs = static_cast<WORD>(members->size());
    out->cVars = static_cast<WORD>(t.variables.size());
    out->cImplTypes = static_cast<WORD>(t.implTypes.size());
    // A dispatch view's table is IDispatch's; an interface's holds its inherited slots too.
    bool hasTable = kind == TKIND_INTERFACE || kind == TKIND_DISPATCH;
    // 7 is IDispatch's slot count: three IUnknown methods and four of its own. With 8-byte
    // pointers a dispatch view reports cbSizeVft 56, and an interface with 10 slots reports 80.
    uint16_t slots = kind == TKIND_DISPATCH ? 7 : t.vtableSlots;
    out->cbSizeVft = static_cast<WORD>(hasTable ? slots * kPointerSize : 0);
    out->cbSizeInstance = kind == TKIND_ENUM ? kEnumSize : kPointerSize;
    out->cbAlignment = static_cast<WORD>(kind == TKIND_ENUM ? kEnumSize : kPointerSize);
    out->wTypeFlags = t.flags;
    out->wMajorVerNum = t.major;
    out->wMinorVerNum = t.minor;
    out->tdescAlias.vt = VT_EMPTY;
    *attr = out;
    return S_OK;
}

void TypeInfoImpl::ReleaseTypeAttr(TYPEATTR* attr)
{
    library_.Withdraw(attr);
}

HRESULT TypeInfoImpl::GetTypeComp(ITypeComp** comp)
{
    // FIXME: binding by name through ITypeComp is not offered; nothing in the project binds.
    if (comp)
        *comp = nullptr;
    return E_NOTIMPL;
}

HRESULT TypeInfoImpl::GetFuncDesc(UINT index, FUNCDESC** desc)
{
    if (!desc)
        return E_INVALIDARG;
    *desc = nullptr;
    const std::vector<Member>* members = nullptr;
    FLX_RETURN_IF_FAILED(Members(&members));
    // The index runs over the view's member list, so a dispatch view's index 0 is the root base's
    // first function.
    if (index >= members->size())
        return TYPE_E_ELEMENTNOTFOUND;
    return FillFuncDesc((*members)[index], desc);
}

HRESULT TypeInfoImpl::FillFuncDesc(const Member& member, FUNCDESC** desc)
{
    const TypeLibrary& owner = member.owner->library();
    const format::Function& function = member.owner->type().functions[member.index];
    // The dispatch form hides [retval] and [lcid] parameters; other views list every parameter.
    bool dispatchForm = DispatchForm();
    std::vector<uint32_t> params;
    if (dispatchForm) {
        params = VisibleParams(function);
    } else {
        for (uint32_t i = 0; i < function.params.size(); ++i)
            params.push_back(i);
    }
    // Defaults are counted first so that one block can hold everything.
    size_t defaults = 0;
    for (uint32_t p : params)
        defaults += function.params[p].defaultValue != format::kNone;

    // One block: the FUNCDESC, its parameters, their default values.
    size_t bytes = sizeof(FUNCDESC) + params.size() * sizeof(ELEMDESC) + defaults * sizeof(PARAMDESCEX);
    // Layout: the FUNCDESC, then one ELEMDESC per listed parameter, then one PARAMDESCEX per
    // defaulted one. E.g. three parameters with one default take sizeof(FUNCDESC) +
    // 3*sizeof(ELEMDESC) + sizeof(PARAMDESCEX).
    auto* block = static_cast<uint8_t*>(library_.Issue(bytes));
    if (!block)
        return E_OUTOFMEMORY;
    auto* out = reinterpret_cast<FUNCDESC*>(block);
    auto* elements = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
    auto* defaultValues = reinterpret_cast<PARAMDESCEX*>(elements + params.size());

    out->memid = function.memid;
    out->lprgelemdescParam = params.empty() ? nullptr : elements;
    // The funckind follows the reported kind: FUNC_DISPATCH for a dispatch view, pure virtual
    // otherwise.
    out->funckind = Kind() == TKIND_DISPATCH ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
    out->invkind = static_cast<INVOKEKIND>(function.invkind);
    out->callconv = CC_STDCALL;
    out->cParams = static_cast<SHORT>(params.size());
    out->cParamsOpt = function.paramsOpt;
    // A byte offset in the vtable; e.g. slot 7 with 8-byte pointers gives 56.
    out->oVft = static_cast<SHORT>(function.vtableSlot * kPointerSize);
    out->wFuncFlags = function.flags;
    // Type descriptions come from the library that declares the function, which for an inherited
    // member can differ from this one.
    out->elemdescFunc.tdesc = owner.TypeDesc(function.returnType);
    if (dispatchForm && out->elemdescFunc.tdesc.vt == VT_HRESULT) {
        // The dispatch form returns what the [retval] parameter points to, or nothing.
        out->elemdescFunc.tdesc = kVoidDesc;
        for (const format::Param& param : function.params)
            if (param.flags & PARAMFLAG_FRETVAL)
                out->elemdescFunc.tdesc = *owner.TypeDesc(param.type).lptdesc;  // a pointer: checked on load
    }
    size_t nextDefault = 0;
    bool ok = true;
    for (size_t k = 0; k < params.size(); ++k) {
        const format::Param& param = function.params[params[k]];
        elements[k].tdesc = owner.TypeDesc(param.type);
        elements[k].paramdesc.wParamFlags = param.flags;
        if (param.defaultValue != format::kNone) {
            // Defaults fill the trailing array in parameter order, and each ELEMDESC points at its
            // own entry.
            PARAMDESCEX& ex = defaultValues[nextDefault++];
            ex.cBytes = sizeof(PARAMDESCEX);
            ok = ok && ValueToVariant(owner.model().values[param.defaultValue], &ex.varDefaultValue);
            elements[k].paramdesc.pparamdescex = &ex;
        }
    }
    // A failed default conversion releases the whole description through the normal release path
    // and reports E_OUTOFMEMORY.
    if (!ok) {
        ReleaseFuncDesc(out);
        return E_OUTOFMEMORY;
    }
    *desc = out;
    return S_OK;
}

void TypeInfoImpl::ReleaseFuncDesc(FUNCDESC* desc)
{
    // Withdraw is given a clean-up that clears the default-value VARIANTs, which can own memory of
    // their own, such as a BSTR.
    library_.Withdraw(desc, [desc] {
        for (SHORT i = 0; i < desc->cParams; ++i) {
            PARAMDESC& param = desc->lprgelemdescParam[i].paramdesc;
            if (param.pparamdescex)
                VariantClear(&param.pparamdescex->varDefaultValue);
        }
    });
}

HRESULT TypeInfoImpl::GetVarDesc(UINT index, VARDESC** desc)
{
    if (!desc)
        return E_INVALIDARG;
    *desc = nullptr;
    // Variables come only from this type itself, never from bases, even in a dispatch view.
    const format::TypeInfo& t = type();
    if (index >= t.variables.size())
        return TYPE_E_ELEMENTNOTFOUND;
    const format::Variable& variable = t.variables[index];
    bool constant = variable.varkind == VAR_CONST;
    // A constant carries its value in a VARIANT placed right after the VARDESC in the same block.
    auto* block = static_cast<uint8_t*>(library_.Issue(sizeof(VARDESC) + (constant ? sizeof(VARIANT) : 0)));
    if (!block)
        return E_OUTOFMEMORY;
    auto* out = reinterpret_cast<VARDESC*>(block);
    out->memid = variable.memid;
    out->elemdescVar.tdesc = library_.TypeDesc(variable.type);
    out->wVarFlags = variable.flags;
    out->varkind = static_cast<VARKIND>(variable.varkind);
    if (constant) {
        out->lpvarValue = reinterpret_cast<VARIANT*>(block + sizeof(VARDESC));
        // If the value cannot be converted, the block goes back through ReleaseVarDesc and
        // E_OUTOFMEMORY is returned.
        if (!ValueToVariant(library_.model().values[variable.value], out->lpvarValue)) {
            ReleaseVarDesc(out);
            return E_OUTOFMEMORY;
        }
    }
    *desc = out;
    return S_OK;
}

void TypeInfoImpl::ReleaseVarDesc(VARDESC* desc)
{
    library_.Withdraw(desc, [desc] {
        if (desc->varkind == VAR_CONST && desc->lpvarValue)
            VariantClear(desc->lpvarValue);
    });
}

const format::Function* TypeInfoImpl::FindFunction(MEMBERID memid, const std::vector<Member>& members,
                                                   const TypeInfoImpl** owner) const
{
    // A linear search where the first match wins. Since bases come first, a base's member hides a
    // derived one with the same memid.
    for (const Member& member : members) {
        const format::Function& function = member.owner->type().functions[member.index];
        if (function.memid == memid) {
            *owner = member.owner;
            return &function;
        }
    }
    return nullptr;
}

HRESULT TypeInfoImpl::GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count)
{
    if (!names || !count)
        return E_INVALIDARG;
    *count = 0;
    const std::vector<Member>* members = nullptr;
    FLX_RETURN_IF_FAILED(Members(&members));
    std::vector<const std::optional<std::string>*> found;
    const TypeInfoImpl* owner = nullptr;
    std::optional<std::string> memberName;
    // Functions are searched first, among inherited members; variables only among this type's own.
    if (const format::Function* function = FindFunction(memid, *members, &owner)) {
        memberName = function->name;
        found.push_back(&memberName);
        std::vector<uint32_t> params = VisibleParams(*function);
        // Outside the dispatch form every parameter is named, [retval] and [lcid] included.
        if (!DispatchForm()) {
            params.clear();
            for (uint32_t i = 0; i < function->params.size(); ++i)
                params.push_back(i);
        }
        // Names up to the first parameter that has none.
        for (uint32_t p : params) {
            if (!function->params[p].name)
                break;
            found.push_back(&function->params[p].name);
        }
    } else {
        for (const format::Variable& variable : type().variables)
            if (variable.memid == memid) {
                memberName = variable.name;
                found.push_back(&memberName);
                break;
            }
    }
    if (found.empty())
        return TYPE_E_ELEMENTNOTFOUND;
    UINT n = 0;
    // At most maxNames names are returned. E.g. two named parameters with maxNames 2 give the
    // member name and the first parameter, count 2. On allocation failure the names made so far
    // are freed and count stays 0.
    for (; n < found.size() && n < maxNames; ++n) {
        names[n] = ToBstr(*found[n]);
        if (!names[n]) {
            for (UINT i = 0; i < n; ++i)
                SysFreeString(names[i]);
            return E_OUTOFMEMORY;
        }
    }
    *count = n;
    return S_OK;
}

HRESULT TypeInfoImpl::GetRefTypeOfImplType(UINT index, HREFTYPE* href)
{
    if (!href)
        return E_INVALIDARG;
    // -1 is tested before the bounds check, so implTypes is never indexed with it. The href names
    // this library's own type by index, marked for its vtable view.
    if (index == static_cast<UINT>(-1)) {
        // The dispatch view of a dual interface leads to its vtable view.
        if (view_ != View::Dispatch)
            return TYPE_E_ELEMENTNOTFOUND;
        *href = kHrefTypeIndex | kHrefInterfaceView | index_;
        return S_OK;
    }
    const auto& impls = type().implTypes;
    if (index >= impls.size())
        return TYPE_E_ELEMENTNOTFOUND;
    // An interface's base is an interface: for a dual base, its vtable view.
    *href = impls[index].reference | (Kind() == TKIND_INTERFACE ? kHrefInterfaceView : 0);
    return S_OK;
}

HRESULT TypeInfoImpl::GetImplTypeFlags(UINT index, INT* flags)
{
    if (!flags)
        return E_INVALIDARG;
    const auto& impls = type().implTypes;
    if (index >= impls.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *flags = impls[index].flags;
    return S_OK;
}

HRESULT TypeInfoImpl::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* memids)
{
    // The pointers are required only when at least one name is asked for.
    if ((count && !names) || (count && !memids))
        return E_INVALIDARG;
    if (count == 0)
        return S_OK;
    // Every ID starts as MEMBERID_NIL, so a name that finds no match keeps it.
    for (UINT i = 0; i < count; ++i)
        memids[i] = MEMBERID_NIL;
    const std::vector<Member>* members = nullptr;
    FLX_RETURN_IF_FAILED(Members(&members));
    const format::Function* found = nullptr;
    for (const Member& member : *members) {
        const format::Function& function = member.owner->type().functions[member.index];
        // The first name is the member. It is matched without case against the view's functions in
        // member order, then against this type's variables.
        if (SameName(function.name, names[0])) {
            found = &function;
            break;
        }
    }
    if (!found) {
        for (const format::Variable& variable : type().variables)
            if (SameName(variable.name, names[0])) {
                memids[0] = variable.memid;
                // A variable has no parameters, so any further names give DISP_E_UNKNOWNNAME,
                // while memids[0] stays set.
                return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
            }
        return DISP_E_UNKNOWNNAME;
    }
    memids[0] = found->memid;
    // Later names are parameters, numbered as a caller passes them.
    std::vector<uint32_t> params = VisibleParams(*found);
    HRESULT result = S_OK;
    for (UINT i = 1; i < count; ++i) {
        bool matched = false;
        for (size_t k = 0; k < params.size() && !matched; ++k) {
            const auto& name = found->params[params[k]].name;
            if (name && SameName(*name, names[i])) {
                // A parameter's ID is its position among the visible parameters. E.g. for (in a,
                // lcid l, in b), b gets 1, not 2. An unmatched name makes the result
                // DISP_E_UNKNOWNNAME, but the other names are still filled in.
                memids[i] = static_cast<MEMBERID>(k);
                matched = true;
            }
        }
        if (!matched)
            result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

HRESULT TypeInfoImpl::Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* exception, UINT* argumentError)
{
    return InvokeMember(*this, instance, memid, flags, params, result, exception, argumentError);
}

HRESULT TypeInfoImpl::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile)
{
    const format::TypeInfo& t = type();
    std::optional<std::string> foundName, foundHelp;
    DWORD foundContext = 0;
    // MEMBERID_NIL asks about the type itself. Otherwise the view's functions, inherited ones
    // included, are searched before this type's variables.
    if (memid == MEMBERID_NIL) {
        foundName = t.name;
        foundHelp = t.help;
        foundContext = t.helpContext;
    } else {
        const std::vector<Member>* members = nullptr;
        FLX_RETURN_IF_FAILED(Members(&members));
        const TypeInfoImpl* owner = nullptr;
        if (const format::Function* function = FindFunction(memid, *members, &owner)) {
            foundName = function->name;
            foundHelp = function->help;
            foundContext = function->helpContext;
        } else {
            // There is no break, so if several variables share the memid, the last one's text is
            // reported.
            for (const format::Variable& variable : t.variables)
                if (variable.memid == memid) {
                    foundName = variable.name;
                    foundHelp = variable.help;
                    foundContext = variable.helpContext;
                }
            // A matching variable without a name also ends in TYPE_E_ELEMENTNOTFOUND.
            if (!foundName)
                return TYPE_E_ELEMENTNOTFOUND;
        }
    }
    // Every output is optional, and an absent text gives a null BSTR. The help file is the
    // library's, the same for every member.
    SetBstr(name, foundName);
    SetBstr(docString, foundHelp);
    if (helpContext)
        *helpContext = foundContext;
    SetBstr(helpFile, library_.model().helpFile);
    return S_OK;
}

HRESULT TypeInfoImpl::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dllName, BSTR* name, WORD* ordinal)
{
    if (dllName)
        *dllName = nullptr;
    if (name)
        *name = nullptr;
    if (ordinal)
        *ordinal = 0;
    // Outputs are cleared, and the call fails for every member.
    return TYPE_E_BADMODULEKIND;
}

HRESULT TypeInfoImpl::GetRefTypeInfo(HREFTYPE href, ITypeInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    *info = nullptr;
    TypeInfoImpl* resolved = nullptr;
    // Resolve decodes the handle. The reference added is on the resolved type's own library, which
    // may not be this one.
    FLX_RETURN_IF_FAILED(library_.Resolve(href, &resolved));
    resolved->AddRef();
    *info = resolved;
    return S_OK;
}

HRESULT TypeInfoImpl::AddressOfMember(MEMBERID, INVOKEKIND, PVOID* address)
{
    if (address)
        *address = nullptr;
    return TYPE_E_BADMODULEKIND;
}

HRESULT TypeInfoImpl::CreateInstance(IUnknown*, REFIID, PVOID* object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (Kind() != TKIND_COCLASS)
        return TYPE_E_WRONGTYPEKIND;
    // FIXME: a coclass is created through the component runtime (CoCreateInstance), which the
    // platform does not offer yet.
    return E_NOTIMPL;
}

HRESULT TypeInfoImpl::GetMops(MEMBERID, BSTR* mops)
{
    if (!mops)
        return E_INVALIDARG;
    *mops = nullptr;  // no marshalling opcodes are recorded
    // Always succeeds; *mops is left null.
    return S_OK;
}

HRESULT TypeInfoImpl::GetContainingTypeLib(ITypeLib** library, UINT* index)
{
    if (library) {
        // Hands out the owning library with a reference added. index_ is the type's position in
        // it, and all views of a type share the same index.
        library_.AddRef();
        *library = &library_;
    }
    if (index)
        *index = index_;
    return S_OK;
}

}  // namespace platform::typelib
