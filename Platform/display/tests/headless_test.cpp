// The display back end without a display: it declines, touches nothing of FLTK, and windows,
// controls and painting keep working headless.
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/bitmap.h"
#include "display/fltk_display.h"
#include "window/controls.h"

namespace {

TEST(HeadlessDisplay, WithoutDisplayTheBackEndDeclinesAndWindowsStayHeadless)
{
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value)
            ::setenv("DISPLAY", value, 1);
        else
            ::unsetenv("DISPLAY");
        EXPECT_FALSE(platform::display::InstallFltkDisplay()) << (value ? "empty" : "unset");
    }

    const HWND window = CreateWindowExA(0, WC_STATICA, "headless", WS_POPUP | WS_VISIBLE, 0, 0, 64, 32, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(InvalidateRect(window, nullptr, TRUE));
    EXPECT_TRUE(UpdateWindow(window));

    // A 2 x 2 bottom-up picture "drawn" headless: every row is accepted, nothing is shown.
    unsigned char pixels[16] = {};
    BITMAPINFO info {};
    info.bmiHeader = BitmapHeader(2, 2, 32);
    PAINTSTRUCT paint {};
    const HDC dc = BeginPaint(window, &paint);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(paint.rcPaint.right, 64);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 2);
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, pixels, &info, DIB_RGB_COLORS), 0)
        << "only 32-bit pictures are drawn";
    EXPECT_TRUE(EndPaint(window, &paint));
    DestroyWindow(window);
}

}  // namespace
