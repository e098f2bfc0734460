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
// Counting, thread models, stabilised destruction and the interface-map lookup are the platform's
// component-object core (base/object_core.h); this file names them for the templates. The count
// starts at 1: the wrappers hand the creation reference to their caller. A SingleThreaded object
// records the thread that made it, which alone may AddRef and Release it (checked in every build);
// a MultiThreaded object may be used from any thread. When Release brings the count to 0 it is
// stabilised before the object tears itself down, and a Release on a count already at 0 ends the
// process ("dup release").
#pragma once

#include <utility>

#include "base/object_core.h"

namespace platform::atl {

using platform::AnsweredBy;
using platform::Implements;
using platform::InterfaceEntry;
using platform::kEndOfMap;
using platform::kStabilizedCount;
using platform::MultiThreaded;
using platform::QueryFromMap;
using platform::ReferenceCount;
using platform::SingleThreaded;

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

    ULONG InternalAddRef() { return count_.AddRef(); }
    // The count after the release; at 0 the count is stabilised and `destroy()` runs.
    template <class Destroy>
    ULONG InternalRelease(Destroy&& destroy)
    {
        return count_.Release(std::forward<Destroy>(destroy));
    }

private:
    ReferenceCount<ThreadModel> count_;
};

}  // namespace platform::atl
