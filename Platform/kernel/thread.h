// A thread made by CreateThread, as a waitable object.
//
// The thread runs detached and holds a reference to its Thread object until it ends, so the
// handle may be closed at once. The object is signalled after the routine has returned and the
// mutexes the thread still owned have been abandoned, and it keeps the routine's result as the
// exit code. Any thread may call any member.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "kernel/event_state.h"
#include "kernel/kernel.h"
#include "kernel/object.h"

namespace platform::kernel {

class Thread final : public Object {
public:
    // A thread object whose thread has not been started yet.
    static std::shared_ptr<Thread> Prepare();

    // Starts routine(parameter) on a new thread; stackSize 0 takes the system's default.
    [[nodiscard]] Result<void> Start(SIZE_T stackSize, LPTHREAD_START_ROUTINE routine, LPVOID parameter);
    // The thread's id, once it has started (waits for that).
    DWORD Id();
    // The routine's result, or nothing while the thread runs.
    std::optional<DWORD> ExitCode() const;

    [[nodiscard]] Result<WaitOutcome> Wait(const Deadline& deadline) override;

private:
    Thread();
    static void* Run(void* start);

    EventState started_;
    EventState ended_;
    std::atomic<DWORD> id_ {0};
    std::atomic<DWORD> exitCode_ {0};
};

}  // namespace platform::kernel
