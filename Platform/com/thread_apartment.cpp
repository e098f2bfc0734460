#include "com/thread_apartment.h"

#include "com/apartment_lifecycle.h"
#include "kernel/kernel.h"

namespace platform::com {
namespace {

// Trivially destructible, so it can still be read while the thread's other objects are destroyed.
thread_local ThreadApartment* current = nullptr;

// Made with the record; its destructor runs when the thread ends.
struct ThreadEnd {
    bool armed = false;
    ~ThreadEnd()
    {
        ThreadApartment* record = current;
        if (!record)
            return;
        const bool mainThread = GetCurrentThreadId() == GetCurrentProcessId();
        if (record->apartment && !record->leaving && !mainThread)
            LeaveApartment(*record);
        current = nullptr;
        delete record;
    }
};
thread_local ThreadEnd threadEnd;

}  // namespace

ThreadApartment& CurrentThreadApartment()
{
    if (!current) {
        current = new ThreadApartment();
        threadEnd.armed = true;
    }
    return *current;
}

ThreadApartment* FindThreadApartment()
{
    return current;
}

void LeaveApartment(ThreadApartment& record)
{
    record.leaving = true;
    // Still the thread's apartment while its hooks run.
    ApartmentLifecycle::Leave(record.apartment);
    record.apartment.reset();
    record.entries = 0;
    record.oleEntries = 0;
    record.leaving = false;
}

}  // namespace platform::com
