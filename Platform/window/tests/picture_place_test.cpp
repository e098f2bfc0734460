// Where a picture goes in a window, and the black bars around it: which rectangles of the window
// are painted, as the display back end receives them.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "window/picture_place.h"
#include "testing/quiet_display.h"
#include "window_test_support.h"

namespace {

// Records the rectangles of the pictures put, and that every pixel of each is black.
class RectRecorder final : public platform::testing::QuietDisplay {
public:
    RectRecorder() { platform::window::SetDisplayBackend(this); }
    ~RectRecorder() { platform::window::SetDisplayBackend(nullptr); }

    // Each call stands for one painted rectangle. The buffer starts as all 0xFF, so any pixel the
    // writer skips or leaves non-black fails the check below, and the stride passed is exactly
    // width * 4 bytes with no row padding.
    bool PutPicture(HWND, int x, int y, int width, int height, const WriteRows& write) override
    {
        std::vector<unsigned char> rows(size_t(width) * size_t(height) * 4, 0xFF);
        EXPECT_TRUE(write(rows.data(), ptrdiff_t {width} * 4));
        // Only the first three bytes of each 4-byte pixel must be zero; the fourth byte is not
        // checked.
        for (size_t i = 0; i < rows.size(); i += 4)
            EXPECT_EQ(rows[i] | rows[i + 1] | rows[i + 2], 0) << "pixel " << i / 4 << " is not black";
        // Rectangles are kept in call order, so the expected bar lists below fix the order of
        // painting as well as the areas.
        painted.push_back({x, y, x + width, y + height});
        return true;
    }

    // Shared across cases within one test and cleared by the caller before each case.
    std::vector<std::array<LONG, 4>> painted;  // left, top, right, bottom
};

// Converts a RECT to an array so EXPECT_EQ can compare all four sides at once and print them on
// failure.
std::array<LONG, 4> Sides(const RECT& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

TEST(PicturePlace, FittedKeepsTheAspectRoundsTheOtherSideAndCentres)
{
    struct Case {
        LONG width, height, clientWidth, clientHeight;
        std::array<LONG, 4> fitted;
    };
    // Worked cases: 320x240 in 640x600 is width-bound, scaled to 640x480 and centred with top (600
    // - 480) / 2 = 60. For 100x300 in 200x100 the width is 100 * 100 / 300 = 33.3, giving 33, with
    // left (200 - 33) / 2 = 83.5, giving 83. For 200x300 the width 66.7 gives 67, left 66. For
    // 1000x1 the height 0.1 is raised to 1, top 49. A zero picture or client size gives an empty
    // rectangle at the origin.
    const Case cases[] = {
        {320, 240, 640, 600, {0, 60, 640, 540}},        // enlarged, bars above and below
        {640, 480, 320, 480, {0, 120, 320, 360}},       // shrunk
        {1920, 1080, 1280, 1024, {0, 152, 1280, 872}},  // 720 exactly
        {100, 300, 200, 100, {83, 0, 116, 100}},        // 33.3 rounds down, bars left and right
        {200, 300, 200, 100, {66, 0, 133, 100}},        // 66.7 rounds up
        {1000, 1, 100, 100, {0, 49, 100, 50}},          // never thinner than a pixel
        {320, 240, 320, 240, {0, 0, 320, 240}},
        {0, 240, 320, 240, {0, 0, 0, 0}},
        {320, 240, 0, 240, {0, 0, 0, 0}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Sides(platform::window::FittedRect(test.width, test.height, test.clientWidth, test.clientHeight)),
                  test.fitted)
            << test.width << "x" << test.height << " in " << test.clientWidth << "x" << test.clientHeight;
    // CentredRect does not scale. 960x720 centred in 640x480 gives left (640 - 960) / 2 = -160 and
    // top -120, so the picture reaches past every edge of the client.
    EXPECT_EQ(Sides(platform::window::CentredRect(960, 720, 640, 480)), (std::array<LONG, 4> {-160, -120, 800, 600}));
}

TEST(PicturePlace, BlackPaintsExactlyWhatThePictureLeavesUncovered)
{
    struct Case {
        const char* what;
        RECT picture;
        std::vector<std::array<LONG, 4>> bars;
    };
    // Bars come as top, bottom, then left and right within the picture's rows. The picture is
    // first clipped to the 200x100 client. In "past the top and left only" it clips to 0,0,120,60,
    // leaving a full-width bottom bar from row 60 and a right bar from column 120 over rows 0 to
    // 60. An outside or empty picture leaves one bar covering the whole client.
    const Case cases[] = {
        {"letterboxed", {0, 10, 200, 90}, {{0, 0, 200, 10}, {0, 90, 200, 100}}},
        {"pillarboxed", {40, 0, 160, 100}, {{0, 0, 40, 100}, {160, 0, 200, 100}}},
        {"smaller both ways",
         {50, 20, 150, 80},
         {{0, 0, 200, 20}, {0, 80, 200, 100}, {0, 20, 50, 80}, {150, 20, 200, 80}}},
        {"covering", {0, 0, 200, 100}, {}},
        {"reaching past every edge", {-30, -20, 260, 130}, {}},
        {"past the top and left only", {-30, -20, 120, 60}, {{0, 60, 200, 100}, {120, 0, 200, 60}}},
        {"outside", {300, 0, 400, 100}, {{0, 0, 200, 100}}},
        {"empty", {100, 50, 100, 50}, {{0, 0, 200, 100}}},
    };
    window_test::Handler handler;
    // A real window supplies the HDC PaintBlackAround takes. What it paints is captured by the
    // recorder, not by the window.
    const HWND window = window_test::CreateTestWindow(&handler);
    ASSERT_NE(window, nullptr);
    RectRecorder recorder;
    const HDC dc = GetDC(window);
    for (const Case& test : cases) {
        recorder.painted.clear();
        platform::window::PaintBlackAround(dc, RECT {0, 0, 200, 100}, test.picture);
        EXPECT_EQ(recorder.painted, test.bars) << test.what;
    }
    // The DC is released before its window is destroyed.
    ReleaseDC(window, dc);
    DestroyWindow(window);
}

}  // namespace
