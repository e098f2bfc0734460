// The settings block of a VideoCapture object, owned jointly by the object and its capture
// threads, and the launch of those threads.
//
// A capture thread holds a share of the block for its whole life, so a thread that outlives its
// object (a teardown whose wait ran out) still finds its settings; it also holds a lock on the
// module until its last step, so DllCanUnloadNow answers S_FALSE while any capture thread runs.
// The block counts its live threads, so that the object can wait, bounded, until the earlier
// thread has let go of the settings before it starts the next one.
//
// Threads: the object's apartment thread launches and waits; each capture thread runs
// CaptureThreadMain and signals its end through the block.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/types.h"
#include "engine/capture_settings.h"

namespace framelynx {

// While the object waits for earlier capture threads to end it sets `stopRequested` again at
// this period: a thread still in its set-up clears the flag once, just before its capture begins.
inline constexpr DWORD kStopReassertMs = 10;

struct CaptureRun {
    CaptureSettings settings;
    std::mutex lock;
    std::condition_variable threadEnded;
    int threads = 0;  // capture threads not yet ended; guarded by lock

    // Whether a capture thread of this block still runs.
    [[nodiscard]] bool ThreadsRunning();
    // Asks every live thread of the block to stop and waits at most `timeoutMs` for all of them
    // to end. True when none runs any more.
    [[nodiscard]] bool StopThreads(DWORD timeoutMs);
};

// Starts a capture thread on `run`'s settings (its handle closed at once). False when the thread
// cannot be created.
[[nodiscard]] bool LaunchCaptureThread(const std::shared_ptr<CaptureRun>& run);

}  // namespace framelynx
