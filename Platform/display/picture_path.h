// The display back end's picture path: B, G, R, X rows into an X window.
//
// One PicturePath serves one X connection, on one thread at a time (the caller's lock or thread).
// When the server offers MIT-SHM on a local connection, the rows are copied into a shared-memory
// segment of the connection's (grown as pictures grow, libyuv's copy) and sent with XShmPutImage;
// the call then waits for the server (XSync), since the segment is reused by the next picture.
// Otherwise they go with XPutImage straight from the caller's rows (the server copies them out of
// the request). Either way the picture is the server's when Put returns - except over XPutImage,
// which only flushes. Only for visuals whose pixels are B, G, R, X in memory (IsBgrxVisual):
// Xvfb's and most 24-bit screens'.
#pragma once

#include <cstddef>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace platform::display {

// The visual's pixels are B, G, R, X in memory: BGRX rows go to the server as they are.
bool IsBgrxVisual(const Visual* visual, int depth);

class PicturePath {
public:
    explicit PicturePath(Display* display);
    ~PicturePath();
    PicturePath(const PicturePath&) = delete;
    PicturePath& operator=(const PicturePath&) = delete;

    // Puts `width` x `height` pixels of the top-down rows at (x, y) of the drawable.
    bool Put(Drawable drawable, GC gc, int x, int y, int width, int height, const unsigned char* rows,
             ptrdiff_t stride);

    // Whether pictures travel through shared memory.
    bool Shared() const { return shared_; }

private:
    bool Reserve(size_t bytes);
    void Release();

    Display* display_;
    bool shared_ = false;
    XShmSegmentInfo segment_ {};
    size_t segmentBytes_ = 0;
};

// A picture's rows, top-down B, G, R, X, as FLTK's own picture call takes them: R, G, B. The
// fallback for screens of any other visual.
void BgrxToRgb(const unsigned char* rows, ptrdiff_t stride, int width, int height, unsigned char* rgb);

}  // namespace platform::display
