// LaunchThread: the callable travels to its thread on the heap.
#include "kernel/launch_thread.h"

#include <memory>
#include <new>

#include "kernel/kernel.h"

namespace platform::kernel {

namespace {

DWORD RunBody(LPVOID parameter)
{
    // Takes ownership of the callable that LaunchThread allocated, so it is freed after it has run
    // on this thread.
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    (*body)();
    return 0;
}

}  // namespace

bool LaunchThread(std::function<void()> body)
{
    // With nothrow, a failed allocation becomes a false return rather than an exception.
    auto* travelling = new (std::nothrow) std::function<void()>(std::move(body));
    if (!travelling) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, &RunBody, travelling, 0, nullptr);
    if (!thread) {
        // The error is saved before the delete, because destroying the callable may run code that
        // overwrites the last error.
        const DWORD error = GetLastError();
        delete travelling;
        SetLastError(error);
        return false;
    }
    // The thread keeps running without its handle, and nobody can wait on it.
    CloseHandle(thread);
    return true;
}

}  // namespace platform::kernel
