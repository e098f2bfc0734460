// Reads the binary format of format.h, refusing the whole block at the first field that is out of
// range or inconsistent. Every section is bounds-checked against the block before its records are
// read, every index against the section it names, every string against the pool, so the Library
// handed out needs no further checking by its users.
#include <bit>
#include <cstring>

#include "automation/typelib/format/byte_io.h"
#include "automation/typelib/format/format.h"
#include "automation/typelib/format/sections.h"
#include "automation/typelib/typelib_kinds.h"

namespace platform::typelib::format {
namespace {

// Each mask covers the flag bits a record may carry; the reader refuses a record with any bit
// outside its mask, for example `(type.flags & ~kKnownTypeFlags) != 0`.
constexpr uint16_t kKnownTypeFlags = 0x7FFF;
constexpr uint16_t kKnownFuncFlags = 0x1FFF;
constexpr uint16_t kKnownVarFlags = 0x1FFF;
constexpr uint16_t kKnownParamFlags = 0x7F;
constexpr uint16_t kKnownImplFlags = 0xF;
constexpr uint16_t kKnownLibFlags = 0xF;

// The VARTYPE numbers a type description or value may name. Any other number, including kVtEmpty,
// is refused by ReadTypeDescs.
bool IsStoredVarType(uint16_t vt)
{
    switch (vt) {
    case kVtI2:
    case kVtI4:
    case kVtR4:
    case kVtR8:
    case kVtCy:
    case kVtDate:
    case kVtBstr:
    case kVtDispatch:
    case kVtError:
    case kVtBool:
    case kVtVariant:
    case kVtUnknown:
    case kVtDecimal:
    case kVtI1:
    case kVtUi1:
    case kVtUi2:
    case kVtUi4:
    case kVtI8:
    case kVtUi8:
    case kVtInt:
    case kVtUint:
    case kVtVoid:
    case kVtHresult:
    case kVtPtr:
    case kVtSafeArray:
    case kVtUserDefined:
    case kVtLpstr:
    case kVtLpwstr:
        return true;
    default:
        return false;
    }
}

// Whether a value's sign-extended 64-bit payload is in range for its VARTYPE. For example, kVtUi1
// with -1 fails, and kVtI2 with -32768 passes. VT_BOOL takes only 0 or -1. VARTYPEs not listed
// here, such as kVtVariant or kVtEmpty, return false, so such values are refused.
bool IntegerFits(uint16_t vt, int64_t v)
{
    switch (vt) {
    case kVtI1:
        return v >= INT8_MIN && v <= INT8_MAX;
    case kVtUi1:
        return v >= 0 && v <= UINT8_MAX;
    case kVtI2:
        return v >= INT16_MIN && v <= INT16_MAX;
    case kVtUi2:
        return v >= 0 && v <= UINT16_MAX;
    case kVtI4:
    case kVtInt:
    case kVtError:
        return v >= INT32_MIN && v <= INT32_MAX;
    case kVtUi4:
    case kVtUint:
        return v >= 0 && v <= UINT32_MAX;
    case kVtBool:
        return v == 0 || v == -1;
    case kVtI8:
    case kVtUi8:
    case kVtCy:
        return true;
    default:
        return false;
    }
}

// Holds one pass over one block. The section table is read first. Sections are then decoded in an
// order where each one checks only against sections already read or against section counts, and
// the assembled library_ is moved out at the end.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}

    Result<Library> Run()
    {
        // The magic check comes first so that ERROR_BAD_FORMAT, not ERROR_NOT_SUPPORTED, is
        // returned for data that is not a type library at all.
        if (!HasMagic(data_) || data_.size() < kHeaderSize)
            return Bad();
        // The window starts after the magic and ends at the header size, so the cursor covers
        // exactly bytes 8 to 136.
        ByteCursor header(data_.subspan(sizeof kMagic, kHeaderSize - sizeof kMagic));
        uint16_t major = header.U16();
        header.U16();  // minor: later minors only append sections
        if (major != kFormatMajor)
            return Failure {ERROR_NOT_SUPPORTED};
        // The stored total size must match the span exactly. Trailing bytes and truncated blocks
        // are both refused.
        if (header.U32() != data_.size())
            return Bad();
        uint32_t name = header.U32(), help = header.U32(), helpFile = header.U32();
        library_.helpContext = header.U32();
        uint32_t libid = header.U32();
        library_.lcid = header.U32();
        library_.syskind = header.U16();
        library_.major = header.U16();
        library_.minor = header.U16();
        library_.flags = header.U16();
        for (size_t i = 0; i < kSectionCount; ++i) {
            offsets_[i] = header.U32();
            counts_[i] = header.U32();
            // The sum is taken in 64 bits, so an offset plus count times record size cannot wrap.
            // For example, a count of 0xFFFFFFFF times 44 still compares correctly against the
            // block size. Each section must also lie after the header.
            if (offsets_[i] % 4 != 0 ||
                uint64_t {offsets_[i]} + uint64_t {counts_[i]} * kRecordSize[i] > data_.size() ||
                offsets_[i] < kHeaderSize)
                return Bad();
        }
        if (!header.Ok() || library_.syskind > SYS_WIN64 || (library_.flags & ~kKnownLibFlags))
            return Bad();
        // The order matters. GUIDs come before any GUID index. Types come before CheckInheritance,
        // which indexes library_.types directly. References and type descriptions check only the
        // counts of the sections they name.
        if (!ReadGuids() || !RequiredString(name, library_.name) || !OptionalString(help, library_.help) ||
            !OptionalString(helpFile, library_.helpFile) || !GuidAt(libid, library_.libid) || !ReadImports() ||
            !ReadReferences() || !ReadTypeDescs() || !ReadValues() || !ReadTypes() || !CheckInheritance())
            return Bad();
        return std::move(library_);
    }

private:
    static Failure Bad() { return Failure {ERROR_BAD_FORMAT}; }

    // The caller keeps index below the section's count. Run has already bounded offset plus count
    // times size by the block size, so subspan stays inside data_.
    ByteCursor Record(Section section, uint32_t index) const
    {
        size_t size = kRecordSize[section];
        return ByteCursor(data_.subspan(offsets_[section] + size_t {index} * size, size));
    }

    // Any 16 bytes form a GUID, so nothing here can fail.
    bool ReadGuids()
    {
        guids_.reserve(counts_[kGuids]);
        for (uint32_t i = 0; i < counts_[kGuids]; ++i)
            guids_.push_back(Record(kGuids, i).Guid());
        return true;
    }

    bool GuidAt(uint32_t index, GUID& out) const
    {
        if (index >= guids_.size())
            return false;
        out = guids_[index];
        return true;
    }

    // kNone means absent. Any other offset must pass every check RequiredString makes.
    bool OptionalString(uint32_t ref, Text& out) const
    {
        if (ref == kNone) {
            out.reset();
            return true;
        }
        std::string text;
        if (!RequiredString(ref, text))
            return false;
        out = std::move(text);
        return true;
    }

    // The NUL search is limited to the bytes left in the pool, so a string cannot run past it. For
    // example, with a pool of 10 bytes and ref 7, at most 3 bytes are searched, and no NUL among
    // them means refusal.
    bool RequiredString(uint32_t ref, std::string& out) const
    {
        uint32_t poolSize = counts_[kStrings];
        if (ref >= poolSize)
            return false;
        const auto* begin = reinterpret_cast<const char*>(data_.data() + offsets_[kStrings] + ref);
        const void* end = std::memchr(begin, '\0', poolSize - ref);
        if (!end)
            return false;
        std::string_view text(begin, static_cast<const char*>(end) - begin);
        if (!IsValidUtf8(text))
            return false;
        out.assign(text);
        return true;
    }

    bool ReadImports()
    {
        for (uint32_t i = 0; i < counts_[kImports]; ++i) {
            ByteCursor r = Record(kImports, i);
            Import import;
            uint32_t libid = r.U32();
            import.major = r.U16();
            import.minor = r.U16();
            import.lcid = r.U32();
            if (!GuidAt(libid, import.libid) || !RequiredString(r.U32(), import.file))
                return false;
            library_.imports.push_back(std::move(import));
        }
        return true;
    }

    bool ReadReferences()
    {
        for (uint32_t i = 0; i < counts_[kReferences]; ++i) {
            ByteCursor r = Record(kReferences, i);
            Reference ref;
            ref.import = r.U32();
            uint32_t target = r.U32();
            // A local reference must name a type index below the type count. An imported one must
            // name an existing import and hold a GUID index, which is resolved to the GUID here.
            if (ref.import == kNone) {
                if (target >= counts_[kTypes])
                    return false;
                ref.type = target;
            } else if (ref.import >= counts_[kImports] || !GuidAt(target, ref.guid)) {
                return false;
            }
            if (!OptionalString(r.U32(), ref.name))
                return false;
            library_.references.push_back(std::move(ref));
        }
        return true;
    }

    bool ReadTypeDescs()
    {
        // depth[i] is the nesting level of description i. A plain type has level 1, and a pointer
        // or array has one more than its element. For example, VT_I4, then VT_PTR to 0, then
        // VT_PTR to 1 gives levels 1, 2 and 3.
        std::vector<int> depth;
        for (uint32_t i = 0; i < counts_[kTypeDescs]; ++i) {
            ByteCursor r = Record(kTypeDescs, i);
            TypeDesc desc;
            desc.vt = r.U16();
            uint16_t reserved = r.U16();
            desc.target = r.U32();
            if (reserved != 0 || !IsStoredVarType(desc.vt))
                return false;
            int level = 1;
            if (desc.vt == kVtPtr || desc.vt == kVtSafeArray) {
                // Elements come first, so descriptions form a tree, never a cycle.
                if (desc.target >= i)
                    return false;
                // desc.target < i, so depth already holds the element's level.
                level = depth[desc.target] + 1;
                if (level > kMaxTypeDescDepth)
                    return false;
            } else if (desc.vt == kVtUserDefined) {
                if (desc.target >= counts_[kReferences])
                    return false;
            } else if (desc.target != kNone) {
                // Types other than pointer, array and user-defined carry no target and must store
                // kNone.
                return false;
            }
            depth.push_back(level);
            library_.typeDescs.push_back(desc);
        }
        return true;
    }

    bool ReadValues()
    {
        for (uint32_t i = 0; i < counts_[kValues]; ++i) {
            ByteCursor r = Record(kValues, i);
            Value value;
            value.vt = r.U16();
            // Both reserved fields, 16 and 32 bits wide, must be zero.
            if (r.U16() != 0 || r.U32() != 0)
                return false;
            uint64_t payload = r.U64();
            switch (value.vt) {
            case kVtR4:
                // A VT_R4 payload uses only the low 32 bits as float bits. The float is widened
                // into the double field.
                if (payload >> 32)
                    return false;
                value.real = std::bit_cast<float>(static_cast<uint32_t>(payload));
                break;
            case kVtR8:
            case kVtDate:
                value.real = std::bit_cast<double>(payload);
                break;
            case kVtBstr:
                if ((payload >> 32) || !RequiredString(static_cast<uint32_t>(payload), value.text))
                    return false;
                break;
            default:
                // The payload is read back as signed. For example, a VT_I2 of -1 stored as all
                // ones becomes -1 and fits.
                value.integer = static_cast<int64_t>(payload);
                if (!IntegerFits(value.vt, value.integer))
                    return false;
            }
            library_.values.push_back(std::move(value));
        }
        return true;
    }

    // A type description is named by a plain index into its section.
    bool TypeDescIndex(uint32_t index) const { return index < counts_[kTypeDescs]; }

    bool ReadTypes()
    {
        // The cursors walk the member sections in type order. nextParam_ is a member because
        // ReadFunction advances it for each parameter.
        uint32_t nextFunction = 0, nextVariable = 0, nextImpl = 0;
        nextParam_ = 0;
        for (uint32_t i = 0; i < counts_[kTypes]; ++i) {
            ByteCursor r = Record(kTypes, i);
            TypeInfo type;
            uint32_t name = r.U32(), help = r.U32();
            type.helpContext = r.U32();
            uint32_t guid = r.U32();
            type.kind = r.U16();
            type.flags = r.U16();
            type.major = r.U16();
            type.minor = r.U16();
            uint32_t functions = r.U32(), variables = r.U32(), impls = r.U32();
            type.vtableSlots = r.U16();
            uint16_t reserved = r.U16();
            type.aliasType = r.U32();
            if (reserved != 0 || type.aliasType != kNone || (type.flags & ~kKnownTypeFlags) ||
                !RequiredString(name, type.name) || !OptionalString(help, type.help) || !GuidAt(guid, type.guid))
                return false;
            // Each remaining count is compared as a subtraction. The cursor never exceeds its
            // count, so this cannot wrap. For example, with 10 functions, 8 used, and a type
            // claiming 3, 3 > 2 is refused.
            if (functions > counts_[kFunctions] - nextFunction || variables > counts_[kVariables] - nextVariable ||
                impls > counts_[kImplTypes] - nextImpl)
                return false;
            if (!KindAllows(type.kind, functions, variables, impls) || functions > kMaxMembers ||
                variables > kMaxMembers || impls > kMaxMembers || type.vtableSlots > kMaxVtableSlots)
                return false;
            for (uint32_t f = 0; f < functions; ++f)
                if (!ReadFunction(nextFunction++, type))
                    return false;
            for (uint32_t v = 0; v < variables; ++v)
                if (!ReadVariable(nextVariable++, type))
                    return false;
            for (uint32_t m = 0; m < impls; ++m)
                if (!ReadImplType(nextImpl++, type))
                    return false;
            library_.types.push_back(std::move(type));
        }
        // Every record must belong to some type. Leftover functions, variables, implemented types
        // or parameters make the block invalid.
        return nextFunction == counts_[kFunctions] && nextVariable == counts_[kVariables] &&
               nextImpl == counts_[kImplTypes] && nextParam_ == counts_[kParams];
    }

    // An enum holds constants only, an interface has no variables and at most one base, a
    // dispinterface has at most one implemented type, and a coclass lists implemented types only.
    // Every other TYPEKIND is refused.
    static bool KindAllows(uint16_t kind, uint32_t functions, uint32_t variables, uint32_t impls)
    {
        switch (kind) {
        case TKIND_ENUM:
            return functions == 0 && impls == 0;
        case TKIND_INTERFACE:
            return variables == 0 && impls <= 1;
        case TKIND_DISPATCH:
            return impls <= 1;
        case TKIND_COCLASS:
            return functions == 0 && variables == 0;
        default:
            return false;
        }
    }

    bool ReadFunction(uint32_t index, TypeInfo& type)
    {
        ByteCursor r = Record(kFunctions, index);
        Function function;
        uint32_t name = r.U32(), help = r.U32();
        function.helpContext = r.U32();
        function.memid = static_cast<int32_t>(r.U32());
        function.invkind = r.U16();
        function.flags = r.U16();
        function.vtableSlot = r.U16();
        function.paramsOpt = static_cast<int16_t>(r.U16());
        function.returnType = r.U32();
        uint32_t params = r.U32();
        if (!RequiredString(name, function.name) || !OptionalString(help, function.help))
            return false;
        if (function.invkind != INVOKE_FUNC && function.invkind != INVOKE_PROPERTYGET &&
            function.invkind != INVOKE_PROPERTYPUT && function.invkind != INVOKE_PROPERTYPUTREF)
            return false;
        if ((function.flags & ~kKnownFuncFlags) || !TypeDescIndex(function.returnType))
            return false;
        // Only interfaces have vtable slots to check. Dispinterface functions are not bounded by
        // vtableSlots.
        if (type.kind == TKIND_INTERFACE && function.vtableSlot >= type.vtableSlots)
            return false;
        // paramsOpt may be -1, for vararg, up to the parameter count.
        if (params > counts_[kParams] - nextParam_ || params > kMaxParams || function.paramsOpt < -1 ||
            function.paramsOpt > static_cast<int64_t>(params))
            return false;
        // This function's parameters are the next params records of the parameter section, read in
        // order.
        for (uint32_t p = 0; p < params; ++p) {
            ByteCursor pr = Record(kParams, nextParam_++);
            Param param;
            uint32_t paramName = pr.U32();
            param.flags = pr.U16();
            uint16_t reserved = pr.U16();
            param.type = pr.U32();
            param.defaultValue = pr.U32();
            bool hasDefault = param.flags & PARAMFLAG_FHASDEFAULT;
            // A default value index must be present, and in range, exactly when
            // PARAMFLAG_FHASDEFAULT is set. Otherwise it must be kNone.
            if (reserved != 0 || (param.flags & ~kKnownParamFlags) || !OptionalString(paramName, param.name) ||
                !TypeDescIndex(param.type) ||
                (hasDefault ? param.defaultValue >= counts_[kValues] : param.defaultValue != kNone))
                return false;
            // A [retval] parameter points to where the result goes.
            if ((param.flags & PARAMFLAG_FRETVAL) && library_.typeDescs[param.type].vt != kVtPtr)
                return false;
            function.params.push_back(std::move(param));
        }
        type.functions.push_back(std::move(function));
        return true;
    }

    bool ReadVariable(uint32_t index, TypeInfo& type)
    {
        ByteCursor r = Record(kVariables, index);
        Variable variable;
        uint32_t name = r.U32(), help = r.U32();
        variable.helpContext = r.U32();
        variable.memid = static_cast<int32_t>(r.U32());
        variable.type = r.U32();
        variable.varkind = r.U16();
        variable.flags = r.U16();
        variable.value = r.U32();
        if (!RequiredString(name, variable.name) || !OptionalString(help, variable.help) ||
            !TypeDescIndex(variable.type) || (variable.flags & ~kKnownVarFlags))
            return false;
        // Enum members must be VAR_CONST with a value index. KindAllows admits variables elsewhere
        // only for dispinterfaces, whose variables must be VAR_DISPATCH with no value.
        if (type.kind == TKIND_ENUM) {
            if (variable.varkind != VAR_CONST || variable.value >= counts_[kValues])
                return false;
        } else if (variable.varkind != VAR_DISPATCH || variable.value != kNone) {
            return false;
        }
        type.variables.push_back(std::move(variable));
        return true;
    }

    bool ReadImplType(uint32_t index, TypeInfo& type)
    {
        ByteCursor r = Record(kImplTypes, index);
        ImplType impl;
        impl.reference = r.U32();
        impl.flags = r.U16();
        if (r.U16() != 0 || impl.reference >= counts_[kReferences] || (impl.flags & ~kKnownImplFlags))
            return false;
        type.implTypes.push_back(impl);
        return true;
    }

    // The base of an interface or dispinterface of this library is an interface, and following
    // bases inside the library ends (imported bases are checked when they are resolved).
    bool CheckInheritance() const
    {
        const auto& types = library_.types;
        // Returns the index of a type's base only when that base is a type of this library.
        // Imported bases and types without a base end the walk.
        auto localBase = [&](const TypeInfo& type) -> uint32_t {
            if ((type.kind != TKIND_INTERFACE && type.kind != TKIND_DISPATCH) || type.implTypes.empty())
                return kNone;
            // ReadImplType has checked every implemented type's reference index, and
            // ReadReferences has checked every local reference's type index, so both lookups here
            // stay in range.
            const Reference& ref = library_.references[type.implTypes[0].reference];
            return ref.import == kNone ? ref.type : kNone;
        };
        for (const TypeInfo& type : types) {
            for (const ImplType& impl : type.implTypes) {
                const Reference& ref = library_.references[impl.reference];
                if (ref.import != kNone)
                    continue;
                uint16_t kind = types[ref.type].kind;
                // A local implemented type must be an interface. A coclass may also list a
                // dispinterface.
                bool isInterface = kind == TKIND_INTERFACE || (type.kind == TKIND_COCLASS && kind == TKIND_DISPATCH);
                if (!isInterface)
                    return false;
            }
            const TypeInfo* current = &type;
            // A chain without a cycle visits each type at most once, so a walk longer than the
            // type count must loop. For example, with A based on B and B on A, step 2 reaches 2 >=
            // 2 and the block is refused.
            for (size_t steps = 0;; ++steps) {
                uint32_t base = localBase(*current);
                if (base == kNone)
                    break;
                if (steps >= types.size())
                    return false;
                current = &types[base];
            }
        }
        return true;
    }

    std::span<const uint8_t> data_;
    uint32_t offsets_[kSectionCount] = {};
    uint32_t counts_[kSectionCount] = {};
    std::vector<GUID> guids_;
    uint32_t nextParam_ = 0;
    Library library_;
};

}  // namespace

bool HasMagic(std::span<const uint8_t> data)
{
    // The size test comes before memcmp, so short data is never read past its end.
    return data.size() >= sizeof kMagic && std::memcmp(data.data(), kMagic, sizeof kMagic) == 0;
}

Result<Library> Read(std::span<const uint8_t> data)
{
    return Reader(data).Run();
}

// Decodes each multi-byte sequence and checks it. It refuses a bad lead byte, a truncated
// sequence, a continuation byte that lacks the 10 prefix, an overlong form, a surrogate, or a
// value above U+10FFFF.
bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<uint8_t>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t code;
        if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        // The sequence must fit in the remaining text. For example, a lone 0xE2 at the end leaves
        // 1 byte where 3 are needed.
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // kSmallest holds the lowest code point each length may encode. For example, C0 80 decodes
        // to 0, which is below 0x80, so it is overlong. ED A0 80 decodes to 0xD800, a surrogate,
        // and is also refused.
        constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

}  // namespace platform::typelib::format
