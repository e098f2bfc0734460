// Module threads: a trampoline that unlocks the module once the routine has returned.
#include "control/module_thread.h"

#include <memory>
#include <new>

#include "atl/module.h"

namespace framelynx {

namespace {

struct ModuleThreadStart {
    LPTHREAD_START_ROUTINE routine;
    void* parameter;
};

DWORD ModuleThreadMain(LPVOID parameter)
{
    // The start block is copied out and freed before the routine runs, so nothing of it is left
    // for the thread to free after the routine returns.
    ModuleThreadStart start = *static_cast<ModuleThreadStart*>(parameter);
    delete static_cast<ModuleThreadStart*>(parameter);
    DWORD exitCode = start.routine(start.parameter);
    // This pairs with the Lock in StartModuleThread. It comes only after the routine has returned,
    // so the module stays locked for the routine's whole run.
    platform::atl::ThisModule().Unlock();
    return exitCode;
}

}  // namespace

bool StartModuleThread(LPTHREAD_START_ROUTINE routine, void* parameter)
{
    auto* start = new (std::nothrow) ModuleThreadStart {routine, parameter};
    if (!start)
        return false;
    // The lock is taken before the thread exists, so the thread can never unlock a module that was
    // not locked for it. If creation fails, the lock is undone below.
    platform::atl::ThisModule().Lock();
    HANDLE thread = CreateThread(nullptr, 0, &ModuleThreadMain, start, 0, nullptr);
    if (!thread) {
        platform::atl::ThisModule().Unlock();
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}

}  // namespace framelynx
