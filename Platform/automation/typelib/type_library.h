// A loaded type library: ITypeLib over a checked format::Library, the owner of its type
// descriptions (type_info.h).
//
// Created by LoadTypeLib and friends from a block of bytes that format::Read accepted; immutable
// afterwards except for three things that sit behind locks: the libraries it imports (resolved on
// first use and then kept, so references into them stay valid while this library lives), the
// descriptions it has handed out (TYPEATTR, FUNCDESC, ...; a release of an unknown pointer is
// ignored), and the dispatch views' flattened function lists.
//
// One atomic reference count covers the library and all its type descriptions: a description's
// AddRef and Release are the library's, so a library lives while any of its descriptions does.
// The built-in standard library is one process-wide instance that keeps a reference to itself
// and so is never destroyed.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "automation/typelib/format/format.h"
#include "automation/typelib/typelib.h"
#include "base/guarded.h"
#include "base/object_core.h"

namespace platform::typelib {

class TypeInfoImpl;

// HREFTYPEs handed out by a type description: bit 31 set means bits 0-29 are a type index of the
// same library (the dual interface's vtable view, for GetRefTypeOfImplType(-1)); otherwise bits
// 0-29 are an index into the library's reference table. Bit 30 asks for the vtable view of a dual
// interface (an interface's base) instead of its dispatch view.
inline constexpr HREFTYPE kHrefTypeIndex = 0x80000000u;
inline constexpr HREFTYPE kHrefInterfaceView = 0x40000000u;
inline constexpr HREFTYPE kHrefIndexMask = 0x3FFFFFFFu;

class TypeLibrary final : public ITypeLib, public RefCounted<TypeLibrary> {
public:
    // Checks the data and builds a library holding one reference for the caller. TYPE_E_INVDATAREAD
    // for damaged data, TYPE_E_UNSUPFORMAT for another format version, E_OUTOFMEMORY.
    [[nodiscard]] static HRESULT Create(std::span<const uint8_t> data, TypeLibrary** library);
    // The built-in standard library, with a reference for the caller.
    [[nodiscard]] static TypeLibrary* Standard();

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }
    // ITypeLib
    UINT GetTypeInfoCount() override;
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override;
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override;
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override;
    HRESULT GetLibAttr(TLIBATTR** attr) override;
    HRESULT GetTypeComp(ITypeComp** comp) override;
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) override;
    HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) override;
    HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* memids, USHORT* found) override;
    void ReleaseTLibAttr(TLIBATTR* attr) override;

    // --- for the type descriptions ---
    [[nodiscard]] const format::Library& model() const { return model_; }
    // The platform form of type description `index` (nested descriptions point into this library).
    [[nodiscard]] const TYPEDESC& TypeDesc(uint32_t index) const { return typeDescs_[index]; }
    // The description a library hands out for a type: the dispatch view of a dual interface.
    [[nodiscard]] TypeInfoImpl& DefaultView(uint32_t type) const { return *views_[type]; }
    // The vtable view of a dual interface; the only view of any other type.
    [[nodiscard]] TypeInfoImpl& InterfaceView(uint32_t type) const;
    [[nodiscard]] bool IsDual(uint32_t type) const;
    // The type a reference names, as a description owned by this library or by a library it keeps
    // (no reference is added). Fails with the import's load error, or TYPE_E_ELEMENTNOTFOUND.
    [[nodiscard]] HRESULT Resolve(HREFTYPE href, TypeInfoImpl** info);

    // Descriptions handed out: zeroed blocks allocated here. Withdraw runs `cleanup` and frees the
    // block only when this library handed it out and it was not withdrawn before.
    [[nodiscard]] void* Issue(size_t bytes);
    bool Withdraw(const void* block, const std::function<void()>& cleanup = {});

private:
    friend class RefCounted<TypeLibrary>;

    explicit TypeLibrary(format::Library model);
    ~TypeLibrary();
    TypeLibrary(const TypeLibrary&) = delete;
    TypeLibrary& operator=(const TypeLibrary&) = delete;

    [[nodiscard]] HRESULT Import(uint32_t index, TypeLibrary** library);
    [[nodiscard]] int FindType(const GUID& guid) const;

    format::Library model_;
    std::vector<TYPEDESC> typeDescs_;
    std::vector<std::unique_ptr<TypeInfoImpl>> views_;
    std::vector<std::unique_ptr<TypeInfoImpl>> interfaceViews_;  // duals only; null for the rest
    Guarded<std::vector<TypeLibrary*>> imports_;                 // each holds a reference once resolved
    Guarded<std::set<const void*>> issued_;
};

}  // namespace platform::typelib
