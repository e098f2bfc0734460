// The capture drivers as a host lists them, and the short-lived probes behind the format check
// and the source dialog.
//
// A DriverCatalog is built afresh by every call that needs it (nothing is cached, so each answer
// reflects the drivers installed at that moment). Its list is compacted: position p holds the
// p-th of the indexes 0-9 that answered, so a position equals the platform's driver index only
// while the answering indexes run from 0 without a gap.
//
// A probe is a CaptureDevice that lives for one call on the caller's thread, with settings of its
// own; it never starts a capture and releases its window, connection, frame lock handle and
// format block on every path before the call returns. Probes do not take the frame lock.
#pragma once

#include <cstdint>

#include "automation/bstr.h"
#include "base/types.h"
#include "engine/capture_device.h"

namespace framelynx {

struct DriverCatalog {
    static constexpr int kMaxDrivers = 10;
    static constexpr int kNameBytes = 80;
    static constexpr int kVersionBytes = 100;

    int32_t count = 0;
    char names[kMaxDrivers][kNameBytes] = {};
    char versions[kMaxDrivers][kVersionBytes] = {};  // returned with each name; nothing reads it

    // Asks indexes 0-9 in rising order; each answer takes the next position.
    void Fill();
    // The name at `position` as a new BSTR in `*name`: 1, or 0 when the position is outside the list.
    int GetName(int32_t position, BSTR* name) const;
};

// 1 when the driver of `device`'s settings and the compression manager accept the format that
// NegotiateFormat builds from them; the device is closed again either way.
int ProbeFormat(CaptureDevice& device);

// 1 when the driver's video-source dialog was shown (it returns once the user closed it); the
// device is closed again either way.
int ShowSourceDialog(CaptureDevice& device);

// The probe dialog's window size: that of the hidden capture window.
inline constexpr int32_t kSourceDialogProbeWidth = 320;
inline constexpr int32_t kSourceDialogProbeHeight = 240;

}  // namespace framelynx
