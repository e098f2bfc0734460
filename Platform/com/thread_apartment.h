// Each thread's place in the apartments: which apartment it is in and how often it entered.
//
// A record per thread, made on its first CoInitialize(Ex) and touched only by that thread. When a
// thread other than the process's main thread ends while still inside an apartment, it leaves it
// as its final CoUninitialize would (the main thread's end is the end of the process).
#pragma once

#include <memory>

#include "com/apartment.h"

namespace platform::com {

struct ThreadApartment {
    std::shared_ptr<Apartment> apartment;  // null while the thread is in none
    ULONG entries = 0;                     // successful CoInitialize(Ex) calls not yet balanced
    ULONG oleEntries = 0;                  // of those, the ones made by OleInitialize
    bool leaving = false;                  // inside the final CoUninitialize (its hooks run)
};

// The calling thread's record, made on first use.
[[nodiscard]] ThreadApartment& CurrentThreadApartment();
// The calling thread's record, or null when it has none.
[[nodiscard]] ThreadApartment* FindThreadApartment();
// The final CoUninitialize: leaves the apartment and clears the record.
void LeaveApartment(ThreadApartment& record);
// The calling thread's OleInitialize calls not yet balanced by OleUninitialize; for the framework,
// whose OLE start-up lasts until an OleUninitialize ends it.
[[nodiscard]] PLATFORM_EXPORT ULONG OleEntriesOfThisThread();

}  // namespace platform::com
