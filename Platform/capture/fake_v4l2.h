// A fake V4L2 kernel: video capture devices that answer the calls of V4l2System as a kernel
// capture driver does, for tests and for the platform setting FLX_V4L2_FAKE (a test facility that
// lets separate processes see fake cameras).
//
// Each device lists its pixel formats, discrete frame sizes and rates, and controls; it delivers
// frames at its current rate on absolute deadlines from STREAMON, into the buffers queued to it (a
// frame due while no buffer is queued is lost, as the kernel loses it), each showing the virtual
// cameras' test picture with the sequence stamp of frame_stamp.h, in YUYV, RGB24, BGR24 (rows top
// first) or MJPEG made with TurboJPEG. Faults come from the device's description: a busy device,
// sizes it refuses with EINVAL, frames flagged as errors, short frames, and an unplug after a
// number of frames, after which every call on the device answers ENODEV and poll POLLERR.
//
// MJPEG frames look as USB cameras send them unless `usbJpeg` is off: 4:2:2 chroma, an AVI1
// marker instead of JFIF, no Huffman tables (the standard ones apply), and padding after the end
// marker; `tablesEvery` keeps the tables in every n-th frame.
//
// Frames are made when they are due, as seen by the next call that looks (poll, dequeue,
// FramesMade), on that call's time: where drawing a frame takes longer than a period (a large
// picture in a sanitizer build), the device falls behind its rate and every dequeue finds a new
// frame. One lock guards all state, so any thread may call; Poll waits outside it.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture/v4l2_system.h"

namespace platform::capture {

// At most this many cameras come from the FLX_V4L2_FAKE setting.
inline constexpr int kMaxFakeCameras = 4;

struct FakeV4l2Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

struct FakeV4l2Device {
    std::string path = "/dev/video0";
    std::string card = "Fake Camera";
    std::string driver = "fakecam";
    uint32_t version = (6u << 16) | (1u << 8);  // 6.1.0, as KERNEL_VERSION encodes it
    bool capture = true;                        // false: a node that is not a capture device
    std::vector<uint32_t> pixelFormats {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB24,
                                        V4L2_PIX_FMT_NV12};
    std::vector<FakeV4l2Size> sizes {{640, 480}, {320, 240}, {160, 120}};
    std::vector<uint32_t> rates {30, 15, 60};  // frames per second
    bool exactSizesOnly = false;               // a size not listed is EINVAL instead of the nearest listed one
    bool busy = false;                         // streaming for another program: S_FMT, REQBUFS, STREAMON are EBUSY
    bool usbJpeg = true;
    uint32_t tablesEvery = 0;             // with usbJpeg: frames n, 2n, ... keep their Huffman tables
    std::set<uint32_t> errorFrames;       // sequence numbers delivered with V4L2_BUF_FLAG_ERROR
    std::set<uint32_t> shortFrames;       // sequence numbers delivered with half their bytes
    std::optional<uint32_t> unplugAfter;  // the device goes away once this many frames were made
};

class PLATFORM_EXPORT FakeV4l2 final : public V4l2System {
public:
    FakeV4l2();
    ~FakeV4l2() override;
    FakeV4l2(const FakeV4l2&) = delete;
    FakeV4l2& operator=(const FakeV4l2&) = delete;

    void AddDevice(const FakeV4l2Device& device);
    // Pulls the device out now.
    void Unplug(const std::string& path);

    // What a test looks at afterwards.
    [[nodiscard]] int OpenFiles() const;
    [[nodiscard]] int Mappings() const;
    // Frames the device has made since its stream started (those due by now).
    [[nodiscard]] uint32_t FramesMade(const std::string& path);
    [[nodiscard]] bool Streaming(const std::string& path) const;
    [[nodiscard]] std::optional<int32_t> Control(const std::string& path, uint32_t id) const;
    // Calls made after the device went away, other than close and munmap.
    [[nodiscard]] int CallsAfterUnplug(const std::string& path) const;

    int Open(const char* path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    void* Mmap(size_t length, int protection, int flags, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    [[nodiscard]] std::vector<std::string> DeviceNodes() override;

    struct State;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;  // guarded by mutex_
};

}  // namespace platform::capture
