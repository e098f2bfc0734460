/*
 * Supplies the system calls the V4L2 code uses: the kernel's, fake cameras named by a setting, or
 * a system installed with SetV4l2System. CurrentV4l2System prefers an installed system, read under
 * SystemMutex, and otherwise builds the setting's choice once and keeps it for the process.
 * DoIoctl retries calls interrupted by signals, and V4l2CaptureNodes keeps the /dev/video nodes
 * whose own capabilities report video capture with streaming.
 */
#include "capture/v4l2_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/settings.h"
#include "capture/fake_v4l2.h"

namespace platform::capture {

namespace {

// Passes each call straight to the libc function of the same name, without retry; EINTR is left to
// callers such as DoIoctl.
class KernelV4l2 final : public V4l2System {
public:
    int Open(const char* path, int flags) override { return ::open(path, flags); }
    int Close(int fd) override { return ::close(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override { return ::ioctl(fd, request, argument); }
    void* Mmap(size_t length, int protection, int flags, int fd, off_t offset) override
    {
        return ::mmap(nullptr, length, protection, flags, fd, offset);
    }
    int Munmap(void* address, size_t length) override { return ::munmap(address, length); }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }

    std::vector<std::string> DeviceNodes() override
    {
        std::vector<std::string> nodes;
        DIR* dir = ::opendir("/dev");
        if (!dir)
            return nodes;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            // Only "video" followed by one or more digits and nothing else qualifies: video0 and
            // video12, but not video or video-x.
            if (name.starts_with("video") && name.size() > 5 &&
                std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                nodes.push_back("/dev/" + std::string(name));
        }
        ::closedir(dir);
        // Shorter names sort first, so video2 comes before video10, which a plain string sort
        // would not give.
        std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return nodes;
    }
};

// The system the platform setting names: fake cameras when FLX_V4L2_FAKE is a count of them.
std::shared_ptr<V4l2System> SettingSystem()
{
    // A function-local static, so this runs once, safely across threads; later changes of the
    // setting are not seen.
    static const std::shared_ptr<V4l2System> system = []() -> std::shared_ptr<V4l2System> {
        const auto setting = Setting(kV4l2FakeSetting);
        // atoi gives 0 for text that is not a number, which selects the kernel; counts above
        // kMaxFakeCameras are cut to that limit.
        const int count = setting ? std::atoi(setting->c_str()) : 0;
        if (count <= 0)
            return std::make_shared<KernelV4l2>();
        auto fake = std::make_shared<FakeV4l2>();
        for (int i = 0; i < std::min(count, kMaxFakeCameras); ++i) {
            FakeV4l2Device device;
            device.path = "/dev/video" + std::to_string(i);
            device.card = "Fake Camera " + std::to_string(i);
            fake->AddDevice(device);
        }
        return fake;
    }();
    return system;
}

std::mutex& SystemMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<V4l2System>& Installed()
{
    static std::shared_ptr<V4l2System> installed;  // guarded by SystemMutex()
    return installed;
}

}  // namespace

V4l2System::~V4l2System() = default;

std::shared_ptr<V4l2System> CurrentV4l2System()
{
    {
        std::lock_guard lock(SystemMutex());
        if (Installed())
            return Installed();
    }
    // Reached outside the lock; the static in SettingSystem needs none.
    return SettingSystem();
}

void SetV4l2System(std::shared_ptr<V4l2System> system)
{
    // Declared before the lock, so the old system is destroyed only after the lock is released and
    // its destructor runs without SystemMutex.
    std::shared_ptr<V4l2System> previous;  // released outside the lock
    std::lock_guard lock(SystemMutex());
    previous = std::exchange(Installed(), std::move(system));
}

int DoIoctl(V4l2System& system, int fd, unsigned long request, void* argument)
{
    int result = 0;
    do
        result = system.Ioctl(fd, request, argument);
    while (result == -1 && errno == EINTR);
    return result;
}

std::vector<std::string> V4l2CaptureNodes(V4l2System& system)
{
    std::vector<std::string> cameras;
    for (const std::string& node : system.DeviceNodes()) {
        // Nodes that do not open, for example without permission, are skipped.
        const int fd = system.Open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability caps {};
        if (DoIoctl(system, fd, VIDIOC_QUERYCAP, &caps) == 0) {
            // Same choice as OwnCaps in v4l2_camera.cpp: the node's own capabilities when the
            // driver offers them.
            const uint32_t own = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
            if ((own & V4L2_CAP_VIDEO_CAPTURE) && (own & V4L2_CAP_STREAMING))
                cameras.push_back(node);
        }
        system.Close(fd);
    }
    return cameras;
}

}  // namespace platform::capture
