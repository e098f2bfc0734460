// flx-regsvr as a real process: its exit status and the words it prints for a module that cannot
// be loaded, lacks the entry point, or whose entry point fails; and its table of status codes.
// Registering a working server is the atl area's end-to-end test.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation.h"
#include "base/errors.h"
#include "../result_text.h"
#include "testing/child_process.h"

using platform::testing::ChildProcess;

namespace {

struct ToolCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* output;  // empty: prints nothing
};

const ToolCase kCases[] = {
    {"FailingRegistration",
     {REGSVR_FAILING},
     1,
     "flx-regsvr: " REGSVR_FAILING ": DllRegisterServer failed with 0x80070005 (access denied)\n"
     "flx-regsvr: the test library refuses to register\n"},
    {"FailingUnregistration",
     {"-u", REGSVR_FAILING},
     1,
     "flx-regsvr: " REGSVR_FAILING ": DllUnregisterServer failed with 0x80040201 (the class could not be "
     "registered)\n"},
    {"MissingEntryPoint",
     {REGSVR_BARE},
     4,
     "flx-regsvr: " REGSVR_BARE ": the entry point DllRegisterServer was not found\n"},
    {"MissingModule",
     {"/nonexistent/server.so"},
     3,
     "flx-regsvr: /nonexistent/server.so: the module could not be loaded: system error 126 (the module or one it "
     "needs was not found)\n"},
    {"NoModule", {}, 2, "usage: flx-regsvr [-u] <module>\n"},
    {"UnknownOption", {"-x", REGSVR_BARE}, 2, "usage: flx-regsvr [-u] <module>\n"},
};

class RegisteringTool : public ::testing::TestWithParam<ToolCase> {};

TEST_P(RegisteringTool, ExitsWithItsStatusAndSaysWhy)
{
    const ToolCase& test = GetParam();

    ChildProcess::Finished run = ChildProcess::Run(REGSVR_TOOL, test.arguments);

    EXPECT_EQ(run.exitCode, test.exitCode);
    std::string output = run.output;
    if (std::string(test.output).starts_with("usage:"))
        output = output.substr(0, output.find('\n') + 1);
    EXPECT_EQ(output, test.output);
}

INSTANTIATE_TEST_SUITE_P(Table, RegisteringTool, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResultText, NamesCommonCodesAndSystemErrors)
{
    EXPECT_EQ(regsvr::ResultText(E_ACCESSDENIED), "0x80070005 (access denied)");
    EXPECT_EQ(regsvr::ResultText(TYPE_E_LIBNOTREGISTERED), "0x8002801D (the type library is not registered)");
    EXPECT_EQ(regsvr::ResultText(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), "0x80070002 (file not found)");
    EXPECT_EQ(regsvr::ResultText(HRESULT_FROM_WIN32(1234)), "0x800704D2 (system error 1234)");
    EXPECT_EQ(regsvr::ResultText(static_cast<HRESULT>(0x8badf00du)), "0x8BADF00D");
    // A number shared with the connection-point codes reads as the self-registration code.
    EXPECT_EQ(regsvr::ResultText(SELFREG_E_TYPELIB), "0x80040200 (the type library could not be registered)");
    EXPECT_EQ(regsvr::SystemErrorText(ERROR_MOD_NOT_FOUND), "126 (the module or one it needs was not found)");
    EXPECT_EQ(regsvr::SystemErrorText(4321), "4321 (system error)");
}

}  // namespace
