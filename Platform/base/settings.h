// Platform settings.
//
// The platform layer is configured like an operating system installation, through environment
// variables read by the layer itself; the component built on it reads no settings. Every setting
// is read once per process, at its first use.
//
//   FLX_PREFIX           directory of the platform installation: it holds the registry database and
//                        names the kernel-object namespace. Default: $XDG_DATA_HOME/framelynx-platform,
//                        or ~/.local/share/framelynx-platform. Created (mode 0700) when missing.
//   FLX_TICK_BIAS        added to GetTickCount (modulo 2^32), so that the 2^32 wrap can be tested.
//   FLX_CAPTURE_DRIVERS  the capture drivers installed, in driver-index order (see capture/).
//   FLX_V4L2_FAKE        a test facility: fake V4L2 cameras in place of the kernel's (capture/v4l2_system.h).
//   FLX_MESSAGE_BOX_LOG  a file that message boxes append their caption and text to, answering at
//                        once (window/message_box_api.cpp); read at each message box.
#pragma once

#include <optional>
#include <string>

#include "base/types.h"

namespace platform {

// The platform prefix directory, absolute and without a trailing slash.
PLATFORM_EXPORT const std::string& PrefixDirectory();

// The raw value of a setting, or nothing when it is not set.
PLATFORM_EXPORT std::optional<std::string> Setting(const char* name);

}  // namespace platform
