// flx-regsvr: registers or unregisters an in-process server by calling its DllRegisterServer or
// DllUnregisterServer.
//
//   flx-regsvr [-u] <module>
//
// The module is loaded with LoadLibraryExA (a file name without a '/' that exists in the working
// directory is taken from there), the calling thread enters a single-threaded apartment for the
// call, and the entry point runs. Success is silent. A failure prints what went wrong, in words,
// with the component's own description when it left an error object, and sets the exit status:
//   0 success, 1 the call failed, 2 bad command line, 3 the module could not be loaded,
//   4 the module lacks the entry point.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "automation/automation.h"
#include "base/utf.h"
#include "com/com.h"
#include "kernel/kernel.h"
#include "module/module.h"
#include "result_text.h"

namespace {

constexpr int kCallFailed = 1;
constexpr int kUsage = 2;
constexpr int kLoadFailed = 3;
constexpr int kNoEntryPoint = 4;

using RegistrationFunction = HRESULT (*)();

int Usage()
{
    std::fprintf(stderr, "usage: flx-regsvr [-u] <module>\n"
                         "  registers the in-process server <module> (calls its DllRegisterServer);\n"
                         "  -u unregisters it (calls DllUnregisterServer)\n");
    return kUsage;
}

// The description of the calling thread's error object, if a failing call left one.
std::string ErrorDescription()
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR description = nullptr;
    std::string text;
    if (SUCCEEDED(info->GetDescription(&description)) && description)
        text = platform::Utf16ToUtf8(std::u16string_view(description, SysStringLen(description)));
    SysFreeString(description);
    info->Release();
    return text;
}

int Run(const std::string& path, bool unregister)
{
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, 0);
    if (!module) {
        std::fprintf(stderr, "flx-regsvr: %s: the module could not be loaded: system error %s\n", path.c_str(),
                     regsvr::SystemErrorText(GetLastError()).c_str());
        return kLoadFailed;
    }
    // Through void (*)(), the generic function pointer type, as FARPROC's own type differs.
    auto entry =
        reinterpret_cast<RegistrationFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, entryName)));
    if (!entry) {
        std::fprintf(stderr, "flx-regsvr: %s: the entry point %s was not found\n", path.c_str(), entryName);
        FreeLibrary(module);
        return kNoEntryPoint;
    }

    HRESULT apartment = OleInitialize(nullptr);
    SetErrorInfo(0, nullptr);
    HRESULT result = entry();
    std::string description = FAILED(result) ? ErrorDescription() : std::string();
    if (SUCCEEDED(apartment))
        OleUninitialize();
    FreeLibrary(module);

    if (SUCCEEDED(result))
        return 0;
    std::fprintf(stderr, "flx-regsvr: %s: %s failed with %s\n", path.c_str(), entryName,
                 regsvr::ResultText(result).c_str());
    if (!description.empty())
        std::fprintf(stderr, "flx-regsvr: %s\n", description.c_str());
    return kCallFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0)
            unregister = true;
        else if (argv[i][0] == '-' || !path.empty())
            return Usage();
        else
            path = argv[i];
    }
    if (path.empty())
        return Usage();
    // A bare name of a file in the working directory means that file, not a library search.
    std::error_code ignored;
    if (path.find('/') == std::string::npos && std::filesystem::is_regular_file(path, ignored))
        path = "./" + path;
    return Run(path, unregister);
}
