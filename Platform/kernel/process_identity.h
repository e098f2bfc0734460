// Which process holds a named object, in a form that survives pid reuse.
//
// A pid alone may be given to a new process after its owner died; the pid together with the
// process's start time (field 22 of /proc/<pid>/stat, in clock ticks since boot) names one process
// for the life of the system. Any thread may call these functions.
#pragma once

#include <cstdint>

namespace platform::kernel {

struct ProcessIdentity {
    int32_t pid = 0;
    uint64_t startTime = 0;

    bool operator==(const ProcessIdentity&) const = default;
};

// The calling process (worked out again after a fork).
ProcessIdentity CurrentProcess();

// False once the process has ended, even while its parent has not yet reaped it.
bool IsRunning(const ProcessIdentity& process);

}  // namespace platform::kernel
