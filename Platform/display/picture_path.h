// The display back end's picture path: B, G, R, X rows into an X window.
//
// One PicturePath serves one X connection, on one thread at a time (the caller's lock or thread).
// The caller writes each picture's rows into memory the path hands it. When the server offers
// MIT-SHM on a local connection, that memory is one of two shared-memory segments of the
// connection's (grown as pictures grow), sent with XShmPutImage and flushed: the server copies
// the picture out while the caller writes the next one into the other segment. A segment is
// written again only once the server has handled the request that used it (a round trip then, if
// none has happened since), so no picture is ever changed under the server. Otherwise the rows
// are written into a buffer of the path's own and sent with XPutImage, which copies them into the
// request. Only for visuals whose pixels are B, G, R, X in memory (IsBgrxVisual): Xvfb's and most
// 24-bit screens'.
#pragma once

#include <cstddef>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "window/display_backend.h"

namespace platform::display {

// The visual's pixels are B, G, R, X in memory: BGRX rows go to the server as they are.
bool IsBgrxVisual(const Visual* visual, int depth);

class PicturePath {
public:
    // Fills `rows` (top-down B, G, R, X, `stride` bytes apart) with the picture; false gives up.
    using WriteRows = window::DisplayBackend::WriteRows;

    explicit PicturePath(Display* display);
    ~PicturePath();
    PicturePath(const PicturePath&) = delete;
    PicturePath& operator=(const PicturePath&) = delete;

    // Puts a `width` x `height` picture that `write` makes at (x, y) of the drawable.
    bool Put(Drawable drawable, GC gc, int x, int y, int width, int height, const WriteRows& write);

    // Whether pictures travel through shared memory.
    bool Shared() const { return shared_; }

private:
    // A shared-memory segment attached to the server, and the request that last read it.
    struct Segment {
        XShmSegmentInfo info {};
        size_t bytes = 0;
        unsigned long lastRequest = 0;  // 0: no request of the server's reads it
    };

    bool Reserve(Segment& segment, size_t bytes);
    void Release(Segment& segment);
    void WaitUntilRead(Segment& segment);

    Display* display_;
    bool shared_ = false;
    Segment segments_[2];
    int next_ = 0;                      // the segment the next picture goes into
    std::vector<unsigned char> plain_;  // the rows of the plain path
};

// A picture's rows, top-down B, G, R, X, as FLTK's own picture call takes them: R, G, B. The
// fallback for screens of any other visual.
void BgrxToRgb(const unsigned char* rows, ptrdiff_t stride, int width, int height, unsigned char* rgb);

}  // namespace platform::display
