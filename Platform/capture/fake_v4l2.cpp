/*
 * Emulates a V4L2 capture driver in memory. Open hands out descriptors that point at device
 * records, and Ioctl answers query, format, parameter, buffer, streaming and control requests
 * against those records. Mmap and Munmap expose each buffer's heap memory and track which buffers
 * are mapped. Frames are made lazily: Advance, run from dequeue, Poll and FramesMade, draws each
 * frame whose deadline since STREAMON has passed into the oldest queued buffer and records its
 * index for DQBUF to drain. The descriptor that got buffers from REQBUFS becomes the owner, and
 * closing it releases them. All shared state sits in State behind one mutex.
 */
#include "capture/fake_v4l2.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "capture/pixel_rows.h"
#include "capture/test_pattern.h"
#include "compression/jpeg.h"

namespace platform::capture {

namespace {

using Clock = std::chrono::steady_clock;

// Descriptors handed out start here, well apart from real ones, so a mix-up shows.
constexpr int kFirstFd = 1000;
// Most buffers a REQBUFS grants, as many drivers limit them.
constexpr uint32_t kMaxBuffers = 32;

// One MMAP buffer. Its memory is shared with the mappings table, so an mmap'd address stays valid
// after REQBUFS or Close drop the buffer list. QUERYBUF, QBUF and DQBUF copy info back to the
// caller.
struct Buffer {
    std::shared_ptr<std::vector<uint8_t>> memory;
    v4l2_buffer info {};
    bool queued = false;
    // Set by Mmap and cleared by Munmap; while any buffer is mapped, REQBUFS answers EBUSY.
    bool mapped = false;
    uint64_t queuedAt = 0;  // order of queueing: buffers are filled in it
};

// Fixed description of one control as QUERYCTRL reports it; S_CTRL checks a value only against
// minimum and maximum, and the step is reported but not enforced.
struct ControlFacts {
    uint32_t id;
    const char* name;
    int32_t minimum, maximum, step, defaultValue;
    uint32_t type = V4L2_CTRL_TYPE_INTEGER;
};
// In order of their ids, as VIDIOC_QUERYCTRL's V4L2_CTRL_FLAG_NEXT_CTRL walks them.
constexpr ControlFacts kControls[] {
    {V4L2_CID_BRIGHTNESS, "Brightness", 0, 255, 1, 128},
    {V4L2_CID_CONTRAST, "Contrast", 0, 255, 1, 32},
    {V4L2_CID_SATURATION, "Saturation", 0, 255, 1, 64},
    {V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", 0, 1, 1, 1, V4L2_CTRL_TYPE_BOOLEAN},
    {V4L2_CID_SHARPNESS, "Sharpness", 0, 100, 10, 50},
};

// Both fourccs take the compressed path in DrawFrame and report the JPEG colourspace.
bool IsJpeg(uint32_t pixelFormat)
{
    return pixelFormat == V4L2_PIX_FMT_MJPEG || pixelFormat == V4L2_PIX_FMT_JPEG;
}

// Bytes in one row of the first plane, and 0 for compressed and unlisted formats. At width 640,
// YUYV gives 1280, RGB24 gives 1920, and NV12 gives 640 for its luma row.
uint32_t BytesPerLine(uint32_t pixelFormat, uint32_t width)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
        return width * 2;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        return width * 3;
    case V4L2_PIX_FMT_NV12:
        return width;
    default:
        return 0;
    }
}

// JPEG has no fixed size, so two bytes per pixel are reserved as capacity (640x480 gives 614400).
// NV12 adds a half-size chroma plane (640x480 gives 460800). Packed formats are row bytes times
// height.
uint32_t SizeImage(uint32_t pixelFormat, uint32_t width, uint32_t height)
{
    if (IsJpeg(pixelFormat))
        return width * height * 2;
    if (pixelFormat == V4L2_PIX_FMT_NV12)
        return width * height * 3 / 2;
    return BytesPerLine(pixelFormat, width) * height;
}

}  // namespace

// Devices are kept in the order they were added, and open descriptors point at them. Every live
// mapping is keyed by its address. nextFd only grows, so no descriptor number is handed out twice.
struct FakeV4l2::State {
    struct Device {
        FakeV4l2Device facts;
        v4l2_pix_format format {};
        uint32_t rate = 30;
        int owner = -1;  // the descriptor that holds the buffers
        bool streaming = false;
        // Set by Unplug, or by Advance on reaching unplugAfter. Afterwards Open fails with ENOENT,
        // Ioctl and Mmap fail with ENODEV, and DeviceNodes skips the device.
        bool gone = false;
        // Counts the ioctl and mmap calls refused because the device was gone.
        int callsAfterUnplug = 0;
        std::vector<Buffer> buffers;
        std::deque<uint32_t> done;  // indexes of filled buffers, oldest first
        // Frame n is due at streamStart plus n periods, so the deadlines do not drift however late
        // a frame is drawn.
        Clock::time_point streamStart;
        uint32_t framesMade = 0;  // also the sequence of the next frame
        // Grows with each QBUF and stamps queuedAt, which gives the fill order.
        uint64_t queueCount = 0;
        std::map<uint32_t, int32_t> controls;
        // Made on the first JPEG frame and kept for later frames. If creation fails it stays null,
        // and those frames come out empty and flagged as errors.
        std::unique_ptr<compression::JpegEncoder> encoder;
        // Row patterns filled by DrawPicture: a plain row and a row crossing the square, with the
        // square's vertical span.
        PictureRows rows;
        // The full BGR picture assembled for the JPEG encoder, reused from frame to frame.
        std::vector<uint8_t> canvas;
    };
    std::vector<std::unique_ptr<Device>> devices;
    std::map<int, Device*> files;
    // The shared pointer keeps a buffer's bytes alive after the device drops the buffer; the
    // stored length must match at munmap.
    std::map<void*, std::pair<std::shared_ptr<std::vector<uint8_t>>, size_t>> mappings;
    int nextFd = kFirstFd;

    // Linear search by node path; if two devices share a path, the first one added wins.
    Device* Find(const std::string& path)
    {
        for (auto& device : devices)
            if (device->facts.path == path)
                return device.get();
        return nullptr;
    }

    Device* File(int fd)
    {
        const auto it = files.find(fd);
        return it == files.end() ? nullptr : it->second;
    }
};

namespace {

using Device = FakeV4l2::State::Device;

// Sets errno and returns -1, the failure shape of the emulated system calls.
int Fail(int error)
{
    errno = error;
    return -1;
}

// One second divided by the rate, with 0 treated as 1 so there is no division by zero; 30 fps
// gives about 33.3 ms.
Clock::duration Period(const Device& device)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / std::max(device.rate, 1u);
}

// The listed size closest to the asked one (by the difference in area, then in width).
FakeV4l2Size NearestSize(const FakeV4l2Device& facts, uint32_t width, uint32_t height)
{
    // sizes is not empty here, since AddDevice adds 640x480 to an empty list.
    FakeV4l2Size best = facts.sizes.front();
    // The pairs compare lexicographically, so the area gap decides and the width gap breaks ties.
    // With strict <, the first listed of equal candidates stays. Asking for 400x300 (area 120000)
    // from 640x480, 320x240 and 160x120 gives gaps of 187200, 43200 and 100800, so the result is
    // 320x240.
    auto distance = [&](const FakeV4l2Size& s) {
        return std::pair(std::abs(int64_t {s.width} * s.height - int64_t {width} * height),
                         std::abs(int64_t {s.width} - int64_t {width}));
    };
    for (const FakeV4l2Size& size : facts.sizes)
        if (distance(size) < distance(best))
            best = size;
    return best;
}

// Progressive field order, with row and image sizes from BytesPerLine and SizeImage; JPEG formats
// therefore get bytesperline 0.
v4l2_pix_format MakeFormat(uint32_t pixelFormat, FakeV4l2Size size)
{
    v4l2_pix_format f {};
    f.width = size.width;
    f.height = size.height;
    f.pixelformat = pixelFormat;
    f.field = V4L2_FIELD_NONE;
    f.bytesperline = BytesPerLine(pixelFormat, size.width);
    f.sizeimage = SizeImage(pixelFormat, size.width, size.height);
    f.colorspace = IsJpeg(pixelFormat) ? V4L2_COLORSPACE_JPEG : V4L2_COLORSPACE_SRGB;
    return f;
}

// TRY_FMT: what the device would make of `asked`; EINVAL as an answer for a refused size.
int Adjust(const Device& device, v4l2_format& asked)
{
    if (asked.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return Fail(EINVAL);
    v4l2_pix_format& f = asked.fmt.pix;
    const auto& formats = device.facts.pixelFormats;
    // A pixel format the device does not list falls back to its first format instead of failing.
    const uint32_t pixelFormat =
        std::find(formats.begin(), formats.end(), f.pixelformat) != formats.end() ? f.pixelformat : formats.front();
    const FakeV4l2Size size = NearestSize(device.facts, f.width, f.height);
    // With exactSizesOnly, a size not listed exactly fails; otherwise the nearest listed size
    // replaces it.
    if (device.facts.exactSizesOnly && (size.width != f.width || size.height != f.height))
        return Fail(EINVAL);
    // Overwrites every pix field the caller passed, so the caller reads back the adjusted format.
    f = MakeFormat(pixelFormat, size);
    return 0;
}

// Draws frame `sequence` into `buffer`; the bytes used.
size_t DrawFrame(Device& device, uint32_t sequence, uint8_t* buffer, size_t capacity)
{
    const v4l2_pix_format& f = device.format;
    const auto width = static_cast<LONG>(f.width);
    const auto height = static_cast<LONG>(f.height);
    // Refreshes device.rows for this sequence before any line is copied.
    DrawPicture(width, height, sequence, 0, device.rows);
    const size_t bgrRow = f.width * sizeof(Bgr);
    // Lines from squareTop up to but not including squareBottom take the square row; all other
    // lines take the plain row.
    auto row = [&](LONG line) {
        return line >= device.rows.squareTop && line < device.rows.squareBottom ? device.rows.square.data()
                                                                                : device.rows.plain.data();
    };
    if (IsJpeg(f.pixelformat)) {
        // The encoder takes a whole BGR picture, so every line is first copied into the canvas.
        device.canvas.resize(bgrRow * f.height);
        for (LONG line = 0; line < height; ++line)
            std::memcpy(device.canvas.data() + bgrRow * static_cast<size_t>(line), row(line), bgrRow);
        if (!device.encoder)
            device.encoder = compression::JpegEncoder::Create();
        const bool usb = device.facts.usbJpeg;
        // USB-style frames use 4:2:2 chroma and the others 4:2:0. Without an encoder the result is
        // empty, and the frame goes back with 0 bytes.
        const auto jpeg = device.encoder ? device.encoder->EncodeBgr(device.canvas.data(), width, height,
                                                                     usb ? compression::JpegChroma::Half422
                                                                         : compression::JpegChroma::Half420)
                                         : std::nullopt;
        if (!jpeg)
            return 0;
        // Frames that are not USB-style keep their tables. USB frames keep them only when
        // tablesEvery is set and divides the sequence; with tablesEvery 3, frames 0, 3, 6 keep
        // them.
        const bool keepTables = !usb || (device.facts.tablesEvery != 0 && sequence % device.facts.tablesEvery == 0);
        const std::vector<uint8_t> frame =
            usb ? compression::AsUsbCameraJpeg(*jpeg, keepTables) : std::vector<uint8_t>(jpeg->begin(), jpeg->end());
        // A frame larger than the buffer comes back as 0 bytes, which Advance flags as an error.
        if (frame.size() > capacity)
            return 0;
        std::memcpy(buffer, frame.data(), frame.size());
        return frame.size();
    }
    // Raw formats are written row by row, stepping by bytesperline straight into the buffer.
    for (LONG line = 0; line < height; ++line) {
        const Bgr* src = row(line);
        uint8_t* dst = buffer + f.bytesperline * static_cast<size_t>(line);
        switch (f.pixelformat) {
        case V4L2_PIX_FMT_YUYV:
            BgrToYuy2Row(src, dst, width);
            break;
        case V4L2_PIX_FMT_BGR24:
            std::memcpy(dst, src, bgrRow);
            break;
        case V4L2_PIX_FMT_RGB24:
            // RGB24 is BGR with the byte order reversed within each pixel.
            for (LONG x = 0; x < width; ++x) {
                dst[3 * x] = src[x].r;
                dst[3 * x + 1] = src[x].g;
                dst[3 * x + 2] = src[x].b;
            }
            break;
        default:  // a grey picture for the formats the capture service does not take
            std::memset(dst, 0x80, f.bytesperline);
        }
    }
    // Raw frames report the format's full image size as the bytes used.
    return f.sizeimage;
}

// Makes the frames due by `now` into the queued buffers, oldest deadline first.
void Advance(Device& device, Clock::time_point now)
{
    // A stopped or vanished device makes nothing, so frames that fall due during a stop are not
    // counted.
    if (!device.streaming || device.gone)
        return;
    const Clock::duration period = Period(device);
    // Catches up on every missed deadline in one call. 90 ms after STREAMON at 30 fps, the
    // deadlines at 0, 33.3 and 66.7 ms have passed, so frames 0 to 2 are made.
    while (device.streamStart + period * device.framesMade <= now) {
        // The unplug triggers at the deadline of frame unplugAfter, before that frame is made, so
        // exactly unplugAfter frames exist.
        if (device.facts.unplugAfter && device.framesMade >= *device.facts.unplugAfter) {
            device.gone = true;
            return;
        }
        const uint32_t sequence = device.framesMade++;
        Buffer* target = nullptr;  // the buffer queued first and not yet filled
        for (Buffer& buffer : device.buffers)
            if (buffer.queued && !(buffer.info.flags & V4L2_BUF_FLAG_DONE) &&
                (!target || buffer.queuedAt < target->queuedAt))
                target = &buffer;
        // The sequence number is used up even when the frame is lost, so the next delivered frame
        // shows a gap.
        if (!target)
            continue;  // no buffer: the frame is lost
        v4l2_buffer& info = target->info;
        info.bytesused = static_cast<uint32_t>(DrawFrame(device, sequence, target->memory->data(), info.length));
        // Replaces the flags set at QBUF and adds DONE, so the buffer is not picked again until
        // DQBUF clears it.
        info.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_QUEUED | V4L2_BUF_FLAG_DONE;
        // The error flag is set on a failed draw or a listed sequence; whatever bytes were drawn
        // stay in the buffer.
        if (info.bytesused == 0 || device.facts.errorFrames.contains(sequence))
            info.flags |= V4L2_BUF_FLAG_ERROR;
        // Halving happens after drawing: a 614400-byte YUYV frame reports 307200.
        if (device.facts.shortFrames.contains(sequence))
            info.bytesused /= 2;
        info.sequence = sequence;
        // The timestamp is the frame's deadline, not the moment it was drawn, so consecutive
        // frames differ by exactly one period.
        const auto made = std::chrono::duration_cast<std::chrono::microseconds>(
            (device.streamStart + period * sequence).time_since_epoch());
        info.timestamp.tv_sec = made.count() / 1000000;
        info.timestamp.tv_usec = made.count() % 1000000;
        // done keeps indexes in fill order for DQBUF.
        device.done.push_back(info.index);
    }
}

// Drops filled frames not yet dequeued and unqueues every buffer, so buffers must be queued again
// after the next STREAMON. framesMade keeps its value until STREAMON resets it.
void StopStreaming(Device& device)
{
    device.streaming = false;
    device.done.clear();
    for (Buffer& buffer : device.buffers) {
        buffer.queued = false;
        buffer.info.flags &= ~(V4L2_BUF_FLAG_QUEUED | V4L2_BUF_FLAG_DONE);
    }
}

// Used when the owner closes and at the start of REQBUFS. It stops the stream, drops the buffers
// and leaves the device without an owner.
void Release(Device& device)
{
    StopStreaming(device);
    device.buffers.clear();  // mapped memory lives on in the mappings until munmap
    device.owner = -1;
}

// Zero-fills the fixed array and truncates the text to size - 1, so the result stays terminated;
// size must be at least 1.
void CopyText(uint8_t* to, size_t size, const std::string& text)
{
    std::memset(to, 0, size);
    std::memcpy(to, text.data(), std::min(size - 1, text.size()));
}

}  // namespace

FakeV4l2::FakeV4l2() : state_(std::make_unique<State>()) {}

FakeV4l2::~FakeV4l2() = default;

// Fills each empty list with one default so later code can take front() of each. The device starts
// on the first format, size and rate, and each control starts at its default. The device is built
// before the lock is taken.
void FakeV4l2::AddDevice(const FakeV4l2Device& facts)
{
    auto device = std::make_unique<Device>();
    device->facts = facts;
    if (device->facts.sizes.empty())
        device->facts.sizes.push_back({640, 480});
    if (device->facts.pixelFormats.empty())
        device->facts.pixelFormats.push_back(V4L2_PIX_FMT_YUYV);
    if (device->facts.rates.empty())
        device->facts.rates.push_back(30);
    device->format = MakeFormat(device->facts.pixelFormats.front(), device->facts.sizes.front());
    device->rate = device->facts.rates.front();
    for (const ControlFacts& control : kControls)
        device->controls[control.id] = control.defaultValue;
    std::lock_guard lock(mutex_);
    state_->devices.push_back(std::move(device));
}

// Marks the device gone without closing descriptors or unmapping, so the owner sees ENODEV or
// POLLERR on its next call.
void FakeV4l2::Unplug(const std::string& path)
{
    std::lock_guard lock(mutex_);
    if (Device* device = state_->Find(path))
        device->gone = true;
}

int FakeV4l2::OpenFiles() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(state_->files.size());
}

int FakeV4l2::Mappings() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(state_->mappings.size());
}

// Runs Advance first, so the count includes frames due by now even if nobody polled.
uint32_t FakeV4l2::FramesMade(const std::string& path)
{
    std::lock_guard lock(mutex_);
    Device* device = state_->Find(path);
    if (!device)
        return 0;
    Advance(*device, Clock::now());
    return device->framesMade;
}

bool FakeV4l2::Streaming(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    const Device* device = state_->Find(path);
    return device && device->streaming;
}

std::optional<int32_t> FakeV4l2::Control(const std::string& path, uint32_t id) const
{
    std::lock_guard lock(mutex_);
    const Device* device = state_->Find(path);
    if (!device || !device->controls.contains(id))
        return std::nullopt;
    return device->controls.at(id);
}

int FakeV4l2::CallsAfterUnplug(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    const Device* device = state_->Find(path);
    return device ? device->callsAfterUnplug : 0;
}

// Unplugged devices are left out of the list.
std::vector<std::string> FakeV4l2::DeviceNodes()
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> nodes;
    for (const auto& device : state_->devices)
        if (!device->gone)
            nodes.push_back(device->facts.path);
    return nodes;
}

// Flags are ignored. Each open gets a new descriptor, and several may point at one device, though
// only one of them can own buffers.
int FakeV4l2::Open(const char* path, int)
{
    std::lock_guard lock(mutex_);
    Device* device = path ? state_->Find(path) : nullptr;
    if (!device || device->gone)
        return Fail(ENOENT);
    const int fd = state_->nextFd++;
    state_->files[fd] = device;
    return fd;
}

// Closing the owner releases its buffers and stops the stream; other descriptors close with no
// effect on the device. A gone device can still be closed.
int FakeV4l2::Close(int fd)
{
    std::lock_guard lock(mutex_);
    Device* device = state_->File(fd);
    if (!device)
        return Fail(EBADF);
    if (device->owner == fd)
        Release(*device);
    state_->files.erase(fd);
    return 0;
}

// Checks run in this order: an unknown descriptor gives EBADF, a gone device gives ENODEV (and is
// counted), a null argument gives EFAULT, and then the request is handled. Unknown requests give
// ENOTTY.
int FakeV4l2::Ioctl(int fd, unsigned long request, void* argument)
{
    std::lock_guard lock(mutex_);
    Device* found = state_->File(fd);
    if (!found)
        return Fail(EBADF);
    Device& device = *found;
    if (device.gone) {
        ++device.callsAfterUnplug;
        return Fail(ENODEV);
    }
    if (!argument)
        return Fail(EFAULT);
    // A device busy for another program, or buffers held by another descriptor, blocks S_FMT,
    // S_PARM, REQBUFS and the streaming calls with EBUSY.
    const bool otherOwner = device.facts.busy || (device.owner != -1 && device.owner != fd);
    const FakeV4l2Device& facts = device.facts;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto& caps = *static_cast<v4l2_capability*>(argument);
        caps = {};
        CopyText(caps.driver, sizeof(caps.driver), facts.driver);
        CopyText(caps.card, sizeof(caps.card), facts.card);
        CopyText(caps.bus_info, sizeof(caps.bus_info), "usb-fake-" + facts.path);
        caps.version = facts.version;
        // A node that is not a capture device reports only metadata capture, and ENUM_FMT, G_FMT
        // and TRY/S_FMT refuse it with EINVAL.
        caps.device_caps = facts.capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_META_CAPTURE;
        caps.capabilities = caps.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto& desc = *static_cast<v4l2_fmtdesc*>(argument);
        if (!facts.capture || desc.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc.index >= facts.pixelFormats.size())
            return Fail(EINVAL);
        // The index is saved before the struct is cleared, so it can be written back.
        const uint32_t index = desc.index;
        desc = {};
        desc.index = index;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        desc.pixelformat = facts.pixelFormats[index];
        desc.flags = IsJpeg(desc.pixelformat) ? V4L2_FMT_FLAG_COMPRESSED : 0;
        CopyText(desc.description, sizeof(desc.description), IsJpeg(desc.pixelformat) ? "Motion-JPEG" : "Raw");
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto& size = *static_cast<v4l2_frmsizeenum*>(argument);
        // The same sizes are listed for every pixel format; the first index past the end ends the
        // walk with EINVAL.
        if (size.index >= facts.sizes.size())
            return Fail(EINVAL);
        size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size.discrete.width = facts.sizes[size.index].width;
        size.discrete.height = facts.sizes[size.index].height;
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto& interval = *static_cast<v4l2_frmivalenum*>(argument);
        if (interval.index >= facts.rates.size())
            return Fail(EINVAL);
        interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        // A rate of 30 is reported as an interval of 1/30 second.
        interval.discrete = {1, facts.rates[interval.index]};
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto& format = *static_cast<v4l2_format*>(argument);
        if (!facts.capture || format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        format.fmt.pix = device.format;
        return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        auto& format = *static_cast<v4l2_format*>(argument);
        if (!facts.capture)
            return Fail(EINVAL);
        // TRY_FMT changes nothing, so it is allowed while busy or streaming; S_FMT is not.
        if (request == VIDIOC_S_FMT && (otherOwner || device.streaming))
            return Fail(EBUSY);
        if (Adjust(device, format) != 0)
            return -1;
        if (request == VIDIOC_S_FMT)
            device.format = format.fmt.pix;
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto& parm = *static_cast<v4l2_streamparm*>(argument);
        if (parm.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        if (request == VIDIOC_S_PARM) {
            if (otherOwner)
                return Fail(EBUSY);
            const v4l2_fract asked = parm.parm.capture.timeperframe;
            // The rate is the inverse of timeperframe, so {1, 25} asks for 25; a zero numerator
            // asks for the first listed rate.
            const double fps = asked.numerator ? double(asked.denominator) / asked.numerator : facts.rates.front();
            // Picks the listed rate nearest the one asked, the first on ties: asking for 25 from
            // 30, 15 and 60 gives 30.
            device.rate = *std::min_element(facts.rates.begin(), facts.rates.end(), [&](uint32_t a, uint32_t b) {
                return std::abs(a - fps) < std::abs(b - fps);
            });
        }
        // Both G_PARM and S_PARM answer with the rate now in force.
        parm.parm.capture = {};
        parm.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parm.parm.capture.timeperframe = {1, device.rate};
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto& req = *static_cast<v4l2_requestbuffers*>(argument);
        if (req.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || req.memory != V4L2_MEMORY_MMAP)
            return Fail(EINVAL);
        if (otherOwner)
            return Fail(EBUSY);
        if (device.streaming)
            return Fail(EBUSY);
        // Buffers are reallocated only after every buffer is unmapped.
        if (std::any_of(device.buffers.begin(), device.buffers.end(), [](const Buffer& b) { return b.mapped; }))
            return Fail(EBUSY);
        // Drops the old buffers, so a count of 0 frees them and leaves no owner.
        Release(device);
        // The count is clamped to 32 and written back, so the caller learns how many buffers it
        // got.
        req.count = std::min(req.count, kMaxBuffers);
        for (uint32_t i = 0; i < req.count; ++i) {
            Buffer buffer;
            // Each buffer is sized from the current format's sizeimage, so the format has to be
            // set before REQBUFS for the buffers to fit.
            buffer.memory = std::make_shared<std::vector<uint8_t>>(device.format.sizeimage);
            buffer.info.index = i;
            buffer.info.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.info.memory = V4L2_MEMORY_MMAP;
            buffer.info.length = device.format.sizeimage;
            // Offsets are the index times 1 MiB and serve only as keys for Mmap to match; buffer 2
            // has offset 0x200000.
            buffer.info.m.offset = i * 0x100000u;
            device.buffers.push_back(buffer);
        }
        if (req.count > 0)
            device.owner = fd;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
        auto& asked = *static_cast<v4l2_buffer*>(argument);
        // Only the owner may query, queue or dequeue.
        if (asked.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || asked.memory != V4L2_MEMORY_MMAP || device.owner != fd)
            return Fail(EINVAL);
        if (request == VIDIOC_DQBUF) {
            // Dequeue makes any frames now due first, and that can bring on the unplug.
            Advance(device, Clock::now());
            if (device.gone)
                return Fail(ENODEV);
            if (device.done.empty())
                return Fail(EAGAIN);  // descriptors are treated as non-blocking
            // Hands back the oldest filled buffer with its sequence, timestamp, byte count and
            // error flag.
            Buffer& buffer = device.buffers[device.done.front()];
            device.done.pop_front();
            buffer.queued = false;
            buffer.info.flags &= ~(V4L2_BUF_FLAG_QUEUED | V4L2_BUF_FLAG_DONE);
            asked = buffer.info;
            return 0;
        }
        if (asked.index >= device.buffers.size())
            return Fail(EINVAL);
        Buffer& buffer = device.buffers[asked.index];
        if (request == VIDIOC_QBUF) {
            // Queueing a buffer that is already queued gives EINVAL.
            if (buffer.queued)
                return Fail(EINVAL);
            buffer.queued = true;
            buffer.info.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_QUEUED;
            // Advance fills buffers in the order that queuedAt records.
            buffer.queuedAt = ++device.queueCount;
            // Stale frame facts stay cleared until Advance fills the buffer again.
            buffer.info.sequence = 0;
            buffer.info.timestamp = {};
            buffer.info.bytesused = 0;
        }
        // QUERYBUF only reads the buffer's current info, including the length and offset that mmap
        // needs.
        asked = buffer.info;
        return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        if (*static_cast<int*>(argument) != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        // A caller without buffers gets EBUSY when the device is busy or another descriptor holds
        // them, and EINVAL when nobody has requested buffers.
        if (otherOwner || device.owner != fd)
            return Fail(device.facts.busy || device.owner != -1 ? EBUSY : EINVAL);
        if (request == VIDIOC_STREAMOFF)
            StopStreaming(device);
        else if (!device.streaming) {
            device.streaming = true;
            device.streamStart = Clock::now();
            device.framesMade = 0;
        }
        return 0;
    }
    case VIDIOC_QUERYCTRL: {
        auto& query = *static_cast<v4l2_queryctrl*>(argument);
        // With NEXT_CTRL, the first control whose id is above the given one answers. Starting from
        // NEXT_CTRL alone therefore walks kControls in order until EINVAL.
        const bool next = (query.id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0;
        const uint32_t id = query.id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
        for (const ControlFacts& control : kControls) {
            if (next ? control.id <= id : control.id != id)
                continue;
            query = {};
            query.id = control.id;
            query.type = control.type;
            CopyText(query.name, sizeof(query.name), control.name);
            query.minimum = control.minimum;
            query.maximum = control.maximum;
            query.step = control.step;
            query.default_value = control.defaultValue;
            return 0;
        }
        return Fail(EINVAL);
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
        auto& control = *static_cast<v4l2_control*>(argument);
        const auto it = device.controls.find(control.id);
        // An unknown id gives EINVAL for both get and set.
        if (it == device.controls.end())
            return Fail(EINVAL);
        if (request == VIDIOC_S_CTRL) {
            // AddDevice fills device.controls from kControls, so an id found above also has an
            // entry here.
            const auto facts = std::find_if(std::begin(kControls), std::end(kControls),
                                            [&](const ControlFacts& c) { return c.id == control.id; });
            // An out-of-range value fails with ERANGE and leaves the control unchanged. A value in
            // range is stored as given, without rounding to the step.
            if (control.value < facts->minimum || control.value > facts->maximum)
                return Fail(ERANGE);
            it->second = control.value;
        }
        control.value = it->second;
        return 0;
    }
    default:
        return Fail(ENOTTY);
    }
}

// Returns the buffer's own memory, chosen by offset, instead of a new mapping. Only the owner may
// map, and the length may not exceed the buffer. Mapping a buffer twice returns the same address
// and overwrites its entry in mappings.
void* FakeV4l2::Mmap(size_t length, int, int, int fd, off_t offset)
{
    std::lock_guard lock(mutex_);
    Device* device = state_->File(fd);
    if (!device) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (device->gone) {
        ++device->callsAfterUnplug;
        errno = ENODEV;
        return MAP_FAILED;
    }
    for (Buffer& buffer : device->buffers)
        if (buffer.info.m.offset == static_cast<uint32_t>(offset) && length <= buffer.memory->size() &&
            device->owner == fd) {
            buffer.mapped = true;
            void* address = buffer.memory->data();
            state_->mappings[address] = {buffer.memory, length};
            return address;
        }
    errno = EINVAL;
    return MAP_FAILED;
}

int FakeV4l2::Munmap(void* address, size_t length)
{
    std::lock_guard lock(mutex_);
    const auto it = state_->mappings.find(address);
    // The length must equal the one given to mmap.
    if (it == state_->mappings.end() || it->second.second != length)
        return Fail(EINVAL);
    // Clears mapped on whichever buffer shares this memory, so REQBUFS can reallocate. If the
    // buffers were already dropped, nothing matches and only the entry goes.
    for (auto& device : state_->devices)
        for (Buffer& buffer : device->buffers)
            if (buffer.memory == it->second.first)
                buffer.mapped = false;
    // Erasing drops the last reference to memory that REQBUFS or Close has already released.
    state_->mappings.erase(it);
    return 0;
}

// Under the lock, advances each device, sets revents and returns once any entry is ready or the
// deadline has passed. Otherwise it sleeps outside the lock until the earliest next frame
// deadline, at most 5 ms ahead. A negative timeout waits without end, and 0 checks once.
int FakeV4l2::Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    const Clock::time_point deadline =
        timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int ready = 0;
        Clock::time_point wake = deadline;
        {
            std::lock_guard lock(mutex_);
            const Clock::time_point now = Clock::now();
            for (nfds_t i = 0; i < count; ++i) {
                pollfd& entry = fds[i];
                entry.revents = 0;
                Device* device = state_->File(entry.fd);
                if (!device) {
                    // An unknown descriptor reports POLLNVAL and counts as ready.
                    entry.revents = POLLNVAL;
                } else {
                    Advance(*device, now);
                    if (device->gone)
                        entry.revents = POLLERR | POLLHUP;
                    else if (!device->streaming)
                        entry.revents = POLLERR;  // as the kernel answers a queue that is not streaming
                    else if (!device->done.empty())
                        entry.revents = static_cast<short>(entry.events & (POLLIN | POLLRDNORM));
                    else
                        wake = std::min(wake, device->streamStart + Period(*device) * device->framesMade);
                }
                if (entry.revents)
                    ++ready;
            }
            // Returns the number of entries with revents set, which is 0 on timeout.
            if (ready > 0 || now >= deadline)
                return ready;
        }
        // Stands for the kernel's sleep until a frame is done; a device unplugged meanwhile is seen
        // within a millisecond-scale step.
        std::this_thread::sleep_until(std::min(wake, Clock::now() + std::chrono::milliseconds(5)));
    }
}

}  // namespace platform::capture
