// CreateThread, GetExitCodeThread, GetCurrentThreadId, GetCurrentProcessId.
#include "kernel/api_support.h"
#include "kernel/system.h"
#include "kernel/thread.h"

using namespace platform;
using namespace platform::kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId)
{
    // Threads always start running; a suspended start is not offered.
    if (!startAddress || (creationFlags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0)
        return FailWith<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);

    // The handle exists before the thread, so a thread never runs without one being returned.
    std::shared_ptr<Thread> thread = Thread::Prepare();
    HANDLE handle = PublishOpened(thread, THREAD_ALL_ACCESS);
    if (!handle)
        return nullptr;
    if (auto started = thread->Start(stackSize, startAddress, parameter); !started.Ok()) {
        (void)HandleTable::The().Remove(handle);
        return FailWith<HANDLE>(started.Error(), nullptr);
    }
    if (threadId)
        *threadId = thread->Id();
    return handle;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    auto thread = Reference<Thread>(handle, ObjectKind::Thread, THREAD_QUERY_INFORMATION);
    if (!thread.Ok())
        return FailWith<BOOL>(thread.Error(), FALSE);
    if (!exitCode)
        return FailWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    *exitCode = thread.Value()->ExitCode().value_or(STILL_ACTIVE);
    return TRUE;
}

DWORD GetCurrentThreadId()
{
    // The system's thread id: nonzero and unique among live threads.
    return static_cast<DWORD>(sys::ThreadId());
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(sys::ProcessId());
}
