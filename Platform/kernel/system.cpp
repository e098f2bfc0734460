/*
 * Wraps the Linux calls behind the kernel area so each failure comes back as a Failure holding the
 * platform error that ErrorFromErrno derives from errno. FileDescriptor owns the descriptors that
 * ShmOpen and Open return, and closes them on destruction or when a move replaces them. Open,
 * Ftruncate, Flock, ReadSmallFile's reads and SleepUntil retry EINTR, while ShmOpen, ShmUnlink,
 * Stat, Fstat and MapShared make one attempt. The futex helpers work on a 32-bit atomic word
 * without FUTEX_PRIVATE_FLAG and take deadlines as absolute CLOCK_MONOTONIC times, the same clock
 * MonotonicNow reads.
 */
#include "kernel/system.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::kernel::sys {

namespace {

// Largest file ReadSmallFile accepts; /proc/<pid>/stat lines are well under 1 KiB.
constexpr size_t kSmallFileLimit = 4096;

// Reads errno at once, so it has to run right after the failing call, before anything else can
// overwrite errno.
Failure FailureFromErrno()
{
    return Failure {ErrorFromErrno(errno)};
}

// Passes null as the second futex address, which FUTEX_WAIT_BITSET and FUTEX_WAKE ignore, and
// returns the raw syscall result with errno left set on failure.
long Futex(const std::atomic<uint32_t>& word, int operation, uint32_t value, const timespec* timeout, uint32_t bitset)
{
    // The kernel reads the word itself; the atomic's object representation is the plain word.
    auto* address = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(&word));
    return ::syscall(SYS_futex, address, operation, value, timeout, nullptr, bitset);
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word is a plain lock-free 32-bit atomic");

}  // namespace

// Several exhaustion errnos (ENOSPC, EMFILE, EAGAIN, EFBIG and others) all become
// ERROR_NOT_ENOUGH_MEMORY, and any errno not listed, such as ENOTDIR, becomes
// ERROR_INVALID_FUNCTION.
DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
    case ENOSPC:
    case EMFILE:
    case ENFILE:
    case EAGAIN:
    case EFBIG:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // The self-check keeps a self-move from closing the descriptor it would then keep; the source
    // is left at -1 so its destructor closes nothing.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    // close() is not retried: on Linux the descriptor is released even when it reports EINTR.
    if (fd_ >= 0)
        ::close(fd_);
}

Result<FileDescriptor> ShmOpen(const std::string& name, int flags)
{
    // The mode applies only when flags include O_CREAT; an existing object keeps its own.
    int fd = ::shm_open(name.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0)
        return FailureFromErrno();
    return FileDescriptor(fd);
}

Result<void> ShmUnlink(const std::string& name)
{
    if (::shm_unlink(name.c_str()) != 0)
        return FailureFromErrno();
    return {};
}

Result<FileDescriptor> Open(const std::string& path, int flags, mode_t mode)
{
    int fd;
    do {
        // O_CLOEXEC is forced so programs started with exec do not inherit the descriptor.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return FailureFromErrno();
    return FileDescriptor(fd);
}

Result<void> Ftruncate(int fd, off_t size)
{
    int rc;
    do {
        rc = ::ftruncate(fd, size);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return FailureFromErrno();
    return {};
}

Result<struct stat> Fstat(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return FailureFromErrno();
    return info;
}

Result<struct stat> Stat(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return FailureFromErrno();
    return info;
}

Result<void> Flock(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return FailureFromErrno();
    return {};
}

Result<std::string> ReadSmallFile(const std::string& path)
{
    // The descriptor is closed by `file` on every return below.
    auto file = FLX_TRY(Open(path, O_RDONLY, 0));
    std::string content;
    char buffer[512];
    for (;;) {
        ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FailureFromErrno();
        if (got == 0)
            return content;
        content.append(buffer, static_cast<size_t>(got));
        // Checked after each 512-byte append, so a 4096-byte file ends exactly at the limit and
        // succeeds, while a 4097-byte file fails on its ninth read.
        if (content.size() > kSmallFileLimit)
            return Failure {ERROR_INSUFFICIENT_BUFFER};
    }
}

Result<void*> MapShared(int fd, size_t size)
{
    // A mapping outlives the descriptor it came from, so the caller can close fd once this
    // succeeds.
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return FailureFromErrno();
    return address;
}

void Unmap(void* address, size_t size)
{
    // Fails only for an address range that was never mapped: a programming error.
    [[maybe_unused]] int rc = ::munmap(address, size);
}

FutexWake FutexWaitUntil(const std::atomic<uint32_t>& word, uint32_t expected, const timespec* deadline)
{
    // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, so a restarted wait never
    // stretches the time-out.
    long rc = Futex(word, FUTEX_WAIT_BITSET, expected, deadline, FUTEX_BITSET_MATCH_ANY);
    if (rc == 0)
        return FutexWake::Woken;
    switch (errno) {
    case ETIMEDOUT:
        return FutexWake::TimedOut;
    // The word no longer held `expected` when the kernel checked it, so the thread never slept.
    case EAGAIN:
        return FutexWake::ValueChanged;
    default:  // EINTR: the caller looks at the word again.
        return FutexWake::Woken;
    }
}

void FutexWakeAll(const std::atomic<uint32_t>& word)
{
    // INT_MAX wakes every waiter on the word; the count of woken waiters is discarded.
    Futex(word, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

timespec MonotonicNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec BootTimeNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return now;
}

void SleepUntil(const timespec& deadline)
{
    // clock_nanosleep returns the error number instead of setting errno; with an absolute
    // deadline, each retry after EINTR sleeps only for the time that remains.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

void Yield()
{
    ::sched_yield();
}

pid_t ThreadId()
{
    // The kernel thread id, which differs per thread and equals ProcessId only on the main thread.
    return ::gettid();
}

pid_t ProcessId()
{
    return ::getpid();
}

}  // namespace platform::kernel::sys
