// The display back end without a display: it declines, touches nothing of FLTK, and windows,
// controls and painting keep working headless.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "base/bitmap.h"
#include "display/fltk_display.h"
#include "window/controls.h"

namespace {

// FltkChooserFilter joins filters with tabs. A single pattern keeps its description as written,
// several patterns go in braces ("Movies ({*.avi,*.mp4})"), "*.*" becomes "*", and an empty list
// gives "*".
TEST(HeadlessDisplay, ChooserFiltersTakeFltkPatternForm)
{
    using platform::window::FileFilter;
    struct Case {
        std::vector<FileFilter> filters;
        const char* fltk;
    };
    const Case cases[] = {
        {{{"Video Files (*.avi)", {"*.avi"}}, {"All Files (*.*)", {"*.*"}}}, "Video Files (*.avi)\tAll Files (*)"},
        {{{"Movies", {"*.avi", "*.mp4"}}}, "Movies ({*.avi,*.mp4})"},
        {{}, "*"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::display::FltkChooserFilter(c.filters), c.fltk);
}

TEST(HeadlessDisplay, WithoutDisplayTheBackEndDeclinesAndWindowsStayHeadless)
{
    // Null stands for an unset DISPLAY; both unset and empty must make both installers decline.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value)
            ::setenv("DISPLAY", value, 1);
        else
            ::unsetenv("DISPLAY");
        // The streamed text names the failing case.
        EXPECT_FALSE(platform::display::InstallFltkDisplay()) << (value ? "empty" : "unset");
        EXPECT_FALSE(platform::window::InstallDisplay()) << (value ? "empty" : "unset");
    }

    // With no display installed, creating, invalidating and updating a window must still succeed.
    const HWND window = CreateWindowExA(0, WC_STATICA, "headless", WS_POPUP | WS_VISIBLE, 0, 0, 64, 32, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(InvalidateRect(window, nullptr, TRUE));
    EXPECT_TRUE(UpdateWindow(window));

    // A 2 x 2 bottom-up picture "drawn" headless: every row is accepted, nothing is shown.
    unsigned char pixels[16] = {};
    BITMAPINFO info {};
    // 2 x 2 at 32 bits is 16 bytes, exactly the pixels array.
    info.bmiHeader = BitmapHeader(2, 2, 32);
    PAINTSTRUCT paint {};
    const HDC dc = BeginPaint(window, &paint);
    ASSERT_NE(dc, nullptr);
    // The paint rectangle covers the whole 64-pixel-wide window.
    EXPECT_EQ(paint.rcPaint.right, 64);
    // The result is the number of scan lines taken: 2.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 2);
    // Same header at 24 bits is refused with 0.
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 0)
        << "only 32-bit pictures are drawn";
    EXPECT_TRUE(EndPaint(window, &paint));
    DestroyWindow(window);
}

TEST(HeadlessDisplay, StretchDIBitsTakesThirtyTwoBitPicturesInsideTheBitmapAndRefusesTheRest)
{
    const HWND window = CreateWindowExA(0, WC_STATICA, "headless", WS_POPUP | WS_VISIBLE, 0, 0, 64, 32, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const HDC dc = GetDC(window);
    unsigned char pixels[4 * 4 * 3] = {};  // 4 x 3 pixels
    struct Case {
        const char* name;
        LONG height;  // biHeight: positive bottom-up, negative top-down
        WORD bitCount;
        int xSrc, ySrc, srcWidth, srcHeight, destWidth, destHeight;
        DWORD rop;
        int expected;
    };
    // Accepted cases return srcHeight. The case "top-down, part, scaled down" spans columns 1 to 3
    // and rows 1 to 2, inside 4 x 3, so it gives 2. In "source beyond the right edge", 1 + 4 = 5
    // exceeds the width of 4, so it gives 0.
    const Case cases[] = {
        {"bottom-up, whole, scaled up", 3, 32, 0, 0, 4, 3, 40, 30, SRCCOPY, 3},
        {"top-down, part, scaled down", -3, 32, 1, 1, 3, 2, 2, 1, SRCCOPY, 2},
        {"at its own size", 3, 32, 0, 0, 4, 3, 4, 3, SRCCOPY, 3},
        {"24 bits", 3, 24, 0, 0, 4, 3, 4, 3, SRCCOPY, 0},
        {"source beyond the right edge", 3, 32, 1, 0, 4, 3, 4, 3, SRCCOPY, 0},
        {"source beyond the last row", -3, 32, 0, 1, 4, 3, 4, 3, SRCCOPY, 0},
        {"negative source origin", 3, 32, -1, 0, 2, 2, 4, 3, SRCCOPY, 0},
        {"mirrored destination", 3, 32, 0, 0, 4, 3, -4, 3, SRCCOPY, 0},
        {"empty source", 3, 32, 0, 0, 0, 3, 4, 3, SRCCOPY, 0},
        {"another raster operation", 3, 32, 0, 0, 4, 3, 4, 3, 0x00EE0086, 0},
    };
    for (const Case& test : cases) {
        // Failures are labelled with the case name.
        SCOPED_TRACE(test.name);
        BITMAPINFO info {};
        info.bmiHeader = BitmapHeader(4, test.height, test.bitCount);
        EXPECT_EQ(StretchDIBits(dc, 0, 0, test.destWidth, test.destHeight, test.xSrc, test.ySrc, test.srcWidth,
                                test.srcHeight, pixels, &info, DIB_RGB_COLORS, test.rop),
                  test.expected);
    }
    BITMAPINFO info {};
    info.bmiHeader = BitmapHeader(4, 3, 32);
    // A null pixel buffer or null header is refused.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 3, 0, 0, 4, 3, nullptr, &info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 3, 0, 0, 4, 3, pixels, nullptr, DIB_RGB_COLORS, SRCCOPY), 0);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    // The DC is used after ReleaseDC and DestroyWindow, so it no longer draws anything.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 3, 0, 0, 4, 3, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 0)
        << "the window is gone";
}

}  // namespace
