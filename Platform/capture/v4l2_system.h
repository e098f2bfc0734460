// The system calls a V4L2 camera makes (open, close, ioctl, mmap, munmap, poll) and the listing of
// the device nodes, behind one interface, so that a fake device (fake_v4l2.h) can stand where the
// kernel does.
//
// Each call answers as the system call of its name does: -1 (MAP_FAILED for Mmap) with errno set
// on failure. The kernel's implementation forwards to the system calls; it and the fake may be
// called from any thread at once.
//
// Which implementation the capture service uses is process-wide: the kernel's, unless the platform
// setting FLX_V4L2_FAKE (a test facility) installs fake cameras instead, or a test installs one
// with SetV4l2System. A camera keeps the implementation it was opened with until it closes.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"

namespace platform::capture {

inline constexpr const char* kV4l2FakeSetting = "FLX_V4L2_FAKE";

class PLATFORM_EXPORT V4l2System {
public:
    virtual ~V4l2System();

    virtual int Open(const char* path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* Mmap(size_t length, int protection, int flags, int fd, off_t offset) = 0;
    virtual int Munmap(void* address, size_t length) = 0;
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
    // The video device nodes (/dev/video*), in name order (video2 before video10).
    [[nodiscard]] virtual std::vector<std::string> DeviceNodes() = 0;
};

// The implementation the capture service uses now.
[[nodiscard]] PLATFORM_EXPORT std::shared_ptr<V4l2System> CurrentV4l2System();
// Puts `system` in place (nothing: back to what the platform setting says). Cameras already open
// keep theirs.
PLATFORM_EXPORT void SetV4l2System(std::shared_ptr<V4l2System> system);

// Ioctl that retries a call interrupted by a signal.
[[nodiscard]] PLATFORM_EXPORT int DoIoctl(V4l2System& system, int fd, unsigned long request, void* argument);

// The nodes of `system` that are video capture devices (single-planar, with streaming), in name order.
[[nodiscard]] PLATFORM_EXPORT std::vector<std::string> V4l2CaptureNodes(V4l2System& system);

}  // namespace platform::capture
