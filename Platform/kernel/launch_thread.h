// Launching a detached thread on a callable: the one way the platform's users start a thread
// whose handle they do not keep.
//
// LaunchThread runs `body` on a new thread made by CreateThread and closes the thread's handle at
// once; nobody joins the thread. The callable is moved to the new thread, which destroys it after
// it has run. When the thread cannot be created the callable is destroyed unrun on the calling
// thread, false comes back, and the last error says why. Any thread may launch.
#pragma once

#include <functional>

#include "base/types.h"

namespace platform::kernel {

[[nodiscard]] PLATFORM_EXPORT bool LaunchThread(std::function<void()> body);

}  // namespace platform::kernel
