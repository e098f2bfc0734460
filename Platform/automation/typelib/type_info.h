// One type description of a loaded library (ITypeInfo): an interface, a dispinterface, a coclass,
// an enumeration, or one of the two views of a dual interface.
//
// Owned by its TypeLibrary, created with it and destroyed with it; AddRef and Release are the
// library's. Immutable except for the dispatch view's list of functions, which is made on first
// use (the inherited members come from the base interfaces, possibly of other libraries) and kept
// under a lock. Any thread may call it.
#pragma once

#include <optional>
#include <vector>

#include "automation/typelib/format/format.h"
#include "automation/typelib/typelib.h"
#include "base/guarded.h"

namespace platform::typelib {

class TypeLibrary;

class TypeInfoImpl final : public ITypeInfo {
public:
    enum class View {
        Plain,     // any type but a dual interface
        Dispatch,  // a dual interface as TKIND_DISPATCH: every member, dispatch form
        Vtable,    // a dual interface as TKIND_INTERFACE: its own members
    };

    // A function of this view: function `index` of `owner`'s type (an inherited member of a
    // dispatch view belongs to a base interface's description).
    struct Member {
        TypeInfoImpl* owner;
        uint32_t index;
    };

    TypeInfoImpl(TypeLibrary& library, uint32_t index, View view);
    TypeInfoImpl(const TypeInfoImpl&) = delete;
    TypeInfoImpl& operator=(const TypeInfoImpl&) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // ITypeInfo
    HRESULT GetTypeAttr(TYPEATTR** attr) override;
    HRESULT GetTypeComp(ITypeComp** comp) override;
    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
    HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* href) override;
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* memids) override;
    HRESULT Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;
    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) override;
    HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dllName, BSTR* name, WORD* ordinal) override;
    HRESULT GetRefTypeInfo(HREFTYPE href, ITypeInfo** info) override;
    HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND kind, PVOID* address) override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) override;
    HRESULT GetMops(MEMBERID memid, BSTR* mops) override;
    HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override;
    void ReleaseTypeAttr(TYPEATTR* attr) override;
    void ReleaseFuncDesc(FUNCDESC* desc) override;
    void ReleaseVarDesc(VARDESC* desc) override;

    // --- for the library and Invoke ---
    [[nodiscard]] TypeLibrary& library() const { return library_; }
    [[nodiscard]] const format::TypeInfo& type() const;
    [[nodiscard]] View view() const { return view_; }
    [[nodiscard]] TYPEKIND Kind() const;
    // Whether this view shows functions in dispatch form (without [lcid] and [retval]).
    [[nodiscard]] bool DispatchForm() const;
    // The functions of this view, in order. Fails when a base interface cannot be resolved.
    [[nodiscard]] HRESULT Members(const std::vector<Member>** members);
    // The parameters of a member that a caller passes in dispatch form: all but [lcid] and [retval].
    [[nodiscard]] static std::vector<uint32_t> VisibleParams(const format::Function& function);

private:
    [[nodiscard]] HRESULT FillFuncDesc(const Member& member, FUNCDESC** desc);
    [[nodiscard]] const format::Function* FindFunction(MEMBERID memid, const std::vector<Member>& members,
                                                       const TypeInfoImpl** owner) const;

    TypeLibrary& library_;
    uint32_t index_;
    View view_;
    Guarded<std::optional<std::vector<Member>>> members_;
};

}  // namespace platform::typelib
