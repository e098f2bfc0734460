// The event pump: a thread of its own that, at about twice the frame rate, takes the frame lock
// "mutex" and calls CaptureCallback through a marshalled IVideoCapture pointer, so that the call
// runs on the object's apartment thread while the capture thread cannot store a frame.
//
// Threads. Begin and End run on the object's apartment thread; PumpMain runs on the pump thread,
// a single-threaded apartment of its own that owns no windows. Each call through the marshalled
// pointer is synchronous: the pump thread waits, holding the frame lock, until the apartment
// thread has run the call.
//
// Pacing. A cycle starts at least `intervalMs` after the start of the previous one, measured with
// the unsigned 32-bit difference of GetTickCount values, so the 2^32 wrap changes nothing; the
// pump polls in 5 ms sleeps and does not catch up on cycles that passed during a long call. Each
// cycle waits at most 10 ms for the frame lock and makes no call when it does not get it.
//
// Lifetime. The state that the pump thread uses (PumpState) is owned jointly by the EventPump and
// the thread, so End never waits and the thread never touches freed memory; the thread also
// holds a lock on the module until its last step. The pump is started once per object (its
// interval is that of the first Begin); a Begin whose marshalling fails, whose thread cannot be
// created, or whose thread cannot unmarshal the pointer leaves the pump startable again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "atl/module_thread.h"
#include "base/types.h"
#include "base/unknown.h"
#include "engine/named_objects.h"

struct IStream;

namespace framelynx {

// Sleep between two looks at the clock while a cycle is not due.
inline constexpr DWORD kPumpPollMs = 5;
// Longest wait for the frame lock per cycle: the pump never stalls on the capture thread.
inline constexpr DWORD kPumpLockWaitMs = 10;

// Whether a cycle is due at `now` when the previous one started at `lastTick`: the unsigned
// 32-bit difference against the interval taken as unsigned, right across the 2^32 wrap.
[[nodiscard]] constexpr bool CycleDue(DWORD now, DWORD lastTick, int32_t intervalMs)
{
    return static_cast<DWORD>(now - lastTick) >= static_cast<DWORD>(intervalMs);
}

// The pump interval for a frame rate: 1000 / (2 x rate) ms, truncated; the rate is positive.
[[nodiscard]] constexpr int32_t PumpIntervalMs(int32_t framesRate)
{
    return 1000 / (2 * framesRate);
}

// What the pump thread shares with the object. Written by the apartment thread before the thread
// is created (interval, stream), or atomic.
struct PumpState {
    int32_t intervalMs = 0;
    std::string frameLockName;                 // the object's frame lock
    IStream* stream = nullptr;                 // consumed by the pump thread
    std::atomic<int32_t> active {0};           // the thread runs while 1
    std::atomic<DWORD> lastTick {0};           // start of the latest cycle
    std::atomic<int32_t> holdingLock {0};      // 1 while the pump holds the frame lock for a call
    std::atomic<int32_t> unmarshalFailed {0};  // the thread had no target and ended
};

class EventPump {
public:
    // What creates the pump thread: LaunchModuleThread, or a stand-in a test gives to make the
    // creation fail (false, with the last error set, and the body never runs).
    using ThreadLauncher = bool (*)(std::function<void()> body);

    explicit EventPump(ThreadLauncher launchThread = &platform::atl::LaunchModuleThread) : launchThread_(launchThread)
    {
    }
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;
    ~EventPump() { End(); }

    // Starts the pump once, calling CaptureCallback of `target` (marshalled here, on the
    // apartment thread) every `intervalMs` while holding the frame lock `frameLockName`. Nothing
    // changes when the pump runs already.
    // S_OK, or the failure that left the pump unstarted.
    HRESULT Begin(IUnknown* target, int32_t intervalMs, const std::string& frameLockName = kFrameLockName);
    // Tells the pump thread to finish; does not wait for it.
    void End();

    [[nodiscard]] bool Started() const;
    // True while the pump thread holds the frame lock for a call it is making.
    [[nodiscard]] bool HoldsFrameLock() const { return state_ && state_->holdingLock.load() != 0; }
    [[nodiscard]] std::shared_ptr<PumpState> State() const { return state_; }

private:
    ThreadLauncher launchThread_;
    std::shared_ptr<PumpState> state_;  // null until the first Begin
};

}  // namespace framelynx
