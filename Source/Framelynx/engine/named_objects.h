// The names of the kernel objects that a VideoCapture object, its capture threads and its event
// pump meet on: the frame lock and the "start" and "stop" events.
//
// Each object's three objects have names of their own: the fixed names below followed by a suffix
// unique to the object (its process id and a count of the objects the process has made), so that
// objects capturing at the same time, in one process or in several sharing a platform prefix,
// never share a frame lock or wake each other's waits. The object makes its names once
// (UniqueNamedObjectNames) and hands them to its capture threads, its probes and its event pump.
// A NamedObjectNames made by default carries the fixed names alone, for a capture device used
// outside an object.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace framelynx {

// The frame lock: guards a device's frame buffer, frame count and frame time.
inline constexpr const char* kFrameLockName = "mutex";
// Auto-reset event: the first frame of a run has arrived.
inline constexpr const char* kStartEventName = "start";
// Auto-reset event: a run that got as far as capturing has ended and released its device.
inline constexpr const char* kStopEventName = "stop";

struct NamedObjectNames {
    std::string frameLock = kFrameLockName;
    std::string startEvent = kStartEventName;
    std::string stopEvent = kStopEventName;
};

// Names no other object of any process has: "mutex.<pid>.<n>", "start.<pid>.<n>", "stop.<pid>.<n>".
[[nodiscard]] inline NamedObjectNames UniqueNamedObjectNames()
{
    static std::atomic<uint64_t> made {0};
    const std::string suffix = "." + std::to_string(::getpid()) + "." + std::to_string(++made);
    return {kFrameLockName + suffix, kStartEventName + suffix, kStopEventName + suffix};
}

}  // namespace framelynx
