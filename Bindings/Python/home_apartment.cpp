/*
 * Holds one process-wide map from apartment id to pending callbacks, guarded by a mutex, so work
 * made on any thread reaches the one thread that owns its apartment. EnterApartment joins the
 * caller to a single-threaded apartment once. RunAtHome runs work at once on its home thread or
 * appends it to that apartment's list. RunQueued, later on the home thread, takes the whole list
 * out under the lock and runs it after releasing the lock.
 */
#include "home_apartment.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "com/com.h"
#include "com_error.h"

namespace framelynx::python {
namespace {

// Work waiting for its apartment's thread, by apartment.
struct Queue {
    std::mutex mutex;
    std::map<platform::com::ApartmentId, std::vector<std::function<void()>>> work;  // guarded by mutex
};

Queue& TheQueue()
{
    static Queue* queue = new Queue;  // never destroyed: threads may queue while the process ends
    return *queue;
}

}  // namespace

std::shared_ptr<Apartment> EnterApartment()
{
    if (std::shared_ptr<Apartment> current = Apartment::Current())
        return current;
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(entered))
        ThrowComError(entered);
    return Apartment::Current();
}

void RunAtHome(const std::shared_ptr<Apartment>& home, std::function<void()> work)
{
    if (home->IsCurrent()) {
        work();
        return;
    }
    // Work for an apartment that has ended is dropped, never queued.
    if (!home->IsConnected())
        return;
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    queue.work[home->Id()].push_back(std::move(work));
}

void RunQueued()
{
    std::shared_ptr<Apartment> current = Apartment::Current();
    if (!current)
        return;
    std::vector<std::function<void()>> due;
    {
        Queue& queue = TheQueue();
        std::lock_guard lock(queue.mutex);
        auto found = queue.work.find(current->Id());
        if (found == queue.work.end())
            return;
        due = std::move(found->second);
        queue.work.erase(found);
    }
    for (std::function<void()>& work : due)
        work();
}

}  // namespace framelynx::python
