/*
 * Builds an Event over one EventState, which it either owns (unnamed) or finds in a named
 * segment's body, and forwards Set, Reset and Wait to it. The segment or private state is held for
 * the Event's lifetime, so state_ stays valid.
 */
#include "kernel/event.h"

#include <new>

namespace platform::kernel {

// The state is placement-constructed in the segment's body, so it must fit there.
static_assert(sizeof(EventState) <= kBodySize, "an event's state fits its segment");

Event::Event(EventState* state, std::unique_ptr<NamedSegment> segment, std::unique_ptr<EventState> privateState)
    : Object(ObjectKind::Event), state_(state), segment_(std::move(segment)), privateState_(std::move(privateState))
{
}

Result<std::shared_ptr<Event>> Event::CreatePrivate(bool manualReset, bool initiallySignalled)
{
    auto state = std::make_unique<EventState>();
    state->Initialize(manualReset, initiallySignalled);
    // The pointer is taken before ownership moves into the Event, which then keeps both.
    EventState* raw = state.get();
    return std::shared_ptr<Event>(new Event(raw, nullptr, std::move(state)));
}

Result<std::shared_ptr<Event>> Event::OnSegment(std::unique_ptr<NamedSegment> segment, bool fresh, bool manualReset,
                                                bool initiallySignalled)
{
    // A fresh segment gets its state constructed here; an existing one was by its creator.
    auto* state = fresh ? new (segment->Body()) EventState() : static_cast<EventState*>(segment->Body());
    // Only the segment's creator initialises; an opener must not reset a state that other
    // processes are already using.
    if (fresh)
        state->Initialize(manualReset, initiallySignalled);
    return std::shared_ptr<Event>(new Event(state, std::move(segment), nullptr));
}

Result<WaitOutcome> Event::Wait(const Deadline& deadline)
{
    // EventState::Wait gives true when signalled and false when the deadline passed.
    return state_->Wait(deadline) ? WaitOutcome::Signalled : WaitOutcome::TimedOut;
}

}  // namespace platform::kernel
