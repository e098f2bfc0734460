// Capture threads that share their settings block with the object.
#include "control/capture_run.h"

#include <chrono>

#include "control/module_thread.h"
#include "engine/capture_device.h"
#include "kernel/kernel.h"

namespace framelynx {

namespace {

struct CaptureLaunch {
    std::shared_ptr<CaptureRun> run;
};

DWORD CaptureRunMain(LPVOID parameter)
{
    // Adopting the launch record means it, and with it this thread's share of the run, is freed
    // whenever the thread body returns, so the settings outlive the object for exactly as long as
    // this thread needs them.
    std::unique_ptr<CaptureLaunch> launch(static_cast<CaptureLaunch*>(parameter));
    CaptureThreadMain(&launch->run->settings);
    {
        std::lock_guard guard(launch->run->lock);
        // The count drops under the lock and the wakeup follows, so a StopThreads that wakes
        // re-reads the lowered count.
        --launch->run->threads;
    }
    launch->run->threadEnded.notify_all();
    return 0;
}

}  // namespace

bool CaptureRun::ThreadsRunning()
{
    std::lock_guard guard(lock);
    return threads > 0;
}

bool CaptureRun::StopThreads(DWORD timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock guard(lock);
    while (threads > 0) {
        // Set again on every slice: with timeoutMs 25 the waits are 10, 10 and 5 ms, and the flag
        // is stored before each.
        settings.stopRequested.store(1);
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        auto slice =
            std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(kStopReassertMs));
        threadEnded.wait_for(guard, slice);
    }
    return true;
}

bool LaunchCaptureThread(const std::shared_ptr<CaptureRun>& run)
{
    auto* launch = new CaptureLaunch {run};
    {
        std::lock_guard guard(run->lock);
        // Counted before the thread exists, so a thread that ends at once cannot take the count
        // below zero, and StopThreads sees it from the start.
        ++run->threads;
    }
    if (!StartModuleThread(&CaptureRunMain, launch)) {
        {
            std::lock_guard guard(run->lock);
            --run->threads;
        }
        // Freed here only on failure; after a successful start, CaptureRunMain owns the record.
        delete launch;
        return false;
    }
    return true;
}

}  // namespace framelynx
