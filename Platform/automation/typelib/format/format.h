// The binary type-library format: what the IDL compiler writes and the platform's LoadTypeLib reads.
//
// A type library is one block of bytes (a .tlb file, or a "TYPELIB" resource of a module). The
// reader checks every offset, count, index and string before anything uses the data, so a damaged
// or hostile block is refused as a whole and nothing is ever read outside it; the Library it
// returns can be trusted by its users. Both sides share the in-memory model below; the writer lays
// it out, the reader rebuilds it. Neither keeps state: any thread may call them.
//
// Layout. All numbers are little-endian. Offsets count from the first byte of the block; every
// section starts on a 4-byte boundary. A "string" field is the offset of a NUL-terminated UTF-8
// string inside the string pool, or 0xFFFFFFFF for "absent" (distinct from empty). An "index"
// names a record of another section; 0xFFFFFFFF means none. Reserved fields are zero.
//
//   Header (136 bytes)
//     0   8  magic "FLXTLIB\0"
//     8   2  format major version (kFormatMajor; another major is refused as unsupported)
//    10   2  format minor version (later minors only append sections, which older readers skip)
//    12   4  size of the whole block in bytes (must equal the data's size)
//    16  32  library: name, help string, help file (strings), help context, LIBID (GUID index),
//            LCID, then 16-bit SYSKIND, major version, minor version, LIBFLAGS
//    48  88  section table: 11 x (offset, count), in this order:
//              strings (count = bytes), GUIDs, imports, references, type descriptions, values,
//              types, functions, parameters, variables, implemented types
//   Records (size in bytes):
//     GUID         16  the platform's binary GUID layout
//     import       16  LIBID (GUID index), major, minor (16-bit), LCID, file name (string)
//     reference    12  import (index; none = a type of this library), target (a type index of this
//                      library, or the GUID index of a type of the imported one), name (string)
//     type desc     8  VARTYPE (16-bit), reserved, target: for VT_PTR and VT_SAFEARRAY the index of
//                      the element's type description, which must come earlier (no cycles); for
//                      VT_USERDEFINED a reference index; otherwise none
//     value        16  VARTYPE (16-bit), reserved 16 + 32, payload 64: integers sign-extended,
//                      VT_R4, VT_R8 and VT_DATE as their IEEE bits, VT_BSTR a string in the low
//                      32 bits
//     type         44  name, help string, help context, GUID index, 16-bit TYPEKIND, TYPEFLAGS,
//                      major, minor, then function count, variable count, implemented-type count,
//                      16-bit vtable slots (interfaces: including inherited slots), reserved,
//                      alias type description (none)
//     function     32  name, help string, help context, MEMBERID, 16-bit INVOKEKIND, FUNCFLAGS,
//                      vtable slot, optional-parameter count (-1 = vararg), result type
//                      description, parameter count
//     parameter    16  name (may be absent), 16-bit PARAMFLAGS, reserved, type description (a
//                      pointer for PARAMFLAG_FRETVAL), default value (value index, present exactly
//                      with PARAMFLAG_FHASDEFAULT)
//     variable     28  name, help string, help context, MEMBERID, type description, 16-bit VARKIND,
//                      VARFLAGS, value (a value index for VAR_CONST, else none)
//     implemented   8  reference, 16-bit IMPLTYPEFLAGS, reserved
//   Functions, variables and implemented types belong to the types in order (type 0's first, each
//   type's count consecutive records), parameters to the functions likewise; the counts must add up
//   to the section counts exactly.
//
// Kinds stored: TKIND_ENUM (constants only), TKIND_INTERFACE (functions, at most one implemented
// type = the base interface), TKIND_DISPATCH (a dispinterface: functions and VAR_DISPATCH
// properties, its implemented type is IDispatch) and TKIND_COCLASS (implemented types only). A dual
// interface is stored once, as TKIND_INTERFACE with TYPEFLAG_FDUAL; its dispatch view is derived by
// the reader's users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/guid.h"
#include "base/result.h"

namespace platform::typelib::format {

inline constexpr uint32_t kNone = 0xFFFFFFFF;
inline constexpr char kMagic[8] = {'F', 'L', 'X', 'T', 'L', 'I', 'B', '\0'};
inline constexpr uint16_t kFormatMajor = 1;
inline constexpr uint16_t kFormatMinor = 0;
inline constexpr size_t kHeaderSize = 136;
// Type descriptions nest (a pointer to a pointer to an array of ...); real signatures need three
// levels at most. The bound keeps every walk over a description short.
inline constexpr int kMaxTypeDescDepth = 16;
// Interfaces derive from one another (IUnknown at level 0); a type's dispatch view walks its whole
// chain of bases, which may be at most this many levels deep. Far beyond any real interface.
inline constexpr int kMaxInheritanceDepth = 64;

// The platform's descriptions count in 16-bit fields: a type's functions, variables and
// implemented types (TYPEATTR), a function's parameters and its vtable offset in bytes (FUNCDESC's
// signed cParams and oVft). Data beyond these is refused.
inline constexpr uint32_t kMaxMembers = 0xFFFF;
inline constexpr uint32_t kMaxParams = 0x7FFF;
inline constexpr uint16_t kMaxVtableSlots = 0x7FFF / 8;

// VARTYPE numbers as stored in type descriptions and values (the platform's VT_ values).
enum VarType : uint16_t {
    kVtEmpty = 0x00,
    kVtI2 = 0x02,
    kVtI4 = 0x03,
    kVtR4 = 0x04,
    kVtR8 = 0x05,
    kVtCy = 0x06,
    kVtDate = 0x07,
    kVtBstr = 0x08,
    kVtDispatch = 0x09,
    kVtError = 0x0A,
    kVtBool = 0x0B,
    kVtVariant = 0x0C,
    kVtUnknown = 0x0D,
    kVtDecimal = 0x0E,
    kVtI1 = 0x10,
    kVtUi1 = 0x11,
    kVtUi2 = 0x12,
    kVtUi4 = 0x13,
    kVtI8 = 0x14,
    kVtUi8 = 0x15,
    kVtInt = 0x16,
    kVtUint = 0x17,
    kVtVoid = 0x18,
    kVtHresult = 0x19,
    kVtPtr = 0x1A,
    kVtSafeArray = 0x1B,
    kVtUserDefined = 0x1D,
    kVtLpstr = 0x1E,
    kVtLpwstr = 0x1F,
};

using Text = std::optional<std::string>;

struct Import {
    GUID libid {};
    uint16_t major = 0;
    uint16_t minor = 0;
    uint32_t lcid = 0;
    std::string file;
    friend bool operator==(const Import&, const Import&) = default;
};

// A type used by this library: one of its own (import == kNone, type = its index) or one of an
// imported library, found there by GUID.
struct Reference {
    uint32_t import = kNone;
    uint32_t type = kNone;
    GUID guid {};
    Text name;
    friend bool operator==(const Reference&, const Reference&) = default;
};

struct TypeDesc {
    uint16_t vt = kVtEmpty;
    uint32_t target = kNone;
    friend bool operator==(const TypeDesc&, const TypeDesc&) = default;
};

// A constant: a default parameter value or an enumeration member.
struct Value {
    uint16_t vt = kVtEmpty;
    int64_t integer = 0;  // integer types, VT_BOOL, VT_ERROR
    double real = 0;      // VT_R4, VT_R8, VT_DATE
    std::string text;     // VT_BSTR
    friend bool operator==(const Value&, const Value&) = default;
};

struct Param {
    Text name;
    uint16_t flags = 0;
    uint32_t type = kNone;
    uint32_t defaultValue = kNone;
    friend bool operator==(const Param&, const Param&) = default;
};

struct Function {
    std::string name;
    Text help;
    uint32_t helpContext = 0;
    int32_t memid = 0;
    uint16_t invkind = 1;
    uint16_t flags = 0;
    uint16_t vtableSlot = 0;
    int16_t paramsOpt = 0;
    uint32_t returnType = kNone;
    std::vector<Param> params;
    friend bool operator==(const Function&, const Function&) = default;
};

struct Variable {
    std::string name;
    Text help;
    uint32_t helpContext = 0;
    int32_t memid = 0;
    uint32_t type = kNone;
    uint16_t varkind = 0;
    uint16_t flags = 0;
    uint32_t value = kNone;
    friend bool operator==(const Variable&, const Variable&) = default;
};

struct ImplType {
    uint32_t reference = kNone;
    uint16_t flags = 0;
    friend bool operator==(const ImplType&, const ImplType&) = default;
};

struct TypeInfo {
    std::string name;
    Text help;
    uint32_t helpContext = 0;
    GUID guid {};
    uint16_t kind = 0;
    uint16_t flags = 0;
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t vtableSlots = 0;
    uint32_t aliasType = kNone;
    std::vector<Function> functions;
    std::vector<Variable> variables;
    std::vector<ImplType> implTypes;
    friend bool operator==(const TypeInfo&, const TypeInfo&) = default;
};

struct Library {
    std::string name;
    Text help;
    Text helpFile;
    uint32_t helpContext = 0;
    GUID libid {};
    uint32_t lcid = 0;
    uint16_t syskind = 1;
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t flags = 0;
    std::vector<Import> imports;
    std::vector<Reference> references;
    std::vector<TypeDesc> typeDescs;
    std::vector<Value> values;
    std::vector<TypeInfo> types;
    friend bool operator==(const Library&, const Library&) = default;
};

// The block's layout; the library must be well formed (indices in range), as the compiler makes it.
[[nodiscard]] std::vector<uint8_t> Write(const Library& library);

// Whether the data starts with the format's magic: the one check that tells a type library from
// other files (a module that carries one as a resource, say).
[[nodiscard]] bool HasMagic(std::span<const uint8_t> data);

// Reads and checks a block. Fails with ERROR_BAD_FORMAT when the data is not a well-formed type
// library, ERROR_NOT_SUPPORTED when it is one of another format major version.
[[nodiscard]] Result<Library> Read(std::span<const uint8_t> data);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool IsValidUtf8(std::string_view text);

}  // namespace platform::typelib::format
