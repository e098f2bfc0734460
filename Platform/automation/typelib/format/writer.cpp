// Lays a Library out in the binary format of format.h. Strings and GUIDs are pooled (each distinct
// one stored once, in order of first use), so equal libraries give equal bytes.
#include <bit>
#include <map>

#include "automation/typelib/format/byte_io.h"
#include "automation/typelib/format/format.h"
#include "automation/typelib/format/sections.h"

namespace platform::typelib::format {
namespace {

// Hands out pool positions. A string's position is its byte offset in the NUL-separated string
// pool; a GUID's is its index in the GUID list. Adding "ab" then "c" gives offsets 0 and 3,
// because the pool holds a, b, NUL, c, NUL. Adding "ab" again returns 0 without growing the pool.
class Pools {
public:
    uint32_t String(const std::string& s)
    {
        // try_emplace inserts only when the string is new, with the pool's current size as its
        // offset, so the map and the byte pool stay in step.
        auto [it, added] = strings_.try_emplace(s, static_cast<uint32_t>(pool_.size()));
        if (added) {
            pool_.insert(pool_.end(), s.begin(), s.end());
            pool_.push_back('\0');
        }
        return it->second;
    }
    // An absent text becomes kNone rather than an offset, so it takes no pool space.
    uint32_t String(const Text& s) { return s ? String(*s) : kNone; }
    uint32_t Guid(const GUID& g)
    {
        // Same scheme as strings, but positions count GUIDs rather than bytes: the first distinct
        // GUID gets 0, the next 1.
        auto [it, added] = guids_.try_emplace(g, static_cast<uint32_t>(guidList_.size()));
        if (added)
            guidList_.push_back(g);
        return it->second;
    }

    const std::vector<char>& pool() const { return pool_; }
    const std::vector<GUID>& guids() const { return guidList_; }

private:
    // Maps each distinct string to its offset for lookup, while pool_ keeps the bytes in order of
    // first use.
    std::map<std::string, uint32_t> strings_;
    std::vector<char> pool_;
    std::map<GUID, uint32_t, GuidLess> guids_;
    std::vector<GUID> guidList_;
};

// The records of every section but the two pools, written into separate buffers first so that the
// pools are complete before anything is laid out.
struct Sections {
    // One buffer and one record count per section, indexed by the section constants. For the
    // string section the count is a number of bytes.
    ByteWriter records[kSectionCount];
    uint32_t counts[kSectionCount] = {};
};

// Builds the 64-bit payload of a value record. An R4 keeps its float bits in the low 32 bits, and
// R8 and DATE keep their double bits. A BSTR stores its string-pool offset, or kNone when it has
// no text. Any other type stores its integer reinterpreted as unsigned.
uint64_t ValuePayload(const Value& value, Pools& pools)
{
    switch (value.vt) {
    case kVtR4:
        return std::bit_cast<uint32_t>(static_cast<float>(value.real));
    case kVtR8:
    case kVtDate:
        return std::bit_cast<uint64_t>(value.real);
    case kVtBstr:
        return pools.String(value.text);
    default:
        return static_cast<uint64_t>(value.integer);
    }
}

// Appends one record per item. Functions, variables and impl types are flattened across all types
// in type order, so a type record carries only counts and a type's members follow those of every
// earlier type. Every string and GUID met here is added to the pools as a side effect.
void WriteRecords(const Library& library, Pools& pools, Sections& out)
{
    for (const Import& import : library.imports) {
        ByteWriter& w = out.records[kImports];
        w.U32(pools.Guid(import.libid));
        w.U16(import.major);
        w.U16(import.minor);
        w.U32(import.lcid);
        w.U32(pools.String(import.file));
        ++out.counts[kImports];
    }
    for (const Reference& ref : library.references) {
        ByteWriter& w = out.records[kReferences];
        w.U32(ref.import);
        // With no import, the second field is the local type number; with one, it is the GUID's
        // pool index.
        w.U32(ref.import == kNone ? ref.type : pools.Guid(ref.guid));
        w.U32(pools.String(ref.name));
        ++out.counts[kReferences];
    }
    for (const TypeDesc& desc : library.typeDescs) {
        ByteWriter& w = out.records[kTypeDescs];
        w.U16(desc.vt);
        // Zero padding keeps records in whole 32-bit words, and in value records it puts the
        // 64-bit payload at offset 8.
        w.U16(0);
        w.U32(desc.target);
        ++out.counts[kTypeDescs];
    }
    for (const Value& value : library.values) {
        ByteWriter& w = out.records[kValues];
        w.U16(value.vt);
        w.U16(0);
        w.U32(0);
        w.U64(ValuePayload(value, pools));
        ++out.counts[kValues];
    }
    for (const TypeInfo& type : library.types) {
        ByteWriter& w = out.records[kTypes];
        w.U32(pools.String(type.name));
        w.U32(pools.String(type.help));
        w.U32(type.helpContext);
        w.U32(pools.Guid(type.guid));
        w.U16(type.kind);
        w.U16(type.flags);
        w.U16(type.major);
        w.U16(type.minor);
        w.U32(static_cast<uint32_t>(type.functions.size()));
        w.U32(static_cast<uint32_t>(type.variables.size()));
        w.U32(static_cast<uint32_t>(type.implTypes.size()));
        w.U16(type.vtableSlots);
        w.U16(0);
        w.U32(type.aliasType);
        ++out.counts[kTypes];

        for (const Function& function : type.functions) {
            ByteWriter& f = out.records[kFunctions];
            f.U32(pools.String(function.name));
            f.U32(pools.String(function.help));
            f.U32(function.helpContext);
            f.U32(static_cast<uint32_t>(function.memid));
            f.U16(function.invkind);
            f.U16(function.flags);
            f.U16(function.vtableSlot);
            f.U16(static_cast<uint16_t>(function.paramsOpt));
            f.U32(function.returnType);
            f.U32(static_cast<uint32_t>(function.params.size()));
            ++out.counts[kFunctions];
            for (const Param& param : function.params) {
                ByteWriter& p = out.records[kParams];
                p.U32(pools.String(param.name));
                p.U16(param.flags);
                p.U16(0);
                p.U32(param.type);
                p.U32(param.defaultValue);
                ++out.counts[kParams];
            }
        }
        for (const Variable& variable : type.variables) {
            ByteWriter& v = out.records[kVariables];
            v.U32(pools.String(variable.name));
            v.U32(pools.String(variable.help));
            v.U32(variable.helpContext);
            v.U32(static_cast<uint32_t>(variable.memid));
            v.U32(variable.type);
            v.U16(variable.varkind);
            v.U16(variable.flags);
            v.U32(variable.value);
            ++out.counts[kVariables];
        }
        for (const ImplType& impl : type.implTypes) {
            ByteWriter& i = out.records[kImplTypes];
            i.U32(impl.reference);
            i.U16(impl.flags);
            i.U16(0);
            ++out.counts[kImplTypes];
        }
    }
}

}  // namespace

// Builds all section records first, which also fills the pools. It then writes the header, a table
// of (offset, count) pairs and the sections, patching offsets and the total size once they are
// known.
std::vector<uint8_t> Write(const Library& library)
{
    Pools pools;
    // The library's own strings and LIBID come first in their pools.
    uint32_t name = pools.String(library.name);
    uint32_t help = pools.String(library.help);
    uint32_t helpFile = pools.String(library.helpFile);
    uint32_t libid = pools.Guid(library.libid);
    Sections sections;
    // This must run before the two pool sections are filled, because it adds most of the strings
    // and GUIDs.
    WriteRecords(library, pools, sections);
    for (const GUID& g : pools.guids())
        sections.records[kGuids].Guid(g);
    sections.counts[kGuids] = static_cast<uint32_t>(pools.guids().size());
    sections.records[kStrings].Bytes(pools.pool().data(), pools.pool().size());
    // The string section's count is its length in bytes, not a number of strings.
    sections.counts[kStrings] = static_cast<uint32_t>(pools.pool().size());

    ByteWriter out;
    out.Bytes(kMagic, sizeof kMagic);
    out.U16(kFormatMajor);
    out.U16(kFormatMinor);
    // The total size is unknown until every section is written, so a zero is reserved here and
    // patched at the end.
    size_t sizeField = out.Size();
    out.U32(0);
    out.U32(name);
    out.U32(help);
    out.U32(helpFile);
    out.U32(library.helpContext);
    out.U32(libid);
    out.U32(library.lcid);
    out.U16(library.syskind);
    out.U16(library.major);
    out.U16(library.minor);
    out.U16(library.flags);
    // Each table entry is 8 bytes, offset then count, so section i's offset lives at table + 8 *
    // i. The offsets start as zero and are patched below.
    size_t table = out.Size();
    for (size_t i = 0; i < kSectionCount; ++i) {
        out.U32(0);
        out.U32(sections.counts[i]);
    }
    for (size_t i = 0; i < kSectionCount; ++i) {
        // Aligning before taking the offset makes each section start on a 4-byte boundary. A
        // 70-byte buffer is padded to 72, and 72 becomes the section's offset.
        out.AlignTo4();
        out.PatchU32(table + 8 * i, static_cast<uint32_t>(out.Size()));
        std::vector<uint8_t> bytes = sections.records[i].Take();
        out.Bytes(bytes.data(), bytes.size());
    }
    out.AlignTo4();
    // The recorded size includes the trailing alignment.
    out.PatchU32(sizeField, static_cast<uint32_t>(out.Size()));
    return out.Take();
}

}  // namespace platform::typelib::format
