// Apartments as the platform's own code sees them: the marshalling layer finds the apartment an
// object lives in, runs calls on its thread and learns when it goes away.
//
// An Apartment is created by a thread's first CoInitialize(Ex) (a single-threaded apartment, or
// the multithreaded apartment when none exists yet) and ends at the final CoUninitialize of its
// thread (STA) or of its last thread (MTA); com.h describes the model. The object outlives its
// apartment as long as someone holds a shared_ptr to it: it then answers IsConnected() false and
// refuses calls. Every member may be called from any thread.
//
// RunOnApartmentThread runs a call synchronously in the apartment:
//   - STA, from its own thread: directly.
//   - STA, from another thread: as a message sent to the apartment's hidden window. The caller waits
//     until the apartment's thread has run the call, which happens when that thread next looks at
//     its message queue or waits in a sent message of its own; meanwhile the caller runs the
//     messages other threads send to it (so calls back into the caller's own apartment, direct or
//     around a cycle of apartments, make progress) and nothing else. Hazard: if the apartment's
//     thread waits for the caller without pumping messages, both wait forever - the platform's own
//     behaviour.
//   - MTA: on the calling thread, since the MTA has no thread of its own and its objects are
//     free-threaded. Its final CoUninitialize waits until calls running this way from threads
//     outside it have returned, so a call must not wait for the thread that leaves the MTA.
// The result is Delivered once the call has run, or Disconnected when it did not run because the
// apartment had ended (or ended while the call waited) - the call is then never run later.
//
// Uninitialize hooks run once, at the apartment's final CoUninitialize, on the thread that leaves
// it, in the order they were added (hooks added while they run are run too): after the apartment
// stopped taking calls from other threads and before an STA's hidden window is destroyed. A hook
// may release objects of the apartment; Current() still answers the apartment meanwhile.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "base/types.h"

namespace platform::com {

using ApartmentId = uint64_t;

enum class ApartmentKind { SingleThreaded, MultiThreaded };

enum class [[nodiscard]] CallStatus {Delivered, Disconnected};

class PLATFORM_EXPORT Apartment {
public:
    using HookId = uint64_t;

    // The calling thread's apartment; null when it is in none.
    [[nodiscard]] static std::shared_ptr<Apartment> Current();
    // A live apartment by its id; null once it has begun to end (or never existed).
    [[nodiscard]] static std::shared_ptr<Apartment> Find(ApartmentId id);

    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment();

    // Unique within the process, never reused.
    [[nodiscard]] ApartmentId Id() const { return id_; }
    [[nodiscard]] ApartmentKind Kind() const { return kind_; }
    // The thread of a single-threaded apartment; 0 for the MTA.
    [[nodiscard]] DWORD ThreadId() const { return threadId_; }
    // Whether the calling thread is in this apartment.
    [[nodiscard]] bool IsCurrent() const;
    // False from the moment the apartment begins to end.
    [[nodiscard]] bool IsConnected() const;

    [[nodiscard]] CallStatus RunOnApartmentThread(const std::function<void()>& call);

    // Adds a hook to run at the apartment's end; 0 (and nothing added) when it has already ended.
    [[nodiscard]] HookId AddUninitializeHook(std::function<void()> hook);
    // Removes a hook that has not run yet; false when there is none with that id.
    bool RemoveUninitializeHook(HookId id);

private:
    friend class ApartmentLifecycle;

    enum class Phase { Live, Ending, Ended };

    struct State {
        Phase phase = Phase::Live;
        HWND window = nullptr;  // STA: the hidden window, until the apartment has ended
        std::vector<std::pair<HookId, std::function<void()>>> hooks;
        HookId nextHook = 1;
        size_t outsideCalls = 0;  // MTA: calls running on threads outside it
    };

    Apartment(ApartmentId id, ApartmentKind kind, DWORD threadId);

    [[nodiscard]] CallStatus RunOnOwnThread(const std::function<void()>& call);
    [[nodiscard]] CallStatus SendToThread(const std::function<void()>& call);
    [[nodiscard]] CallStatus RunInMultithreaded(const std::function<void()>& call);

    const ApartmentId id_;
    const ApartmentKind kind_;
    const DWORD threadId_;
    Guarded<State> state_;
    std::condition_variable outsideCallsDone_;  // with state_'s lock
};

}  // namespace platform::com
