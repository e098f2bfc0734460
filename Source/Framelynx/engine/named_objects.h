// The names of the kernel objects that a VideoCapture object, its capture threads and its event
// pump meet on. Fixed names: every object in one kernel-object namespace (one platform prefix)
// shares them.
#pragma once

namespace framelynx {

// The frame lock: guards a device's frame buffer, frame count and frame time.
inline constexpr const char* kFrameLockName = "mutex";
// Auto-reset event: the first frame of a run has arrived.
inline constexpr const char* kStartEventName = "start";
// Auto-reset event: a run that got as far as capturing has ended and released its device.
inline constexpr const char* kStopEventName = "stop";

}  // namespace framelynx
