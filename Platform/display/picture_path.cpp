#include "display/picture_path.h"

#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>

#include "libyuv/convert_from_argb.h"
#include "libyuv/planar_functions.h"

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
    Release();
}

void PicturePath::Release()
{
    if (!segmentBytes_)
        return;
    XShmDetach(display_, &segment_);
    XSync(display_, False);
    shmdt(segment_.shmaddr);
    segment_ = {};
    segmentBytes_ = 0;
}

bool PicturePath::Reserve(size_t bytes)
{
    if (bytes <= segmentBytes_)
        return true;
    Release();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* address = shmat(id, nullptr, 0);
    // Marked for removal at once: it goes when the server and this process have both detached,
    // also when either ends unexpectedly.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return false;
    segment_.shmid = id;
    segment_.shmaddr = static_cast<char*>(address);
    segment_.readOnly = True;
    if (!XShmAttach(display_, &segment_)) {
        shmdt(address);
        segment_ = {};
        return false;
    }
    segmentBytes_ = bytes;
    return true;
}

bool PicturePath::Put(Drawable drawable, GC gc, int x, int y, int width, int height, const unsigned char* rows,
                      ptrdiff_t stride)
{
    if (width <= 0 || height <= 0)
        return true;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (shared_ && !Reserve(bytes))
        shared_ = false;  // no segment to be had: the plain path from now on
    if (shared_) {
        libyuv::ARGBCopy(rows, static_cast<int>(stride), reinterpret_cast<uint8_t*>(segment_.shmaddr), width * 4, width,
                         height);
        XImage image = BgrxImage(width, height, segment_.shmaddr, width * 4);
        image.obdata = reinterpret_cast<char*>(&segment_);
        if (!XInitImage(&image))
            return false;
        XShmPutImage(display_, drawable, gc, &image, 0, 0, x, y, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
        XSync(display_, False);  // the segment is the next picture's
        return true;
    }
    XImage image =
        BgrxImage(width, height, reinterpret_cast<char*>(const_cast<unsigned char*>(rows)), static_cast<int>(stride));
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
