// The registrar: real registration scripts written and removed with every key and value checked;
// syntax errors and unknown variables that write nothing; a failed write taken back; scripts read
// from a module's REGISTRY resource; runs from several threads at once.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "atl/registrar.h"
#include "automation/automation.h"
#include "base/codepage.h"
#include "registry/registry.h"
#include "registry_dump.h"

using platform::atl::RegistrarMode;
using platform::atl::RegistrarVariables;
using platform::atl::RunRegistrarResource;
using platform::atl::RunRegistrarScript;

namespace {

constexpr const char* kAppId = "{8F0E5D1C-2B7A-4C3E-9D6F-1A2B3C4D5E6F}";
constexpr const char* kClsid = "{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1004}";
// This value differs from kClsid only at the end, so a script keyed on kClsid must leave this
// class's keys alone in both modes.
constexpr const char* kOtherClsid = "{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A10FF}";
constexpr const char* kModule = "/opt/flx/lib/Framelynx.so";

RegistrarVariables Variables()
{
    // MODULEGUID reuses kAppId, which is why the expected TypeLib value is written as <APPID>.
    // MODULE and MODULE_RAW hold the same path.
    return {{"APPID", kAppId},     {"CLSID", kClsid},       {"FriendlyName", "VideoCapture Object"},
            {"MODULE", kModule},   {"MODULE_RAW", kModule}, {"MODULETYPE", "InprocServer32"},
            {"MODULEGUID", kAppId}};
}

// Creates the keys named by full paths such as "HKCU\Software\Other".
void CreateKeys(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        // The path is split at its first backslash. For example, "HKCU\Software\Other" gives the
        // root name "HKCU", looked up in kRoots, and the subpath "Software\Other".
        size_t separator = path.find('\\');
        std::string rootName = path.substr(0, separator);
        HKEY root = nullptr;
        for (const atl_test::NamedRoot& named : atl_test::kRoots)
            if (rootName == named.name)
                root = named.key;
        ASSERT_NE(root, nullptr) << path;
        HKEY key = nullptr;
        // RegCreateKeyExA creates every missing key along the subpath, so a single entry such as
        // "...\Stale\Below" also creates "Stale".
        ASSERT_EQ(
            RegCreateKeyExA(root, path.c_str() + separator + 1, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS)
            << path;
        RegCloseKey(key);
    }
}

// Replaces the placeholders <APPID>, <CLSID>, <OTHER> and <MODULE> of expected lines.
std::vector<std::string> Expand(const std::vector<std::string>& lines)
{
    std::vector<std::string> expanded;
    // The line is taken by value so it can be edited in place before it is stored.
    for (std::string line : lines) {
        for (auto [placeholder, value] : {std::pair {"<APPID>", kAppId}, std::pair {"<CLSID>", kClsid},
                                          std::pair {"<OTHER>", kOtherClsid}, std::pair {"<MODULE>", kModule}}) {
            // The search restarts from the beginning after each replacement. This ends because no
            // replacement value contains a placeholder. For example, "HKCR\AppID\<APPID>" becomes
            // "HKCR\AppID\" followed by kAppId.
            for (size_t at = line.find(placeholder); at != std::string::npos; at = line.find(placeholder))
                line.replace(at, std::string(placeholder).size(), value);
        }
        expanded.push_back(line);
    }
    return expanded;
}

class Registrar : public ::testing::Test {
protected:
    // Each test starts from an empty registry, which the exact dump comparisons rely on.
    void SetUp() override { atl_test::ClearRegistry(); }
};

// --- Scripts written and removed ------------------------------------------------------------------

struct ScriptCase {
    const char* name;
    const char* script;
    // These keys are created before the script runs, to show what write and remove do to keys the
    // script did not create.
    std::vector<std::string> before;       // keys that exist beforehand
    std::vector<std::string> afterWrite;   // every key and value after write mode
    std::vector<std::string> afterRemove;  // ... and after remove mode
};

// In ApplicationIdentity, the NoRemove AppID key survives removal. In
// ClassEntriesOverAnOlderRegistration, ForceRemove on the class key drops the existing Stale\Below
// subtree during the write, while the other class's keys survive both modes.
const ScriptCase kScriptCases[] = {
    {"ApplicationIdentity",
     R"(HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'Framelynx'
        'Framelynx.DLL'
        {
            val AppID = s '%APPID%'
        }
    }
})",
     {},
     {"HKCR\\AppID", "HKCR\\AppID\\Framelynx.DLL", "HKCR\\AppID\\Framelynx.DLL: AppID = s '<APPID>'",
      "HKCR\\AppID\\<APPID>", "HKCR\\AppID\\<APPID>: @ = s 'Framelynx'"},
     {"HKCR\\AppID"}},

    {"ClassEntriesOverAnOlderRegistration",
     R"(HKCR
{
    Framelynx.VideoCapture.1 = s '%FriendlyName%'
    {
        CLSID = s '%CLSID%'
    }
    Framelynx.VideoCapture = s '%FriendlyName%'
    {
        CLSID = s '%CLSID%'
        CurVer = s 'Framelynx.VideoCapture.1'
    }
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s '%FriendlyName%'
        {
            ProgID = s 'Framelynx.VideoCapture.1'
            VersionIndependentProgID = s 'Framelynx.VideoCapture'
            ForceRemove Programmable
            %MODULETYPE% = s '%MODULE%'
            {
                val ThreadingModel = s 'apartment'
            }
            val AppID = s '%APPID%'
            TypeLib = s '%MODULEGUID%'
        }
    }
})",
     {"HKCR\\CLSID\\<CLSID>\\Stale\\Below", "HKCR\\CLSID\\<OTHER>\\InprocServer32"},
     {"HKCR\\CLSID",
      "HKCR\\CLSID\\<CLSID>",
      "HKCR\\CLSID\\<CLSID>: @ = s 'VideoCapture Object'",
      "HKCR\\CLSID\\<CLSID>: AppID = s '<APPID>'",
      "HKCR\\CLSID\\<CLSID>\\InprocServer32",
      "HKCR\\CLSID\\<CLSID>\\InprocServer32: @ = s '<MODULE>'",
      "HKCR\\CLSID\\<CLSID>\\InprocServer32: ThreadingModel = s 'apartment'",
      "HKCR\\CLSID\\<CLSID>\\ProgID",
      "HKCR\\CLSID\\<CLSID>\\ProgID: @ = s 'Framelynx.VideoCapture.1'",
      "HKCR\\CLSID\\<CLSID>\\Programmable",
      "HKCR\\CLSID\\<CLSID>\\TypeLib",
      "HKCR\\CLSID\\<CLSID>\\TypeLib: @ = s '<APPID>'",
      "HKCR\\CLSID\\<CLSID>\\VersionIndependentProgID",
      "HKCR\\CLSID\\<CLSID>\\VersionIndependentProgID: @ = s 'Framelynx.VideoCapture'",
      "HKCR\\CLSID\\<OTHER>",
      "HKCR\\CLSID\\<OTHER>\\InprocServer32",
      "HKCR\\Framelynx.VideoCapture",
      "HKCR\\Framelynx.VideoCapture: @ = s 'VideoCapture Object'",
      "HKCR\\Framelynx.VideoCapture\\CLSID",
      "HKCR\\Framelynx.VideoCapture\\CLSID: @ = s '<CLSID>'",
      "HKCR\\Framelynx.VideoCapture\\CurVer",
      "HKCR\\Framelynx.VideoCapture\\CurVer: @ = s 'Framelynx.VideoCapture.1'",
      "HKCR\\Framelynx.VideoCapture.1",
      "HKCR\\Framelynx.VideoCapture.1: @ = s 'VideoCapture Object'",
      "HKCR\\Framelynx.VideoCapture.1\\CLSID",
      "HKCR\\Framelynx.VideoCapture.1\\CLSID: @ = s '<CLSID>'"},
     {"HKCR\\CLSID", "HKCR\\CLSID\\<OTHER>", "HKCR\\CLSID\\<OTHER>\\InprocServer32"}},

    {"EveryKeyword",
     R"(HKEY_CURRENT_USER
{
    noremove Software
    {
        val Marker = s 'set by the script'
        ForceRemove 'Framelynx Test' = s 'It''s 100%% done'
        {
            val Count = d '42'
            val Mask = d '&Hff00'
            val Blob = b '00FFa5'
            val List = m 'one\0two\0three'
            {6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1001} = s '%module%'
            Prog.Id.1
            {
                Nested { Deeper = d '0' }
            }
        }
        DELETE Obsolete
    }
}
hklm
{
    'Quoted ''Name''' { val Path = s '%Module_Raw%' }
})",
     {"HKCU\\Software\\Obsolete\\Below", "HKCU\\Software\\Framelynx Test\\Stale", "HKCU\\Software\\Other"},
     {"HKCU\\Software", "HKCU\\Software: Marker = s 'set by the script'", "HKCU\\Software\\Framelynx Test",
      "HKCU\\Software\\Framelynx Test: @ = s 'It's 100% done'", "HKCU\\Software\\Framelynx Test: Count = d '42'",
      "HKCU\\Software\\Framelynx Test: Mask = d '65280'", "HKCU\\Software\\Framelynx Test: Blob = b '00ffa5'",
      "HKCU\\Software\\Framelynx Test: List = m 'one\\0two\\0three'", "HKCU\\Software\\Framelynx Test\\Prog.Id.1",
      "HKCU\\Software\\Framelynx Test\\Prog.Id.1\\Nested", "HKCU\\Software\\Framelynx Test\\Prog.Id.1\\Nested\\Deeper",
      "HKCU\\Software\\Framelynx Test\\Prog.Id.1\\Nested\\Deeper: @ = d '0'",
      "HKCU\\Software\\Framelynx Test\\{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1001}",
      "HKCU\\Software\\Framelynx Test\\{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1001}: @ = s '<MODULE>'",
      "HKCU\\Software\\Other", "HKLM\\Quoted 'Name'", "HKLM\\Quoted 'Name': Path = s '<MODULE>'"},
     {"HKCU\\Software", "HKCU\\Software\\Other"}},

    {"RemoveKeepsKeysWithForeignSubkeys",
     R"(HKCU { Vendor { Product = s 'x' } })",
     {"HKCU\\Vendor\\OtherProduct"},
     {"HKCU\\Vendor", "HKCU\\Vendor\\OtherProduct", "HKCU\\Vendor\\Product", "HKCU\\Vendor\\Product: @ = s 'x'"},
     {"HKCU\\Vendor", "HKCU\\Vendor\\OtherProduct"}},
};

class RegistrarScripts : public Registrar, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(RegistrarScripts, WriteThenRemoveLeavesExactlyTheExpectedKeys)
{
    const ScriptCase& test = GetParam();
    // The keys that exist beforehand are expanded the same way as the expected lines, so a
    // placeholder here names the same key.
    CreateKeys(Expand(test.before));

    // The message starts non-empty so the test can see that a successful run clears it.
    std::string message = "untouched";
    EXPECT_HRESULT_EQ(RunRegistrarScript(test.script, Variables(), RegistrarMode::Write, &message), S_OK) << message;
    EXPECT_EQ(message, "");
    // In EveryKeyword, a doubled quote gives one quote, %% gives %, d '&Hff00' is stored as 65280,
    // and the binary data is dumped in lower case. DELETE drops Obsolete with its subkey.
    // Keywords, roots and variable names match in any case, as with %module% and %Module_Raw%.
    EXPECT_EQ(atl_test::Joined(atl_test::DumpRegistry()), atl_test::Joined(Expand(test.afterWrite)));

    EXPECT_HRESULT_EQ(RunRegistrarScript(test.script, Variables(), RegistrarMode::Remove, &message), S_OK) << message;
    // Removal deletes what the script wrote but keeps NoRemove keys and any key that still holds
    // subkeys the script did not write, such as Vendor with OtherProduct.
    EXPECT_EQ(atl_test::Joined(atl_test::DumpRegistry()), atl_test::Joined(Expand(test.afterRemove)));
}

INSTANTIATE_TEST_SUITE_P(Table, RegistrarScripts, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Registrar, RemovingWhatWasNeverWrittenSucceedsAndChangesNothing)
{
    CreateKeys({"HKCU\\Unrelated"});

    // This uses the ClassEntriesOverAnOlderRegistration script. Removing keys that do not exist is
    // not an error, and removal creates nothing, not even the NoRemove CLSID key.
    EXPECT_HRESULT_EQ(RunRegistrarScript(kScriptCases[1].script, Variables(), RegistrarMode::Remove), S_OK);

    EXPECT_EQ(atl_test::DumpRegistry(), std::vector<std::string> {"HKCU\\Unrelated"});
}

// --- Scripts that are refused before anything is written ------------------------------------------

struct RefusedCase {
    // Line numbers in the expected messages count from 2 for this reason, or from 3 when the case
    // itself holds a newline.
    const char* script;  // follows a valid first tree, so its lines count from 2
    HRESULT result;
    const char* message;
};

// This is bound to the variable "long" and used as %LONG%, which relies on variable names matching
// in any case. The name it produces, 5000 bytes long, is over the 4096-byte limit.
const std::string kLongName(5000, 'x');

// Syntax errors give DISP_E_EXCEPTION and unknown variables give E_FAIL. The nesting case opens 33
// blocks under HKCR, one more than the limit of 32.
const RefusedCase kRefusedCases[] = {
    {"HKXX { A }", DISP_E_EXCEPTION, "line 2: unknown root key 'HKXX'"},
    {"HKCC { A }", DISP_E_EXCEPTION, "line 2: the root key HKCC does not exist on this platform"},
    {"HKCR A", DISP_E_EXCEPTION, "line 2: expected '{' after the root key HKCR, found 'A'"},
    {"HKCR {\n A\n", DISP_E_EXCEPTION, "line 2: the '{' here has no closing '}'"},
    {"HKCR { A } }", DISP_E_EXCEPTION, "line 2: expected a root key such as HKCR, found '}'"},
    {"HKCR { val X }", DISP_E_EXCEPTION, "line 2: expected '=' and the data of the value X, found '}'"},
    {"HKCR { val X = s 'y' { } }", DISP_E_EXCEPTION, "line 2: the value X cannot have entries in braces"},
    {"HKCR { A = q 'x' }", DISP_E_EXCEPTION, "line 2: unknown type 'q' (expected s, d, b or m)"},
    {"HKCR { A = s x }", DISP_E_EXCEPTION, "line 2: expected the data as a quoted string after the type s, found 'x'"},
    {"HKCR { A = d '12x' }", DISP_E_EXCEPTION, "line 2: '12x' is not a number"},
    {"HKCR { A = d '4294967296' }", DISP_E_EXCEPTION, "line 2: the number '4294967296' does not fit in 32 bits"},
    {"HKCR { A = d '&H' }", DISP_E_EXCEPTION, "line 2: '&H' is not a number"},
    {"HKCR { A = b 'abc' }", DISP_E_EXCEPTION, "line 2: binary data 'abc' has an odd number of hexadecimal digits"},
    {"HKCR { A = b 'zz' }", DISP_E_EXCEPTION, "line 2: binary data 'zz' holds a character"},
    {"HKCR { A = m 'a\\0\\0b' }", DISP_E_EXCEPTION, "line 2: the multi-string 'a\\0\\0b' has an empty item"},
    {"HKCR { A = s 'open }", DISP_E_EXCEPTION, "line 2: a string that starts here has no closing quote"},
    {"HKCR { NoRemove ForceRemove A }", DISP_E_EXCEPTION, "line 2: only one of NoRemove, ForceRemove, val and Delete"},
    {"HKCR { Delete A = s 'x' }", DISP_E_EXCEPTION, "line 2: Delete takes a key name only"},
    {"HKCR { '' }", DISP_E_EXCEPTION, "line 2: a key name is empty"},
    {"HKCR { {6F1C9A20 }", DISP_E_EXCEPTION, "line 2: the name {6F1C9A20 starts with '{' but has no closing '}'"},
    {"HKCR { A = s '100% done' }", DISP_E_EXCEPTION, "line 2: the '%' in the string '100% done' starts a variable"},
    {"HKCR { A = s '\x01' }", DISP_E_EXCEPTION, "line 2: control character 1 in a string"},
    {"HKCR { A { B { C { D { E { F { G { H { I { J { K { L { M { N { O { P { Q { R { S { T { U { V { W { X { Y { Z "
     "{ AA { AB { AC { AD { AE { AF { AG } } } } } } } } } } } } } } } } } } } } } } } } } } } } } } } } }",
     DISP_E_EXCEPTION, "line 2: blocks are nested more than 32 deep"},
    {"HKCR { '%LONG%' }", DISP_E_EXCEPTION, "line 2: a name or string is longer than 4096 bytes"},
    {"HKCR {\n A = s '%MISSING%' }", E_FAIL, "line 3: unknown variable %MISSING%"},
    {"HKCR { %Clsid% { %NotThere% } }", E_FAIL, "line 2: unknown variable %NotThere%"},
};

class RegistrarRefuses : public Registrar, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RegistrarRefuses, WithItsCodeAndMessageAndWritesNothing)
{
    const RefusedCase& test = GetParam();
    RegistrarVariables variables = Variables();
    variables.Set("long", kLongName);
    // On its own, the valid first tree would write HKCU\Written. The empty dump below therefore
    // shows that the whole script is checked before any write, in both modes.
    std::string script = std::string("HKCU { Written = s 'no' }\n") + test.script;

    std::string message;
    for (RegistrarMode mode : {RegistrarMode::Write, RegistrarMode::Remove}) {
        EXPECT_EQ(RunRegistrarScript(script, variables, mode, &message), test.result) << script;
        // The test searches for the text, so the message may hold more than the expected part.
        EXPECT_NE(message.find(test.message), std::string::npos) << "message: " << message;
        EXPECT_EQ(atl_test::DumpRegistry(), std::vector<std::string> {});
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RegistrarRefuses, ::testing::ValuesIn(kRefusedCases));

TEST_F(Registrar, AnEmptyScriptIsRefused)
{
    std::string message;
    EXPECT_HRESULT_EQ(RunRegistrarScript(" \n\t", Variables(), RegistrarMode::Write, &message), DISP_E_EXCEPTION);
    EXPECT_EQ(message, "line 2: the script has no root key");
}

TEST_F(Registrar, AFailureLeavesItsMessageAsTheThreadsErrorObject)
{
    std::string message;
    ASSERT_HRESULT_EQ(RunRegistrarScript("HKCR { A = s '%MISSING%' }", Variables(), RegistrarMode::Write, &message),
                      E_FAIL);

    IErrorInfo* info = nullptr;
    // GetErrorInfo with 0 takes the thread's current error object, which the failed run must have
    // set.
    ASSERT_HRESULT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR description = nullptr;
    EXPECT_HRESULT_EQ(info->GetDescription(&description), S_OK);
    char text[256] = {};
    // A length of -1 converts up to and including the terminator; 256 bytes is enough for this
    // short description.
    WideCharToMultiByte(CP_UTF8, 0, description, -1, text, sizeof text, nullptr, nullptr);
    EXPECT_EQ(std::string(text), message);
    EXPECT_EQ(std::string(text), "line 1: unknown variable %MISSING%");
    SysFreeString(description);
    info->Release();
}

// --- A write that fails part of the way -----------------------------------------------------------

TEST_F(Registrar, AFailedWriteRemovesWhatItsTreeWroteAndKeepsEarlierTrees)
{
    // The key name of 256 characters is one more than the registry allows.
    std::string script = "HKCU { First { val A = s 'a' } }\n"
                         "HKCR\n"
                         "{\n"
                         "    Kept = s 'x'\n"
                         "    NoRemove Shared\n"
                         "    {\n"
                         "        Mine = s 'y'\n"
                         "        '" +
                         std::string(256, 'n') +
                         "' = s 'z'\n"
                         "        Never = s 'w'\n"
                         "    }\n"
                         "}\n";

    std::string message;
    // The 256-character name makes the key creation fail with ERROR_INVALID_PARAMETER, and that
    // code is returned as it is.
    EXPECT_EQ(RunRegistrarScript(script, Variables(), RegistrarMode::Write, &message),
              HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));

    EXPECT_NE(message.find("line 8: cannot create the key 'nnn"), std::string::npos) << message;
    EXPECT_EQ(atl_test::DumpRegistry(),
              (std::vector<std::string> {"HKCR\\Shared", "HKCU\\First", "HKCU\\First: A = s 'a'"}));
}

// --- Scripts carried by modules -------------------------------------------------------------------

std::string OwnExecutable()
{
    // /proc/self/exe resolves to the running test binary; the next test expects it to carry
    // REGISTRY resource 101.
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST_F(Registrar, RunsTheRegistryResourceOfAModuleFile)
{
    std::string path = OwnExecutable();

    EXPECT_HRESULT_EQ(RunRegistrarResource(path.c_str(), 101, Variables(), RegistrarMode::Write), S_OK);
    EXPECT_EQ(atl_test::DumpRegistry(),
              Expand({"HKCR\\AppID", "HKCR\\AppID\\<APPID>", "HKCR\\AppID\\<APPID>: @ = s 'Registrar Test'"}));

    EXPECT_HRESULT_EQ(RunRegistrarResource(path.c_str(), 101, Variables(), RegistrarMode::Remove), S_OK);
    EXPECT_EQ(atl_test::DumpRegistry(), std::vector<std::string> {"HKCR\\AppID"});
}

TEST_F(Registrar, AMissingModuleOrResourceFailsWithTheLoadersError)
{
    std::string path = OwnExecutable();
    std::string message;

    // The module exists but has no resource 102, so the loader's error is passed on and the
    // message names the resource.
    EXPECT_EQ(RunRegistrarResource(path.c_str(), 102, Variables(), RegistrarMode::Write, &message),
              HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_NE(message.find("REGISTRY resource 102"), std::string::npos) << message;
    // A path that does not exist gives ERROR_MOD_NOT_FOUND, and a null path gives E_POINTER. None
    // of these writes anything.
    EXPECT_EQ(RunRegistrarResource("/nonexistent/module.so", 101, Variables(), RegistrarMode::Write),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_HRESULT_EQ(RunRegistrarResource(nullptr, 101, Variables(), RegistrarMode::Write), E_POINTER);
    EXPECT_EQ(atl_test::DumpRegistry(), std::vector<std::string> {});
}

// --- Threads --------------------------------------------------------------------------------------

TEST_F(Registrar, ScriptsRunFromSeveralThreadsAtOnceEachApplyInFull)
{
    constexpr int kThreads = 3;
    constexpr int kRounds = 10;
    std::vector<std::thread> threads;
    // Each thread adds to its own element only, indexed by t; each comparison adds 0 or 1.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            RegistrarVariables variables {{"N", std::to_string(t)}};
            // Each thread writes under its own "Thread N" key, while Shared is NoRemove. One
            // thread's removal therefore never deletes the parent of keys that another thread is
            // writing.
            const char* script = "HKCU { NoRemove Shared { 'Thread %N%' { A = s '%N%' B { val C = d '%N%' } } } }";
            for (int round = 0; round < kRounds; ++round) {
                failures[t] += RunRegistrarScript(script, variables, RegistrarMode::Write) != S_OK;
                failures[t] += RunRegistrarScript(script, variables, RegistrarMode::Remove) != S_OK;
            }
            // After its rounds, each thread writes once more, so all three subtrees must be
            // present at the end.
            failures[t] += RunRegistrarScript(script, variables, RegistrarMode::Write) != S_OK;
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    // The expected list follows the dump's order, with each key followed by its values and then
    // its subkeys, because the comparison is element by element.
    std::vector<std::string> expected {"HKCU\\Shared"};
    for (int t = 0; t < kThreads; ++t) {
        std::string key = "HKCU\\Shared\\Thread " + std::to_string(t);
        expected.insert(expected.end(), {key, key + "\\A", key + "\\A: @ = s '" + std::to_string(t) + "'", key + "\\B",
                                         key + "\\B: C = d '" + std::to_string(t) + "'"});
    }
    EXPECT_EQ(atl_test::DumpRegistry(), expected);
}

}  // namespace
