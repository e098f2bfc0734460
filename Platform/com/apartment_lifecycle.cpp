/*
 * Creates, finds and ends apartments, using one process-wide table that is reached only under its
 * lock. The table maps ids to weak references and holds the current multithreaded apartment
 * together with its member count. BeginSingleThreaded and JoinMultithreaded register apartments
 * and hand out shared pointers. Leave decides when an apartment ends, and End moves it from Live
 * through Ending to Ended. End then runs its hooks until none remain, destroys an STA's window
 * and, last of all, releases its server modules. Find returns only apartments that are still in
 * the table and still owned somewhere.
 */
#include "com/apartment_lifecycle.h"

#include <map>

#include "base/check.h"
#include "com/server_table.h"
#include "kernel/kernel.h"

namespace platform::com {
namespace {

struct ApartmentTable {
    // Weak, so the table never keeps an apartment alive; an entry is erased when End begins, not
    // when the last owner lets go.
    std::map<ApartmentId, std::weak_ptr<Apartment>> live;
    std::shared_ptr<Apartment> multithreaded;
    size_t multithreadedMembers = 0;
    // Both kinds draw from this one counter starting at 1, so no two apartments get the same id.
    ApartmentId nextId = 1;
};

// Never destroyed, so that threads still running while the process exits find it intact.
Guarded<ApartmentTable>& Table()
{
    static auto* table = new Guarded<ApartmentTable>();
    return *table;
}

}  // namespace

Result<std::shared_ptr<Apartment>> ApartmentLifecycle::BeginSingleThreaded()
{
    // The window is made before the table is locked, so no window function runs under the lock; on
    // failure nothing is registered and no id is used.
    HWND window = FLX_TRY(CreateApartmentWindow());
    auto table = Table().Lock();
    const ApartmentId id = table->nextId++;
    std::shared_ptr<Apartment> apartment(new Apartment(id, ApartmentKind::SingleThreaded, GetCurrentThreadId()));
    apartment->state_.With([&](Apartment::State& state) { state.window = window; });
    table->live.emplace(id, apartment);
    return apartment;
}

std::shared_ptr<Apartment> ApartmentLifecycle::JoinMultithreaded()
{
    auto table = Table().Lock();
    if (!table->multithreaded) {
        const ApartmentId id = table->nextId++;
        // Thread id 0, since the MTA has no single owner thread; End's thread check accepts this
        // kind.
        table->multithreaded.reset(new Apartment(id, ApartmentKind::MultiThreaded, 0));
        table->live.emplace(id, table->multithreaded);
    }
    // Counted on every join, the first included; each Leave takes one off.
    ++table->multithreadedMembers;
    return table->multithreaded;
}

void ApartmentLifecycle::Leave(const std::shared_ptr<Apartment>& apartment)
{
    if (apartment->Kind() == ApartmentKind::SingleThreaded) {
        End(*apartment);
        return;
    }
    // Only the decision is made under the table lock; End runs after it is released because End
    // locks the table itself.
    const bool last = Table().With([&](ApartmentTable& table) {
        FLX_CHECK_MSG(table.multithreaded == apartment && table.multithreadedMembers > 0,
                      "a thread leaves the multithreaded apartment it is a member of");
        if (--table.multithreadedMembers > 0)
            return false;
        // A thread entering from now on makes a new MTA.
        table.multithreaded.reset();
        return true;
    });
    if (last)
        End(*apartment);
}

std::shared_ptr<Apartment> ApartmentLifecycle::Find(ApartmentId id)
{
    return Table().With([id](ApartmentTable& table) -> std::shared_ptr<Apartment> {
        auto found = table.live.find(id);
        // Gives null for an id that has begun to end, and for one whose last owner is gone.
        return found == table.live.end() ? nullptr : found->second.lock();
    });
}

void ApartmentLifecycle::RunSentCall(CallRequest& request)
{
    // Ran becomes true only when the call was Delivered; SendCall hands this back to the sender
    // after the send completes.
    request.ran = request.apartment->RunOnOwnThread(*request.call) == CallStatus::Delivered;
}

void ApartmentLifecycle::End(Apartment& apartment)
{
    FLX_CHECK_MSG(apartment.Kind() == ApartmentKind::MultiThreaded || apartment.ThreadId() == GetCurrentThreadId(),
                  "a single-threaded apartment ends on its own thread");
    {
        auto state = apartment.state_.Lock();
        // Only the first End proceeds; any later call finds the phase already past Live and
        // returns.
        if (state->phase != Apartment::Phase::Live)
            return;
        state->phase = Apartment::Phase::Ending;
    }
    // From here on, Find no longer returns this apartment.
    Table().With([&](ApartmentTable& table) { table.live.erase(apartment.Id()); });

    if (apartment.Kind() == ApartmentKind::MultiThreaded) {
        auto state = apartment.state_.Lock();
        // The MTA waits until outsideCalls reaches 0 before it runs any hooks.
        apartment.outsideCallsDone_.wait(state.Lock(), [&] { return state->outsideCalls == 0; });
    }
    // Hooks run outside the lock and may add more; the apartment has ended once none is left.
    for (;;) {
        std::vector<std::pair<Apartment::HookId, std::function<void()>>> hooks;
        HWND window = nullptr;
        {
            auto state = apartment.state_.Lock();
            if (state->hooks.empty()) {
                state->phase = Apartment::Phase::Ended;
                // The window is taken out under the lock but destroyed only after the lock is
                // released.
                window = std::exchange(state->window, nullptr);
            } else {
                // Swapping empties the stored list, so hooks added while these run are found on
                // the next pass.
                hooks.swap(state->hooks);
            }
        }
        if (hooks.empty()) {
            if (window)
                DestroyApartmentWindow(window);
            // Last, when nothing of the apartment runs any more: its loads of server modules.
            ServerTable::The().ReleaseApartment(apartment.Id());
            return;
        }
        for (auto& hook : hooks)
            hook.second();
    }
}

std::shared_ptr<Apartment> Apartment::Find(ApartmentId id)
{
    return ApartmentLifecycle::Find(id);
}

}  // namespace platform::com
