/*
 * Drives one V4L2 capture node behind the capture driver interface, with every device call going
 * through the injected V4l2System. Create probes the node with a short-lived descriptor and closes
 * it again; Connect reopens it, counts connections, and the first connection fixes format_ from
 * the device. All mutable state sits under mutex_, and each *Locked helper expects its caller to
 * hold it. After opening, IoctlLocked is the path for device calls: it records problem_ and
 * latches gone_ on ENODEV, and the streaming, fill and control paths check gone_ before touching
 * the descriptor. FillFrame starts streaming lazily, and StopStreamingLocked undoes it on close,
 * EndCapture, a failure or a new sequence.
 */
#include "capture/v4l2_camera.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture/control_dialog.h"
#include "capture/video_format.h"
#include "window/display_notify.h"

namespace platform::capture {

namespace {

// The formats the capture service takes, in the order a device is switched to one of them.
constexpr uint32_t kPreferredFormats[] {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB24};

bool IsRgb(uint32_t pixelFormat)
{
    return pixelFormat == V4L2_PIX_FMT_RGB24 || pixelFormat == V4L2_PIX_FMT_BGR24;
}

// Linear search of the four preferred formats; any other format makes OpenLocked try to switch the
// device.
bool Handled(uint32_t pixelFormat)
{
    return std::find(std::begin(kPreferredFormats), std::end(kPreferredFormats), pixelFormat) !=
           std::end(kPreferredFormats);
}

// Builds the code low byte first, as V4L2 packs it, and replaces any byte outside printable ASCII
// with '?' so that problem text carries no control characters.
std::string FourccText(uint32_t fourcc)
{
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>((fourcc >> shift) & 0xFF);
        text += c >= ' ' && c <= '~' ? c : '?';
    }
    return text;
}

std::string Text(const uint8_t* bytes, size_t size)
{
    // The kernel's fixed char arrays may fill their whole size without a NUL, so strnlen bounds
    // the length by size.
    return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size));
}

uint32_t OwnCaps(const v4l2_capability& caps)
{
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone, while capabilities
    // covers the whole device; capabilities is used only when device_caps is not offered.
    return (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
}

// The platform's bytes for a frame of `f`: packed rows without padding for YUYV, rows padded to
// 4 bytes for RGB, the device's largest frame for MJPEG.
size_t PlatformFrameSize(const v4l2_pix_format& f)
{
    if (f.pixelformat == V4L2_PIX_FMT_YUYV)
        return size_t {f.width} * 2 * f.height;
    if (IsRgb(f.pixelformat))
        return static_cast<size_t>(RowStride(static_cast<LONG>(f.width), 24)) * f.height;
    // For MJPEG, sizeimage bounds a compressed frame; FillFrame reports the frame's actual length
    // from bytesused.
    return f.sizeimage;
}

// Bytes of one row as the device stores it: bytesperline, or the packed row when it says 0.
size_t DeviceRowBytes(const v4l2_pix_format& f)
{
    const size_t packed = size_t {f.width} * (f.pixelformat == V4L2_PIX_FMT_YUYV ? 2 : 3);
    // A driver may report bytesperline as 0; the max keeps a row at least its pixels. Example:
    // 640-wide YUYV with bytesperline 1344 gives 1344, and with 0 gives 1280.
    return std::max<size_t>(f.bytesperline, packed);
}

// The bytes a delivered uncompressed frame must hold at least.
size_t DeviceFrameBytes(const v4l2_pix_format& f)
{
    const size_t packed = size_t {f.width} * (f.pixelformat == V4L2_PIX_FMT_YUYV ? 2 : 3);
    // The last row needs only its pixels, not its padding: 640x480 YUYV with stride 1344 needs
    // 1344 * 479 + 1280 bytes.
    return DeviceRowBytes(f) * (f.height - 1) + packed;
}

// The V4L2 pixel format for an offered block, given the device's current one; 0 when the block
// names none the device could give.
uint32_t PixelFormatFor(const BITMAPINFOHEADER& h, uint32_t current)
{
    // YUY2 must say 16 bits; MJPG is taken at any bit count.
    if (h.biCompression == kFourccYuy2 && h.biBitCount == 16)
        return V4L2_PIX_FMT_YUYV;
    if (h.biCompression == kFourccMjpg)
        return V4L2_PIX_FMT_MJPEG;
    // Only a positive biHeight (bottom-up) is taken for RGB, as CopyFrameLocked writes RGB rows
    // bottom-up. A device already on RGB3 or BGR3 keeps its order, since the block cannot tell the
    // two apart; otherwise BGR3 is asked for, which copies without a swap.
    if (h.biCompression == BI_RGB && h.biBitCount == 24 && h.biHeight > 0)
        return IsRgb(current) ? current : V4L2_PIX_FMT_BGR24;
    return 0;
}

}  // namespace

std::shared_ptr<V4l2Camera> V4l2Camera::Create(const std::string& node, std::shared_ptr<V4l2System> system)
{
    if (!system)
        return nullptr;
    // The descriptor opened here only checks capabilities and reads names; Connect opens its own.
    const int fd = system->Open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    v4l2_capability caps {};
    const bool ok = DoIoctl(*system, fd, VIDIOC_QUERYCAP, &caps) == 0 && (OwnCaps(caps) & V4L2_CAP_VIDEO_CAPTURE) &&
                    (OwnCaps(caps) & V4L2_CAP_STREAMING);
    system->Close(fd);
    if (!ok)
        return nullptr;
    // The kernel packs the version as major << 16 | minor << 8 | patch: 0x050F02 reads as 5.15.2.
    const std::string version = Text(caps.driver, sizeof(caps.driver)) + " " + std::to_string(caps.version >> 16) +
                                "." + std::to_string((caps.version >> 8) & 0xFF) + "." +
                                std::to_string(caps.version & 0xFF);
    // Built with new because the constructor is private.
    return std::shared_ptr<V4l2Camera>(
        new V4l2Camera(node, std::move(system), Text(caps.card, sizeof(caps.card)), version));
}

V4l2Camera::V4l2Camera(std::string node, std::shared_ptr<V4l2System> system, std::string card, std::string version)
    : node_(std::move(node)), system_(std::move(system)), card_(std::move(card)), version_(std::move(version))
{
}

V4l2Camera::~V4l2Camera()
{
    // Closes whatever the connection count, unmapping any streaming buffers first.
    std::lock_guard lock(mutex_);
    CloseLocked();
}

std::string V4l2Camera::Problem() const
{
    std::lock_guard lock(mutex_);
    return problem_;
}

std::string V4l2Camera::Name() const
{
    return card_;
}

std::string V4l2Camera::Version() const
{
    return version_;
}

int V4l2Camera::IoctlLocked(unsigned long request, void* argument, const char* what)
{
    // Once gone_ is set or nothing is open, the device is not called and callers see ENODEV, the
    // same error as a live unplug.
    if (gone_ || fd_ < 0) {
        errno = ENODEV;
        return -1;
    }
    const int result = DoIoctl(*system_, fd_, request, argument);
    if (result != 0) {
        // errno is saved before problem_ is built, because the string work may change it, and
        // restored so that callers can test it for EBUSY or EAGAIN.
        const int error = errno;
        if (error == ENODEV)
            gone_ = true;
        problem_ = node_ + ": " + what + " failed: " + std::strerror(error);
        errno = error;
    }
    return result;
}

bool V4l2Camera::Connect()
{
    std::lock_guard lock(mutex_);
    // Only the first connection opens. A failed open closes the partial descriptor and leaves
    // connections_ at 0, so the next Connect starts again from scratch.
    if (connections_ == 0 && !OpenLocked()) {
        CloseLocked();
        return false;
    }
    ++connections_;
    return true;
}

bool V4l2Camera::OpenLocked()
{
    // gone_ from an earlier unplug is cleared here, so a replugged node can be used again.
    problem_.clear();
    gone_ = false;
    fd_ = system_->Open(node_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // On each false return after this point fd_ stays open; Connect relies on CloseLocked to
    // release it.
    if (fd_ < 0) {
        problem_ = node_ + ": cannot open: " + std::strerror(errno);
        return false;
    }
    v4l2_capability caps {};
    if (IoctlLocked(VIDIOC_QUERYCAP, &caps, "VIDIOC_QUERYCAP") != 0)
        return false;
    if (!(OwnCaps(caps) & V4L2_CAP_VIDEO_CAPTURE) || !(OwnCaps(caps) & V4L2_CAP_STREAMING)) {
        problem_ = node_ + ": not a video capture device with streaming";
        return false;
    }
    // A device another program streams from refuses buffers to everyone else.
    v4l2_requestbuffers none {};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    // Asking for zero buffers leaves an idle device unchanged and detects the conflict before any
    // format change.
    if (IoctlLocked(VIDIOC_REQBUFS, &none, "VIDIOC_REQBUFS") != 0) {
        if (errno == EBUSY)
            problem_ = node_ + ": the device is in use by another program";
        return false;
    }
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (IoctlLocked(VIDIOC_G_FMT, &format, "VIDIOC_G_FMT") != 0)
        return false;
    if (!Handled(format.fmt.pix.pixelformat)) {
        const uint32_t current = format.fmt.pix.pixelformat;
        bool switched = false;
        for (const uint32_t wanted : kPreferredFormats) {
            // asked copies the current format and changes only the pixel format, so the switch
            // keeps the current width and height.
            v4l2_format asked = format;
            asked.fmt.pix.pixelformat = wanted;
            // A driver may accept S_FMT yet substitute another format, so the answered pixel
            // format is checked as well.
            if (IoctlLocked(VIDIOC_S_FMT, &asked, "VIDIOC_S_FMT") == 0 && asked.fmt.pix.pixelformat == wanted) {
                format = asked;
                switched = true;
                break;
            }
            // After ENODEV every further try would fail the same way.
            if (gone_)
                return false;
        }
        if (!switched) {
            problem_ = node_ + ": the device's pixel format " + FourccText(current) +
                       " is not one the capture service takes (YUYV, MJPG, RGB3, BGR3)";
            return false;
        }
    }
    // problem_ is cleared because failed S_FMT tries may have left messages behind.
    format_ = format.fmt.pix;
    problem_.clear();
    // The rate asked for before applies to the new format too; only a device gone fails it.
    return periodMicroSec_ == 0 || ApplyPeriodLocked();
}

void V4l2Camera::CloseLocked()
{
    StopStreamingLocked();
    // gone_ is kept here; only the next OpenLocked clears it.
    if (fd_ >= 0)
        system_->Close(fd_);
    fd_ = -1;
    // Zero connections makes the next Connect reopen the node.
    connections_ = 0;
}

void V4l2Camera::Disconnect()
{
    std::lock_guard lock(mutex_);
    // With the count at 0 or 1 it closes; an extra Disconnect only resets fields already reset.
    if (connections_ > 1) {
        --connections_;
        return;
    }
    CloseLocked();
}

FormatBlock V4l2Camera::Format() const
{
    std::lock_guard lock(mutex_);
    // An empty block while not connected.
    if (fd_ < 0)
        return {};
    const v4l2_pix_format& f = format_;
    const auto width = static_cast<LONG>(f.width);
    const auto height = static_cast<LONG>(f.height);
    const auto size = static_cast<DWORD>(PlatformFrameSize(f));
    if (f.pixelformat == V4L2_PIX_FMT_YUYV)
        return MakeFormatBlock(CameraKind::Yuy2, BitmapHeader(width, height, 16, kFourccYuy2, size));
    if (f.pixelformat == V4L2_PIX_FMT_MJPEG)
        return MakeFormatBlock(CameraKind::Mjpeg, BitmapHeader(width, height, 24, kFourccMjpg, size));
    return MakeFormatBlock(CameraKind::Rgb24, BitmapHeader(width, height, 24, BI_RGB, size));
}

bool V4l2Camera::SetFormat(const BITMAPINFO* block, size_t size)
{
    if (!block || size < sizeof(BITMAPINFOHEADER))
        return false;
    const BITMAPINFOHEADER& h = block->bmiHeader;
    std::lock_guard lock(mutex_);
    // Refused while streaming, while the mapped buffers hold frames of the current format. A
    // negative biHeight passes these checks by its magnitude; PixelFormatFor then rejects it for
    // RGB only.
    if (fd_ < 0 || streaming_ || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > kMaxDimension ||
        std::abs(h.biHeight) > kMaxDimension)
        return false;
    const uint32_t pixelFormat = PixelFormatFor(h, format_.pixelformat);
    if (pixelFormat == 0)
        return false;
    v4l2_format asked {};
    asked.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    asked.fmt.pix.width = static_cast<uint32_t>(h.biWidth);
    asked.fmt.pix.height = static_cast<uint32_t>(std::abs(h.biHeight));
    asked.fmt.pix.pixelformat = pixelFormat;
    asked.fmt.pix.field = V4L2_FIELD_NONE;
    auto exact = [&](const v4l2_format& answer) {
        return answer.fmt.pix.width == asked.fmt.pix.width && answer.fmt.pix.height == asked.fmt.pix.height &&
               answer.fmt.pix.pixelformat == pixelFormat;
    };
    // A size the device does not have is EINVAL from some drivers and the nearest size from others.
    v4l2_format tried = asked;
    // TRY_FMT leaves the device unchanged, so a size the driver would round or refuse fails before
    // S_FMT alters anything.
    if (IoctlLocked(VIDIOC_TRY_FMT, &tried, "VIDIOC_TRY_FMT") != 0 || !exact(tried))
        return false;
    v4l2_format set = asked;
    if (IoctlLocked(VIDIOC_S_FMT, &set, "VIDIOC_S_FMT") != 0)
        return false;
    // format_ takes the answer even when it is not exact, so Format and FrameSize describe what
    // the device was actually set to.
    format_ = set.fmt.pix;
    return exact(set);
}

size_t V4l2Camera::FrameSize() const
{
    std::lock_guard lock(mutex_);
    return fd_ < 0 ? 0 : PlatformFrameSize(format_);
}

bool V4l2Camera::SetFramePeriod(DWORD microSecPerFrame)
{
    // Zero gives no time per frame and is refused.
    if (microSecPerFrame == 0)
        return false;
    std::lock_guard lock(mutex_);
    periodMicroSec_ = microSecPerFrame;
    // While disconnected the period is only stored; OpenLocked applies it at the next connection.
    return fd_ < 0 || ApplyPeriodLocked();
}

// False only when the device has gone; no rate control or a refused rate counts as success.
bool V4l2Camera::ApplyPeriodLocked()
{
    v4l2_streamparm parm {};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (IoctlLocked(VIDIOC_G_PARM, &parm, "VIDIOC_G_PARM") != 0)
        return !gone_;  // a device without rate control runs at its own rate
    if (!(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME))
        return true;
    // timeperframe is a fraction of a second: 33333/1000000 asks for about 30 frames per second.
    parm.parm.capture.timeperframe = {periodMicroSec_, 1000000};
    return IoctlLocked(VIDIOC_S_PARM, &parm, "VIDIOC_S_PARM") == 0 || !gone_;
}

bool V4l2Camera::StartStreamingLocked()
{
    v4l2_requestbuffers request {};
    // The driver may grant another count; request.count holds its answer, and every granted buffer
    // is mapped and queued.
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (IoctlLocked(VIDIOC_REQBUFS, &request, "VIDIOC_REQBUFS") != 0)
        return false;
    if (request.count == 0) {
        problem_ = node_ + ": the device gave no buffers";
        return false;
    }
    streaming_ = true;  // from here StopStreamingLocked undoes what was done
    for (uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (IoctlLocked(VIDIOC_QUERYBUF, &buffer, "VIDIOC_QUERYBUF") != 0)
            return false;
        void* address =
            system_->Mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(buffer.m.offset));
        if (address == MAP_FAILED) {
            problem_ = node_ + ": mmap failed: " + std::strerror(errno);
            return false;
        }
        // Recorded before QBUF so StopStreamingLocked unmaps it even if queueing fails; a
        // mapping's position matches the buffer index DQBUF later returns.
        mappings_.push_back({address, buffer.length});
        if (IoctlLocked(VIDIOC_QBUF, &buffer, "VIDIOC_QBUF") != 0)
            return false;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return IoctlLocked(VIDIOC_STREAMON, &type, "VIDIOC_STREAMON") == 0;
}

void V4l2Camera::StopStreamingLocked()
{
    if (!streaming_)
        return;
    // Cleared first so a second call does nothing.
    streaming_ = false;
    // On a gone device only munmap follows, as gone_ requires.
    if (!gone_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        (void)IoctlLocked(VIDIOC_STREAMOFF, &type, "VIDIOC_STREAMOFF");
    }
    for (const Mapping& mapping : mappings_)
        system_->Munmap(mapping.address, mapping.length);
    mappings_.clear();
    // Zero buffers, asked for after the mappings are gone, frees the driver's buffers.
    if (!gone_) {
        v4l2_requestbuffers none {};
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        (void)IoctlLocked(VIDIOC_REQBUFS, &none, "VIDIOC_REQBUFS");
    }
}

void V4l2Camera::EndCapture()
{
    std::lock_guard lock(mutex_);
    StopStreamingLocked();
}

FillResult V4l2Camera::FailLocked(const std::string& problem)
{
    // An empty problem keeps whatever IoctlLocked already recorded.
    if (!problem.empty())
        problem_ = problem;
    StopStreamingLocked();
    return {FillStatus::Failed, 0};
}

FillResult V4l2Camera::FillFrame(uint32_t sequence, uint8_t* buffer, size_t capacity)
{
    std::lock_guard lock(mutex_);
    // Even MJPEG needs capacity for PlatformFrameSize, its sizeimage.
    if (fd_ < 0 || gone_ || !buffer || capacity < PlatformFrameSize(format_))
        return FailLocked(gone_ ? node_ + ": the device is gone" : std::string());
    // Sequence 0 marks the first frame of a capture.
    if (sequence == 0)
        StopStreamingLocked();  // a new capture starts with fresh buffers
    if (!streaming_ && !StartStreamingLocked())
        return FailLocked({});

    pollfd entry {fd_, POLLIN, 0};
    const int ready = system_->Poll(&entry, 1, kFrameWaitMs);
    // EINTR counts as no frame rather than a failure, so the caller simply asks again.
    if (ready < 0 && errno != EINTR)
        return FailLocked(node_ + ": poll failed: " + std::strerror(errno));
    // A timeout (0) gives NoFrame with streaming left running.
    if (ready <= 0)
        return {FillStatus::NoFrame, 0};
    // An error on the descriptor shows in the dequeue below: ENODEV for a device pulled out.

    // What the device has filled; only the newest good frame goes on. At most one dequeue per
    // buffer: that takes every frame that was done when the poll answered (there cannot be more),
    // and a device that fills each buffer again as soon as it is given back cannot keep this loop,
    // and the lock, going for ever.
    bool haveFrame = false;
    bool lost = false;
    v4l2_buffer newest {};
    for (size_t dequeued = 0; dequeued < mappings_.size(); ++dequeued) {
        v4l2_buffer done {};
        done.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        done.memory = V4L2_MEMORY_MMAP;
        if (IoctlLocked(VIDIOC_DQBUF, &done, "VIDIOC_DQBUF") != 0) {
            // EAGAIN means no more filled buffers, as the descriptor is non-blocking.
            if (errno == EAGAIN)
                break;
            return FailLocked(gone_ ? node_ + ": the device was unplugged" : std::string());
        }
        const bool compressed = format_.pixelformat == V4L2_PIX_FMT_MJPEG;
        // Good means no error flag, an index that has a mapping, and bytesused within that
        // mapping; an uncompressed frame must also reach DeviceFrameBytes, such as 614400 for
        // packed 640x480 YUYV.
        const bool good = !(done.flags & V4L2_BUF_FLAG_ERROR) && done.index < mappings_.size() && done.bytesused > 0 &&
                          done.bytesused <= mappings_[done.index].length &&
                          (compressed || done.bytesused >= DeviceFrameBytes(format_));
        if (good) {
            // The previous newest goes back to the device before it is replaced, so at most one
            // buffer stays out of the queue.
            if (haveFrame && IoctlLocked(VIDIOC_QBUF, &newest, "VIDIOC_QBUF") != 0)
                return FailLocked({});
            newest = done;
            haveFrame = true;
        } else {
            lost = true;
            if (IoctlLocked(VIDIOC_QBUF, &done, "VIDIOC_QBUF") != 0)
                return FailLocked({});
        }
    }
    // Lost only when nothing good came, so a bad frame beside a good one is dropped without a
    // report.
    if (!haveFrame)
        return {lost ? FillStatus::Lost : FillStatus::NoFrame, 0};

    size_t used = PlatformFrameSize(format_);
    const auto* data = static_cast<const uint8_t*>(mappings_[newest.index].address);
    if (format_.pixelformat == V4L2_PIX_FMT_MJPEG) {
        // MJPEG copies only bytesused, clipped to capacity.
        used = std::min<size_t>(newest.bytesused, capacity);
        std::memcpy(buffer, data, used);
    } else
        CopyFrameLocked(data, buffer);
    // The buffer goes back only after the copy, since the device may refill it as soon as it is
    // queued.
    if (IoctlLocked(VIDIOC_QBUF, &newest, "VIDIOC_QBUF") != 0)
        return FailLocked({});
    // Uncompressed frames always report PlatformFrameSize.
    return {FillStatus::Delivered, used};
}

// Expects data to hold DeviceFrameBytes and buffer PlatformFrameSize, as FillFrame has checked.
void V4l2Camera::CopyFrameLocked(const uint8_t* data, uint8_t* buffer) const
{
    const v4l2_pix_format& f = format_;
    const size_t from = DeviceRowBytes(f);
    if (f.pixelformat == V4L2_PIX_FMT_YUYV) {
        // YUYV keeps top-down order but drops the device's row padding: with stride 1344 and width
        // 640, 1280 bytes of each row are copied.
        const size_t row = size_t {f.width} * 2;
        for (uint32_t y = 0; y < f.height; ++y)
            std::memcpy(buffer + row * y, data + from * y, row);
        return;
    }
    // RGB: the device's top row becomes the bitmap's last.
    const size_t to = static_cast<size_t>(RowStride(static_cast<LONG>(f.width), 24));
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t* src = data + from * y;
        // Row y lands at height - 1 - y: for height 480, row 0 goes to 479.
        uint8_t* dst = buffer + to * (f.height - 1 - y);
        if (f.pixelformat == V4L2_PIX_FMT_BGR24)
            std::memcpy(dst, src, size_t {f.width} * 3);
        else
            for (uint32_t x = 0; x < f.width; ++x) {
                // RGB3 stores red first and the bitmap stores blue first, so bytes 0 and 2 of each
                // pixel swap.
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        // Zeroes the pad bytes between 3 * width and the stride.
        std::memset(dst + size_t {f.width} * 3, 0, to - size_t {f.width} * 3);
    }
}

std::vector<V4l2Control> V4l2Camera::Controls()
{
    std::lock_guard lock(mutex_);
    std::vector<V4l2Control> controls;
    v4l2_queryctrl query {};
    // Each query with V4L2_CTRL_FLAG_NEXT_CTRL answers the next control after id; the loop ends at
    // the first error, such as the one past the last control.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    // DoIoctl is called directly so that the end of the list does not land in problem_ or set
    // gone_.
    while (fd_ >= 0 && !gone_ && DoIoctl(*system_, fd_, VIDIOC_QUERYCTRL, &query) == 0) {
        if (!(query.flags & V4L2_CTRL_FLAG_DISABLED) &&
            (query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN)) {
            v4l2_control current {query.id, 0};
            if (DoIoctl(*system_, fd_, VIDIOC_G_CTRL, &current) == 0)
                controls.push_back({query.id, Text(query.name, sizeof(query.name)), query.minimum, query.maximum,
                                    std::max(query.step, 1), query.default_value, current.value,
                                    query.type == V4L2_CTRL_TYPE_BOOLEAN});
        }
        // The answered id lacks the flag, so it is set again to ask for the control after this
        // one.
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

bool V4l2Camera::SetControl(uint32_t id, int32_t value)
{
    std::lock_guard lock(mutex_);
    v4l2_control control {id, value};
    return IoctlLocked(VIDIOC_S_CTRL, &control, "VIDIOC_S_CTRL") == 0;
}

bool V4l2Camera::ShowSourceDialog(HWND parent)
{
    if (!window::DisplayServesCurrentThread())
        return true;
    // Without the lock while the dialog is open: Controls and SetControl take it for each call,
    // so a capture from the camera goes on meanwhile.
    const SetControlFunction set = [this](uint32_t id, int32_t value) { return SetControl(id, value); };
    // Controls is read once when the dialog opens; each change goes through SetControl, which
    // takes the lock per call.
    return ShowControlDialog(parent, Name(), Controls(), set).shown;
}

}  // namespace platform::capture
