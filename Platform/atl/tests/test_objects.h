// Implementation classes the template tests build objects from, and small helpers.
//
// Every class counts its live instances, so that a test sees exactly when an object is destroyed.
#pragma once

#include <atomic>
#include <new>
#include <string>

#include "atl/atl.h"

namespace atl_test {

using namespace platform::atl;

// Two interfaces of our own.
inline constexpr IID IID_IFirst = {0x5A7E0001, 0x41C2, 0x4F60, {0x9B, 0x1E, 0x3C, 0x52, 0x7D, 0x10, 0x00, 0x01}};
inline constexpr IID IID_ISecond = {0x5A7E0002, 0x41C2, 0x4F60, {0x9B, 0x1E, 0x3C, 0x52, 0x7D, 0x10, 0x00, 0x02}};
inline constexpr IID IID_INeverImplemented = {
    0x5A7E00FF, 0x41C2, 0x4F60, {0x9B, 0x1E, 0x3C, 0x52, 0x7D, 0x10, 0x00, 0xFF}};

struct IFirst : IUnknown {
    virtual HRESULT First(LONG* value) = 0;
};

struct ISecond : IUnknown {
    virtual HRESULT Second(LONG* value) = 0;
};

// Behaviour a test sets before it creates a Sample.
struct SampleControls {
    std::atomic<int> live {0};
    std::atomic<int> destroyed {0};
    std::atomic<bool> failAllocation {false};
    std::atomic<HRESULT> finalConstructResult {S_OK};
    std::atomic<int> finalReleases {0};
    // FinalRelease hands `this` out and back (AddRef then Release), as an object that notifies
    // others while it dies does, and then releases once more than it took.
    std::atomic<bool> reenterWhileDying {false};
};

inline SampleControls& Controls()
{
    static SampleControls controls;
    return controls;
}

template <class ThreadModel>
class SampleBase : public ObjectRoot<ThreadModel>, public IFirst, public ISecond {
public:
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<SampleBase, IFirst>(IID_IFirst),
                                                  Implements<SampleBase, ISecond>(IID_ISecond), kEndOfMap};
        return kMap;
    }

    static void* operator new(size_t size, const std::nothrow_t&) noexcept
    {
        if (Controls().failAllocation)
            return nullptr;
        return ::operator new(size, std::nothrow);
    }
    static void operator delete(void* pointer) noexcept { ::operator delete(pointer); }

    HRESULT FinalConstruct() { return Controls().finalConstructResult; }
    void FinalRelease()
    {
        ++Controls().finalReleases;
        Reenter();
    }

    HRESULT First(LONG* value) override
    {
        *value = 1;
        return S_OK;
    }
    HRESULT Second(LONG* value) override
    {
        *value = 2;
        return S_OK;
    }

protected:
    SampleBase() { ++Controls().live; }
    ~SampleBase()
    {
        --Controls().live;
        ++Controls().destroyed;
    }

private:
    void Reenter()
    {
        if (!Controls().reenterWhileDying)
            return;
        IFirst* self = this;
        self->AddRef();
        self->Release();
        self->Release();  // one more than it took: a stray release must not destroy it twice
    }
};

using Sample = SampleBase<SingleThreaded>;
using SharedSample = SampleBase<MultiThreaded>;

// A class that refuses to be aggregated.
class Solitary : public ObjectRoot<SingleThreaded>, public IFirst {
public:
    static constexpr bool kAggregatable = false;
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<Solitary, IFirst>(IID_IFirst), kEndOfMap};
        return kMap;
    }
    HRESULT First(LONG* value) override
    {
        *value = 7;
        return S_OK;
    }

protected:
    ~Solitary() = default;
};

// The outer side of an aggregation: an object that holds an inner object's IUnknown and passes
// the inner's interfaces on, ISecond among them.
class Outer : public ObjectRoot<SingleThreaded>, public IFirst {
public:
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<Outer, IFirst>(IID_IFirst),
                                                  AnsweredBy<Outer, &Outer::AskInner>(IID_ISecond), kEndOfMap};
        return kMap;
    }

    HRESULT FinalConstruct()
    {
        IUnknown* self = this;
        return CreateInstance<Sample>(self, IID_IUnknown, inner_.PutVoid());
    }
    void FinalRelease() { inner_.Reset(); }

    HRESULT First(LONG* value) override
    {
        *value = 100;
        return S_OK;
    }

    IUnknown* Inner() const { return inner_.Get(); }

protected:
    ~Outer() = default;

private:
    HRESULT AskInner(REFIID iid, void** out) { return inner_->QueryInterface(iid, out); }

    RefPtr<IUnknown> inner_;
};

// The object's reference count, read with an AddRef/Release pair.
inline ULONG CountOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

}  // namespace atl_test
