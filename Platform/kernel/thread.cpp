/*
 * Runs each started routine on its own detached pthread and tracks it through a Thread object that
 * other threads can query and wait on. Prepare makes the object under a shared_ptr. Start hands
 * the new thread a heap StartBlock that holds a shared reference to that object. Run takes
 * ownership of the block, publishes the thread id, runs the routine, abandons the mutexes still
 * owned, stores the exit code and then signals the end. Two events order this: started_ gates Id,
 * and ended_ gates ExitCode and Wait.
 */
#include "kernel/thread.h"

#include <climits>
#include <cstdint>

#include <pthread.h>
#include <unistd.h>

#include "kernel/mutex.h"
#include "kernel/system.h"

namespace platform::kernel {

namespace {

// What the new thread needs; it owns this block.
struct StartBlock {
    // Keeps the Thread object alive until Run returns, even after every handle to it has been
    // closed.
    std::shared_ptr<Thread> thread;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

// A requested stack size as pthread accepts it: at least PTHREAD_STACK_MIN, whole pages.
size_t UsableStackSize(SIZE_T requested)
{
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const auto minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    size_t size = requested < minimum ? minimum : requested;
    if (size > SIZE_MAX - page)
        return size;  // refused by pthread_attr_setstacksize
    // Rounds up to whole pages. With a 4096-byte page and a minimum below the request, 70000
    // becomes 18 pages, 73728 bytes.
    return (size + page - 1) / page * page;
}

}  // namespace

Thread::Thread() : Object(ObjectKind::Thread)
{
    started_.Initialize(true, false);
    ended_.Initialize(true, false);
}

std::shared_ptr<Thread> Thread::Prepare()
{
    return std::shared_ptr<Thread>(new Thread());
}

Result<void> Thread::Start(SIZE_T stackSize, LPTHREAD_START_ROUTINE routine, LPVOID parameter)
{
    pthread_attr_t attributes;
    if (int rc = ::pthread_attr_init(&attributes); rc != 0)
        return Failure {sys::ErrorFromErrno(rc)};
    int rc = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (rc == 0 && stackSize != 0)
        rc = ::pthread_attr_setstacksize(&attributes, UsableStackSize(stackSize));
    // shared_from_this needs the object to be owned by a shared_ptr, which Prepare guarantees. The
    // block is freed below on every failure path.
    auto* block = new StartBlock {std::static_pointer_cast<Thread>(shared_from_this()), routine, parameter};
    pthread_t thread;
    // The thread is created only if every attribute call succeeded; otherwise their error is
    // reported.
    if (rc == 0)
        rc = ::pthread_create(&thread, &attributes, &Thread::Run, block);
    ::pthread_attr_destroy(&attributes);
    if (rc != 0) {
        delete block;
        return Failure {sys::ErrorFromErrno(rc)};
    }
    return {};
}

void* Thread::Run(void* start)
{
    // Owning the block here frees it and its Thread reference when Run returns.
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(start));
    Thread& self = *block->thread;
    self.id_.store(static_cast<DWORD>(sys::ThreadId()), std::memory_order_relaxed);
    self.started_.Set();

    DWORD exitCode = block->routine(block->parameter);

    // Mutexes are abandoned before ended_ is set, so a waiter woken by the thread's end finds them
    // already abandoned.
    AbandonOwnedMutexes();
    // The exit code is stored before ended_ is signalled, the order ExitCode relies on when it
    // reads the code only after seeing the event.
    self.exitCode_.store(exitCode, std::memory_order_relaxed);
    self.ended_.Set();
    return nullptr;
}

DWORD Thread::Id()
{
    (void)started_.Wait(Deadline::After(INFINITE));
    // The infinite wait above returns only once Run has stored the id, so 0 is never read from a
    // started thread.
    return id_.load(std::memory_order_relaxed);
}

std::optional<DWORD> Thread::ExitCode() const
{
    if (!ended_.IsSignalled())
        return std::nullopt;
    return exitCode_.load(std::memory_order_relaxed);
}

Result<WaitOutcome> Thread::Wait(const Deadline& deadline)
{
    return ended_.Wait(deadline) ? WaitOutcome::Signalled : WaitOutcome::TimedOut;
}

}  // namespace platform::kernel
