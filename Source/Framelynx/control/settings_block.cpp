// Capture threads that share their settings block with the object.
#include "control/settings_block.h"

#include <algorithm>
#include <chrono>

#include "atl/module_thread.h"
#include "engine/capture_device.h"
#include "kernel/kernel.h"

namespace framelynx {

bool SettingsBlock::StopThreads(DWORD timeoutMs)
{
    // The deadline is fixed once, so the repeated slices of the loop never stretch the total wait
    // beyond timeoutMs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto live = threads.Lock();
    while (live->live > 0) {
        // The flag is set again each round because a thread still in its set-up clears it once. A
        // thread that cleared it sees it again within one slice.
        settings.stopRequested.store(1);
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // Each wait is the shorter of the time left and kStopReassertMs. For example, timeoutMs 25
        // gives slices of 10, 10 and 5 ms.
        auto slice =
            std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(kStopReassertMs));
        // wait_for releases the lock while it sleeps, so ThreadEnded can decrement the count and
        // notify.
        threadEnded.wait_for(live.Lock(), slice);
    }
    return true;
}

void SettingsBlock::Abandon(DWORD timeoutMs)
{
    if (!StopThreads(timeoutMs)) {
        // The count is read again under the lock: the last thread may have ended between
        // StopThreads' timeout and here. In that case the device is retired below instead.
        auto live = threads.Lock();
        if (live->live > 0) {
            live->ownerGone = true;  // the last thread to end retires the device (ThreadEnded)
            return;
        }
    }
    RetireDevice();
}

void SettingsBlock::ThreadEnded()
{
    bool last = false;
    threads.With([&](Threads& live) {
        --live.live;
        last = live.live == 0 && live.ownerGone;
    });
    threadEnded.notify_all();
    if (last)
        RetireDevice();
}

void SettingsBlock::RetireDevice()
{
    if (const uint32_t device = settings.device.load())
        CaptureDevice::Retire(device);
}

bool LaunchCaptureThread(const std::shared_ptr<SettingsBlock>& block)
{
    // The thread is counted before it exists, so a StopThreads running meanwhile cannot see zero
    // while a thread is about to start. The count is undone if the launch fails.
    block->threads.With([](SettingsBlock::Threads& live) { ++live.live; });
    // The lambda holds its own share of the block, which keeps the settings alive for the thread's
    // whole run even after the object lets go.
    const bool launched = platform::atl::LaunchModuleThread([block] {
        CaptureThreadMain(&block->settings, block->names);
        block->ThreadEnded();
    });
    if (!launched) {
        // The error is saved before the locked decrement, which could change it, and then restored
        // for the caller.
        const DWORD error = GetLastError();
        block->threads.With([](SettingsBlock::Threads& live) { --live.live; });
        SetLastError(error);
    }
    return launched;
}

}  // namespace framelynx
