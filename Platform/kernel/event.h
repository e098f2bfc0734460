// An event object, auto-reset or manual-reset.
//
// The state (EventState, a futex word) lies in a named segment shared with other processes, or in
// this process's memory for an unnamed event. Any thread may set, reset or wait on it.
#pragma once

#include <memory>

#include "kernel/event_state.h"
#include "kernel/object.h"
#include "kernel/object_namespace.h"

namespace platform::kernel {

class Event final : public Object {
public:
    [[nodiscard]] static Result<std::shared_ptr<Event>> CreatePrivate(bool manualReset, bool initiallySignalled);
    // An event on a named segment; a fresh segment's state is initialised from the arguments, an
    // existing one keeps its own.
    [[nodiscard]] static Result<std::shared_ptr<Event>> OnSegment(std::unique_ptr<NamedSegment> segment, bool fresh,
                                                                  bool manualReset, bool initiallySignalled);

    [[nodiscard]] Result<WaitOutcome> Wait(const Deadline& deadline) override;
    void Set() { state_->Set(); }
    void Reset() { state_->Reset(); }

private:
    Event(EventState* state, std::unique_ptr<NamedSegment> segment, std::unique_ptr<EventState> privateState);

    EventState* const state_;
    const std::unique_ptr<NamedSegment> segment_;     // named: the mapping the state lies in
    const std::unique_ptr<EventState> privateState_;  // unnamed: the state itself
};

}  // namespace platform::kernel
