// A library for the module tests. It exports DllMain and counts its attaches in a variable the
// tests read through GetProcAddress; it also appends every constructor and DllMain call to the
// environment variable FLX_MODULE_TEST_LOG, which outlives the library, so that a test can see a
// detach (or that nothing ran at all). Built twice: MODULE_TEST_ATTACH_RESULT is FALSE in the
// variant whose DllMain refuses to attach.
#include <cstdlib>
#include <string>

#include "base/types.h"

#define MODULE_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void Log(const char* event)
{
    const char* previous = std::getenv("FLX_MODULE_TEST_LOG");
    std::string log = previous ? previous : "";
    log += event;
    log += ';';
    ::setenv("FLX_MODULE_TEST_LOG", log.c_str(), 1);
}

struct Constructed {
    Constructed() { Log("constructed"); }
} constructed;

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int g_attachCount = 0;
__attribute__((visibility("default"))) HINSTANCE g_attachedInstance = nullptr;
}

MODULE_TEST_EXPORT int TestLibraryAnswer()
{
    return 42;
}

MODULE_TEST_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == 1) {  // DLL_PROCESS_ATTACH
        ++g_attachCount;
        g_attachedInstance = instance;
        Log("attach");
        return MODULE_TEST_ATTACH_RESULT;
    }
    if (reason == 0)  // DLL_PROCESS_DETACH
        Log("detach");
    return TRUE;
}
