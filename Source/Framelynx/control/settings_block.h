// The settings block of a VideoCapture object: the CaptureSettings words it shares with its
// capture threads, and the count of those threads still alive. Owned jointly by the object and its
// capture threads, and the launch of those threads.
//
// A capture thread holds a share of the block for its whole life, so a thread that outlives its
// object (a teardown whose wait ran out) still finds its settings; it also holds a lock on the
// module until its last step (atl/module_thread.h), so DllCanUnloadNow answers S_FALSE while any
// capture thread runs. The block counts its live threads, so that the object can wait, bounded,
// until the earlier thread has let go of the settings before it starts the next one.
//
// Threads: the object's apartment thread launches and waits; each capture thread runs
// CaptureThreadMain and signals its end through the block.
#pragma once

#include <condition_variable>
#include <memory>

#include "base/guarded.h"
#include "base/types.h"
#include "engine/capture_settings.h"
#include "engine/named_objects.h"

namespace framelynx {

// While the object waits for earlier capture threads to end it sets `stopRequested` again at
// this period: a thread still in its set-up clears the flag once, just before its capture begins.
inline constexpr DWORD kStopReassertMs = 10;

struct SettingsBlock {
    // The capture threads not yet ended, and whether the object has let go of the block.
    struct Threads {
        int live = 0;
        bool ownerGone = false;
    };

    CaptureSettings settings;
    NamedObjectNames names;  // the object's kernel objects; set before the first thread starts
    platform::Guarded<Threads> threads;
    std::condition_variable threadEnded;

    // Asks every live thread of the block to stop and waits at most `timeoutMs` for all of them
    // to end. True when none runs any more.
    [[nodiscard]] bool StopThreads(DWORD timeoutMs);

    // The object's teardown: stops the threads as StopThreads does and retires the device of the
    // block's latest run from the device table - at once when no thread runs any more, else when
    // the last one ends, since a thread that outlives the wait may still register a device of its
    // own. No thread may be launched on the block afterwards.
    void Abandon(DWORD timeoutMs);

    // A capture thread's last step on the block (LaunchCaptureThread's threads call it).
    void ThreadEnded();

private:
    void RetireDevice();
};

// Starts a capture thread on `block`'s settings (its handle closed at once). False when the thread
// cannot be created (the last error says why).
[[nodiscard]] bool LaunchCaptureThread(const std::shared_ptr<SettingsBlock>& block);

}  // namespace framelynx
