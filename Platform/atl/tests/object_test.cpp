// Objects built on the templates: reference counting in both thread models, stabilisation while an
// object dies, the dup-release check, QueryInterface from the map, aggregation identity, and the
// creation rules (allocation, FinalConstruct and QueryInterface failures, the module lock).
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "test_objects.h"

namespace atl_test {
namespace {

// Base fixture for every test in this namespace. It resets the shared controls so that one test's
// failure settings cannot leak into the next. It also takes a snapshot of the counters, which only
// ever grow, so each test measures only its own effect.
class Objects : public ::testing::Test {
protected:
    void SetUp() override
    {
        Controls().failAllocation = false;
        Controls().finalConstructResult = S_OK;
        Controls().reenterWhileDying = false;
        // These counters are cumulative across the process, so Destroyed(), FinalReleases() and
        // Locks() report differences from these snapshots. For example, destroyed going from 7
        // before the test to 8 after it gives Destroyed() == 1.
        destroyedBefore_ = Controls().destroyed;
        releasesBefore_ = Controls().finalReleases;
        locksBefore_ = ThisModule().LockCount();
    }
    void TearDown() override
    {
        // live is checked as an absolute value, not a difference, so an object leaked by any
        // earlier test also fails here.
        EXPECT_EQ(Controls().live, 0) << "a test left an object alive";
        EXPECT_EQ(ThisModule().LockCount(), locksBefore_) << "a test left the module locked";
    }

    int Destroyed() const { return Controls().destroyed - destroyedBefore_; }
    int FinalReleases() const { return Controls().finalReleases - releasesBefore_; }
    LONG Locks() const { return ThisModule().LockCount() - locksBefore_; }

private:
    int destroyedBefore_ = 0;
    int releasesBefore_ = 0;
    LONG locksBefore_ = 0;
};

// --- Reference counting ---------------------------------------------------------------------------

template <class Implementation>
class Counting : public Objects {
};

using ThreadModels = ::testing::Types<Sample, SharedSample>;
TYPED_TEST_SUITE(Counting, ThreadModels);

// The test is typed over Sample and SharedSample, so the same counting expectations must hold in
// the single-threaded model and in the multithreaded one.
TYPED_TEST(Counting, CountsReferencesAndDiesAtTheLastRelease)
{
    RefPtr<Object<TypeParam>> holder;
    ASSERT_HRESULT_EQ(Object<TypeParam>::New(holder), S_OK);
    // Detach moves the creation reference into the raw pointer, so the holder no longer releases
    // it and the test drives the count by hand: 1 after New, 2 after AddRef, 1 again, then 0,
    // which destroys the object.
    Object<TypeParam>* object = holder.Detach();
    // A living object holds one module lock; the expectation after the last Release shows that the
    // lock goes away with the object.
    EXPECT_EQ(this->Locks(), 1);

    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(this->Destroyed(), 0);
    // Release returns the new count; reaching 0 must destroy the object and run FinalRelease
    // exactly once.
    EXPECT_EQ(object->Release(), 0u);

    EXPECT_EQ(this->Destroyed(), 1);
    EXPECT_EQ(this->FinalReleases(), 1);
    EXPECT_EQ(this->Locks(), 0);
}

TYPED_TEST(Counting, ReentrantCountingWhileDyingDestroysOnce)
{
    // With reenterWhileDying set, the expectations below require that dropping the last reference
    // still gives exactly one destruction and one FinalRelease.
    Controls().reenterWhileDying = true;
    RefPtr<Object<TypeParam>> holder;
    ASSERT_HRESULT_EQ(Object<TypeParam>::New(holder), S_OK);

    // Reset drops the only reference, which starts the teardown.
    holder.Reset();

    EXPECT_EQ(this->Destroyed(), 1);
    EXPECT_EQ(this->FinalReleases(), 1);
}

TEST_F(Objects, ThreadsCountASharedObjectWithoutLosingAReference)
{
    // 4 threads times 20000 AddRef/Release pairs on one object; a single lost increment or
    // decrement would leave the final count different from 1.
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    RefPtr<Object<SharedSample>> object;
    ASSERT_HRESULT_EQ(Object<SharedSample>::New(object), S_OK);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&object] {
            for (int i = 0; i < kRounds; ++i) {
                object->AddRef();
                object->Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    // A count of 1 means only the RefPtr's own reference remains after all the paired calls.
    EXPECT_EQ(CountOf(static_cast<IFirst*>(object.Get())), 1u);
    object.Reset();
    EXPECT_EQ(Destroyed(), 1);
}

using CounterDeath = Objects;

// Both checks are on in every build, the optimised one included.
TEST_F(CounterDeath, AReleaseWithoutAReferenceEndsTheProcess)
{
    // The threadsafe death-test style runs the statement in a child that re-executes the test, as
    // gtest advises when threads are involved; the second test here starts a thread inside the
    // death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ReferenceCount<SingleThreaded> plain;
    ReferenceCount<MultiThreaded> atomic;
    // The count starts at 1 for the creation reference, so this Release reaches 0 and any further
    // Release has no reference left to drop.
    ASSERT_EQ(plain.Release(), 0u);  // the creation reference: the owner would now destroy it
    ASSERT_EQ(atomic.Release(), 0u);

    // The process must end with "dup release" in its output for both the plain and the atomic
    // counter.
    EXPECT_DEATH(plain.Release(), "dup release");
    EXPECT_DEATH(atomic.Release(), "dup release");
}

TEST_F(CounterDeath, ASingleThreadedObjectCountedOnAnotherThreadEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RefPtr<Object<Sample>> object;
    ASSERT_HRESULT_EQ(Object<Sample>::New(object), S_OK);
    IFirst* first = object.Get();

    // Sample uses the single-threaded model, so AddRef or Release from a thread other than the
    // creating one must abort with this message. Only the child process dies; the parent's object
    // is released normally when the RefPtr goes out of scope.
    EXPECT_DEATH(std::thread([first] { first->AddRef(); }).join(), "single-threaded object used from another thread");
    EXPECT_DEATH(std::thread([first] { first->Release(); }).join(), "single-threaded object used from another thread");
}

// --- QueryInterface -------------------------------------------------------------------------------

struct QueryCase {
    const IID* iid;
    HRESULT result;
    // Stays 0 for IUnknown and for misses, because the test calls no method for them.
    LONG value;  // what the interface's own method answers, 0 for IUnknown and misses
};

// The first three IIDs are in the map and succeed; the last two are not and must give
// E_NOINTERFACE.
const QueryCase kQueryCases[] = {
    {&IID_IUnknown, S_OK, 0},
    {&IID_IFirst, S_OK, 1},
    {&IID_ISecond, S_OK, 2},
    {&IID_INeverImplemented, E_NOINTERFACE, 0},
    {&IID_IClassFactory, E_NOINTERFACE, 0},
};

TEST_F(Objects, AnswersFromItsMapAddingAReferenceForEachHit)
{
    RefPtr<Object<Sample>> object;
    ASSERT_HRESULT_EQ(Object<Sample>::New(object), S_OK);
    // Queries start from the ISecond base, so the map is searched from an interface other than the
    // first.
    IUnknown* start = static_cast<ISecond*>(object.Get());

    for (const QueryCase& test : kQueryCases) {
        // The out pointer starts non-null so the test can see that a failed QueryInterface sets it
        // to nullptr.
        void* out = reinterpret_cast<void*>(0x1);
        ULONG before = CountOf(start);
        EXPECT_EQ(start->QueryInterface(*test.iid, &out), test.result);
        if (FAILED(test.result)) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(CountOf(start), before);
            continue;
        }
        // Each hit must add exactly one reference, which is released again at the end of the loop
        // so that the next case starts from the same count.
        EXPECT_EQ(CountOf(start), before + 1);
        LONG value = 0;
        // The IIDs are compared by address, which works because the table stores the addresses of
        // these same globals.
        if (test.iid == &IID_IFirst)
            static_cast<IFirst*>(out)->First(&value);
        if (test.iid == &IID_ISecond)
            static_cast<ISecond*>(out)->Second(&value);
        EXPECT_EQ(value, test.value);
        static_cast<IUnknown*>(out)->Release();
    }
    // A null out pointer must give E_POINTER instead of a crash.
    EXPECT_HRESULT_EQ(start->QueryInterface(IID_IFirst, nullptr), E_POINTER);
}

TEST_F(Objects, EveryInterfaceGivesTheSameIdentity)
{
    RefPtr<Object<Sample>> object;
    ASSERT_HRESULT_EQ(Object<Sample>::New(object), S_OK);
    IUnknown* viaFirst = nullptr;
    IUnknown* viaSecond = nullptr;

    ASSERT_HRESULT_EQ(
        static_cast<IFirst*>(object.Get())->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaFirst)), S_OK);
    ASSERT_HRESULT_EQ(
        static_cast<ISecond*>(object.Get())->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaSecond)), S_OK);

    EXPECT_EQ(viaFirst, viaSecond);
    // Both queries must return the very pointer reached by casting through IFirst to IUnknown,
    // which gives one identity for the object.
    EXPECT_EQ(viaFirst, static_cast<IUnknown*>(static_cast<IFirst*>(object.Get())));
    viaFirst->Release();
    viaSecond->Release();
}

// --- Aggregation ----------------------------------------------------------------------------------

TEST_F(Objects, AnAggregatedObjectSpeaksForItsOuterObjectExceptThroughItsInnerUnknown)
{
    RefPtr<Object<Outer>> outer;
    ASSERT_HRESULT_EQ(Object<Outer>::New(outer), S_OK);
    IUnknown* outerIdentity = static_cast<IFirst*>(outer.Get());
    // Inner() gives the inner object's IUnknown, which the second half of the test expects to keep
    // its own identity.
    IUnknown* inner = outer->Inner();
    EXPECT_EQ(Controls().live, 1);
    // The counter sees one live object while two module locks are held, one for the outer object
    // and one for the inner.
    EXPECT_EQ(Locks(), 2);  // the outer object and the inner one

    // The inner's interface, reached through the outer object, counts on and answers for the outer.
    RefPtr<ISecond> second;
    ASSERT_HRESULT_EQ(outerIdentity->QueryInterface(IID_ISecond, second.PutVoid()), S_OK);
    // Raising the count through the inner's ISecond must raise the outer's count by one, which
    // shows that the inner delegates counting.
    ULONG outerCount = CountOf(outerIdentity);
    second->AddRef();
    EXPECT_EQ(CountOf(outerIdentity), outerCount + 1);
    second->Release();
    RefPtr<IUnknown> identity;
    ASSERT_HRESULT_EQ(second->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
    EXPECT_EQ(identity.Get(), outerIdentity);
    RefPtr<IFirst> first;
    ASSERT_HRESULT_EQ(second->QueryInterface(IID_IFirst, first.PutVoid()), S_OK);
    LONG value = 0;
    first->First(&value);
    // The outer's IFirst answers 100 and the inner's answers 1, so the value shows whose interface
    // the query returned.
    EXPECT_EQ(value, 100) << "IFirst through the inner's interface is the outer's";

    // The inner IUnknown keeps its own identity and hands out the inner's own interfaces.
    RefPtr<IUnknown> innerIdentity;
    ASSERT_HRESULT_EQ(inner->QueryInterface(IID_IUnknown, innerIdentity.PutVoid()), S_OK);
    EXPECT_EQ(innerIdentity.Get(), inner);
    EXPECT_NE(innerIdentity.Get(), outerIdentity);
    RefPtr<IFirst> innerFirst;
    ASSERT_HRESULT_EQ(inner->QueryInterface(IID_IFirst, innerFirst.PutVoid()), S_OK);
    innerFirst->First(&value);
    EXPECT_EQ(value, 1);

    // Every interface reference goes before the outer's last one, so outer.Reset() is the release
    // that destroys the object.
    innerIdentity.Reset();
    innerFirst.Reset();
    first.Reset();
    identity.Reset();
    second.Reset();
    outer.Reset();
    EXPECT_EQ(Destroyed(), 1);
    EXPECT_EQ(Controls().live, 0);
}

// --- Creation -------------------------------------------------------------------------------------

struct CreationCase {
    const char* name;
    bool withOuter;
    const IID* iid;
    bool failAllocation;
    HRESULT finalConstruct;
    HRESULT result;
    // Counts objects that were built during creation and then torn down before CreateInstance
    // returned.
    int destroyed;  // objects made and destroyed again
};

// "UnknownInterface" builds the object and destroys it when the query fails, so destroyed is 1.
// "OuterAsksForAnotherInterface" and "NoMemory" make nothing, so it is 0. Both FinalConstruct
// failures build the object and destroy it again, so it is 1.
const CreationCase kCreationCases[] = {
    {"Plain", false, &IID_IFirst, false, S_OK, S_OK, 0},
    {"Aggregated", true, &IID_IUnknown, false, S_OK, S_OK, 0},
    {"UnknownInterface", false, &IID_INeverImplemented, false, S_OK, E_NOINTERFACE, 1},
    {"OuterAsksForAnotherInterface", true, &IID_IFirst, false, S_OK, CLASS_E_NOAGGREGATION, 0},
    {"NoMemory", false, &IID_IFirst, true, S_OK, E_OUTOFMEMORY, 0},
    {"FinalConstructFails", false, &IID_IFirst, false, E_ABORT, E_ABORT, 1},
    {"FinalConstructFailsAggregated", true, &IID_IUnknown, false, E_ABORT, E_ABORT, 1},
};

class Creation : public Objects, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(Creation, GivesTheObjectOrTearsItDownAgain)
{
    const CreationCase& test = GetParam();
    // The Solitary object lives for the whole test and holds one module lock, which is why the
    // lock expectations below are 2 and then 1.
    RefPtr<Object<Solitary>> outerObject;
    ASSERT_HRESULT_EQ(Object<Solitary>::New(outerObject), S_OK);
    IUnknown* outer = test.withOuter ? static_cast<IFirst*>(outerObject.Get()) : nullptr;
    // The controls are set only after the outer object exists, so its own creation is not affected
    // by the failure being tested.
    Controls().failAllocation = test.failAllocation;
    Controls().finalConstructResult = test.finalConstruct;

    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CreateInstance<Sample>(outer, *test.iid, &out), test.result);

    EXPECT_EQ(Destroyed(), test.destroyed);
    // Every object torn down during creation must also have had FinalRelease run, so both counts
    // match.
    EXPECT_EQ(FinalReleases(), test.destroyed);
    if (SUCCEEDED(test.result)) {
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Controls().live, 1);
        EXPECT_EQ(Locks(), 2) << "the object locks the module while it lives";
        static_cast<IUnknown*>(out)->Release();
        EXPECT_EQ(Destroyed(), test.destroyed + 1);
    } else {
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(Controls().live, 0);
    // Whether creation succeeded or failed, only the outer object's lock remains at this point.
    EXPECT_EQ(Locks(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, Creation, ::testing::ValuesIn(kCreationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Objects, CreationRefusesANullOutPointerAndAggregationOfAClassThatForbidsIt)
{
    RefPtr<Object<Solitary>> outerObject;
    ASSERT_HRESULT_EQ(Object<Solitary>::New(outerObject), S_OK);
    IUnknown* outer = static_cast<IFirst*>(outerObject.Get());
    void* out = reinterpret_cast<void*>(0x1);

    // A null out pointer is refused with E_POINTER.
    EXPECT_HRESULT_EQ(CreateInstance<Sample>(nullptr, IID_IFirst, nullptr), E_POINTER);
    // Solitary refuses to be aggregated even when IID_IUnknown is asked for, and it still clears
    // the out pointer and takes no lock.
    EXPECT_HRESULT_EQ(CreateInstance<Solitary>(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Locks(), 1);
}

}  // namespace
}  // namespace atl_test
