/*
 * Builds ITypeLib on top of a checked format::Library. The constructor converts the model's type
 * descriptions into platform TYPEDESCs and creates one view per type, plus a second one for each
 * dual interface. The ITypeLib methods then answer from the immutable model. Blocks handed to
 * callers come from Issue and are tracked until Withdraw or destruction frees them. Imported
 * libraries are loaded on first use by Import and cached, and Resolve turns an HREFTYPE into a
 * view of this library or of an import.
 */
#include "automation/typelib/type_library.h"

#include <cstdlib>
#include <new>

#include "automation/typelib/load.h"
#include "automation/typelib/standard/standard_library.h"
#include "automation/typelib/text.h"
#include "automation/typelib/type_info.h"

namespace platform::typelib {

// imports_ starts with one null slot per import, which Import fills when that import is first
// needed.
TypeLibrary::TypeLibrary(format::Library model) : model_(std::move(model)), imports_(model_.imports.size(), nullptr)
{
    // Nested descriptions point at earlier entries (the reader guarantees the order), so the array
    // is sized first and never moves.
    typeDescs_.resize(model_.typeDescs.size());
    for (size_t i = 0; i < model_.typeDescs.size(); ++i) {
        const format::TypeDesc& desc = model_.typeDescs[i];
        TYPEDESC& out = typeDescs_[i];
        out.vt = desc.vt;
        // A VT_PTR or VT_SAFEARRAY entry points at an earlier entry of the same array. For
        // example, entry 3 with target 1 gets lptdesc = &typeDescs_[1]. A VT_USERDEFINED entry
        // keeps its target as the HREFTYPE that Resolve decodes.
        if (desc.vt == VT_PTR || desc.vt == VT_SAFEARRAY)
            out.lptdesc = &typeDescs_[desc.target];
        else if (desc.vt == VT_USERDEFINED)
            out.hreftype = desc.target;
        else
            out.lptdesc = nullptr;
    }
    // views_ gets exactly one entry per type index, so DefaultView(i) is views_[i].
    // interfaceViews_ stays null except for dual interfaces.
    views_.reserve(model_.types.size());
    interfaceViews_.resize(model_.types.size());
    for (uint32_t i = 0; i < model_.types.size(); ++i) {
        if (IsDual(i)) {
            views_.push_back(std::make_unique<TypeInfoImpl>(*this, i, TypeInfoImpl::View::Dispatch));
            interfaceViews_[i] = std::make_unique<TypeInfoImpl>(*this, i, TypeInfoImpl::View::Vtable);
        } else {
            views_.push_back(std::make_unique<TypeInfoImpl>(*this, i, TypeInfoImpl::View::Plain));
        }
    }
}

TypeLibrary::~TypeLibrary()
{
    // Drops the reference that Import stored for each resolved import. Slots that were never
    // resolved are still null and are skipped.
    for (TypeLibrary* import : *imports_.Lock())
        if (import)
            import->Release();
    // Descriptions never released by their callers.
    for (const void* block : *issued_.Lock())
        std::free(const_cast<void*>(block));
}

HRESULT TypeLibrary::Create(std::span<const uint8_t> data, TypeLibrary** library)
{
    *library = nullptr;
    Result<format::Library> read = format::Read(data);
    if (!read.Ok())
        return read.Error() == ERROR_NOT_SUPPORTED ? TYPE_E_UNSUPFORMAT : TYPE_E_INVDATAREAD;
    *library = new (std::nothrow) TypeLibrary(read.Take());
    return *library ? S_OK : E_OUTOFMEMORY;
}

TypeLibrary* TypeLibrary::Standard()
{
    // Made once, never destroyed: references into it may be held until the process ends.
    static TypeLibrary* const standard = [] {
        TypeLibrary* library = nullptr;
        HRESULT hr = Create(StandardLibraryData(), &library);
        FLX_CHECK_MSG(SUCCEEDED(hr), "the built-in library is made by the build");
        // The reference it is made with is never released.
        return library;
    }();
    standard->AddRef();
    return standard;
}

bool TypeLibrary::IsDual(uint32_t type) const
{
    const format::TypeInfo& info = model_.types[type];
    return info.kind == TKIND_INTERFACE && (info.flags & TYPEFLAG_FDUAL);
}

TypeInfoImpl& TypeLibrary::InterfaceView(uint32_t type) const
{
    // For a type that is not dual, the slot is null, so the single Plain view in views_ is
    // returned.
    return interfaceViews_[type] ? *interfaceViews_[type] : *views_[type];
}

HRESULT TypeLibrary::QueryInterface(REFIID riid, void** object)
{
    static constexpr InterfaceEntry kMap[] = {Implements<TypeLibrary, ITypeLib>(IID_ITypeLib), kEndOfMap};
    return QueryFromMap(this, kMap, riid, object);
}

UINT TypeLibrary::GetTypeInfoCount()
{
    return static_cast<UINT>(model_.types.size());
}

HRESULT TypeLibrary::GetTypeInfo(UINT index, ITypeInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    *info = nullptr;
    if (index >= model_.types.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *info = &DefaultView(index);
    // The caller's reference to a description is counted on the library, which owns every view.
    AddRef();
    return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoType(UINT index, TYPEKIND* kind)
{
    if (!kind)
        return E_INVALIDARG;
    if (index >= model_.types.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *kind = DefaultView(index).Kind();
    return S_OK;
}

int TypeLibrary::FindType(const GUID& guid) const
{
    // A linear scan where the first matching type wins. GUID_NULL never matches, so types without
    // a GUID cannot be found this way. Returns -1 when nothing matches.
    for (size_t i = 0; i < model_.types.size(); ++i)
        if (model_.types[i].guid == guid && guid != GUID_NULL)
            return static_cast<int>(i);
    return -1;
}

HRESULT TypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    *info = nullptr;
    int index = FindType(guid);
    if (index < 0)
        return TYPE_E_ELEMENTNOTFOUND;
    *info = &DefaultView(static_cast<uint32_t>(index));
    AddRef();
    return S_OK;
}

void* TypeLibrary::Issue(size_t bytes)
{
    // calloc zeroes the block, so fields left unset read as zero. A null block from a failed
    // allocation is not recorded.
    void* block = std::calloc(1, bytes);
    if (block)
        issued_.Lock()->insert(block);
    return block;
}

bool TypeLibrary::Withdraw(const void* block, const std::function<void()>& cleanup)
{
    // erase returns 0 for a pointer this library never issued or already withdrew. A double
    // release or a foreign pointer therefore does nothing and returns false.
    if (!block || issued_.Lock()->erase(block) == 0)
        return false;
    // cleanup runs before the free, so it can still read the block.
    if (cleanup)
        cleanup();
    std::free(const_cast<void*>(block));
    return true;
}

HRESULT TypeLibrary::GetLibAttr(TLIBATTR** attr)
{
    if (!attr)
        return E_INVALIDARG;
    // Because the block comes from Issue, ReleaseTLibAttr frees it, and the destructor frees it if
    // the caller never does.
    auto* out = static_cast<TLIBATTR*>(Issue(sizeof(TLIBATTR)));
    if (!out)
        return E_OUTOFMEMORY;
    out->guid = model_.libid;
    out->lcid = model_.lcid;
    out->syskind = static_cast<SYSKIND>(model_.syskind);
    out->wMajorVerNum = model_.major;
    out->wMinorVerNum = model_.minor;
    out->wLibFlags = model_.flags;
    *attr = out;
    return S_OK;
}

void TypeLibrary::ReleaseTLibAttr(TLIBATTR* attr)
{
    Withdraw(attr);
}

HRESULT TypeLibrary::GetTypeComp(ITypeComp** comp)
{
    // FIXME: binding by name through ITypeComp is not offered; nothing in the project binds.
    if (comp)
        *comp = nullptr;
    return E_NOTIMPL;
}

HRESULT TypeLibrary::GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile)
{
    // Index -1 documents the library itself. Any other valid index is answered by that type's
    // default view with MEMBERID_NIL.
    if (index == -1) {
        SetBstr(name, model_.name);
        SetBstr(docString, model_.help);
        if (helpContext)
            *helpContext = model_.helpContext;
        SetBstr(helpFile, model_.helpFile);
        return S_OK;
    }
    if (index < 0 || static_cast<size_t>(index) >= model_.types.size())
        return TYPE_E_ELEMENTNOTFOUND;
    return DefaultView(static_cast<uint32_t>(index))
        .GetDocumentation(MEMBERID_NIL, name, docString, helpContext, helpFile);
}

namespace {

// Calls visit(typeIndex, memid, name) for the name of every type and every member of the library,
// until it returns true.
template <typename Visit>
bool VisitNames(const format::Library& model, Visit&& visit)
{
    // Names are visited per type in this order: the type's name, then its functions, then its
    // variables. Searches therefore find the type's own name before its members.
    for (uint32_t t = 0; t < model.types.size(); ++t) {
        const format::TypeInfo& type = model.types[t];
        if (visit(t, MEMBERID_NIL, type.name))
            return true;
        for (const format::Function& function : type.functions)
            if (visit(t, function.memid, function.name))
                return true;
        for (const format::Variable& variable : type.variables)
            if (visit(t, variable.memid, variable.name))
                return true;
    }
    return false;
}

}  // namespace

HRESULT TypeLibrary::IsName(LPOLESTR name, ULONG, BOOL* found)
{
    if (!name || !found)
        return E_INVALIDARG;
    *found = VisitNames(model_, [&](uint32_t, MEMBERID, const std::string& candidate) {
        if (!SameName(candidate, name))
            return false;
        // The library's spelling replaces the caller's, which has the same length in UTF-16
        // (case folding keeps the number of code units).
        std::u16string spelled = ToUtf16(candidate);
        std::copy(spelled.begin(), spelled.end(), name);
        return true;
    });
    return S_OK;
}

HRESULT TypeLibrary::FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* memids, USHORT* found)
{
    if (!name || !infos || !memids || !found)
        return E_INVALIDARG;
    // On entry *found is the capacity of infos and memids; on return it is the number filled. Each
    // match adds one library reference for the caller. The search stops after capacity matches, so
    // with capacity 2 and three matches only the first two are returned.
    USHORT capacity = *found, count = 0;
    VisitNames(model_, [&](uint32_t type, MEMBERID memid, const std::string& candidate) {
        if (count >= capacity)
            return true;
        if (SameName(candidate, name)) {
            infos[count] = &DefaultView(type);
            AddRef();
            memids[count] = memid;
            ++count;
        }
        return false;
    });
    *found = count;
    return S_OK;
}

HRESULT TypeLibrary::Import(uint32_t index, TypeLibrary** library)
{
    // A cached import is returned without an added reference; imports_ keeps it alive while this
    // library lives.
    if (TypeLibrary* known = (*imports_.Lock())[index]) {
        *library = known;
        return S_OK;
    }
    // Loaded outside the lock: a load reads the registry and files.
    const format::Import& import = model_.imports[index];
    TypeLibrary* loaded = nullptr;
    FLX_RETURN_IF_FAILED(LoadRegisteredLibrary(import.libid, import.major, import.minor, import.lcid, &loaded));
    // The slot is checked again under the lock. If another thread stored a library first, this
    // load's reference is dropped and the stored one is returned, so each slot holds exactly one
    // reference.
    auto imports = imports_.Lock();
    if ((*imports)[index])
        loaded->Release();  // another thread was first
    else
        (*imports)[index] = loaded;
    *library = (*imports)[index];
    return S_OK;
}

HRESULT TypeLibrary::Resolve(HREFTYPE href, TypeInfoImpl** info)
{
    // For example, 0x80000002 gives type 2 of this library as its default view, and 0xC0000002
    // gives that type's vtable view. 0x00000005 gives entry 5 of the reference table.
    uint32_t index = href & kHrefIndexMask;
    bool vtableView = href & kHrefInterfaceView;
    if (href & kHrefTypeIndex) {
        if (index >= model_.types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *info = vtableView ? &InterfaceView(index) : &DefaultView(index);
        return S_OK;
    }
    if (index >= model_.references.size())
        return TYPE_E_ELEMENTNOTFOUND;
    const format::Reference& ref = model_.references[index];
    if (ref.import == format::kNone) {
        *info = vtableView ? &InterfaceView(ref.type) : &DefaultView(ref.type);
        return S_OK;
    }
    TypeLibrary* imported = nullptr;
    FLX_RETURN_IF_FAILED(Import(ref.import, &imported));
    // A type in an imported library is located by its GUID rather than by an index, so the
    // import's own type order does not matter.
    int type = imported->FindType(ref.guid);
    if (type < 0)
        return TYPE_E_ELEMENTNOTFOUND;
    *info = vtableView ? &imported->InterfaceView(static_cast<uint32_t>(type))
                       : &imported->DefaultView(static_cast<uint32_t>(type));
    return S_OK;
}

}  // namespace platform::typelib
