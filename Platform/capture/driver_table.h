// The installed capture drivers: the process-wide table behind driver indexes 0-9, and the test
// API that installs scripted drivers in it.
//
// At its first use the table installs the drivers that the platform setting FLX_CAPTURE_DRIVERS
// names, read once per process:
//
//   FLX_CAPTURE_DRIVERS  a comma-separated list, in driver-index order, of rgb24, rgb555, rgb32,
//                        pal8, yuy2 and mjpeg (the virtual cameras of video_format.h), v4l2 (every
//                        V4L2 video capture device, in node name order, one index each) or
//                        v4l2:/dev/videoN (that device), or - for an index left empty. A fault
//                        before a virtual camera's name lists that camera but makes it misbehave
//                        (DriverFault below): "busy:" refuses every connection, as a camera in use
//                        by another program does; "slow:" refuses frame rates above
//                        kSlowCameraMaxRate; "silent:" connects and takes every format and rate but
//                        never delivers a frame; "lossy:" loses every kLossyCameraPeriod-th frame
//                        with a driver error. "none" or an empty value: no drivers. Not set: the
//                        V4L2 capture devices, then the six virtual cameras in that order (index 0
//                        is the first real camera when there is one, the 24-bit virtual camera
//                        otherwise). At most 10 entries; spaces around a name are ignored; an
//                        unknown name leaves its index empty and, like entries beyond the tenth, is
//                        reported once on standard error. A V4L2 node that is no capture device
//                        also leaves its index empty.
//
// Any thread may call these functions; the table's lock guards it. A driver is handed out as a
// shared_ptr, so a driver that is replaced or removed stays alive for the windows still connected
// to it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "capture/video_format.h"

namespace platform::capture {

inline constexpr int kMaxDrivers = 10;
inline constexpr const char* kDriversSetting = "FLX_CAPTURE_DRIVERS";

// What a camera listed with a fault prefix does wrong.
enum class DriverFault { None, Busy, Slow, Silent, Lossy };
// The highest frame rate a "slow:" camera takes, and the period of a "lossy:" camera's losses.
inline constexpr DWORD kSlowCameraMaxRate = 10;
inline constexpr uint32_t kLossyCameraPeriod = 10;

// The drivers a value of FLX_CAPTURE_DRIVERS (nothing: not set) installs, index by index, and a
// sentence for each part of the value that was not understood. `v4l2Cameras` are the V4L2
// capture device nodes present, which "v4l2" and the default stand for.
struct DriverList {
    std::array<std::optional<CameraKind>, kMaxDrivers> cameras;
    std::array<DriverFault, kMaxDrivers> faults {};
    std::array<std::string, kMaxDrivers> nodes;  // a V4L2 device node, for indexes without a camera
    std::vector<std::string> problems;
};
[[nodiscard]] PLATFORM_EXPORT DriverList ParseDriverList(const std::optional<std::string>& setting,
                                                         const std::vector<std::string>& v4l2Cameras = {});

// The driver at `index`, or nothing when no driver answers there (also for indexes outside 0-9).
[[nodiscard]] PLATFORM_EXPORT std::shared_ptr<CaptureDriver> FindDriver(int index);

// Installs `driver` at `index`, replacing what was there. False for a null driver or an index
// outside 0-9.
PLATFORM_EXPORT bool InstallDriver(int index, std::shared_ptr<CaptureDriver> driver);
// Leaves `index` empty. False for an index outside 0-9.
PLATFORM_EXPORT bool UninstallDriver(int index);
// Empties every index.
PLATFORM_EXPORT void UninstallAllDrivers();
// Puts back the drivers of the setting, as fresh virtual cameras.
PLATFORM_EXPORT void ResetDrivers();

}  // namespace platform::capture
