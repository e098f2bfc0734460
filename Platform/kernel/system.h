// The system calls behind the kernel area, each wrapped once.
//
// Every wrapper checks its call, retries EINTR where the call may be restarted, and turns errno
// into the platform error code that the public functions report (ENOENT: ERROR_FILE_NOT_FOUND,
// EEXIST: ERROR_ALREADY_EXISTS, EACCES/EPERM: ERROR_ACCESS_DENIED, exhausted resources:
// ERROR_NOT_ENOUGH_MEMORY). All are safe to call from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "base/result.h"

namespace platform::kernel::sys {

// The platform error code for an errno value.
DWORD ErrorFromErrno(int error);

// An owned file descriptor, closed on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Shared memory objects, always created with mode 0600 (the user only).
[[nodiscard]] Result<FileDescriptor> ShmOpen(const std::string& name, int flags);
[[nodiscard]] Result<void> ShmUnlink(const std::string& name);

[[nodiscard]] Result<FileDescriptor> Open(const std::string& path, int flags, mode_t mode);
[[nodiscard]] Result<void> Ftruncate(int fd, off_t size);
[[nodiscard]] Result<struct stat> Fstat(int fd);
[[nodiscard]] Result<struct stat> Stat(const std::string& path);
// Exclusive (LOCK_EX) or release (LOCK_UN) of an advisory lock on a whole file.
[[nodiscard]] Result<void> Flock(int fd, int operation);
// Reads a small file (such as /proc/<pid>/stat) whole.
[[nodiscard]] Result<std::string> ReadSmallFile(const std::string& path);

// A shared read-write mapping of `size` bytes of `fd`, and its removal.
[[nodiscard]] Result<void*> MapShared(int fd, size_t size);
void Unmap(void* address, size_t size);

// Futex operations on a 32-bit word that may lie in memory shared between processes (so never
// FUTEX_PRIVATE_FLAG). `deadline` is an absolute CLOCK_MONOTONIC time, or null for no time-out.
enum class FutexWake { Woken, ValueChanged, TimedOut };
FutexWake FutexWaitUntil(const std::atomic<uint32_t>& word, uint32_t expected, const timespec* deadline);
void FutexWakeAll(const std::atomic<uint32_t>& word);

// Clocks: CLOCK_MONOTONIC for deadlines, CLOCK_BOOTTIME (counts suspend too) for the tick count.
timespec MonotonicNow();
timespec BootTimeNow();
// Sleeps until an absolute CLOCK_MONOTONIC time.
void SleepUntil(const timespec& deadline);
void Yield();

pid_t ThreadId();
pid_t ProcessId();

}  // namespace platform::kernel::sys
