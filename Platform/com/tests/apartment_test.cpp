// Apartments: entering and leaving them, calls run on an apartment's thread, disconnection and the
// hooks of an apartment's end.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com_test_support.h"
#include "kernel/kernel.h"

using platform::com::Apartment;
using platform::com::ApartmentKind;
using platform::com::CallStatus;
using namespace comtest;

namespace {

// A class no test registers: activation inside an apartment then fails with REGDB_E_CLASSNOTREG.
constexpr CLSID kUnregistered = {0x3BD62FC7, 0x6A34, 0x4B07, {0x9F, 0x32, 0xB0, 0x9B, 0xD8, 0xF1, 0xA9, 0x5C}};

enum class Where { None, Sta, Mta };

// Maps Apartment::Current() onto Where: a null result means the calling thread is in no apartment,
// and any kind other than SingleThreaded counts as Mta.
Where CurrentKind()
{
    const auto apartment = Apartment::Current();
    if (!apartment)
        return Where::None;
    return apartment->Kind() == ApartmentKind::SingleThreaded ? Where::Sta : Where::Mta;
}

// Each value picks one platform call in Perform. Activate tells whether the thread is inside an
// apartment: the cases expect CO_E_NOTINITIALIZED outside one and REGDB_E_CLASSNOTREG inside.
enum class Op { Initialize, InitializeEx, Uninitialize, OleInitialize, OleUninitialize, Activate };

// One call and what must hold after it. flags is read only for InitializeEx. reserved set to true
// passes a non-null reserved pointer, which the cases expect to be refused with E_INVALIDARG.
// after is compared with CurrentKind() once the call returns.
struct Step {
    Op op;
    DWORD flags;
    bool reserved;
    HRESULT expected;  // for the calls that return one
    Where after;
};

// The steps run in order on one thread, so each step sees the entry count left by the steps before
// it.
struct NestingCase {
    const char* name;
    std::vector<Step> steps;
};

constexpr DWORD kSta = COINIT_APARTMENTTHREADED;
constexpr DWORD kMta = COINIT_MULTITHREADED;

// Runs the step's call and returns its HRESULT. Calls that return nothing report S_OK, so for them
// expected is always S_OK and only the after check shows their effect.
HRESULT Perform(const Step& step)
{
    // The pointer is never dereferenced; it only has to be non-null for the reserved-argument
    // check to see it.
    void* reserved = step.reserved ? reinterpret_cast<void*>(0x1) : nullptr;
    switch (step.op) {
    case Op::Initialize:
        return CoInitialize(reserved);
    case Op::InitializeEx:
        return CoInitializeEx(reserved, step.flags);
    case Op::Uninitialize:
        CoUninitialize();
        return S_OK;
    case Op::OleInitialize:
        return OleInitialize(reserved);
    case Op::OleUninitialize:
        OleUninitialize();
        return S_OK;
    case Op::Activate: {
        // object starts non-null, so the check below shows that the failed activation cleared the
        // out pointer rather than leaving it as it was.
        void* object = reinterpret_cast<void*>(0x1);
        const HRESULT result = CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object);
        EXPECT_EQ(object, nullptr);
        return result;
    }
    }
    // Reached only for a value outside the enum; the failure code then makes that step miss its
    // expected result.
    return E_UNEXPECTED;
}

}  // namespace

// Entry counting, traced through the first case: one S_OK and two S_FALSE entries make three, so
// the thread stays Sta until the third Uninitialize, and the fourth, unmatched one leaves it at
// None. In the refusal case, a single Uninitialize after RPC_E_CHANGED_MODE reaches None, which
// shows the refused call added no entry. In the OLE case, the OleUninitialize calls beyond the one
// OleInitialize leave the Initialize entry standing until the last Uninitialize.
TEST(ApartmentNesting, ResultsAndCountsFollowThePlatform)
{
    const NestingCase cases[] = {
        {"a single-threaded apartment nests",
         {{Op::InitializeEx, kSta, false, S_OK, Where::Sta},
          {Op::InitializeEx, kSta | COINIT_DISABLE_OLE1DDE, false, S_FALSE, Where::Sta},
          {Op::Initialize, 0, false, S_FALSE, Where::Sta},
          {Op::Uninitialize, 0, false, S_OK, Where::Sta},
          {Op::Uninitialize, 0, false, S_OK, Where::Sta},
          {Op::Uninitialize, 0, false, S_OK, Where::None},
          {Op::Uninitialize, 0, false, S_OK, Where::None}}},
        {"the multithreaded apartment nests",
         {{Op::InitializeEx, kMta, false, S_OK, Where::Mta},
          {Op::InitializeEx, kMta | COINIT_SPEED_OVER_MEMORY, false, S_FALSE, Where::Mta},
          {Op::Uninitialize, 0, false, S_OK, Where::Mta},
          {Op::Uninitialize, 0, false, S_OK, Where::None}}},
        {"the other model is refused and not counted",
         {{Op::InitializeEx, kSta, false, S_OK, Where::Sta},
          {Op::InitializeEx, kMta, false, RPC_E_CHANGED_MODE, Where::Sta},
          {Op::Uninitialize, 0, false, S_OK, Where::None},
          {Op::InitializeEx, kMta, false, S_OK, Where::Mta},
          {Op::Initialize, 0, false, RPC_E_CHANGED_MODE, Where::Mta},
          {Op::OleInitialize, 0, false, RPC_E_CHANGED_MODE, Where::Mta},
          {Op::Uninitialize, 0, false, S_OK, Where::None}}},
        {"bad arguments enter nothing",
         {{Op::Initialize, 0, true, E_INVALIDARG, Where::None},
          {Op::InitializeEx, kSta, true, E_INVALIDARG, Where::None},
          {Op::InitializeEx, 0x100, false, E_INVALIDARG, Where::None},
          {Op::OleInitialize, 0, true, E_INVALIDARG, Where::None}}},
        {"OleInitialize is a counted single-threaded entry",
         {{Op::OleInitialize, 0, false, S_OK, Where::Sta},
          {Op::InitializeEx, kSta, false, S_FALSE, Where::Sta},
          {Op::Uninitialize, 0, false, S_OK, Where::Sta},
          {Op::OleUninitialize, 0, false, S_OK, Where::None},
          {Op::OleUninitialize, 0, false, S_OK, Where::None},
          {Op::Initialize, 0, false, S_OK, Where::Sta},
          {Op::OleInitialize, 0, false, S_FALSE, Where::Sta},
          {Op::OleUninitialize, 0, false, S_OK, Where::Sta},
          {Op::OleUninitialize, 0, false, S_OK, Where::Sta},
          {Op::Uninitialize, 0, false, S_OK, Where::None}}},
        {"activation needs an apartment",
         {{Op::Activate, 0, false, CO_E_NOTINITIALIZED, Where::None},
          {Op::InitializeEx, kMta, false, S_OK, Where::Mta},
          {Op::Activate, 0, false, REGDB_E_CLASSNOTREG, Where::Mta},
          {Op::Uninitialize, 0, false, S_OK, Where::None},
          {Op::Activate, 0, false, CO_E_NOTINITIALIZED, Where::None},
          {Op::Initialize, 0, false, S_OK, Where::Sta},
          {Op::Activate, 0, false, REGDB_E_CLASSNOTREG, Where::Sta},
          {Op::Uninitialize, 0, false, S_OK, Where::None}}},
    };
    for (const NestingCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case on a thread of its own, which starts in no apartment.
        RunOnNewThread([&] {
            for (size_t i = 0; i < testCase.steps.size(); ++i) {
                // The index in the trace names the failing step. EXPECT rather than ASSERT lets
                // the later steps still run on whatever state a mismatch left.
                SCOPED_TRACE("step " + std::to_string(i));
                const Step& step = testCase.steps[i];
                EXPECT_EQ(Perform(step), step.expected);
                EXPECT_EQ(CurrentKind(), step.after);
            }
        });
    }
}

TEST(Apartments, OneMultithreadedApartmentUntilItsLastThreadLeaves)
{
    // Setup: two threads enter the MTA, one after the other.
    std::shared_ptr<Apartment> first;
    // The other thread writes second, and this thread reads it only after secondEntered.Wait(), so
    // the write comes before the comparison.
    std::shared_ptr<Apartment> second;
    Signal secondEntered, secondMayLeave, secondLeft;
    std::thread other([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        second = Apartment::Current();
        secondEntered.Set();
        secondMayLeave.Wait();
        CoUninitialize();
        secondLeft.Set();
    });
    RunOnNewThread([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        first = Apartment::Current();
        // Waiting here puts both threads inside the MTA before the two pointers are compared.
        secondEntered.Wait();

        // Exercise / Verification: one apartment, alive while either thread is inside.
        EXPECT_EQ(first, second);
        EXPECT_EQ(first->Kind(), ApartmentKind::MultiThreaded);
        // An MTA belongs to no single thread, and the test expects ThreadId to report 0 for it.
        EXPECT_EQ(first->ThreadId(), 0u);
        secondMayLeave.Set();
        // Once the second thread has left, only this thread keeps the apartment alive, so it must
        // still be connected and found by its Id.
        secondLeft.Wait();
        EXPECT_TRUE(first->IsConnected());
        EXPECT_EQ(Apartment::Find(first->Id()), first);
        CoUninitialize();
    });
    other.join();
    // After the last thread's CoUninitialize the apartment is disconnected and Find no longer
    // returns it. The shared_ptr still keeps the object readable.
    EXPECT_FALSE(first->IsConnected());
    EXPECT_EQ(Apartment::Find(first->Id()), nullptr);

    // A later entry makes a new MTA.
    RunOnNewThread([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // A fresh MTA gets a new Id, so the ended one is never reused.
        EXPECT_NE(Apartment::Current()->Id(), first->Id());
        CoUninitialize();
    });
}

TEST(Apartments, EachSingleThreadedApartmentIsItsThread)
{
    StaThread one;
    StaThread two;
    EXPECT_NE(one.Apartment()->Id(), two.Apartment()->Id());
    EXPECT_EQ(one.Apartment()->Kind(), ApartmentKind::SingleThreaded);
    EXPECT_NE(one.ThreadId(), two.ThreadId());
    // An STA's thread is its own and differs from the test's thread, so IsCurrent below is false
    // here.
    EXPECT_NE(one.ThreadId(), GetCurrentThreadId());
    EXPECT_EQ(Apartment::Find(one.Apartment()->Id()), one.Apartment());
    EXPECT_FALSE(one.Apartment()->IsCurrent());
}

TEST(StaCalls, RunOnTheApartmentThreadFromAnyThread)
{
    StaThread sta;
    struct Caller {
        const char* name;
        DWORD coInit;  // ~0: no apartment
    };
    const Caller callers[] = {
        {"no apartment", ~0u}, {"multithreaded", COINIT_MULTITHREADED}, {"another STA", COINIT_APARTMENTTHREADED}};
    for (const Caller& caller : callers) {
        SCOPED_TRACE(caller.name);
        RunOnNewThread([&] {
            // The ~0u sentinel skips apartment entry, so the call is made from a thread in no
            // apartment.
            if (caller.coInit != ~0u) {
                // ASSERT only leaves the lambda, so a failed entry skips the call and the matching
                // CoUninitialize.
                ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, caller.coInit)));
            }
            DWORD ranOn = 0;
            DWORD nestedOn = 0;
            CallStatus nested = CallStatus::Disconnected;
            // The outer call must land on the STA's thread whatever the caller's own apartment is,
            // and the nested call is made from that thread.
            const CallStatus status = sta.Apartment()->RunOnApartmentThread([&] {
                ranOn = GetCurrentThreadId();
                // From the apartment's own thread the call runs directly.
                nested = sta.Apartment()->RunOnApartmentThread([&] { nestedOn = GetCurrentThreadId(); });
            });
            EXPECT_EQ(status, CallStatus::Delivered);
            EXPECT_EQ(ranOn, sta.ThreadId());
            EXPECT_EQ(nested, CallStatus::Delivered);
            EXPECT_EQ(nestedOn, sta.ThreadId());
            if (caller.coInit != ~0u)
                CoUninitialize();
        });
    }
}

namespace {

// A thread that calls into an apartment and, while it waits, answers a probe message: once a
// SendMessageA of the probe to Window() has returned, the caller is known to be waiting inside its
// call (it pumps nothing before).
class WaitingCaller {
public:
    // The constructor waits on ready_, so window_ is set before WaitUntilWaiting sends to it.
    WaitingCaller(std::shared_ptr<Apartment> target, Log& log) : log_(log)
    {
        // The window is created on this thread because a message sent to a window is handled only
        // when its creating thread pumps. The probe can therefore be answered only from inside the
        // wait of RunOnApartmentThread.
        thread_ = std::thread([this, target] {
            window_ = MakeProbeWindow();
            ready_.Set();
            status_ = target->RunOnApartmentThread([this] { log_.Add("call ran"); });
            log_.Add("call returned");
            DestroyWindow(window_);
        });
        ready_.Wait();
    }
    // Joins the thread if Finish was never called, so the thread never outlives the members it
    // uses.
    ~WaitingCaller()
    {
        if (thread_.joinable())
            thread_.join();
    }

    // Returns once the caller waits inside its call.
    void WaitUntilWaiting() { (void)SendMessageA(window_, WM_USER, 0, reinterpret_cast<LPARAM>(&log_)); }
    // Joining first ensures that status_ holds the thread's result when it is read.
    CallStatus Finish()
    {
        thread_.join();
        return status_;
    }

private:
    // The probe procedure is static and has no instance, so the Log travels in lParam. Every other
    // message takes the default handling.
    static LRESULT ProbeProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_USER) {
            reinterpret_cast<Log*>(lParam)->Add("probe answered");
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    static HWND MakeProbeWindow()
    {
        // The function-local static registers the window class once, on the first MakeProbeWindow
        // call, and all later windows reuse that atom.
        static const ATOM atom = [] {
            WNDCLASSA definition {};
            definition.lpfnWndProc = &ProbeProcedure;
            definition.lpszClassName = "ComTestProbe";
            return RegisterClassA(&definition);
        }();
        // A zero-size window with no parent and no style, used only as a target for sent messages.
        return CreateWindowExA(0, MAKEINTATOM(atom), "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }

    Log& log_;
    HWND window_ = nullptr;
    Signal ready_;
    // Keeps Disconnected until the thread stores the call's real result.
    CallStatus status_ = CallStatus::Disconnected;
    std::thread thread_;
};

}  // namespace

TEST(StaCalls, CallerWaitsWhileTheApartmentIsBusy)
{
    // Setup: the apartment's thread is held before it pumps messages.
    Log log;
    Signal release;
    // The lambda holds the apartment's thread before it pumps, so a call made meanwhile can only
    // queue.
    StaThread sta([&] {
        release.Wait();
        log.Add("apartment released");
    });

    // Exercise: a call made while it is busy.
    WaitingCaller caller(sta.Apartment(), log);
    // When this returns the caller is already waiting, so release.Set() comes after the call was
    // queued, which fixes the order checked below.
    caller.WaitUntilWaiting();
    release.Set();

    // Verification: the call ran only once the apartment pumped again, and the caller served the
    // probe while it waited.
    EXPECT_EQ(caller.Finish(), CallStatus::Delivered);
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string> {"probe answered", "apartment released", "call ran", "call returned"}));
}

// While first's thread waits in the outer call, it must serve the innermost call back into itself;
// if it did not, the chain first, second, first would never finish.
TEST(StaCalls, WaitingCallersServeCallsIntoTheirOwnApartments)
{
    // Setup: two pumping apartments.
    StaThread first;
    StaThread second;

    // Exercise: first calls second, which calls back into first while first waits for it.
    DWORD innermostOn = 0;
    CallStatus middle = CallStatus::Disconnected;
    CallStatus innermost = CallStatus::Disconnected;
    const CallStatus outer = first.Apartment()->RunOnApartmentThread([&] {
        middle = second.Apartment()->RunOnApartmentThread(
            [&] { innermost = first.Apartment()->RunOnApartmentThread([&] { innermostOn = GetCurrentThreadId(); }); });
    });

    // Verification
    EXPECT_EQ(outer, CallStatus::Delivered);
    EXPECT_EQ(middle, CallStatus::Delivered);
    EXPECT_EQ(innermost, CallStatus::Delivered);
    // The innermost call ran on first's own thread, not inline on second's thread.
    EXPECT_EQ(innermostOn, first.ThreadId());
}

TEST(StaCalls, DisconnectedOnceTheApartmentHasEnded)
{
    // Setup
    StaThread sta;
    std::shared_ptr<Apartment> apartment = sta.Apartment();
    // The Id is copied before Stop so that Find can still be queried once the apartment has ended.
    const platform::com::ApartmentId id = apartment->Id();

    // Exercise
    sta.Stop();

    // Verification: the call is refused and never runs.
    bool ran = false;
    EXPECT_EQ(apartment->RunOnApartmentThread([&] { ran = true; }), CallStatus::Disconnected);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(apartment->IsConnected());
    EXPECT_EQ(Apartment::Find(id), nullptr);
    // Once the apartment has ended, adding a hook returns 0, which these tests treat as a refused
    // hook.
    EXPECT_EQ(apartment->AddUninitializeHook([] {}), 0u);
}

TEST(StaCalls, CallWaitingWhenTheApartmentEndsIsDisconnected)
{
    // Setup: an apartment thread that, once released, leaves its apartment without pumping.
    Log log;
    Signal release;
    Signal published;
    std::shared_ptr<Apartment> apartment;
    // A plain thread is used because the apartment must end without ever pumping the queued call.
    std::thread sta([&] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        apartment = Apartment::Current();
        published.Set();
        release.Wait();
        CoUninitialize();
        log.Add("apartment left");
    });
    // apartment must be published before WaitingCaller reads it.
    published.Wait();

    // Exercise: a call queued while it is busy, then the apartment ends.
    WaitingCaller caller(apartment, log);
    caller.WaitUntilWaiting();
    release.Set();

    // Verification
    EXPECT_EQ(caller.Finish(), CallStatus::Disconnected);
    sta.join();
    const auto entries = log.Entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "call ran"), 0);
    // The probe was answered before release, so it is logged ahead of "apartment left".
    EXPECT_EQ(entries.front(), "probe answered");
}

TEST(UninitializeHooks, RunOnceAtTheFinalUninitializeOnTheLeavingThread)
{
    Log log;
    std::shared_ptr<Apartment> apartment;
    DWORD threadId = 0;
    RunOnNewThread([&] {
        // Setup: a nested apartment with three hooks, one of them removed again.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // A second entry raises the count to two, so the first CoUninitialize below only lowers it
        // and runs no hooks.
        ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
        apartment = Apartment::Current();
        threadId = GetCurrentThreadId();
        // While hooks run, the apartment is still current on the leaving thread but already
        // disconnected, so calls into it are refused.
        EXPECT_NE(apartment->AddUninitializeHook([&] {
            log.Add("first on " + std::string(GetCurrentThreadId() == threadId ? "its thread" : "another thread"));
            EXPECT_EQ(Apartment::Current(), apartment);
            EXPECT_FALSE(apartment->IsConnected());
            bool ran = false;
            EXPECT_EQ(apartment->RunOnApartmentThread([&] { ran = true; }), CallStatus::Disconnected);
            EXPECT_FALSE(ran);
            // A hook added while the hooks run runs too.
            EXPECT_NE(apartment->AddUninitializeHook([&] { log.Add("added late"); }), 0u);
        }),
                  0u);
        const auto removed = apartment->AddUninitializeHook([&] { log.Add("removed"); });
        EXPECT_NE(apartment->AddUninitializeHook([&] { log.Add("second"); }), 0u);
        EXPECT_TRUE(apartment->RemoveUninitializeHook(removed));
        // An id can be removed only once, and the second removal reports false.
        EXPECT_FALSE(apartment->RemoveUninitializeHook(removed));

        // Exercise / Verification: nothing at the inner CoUninitialize, all at the final one.
        CoUninitialize();
        EXPECT_TRUE(log.Entries().empty());
        CoUninitialize();
        // Hooks run in the order they were added, the hook added during the run comes after them,
        // and the removed hook never runs.
        EXPECT_EQ(log.Entries(), (std::vector<std::string> {"first on its thread", "second", "added late"}));
        EXPECT_EQ(Apartment::Current(), nullptr);
    });
    // Nothing more is logged after the thread ends, so each hook ran exactly once.
    EXPECT_EQ(log.Entries().size(), 3u);
}

TEST(UninitializeHooks, MultithreadedHooksRunWhenTheLastThreadLeaves)
{
    Log log;
    Signal entered, mayLeave;
    std::thread other([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        entered.Set();
        mayLeave.Wait();
        CoUninitialize();
        log.Add("other left");
    });
    RunOnNewThread([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        entered.Wait();
        const DWORD self = GetCurrentThreadId();
        // self is captured by value because the hook has to compare against the thread that added
        // it, whichever thread runs it.
        EXPECT_NE(Apartment::Current()->AddUninitializeHook([&log, self] {
            log.Add(GetCurrentThreadId() == self ? "hook on the last thread" : "hook elsewhere");
        }),
                  0u);
        mayLeave.Set();
        // Joining other first makes this thread the last one to leave, so the hook runs here after
        // "other left".
        other.join();
        CoUninitialize();
    });
    EXPECT_EQ(log.Entries(), (std::vector<std::string> {"other left", "hook on the last thread"}));
}

TEST(UninitializeHooks, ThreadEndingInsideAnApartmentLeavesIt)
{
    for (DWORD coInit : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
        SCOPED_TRACE(coInit);
        // Setup / Exercise: the thread ends without CoUninitialize.
        std::atomic<DWORD> hookThread {0};
        DWORD threadId = 0;
        std::shared_ptr<Apartment> apartment;
        RunOnNewThread([&] {
            ASSERT_EQ(CoInitializeEx(nullptr, coInit), S_OK);
            // Two entries show that a thread's end leaves the apartment whatever entry count is
            // still outstanding.
            ASSERT_EQ(CoInitializeEx(nullptr, coInit), S_FALSE);
            threadId = GetCurrentThreadId();
            apartment = Apartment::Current();
            EXPECT_NE(apartment->AddUninitializeHook([&] { hookThread = GetCurrentThreadId(); }), 0u);
        });

        // Verification: its hooks ran on it as it ended, and the apartment is gone.
        EXPECT_EQ(hookThread.load(), threadId);
        EXPECT_FALSE(apartment->IsConnected());
        EXPECT_EQ(apartment->RunOnApartmentThread([] {}), CallStatus::Disconnected);
    }
}

TEST(MtaCalls, RunOnTheCallingThreadWhileTheApartmentLives)
{
    // Setup: a thread keeps the MTA alive until told to leave.
    Log log;
    Signal entered, insideCall, callMayEnd, mayLeave;
    std::shared_ptr<Apartment> mta;
    std::thread member([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        mta = Apartment::Current();
        EXPECT_NE(mta->AddUninitializeHook([&] { log.Add("hooks ran"); }), 0u);
        entered.Set();
        mayLeave.Wait();
        CoUninitialize();
    });
    entered.Wait();

    // Exercise: a call from outside runs on the calling thread.
    DWORD ranOn = 0;
    // From a thread outside the MTA, the call runs inline on the calling thread.
    EXPECT_EQ(mta->RunOnApartmentThread([&] { ranOn = GetCurrentThreadId(); }), CallStatus::Delivered);
    EXPECT_EQ(ranOn, GetCurrentThreadId());

    // A call still running when the last thread leaves holds the apartment's end back.
    std::thread outside([&] {
        EXPECT_EQ(mta->RunOnApartmentThread([&] {
            insideCall.Set();
            callMayEnd.Wait();
            log.Add("outside call ended");
        }),
                  CallStatus::Delivered);
    });
    // The member is let go only after the outside call has begun, so its CoUninitialize meets a
    // call still in progress.
    insideCall.Wait();
    mayLeave.Set();
    callMayEnd.Set();
    outside.join();
    member.join();

    // Verification
    EXPECT_EQ(log.Entries(), (std::vector<std::string> {"outside call ended", "hooks ran"}));
    bool ran = false;
    // After the end, calls are refused and never run.
    EXPECT_EQ(mta->RunOnApartmentThread([&] { ran = true; }), CallStatus::Disconnected);
    EXPECT_FALSE(ran);
}
