// The resource compiler: the blob it writes, the preprocessor's features, its command line, and
// the exact message for each kind of script error.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/settings.h"
#include "compiler.h"
#include "module/resource_table.h"

namespace {

using flx::rc::Compilation;
using flx::rc::CompileOptions;
using flx::rc::MemoryReader;
using platform::module::ResourceKey;
using platform::module::ResourceTable;

// Every test script is s/script.rc, alongside s/ids.h, s/data.bin (the four bytes DATA) and
// inc/other.h, which only the include-directory search can reach.
Compilation CompileText(const std::string& script, const std::string& header = "",
                        CompileOptions options = CompileOptions())
{
    MemoryReader reader;
    reader.Add("s/script.rc", script);
    reader.Add("s/ids.h", header);
    reader.Add("s/data.bin", "DATA");
    reader.Add("inc/other.h", "#define FROM_INCLUDE_DIR 77\n");
    options.script = "s/script.rc";
    return flx::rc::Compile(options, reader);
}

ResourceTable Table(const Compilation& compilation)
{
    // Uses EXPECT rather than ASSERT, which cannot be used in a function that returns a value; on
    // failure it returns an empty table, so lookups report "<missing>".
    EXPECT_TRUE(compilation.ok) << compilation.error;
    auto table = ResourceTable::Parse(compilation.blob);
    EXPECT_TRUE(table.Ok());
    return table.Ok() ? table.Take() : ResourceTable();
}

// Looks up a resource by numeric type, name and language and returns its data as a string, or
// "<missing>" when it is absent.
std::string DataOf(const ResourceTable& table, WORD type, WORD name, WORD language = 0)
{
    auto found = table.Find(ResourceKey {false, type, {}}, ResourceKey {false, name, {}}, language);
    if (!found.Ok())
        return "<missing>";
    auto bytes = table.Data(*found.Value());
    return std::string(bytes.begin(), bytes.end());
}

TEST(ResourceCompiler, WritesTheBlobLayout)
{
    // One named-type resource and one RCDATA resource in language 0x409 (9, 1); the expected bytes
    // are built by hand below.
    Compilation compilation = CompileText("LANGUAGE 9, 1\nName \"My Type\" { \"x\" }\n3 RCDATA { 7 }\n");
    ASSERT_TRUE(compilation.ok) << compilation.error;

    std::vector<uint8_t> expected;
    auto word = [&](uint16_t value) {
        expected.push_back(static_cast<uint8_t>(value));
        expected.push_back(static_cast<uint8_t>(value >> 8));
    };
    auto dword = [&](uint32_t value) {
        word(static_cast<uint16_t>(value));
        word(static_cast<uint16_t>(value >> 16));
    };
    auto name = [&](std::u16string text) {
        word(static_cast<uint16_t>(text.size()));
        for (char16_t unit : text)
            word(unit);
    };
    // A 16-byte header, then two 24-byte entries from 16 to 64, then the names and the data.
    for (char c : std::string("FLXR"))
        expected.push_back(static_cast<uint8_t>(c));
    word(1);    // version
    word(16);   // header size
    dword(2);   // entries
    dword(24);  // entry size
    // Integer types sort before named ones.
    dword(10), dword(3), word(0x409), word(0), dword(96), dword(2), dword(0);
    // Named type and name are written as 0x80000000 plus the offset of their length-prefixed text.
    dword(0x80000000u | 64), dword(0x80000000u | 80), word(0x409), word(0), dword(104), dword(1), dword(0);
    name(u"My Type");  // at 64
    // "My Type" takes 2 + 14 bytes, from 64 to 80; "Name" takes 2 + 8 bytes, from 80 to 90.
    name(u"Name");     // at 80
    // The data begins at 96 after zero padding; the word 7 ends at 98 and is padded to 104, where
    // the single narrow byte 'x' goes.
    expected.resize(96, 0);
    word(7);
    expected.resize(104, 0);
    expected.push_back('x');
    EXPECT_EQ(compilation.blob, expected);
}

TEST(ResourceCompiler, PreprocessesLikeAResourceScript)
{
    const std::string header = "#pragma once\n"
                               "extern int ignoredDeclaration(void);   /* C declarations are skipped */\n"
                               "#define BASE 100\n"
                               "#define NEXT (BASE + 1)\n"
                               "#define CALL(x) x\n"
                               "#ifndef MISSING\n#define PICKED 1\n#else\n#define PICKED 2\n#endif\n";
    const std::string script = "#include \"ids.h\"\n"
                               "#include \"ids.h\"\n"
                               "#include <other.h>\n"
                               "#if defined(PICKED) && PICKED == 1\n"
                               "NEXT RCDATA { \"next\" }\n"
                               "#elif 1\n"
                               "NEXT RCDATA { \"wrong\" }\n"
                               "#endif\n"
                               "#ifdef FROM_COMMAND_LINE\n"
                               "FROM_COMMAND_LINE RCDATA { \"defined\" }\n"
                               "#endif\n"
                               "FROM_INCLUDE_DIR RCDATA \\\n"
                               "  \"data.bin\"\n"
                               "5 RCDATA { WS_CHILD | WS_VISIBLE, 2 * 3L, -1 }\n";
    CompileOptions options;
    options.includeDirectories = {"inc"};
    options.defines = {{"FROM_COMMAND_LINE", "55"}};
    Compilation compilation = CompileText(script, header, options);
    ResourceTable table = Table(compilation);
    EXPECT_EQ(DataOf(table, 10, 101), "next");
    EXPECT_EQ(DataOf(table, 10, 55), "defined");
    EXPECT_EQ(DataOf(table, 10, 77), "DATA");
    // WS_CHILD | WS_VISIBLE written as a word keeps only its low 16 bits, which are zero; 2 * 3L
    // is the dword 6 and -1 is the word FFFF.
    EXPECT_EQ(DataOf(table, 10, 5), std::string("\x00\x00\x06\x00\x00\x00\xFF\xFF", 8)) << "words, a dword, a word";
    // ids.h appears only once although it is included twice.
    EXPECT_EQ(compilation.filesRead,
              (std::vector<std::string> {"s/script.rc", "s/ids.h", "inc/other.h", "s/data.bin"}));
}

TEST(ResourceCompiler, ReportsFileLineAndProblem)
{
    struct Case {
        std::string script;
        std::string message;
        std::string header = "";
    };
    // Each case gives the script, the exact first error message and, when needed, the contents of
    // s/ids.h.
    const Case cases[] = {
        {"1 RCDATA { 1, 2", "s/script.rc:1: error: expected '}' or END, found the end of the file"},
        {"\n1 RCDATA \"missing.bin\"", "s/script.rc:2: error: cannot open file 'missing.bin'"},
        {"#include \"nothere.h\"", "s/script.rc:1: error: cannot open include file 'nothere.h'"},
        {"#include \"script.rc\"", "s/script.rc:1: error: #include nested too deeply"},
        {"\n\n1 DIALOGEX 0, 0, 10\n", "s/script.rc:3: error: expected ',', found the end of the file"},
        {"1 ICON \"x.ico\"", "s/script.rc:1: error: ICON resources are not supported"},
        {"1 0 \"data.bin\"", "s/script.rc:1: error: resource type 0 is out of range 1-65535"},
        {"1 DIALOGEX 0, 0, 10, 10\nSTYLE DS_SETFONT\nBEGIN\nEND",
         "s/script.rc:2: error: the style has DS_SETFONT but the dialog has no FONT statement"},
        {"1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  BUTTONX \"a\", 1, 0, 0, 1, 1\nEND",
         "s/script.rc:3: error: unknown control 'BUTTONX'"},
        {"1 DIALOGEX 0, 0, 40000, 10\n{\n}",
         "s/script.rc:1: error: the dialog's width 40000 is out of range -32768 to 32767"},
        {"1 DIALOG 0, 0, 1, 1 { LTEXT \"a\" 1, 0, 0, 1, 1 }", "s/script.rc:1: error: expected ',', found '1'"},
        {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND", "s/script.rc:4: error: string 1 is already defined (line 3)"},
        {"STRINGTABLE { 1 }", "s/script.rc:1: error: expected the string's text in quotes, found '}'"},
        {"1 RCDATA { 1 }\n1 RCDATA { 2 }",
         "s/script.rc:2: error: resource 1 of type 10 is already defined for this language (s/script.rc:1)"},
        {"1 RCDATA { UNKNOWN_NAME }", "s/script.rc:1: error: unknown name 'UNKNOWN_NAME'"},
        {"1 RCDATA { 1 / 0 }", "s/script.rc:1: error: division by zero"},
        {"1 RCDATA { 0x100000000 }", "s/script.rc:1: error: number '0x100000000' does not fit in 32 bits"},
        {"1 RCDATA { \"abc }", "s/script.rc:1: error: unterminated string"},
        {"1 RCDATA { @ }", "s/script.rc:1: error: unexpected character '@'"},
        {"LANGUAGE 0x400, 0", "s/script.rc:1: error: the primary language 1024 is out of range 0 to 1023"},
        {"/* never closed\n1 RCDATA { 1 }", "s/script.rc:1: error: unterminated comment"},
        {"#if 1\n1 RCDATA { 1 }\n", "s/script.rc:1: error: #if without #endif"},
        {"\n#endif", "s/script.rc:2: error: #endif without #if"},
        {"#define F(x) x", "s/script.rc:1: error: function-like macros are not supported"},
        {"#bogus", "s/script.rc:1: error: unknown directive '#bogus'"},
        {"#include \"ids.h\"", "s/ids.h:2: error: #error broken header", "#define A 1\n#error broken header\n"},
        {"#define LOOP LOOP + 1\n1 RCDATA { LOOP }", "s/script.rc:2: error: unknown name 'LOOP'"},
    };
    // Every case must fail with exactly its message and leave no blob.
    for (const Case& c : cases) {
        Compilation compilation = CompileText(c.script, c.header);
        EXPECT_FALSE(compilation.ok) << c.script;
        EXPECT_EQ(compilation.error, c.message) << c.script;
        EXPECT_TRUE(compilation.blob.empty());
    }
}

class CompilerCommand : public testing::Test {
protected:
    // Each test starts from an empty directory under the prefix directory, with a sub directory
    // for included and data files.
    void SetUp() override
    {
        directory_ = std::filesystem::path(platform::PrefixDirectory()) / "compiler-command";
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_ / "sub");
    }
    void Write(const std::string& name, const std::string& contents)
    {
        // The temporary stream is flushed and closed at the end of the statement, before the
        // compiler reads the file.
        std::ofstream(directory_ / name, std::ios::binary) << contents;
    }
    std::string Path(const std::string& name) const { return (directory_ / name).string(); }

    std::filesystem::path directory_;
};

TEST_F(CompilerCommand, WritesBlobAndDepfileOnlyOnSuccess)
{
    Write("sub/ids.h", "#define ID 7\n");
    Write("sub/payload.txt", "payload");
    Write("good.rc", "#include \"sub/ids.h\"\nID RCDATA \"sub/payload.txt\"\n");
    Write("bad.rc", "#include \"sub/ids.h\"\nID RCDATA \"sub/absent.txt\"\n");

    std::ostringstream errors;
    EXPECT_EQ(flx::rc::RunCompiler({"-o", Path("good.bin"), "--depfile", Path("good.d"), Path("good.rc")}, errors), 0)
        << errors.str();
    EXPECT_TRUE(std::filesystem::exists(Path("good.bin")));
    std::ifstream depfile(Path("good.d"));
    std::string rule((std::istreambuf_iterator<char>(depfile)), std::istreambuf_iterator<char>());
    // The depfile must name the script, the header it includes and the data file, all as full
    // paths.
    for (const char* file : {"good.rc", "sub/ids.h", "sub/payload.txt"})
        EXPECT_NE(rule.find(Path(file)), std::string::npos) << file << " in " << rule;

    // The same error stream is reused, and the message is found by search, so any output from the
    // first run does not matter.
    EXPECT_EQ(flx::rc::RunCompiler({"-o", Path("bad.bin"), "--depfile", Path("bad.d"), Path("bad.rc")}, errors), 1);
    EXPECT_NE(errors.str().find(Path("bad.rc") + ":2: error: cannot open file 'sub/absent.txt'"), std::string::npos)
        << errors.str();
    // A failed compilation leaves neither the blob nor the depfile.
    EXPECT_FALSE(std::filesystem::exists(Path("bad.bin")));
    EXPECT_FALSE(std::filesystem::exists(Path("bad.d")));

    std::ostringstream usage;
    // Without -o the command fails with exit code 2 and prints usage.
    EXPECT_EQ(flx::rc::RunCompiler({Path("good.rc")}, usage), 2) << "no output named";
    EXPECT_NE(usage.str().find("usage:"), std::string::npos);
}

}  // namespace
