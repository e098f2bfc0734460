// Reference counting and QueryInterface for the runtime's own component objects, written once.
//
// A class derives from its interfaces and from ThreadSafeReferences<Itself>, keeps its destructor
// private (checked at compile time) with ThreadSafeReferences as a friend, and answers
// QueryInterface from a table of InterfaceEntry rows. Objects start with one reference, the
// creator's. Counts may be changed from any thread; the thread that drops the last reference
// destroys the object.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "base/unknown.h"

namespace platform::com {

// One row of a QueryInterface table: an interface and how to reach it from the object.
template <typename Object>
struct InterfaceEntry {
    const IID* iid;
    void* (*cast)(Object* object);
};

template <typename Object, typename Interface>
void* InterfaceOf(Object* object)
{
    return static_cast<Interface*>(object);
}

// IUnknown gives the first row's interface, a listed IID its own; a hit adds a reference, a miss
// clears `*out` and gives E_NOINTERFACE.
template <typename Object, size_t N>
HRESULT QueryFromTable(Object* object, const InterfaceEntry<Object> (&table)[N], REFIID iid, void** out)
{
    static_assert(N > 0, "an object answers at least one interface");
    if (!out)
        return E_POINTER;
    void* found = nullptr;
    if (iid == IID_IUnknown) {
        found = table[0].cast(object);
    } else {
        for (const auto& entry : table) {
            if (*entry.iid == iid) {
                found = entry.cast(object);
                break;
            }
        }
    }
    *out = found;
    if (!found)
        return E_NOINTERFACE;
    object->AddRef();
    return S_OK;
}

template <typename Derived>
class ThreadSafeReferences {
public:
    ThreadSafeReferences(const ThreadSafeReferences&) = delete;
    ThreadSafeReferences& operator=(const ThreadSafeReferences&) = delete;

    // A new reference is made from an existing one, so the increment needs no ordering.
    ULONG AddReference() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Each release publishes the releasing thread's use of the object (release order), and the
    // last one acquires all of them before destroying it (acquire order). A read-modify-write with
    // both orders, rather than a fence, so that ThreadSanitizer sees the synchronisation.
    ULONG ReleaseReference()
    {
        const ULONG before = count_.fetch_sub(1, std::memory_order_acq_rel);
        if (before == 0) {
            std::fputs("component object released more often than referenced\n", stderr);
            std::abort();
        }
        if (before > 1)
            return before - 1;
        // Stabilised: references taken and dropped again while the object is destroyed do not
        // bring the count to zero a second time.
        count_.store(1, std::memory_order_relaxed);
        delete static_cast<Derived*>(this);
        return 0;
    }

protected:
    ThreadSafeReferences()
    {
        static_assert(!std::is_destructible_v<Derived>, "reference-counted objects have a private destructor");
    }
    ~ThreadSafeReferences() = default;

private:
    std::atomic<ULONG> count_{1};
};

}  // namespace platform::com
