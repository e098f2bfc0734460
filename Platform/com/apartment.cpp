#include "com/apartment.h"

#include "com/apartment_window.h"
#include "com/thread_apartment.h"
#include "kernel/kernel.h"

namespace platform::com {

Apartment::Apartment(ApartmentId id, ApartmentKind kind, DWORD threadId) : id_(id), kind_(kind), threadId_(threadId) {}

Apartment::~Apartment() = default;

std::shared_ptr<Apartment> Apartment::Current()
{
    const ThreadApartment* record = FindThreadApartment();
    return record ? record->apartment : nullptr;
}

bool Apartment::IsCurrent() const
{
    const ThreadApartment* record = FindThreadApartment();
    return record && record->apartment.get() == this;
}

bool Apartment::IsConnected() const
{
    return state_.With([](const State& state) { return state.phase == Phase::Live; });
}

CallStatus Apartment::RunOnApartmentThread(const std::function<void()>& call)
{
    if (kind_ == ApartmentKind::MultiThreaded)
        return RunInMultithreaded(call);
    if (GetCurrentThreadId() == threadId_)
        return RunOnOwnThread(call);
    return SendToThread(call);
}

CallStatus Apartment::RunOnOwnThread(const std::function<void()>& call)
{
    // Called on a thread inside the apartment: it cannot end before this thread leaves it, so not
    // between the check and the call.
    if (!IsConnected())
        return CallStatus::Disconnected;
    call();
    return CallStatus::Delivered;
}

CallStatus Apartment::SendToThread(const std::function<void()>& call)
{
    HWND window = state_.With([](State& state) { return state.phase == Phase::Live ? state.window : nullptr; });
    if (!window)
        return CallStatus::Disconnected;
    // The window may go between here and the send: the send then fails and the call does not run.
    CallRequest request {this, &call};
    return SendCall(window, request) ? CallStatus::Delivered : CallStatus::Disconnected;
}

CallStatus Apartment::RunInMultithreaded(const std::function<void()>& call)
{
    // A member thread keeps the apartment from ending while it is inside it.
    if (IsCurrent())
        return RunOnOwnThread(call);
    {
        auto state = state_.Lock();
        if (state->phase != Phase::Live)
            return CallStatus::Disconnected;
        ++state->outsideCalls;
    }
    struct Done {
        Apartment& apartment;
        ~Done()
        {
            auto state = apartment.state_.Lock();
            if (--state->outsideCalls == 0)
                apartment.outsideCallsDone_.notify_all();
        }
    } done {*this};
    call();
    return CallStatus::Delivered;
}

Apartment::HookId Apartment::AddUninitializeHook(std::function<void()> hook)
{
    auto state = state_.Lock();
    if (state->phase == Phase::Ended)
        return 0;
    const HookId id = state->nextHook++;
    state->hooks.emplace_back(id, std::move(hook));
    return id;
}

bool Apartment::RemoveUninitializeHook(HookId id)
{
    std::function<void()> removed;  // destroyed after the lock is released
    auto state = state_.Lock();
    for (auto it = state->hooks.begin(); it != state->hooks.end(); ++it) {
        if (it->first == id) {
            removed = std::move(it->second);
            state->hooks.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace platform::com
