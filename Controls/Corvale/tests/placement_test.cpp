// Where each zoom mode puts a picture in a window.
#include <gtest/gtest.h>

#include "player/placement.h"

namespace {

struct PlacementCase {
    int zoom;
    int pictureWidth, pictureHeight, windowWidth, windowHeight;
    RECT expected;
};

TEST(Placement, EachZoomModeScalesAndCentres)
{
    const PlacementCase cases[] = {
        // Zoom to fit: the larger scale that fits, up or down, aspect kept.
        {-1, 320, 240, 640, 600, {0, 60, 640, 540}},
        {-1, 640, 480, 320, 480, {0, 120, 320, 360}},
        // Shrink to fit: natural size when it fits, else like zoom to fit.
        {0, 320, 240, 640, 600, {160, 180, 480, 420}},
        {0, 640, 480, 320, 480, {0, 120, 320, 360}},
        {0, 320, 240, 320, 240, {0, 0, 320, 240}},
        // Multiples of the natural size, centred, beyond the window's edges when larger.
        {1, 320, 240, 640, 600, {160, 180, 480, 420}},
        {2, 320, 240, 640, 600, {0, 60, 640, 540}},
        {3, 320, 240, 640, 600, {-160, -60, 800, 660}},
        {6, 100, 50, 200, 100, {-200, -100, 400, 200}},
        // Nothing to place.
        {1, 0, 0, 640, 480, {0, 0, 0, 0}},
        {-1, 320, 240, 0, 0, {0, 0, 0, 0}},
    };
    for (const PlacementCase& test : cases) {
        const RECT place = corvale::PicturePlacement(test.zoom, test.pictureWidth, test.pictureHeight, test.windowWidth,
                                                     test.windowHeight);
        EXPECT_EQ(
            (std::vector<LONG> {place.left, place.top, place.right, place.bottom}),
            (std::vector<LONG> {test.expected.left, test.expected.top, test.expected.right, test.expected.bottom}))
            << "zoom " << test.zoom << ", picture " << test.pictureWidth << "x" << test.pictureHeight << ", window "
            << test.windowWidth << "x" << test.windowHeight;
    }
}

}  // namespace
