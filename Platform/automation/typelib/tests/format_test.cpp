// The binary type-library format: what is written reads back the same, and damaged data is
// refused as a whole, never read outside the block.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "automation/typelib/format/format.h"
#include "automation/typelib/typelib_kinds.h"

namespace {

namespace fmt = platform::typelib::format;

// kLibid and kIid differ only in their final byte, so the round trip in
// WrittenLibraryReadsBackTheSame compares GUIDs that are nearly alike.
constexpr GUID kLibid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kIid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 9}};
// kImported is the identity of the imported base; references[0] names it by this GUID and by the
// name IDispatch, through import 0.
constexpr GUID kImported = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A library that uses every record kind and every value kind: an interface deriving from an
// imported one, an enumeration, a dispinterface with a property, and a coclass.
fmt::Library SampleLibrary()
{
    fmt::Library library;
    library.name = "Sample";
    library.help = "Sample library";
    library.helpFile = "";  // empty, which is not absent
    library.helpContext = 7;
    library.libid = kLibid;
    library.lcid = 0x409;
    library.syskind = SYS_WIN64;
    library.major = 3;
    library.minor = 2;
    library.flags = LIBFLAG_FCONTROL;
    // The only import, at index 0; reference 0 reaches it through its first field, and "reference
    // to a missing import" breaks the sample by moving that field to 1.
    library.imports.push_back({kImported, 2, 0, 0, "stdole2.tlb"});
    library.references.push_back({0, fmt::kNone, kImported, "IDispatch"});  // 0: imported base
    // References 1 and 2 have no import (kNone) and point at local types 0 and 1 by index, so
    // library.types must keep the interface first and the enumeration second.
    library.references.push_back({fmt::kNone, 0, {}, {}});                  // 1: the interface
    library.references.push_back({fmt::kNone, 1, {}, {}});                  // 2: the enumeration
    // Each entry is {VARTYPE, target}. Pointer and SAFEARRAY entries target an earlier entry,
    // user-defined entries target a reference index, and scalars have kNone. kModelDefects shows a
    // self or forward target is refused: entry 2 may point at 1, but not at 2 or 5.
    library.typeDescs = {
        {fmt::kVtHresult, fmt::kNone},  // 0
        {fmt::kVtI4, fmt::kNone},       // 1
        {fmt::kVtPtr, 1},               // 2: long*
        {fmt::kVtUi1, fmt::kNone},      // 3
        {fmt::kVtSafeArray, 3},         // 4: SAFEARRAY(unsigned char)
        {fmt::kVtPtr, 4},               // 5: SAFEARRAY(unsigned char)*
        {fmt::kVtUserDefined, 2},       // 6: the enumeration
        {fmt::kVtBstr, fmt::kNone},     // 7
        {fmt::kVtR4, fmt::kNone},       // 8
    };
    // Entries are {VARTYPE, integer, real, text}, and they sit at the edges of their ranges: 255
    // for an unsigned byte (256 is refused), INT64_MIN, and -1 as the only true boolean (1 is
    // refused). Defaults and constants refer to them by index: the put parameter uses value 0 and
    // OnFire's Text uses value 1.
    library.values = {
        {fmt::kVtI4, -5, 0, {}},
        {fmt::kVtBstr, 0, 0,
         "d\xC3\xA9"
         "faut"},
        {fmt::kVtR4, 0, 1.5, {}},
        {fmt::kVtR8, 0, -2.25, {}},
        {fmt::kVtDate, 0, 45000.75, {}},
        {fmt::kVtBool, -1, 0, {}},
        {fmt::kVtUi1, 255, 0, {}},
        {fmt::kVtI8, INT64_MIN, 0, {}},
    };

    fmt::TypeInfo iface;
    iface.name = "ISample";
    iface.help = "Sample interface";
    iface.guid = kIid;
    iface.kind = TKIND_INTERFACE;
    iface.flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    // vtableSlots bounds every function's vtableSlot: the two functions use slots 7 and 8, and
    // moving one to 9 is refused as "slot beyond the table".
    iface.vtableSlots = 9;
    // {reference 0, flags 0}: the interface derives from the imported base, and a second base is
    // refused.
    iface.implTypes.push_back({0, 0});
    fmt::Function get;
    get.name = "Frames";
    get.memid = 13;
    get.invkind = INVOKE_PROPERTYGET;
    get.flags = FUNCFLAG_FHIDDEN;
    get.vtableSlot = 7;
    // Type description 0 (HRESULT). The [retval] parameter below must use a pointer description
    // (5); pointing it at scalar 1 is refused.
    get.returnType = 0;
    // Parameters are {name, flags, type description, default value index}; kNone means no default.
    get.params.push_back({"Index", PARAMFLAG_FIN | PARAMFLAG_FOUT, 2, fmt::kNone});
    get.params.push_back({"Image", PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, 5, fmt::kNone});
    iface.functions.push_back(get);
    fmt::Function put;
    put.name = "Mode";
    put.memid = -4;
    put.invkind = INVOKE_PROPERTYPUT;
    put.vtableSlot = 8;
    // paramsOpt may not exceed the number of parameters: 1 of 1 is accepted, 2 is refused.
    put.paramsOpt = 1;
    put.returnType = 0;
    // The parameter has no name, and its FHASDEFAULT flag and default index 0 must agree: either
    // one without the other is refused.
    put.params.push_back({std::nullopt, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, 6, 0});
    iface.functions.push_back(put);

    fmt::TypeInfo enumeration;
    enumeration.name = "Mode";
    enumeration.kind = TKIND_ENUM;
    enumeration.variables.push_back({"ModeA", std::nullopt, 0, 0x40000000, 1, VAR_CONST, 0, 0});
    // The last field is the constant's value index; both enumerators point at a value (0 and 5),
    // because a constant without one is refused.
    enumeration.variables.push_back({"ModeB", "second", 3, 0x40000001, 1, VAR_CONST, 0, 5});

    fmt::TypeInfo events;
    events.name = "Events";
    events.guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    events.kind = TKIND_DISPATCH;
    events.flags = TYPEFLAG_FDISPATCHABLE;
    events.vtableSlots = 7;
    events.implTypes.push_back({0, 0});
    // A VAR_DISPATCH property carries kNone as its value; giving it value 0 is refused.
    events.variables.push_back({"Count", std::nullopt, 0, 1, 1, VAR_DISPATCH, VARFLAG_FREADONLY, fmt::kNone});
    fmt::Function fire;
    fire.name = "OnFire";
    fire.returnType = 0;
    fire.params.push_back({"Text", PARAMFLAG_FIN, 7, 1});
    // The flags are widened after the push so that the default index 1 (the string value) is
    // matched by FHASDEFAULT.
    fire.params.back().flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
    events.functions.push_back(fire);

    fmt::TypeInfo coclass;
    coclass.name = "SampleClass";
    coclass.guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}};
    coclass.kind = TKIND_COCLASS;
    coclass.flags = TYPEFLAG_FCANCREATE;
    coclass.major = 1;
    // The coclass implements reference 1, the interface, as its default.
    coclass.implTypes.push_back({1, IMPLTYPEFLAG_FDEFAULT});

    // Order is significant: references 1 and 2 and the defects address the types by these
    // positions 0 to 3.
    library.types = {iface, enumeration, events, coclass};
    return library;
}

std::vector<uint8_t> GoldenBytes()
{
    // A missing file yields an empty vector; EveryCutAndEveryDamagedByteIsSafe catches that with
    // its size assertion.
    std::ifstream in(std::string(FLX_IDL_GOLDEN_DIR) + "/capture_sample.tlb", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the value little-endian, lowest byte first: 0x10000 at `at` becomes 00 00 01 00.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(TypeLibraryFormat, WrittenLibraryReadsBackTheSame)
{
    fmt::Library library = SampleLibrary();

    std::vector<uint8_t> bytes = fmt::Write(library);
    platform::Result<fmt::Library> read = fmt::Read(bytes);

    ASSERT_TRUE(read.Ok());
    EXPECT_TRUE(read.Value() == library);
    // Writing the read copy must give the same bytes as writing the original.
    EXPECT_EQ(fmt::Write(read.Value()), bytes) << "writing is deterministic";
    EXPECT_TRUE(fmt::HasMagic(bytes));
}

TEST(TypeLibraryFormat, LaterMinorVersionIsReadAndOtherMajorIsUnsupported)
{
    std::vector<uint8_t> bytes = fmt::Write(SampleLibrary());

    // Byte 10 holds the minor version and byte 8 the major. A later minor version is still read.
    bytes[10] = 7;  // minor
    EXPECT_TRUE(fmt::Read(bytes).Ok());
    // The minor change stays in place, so only the major version separates this refusal from the
    // accepted read above; it is reported as ERROR_NOT_SUPPORTED, not ERROR_BAD_FORMAT.
    bytes[8] = 2;  // major
    platform::Result<fmt::Library> read = fmt::Read(bytes);
    ASSERT_FALSE(read.Ok());
    EXPECT_EQ(read.Error(), ERROR_NOT_SUPPORTED);
}

// Libraries that the writer lays out faithfully but that break a rule of the format.
struct ModelDefect {
    const char* what;
    // Captureless lambdas in kModelDefects convert to this function pointer; each one edits a
    // fresh SampleLibrary.
    void (*apply)(fmt::Library&);
};

// Indexes in these edits follow SampleLibrary's layout: type 0 is the interface, 1 the
// enumeration, 2 the dispinterface and 3 the coclass.
const ModelDefect kModelDefects[] = {
    {"type description refers to itself", [](fmt::Library& l) { l.typeDescs[2].target = 2; }},
    {"type description refers forward", [](fmt::Library& l) { l.typeDescs[2].target = 5; }},
    {"user-defined type without reference", [](fmt::Library& l) { l.typeDescs[6].target = 9; }},
    {"scalar with a target", [](fmt::Library& l) { l.typeDescs[1].target = 0; }},
    {"unknown VARTYPE", [](fmt::Library& l) { l.typeDescs[1].vt = 0x40; }},
    {"reference to a missing type", [](fmt::Library& l) { l.references[1].type = 4; }},
    {"reference to a missing import", [](fmt::Library& l) { l.references[0].import = 1; }},
    {"function result out of range", [](fmt::Library& l) { l.types[0].functions[0].returnType = 99; }},
    {"parameter type out of range", [](fmt::Library& l) { l.types[0].functions[0].params[0].type = 99; }},
    {"retval that is no pointer", [](fmt::Library& l) { l.types[0].functions[0].params[1].type = 1; }},
    {"default without flag", [](fmt::Library& l) { l.types[0].functions[1].params[0].flags = PARAMFLAG_FIN; }},
    {"flag without default", [](fmt::Library& l) { l.types[0].functions[1].params[0].defaultValue = fmt::kNone; }},
    {"default value out of range", [](fmt::Library& l) { l.types[0].functions[1].params[0].defaultValue = 70; }},
    {"unknown invoke kind", [](fmt::Library& l) { l.types[0].functions[0].invkind = 3; }},
    {"slot beyond the table", [](fmt::Library& l) { l.types[0].functions[1].vtableSlot = 9; }},
    {"more optional parameters than parameters", [](fmt::Library& l) { l.types[0].functions[1].paramsOpt = 2; }},
    {"unknown type kind", [](fmt::Library& l) { l.types[1].kind = TKIND_RECORD; }},
    {"enumeration with functions", [](fmt::Library& l) { l.types[1].functions.push_back(l.types[0].functions[0]); }},
    {"interface with two bases",
     [](fmt::Library& l) {
         l.types[0].implTypes.push_back({0, 0});
     }},
    {"constant without value", [](fmt::Library& l) { l.types[1].variables[0].value = fmt::kNone; }},
    {"dispatch property with value", [](fmt::Library& l) { l.types[2].variables[0].value = 0; }},
    {"integer value out of its range", [](fmt::Library& l) { l.values[6].integer = 256; }},
    {"boolean neither true nor false", [](fmt::Library& l) { l.values[5].integer = 1; }},
    {"string not UTF-8", [](fmt::Library& l) { l.types[0].name = "bad\xC3"; }},
    {"interface based on a coclass",
     [](fmt::Library& l) {
         // Adds reference 3, pointing at the coclass (type 3), and makes it the interface's base.
         l.references.push_back({fmt::kNone, 3, {}, {}});
         l.types[0].implTypes[0].reference = 3;
     }},
    {"interfaces based on each other",
     [](fmt::Library& l) {
         // Replaces the enumeration with a copy of the interface (GUID cleared), then adds
         // reference 3 pointing at type 1. Type 0 then bases on type 1 and type 1 on type 0
         // through reference 1, a cycle.
         l.types[1] = l.types[0];
         l.types[1].guid = {};
         l.references.push_back({fmt::kNone, 1, {}, {}});
         l.types[0].implTypes[0].reference = 3;
         l.types[1].implTypes[0].reference = 1;
     }},
};

TEST(TypeLibraryFormat, LibrariesBreakingARuleAreRefused)
{
    for (const ModelDefect& defect : kModelDefects) {
        SCOPED_TRACE(defect.what);
        fmt::Library library = SampleLibrary();
        defect.apply(library);

        // Write lays the defective model out as given, so the refusal must come from Read's own
        // checks.
        platform::Result<fmt::Library> read = fmt::Read(fmt::Write(library));

        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.Error(), ERROR_BAD_FORMAT);
    }
}

TEST(TypeLibraryFormat, DamagedLayoutIsRefused)
{
    const std::vector<uint8_t> good = fmt::Write(SampleLibrary());
    // The section table starts at byte 48 with 8 bytes per entry, an offset followed by a second
    // word, which for entry 0 (the string pool) is its size.
    constexpr size_t kSectionTable = 48;
    struct ByteDefect {
        const char* what;
        void (*apply)(std::vector<uint8_t>&);
    };
    const ByteDefect defects[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"size larger than data", [](std::vector<uint8_t>& b) { PutU32(b, 12, static_cast<uint32_t>(b.size() + 4)); }},
        {"trailing bytes", [](std::vector<uint8_t>& b) { b.insert(b.end(), 4, 0); }},
        {"section past the end", [](std::vector<uint8_t>& b) { PutU32(b, kSectionTable + 8 * 6 + 4, 0x10000); }},
        {"section inside the header", [](std::vector<uint8_t>& b) { PutU32(b, kSectionTable + 8 * 1, 16); }},
        {"unaligned section", [](std::vector<uint8_t>& b) { PutU32(b, kSectionTable + 8 * 1, 137); }},
        {"huge count", [](std::vector<uint8_t>& b) { PutU32(b, kSectionTable + 8 * 7 + 4, 0xFFFFFFFF); }},
        {"string pool without terminator",
         [](std::vector<uint8_t>& b) {
             // Only the two low bytes are read, which is enough while the sample's pool offset and
             // size stay below 65536.
             uint32_t offset = b[kSectionTable] | (b[kSectionTable + 1] << 8);
             uint32_t size = b[kSectionTable + 4] | (b[kSectionTable + 5] << 8);
             // Overwrites the whole pool with 'a', so no string in it ends.
             std::memset(&b[offset], 'a', size);
         }},
        {"library name past the pool", [](std::vector<uint8_t>& b) { PutU32(b, 16, 0x7FFFFFFF); }},
        {"absent library name", [](std::vector<uint8_t>& b) { PutU32(b, 16, 0xFFFFFFFF); }},
        {"LIBID index past the table", [](std::vector<uint8_t>& b) { PutU32(b, 32, 50); }},
        {"unknown system kind", [](std::vector<uint8_t>& b) { b[40] = 9; }},
    };
    for (const ByteDefect& defect : defects) {
        SCOPED_TRACE(defect.what);
        // Each defect damages its own copy of the good bytes, so one defect never masks another.
        std::vector<uint8_t> bytes = good;
        defect.apply(bytes);
        platform::Result<fmt::Library> read = fmt::Read(bytes);
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.Error(), ERROR_BAD_FORMAT);
    }
}

// Every cut of a real library is refused, and every single damaged byte is either refused or
// gives a library that is well formed (it writes and reads back the same).
TEST(TypeLibraryFormat, EveryCutAndEveryDamagedByteIsSafe)
{
    const std::vector<uint8_t> golden = GoldenBytes();
    // Fails early when the golden file was not found or is no larger than a header.
    ASSERT_GT(golden.size(), fmt::kHeaderSize);
    ASSERT_TRUE(fmt::Read(golden).Ok());

    // Every strict prefix, from length 0 up to one byte short, must be refused.
    for (size_t length = 0; length < golden.size(); ++length) {
        std::vector<uint8_t> cut(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_FALSE(fmt::Read(cut).Ok()) << "cut at " << length;
    }
    size_t accepted = 0;
    for (size_t offset = 0; offset < golden.size(); ++offset) {
        // Three flips per byte (all bits, the lowest bit, the highest bit), so the loop makes
        // three reads for each byte of the file.
        for (uint8_t mask : {uint8_t {0xFF}, uint8_t {0x01}, uint8_t {0x80}}) {
            std::vector<uint8_t> damaged = golden;
            damaged[offset] ^= mask;
            platform::Result<fmt::Library> read = fmt::Read(damaged);
            if (!read.Ok())
                continue;
            ++accepted;
            // The comparison is against the rewritten bytes, not the golden ones, because an
            // accepted flip may have changed a name or a flag; what counts is that the result is
            // stable through write, read and write.
            std::vector<uint8_t> written = fmt::Write(read.Value());
            platform::Result<fmt::Library> again = fmt::Read(written);
            ASSERT_TRUE(again.Ok()) << "offset " << offset;
            ASSERT_EQ(fmt::Write(again.Value()), written) << "offset " << offset;
        }
    }
    // Guards against a reader that refuses everything, which would pass the loop trivially.
    EXPECT_GT(accepted, 0u) << "names and flags may change without breaking the structure";
}

TEST(TypeLibraryFormat, Utf8Validation)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // The first five texts are valid (the empty one included) and the remaining seven are refused.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},
        {"\x80", false},
        {"\xC0\xAF", false},
        {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    // The text is streamed on failure so the case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(fmt::IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
