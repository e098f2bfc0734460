// Connection points: finding and enumerating an object's points in their fixed order, cookies
// counted from 1 with freed positions reused, Advise and Unadvise errors, firing to the connected
// sinks (one of which disconnects itself), enumerators of points and connections (items counted,
// positions, clones), and the module lock that every enumerator holds.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "test_objects.h"

namespace atl_test {
namespace {

// An object with two outgoing interfaces: ISecond and IPropertyNotifySink, in that order.
class Source : public ObjectRoot<SingleThreaded>, public IFirst, public ConnectionPointContainer<Source> {
public:
    // The connection points are not in the map. They are reached only through FindConnectionPoint
    // and EnumConnectionPoints.
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {
            Implements<Source, IFirst>(IID_IFirst),
            Implements<Source, IConnectionPointContainer>(IID_IConnectionPointContainer), kEndOfMap};
        return kMap;
    }

    // This order decides both lookup and enumeration: ISecond first, then IPropertyNotifySink.
    std::array<IConnectionPoint*, 2> ConnectionPoints() { return {&seconds_, &notifications_}; }

    // Fires ISecond::Second at every sink; the sum of their answers.
    HRESULT First(LONG* value) override
    {
        *value = 0;
        // A sink may unadvise itself inside Second. The self-disconnect test checks that this loop
        // still calls every sink connected when the firing began.
        for (const RefPtr<ISecond>& sink : seconds_.Sinks<ISecond>()) {
            LONG answer = 0;
            sink->Second(&answer);
            *value += answer;
        }
        return S_OK;
    }

protected:
    ~Source() = default;

private:
    // Each point is given its owner, and its reference counting goes to that owner, as the
    // owner-count test shows.
    ConnectionPoint<IID_ISecond> seconds_ {this};
    ConnectionPoint<IID_IPropertyNotifySink> notifications_ {this};
};

// A sink of ISecond; it answers its weight, and with a point and cookie set it disconnects itself
// from inside the event.
class Sink : public ObjectRoot<SingleThreaded>, public ISecond {
public:
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<Sink, ISecond>(IID_ISecond), kEndOfMap};
        return kMap;
    }

    explicit Sink(LONG weight) : weight_(weight) {}

    HRESULT Second(LONG* value) override
    {
        ++calls;
        *value = weight_;
        // std::exchange zeroes the cookie before the call, so the sink never unadvises the same
        // cookie twice.
        if (leaveFrom)
            leaveFrom->Unadvise(std::exchange(leaveCookie, 0));
        return S_OK;
    }

    // These fields are public so the tests can read the call count and arm the self-disconnect.
    int calls = 0;
    IConnectionPoint* leaveFrom = nullptr;
    DWORD leaveCookie = 0;

protected:
    ~Sink() = default;

private:
    LONG weight_;
};

class ConnectionPoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before anything is created, so TearDown can check that every lock taken during the
        // test was given back.
        locksBefore_ = ThisModule().LockCount();
        ASSERT_HRESULT_EQ(Object<Source>::New(source_), S_OK);
        container_ = source_.Get();
        ASSERT_HRESULT_EQ(container_->FindConnectionPoint(IID_ISecond, point_.Put()), S_OK);
    }
    void TearDown() override
    {
        // Dropping both references ends the source. Any enumerator a test still held would show up
        // as an extra lock.
        point_.Reset();
        source_.Reset();
        EXPECT_EQ(ThisModule().LockCount(), locksBefore_) << "a test left the module locked";
    }

    RefPtr<Object<Sink>> NewSink(LONG weight)
    {
        RefPtr<Object<Sink>> sink;
        EXPECT_HRESULT_EQ(Object<Sink>::New(sink, weight), S_OK);
        return sink;
    }
    // The IUnknown reached through ISecond, the sink's only interface.
    static IUnknown* Unknown(const RefPtr<Object<Sink>>& sink) { return static_cast<ISecond*>(sink.Get()); }
    // Locks taken since SetUp, so locks held before the test do not count.
    LONG Locks() const { return ThisModule().LockCount() - locksBefore_; }

    RefPtr<Object<Source>> source_;
    IConnectionPointContainer* container_ = nullptr;
    RefPtr<IConnectionPoint> point_;

private:
    LONG locksBefore_ = 0;
};

// --- The container --------------------------------------------------------------------------------

TEST_F(ConnectionPoints, TheContainerFindsEachOutgoingInterfaceAndNoOther)
{
    for (const IID* iid : {&IID_ISecond, &IID_IPropertyNotifySink}) {
        RefPtr<IConnectionPoint> point;
        ASSERT_HRESULT_EQ(container_->FindConnectionPoint(*iid, point.Put()), S_OK);
        IID source = IID_NULL;
        EXPECT_HRESULT_EQ(point->GetConnectionInterface(&source), S_OK);
        EXPECT_EQ(source, *iid);
        RefPtr<IConnectionPointContainer> back;
        EXPECT_HRESULT_EQ(point->GetConnectionPointContainer(back.Put()), S_OK);
        // Each point reports the interface it was found by, and returns the container itself.
        EXPECT_EQ(back.Get(), container_);
    }
    IConnectionPoint* missing = reinterpret_cast<IConnectionPoint*>(0x1);
    // IFirst is implemented by the source but is not an outgoing interface, so no point exists for
    // it and the out pointer is nulled.
    EXPECT_HRESULT_EQ(container_->FindConnectionPoint(IID_IFirst, &missing), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(missing, nullptr);
    EXPECT_HRESULT_EQ(container_->FindConnectionPoint(IID_ISecond, nullptr), E_POINTER);
}

TEST_F(ConnectionPoints, APointCountsOnItsOwnerAndAnswersOnlyItsOwnInterfaces)
{
    IUnknown* owner = static_cast<IFirst*>(source_.Get());
    ULONG before = CountOf(owner);

    // A point has no count of its own, so AddRef on the point raises the owner's count by one.
    point_->AddRef();
    EXPECT_EQ(CountOf(owner), before + 1);
    point_->Release();

    RefPtr<IUnknown> unknown;
    EXPECT_HRESULT_EQ(point_->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    // IUnknown gives back the point itself, not its owner, so the point keeps an identity of its
    // own.
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(point_.Get()));
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_HRESULT_EQ(point_->QueryInterface(IID_IFirst, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

// --- Advise and Unadvise --------------------------------------------------------------------------

TEST_F(ConnectionPoints, CookiesCountFromOneAndFreedPositionsAreReused)
{
    std::vector<RefPtr<Object<Sink>>> sinks;
    std::vector<DWORD> cookies;
    for (LONG i = 0; i < 3; ++i) {
        sinks.push_back(NewSink(i));
        DWORD cookie = 0;
        EXPECT_HRESULT_EQ(point_->Advise(Unknown(sinks.back()), &cookie), S_OK);
        cookies.push_back(cookie);
    }
    // The first three cookies are 1, 2 and 3.
    EXPECT_EQ(cookies, (std::vector<DWORD> {1, 2, 3}));

    EXPECT_HRESULT_EQ(point_->Unadvise(2), S_OK);
    EXPECT_HRESULT_EQ(point_->Unadvise(1), S_OK);
    DWORD cookie = 0;
    // Cookies 2 and 1 were freed, and the lowest free cookie is handed out first: 1, then 2.
    // Cookie 3 is still taken, so the next one is 4. The same sink advised twice gets two separate
    // cookies.
    EXPECT_HRESULT_EQ(point_->Advise(Unknown(sinks[0]), &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    EXPECT_HRESULT_EQ(point_->Advise(Unknown(sinks[1]), &cookie), S_OK);
    EXPECT_EQ(cookie, 2u);
    EXPECT_HRESULT_EQ(point_->Advise(Unknown(sinks[1]), &cookie), S_OK);
    EXPECT_EQ(cookie, 4u);
}

TEST_F(ConnectionPoints, AdviseAndUnadviseRefuseWhatTheyCannotDo)
{
    RefPtr<Object<Source>> notASink;  // answers IFirst, not ISecond
    ASSERT_HRESULT_EQ(Object<Source>::New(notASink), S_OK);
    RefPtr<Object<Sink>> sink = NewSink(1);
    DWORD cookie = 99;

    // Advise asks the sink for ISecond. The source does not answer it, so the connection is
    // refused and the cookie is zeroed.
    EXPECT_HRESULT_EQ(point_->Advise(static_cast<IFirst*>(notASink.Get()), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_HRESULT_EQ(point_->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_HRESULT_EQ(point_->Advise(Unknown(sink), nullptr), E_POINTER);

    ASSERT_HRESULT_EQ(point_->Advise(Unknown(sink), &cookie), S_OK);
    // 0 is never a cookie, 2 was never handed out, and 1000 is far past the end.
    for (DWORD wrong : {0u, 2u, 1000u})
        EXPECT_HRESULT_EQ(point_->Unadvise(wrong), CONNECT_E_NOCONNECTION) << wrong;
    EXPECT_HRESULT_EQ(point_->Unadvise(cookie), S_OK);
    EXPECT_HRESULT_EQ(point_->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(ConnectionPoints, APointHoldsItsSinksUntilUnadviseOrItsOwnersEnd)
{
    RefPtr<Object<Sink>> kept = NewSink(1);
    RefPtr<Object<Sink>> dropped = NewSink(2);
    ULONG keptBefore = CountOf(Unknown(kept));
    DWORD keptCookie = 0;
    DWORD droppedCookie = 0;
    ASSERT_HRESULT_EQ(point_->Advise(Unknown(kept), &keptCookie), S_OK);
    ASSERT_HRESULT_EQ(point_->Advise(Unknown(dropped), &droppedCookie), S_OK);
    EXPECT_EQ(CountOf(Unknown(kept)), keptBefore + 1);

    EXPECT_HRESULT_EQ(point_->Unadvise(droppedCookie), S_OK);
    // Both sinks came from NewSink with the same starting count, so after Unadvise the dropped
    // sink is back at keptBefore.
    EXPECT_EQ(CountOf(Unknown(dropped)), keptBefore);
    point_.Reset();
    // Ending the source ends its points, and they release every sink they still hold without any
    // Unadvise.
    source_.Reset();

    EXPECT_EQ(CountOf(Unknown(kept)), keptBefore);
}

TEST_F(ConnectionPoints, AnEventReachesEverySinkAndASinkMayDisconnectItselfFromInsideIt)
{
    RefPtr<Object<Sink>> one = NewSink(1);
    RefPtr<Object<Sink>> leaving = NewSink(10);
    DWORD cookie = 0;
    ASSERT_HRESULT_EQ(point_->Advise(Unknown(one), &cookie), S_OK);
    // This overwrites `cookie` with the leaving sink's cookie, which it uses to disconnect itself.
    ASSERT_HRESULT_EQ(point_->Advise(Unknown(leaving), &cookie), S_OK);
    leaving->leaveFrom = point_.Get();
    leaving->leaveCookie = cookie;

    LONG sum = 0;
    source_->First(&sum);
    // The first firing reaches both sinks: 1 + 10 = 11. The leaving sink unadvises itself during
    // the call, so the second firing reaches only the weight-1 sink.
    EXPECT_EQ(sum, 11);
    source_->First(&sum);
    EXPECT_EQ(sum, 1);

    EXPECT_EQ(one->calls, 2);
    EXPECT_EQ(leaving->calls, 1);
}

// --- Enumerators ----------------------------------------------------------------------------------

TEST_F(ConnectionPoints, PointsAreEnumeratedInTheirFixedOrder)
{
    RefPtr<IEnumConnectionPoints> points;
    ASSERT_HRESULT_EQ(container_->EnumConnectionPoints(points.Put()), S_OK);

    IConnectionPoint* items[3] = {};
    ULONG fetched = 99;
    // Asking for 3 of the 2 points gives S_FALSE with fetched = 2. Each point handed out carries a
    // reference that the loop releases.
    EXPECT_HRESULT_EQ(points->Next(3, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    std::vector<IID> order;
    for (ULONG i = 0; i < fetched; ++i) {
        IID iid;
        items[i]->GetConnectionInterface(&iid);
        order.push_back(iid);
        items[i]->Release();
    }
    EXPECT_EQ(order, (std::vector<IID> {IID_ISecond, IID_IPropertyNotifySink}));
    // At the end the result is S_FALSE. A null fetched pointer is allowed for one item but not for
    // two.
    EXPECT_HRESULT_EQ(points->Next(1, items, nullptr), S_FALSE);
    EXPECT_HRESULT_EQ(points->Next(2, items, nullptr), E_INVALIDARG);
    EXPECT_HRESULT_EQ(points->Next(1, nullptr, &fetched), E_POINTER);
}

TEST_F(ConnectionPoints, ConnectionsAreEnumeratedWithTheirCookiesAndOutliveUnadvise)
{
    RefPtr<Object<Sink>> a = NewSink(1);
    RefPtr<Object<Sink>> b = NewSink(2);
    RefPtr<Object<Sink>> c = NewSink(3);
    DWORD cookie = 0;
    for (auto* sink : {&a, &b, &c})
        ASSERT_HRESULT_EQ(point_->Advise(Unknown(*sink), &cookie), S_OK);
    // This leaves cookies 1 and 3.
    ASSERT_HRESULT_EQ(point_->Unadvise(2), S_OK);

    RefPtr<IEnumConnections> connections;
    ASSERT_HRESULT_EQ(point_->EnumConnections(connections.Put()), S_OK);
    // The enumerator copied the connections when it was made, so cookie 3 and its sink stay in it.
    ASSERT_HRESULT_EQ(point_->Unadvise(3), S_OK);  // the enumerator keeps what it saw

    CONNECTDATA items[4] = {};
    ULONG fetched = 0;
    EXPECT_HRESULT_EQ(connections->Next(4, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(items[0].dwCookie, 1u);
    EXPECT_EQ(items[0].pUnk, Unknown(a));
    EXPECT_EQ(items[1].dwCookie, 3u);
    EXPECT_EQ(items[1].pUnk, Unknown(c));
    // Sink c is held by the test, by the enumerator's copy, and by the item handed out.
    EXPECT_GT(CountOf(Unknown(c)), 2u) << "held by the enumerator and by the item handed out";
    for (ULONG i = 0; i < fetched; ++i)
        items[i].pUnk->Release();
    connections.Reset();
    // After the items and the enumerator are released, only the test holds c, which shows the
    // point let go of it at Unadvise.
    EXPECT_EQ(CountOf(Unknown(c)), 1u);
}

TEST_F(ConnectionPoints, EnumeratorsSkipResetAndCloneWithPositionsOfTheirOwn)
{
    RefPtr<Object<Sink>> sinks[3] = {NewSink(1), NewSink(2), NewSink(3)};
    DWORD cookie = 0;
    for (auto& sink : sinks)
        ASSERT_HRESULT_EQ(point_->Advise(Unknown(sink), &cookie), S_OK);
    RefPtr<IEnumConnections> connections;
    ASSERT_HRESULT_EQ(point_->EnumConnections(connections.Put()), S_OK);

    // Skipping one puts the enumerator at position 1, and the clone starts from that position.
    EXPECT_HRESULT_EQ(connections->Skip(1), S_OK);
    RefPtr<IEnumConnections> clone;
    ASSERT_HRESULT_EQ(connections->Clone(clone.Put()), S_OK);
    // Only 2 of the 5 remain, so Skip returns S_FALSE and moves to the end. The clone's position
    // stays at 1, so its Next gives cookie 2.
    EXPECT_HRESULT_EQ(connections->Skip(5), S_FALSE);

    CONNECTDATA item = {};
    EXPECT_HRESULT_EQ(connections->Next(1, &item, nullptr), S_FALSE);
    EXPECT_HRESULT_EQ(clone->Next(1, &item, nullptr), S_OK);
    EXPECT_EQ(item.dwCookie, 2u);
    item.pUnk->Release();
    // Reset goes back to the first connection, cookie 1.
    EXPECT_HRESULT_EQ(connections->Reset(), S_OK);
    EXPECT_HRESULT_EQ(connections->Next(1, &item, nullptr), S_OK);
    EXPECT_EQ(item.dwCookie, 1u);
    item.pUnk->Release();
    EXPECT_HRESULT_EQ(connections->Clone(nullptr), E_POINTER);
}

TEST_F(ConnectionPoints, EveryEnumeratorLocksTheModuleWhileItLives)
{
    LONG base = Locks();
    RefPtr<IEnumConnectionPoints> points;
    ASSERT_HRESULT_EQ(container_->EnumConnectionPoints(points.Put()), S_OK);
    RefPtr<IEnumConnectionPoints> pointsClone;
    ASSERT_HRESULT_EQ(points->Clone(pointsClone.Put()), S_OK);
    RefPtr<IEnumConnections> connections;
    ASSERT_HRESULT_EQ(point_->EnumConnections(connections.Put()), S_OK);
    // There is one lock for each live enumerator, and the clone counts too.
    EXPECT_EQ(Locks(), base + 3);

    points.Reset();
    EXPECT_EQ(Locks(), base + 2);
    pointsClone.Reset();
    connections.Reset();
    EXPECT_EQ(Locks(), base);
}

TEST_F(ConnectionPoints, AnEnumeratorOfPointsKeepsTheirOwnerAlive)
{
    RefPtr<IEnumConnectionPoints> points;
    ASSERT_HRESULT_EQ(container_->EnumConnectionPoints(points.Put()), S_OK);
    point_.Reset();
    // The test's references are gone, but the enumerator's points still count on their owner, so
    // the source stays alive and Next can still hand out a working point.
    source_.Reset();

    IConnectionPoint* item = nullptr;
    ASSERT_HRESULT_EQ(points->Next(1, &item, nullptr), S_OK);
    IID iid;
    EXPECT_HRESULT_EQ(item->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, IID_ISecond);
    item->Release();
}

}  // namespace
}  // namespace atl_test
