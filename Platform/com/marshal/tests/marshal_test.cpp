// Inter-thread marshalling with real apartments on real threads: a probe object lives in a
// single-threaded apartment, other threads reach it through proxies.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "com/scoped_apartment.h"
#include "marshal_test_support.h"
#include "registry/registry.h"

namespace marshal_test {
namespace {

// How long a test looks for something that must not happen while a thread is blocked. Nothing
// depends on it: the check only makes it likely that the other thread really is waiting.
constexpr DWORD kStillBlockedMs = 100;

using platform::com::ScopedApartment;

// A probe living on an apartment thread of its own.
class HostedProbe {
public:
    // The thread starts in the apartment kind `coInit` asks for, and the probe is created inside
    // Run's lambda so that it belongs to that thread's apartment. The members below rely on Run
    // having finished the lambda before it returns.
    explicit HostedProbe(DWORD coInit = COINIT_APARTMENTTHREADED) : thread_(coInit)
    {
        thread_.Run([this] { probe_ = Probe::New(record_); });
    }
    HostedProbe(const HostedProbe&) = delete;
    HostedProbe& operator=(const HostedProbe&) = delete;
    // Releasing here, on the probe's own thread, happens before the members are destroyed. Members
    // go in reverse order, so thread_ ends before record_, and the record stays readable for as
    // long as the thread might write to it.
    ~HostedProbe() { Drop(); }

    [[nodiscard]] ApartmentThread& Thread() { return thread_; }
    // The record is handed to Probe::New, so this gives the test the counters the probe keeps.
    // They are read only after Run, Wait or Stop has waited for the probe's thread.
    [[nodiscard]] ProbeRecord& Record() { return *record_; }
    [[nodiscard]] IProbe* Object() const { return probe_; }  // for the probe's own thread

    // A stream holding a packet for the probe, marshalled on its thread.
    [[nodiscard]] IStream* Marshal()
    {
        // Marshalling runs in the exporting apartment, on the probe's thread. The stream then goes
        // to the caller, whose CoGetInterfaceAndReleaseStream uses up its packet and releases it.
        IStream* stream = nullptr;
        thread_.Run(
            [&] { EXPECT_HRESULT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IProbe, probe_, &stream), S_OK); });
        return stream;
    }
    // Lets go of the probe's creation reference, on its thread.
    void Drop()
    {
        // The pointer is nulled after the release, so a second Drop (for example from the
        // destructor after an explicit Drop) does nothing.
        thread_.Run([this] {
            if (probe_)
                probe_->Release();
            probe_ = nullptr;
        });
    }

private:
    // Declared before thread_, so it already exists when the constructor's lambda passes it to
    // Probe::New.
    std::shared_ptr<ProbeRecord> record_ = std::make_shared<ProbeRecord>();
    ApartmentThread thread_;
    IProbe* probe_ = nullptr;
};

// EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. On failure the null result is left for the callers' ASSERT_NE to catch.
[[nodiscard]] IProbe* Unmarshal(IStream* stream)
{
    void* proxy = nullptr;
    EXPECT_HRESULT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_IProbe, &proxy), S_OK);
    return static_cast<IProbe*>(proxy);
}

class MarshalTest : public testing::Test {
protected:
    // Proxy classes are described from the registry and the type library, so every test starts
    // with the test library registered. An ASSERT here skips the test body when registration
    // fails.
    void SetUp() override { ASSERT_HRESULT_EQ(RegisterTestLibrary(), S_OK); }
};

// --- Calls -------------------------------------------------------------------------------------

TEST_F(MarshalTest, ProxyCallsRunOnTheObjectsThreadWithEveryArgumentKind)
{
    // Setup
    HostedProbe hosted;
    // The test thread joins the multithreaded apartment, a different apartment from the probe's.
    // Unmarshalling therefore yields a real proxy, which the ASSERT_NE against the object's own
    // pointer confirms.
    ScopedApartment caller(COINIT_MULTITHREADED);
    IProbe* proxy = Unmarshal(hosted.Marshal());
    ASSERT_NE(proxy, nullptr);
    ASSERT_NE(proxy, hosted.Object());
    hosted.Drop();  // the proxy's export holds the only reference now

    BSTR text = SysAllocString(u"frame");
    VARIANT extra {};
    extra.vt = VT_I4;
    extra.lVal = 7;
    LONG counter = 10;
    BSTR echo = nullptr;
    // The vector has lower bound 0 and two elements, so its upper bound is 1 before the call.
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 2);
    BYTE* data = nullptr;
    ASSERT_HRESULT_EQ(SafeArrayAccessData(bytes, reinterpret_cast<void**>(&data)), S_OK);
    data[0] = 1;
    data[1] = 2;
    ASSERT_HRESULT_EQ(SafeArrayUnaccessData(bytes), S_OK);
    double result = 0;
    LONG thread = 0;

    // Exercise
    const HRESULT threadStatus = proxy->ThreadId(&thread);
    // The arguments cover every kind the signature uses: integer, VARIANT_BOOL, double, BSTR and
    // VARIANT by value, followed by in-out LONG, out BSTR, in-out SAFEARRAY and out double.
    const HRESULT exchangeStatus = proxy->Exchange(5, VARIANT_TRUE, 1.5, text, extra, &counter, &echo, &bytes, &result);

    // Verification
    EXPECT_HRESULT_EQ(threadStatus, S_OK);
    // ThreadId returns the probe thread's identifier as a LONG, so it is cast back to DWORD before
    // being compared.
    EXPECT_EQ(static_cast<DWORD>(thread), hosted.Thread().ThreadId());
    ASSERT_HRESULT_EQ(exchangeStatus, S_OK);
    // The in-out counter comes back with the first argument added: 10 + 5 = 15.
    EXPECT_EQ(counter, 15);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(std::u16string(echo, SysStringLen(echo)), u"frame+");
    LONG upper = -1;
    ASSERT_HRESULT_EQ(SafeArrayGetUBound(bytes, 1, &upper), S_OK);
    // The array comes back one element longer: the upper bound moves from 1 to 2, which means
    // three elements in a zero-based vector.
    ASSERT_EQ(upper, 2);
    ASSERT_HRESULT_EQ(SafeArrayAccessData(bytes, reinterpret_cast<void**>(&data)), S_OK);
    EXPECT_EQ(std::vector<BYTE>(data, data + 3), (std::vector<BYTE> {2, 3, 5}));
    ASSERT_HRESULT_EQ(SafeArrayUnaccessData(bytes), S_OK);
    // The test expects the number times the double plus the VARIANT's lVal: 5 × 1.5 + 7 = 14.5.
    EXPECT_DOUBLE_EQ(result, 5 * 1.5 + 7);
    // Two calls reached the probe, ThreadId and Exchange, and both ran on its own thread.
    EXPECT_EQ(hosted.Record().calls, 2);
    EXPECT_EQ(hosted.Record().callsOffItsThread, 0);

    // The final release of the proxy releases the object, on its own thread.
    EXPECT_EQ(proxy->Release(), 0u);
    // This holds only because Drop left the export's reference as the last one. The proxy's final
    // Release therefore released the object on the apartment's thread.
    EXPECT_EQ(hosted.Record().destroyedOn, hosted.Thread().ThreadId());

    SysFreeString(text);
    SysFreeString(echo);
    // By now bytes holds whatever array the in-out parameter left in it, and that is the array
    // destroyed here.
    EXPECT_HRESULT_EQ(SafeArrayDestroy(bytes), S_OK);
}

TEST_F(MarshalTest, DispatchCallsGoThroughTheProxyToo)
{
    // Setup
    HostedProbe hosted;
    ScopedApartment caller(COINIT_MULTITHREADED);
    IProbe* proxy = Unmarshal(hosted.Marshal());
    ASSERT_NE(proxy, nullptr);
    void* dispatch = nullptr;
    // The proxy answers QueryInterface itself, from its class's list of interfaces. IDispatch is
    // on that list because IProbe is a dual interface.
    ASSERT_HRESULT_EQ(proxy->QueryInterface(IID_IDispatch, &dispatch), S_OK);
    // The literal is const but the parameter type is not, hence the cast.
    LPOLESTR name = const_cast<LPOLESTR>(u"ThreadId");
    DISPID member = 0;
    VARIANT result {};
    DISPPARAMS none {};

    // Exercise
    const HRESULT namesStatus = static_cast<IDispatch*>(dispatch)->GetIDsOfNames(IID_NULL, &name, 1, 0, &member);
    // Invoke goes through the proxy's IDispatch slots to the probe's thread. With no arguments,
    // the result comes back in a VARIANT.
    const HRESULT invokeStatus = static_cast<IDispatch*>(dispatch)->Invoke(
        DISPID_IProbe_ThreadId, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);

    // Verification
    EXPECT_HRESULT_EQ(namesStatus, S_OK);
    EXPECT_EQ(member, DISPID_IProbe_ThreadId);
    ASSERT_HRESULT_EQ(invokeStatus, S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(static_cast<DWORD>(result.lVal), hosted.Thread().ThreadId());
    // QueryInterface added a reference to the same proxy, so two Releases are needed to balance
    // the one from Unmarshal.
    static_cast<IDispatch*>(dispatch)->Release();
    proxy->Release();
}

TEST_F(MarshalTest, ProxyAnswersItsInterfaceAndItsBasesOnly)
{
    HostedProbe hosted;
    ScopedApartment caller(COINIT_MULTITHREADED);
    IProbe* proxy = Unmarshal(hosted.Marshal());
    ASSERT_NE(proxy, nullptr);

    const struct {
        const char* name;
        IID iid;
        HRESULT expected;
    } cases[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"IDispatch", IID_IDispatch, S_OK},
        {"IProbe", IID_IProbe, S_OK},
        {"IStream", IID_IStream, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to a non-null value, so the check below also sees a failing QueryInterface write
        // null.
        void* answered = reinterpret_cast<void*>(1);
        EXPECT_EQ(proxy->QueryInterface(c.iid, &answered), c.expected);
        EXPECT_EQ(answered, c.expected == S_OK ? static_cast<void*>(proxy) : nullptr);
        // Only successful answers hold a reference. The Unmarshal reference is left, which is why
        // the final Release returns 0.
        if (answered)
            static_cast<IUnknown*>(answered)->Release();
    }
    EXPECT_EQ(proxy->Release(), 0u);
}

TEST_F(MarshalTest, EveryKindOfInterfaceGetsAWorkingProxy)
{
    // None only unmarshals. Dispatch calls Invoke through IDispatch. Plain calls a method of an
    // interface derived directly from IUnknown.
    enum class Call { None, Dispatch, Plain };
    const struct {
        const char* name;
        IID iid;
        Call call;  // how the case reaches the object through its proxy
    } cases[] = {
        {"dual interface", IID_IProbe, Call::Dispatch},
        {"dispinterface", DIID__IProbeEvents, Call::Dispatch},
        {"IDispatch", IID_IDispatch, Call::Dispatch},
        {"automation interface on IUnknown", IID_IPlainProbe, Call::Plain},
        {"IUnknown", IID_IUnknown, Call::None},
    };
    HostedProbe hosted;
    ScopedApartment caller(COINIT_MULTITHREADED);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setup
        IStream* stream = nullptr;
        // The one object is marshalled under each IID in turn, so each case builds or reuses the
        // proxy class cached for that IID.
        hosted.Thread().Run(
            [&] { ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(c.iid, hosted.Object(), &stream), S_OK); });
        // A failing ASSERT inside the lambda only leaves the lambda, so the stream is checked
        // again here on the test thread.
        ASSERT_NE(stream, nullptr);
        void* proxy = nullptr;
        // Exercise
        ASSERT_HRESULT_EQ(CoGetInterfaceAndReleaseStream(stream, c.iid, &proxy), S_OK);
        LONG thread = 0;
        HRESULT status = S_OK;
        if (c.call == Call::Dispatch) {
            VARIANT result {};
            DISPPARAMS none {};
            // Every Dispatch case invokes the same DISPID, whichever interface the proxy was
            // unmarshalled for.
            status = static_cast<IDispatch*>(proxy)->Invoke(DISPID_IProbe_ThreadId, IID_NULL, 0, DISPATCH_METHOD, &none,
                                                            &result, nullptr, nullptr);
            thread = result.lVal;
        } else if (c.call == Call::Plain) {
            double scaled = 0;
            // Scale takes a float. The test expects 3 × 2.5 = 7.5 in scaled and the probe's thread
            // identifier in thread.
            status = static_cast<IPlainProbe*>(proxy)->Scale(3, 2.5f, &thread, &scaled);
            EXPECT_DOUBLE_EQ(scaled, 7.5);
        }
        // Verification
        EXPECT_NE(proxy, static_cast<void*>(hosted.Object()));
        EXPECT_HRESULT_EQ(status, S_OK);
        if (c.call != Call::None) {
            EXPECT_EQ(static_cast<DWORD>(thread), hosted.Thread().ThreadId());
        }
        // Each unmarshal creates a separate proxy holding one reference, so each case's Release
        // returns 0.
        EXPECT_EQ(static_cast<IUnknown*>(proxy)->Release(), 0u);
    }
    // The counter accumulates over all five cases.
    EXPECT_EQ(hosted.Record().callsOffItsThread, 0);
}

TEST_F(MarshalTest, CallWaitsUntilTheApartmentPumpsAgain)
{
    // Setup: the probe's thread is kept busy, not looking at its messages.
    HostedProbe hosted;
    // Marshalling runs on the probe's thread through Run, so it has to happen before that thread
    // is blocked. Afterwards it would wait behind the blocking task.
    IStream* stream = hosted.Marshal();
    Event blocked;
    Event release;
    std::atomic<bool> pumping {false};
    // Post does not wait. The task holds the probe's thread until release is set, and sets pumping
    // just before the thread goes back to its messages.
    hosted.Thread().Post([&] {
        blocked.Set();
        release.Wait();
        pumping = true;
    });
    // A call sent before the thread takes up the posted task would run first (sent messages come
    // before posted ones), so the call is made only once the thread is blocked.
    blocked.Wait();
    // The call is made from a thread of its own, which leaves the test thread free to time how
    // long the call takes.
    ApartmentThread caller(COINIT_MULTITHREADED);
    IProbe* proxy = nullptr;
    caller.Run([&] { proxy = Unmarshal(stream); });
    ASSERT_NE(proxy, nullptr);

    // Exercise: the call is made while the apartment is blocked.
    Event returned;
    std::atomic<bool> pumpingWhenReturned {false};
    LONG total = 0;
    // pumpingWhenReturned records whether the blocking task had already finished by the time the
    // call returned.
    caller.Post([&] {
        EXPECT_HRESULT_EQ(proxy->Add(3, &total), S_OK);
        pumpingWhenReturned = pumping.load();
        returned.Set();
    });
    // WaitFor gives false when the time runs out, which means the call was still waiting while the
    // apartment was blocked.
    const bool returnedWhileBlocked = returned.WaitFor(kStillBlockedMs);
    release.Set();
    returned.Wait();

    // Verification
    EXPECT_FALSE(returnedWhileBlocked);
    // pumping is set only as the blocking task ends, so true shows the call ran after it and not
    // during it.
    EXPECT_TRUE(pumpingWhenReturned);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(hosted.Record().callsOffItsThread, 0);
    caller.Run([&] { proxy->Release(); });
}

TEST_F(MarshalTest, CallsFromTwoThreadsAtOnceRunOneAtATimeOnTheObjectsThread)
{
    // Setup: two callers, each with a proxy of its own, and a third proxy that both share.
    constexpr int kCallsPerThread = 200;
    HostedProbe hosted;
    ApartmentThread first(COINIT_MULTITHREADED);
    // The two callers sit in different kinds of apartment. The shared proxy, unmarshalled on
    // first, is also called from second, because a proxy is usable from any thread.
    ApartmentThread second(COINIT_APARTMENTTHREADED);
    IProbe* shared = nullptr;
    IProbe* own[2] = {};
    first.Run([&] {
        own[0] = Unmarshal(hosted.Marshal());
        shared = Unmarshal(hosted.Marshal());
    });
    second.Run([&] { own[1] = Unmarshal(hosted.Marshal()); });
    ASSERT_TRUE(shared && own[0] && own[1]);

    // Exercise
    Event done[2];
    ApartmentThread* callers[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        callers[i]->Post([&, i] {
            for (int call = 0; call < kCallsPerThread; ++call) {
                LONG total = 0;
                IProbe* proxy = call % 2 ? own[i] : shared;
                // AddRef and Release around each call exercise the shared proxy's atomic reference
                // count from both threads at once.
                proxy->AddRef();
                EXPECT_HRESULT_EQ(proxy->Add(1, &total), S_OK);
                proxy->Release();
            }
            done[i].Set();
        });
    }
    done[0].Wait();
    done[1].Wait();

    // Verification
    LONG total = 0;
    // Adding 0 returns the sum without changing it, which the test expects to be 2 × 200 = 400.
    first.Run([&] { EXPECT_HRESULT_EQ(shared->Add(0, &total), S_OK); });
    EXPECT_EQ(total, 2 * kCallsPerThread);
    EXPECT_EQ(hosted.Record().callsOffItsThread, 0);
    first.Run([&] {
        shared->Release();
        own[0]->Release();
    });
    second.Run([&] { own[1]->Release(); });
}

TEST_F(MarshalTest, WaitingCallerServesCallsBackIntoItsOwnApartment)
{
    // Setup: the callee holds a proxy of an object in the caller's apartment.
    HostedProbe callee;
    HostedProbe caller;
    IStream* toCaller = caller.Marshal();
    callee.Thread().Run([&] {
        IProbe* peer = Unmarshal(toCaller);
        ASSERT_NE(peer, nullptr);
        // SetPeer keeps a reference of its own to the peer, which is why the local one can be
        // released at once. The later Drop of the callee releases it.
        static_cast<Probe*>(callee.Object())->SetPeer(peer);
        peer->Release();
    });
    IStream* toCallee = callee.Marshal();

    // Exercise: from the caller's apartment, a call that calls back into it while it waits.
    LONG thread = 0;
    HRESULT status = E_FAIL;
    caller.Thread().Run([&] {
        IProbe* proxy = Unmarshal(toCallee);
        ASSERT_NE(proxy, nullptr);
        // PeerThreadId calls back into the caller's apartment while the caller's thread waits for
        // this call. The test passes only if the waiting thread serves that call, and the thread
        // identifier returned is the caller's.
        status = proxy->PeerThreadId(&thread);
        proxy->Release();
    });

    // Verification
    EXPECT_HRESULT_EQ(status, S_OK);
    EXPECT_EQ(static_cast<DWORD>(thread), caller.Thread().ThreadId());
    EXPECT_EQ(callee.Record().callsOffItsThread, 0);
    EXPECT_EQ(caller.Record().callsOffItsThread, 0);
    callee.Drop();  // releases its peer proxy, which calls into the caller's apartment
}

// --- Apartments ending -------------------------------------------------------------------------

TEST_F(MarshalTest, ApartmentEndReleasesTheObjectAndDisconnectsItsProxies)
{
    // Setup
    auto hosted = std::make_unique<HostedProbe>();
    // The record lives inside hosted, so this reference stays valid until hosted.reset at the end.
    ProbeRecord& record = hosted->Record();
    ScopedApartment caller(COINIT_MULTITHREADED);
    IProbe* proxy = Unmarshal(hosted->Marshal());
    IProbe* second = Unmarshal(hosted->Marshal());
    ASSERT_TRUE(proxy && second);
    hosted->Drop();
    // Read before Stop, while the thread still exists.
    const DWORD apartmentThread = hosted->Thread().ThreadId();
    const int callsBefore = record.calls;

    // Exercise: the apartment ends while proxies to its object remain.
    hosted->Thread().Stop();
    LONG thread = 0;
    const HRESULT callStatus = proxy->ThreadId(&thread);

    // Verification
    EXPECT_EQ(record.destroyedOn, apartmentThread);
    EXPECT_HRESULT_EQ(callStatus, RPC_E_DISCONNECTED);
    // The disconnected call never reached the probe, so its call count is unchanged.
    EXPECT_EQ(record.calls, callsBefore);
    void* answered = nullptr;
    EXPECT_HRESULT_EQ(proxy->QueryInterface(IID_IProbe, &answered), S_OK);  // local, still answers
    static_cast<IUnknown*>(answered)->Release();
    EXPECT_EQ(proxy->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
    // The host is destroyed only after both proxies are released; their final Releases find the
    // apartment gone and skip the export.
    hosted.reset();
}

TEST_F(MarshalTest, CallWaitingWhenTheApartmentEndsFailsDisconnected)
{
    // Setup: the probe's thread blocks, then leaves its apartment without pumping again.
    HostedProbe hosted;
    IStream* stream = hosted.Marshal();
    // Dropped first, so the export holds the only reference. The apartment's end then destroys the
    // object, as the final check shows.
    hosted.Drop();
    Event blocked;
    Event leave;
    hosted.Thread().Post([&] {
        blocked.Set();
        leave.Wait();
        CoUninitialize();  // balanced by a CoInitializeEx so the thread's own leaving is harmless
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    });
    blocked.Wait();  // else the call, a sent message, could run before the posted task
    ApartmentThread caller(COINIT_MULTITHREADED);
    IProbe* proxy = nullptr;
    caller.Run([&] { proxy = Unmarshal(stream); });
    ASSERT_NE(proxy, nullptr);

    // Exercise
    Event returned;
    HRESULT status = S_OK;
    caller.Post([&] {
        LONG total = 0;
        status = proxy->Add(1, &total);
        returned.Set();
    });
    // A false result means the call had not returned while the probe's thread was blocked.
    const bool returnedWhileBlocked = returned.WaitFor(kStillBlockedMs);
    leave.Set();
    returned.Wait();

    // Verification
    EXPECT_FALSE(returnedWhileBlocked);
    // The apartment ended while the call was waiting, so the call fails disconnected and the probe
    // ran no call at all.
    EXPECT_HRESULT_EQ(status, RPC_E_DISCONNECTED);
    EXPECT_EQ(hosted.Record().calls, 0);
    EXPECT_EQ(hosted.Record().destroyedOn, hosted.Thread().ThreadId());
    caller.Run([&] { EXPECT_EQ(proxy->Release(), 0u); });
}

// --- Packets and refusals ----------------------------------------------------------------------

TEST_F(MarshalTest, UnmarshalInTheExportingApartmentGivesTheObjectItself)
{
    for (DWORD coInit : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
        SCOPED_TRACE(coInit == COINIT_MULTITHREADED ? "multithreaded" : "single-threaded");
        // Setup
        HostedProbe hosted(coInit);
        IStream* stream = hosted.Marshal();
        // Exercise: on the same thread for a single-threaded apartment, another member thread of
        // the multithreaded one.
        void* unmarshalled = nullptr;
        HRESULT status = E_FAIL;
        // The packet is unmarshalled for IDispatch. Inside the exporting apartment, the caller
        // gets the object's own IDispatch pointer and no proxy.
        auto unmarshal = [&] { status = CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, &unmarshalled); };
        if (coInit == COINIT_MULTITHREADED) {
            ApartmentThread member(COINIT_MULTITHREADED);
            member.Run(unmarshal);
        } else {
            hosted.Thread().Run(unmarshal);
        }
        // Verification
        EXPECT_HRESULT_EQ(status, S_OK);
        EXPECT_EQ(unmarshalled, static_cast<IDispatch*>(hosted.Object()));
        // The reference unmarshalling added is released on the probe's thread, where the object
        // lives.
        hosted.Thread().Run([&] { static_cast<IUnknown*>(unmarshalled)->Release(); });
    }
}

TEST_F(MarshalTest, InterfacesWithoutAUsableMarshallerAreRefused)
{
    const IID iid = {0x7C3B52E0, 0x91A4, 0x4D6F, {0x8E, 0x27, 0x5B, 0x1D, 0x0A, 0x6C, 0x4E, 0x7F}};
    const std::string key = "Interface\\{7C3B52E0-91A4-4D6F-8E27-5B1D0A6C4E7F}";
    const struct {
        const char* name;
        const char* marshaller;  // ProxyStubClsid32, or null for no entry
        HRESULT expected;
    } cases[] = {
        {"no entry", nullptr, REGDB_E_IIDNOTREG},
        {"not a class identifier", "automation", REGDB_E_IIDNOTREG},
        {"another marshaller", "{6B1E2C3D-0000-4000-8000-00000000ABCD}", REGDB_E_CLASSNOTREG},
        {"automation marshaller without a type library", "{00020424-0000-0000-C000-000000000046}",
         TYPE_E_LIBNOTREGISTERED},
    };
    ScopedApartment apartment(COINIT_APARTMENTTHREADED);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setup
        (void)RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
        if (c.marshaller) {
            ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, (key + "\\ProxyStubClsid32").c_str(), REG_SZ, c.marshaller, 0),
                      ERROR_SUCCESS);
        }
        // A local object. A reference count of 1 after each refusal shows marshalling kept no
        // reference to it.
        AnyInterface object;
        // Preset to a non-null value, so the check below sees the failed call write null.
        IStream* stream = reinterpret_cast<IStream*>(1);
        // Exercise
        const HRESULT status = CoMarshalInterThreadInterfaceInStream(iid, &object, &stream);
        // Verification: refused, and nothing of the object is kept.
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(object.References(), 1u);
    }
}

TEST_F(MarshalTest, PacketsAreGoodForOneUse)
{
    HostedProbe hosted;
    ScopedApartment caller(COINIT_MULTITHREADED);
    LARGE_INTEGER start {};

    {
        SCOPED_TRACE("unmarshalled twice");
        IStream* stream = hosted.Marshal();
        void* first = nullptr;
        void* again = reinterpret_cast<void*>(1);
        // CoUnmarshalInterface leaves the stream to the caller, so the stream can be rewound and
        // read again. The second read fails because the first one used up the packet.
        ASSERT_HRESULT_EQ(CoUnmarshalInterface(stream, IID_IProbe, &first), S_OK);
        ASSERT_HRESULT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
        EXPECT_HRESULT_EQ(CoUnmarshalInterface(stream, IID_IProbe, &again), CO_E_OBJNOTCONNECTED);
        EXPECT_EQ(again, nullptr);
        static_cast<IUnknown*>(first)->Release();
        stream->Release();
    }
    {
        SCOPED_TRACE("released, then unmarshalled");
        IStream* stream = hosted.Marshal();
        // Releasing the packet's data uses it up as well. A second release, or an unmarshal
        // afterwards, fails the same way.
        EXPECT_HRESULT_EQ(CoReleaseMarshalData(stream), S_OK);
        ASSERT_HRESULT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
        EXPECT_HRESULT_EQ(CoReleaseMarshalData(stream), CO_E_OBJNOTCONNECTED);
        ASSERT_HRESULT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
        void* object = nullptr;
        EXPECT_HRESULT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_IProbe, &object), CO_E_OBJNOTCONNECTED);
    }
    {
        SCOPED_TRACE("a stream without a packet");
        IStream* stream = nullptr;
        ASSERT_HRESULT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        // Twelve bytes is the length of the text, so the whole text is written and read back as
        // the supposed packet.
        ASSERT_HRESULT_EQ(stream->Write("not a packet", 12, nullptr), S_OK);
        ASSERT_HRESULT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
        void* object = nullptr;
        EXPECT_HRESULT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_IProbe, &object), RPC_E_INVALID_OBJREF);
    }
    // Every packet was consumed: the host's own reference is the last one.
    hosted.Drop();
    // The object is destroyed at Drop only if none of the packets above left a reference behind.
    EXPECT_EQ(hosted.Record().destroyedOn, hosted.Thread().ThreadId());
}

TEST_F(MarshalTest, BadArgumentsAndThreadsOutsideApartmentsAreRefused)
{
    HostedProbe hosted;
    AnyInterface object;
    IStream* stream = nullptr;
    void* out = reinterpret_cast<void*>(1);

    // A thread in no apartment.
    EXPECT_HRESULT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, &object, &stream), CO_E_NOTINITIALIZED);
    EXPECT_EQ(stream, nullptr);
    // The packet is made on the probe's apartment thread, while the test thread is still in no
    // apartment.
    IStream* packet = hosted.Marshal();
    EXPECT_HRESULT_EQ(CoUnmarshalInterface(packet, IID_IProbe, &out), CO_E_NOTINITIALIZED);
    EXPECT_EQ(out, nullptr);
    EXPECT_HRESULT_EQ(CoReleaseMarshalData(packet), CO_E_NOTINITIALIZED);

    // From here on, the test thread is in the multithreaded apartment. The refusals below come
    // from the arguments, not from the thread.
    ScopedApartment apartment(COINIT_MULTITHREADED);
    EXPECT_HRESULT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, nullptr, &stream), E_INVALIDARG);
    EXPECT_HRESULT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, &object, nullptr), E_INVALIDARG);
    // Another-process context and table-strong marshalling each return E_NOTIMPL and leave the
    // packet unused.
    EXPECT_HRESULT_EQ(CoMarshalInterface(packet, IID_IUnknown, &object, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL),
                      E_NOTIMPL);
    EXPECT_EQ(CoMarshalInterface(packet, IID_IUnknown, &object, MSHCTX_INPROC, nullptr, MSHLFLAGS_TABLESTRONG),
              E_NOTIMPL);
    EXPECT_HRESULT_EQ(CoUnmarshalInterface(nullptr, IID_IProbe, &out), E_INVALIDARG);
    EXPECT_HRESULT_EQ(CoUnmarshalInterface(packet, IID_IProbe, nullptr), E_INVALIDARG);
    EXPECT_HRESULT_EQ(CoGetInterfaceAndReleaseStream(nullptr, IID_IProbe, &out), E_INVALIDARG);
    // None of the refused calls kept a reference to the object.
    EXPECT_EQ(object.References(), 1u);

    // The packet still works after all that; a proxy that does not answer the IID asked for goes
    // again at once.
    EXPECT_HRESULT_EQ(CoGetInterfaceAndReleaseStream(packet, IID_IStream, &out), E_NOINTERFACE);
    // A refused unmarshal writes null to the out pointer, and the proxy it made is released again.
    EXPECT_EQ(out, nullptr);
    hosted.Drop();
    // The proxy made above has already gone, so Drop's release was the last one and destroys the
    // probe on its own thread.
    EXPECT_EQ(hosted.Record().destroyedOn, hosted.Thread().ThreadId());
}

}  // namespace
}  // namespace marshal_test
