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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto live = threads.Lock();
    while (*live > 0) {
        settings.stopRequested.store(1);
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        auto slice =
            std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(kStopReassertMs));
        threadEnded.wait_for(live.Lock(), slice);
    }
    return true;
}

bool LaunchCaptureThread(const std::shared_ptr<SettingsBlock>& block)
{
    block->threads.With([](int& live) { ++live; });
    const bool launched = platform::atl::LaunchModuleThread([block] {
        CaptureThreadMain(&block->settings, block->names);
        block->threads.With([](int& live) { --live; });
        block->threadEnded.notify_all();
    });
    if (!launched) {
        const DWORD error = GetLastError();
        block->threads.With([](int& live) { --live; });
        SetLastError(error);
    }
    return launched;
}

}  // namespace framelynx
