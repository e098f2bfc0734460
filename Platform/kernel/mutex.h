// A mutex object: ownership by one thread at a time, recursive for the owner.
//
// The state (MutexState) lies in a named segment shared with other processes, or in this
// process's memory for an unnamed mutex. Ownership and the recursion count are kept per thread,
// in the calling thread's list of owned mutexes, so "does this thread own it" never depends on a
// thread id that the system may hand out again. An entry in that list holds a reference to the
// Mutex, so a mutex stays mapped while a thread of this process owns it even after its last handle
// is closed (unmapping it would leave the robust-mutex list of the owner pointing at nothing).
//
// When a thread ends owning mutexes, it abandons them itself (AbandonOwnedMutexes: from the
// CreateThread wrapper before the thread handle is signalled, and from the end of any other
// thread): each is marked abandoned and unlocked, and the next waiter gets WAIT_ABANDONED. A
// process that dies owning one is covered by the robust mutex.
#pragma once

#include <memory>

#include "kernel/mutex_state.h"
#include "kernel/object.h"
#include "kernel/object_namespace.h"

namespace platform::kernel {

class Mutex final : public Object {
public:
    // An unnamed mutex, nobody owning it.
    [[nodiscard]] static Result<std::shared_ptr<Mutex>> CreatePrivate();
    // A mutex on a named segment; a fresh segment's state is initialised, nobody owning it.
    [[nodiscard]] static Result<std::shared_ptr<Mutex>> OnSegment(std::unique_ptr<NamedSegment> segment, bool fresh);

    ~Mutex() override;

    // Satisfied when the calling thread owns the mutex (again).
    [[nodiscard]] Result<WaitOutcome> Wait(const Deadline& deadline) override;
    // Gives up one level of the calling thread's ownership; ERROR_NOT_OWNER when it owns none.
    [[nodiscard]] Result<void> Release();

private:
    friend class OwnedMutexes;

    Mutex(MutexState* state, std::unique_ptr<NamedSegment> segment, std::unique_ptr<MutexState> privateState);

    MutexState* const state_;
    const std::unique_ptr<NamedSegment> segment_;     // named: the mapping the state lies in
    const std::unique_ptr<MutexState> privateState_;  // unnamed: the state itself
};

// Abandons every mutex the calling thread owns. Called as a thread ends.
void AbandonOwnedMutexes();

}  // namespace platform::kernel
