#include "window/window_state.h"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>

#include "window/control_classes.h"
#include "window/destruction.h"
#include "window/system_calls.h"

namespace platform::window {

namespace {

Guarded<WindowState>& TheState()
{
    static auto* state = new Guarded<WindowState>();
    return *state;
}

// Each thread's queue hangs on a thread-specific key whose destructor cleans up after the thread.
// Key destructors run after every C++ thread_local destructor, so the cleanup comes after whatever
// other areas do at thread exit, windows included; a queue created again by a later destructor is
// cleaned up in the next round.
class ThreadLinks {
public:
    ThreadLinks()
    {
        if (::pthread_key_create(&key_, &ThreadEnded) != 0) {
            std::fputs("window area: no thread-specific key left\n", stderr);
            std::abort();
        }
    }

    [[nodiscard]] std::shared_ptr<ThreadQueue>* Get() const
    {
        return static_cast<std::shared_ptr<ThreadQueue>*>(::pthread_getspecific(key_));
    }
    void Set(std::shared_ptr<ThreadQueue>* link) const
    {
        if (::pthread_setspecific(key_, link) != 0) {
            std::fputs("window area: cannot attach a thread's message queue\n", stderr);
            std::abort();
        }
    }

private:
    static void ThreadEnded(void* value)
    {
        auto* link = static_cast<std::shared_ptr<ThreadQueue>*>(value);
        EndThread(*link);
        delete link;
    }

    pthread_key_t key_ {};
};

const ThreadLinks& Links()
{
    static const auto* links = new ThreadLinks();
    return *links;
}

// The calling thread's link to its queue, made and registered on first use.
std::shared_ptr<ThreadQueue>* CurrentLink(LockedState& state)
{
    std::shared_ptr<ThreadQueue>* link = Links().Get();
    if (!link) {
        const DWORD threadId = CurrentThreadId();
        link = new std::shared_ptr<ThreadQueue>(std::make_shared<ThreadQueue>(threadId));
        state->queues[threadId] = *link;
        Links().Set(link);
    }
    return link;
}

}  // namespace

WindowState::WindowState()
{
    RegisterControlClasses(classes);
}

ThreadQueue* WindowState::FindQueue(DWORD threadId) const
{
    auto found = queues.find(threadId);
    return found == queues.end() ? nullptr : found->second.get();
}

LockedState LockState()
{
    return TheState().Lock();
}

std::shared_ptr<ThreadQueue> CurrentQueuePointer(LockedState& state)
{
    return *CurrentLink(state);
}

ThreadQueue& CurrentQueue(LockedState& state)
{
    return **CurrentLink(state);
}

}  // namespace platform::window
