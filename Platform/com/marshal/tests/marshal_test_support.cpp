/*
 * Support for the marshalling tests: a thread that lives in an apartment and runs handed-over
 * tasks from its message loop, a probe object that records each call and the thread it arrives on,
 * and registration of the tests' type library. ApartmentThread's constructor blocks until the
 * thread has entered its apartment, created its message queue and published its id, so Post, Run
 * and ThreadId work as soon as it returns. Probe writes into a shared ProbeRecord so a test can
 * still read the counts and the destroying thread after the probe is gone.
 */
#include "marshal_test_support.h"

#include <string>

#include "window/window.h"

// The test executable's module state: no classes; the probes lock it.
namespace {
// Constant-initialised, so ThisModule can hand out this instance before any dynamic initialiser
// has run.
constinit platform::atl::Module module(std::span<platform::atl::ClassEntry> {});
}
platform::atl::Module& platform::atl::ThisModule()
{
    return module;
}

namespace marshal_test {
namespace {

// A thread message that carries a task (lParam: a heap std::function the thread runs and frees).
constexpr UINT kTaskMessage = WM_USER + 7;

}  // namespace

// --- ApartmentThread ---------------------------------------------------------------------------

ApartmentThread::ApartmentThread(DWORD coInit)
{
    // The event lives on the constructor's stack and the lambda holds it by reference; that is
    // valid only because the constructor waits below, and Body touches it no more after Set.
    Event ready;
    thread_ = std::thread([this, coInit, &ready] { Body(coInit, &ready); });
    ready.Wait();
}

ApartmentThread::~ApartmentThread()
{
    Stop();
}

void ApartmentThread::Body(DWORD coInit, Event* ready)
{
    // The result is kept so that CoUninitialize runs only for an entry that succeeded, keeping the
    // calls balanced.
    const HRESULT entered = CoInitializeEx(nullptr, coInit);
    threadId_ = GetCurrentThreadId();
    // The message queue exists from here on, so tasks can be posted.
    MSG message {};
    (void)PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    // Set only after threadId_ is written and the queue exists, so a Post straight after
    // construction reaches the thread.
    ready->Set();
    // GetMessageA returns 0 for WM_QUIT and -1 on error; either one ends the loop and the thread.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        // Only thread messages (no window) with the task id carry a task; everything else,
        // including messages for windows the apartment made, is dispatched.
        if (message.hwnd == nullptr && message.message == kTaskMessage) {
            // Takes ownership of the function Post allocated, so it is freed once it has run.
            std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(message.lParam));
            (*task)();
        } else {
            DispatchMessageA(&message);
        }
    }
    if (SUCCEEDED(entered))
        CoUninitialize();
}

void ApartmentThread::Post(std::function<void()> task)
{
    // The receiving thread frees the task after running it; when posting fails nobody will, so it
    // is deleted here.
    auto* posted = new std::function<void()>(std::move(task));
    if (!PostThreadMessageA(threadId_, kTaskMessage, 0, reinterpret_cast<LPARAM>(posted)))
        delete posted;
}

void ApartmentThread::Run(const std::function<void()>& task)
{
    // After Stop the thread is joined and not joinable, so the task is skipped rather than waited
    // for.
    if (!thread_.joinable())
        return;  // stopped: nothing runs there any more
    Event done;
    // Capturing task and done by reference works because Run does not return until done is set on
    // the other thread.
    Post([&] {
        task();
        done.Set();
    });
    done.Wait();
}

void ApartmentThread::Stop()
{
    if (!thread_.joinable())
        return;
    (void)PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    // WM_QUIT queues behind the tasks already posted, so they run before the loop ends; after the
    // join a second Stop, or the destructor, returns at once.
    thread_.join();
}

// --- Probe -------------------------------------------------------------------------------------

const platform::atl::InterfaceEntry* Probe::InterfaceMap()
{
    using namespace platform::atl;
    // DIID__IProbeEvents is answered with the same IDispatch entry as IID_IDispatch, so a query
    // for the events interface gets the probe's dispatch implementation.
    static constexpr InterfaceEntry kMap[] = {Implements<Probe, IProbe>(IID_IProbe),
                                              Implements<Probe, IDispatch, IProbe>(IID_IDispatch),
                                              Implements<Probe, IDispatch, IProbe>(DIID__IProbeEvents),
                                              Implements<Probe, IPlainProbe>(IID_IPlainProbe), kEndOfMap};
    return kMap;
}

IProbe* Probe::New(std::shared_ptr<ProbeRecord> record)
{
    using Made = platform::atl::Object<Probe>;
    platform::atl::RefPtr<Made> made;
    if (FAILED(Made::New(made)))
        return nullptr;
    // The record is set before the probe is handed out; the destructor and every counted call
    // write through it, so it must not be null.
    made->record_ = std::move(record);
    IProbe* probe = made.Get();
    // The caller gets a reference of its own, since the RefPtr drops the one it holds when New
    // returns; failure gives null.
    probe->AddRef();
    return probe;
}

Probe::~Probe()
{
    if (peer_)
        peer_->Release();
    // Records the thread that dropped the last reference, for tests that check where the probe
    // died.
    record_->destroyedOn = GetCurrentThreadId();
}

void Probe::Called()
{
    ++record_->calls;
    // owner_ is set when the probe is constructed inside New, so a call counts as off its thread
    // when it runs anywhere but the creating thread.
    if (GetCurrentThreadId() != owner_)
        ++record_->callsOffItsThread;
}

void Probe::SetPeer(IProbe* peer)
{
    // AddRef before the old Release, so setting the peer that is already held never drops it to
    // zero; the peer must not be null.
    peer->AddRef();
    if (peer_)
        peer_->Release();
    peer_ = peer;
}

HRESULT Probe::ThreadId(LONG* thread)
{
    Called();
    *thread = static_cast<LONG>(GetCurrentThreadId());
    return S_OK;
}

// Counter += Number; Echo = Text and "+" or "-" by Flag; each byte of Bytes goes up by one and
// the low byte of Number is appended (the old array is freed, a new one returned);
// Result = Number * Scale + Extra (a long).
HRESULT Probe::Exchange(LONG number, VARIANT_BOOL flag, double scale, BSTR text, VARIANT extra, LONG* counter,
                        BSTR* echo, SAFEARRAY** bytes, double* result)
{
    Called();
    // bytes must point to an existing array and extra must hold a VT_I4, since both are read
    // below.
    if (!counter || !echo || !bytes || !*bytes || !result || extra.vt != VT_I4)
        return E_INVALIDARG;
    *counter += number;

    // A null BSTR counts as empty text; for example "ab" with VARIANT_TRUE gives "ab+".
    std::u16string echoed(text ? text : u"", text ? SysStringLen(text) : 0);
    echoed += flag == VARIANT_TRUE ? u"+" : u"-";
    *echo = SysAllocStringLen(echoed.data(), static_cast<UINT>(echoed.size()));

    LONG upper = 0;
    (void)SafeArrayGetUBound(*bytes, 1, &upper);
    // The element count assumes the one dimension starts at 0: {1, 2} has upper bound 1, so count
    // is 2 and grown has 3 elements, ending as {2, 3, low byte of number}.
    const ULONG count = static_cast<ULONG>(upper + 1);
    SAFEARRAY* grown = SafeArrayCreateVector(VT_UI1, 0, count + 1);
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    if (!grown || FAILED(SafeArrayAccessData(*bytes, reinterpret_cast<void**>(&from))))
        return E_FAIL;
    (void)SafeArrayAccessData(grown, reinterpret_cast<void**>(&to));
    for (ULONG i = 0; i < count; ++i)
        to[i] = static_cast<BYTE>(from[i] + 1);
    // The cast keeps only the low byte: number 258 appends 2.
    to[count] = static_cast<BYTE>(number);
    (void)SafeArrayUnaccessData(grown);
    (void)SafeArrayUnaccessData(*bytes);
    (void)SafeArrayDestroy(*bytes);
    *bytes = grown;

    *result = number * scale + extra.lVal;
    return S_OK;
}

HRESULT Probe::Add(LONG amount, LONG* total)
{
    Called();
    // total_ is not atomic; it relies on calls reaching the probe only on its owner thread.
    total_ += amount;
    *total = total_;
    return S_OK;
}

HRESULT Probe::PeerThreadId(LONG* thread)
{
    Called();
    // E_UNEXPECTED until SetPeer has run; otherwise the answer is the thread on which the peer
    // itself sees the call.
    if (!peer_)
        return E_UNEXPECTED;
    return peer_->ThreadId(thread);
}

HRESULT Probe::Scale(LONG value, FLOAT factor, LONG* thread, double* result)
{
    Called();
    *thread = static_cast<LONG>(GetCurrentThreadId());
    *result = value * static_cast<double>(factor);
    return S_OK;
}

// --- AnyInterface ------------------------------------------------------------------------------

HRESULT AnyInterface::QueryInterface(REFIID, void** object)
{
    // Every IID succeeds with this object and adds a reference, so References() shows how many
    // references marshalling kept.
    AddRef();
    *object = this;
    return S_OK;
}

// --- Registration ------------------------------------------------------------------------------

HRESULT RegisterTestLibrary()
{
    const std::string path = MARSHAL_TEST_TLB;
    // Widens the narrow path one char at a time, which is only correct for ASCII paths.
    const std::u16string widePath(path.begin(), path.end());
    ITypeLib* library = nullptr;
    // REGKIND_NONE loads without registering; registration happens in the explicit RegisterTypeLib
    // call, and a load failure is returned before anything is registered.
    FLX_RETURN_IF_FAILED(LoadTypeLibEx(widePath.c_str(), REGKIND_NONE, &library));
    HRESULT result = RegisterTypeLib(library, widePath.c_str(), nullptr);
    library->Release();
    return result;
}

}  // namespace marshal_test
