// The IDL compiler's outputs: the golden header and type library, what the type library says, the
// command line, and imports of other IDL files.
//
// The golden files are regenerated with `cmake --build <dir> --target idl_golden_update`; review
// the header's diff before committing them.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/typelib/format/format.h"
#include "automation/typelib/typelib_kinds.h"
#include "compiler.h"
#include "memory_loader.h"

namespace {

namespace fmt = platform::typelib::format;
namespace fs = std::filesystem;

// Directory given at build time by FLX_IDL_GOLDEN_DIR. Each test that compares outputs reads
// capture_sample.idl, capture_sample.h and capture_sample.tlb from it.
const fs::path kGoldenDir = FLX_IDL_GOLDEN_DIR;

// Reads in binary so outputs are compared byte for byte. A file that cannot be opened reads as an
// empty string, so a missing output fails the comparison instead of aborting the test.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compiles the golden IDL in process with a fresh MemoryLoader. The default SYS_WIN32 is the
// target the checked-in files were made for; TargetSystemComesFromTheOption passes another value.
idl::CompileOutput CompileGolden(uint16_t syskind = SYS_WIN32)
{
    idl_test::MemoryLoader loader;
    return idl::Compile(ReadFile(kGoldenDir / "capture_sample.idl"), "capture_sample.idl", loader, syskind);
}

// Parses the compiled type library back into fmt::Library. If reading fails, it records a
// non-fatal failure and returns an empty Library, so callers' later size assertions fail instead
// of indexing into nothing.
fmt::Library GoldenLibrary()
{
    idl::CompileOutput output = CompileGolden();
    platform::Result<fmt::Library> library = fmt::Read(*output.typeLibrary);
    EXPECT_TRUE(library.Ok());
    return library.Ok() ? library.Take() : fmt::Library {};
}

// Runs a command line; its exit status.
int RunCommand(const std::string& command)
{
    // std::system returns a wait status, not the exit code.
    int status = std::system(command.c_str());
    // Gives -1 when the process did not exit normally, for example when it was killed by a signal,
    // so a check for 0 or 1 cannot pass by accident.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes a uniquely named directory for command-line outputs and removes it, with everything in it,
// when it goes out of scope.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        // mkdtemp needs a pattern ending in six X characters and fills them in place, which is why
        // it is given the string's writable buffer.
        std::string pattern = fs::temp_directory_path() / "idl-test-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        // The error code form of remove_all keeps the destructor from throwing if cleanup fails.
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The in-process compiler must reproduce both checked-in files exactly.
TEST(IdlGolden, OutputsMatchTheCheckedInFiles)
{
    idl::CompileOutput output = CompileGolden();

    ASSERT_TRUE(output.typeLibrary.has_value());
    EXPECT_EQ(output.header, ReadFile(kGoldenDir / "capture_sample.h"));
    // The type library is binary, so it is turned into a string to compare it byte for byte with
    // the golden file.
    EXPECT_EQ(std::string(output.typeLibrary->begin(), output.typeLibrary->end()),
              ReadFile(kGoldenDir / "capture_sample.tlb"))
        << "the type library differs from the golden file; regenerate with the idl_golden_update target";
}

// Runs the built compiler executable with the standard library directory on its include path. It
// checks that the command line writes the same bytes as the in-process Compile call.
TEST(IdlGolden, CommandLineWritesTheSameFiles)
{
    // Setup
    TemporaryDirectory dir;
    std::string command = std::string(FLX_MIDL) + " -I " + FLX_STANDARD_LIBRARY_DIR + " --tlb " +
                          (dir.path() / "out.tlb").string() + " --header " + (dir.path() / "out.h").string() + " " +
                          (kGoldenDir / "capture_sample.idl").string();

    // Exercise
    ASSERT_EQ(RunCommand(command), 0);

    // Verification
    EXPECT_EQ(ReadFile(dir.path() / "out.h"), ReadFile(kGoldenDir / "capture_sample.h"));
    EXPECT_EQ(ReadFile(dir.path() / "out.tlb"), ReadFile(kGoldenDir / "capture_sample.tlb"));
}

// FLX_BUILT_HEADER and FLX_BUILT_TLB are the files the build rule produced, checked against the
// same golden files.
TEST(IdlGolden, BuildRuleWritesTheSameFiles)
{
    // flx_add_idl compiled the golden IDL at build time, in another directory than the standard
    // library it imports.
    EXPECT_EQ(ReadFile(FLX_BUILT_HEADER), ReadFile(kGoldenDir / "capture_sample.h"));
    EXPECT_EQ(ReadFile(FLX_BUILT_TLB), ReadFile(kGoldenDir / "capture_sample.tlb"));
}

// A failed compile must exit with status 1, print a file:line error on stderr and leave neither
// output file behind.
TEST(IdlGolden, CommandLineErrorWritesNothing)
{
    // Setup: an IDL file with an error on line 2, and no outputs yet.
    TemporaryDirectory dir;
    std::ofstream(dir.path() / "bad.idl") << "// bad\ninterface {\n";
    std::string command = std::string(FLX_MIDL) + " --tlb " + (dir.path() / "out.tlb").string() + " --header " +
                          (dir.path() / "out.h").string() + " " + (dir.path() / "bad.idl").string() + " 2> " +
                          (dir.path() / "stderr.txt").string();

    // Exercise
    int status = RunCommand(command);

    // Verification
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadFile(dir.path() / "stderr.txt"),
              (dir.path() / "bad.idl").string() + ":2: error: expected interface name, found '{'\n");
    EXPECT_FALSE(fs::exists(dir.path() / "out.tlb"));
    EXPECT_FALSE(fs::exists(dir.path() / "out.h"));
}

// Checks the order of the library's types and, for each one, its kind, flags and member counts.
// The slot counts follow from the bases: the dispinterface has IDispatch's 7 slots, ISampleCapture
// has 7 + 17 = 24, and ISampleSource has IUnknown's 3 + 2 = 5.
TEST(IdlLibrary, HoldsItsOwnTypesThenTheOnesItUses)
{
    fmt::Library library = GoldenLibrary();

    struct Expected {
        const char* name;
        uint16_t kind;
        uint16_t flags;
        size_t functions;
        size_t variables;
        size_t implTypes;
        uint16_t vtableSlots;
    };
    const Expected expected[] = {
        {"_ISampleCaptureEvents", TKIND_DISPATCH, TYPEFLAG_FDISPATCHABLE, 2, 1, 1, 7},
        {"SampleCapture", TKIND_COCLASS, TYPEFLAG_FCANCREATE, 0, 0, 2, 0},
        {"SampleView", TKIND_COCLASS, TYPEFLAG_FCONTROL, 0, 0, 1, 0},
        {"ISampleCapture", TKIND_INTERFACE, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, 17, 0, 1,
         24},
        {"ISampleSource", TKIND_INTERFACE, TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FHIDDEN, 2, 0, 1, 5},
        {"FrameLayout", TKIND_ENUM, 0, 0, 4, 0, 0},
    };
    // Asserted first so the loop never indexes past the end of expected.
    ASSERT_EQ(library.types.size(), std::size(expected));
    for (size_t i = 0; i < library.types.size(); ++i) {
        const fmt::TypeInfo& type = library.types[i];
        // Puts the type's name into any failure message from this iteration.
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(type.name, expected[i].name);
        EXPECT_EQ(type.kind, expected[i].kind);
        EXPECT_EQ(type.flags, expected[i].flags);
        EXPECT_EQ(type.functions.size(), expected[i].functions);
        EXPECT_EQ(type.variables.size(), expected[i].variables);
        EXPECT_EQ(type.implTypes.size(), expected[i].implTypes);
        EXPECT_EQ(type.vtableSlots, expected[i].vtableSlots);
    }
    EXPECT_EQ(library.name, "CaptureSampleLib");
    EXPECT_EQ(library.help, "Capture Sample 1.0 Type Library");
    EXPECT_EQ(library.syskind, SYS_WIN32);
    EXPECT_EQ(library.major, 1);
    EXPECT_EQ(library.minor, 0);
    EXPECT_EQ(library.lcid, 0u);
    // IDispatch comes from the standard library, which is the one import.
    ASSERT_EQ(library.imports.size(), 1u);
    EXPECT_EQ(library.imports[0].file, "stdole2.tlb");
    EXPECT_EQ(library.imports[0].major, 2);
}

TEST(IdlLibrary, DescribesEachMethodOfTheDualInterface)
{
    fmt::Library library = GoldenLibrary();
    ASSERT_EQ(library.types.size(), 6u);
    // Index 3 is ISampleCapture, by the order checked in HoldsItsOwnTypesThenTheOnesItUses.
    const fmt::TypeInfo& capture = library.types[3];

    struct Expected {
        const char* name;
        int32_t memid;
        uint16_t invkind;
        uint16_t flags;
        int16_t paramsOpt;
        std::vector<uint16_t> paramFlags;
    };
    // A retval parameter carries both the out flag and the retval flag.
    constexpr uint16_t in = PARAMFLAG_FIN, out = PARAMFLAG_FOUT, retval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    // Listed in IDL order. The two eventEnabled accessors share id 101. Mix counts one optional
    // parameter and Log has -1, the value automation uses for a vararg method. Reset's two
    // parameters with defaults are flagged optional but leave the count at 0.
    const Expected expected[] = {
        {"Start", 11, INVOKE_FUNC, 0, 0, {in, in, in, in, in, retval}},
        {"Stop", 12, INVOKE_FUNC, 0, 0, {retval}},
        {"ReceiveVideoArray", 13, INVOKE_FUNC, 0, 0, {in | out, retval}},
        {"GetCurrentArray", 14, INVOKE_FUNC, 0, 0, {in | out, out, in | out, retval}},
        {"GetDriverName", 21, INVOKE_FUNC, 0, 0, {in, retval}},
        {"IsStarted", 22, INVOKE_FUNC, 0, 0, {retval}},
        {"captureWidth", 41, INVOKE_PROPERTYGET, 0, 0, {retval}},
        {"eventEnabled", 101, INVOKE_PROPERTYPUT, 0, 0, {in}},
        {"eventEnabled", 101, INVOKE_PROPERTYGET, 0, 0, {retval}},
        {"CaptureCallback", 1001, INVOKE_FUNC, FUNCFLAG_FHIDDEN, 0, {}},
        {"Mix", 50, INVOKE_FUNC, 0, 1, {in, in, in, in, in, in, in, in, in, in, in, in, in | PARAMFLAG_FOPT, retval}},
        {"Objects", 51, INVOKE_FUNC, 0, 0, {in, in, in, out, in | PARAMFLAG_FLCID}},
        {"Log", 52, INVOKE_FUNC, 0, -1, {in, in}},
        {"Source", 53, INVOKE_PROPERTYPUTREF, 0, 0, {in}},
        {"Reset",
         54,
         INVOKE_FUNC,
         FUNCFLAG_FRESTRICTED,
         0,
         {in | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, in | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT}},
        {"Layout", 55, INVOKE_FUNC, 0, 0, {in, in | out, retval}},
        {"Unnumbered", 0x60020010, INVOKE_FUNC, 0, 0, {retval}},
    };
    ASSERT_EQ(capture.functions.size(), std::size(expected));
    for (size_t i = 0; i < capture.functions.size(); ++i) {
        const fmt::Function& function = capture.functions[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(function.name, expected[i].name);
        EXPECT_EQ(function.memid, expected[i].memid);
        EXPECT_EQ(function.invkind, expected[i].invkind);
        EXPECT_EQ(function.flags, expected[i].flags);
        EXPECT_EQ(function.paramsOpt, expected[i].paramsOpt);
        // For example, Start is in slot 7 and the seventeenth function, Unnumbered, is in slot 23.
        // That gives the 24 slots checked in the previous test.
        EXPECT_EQ(function.vtableSlot, 7 + i) << "slots follow IDL order after IDispatch's seven";
        std::vector<uint16_t> flags;
        for (const fmt::Param& param : function.params)
            flags.push_back(param.flags);
        EXPECT_EQ(flags, expected[i].paramFlags);
        // Every method of this interface returns HRESULT, so it is checked once inside the loop.
        EXPECT_EQ(library.typeDescs[function.returnType].vt, fmt::kVtHresult);
    }
    // The put accessor's value has no name; defaults are stored with their types.
    EXPECT_FALSE(capture.functions[7].params[0].name.has_value());
    // Index 14 is Reset, whose parameters have default values.
    const fmt::Function& reset = capture.functions[14];
    // A default value is stored in library.values and found through the parameter's defaultValue
    // index: 5 with an I4 type and "all" with a BSTR type.
    EXPECT_EQ(library.values[reset.params[0].defaultValue], (fmt::Value {fmt::kVtI4, 5, 0, {}}));
    EXPECT_EQ(library.values[reset.params[1].defaultValue], (fmt::Value {fmt::kVtBstr, 0, 0, "all"}));
}

TEST(IdlLibrary, EncodesTypesAsTypeDescriptions)
{
    fmt::Library library = GoldenLibrary();
    ASSERT_EQ(library.types.size(), 6u);
    const fmt::TypeInfo& capture = library.types[3];
    // The chain of VARTYPEs of a type description, outermost first.
    auto chain = [&](uint32_t index) {
        std::vector<uint16_t> vts;
        for (;;) {
            const fmt::TypeDesc& desc = library.typeDescs[index];
            vts.push_back(desc.vt);
            if (desc.vt != fmt::kVtPtr && desc.vt != fmt::kVtSafeArray)
                return vts;
            index = desc.target;
        }
    };
    using V = std::vector<uint16_t>;
    // Index 2 is ReceiveVideoArray, whose in-out parameters are pointers.
    const fmt::Function& receive = capture.functions[2];
    EXPECT_EQ(chain(receive.params[0].type), (V {fmt::kVtPtr, fmt::kVtI4})) << "the typedef resolves to long";
    EXPECT_EQ(chain(receive.params[1].type), (V {fmt::kVtPtr, fmt::kVtSafeArray, fmt::kVtUi1}));
    // Index 11 is Objects. Its first two parameters are interface types with their own VARTYPEs,
    // and the next two go through one and two pointers to a user-defined type.
    const fmt::Function& objects = capture.functions[11];
    EXPECT_EQ(chain(objects.params[0].type), (V {fmt::kVtUnknown}));
    EXPECT_EQ(chain(objects.params[1].type), (V {fmt::kVtDispatch}));
    EXPECT_EQ(chain(objects.params[2].type), (V {fmt::kVtPtr, fmt::kVtUserDefined}));
    EXPECT_EQ(chain(objects.params[3].type), (V {fmt::kVtPtr, fmt::kVtPtr, fmt::kVtUserDefined}));
    const fmt::Function& mix = capture.functions[10];
    V scalars;
    // The test i + 1 < size leaves out the last parameter, the retval, and stays correct for an
    // empty list. Mix has 14 parameters, so 13 scalars are collected.
    for (size_t i = 0; i + 1 < mix.params.size(); ++i)
        scalars.push_back(library.typeDescs[mix.params[i].type].vt);
    EXPECT_EQ(scalars, (V {fmt::kVtI2, fmt::kVtInt, fmt::kVtUi1, fmt::kVtUi2, fmt::kVtUi4, fmt::kVtUi1, fmt::kVtR4,
                           fmt::kVtR8, fmt::kVtDate, fmt::kVtCy, fmt::kVtBstr, fmt::kVtVariant, fmt::kVtVariant}));
    // A user-defined type refers to a type of this library, or to one of an imported library.
    const fmt::Reference& source =
        library.references[library.typeDescs[library.typeDescs[objects.params[2].type].target].target];
    // kNone marks a reference to a type of this library; its type field then indexes
    // library.types.
    EXPECT_EQ(source.import, fmt::kNone);
    EXPECT_EQ(library.types[source.type].name, "ISampleSource");
    const fmt::Reference& base = library.references[capture.implTypes[0].reference];
    // Import 0 is stdole2.tlb, the only import, as checked earlier.
    EXPECT_EQ(base.import, 0u);
    EXPECT_EQ(base.name, "IDispatch");
}

TEST(IdlLibrary, TargetSystemComesFromTheOption)
{
    // Only syskind is checked. The rest of the output is covered by the SYS_WIN32 tests.
    EXPECT_EQ(fmt::Read(*CompileGolden(SYS_WIN64).typeLibrary).Value().syskind, SYS_WIN64);
}

TEST(IdlImport, ImportedFileIsIncludedAndItsInterfacesJoinTheLibrary)
{
    // Setup: other.idl defines an interface that the main file's library uses.
    idl_test::MemoryLoader loader;
    // The imported file exists only in the in-memory loader, which resolves both imports.
    loader.files["other.idl"] = R"(import "oaidl.idl";
[object, uuid(11111111-2222-3333-4444-000000000001), oleautomation] interface IOther : IUnknown { HRESULT Ping(); };
)";
    std::string source = R"(import "other.idl";
[uuid(11111111-2222-3333-4444-000000000002)] library L {
    importlib("stdole2.tlb");
    [uuid(11111111-2222-3333-4444-000000000003)] coclass C { [default] interface IOther; };
};
)";

    // Exercise
    idl::CompileOutput output = idl::Compile(source, "main.idl", loader, SYS_WIN32);

    // Verification: the header includes the other header instead of repeating IOther.
    EXPECT_NE(output.header.find("#include \"other.h\"\n"), std::string::npos);
    // The header includes other.h and does not repeat IOther's declaration.
    EXPECT_EQ(output.header.find("struct IOther :"), std::string::npos);
    fmt::Library library = fmt::Read(*output.typeLibrary).Take();
    // The library holds coclass C and then IOther, which joins the library because C uses it.
    // IOther has IUnknown's 3 slots plus Ping, so 4.
    ASSERT_EQ(library.types.size(), 2u);
    EXPECT_EQ(library.types[1].name, "IOther");
    EXPECT_EQ(library.types[1].vtableSlots, 4);
}

}  // namespace
