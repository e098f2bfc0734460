// The block of settings that a VideoCapture object shares with its capture threads.
//
// Eight 32-bit words, each written by one side and polled by the other without a lock; they are
// atomics so that this polling is well defined. The object writes the capture parameters before
// it starts a capture thread and sets `stopRequested` to end a run; the capture thread writes
// `running`, clears `stopRequested` when its capture begins, and publishes its device in `device`.
//
// `device` cannot hold a pointer (pointers are 64 bits), so it holds the id under which the
// capture thread registered its CaptureDevice in the process-wide device table; 0 means none.
// CaptureDevice::Find turns the id back into a device that stays valid while the finder holds it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace framelynx {

struct CaptureSettings {
    std::atomic<int32_t> running {0};        // 1 from the first frame of a run until the run ends
    std::atomic<int32_t> stopRequested {0};  // a stop has been asked for
    std::atomic<int32_t> overlay {0};        // driver overlay on (1) or off (0)
    std::atomic<int32_t> driver {0};         // the platform's driver index
    std::atomic<int32_t> width {0};          // frame width to ask the driver for, in pixels
    std::atomic<int32_t> height {0};         // frame height to ask the driver for, in pixels
    std::atomic<int32_t> framesRate {0};     // frames per second
    std::atomic<uint32_t> device {0};        // id of the capture thread's device, or 0
};

static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the settings words are plain lock-free 32-bit words");
static_assert(sizeof(CaptureSettings) == 32, "CaptureSettings is eight 32-bit words");
static_assert(offsetof(CaptureSettings, running) == 0 && offsetof(CaptureSettings, stopRequested) == 4 &&
                  offsetof(CaptureSettings, overlay) == 8 && offsetof(CaptureSettings, driver) == 12 &&
                  offsetof(CaptureSettings, width) == 16 && offsetof(CaptureSettings, height) == 20 &&
                  offsetof(CaptureSettings, framesRate) == 24 && offsetof(CaptureSettings, device) == 28,
              "CaptureSettings words are in their fixed order");

}  // namespace framelynx
