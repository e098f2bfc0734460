#include "display/picture_path.h"

#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>

#include "libyuv/convert_from_argb.h"

namespace platform::display {

namespace {

XImage BgrxImage(int width, int height, char* data, int bytesPerLine)
{
    XImage image {};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.data = data;
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = 24;
    image.bytes_per_line = bytesPerLine;
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000;
    image.green_mask = 0x00FF00;
    image.blue_mask = 0x0000FF;
    return image;
}

// Shared memory needs the server on this machine: a local connection (":N" or "unix:N").
bool LocalConnection(Display* display)
{
    const char* name = DisplayString(display);
    return name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

}  // namespace

bool IsBgrxVisual(const Visual* visual, int depth)
{
    return depth == 24 && visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 &&
           visual->blue_mask == 0x0000FF;
}

PicturePath::PicturePath(Display* display) : display_(display)
{
    shared_ = LocalConnection(display) && XShmQueryExtension(display);
}

PicturePath::~PicturePath()
{
    for (Segment& segment : segments_)
        Release(segment);
}

void PicturePath::Release(Segment& segment)
{
    if (!segment.bytes)
        return;
    XShmDetach(display_, &segment.info);
    XSync(display_, False);  // the server has let go of it
    shmdt(segment.info.shmaddr);
    segment = Segment {};
}

bool PicturePath::Reserve(Segment& segment, size_t bytes)
{
    if (bytes <= segment.bytes)
        return true;
    Release(segment);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* address = shmat(id, nullptr, 0);
    // Marked for removal at once: it goes when the server and this process have both detached,
    // also when either ends unexpectedly.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return false;
    segment.info.shmid = id;
    segment.info.shmaddr = static_cast<char*>(address);
    segment.info.readOnly = True;
    if (!XShmAttach(display_, &segment.info)) {
        shmdt(address);
        segment.info = {};
        return false;
    }
    segment.bytes = bytes;
    return true;
}

void PicturePath::WaitUntilRead(Segment& segment)
{
    // The server handles requests in order: once it has answered one sent after the put, the
    // put has been handled and the picture copied out of the segment.
    if (segment.lastRequest && LastKnownRequestProcessed(display_) < segment.lastRequest)
        XSync(display_, False);
    segment.lastRequest = 0;
}

bool PicturePath::Put(Drawable drawable, GC gc, int x, int y, int width, int height, const WriteRows& write)
{
    if (width <= 0 || height <= 0)
        return true;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const int bytesPerLine = width * 4;
    if (shared_) {
        Segment& segment = segments_[next_];
        WaitUntilRead(segment);
        if (!Reserve(segment, bytes))
            shared_ = false;  // no segment to be had: the plain path from now on
    }
    if (shared_) {
        Segment& segment = segments_[next_];
        if (!write(reinterpret_cast<unsigned char*>(segment.info.shmaddr), bytesPerLine))
            return false;
        XImage image = BgrxImage(width, height, segment.info.shmaddr, bytesPerLine);
        image.obdata = reinterpret_cast<char*>(&segment.info);
        if (!XInitImage(&image))
            return false;
        XShmPutImage(display_, drawable, gc, &image, 0, 0, x, y, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
        segment.lastRequest = NextRequest(display_) - 1;
        XFlush(display_);
        next_ ^= 1;
        return true;
    }
    if (plain_.size() < bytes)
        plain_.resize(bytes);
    if (!write(plain_.data(), bytesPerLine))
        return false;
    XImage image = BgrxImage(width, height, reinterpret_cast<char*>(plain_.data()), bytesPerLine);
    if (!XInitImage(&image))
        return false;
    XPutImage(display_, drawable, gc, &image, 0, 0, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display_);
    return true;
}

void BgrxToRgb(const unsigned char* rows, ptrdiff_t stride, int width, int height, unsigned char* rgb)
{
    // libyuv's RAW is R, G, B in memory; its ARGB is B, G, R, A.
    libyuv::ARGBToRAW(rows, static_cast<int>(stride), rgb, width * 3, width, height);
}

}  // namespace platform::display
