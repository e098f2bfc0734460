// The reference-counting and QueryInterface core of every component object of the platform,
// written once: the object templates (atl/object_root.h), the runtime's own objects (streams,
// error objects, type libraries, standard dispatch objects) and the marshalling proxies.
//
// Counting. ReferenceCount<ThreadModel> is a count and, for single-threaded objects, the thread
// that owns it. A new count is 1: an object is born holding its creator's reference, which the
// creator hands out or releases. SingleThreaded counts with plain arithmetic and records the
// creating thread, the only one that may AddRef or Release the object (checked in every build);
// MultiThreaded counts atomically and any thread may change it.
//
// Destruction. Release gives the count after the release; 0 tells the caller to destroy the
// object, and before it does so it calls Stabilize, which sets the count to kStabilizedCount so
// that AddRef/Release pairs made while the object tears itself down (a final-release hook, a
// destructor that hands `this` out) cannot bring it to 0 again and destroy it twice;
// ReferenceCount::Release(destroy) is that path, which every object's Release goes through. A Release on
// a count that is already 0 ("dup release") is a caller's bug that would free the object twice:
// it ends the process with a message. RefCounted<Derived> does all of this for a class that is
// simply deleted at its last Release.
//
// Interface maps. A map is a static table of InterfaceEntry rows ending in kEndOfMap. The first
// row is the object's identity: QueryInterface for IUnknown answers that row's pointer, so every
// IUnknown of one object compares equal. A row either casts the object to the interface
// (Implements) or calls a function that answers for the IID itself (AnsweredBy, for an interface
// reached through another object). QueryFromMap is the one lookup loop: a hit AddRefs and gives
// S_OK, a miss nulls the out pointer and gives E_NOINTERFACE, a null out pointer gives E_POINTER.
#pragma once

#include <atomic>
#include <thread>
#include <type_traits>

#include "base/check.h"
#include "base/errors.h"
#include "base/unknown.h"

namespace platform {

// The count a dying object carries from the moment its last reference went, so that re-entrant
// AddRef/Release pairs (or even a stray Release) during its destruction never reach 0 again.
inline constexpr ULONG kStabilizedCount = 1u << 30;

// --- Thread models ----------------------------------------------------------------------------------

struct SingleThreaded {
    class Counter {
    public:
        ULONG Increment() { return ++count_; }
        ULONG Decrement()
        {
            FLX_CHECK_MSG(count_ != 0, "dup release (Release on an object with no references)");
            return --count_;
        }
        void Set(ULONG count) { count_ = count; }

    private:
        ULONG count_ = 1;
    };

    // The thread that made the object; the only one that may count its references.
    class OwnerThread {
    public:
        void Check() const
        {
            FLX_CHECK_MSG(owner_ == std::this_thread::get_id(), "single-threaded object used from another thread");
        }

    private:
        std::thread::id owner_ = std::this_thread::get_id();
    };
};

struct MultiThreaded {
    // Memory ordering: an increment needs no ordering (the caller already holds a reference, so
    // the object cannot go away meanwhile); a decrement is a release, so that everything this
    // thread did to the object happens before another thread's final decrement; the final
    // decrement is also an acquire, so that the destroying thread sees all of it. One
    // read-modify-write with both orders rather than a fence, so that ThreadSanitizer sees the
    // synchronisation.
    class Counter {
    public:
        ULONG Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
        ULONG Decrement()
        {
            const ULONG before = count_.fetch_sub(1, std::memory_order_acq_rel);
            FLX_CHECK_MSG(before != 0, "dup release (Release on an object with no references)");
            return before - 1;
        }
        // Only the destroying thread stabilises, when no other reference is left.
        void Set(ULONG count) { count_.store(count, std::memory_order_relaxed); }

    private:
        std::atomic<ULONG> count_ {1};
    };

    class OwnerThread {
    public:
        void Check() const {}
    };
};

// --- The count ---------------------------------------------------------------------------------------

template <class ThreadModel>
class ReferenceCount {
public:
    ReferenceCount() = default;
    ReferenceCount(const ReferenceCount&) = delete;
    ReferenceCount& operator=(const ReferenceCount&) = delete;

    ULONG AddRef()
    {
        owner_.Check();
        return counter_.Increment();
    }
    // The count after the release; 0 means the caller stabilises and destroys the object.
    ULONG Release()
    {
        owner_.Check();
        return counter_.Decrement();
    }
    void Stabilize() { counter_.Set(kStabilizedCount); }
    // Release with the destroy-at-zero path every object shares: at the last reference the count
    // is stabilised, then `destroy()` runs (the object's final-release steps and its deletion).
    // The count after the release.
    template <class Destroy>
    ULONG Release(Destroy&& destroy)
    {
        const ULONG count = Release();
        if (count == 0) {
            Stabilize();
            destroy();
        }
        return count;
    }

private:
    typename ThreadModel::Counter counter_;
    [[no_unique_address]] typename ThreadModel::OwnerThread owner_;
};

// The count of a class deleted at its last Release. The class derives from it, keeps its
// destructor private with RefCounted as a friend (checked at compile time), and forwards AddRef
// and Release to AddReference and ReleaseReference.
template <class Derived, class ThreadModel = MultiThreaded>
class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    ULONG AddReference() { return count_.AddRef(); }
    ULONG ReleaseReference()
    {
        return count_.Release([this] { delete static_cast<Derived*>(this); });
    }

protected:
    RefCounted()
    {
        static_assert(!std::is_destructible_v<Derived>, "reference-counted objects have a private destructor");
    }
    ~RefCounted() = default;

private:
    ReferenceCount<ThreadModel> count_;
};

// --- Interface maps ------------------------------------------------------------------------------

struct InterfaceEntry {
    const IID* iid = nullptr;                                           // null ends the map
    IUnknown* (*cast)(void* object) = nullptr;                          // the interface inside the object
    HRESULT (*answer)(void* object, REFIID iid, void** out) = nullptr;  // answers for the IID itself
};

inline constexpr InterfaceEntry kEndOfMap {};

// A row for `Interface`, which `Class` implements; `Via` names the path when Class inherits
// Interface more than once (IDispatch through a dual interface).
template <class Class, class Interface, class Via = Interface>
constexpr InterfaceEntry Implements(const IID& iid)
{
    return {&iid,
            [](void* object) -> IUnknown* {
                return static_cast<Interface*>(static_cast<Via*>(static_cast<Class*>(object)));
            },
            nullptr};
}

// A row answered by a member function of Class: it must AddRef what it hands out and null the out
// pointer when it fails.
template <class Class, HRESULT (Class::*Answer)(REFIID, void**)>
constexpr InterfaceEntry AnsweredBy(const IID& iid)
{
    return {&iid, nullptr,
            [](void* object, REFIID asked, void** out) { return (static_cast<Class*>(object)->*Answer)(asked, out); }};
}

// QueryInterface over a map; `object` points to the class the map was written for.
inline HRESULT QueryFromMap(void* object, const InterfaceEntry* map, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    FLX_CHECK_MSG(map && map->iid && map->cast, "the first row of an interface map is a cast (the identity)");
    if (iid == IID_IUnknown) {
        IUnknown* identity = map->cast(object);
        identity->AddRef();
        *out = identity;
        return S_OK;
    }
    for (const InterfaceEntry* row = map; row->iid; ++row) {
        if (*row->iid != iid)
            continue;
        if (!row->cast)
            return row->answer(object, iid, out);
        IUnknown* found = row->cast(object);
        found->AddRef();
        *out = found;
        return S_OK;
    }
    return E_NOINTERFACE;
}

}  // namespace platform
