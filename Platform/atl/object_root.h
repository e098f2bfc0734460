// The root of every component object built on these templates: its reference count and its
// interface map. The concrete wrappers (object.h) supply AddRef, Release and QueryInterface from
// here, written once.
//
// An implementation class derives from ObjectRoot<SingleThreaded> or ObjectRoot<MultiThreaded>
// and from its interfaces, declares its interface map, and keeps its destructor protected (the
// wrappers check this at compile time): it is destroyed only through Release.
//
//     class Sample : public ObjectRoot<SingleThreaded>, public ISample, public ISupportErrorInfo {
//     public:
//         static const InterfaceEntry* InterfaceMap()
//         {
//             static constexpr InterfaceEntry kMap[] = {
//                 Implements<Sample, ISample>(IID_ISample),
//                 Implements<Sample, IDispatch, ISample>(IID_IDispatch),  // the dual's base, through it
//                 Implements<Sample, ISupportErrorInfo>(IID_ISupportErrorInfo),
//                 kEndOfMap};
//             return kMap;
//         }
//     protected:
//         ~Sample() = default;
//     };
//
// Thread models. SingleThreaded is for objects that live in one single-threaded apartment: the
// count is plain arithmetic and the object records the thread that made it, which alone may
// AddRef and Release it (checked in debug builds). MultiThreaded objects may be used from any
// thread: the count is atomic.
//
// Lifetime: the count starts at 0; the wrappers take the creation reference. When Release brings
// it to 0 the count is first set to kStabilizedCount, so that AddRef/Release calls made while the
// object tears itself down (FinalRelease, destructors that hand `this` out) cannot bring it to 0
// again and delete it twice. A Release on a count that is already 0 ("dup release") is a caller's
// bug that would free the object twice: it ends the process with a message instead.
//
// Interface maps. A map is a static table of InterfaceEntry rows ending in kEndOfMap. The first
// row is the object's identity: QueryInterface for IUnknown answers that row's pointer, so every
// IUnknown of one object compares equal. A row either casts the object to the interface
// (Implements) or calls a function that answers for the IID itself (AnsweredBy, for an
// interface reached through another object). QueryFromMap is the one lookup loop: a hit AddRefs
// and gives S_OK, a miss nulls the out pointer and gives E_NOINTERFACE, a null out pointer gives
// E_POINTER.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/errors.h"
#include "base/unknown.h"

namespace platform::atl {

// The count a dying object carries from the moment its last reference went, so that re-entrant
// AddRef/Release pairs (or even a stray Release) during its destruction never reach 0 again.
inline constexpr ULONG kStabilizedCount = 1u << 30;

[[noreturn]] inline void ReferenceCountMisuse(const char* what)
{
    std::fprintf(stderr, "component object: %s\n", what);
    std::abort();
}

struct SingleThreaded {
    class Counter {
    public:
        ULONG Increment() { return ++count_; }
        // The count before the decrement is checked first: 0 means a dup release.
        ULONG Decrement()
        {
            if (count_ == 0)
                ReferenceCountMisuse("dup release (Release on an object with no references)");
            return --count_;
        }
        void Set(ULONG count) { count_ = count; }

    private:
        ULONG count_ = 0;
    };

    // The thread that made the object; the only one that may count its references (checked in
    // debug builds).
    class OwnerThread {
    public:
#ifdef NDEBUG
        void Check() const {}
#else
        void Check() const
        {
            assert(owner_ == std::this_thread::get_id() && "single-threaded object used from another thread");
        }

    private:
        std::thread::id owner_ = std::this_thread::get_id();
#endif
    };
};

struct MultiThreaded {
    // Memory ordering: an increment needs no ordering (the caller already holds a reference, so
    // the object cannot go away meanwhile); a decrement is a release, so that everything this
    // thread did to the object happens before another thread's final decrement; the final
    // decrement is also an acquire, so that the destroying thread sees all of it.
    class Counter {
    public:
        ULONG Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
        ULONG Decrement()
        {
            ULONG before = count_.fetch_sub(1, std::memory_order_acq_rel);
            if (before == 0)
                ReferenceCountMisuse("dup release (Release on an object with no references)");
            return before - 1;
        }
        void Set(ULONG count) { count_.store(count, std::memory_order_relaxed); }

    private:
        std::atomic<ULONG> count_ {0};
    };

    class OwnerThread {
    public:
        void Check() const {}
    };
};

// --- Interface maps -------------------------------------------------------------------------------

struct InterfaceEntry {
    const IID* iid = nullptr;                                      // null ends the map
    IUnknown* (*cast)(void* object) = nullptr;                     // the interface inside the object
    HRESULT (*answer)(void* object, REFIID iid, void** out) = nullptr;  // answers for the IID itself
};

inline constexpr InterfaceEntry kEndOfMap {};

// A row for `Interface`, which `Class` implements; `Via` names the path when Class inherits
// Interface more than once (IDispatch through a dual interface).
template <class Class, class Interface, class Via = Interface>
constexpr InterfaceEntry Implements(const IID& iid)
{
    return {&iid, [](void* object) -> IUnknown* {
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
    assert(map && map->iid && map->cast && "the first row of an interface map is a cast (the identity)");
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

// --- The root -------------------------------------------------------------------------------------

template <class ThreadModel>
class ObjectRoot {
public:
    using ThreadModelType = ThreadModel;

    // Whether a class object may create the class inside an outer object; a class that cannot
    // be aggregated says `static constexpr bool kAggregatable = false;`.
    static constexpr bool kAggregatable = true;

    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    // Hooks a class may hide with its own (public or protected). FinalConstruct runs once the
    // object holds its creation reference; a failure destroys the object and is the creation's
    // result. FinalRelease runs before the destructor, whether FinalConstruct succeeded or not.
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

protected:
    ObjectRoot() = default;
    ~ObjectRoot() = default;

    ULONG InternalAddRef()
    {
        owner_.Check();
        return counter_.Increment();
    }
    // The count after the release; 0 means the caller destroys the object.
    ULONG InternalRelease()
    {
        owner_.Check();
        return counter_.Decrement();
    }
    void Stabilize() { counter_.Set(kStabilizedCount); }

private:
    typename ThreadModel::Counter counter_;
    [[no_unique_address]] typename ThreadModel::OwnerThread owner_;
};

}  // namespace platform::atl
