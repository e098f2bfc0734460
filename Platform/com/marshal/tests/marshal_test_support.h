// Shared parts of the marshalling tests: apartment threads, events, the probe object and the
// registration of its type library.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "atl/atl.h"
#include "com/com.h"
#include "kernel/kernel.h"
#include "marshal_test.h"

namespace marshal_test {

// A manual-reset kernel event.
class Event {
public:
    Event() : handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { CloseHandle(handle_); }

    void Set() { SetEvent(handle_); }
    void Wait() { WaitForSingleObject(handle_, INFINITE); }
    // Whether it is set within `milliseconds`.
    [[nodiscard]] bool WaitFor(DWORD milliseconds)
    {
        return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE handle_;
};

// A thread inside an apartment of the given kind that pumps messages and runs the tasks handed to
// it between them, until Stop() (or destruction) makes it leave the apartment and end.
class ApartmentThread {
public:
    explicit ApartmentThread(DWORD coInit = COINIT_APARTMENTTHREADED);
    ApartmentThread(const ApartmentThread&) = delete;
    ApartmentThread& operator=(const ApartmentThread&) = delete;
    ~ApartmentThread();

    [[nodiscard]] DWORD ThreadId() const { return threadId_; }
    // Runs `task` on the thread and waits for it (without pumping: the caller must not be an
    // apartment the task calls into). Does nothing once the thread has stopped.
    void Run(const std::function<void()>& task);
    // Hands `task` to the thread and returns at once.
    void Post(std::function<void()> task);
    // Leaves the apartment and ends the thread; the tasks posted before run first.
    void Stop();

private:
    void Body(DWORD coInit, Event* ready);

    std::thread thread_;
    DWORD threadId_ = 0;
};

// What a test learns of a probe, kept beyond the probe's life.
struct ProbeRecord {
    std::atomic<DWORD> destroyedOn {0};
    std::atomic<int> calls {0};
    std::atomic<int> callsOffItsThread {0};
};

// The object under test: IProbe, IDispatch over its type information (also answering for
// _IProbeEvents), and IPlainProbe. Its count is the multithreaded one: a probe made in the
// multithreaded apartment is handed as itself to the apartment's other threads, which count it.
class Probe : public platform::atl::ObjectRoot<platform::atl::MultiThreaded>,
              public platform::atl::Dispatch<IProbe, IID_IProbe, LIBID_MarshalTestLib>,
              public IPlainProbe {
public:
    static const platform::atl::InterfaceEntry* InterfaceMap();

    // Makes a probe on the calling thread, which is its own thread from then on.
    [[nodiscard]] static IProbe* New(std::shared_ptr<ProbeRecord> record);
    // The object whose thread PeerThreadId asks for; the probe keeps a reference.
    void SetPeer(IProbe* peer);

    HRESULT ThreadId(LONG* thread) override;
    HRESULT Exchange(LONG number, VARIANT_BOOL flag, double scale, BSTR text, VARIANT extra, LONG* counter, BSTR* echo,
                     SAFEARRAY** bytes, double* result) override;
    HRESULT Add(LONG amount, LONG* total) override;
    HRESULT PeerThreadId(LONG* thread) override;
    HRESULT Scale(LONG value, FLOAT factor, LONG* thread, double* result) override;

protected:
    Probe() = default;
    ~Probe();

private:
    void Called();

    std::shared_ptr<ProbeRecord> record_;
    DWORD owner_ = GetCurrentThreadId();
    LONG total_ = 0;  // only ever touched on the owner thread
    IProbe* peer_ = nullptr;
};

// An object that claims every interface, to marshal IIDs that have no proxy.
class AnyInterface final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** object) override;
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override { return --references_; }  // lives on the test's stack
    [[nodiscard]] ULONG References() const { return references_; }

private:
    std::atomic<ULONG> references_ {1};
};

// Registers the tests' type library in this process's registry.
[[nodiscard]] HRESULT RegisterTestLibrary();

}  // namespace marshal_test
