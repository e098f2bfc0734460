#include "result_text.h"

#include <cstdio>

#include "automation/automation.h"
#include "automation/typelib/typelib.h"
#include "atl/interfaces.h"
#include "base/errors.h"
#include "module/module.h"
#include "registry/registry.h"

namespace regsvr {
namespace {

struct Described {
    HRESULT result;
    const char* words;
};

// Status codes that DllRegisterServer and DllUnregisterServer commonly return. In this context
// 0x80040200 and 0x80040201 are the self-registration codes (the connection-point codes share
// their numbers).
constexpr Described kResults[] = {
    {E_FAIL, "unspecified failure"},
    {E_UNEXPECTED, "unexpected failure"},
    {E_NOTIMPL, "not implemented"},
    {E_NOINTERFACE, "interface not supported"},
    {E_POINTER, "invalid pointer"},
    {E_ABORT, "operation aborted"},
    {E_ACCESSDENIED, "access denied"},
    {E_OUTOFMEMORY, "out of memory"},
    {E_INVALIDARG, "invalid argument"},
    {DISP_E_EXCEPTION, "the component reported an error"},
    {SELFREG_E_TYPELIB, "the type library could not be registered"},
    {SELFREG_E_CLASS, "the class could not be registered"},
    {TYPE_E_CANTLOADLIBRARY, "the type library could not be loaded"},
    {TYPE_E_LIBNOTREGISTERED, "the type library is not registered"},
    {TYPE_E_REGISTRYACCESS, "the type library's registry entries could not be accessed"},
    {TYPE_E_INVDATAREAD, "the type library is damaged"},
    {TYPE_E_UNSUPFORMAT, "the type library has an unsupported format"},
    {TYPE_E_ELEMENTNOTFOUND, "an element was not found in the type library"},
};

struct SystemError {
    DWORD error;
    const char* words;
};

constexpr SystemError kSystemErrors[] = {
    {ERROR_FILE_NOT_FOUND, "file not found"},
    {ERROR_PATH_NOT_FOUND, "path not found"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_INVALID_HANDLE, "invalid handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_BAD_FORMAT, "bad format"},
    {ERROR_INVALID_DATA, "invalid data"},
    {ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ERROR_INSUFFICIENT_BUFFER, "insufficient buffer: a path or name is too long"},
    {ERROR_MOD_NOT_FOUND, "the module or one it needs was not found"},
    {ERROR_PROC_NOT_FOUND, "the function was not found"},
    {ERROR_BAD_EXE_FORMAT, "not a loadable module"},
    {ERROR_BAD_PATHNAME, "bad path name"},
    {ERROR_DLL_INIT_FAILED, "the module's DllMain refused to start"},
    {ERROR_BADDB, "the registry database is damaged"},
    {ERROR_KEY_DELETED, "the registry key was deleted"},
    {ERROR_CANCELLED, "the registry transaction was cancelled"},
    {ERROR_TIMEOUT, "the registry stayed busy"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "the resource data was not found"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "the module has no resources of that type"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "the module has no such resource"},
};

const char* SystemWords(DWORD error)
{
    for (const SystemError& entry : kSystemErrors)
        if (entry.error == error)
            return entry.words;
    return nullptr;
}

std::string Hex(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace

std::string ResultText(HRESULT result)
{
    for (const Described& entry : kResults)
        if (entry.result == result)
            return Hex(result) + " (" + entry.words + ")";
    auto code = static_cast<DWORD>(result);
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        DWORD error = code & 0xFFFFu;
        if (const char* words = SystemWords(error))
            return Hex(result) + " (" + words + ")";
        return Hex(result) + " (system error " + std::to_string(error) + ")";
    }
    return Hex(result);
}

std::string SystemErrorText(DWORD error)
{
    const char* words = SystemWords(error);
    return std::to_string(error) + " (" + (words ? words : "system error") + ")";
}

}  // namespace regsvr
