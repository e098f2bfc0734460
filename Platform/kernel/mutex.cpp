#include "kernel/mutex.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace platform::kernel {

static_assert(sizeof(MutexState) <= kBodySize, "a mutex's state fits its segment");

// The mutexes the current thread owns, with its recursion count for each.
class OwnedMutexes {
public:
    struct Entry {
        std::shared_ptr<Mutex> mutex;
        uint32_t count;
    };

    OwnedMutexes() = default;
    OwnedMutexes(const OwnedMutexes&) = delete;
    OwnedMutexes& operator=(const OwnedMutexes&) = delete;
    // A thread that ends without AbandonOwnedMutexes (one not made by CreateThread).
    ~OwnedMutexes() { AbandonAll(); }

    Entry* Find(const Mutex* mutex)
    {
        auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& candidate) { return candidate.mutex.get() == mutex; });
        return entry == entries_.end() ? nullptr : &*entry;
    }

    void Add(std::shared_ptr<Mutex> mutex) { entries_.push_back(Entry {std::move(mutex), 1}); }

    std::shared_ptr<Mutex> Remove(const Mutex* mutex)
    {
        Entry* entry = Find(mutex);
        std::shared_ptr<Mutex> removed = std::move(entry->mutex);
        entries_.erase(entries_.begin() + (entry - entries_.data()));
        return removed;
    }

    void AbandonAll()
    {
        // Taken out first: dropping the last reference to a mutex may run code that owns others.
        std::vector<Entry> entries = std::move(entries_);
        entries_.clear();
        for (Entry& entry : entries) {
            entry.mutex->state_->MarkAbandoned();
            entry.mutex->state_->Unlock();
        }
    }

private:
    std::vector<Entry> entries_;
};

namespace {

thread_local OwnedMutexes t_ownedMutexes;

}  // namespace

void AbandonOwnedMutexes()
{
    t_ownedMutexes.AbandonAll();
}

Mutex::Mutex(MutexState* state, std::unique_ptr<NamedSegment> segment, std::unique_ptr<MutexState> privateState)
    : Object(ObjectKind::Mutex), state_(state), segment_(std::move(segment)), privateState_(std::move(privateState))
{
}

Mutex::~Mutex()
{
    // No thread of this process owns it (an owner holds a reference). A named mutex's state stays
    // in its segment for the other processes.
    if (privateState_)
        privateState_->Destroy();
}

Result<std::shared_ptr<Mutex>> Mutex::CreatePrivate()
{
    auto state = std::make_unique<MutexState>();
    FLX_TRY(state->Initialize(MutexState::Sharing::ThisProcess));
    MutexState* raw = state.get();
    return std::shared_ptr<Mutex>(new Mutex(raw, nullptr, std::move(state)));
}

Result<std::shared_ptr<Mutex>> Mutex::OnSegment(std::unique_ptr<NamedSegment> segment, bool fresh)
{
    // A fresh segment gets its state constructed here; an existing one was by its creator.
    auto* state = fresh ? new (segment->Body()) MutexState() : static_cast<MutexState*>(segment->Body());
    if (fresh) {
        FLX_TRY(state->Initialize(MutexState::Sharing::AllProcesses));
    }
    return std::shared_ptr<Mutex>(new Mutex(state, std::move(segment), nullptr));
}

Result<WaitOutcome> Mutex::Wait(const Deadline& deadline)
{
    if (OwnedMutexes::Entry* owned = t_ownedMutexes.Find(this)) {
        ++owned->count;
        return WaitOutcome::Signalled;
    }
    auto locked = FLX_TRY(state_->Lock(deadline));
    if (locked == LockOutcome::TimedOut)
        return WaitOutcome::TimedOut;
    t_ownedMutexes.Add(std::static_pointer_cast<Mutex>(shared_from_this()));
    return locked == LockOutcome::Abandoned ? WaitOutcome::Abandoned : WaitOutcome::Signalled;
}

Result<void> Mutex::Release()
{
    OwnedMutexes::Entry* owned = t_ownedMutexes.Find(this);
    if (!owned)
        return Failure {ERROR_NOT_OWNER};
    if (--owned->count > 0)
        return {};
    // Kept until after the unlock: the entry may hold the last reference.
    std::shared_ptr<Mutex> self = t_ownedMutexes.Remove(this);
    state_->Unlock();
    return {};
}

}  // namespace platform::kernel
