// What a late-bound client learns from an object's type information: for each DISPID, the ways it
// can be invoked (method, property get, put) with each way's parameters (direction, the VARIANT
// type that carries them, optional or with a default) and whether it returns a value; and the
// object's default outgoing interface, for connecting event sinks.
//
// Read from the dispatch view of an interface (the one IDispatch::GetTypeInfo hands out), whose
// functions carry neither [lcid] nor [retval] parameters. Values for one thread; the ITypeInfo
// they were read from may be released afterwards.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "atl/interfaces.h"
#include "atl/ref_ptr.h"
#include "automation/dispatch.h"
#include "automation/typelib/typelib.h"

namespace framelynx::python {

enum class Direction { In, Out, InOut };

struct Parameter {
    std::u16string name;
    // What carries the value: VT_I4, VT_BSTR, VT_ARRAY | VT_UI1, VT_VARIANT, VT_DISPATCH ... For
    // Out and InOut parameters the pointee's type: the call passes VT_BYREF | type.
    VARTYPE type = VT_VARIANT;
    Direction direction = Direction::In;
    // Optional parameters may be left out; one with a default is passed its default then, any
    // other the "missing" marker (VT_ERROR holding DISP_E_PARAMNOTFOUND).
    bool optional = false;
    std::optional<VARIANT> defaultValue;  // owned: cleared by ~Signature
};

// One way of invoking a member.
struct Signature {
    WORD invokeKind = INVOKE_FUNC;
    std::vector<Parameter> parameters;
    bool returnsValue = false;

    Signature() = default;
    Signature(Signature&& other) noexcept;
    Signature& operator=(Signature&&) = delete;
    Signature(const Signature&) = delete;
    ~Signature();

    // Declared positions of the parameters the caller supplies (In and InOut), in order.
    [[nodiscard]] std::vector<size_t> SuppliedPositions() const;
};

struct Member {
    std::u16string name;  // as the type information spells it
    std::optional<Signature> method;
    std::optional<Signature> get;
    std::optional<Signature> put;
};

// The members of one dispatch interface, by DISPID.
class MemberTable {
public:
    // Reads every function of `info` (a TKIND_DISPATCH description; an interface's vtable view
    // is read the same way, without its [retval] parameters). Variables of a dispinterface become
    // properties with a get and, unless read-only, a put.
    [[nodiscard]] static MemberTable Read(ITypeInfo* info);

    [[nodiscard]] const Member* Find(DISPID id) const;
    [[nodiscard]] std::vector<std::u16string> Names() const;

private:
    std::unordered_map<DISPID, Member> members_;
};

// The VARIANT type that carries a value described by `desc` (references resolved through `info`):
// pointers become VT_BYREF | pointee, except a pointer to an interface, which is the interface;
// SAFEARRAY(T) is VT_ARRAY | T; enumerations are VT_I4; aliases are what they name.
[[nodiscard]] VARTYPE VariantTypeOf(ITypeInfo* info, const TYPEDESC& desc);

// An object's default outgoing interface: its IID and, when it can be found, its description.
struct EventSource {
    IID iid {};
    platform::atl::RefPtr<ITypeInfo> info;
};

// From IProvideClassInfo2 (GetGUID), else from the class description of IProvideClassInfo, else
// from a class of the object's own type library that lists the object's interface as its default
// (the class's default source). Nothing when none of these names one.
[[nodiscard]] std::optional<EventSource> FindDefaultSource(IDispatch* object);

}  // namespace framelynx::python
