// Glassmere through the component runtime: registered by flx-regsvr, created by its ProgID and
// hosted in place in a window by the framework's containment (CWnd::CreateControl). A display
// back end installed by the test records every picture that reaches the screen side of the window
// area (PutPicture), so the test sees exactly what the control drew, and where.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glassmere.h"
#include "automation/safearray.h"
#include "com/com.h"
#include "mfc/afxwin.h"
#include "testing/server_host.h"
#include "testing/quiet_display.h"

namespace {

using platform::testing::RunRegisteringTool;
using platform::window::WindowSnapshot;

// One picture put into a window: where, and its pixels as B, G, R, X rows from the top.
struct Picture {
    HWND hwnd;
    RECT rect;
    std::vector<BYTE> pixels;
    // The pixel at (x, y) from the picture's top-left corner, as 0xXXRRGGBB.
    uint32_t At(LONG x, LONG y) const
    {
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + (size_t(y) * (rect.right - rect.left) + x) * 4, 4);
        return value & 0xFFFFFF;
    }
};

// A display without a screen that keeps what is drawn.
class PictureRecorder final : public platform::testing::QuietDisplay {
public:
    PictureRecorder() { platform::window::SetDisplayBackend(this); }
    ~PictureRecorder() { platform::window::SetDisplayBackend(nullptr); }

    std::vector<Picture> Take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(pictures_, {});
    }

    bool PutPicture(HWND hwnd, int x, int y, int width, int height, const WriteRows& write) override
    {
        Picture picture {hwnd, RECT {x, y, x + width, y + height}, {}};
        picture.pixels.resize(size_t(width) * size_t(height) * 4);
        if (!write(picture.pixels.data(), ptrdiff_t {width} * 4))
            return false;
        std::lock_guard lock(mutex_);
        pictures_.push_back(std::move(picture));
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<Picture> pictures_;
};

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
// The colour a pixel mostly is, allowing for the scaler's filtering at the picture's edges.
uint32_t Mostly(uint32_t pixel)
{
    const uint32_t red = (pixel >> 16) & 0xFF;
    const uint32_t blue = pixel & 0xFF;
    return red >= 0xC0 && blue < 0x40 ? kRed : blue >= 0xC0 && red < 0x40 ? kBlue : pixel;
}
constexpr LONG kClientWidth = 200;
constexpr LONG kClientHeight = 100;

// A FrameArray whose bottom quarter (row 0 up) is red and the rest blue.
SAFEARRAY* MakeFrame(LONG width, LONG height)
{
    SAFEARRAYBOUND bounds[3] = {{4, 0}, {ULONG(width), 0}, {ULONG(height), 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 3, bounds);
    BYTE* data = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
    for (LONG row = 0; row < height; ++row)
        for (LONG x = 0; x < width; ++x) {
            const uint32_t colour = row < (height + 3) / 4 ? kRed : kBlue;
            std::memcpy(data + (size_t(row) * width + x) * 4, &colour, 4);
        }
    SafeArrayUnaccessData(array);
    return array;
}

std::vector<BYTE> BytesOf(SAFEARRAY* array)
{
    const size_t size = size_t(array->cbElements) * [&] {
        size_t count = 1;
        for (USHORT d = 0; d < array->cDims; ++d)
            count *= array->rgsabound[d].cElements;
        return count;
    }();
    const auto* data = static_cast<const BYTE*>(array->pvData);
    return std::vector<BYTE>(data, data + size);
}

class VideoViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto registration = RunRegisteringTool({GLASSMERE_MODULE});
        ASSERT_EQ(registration.exitCode, 0) << registration.output;
    }

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.lpszClassName = "GlassmereTestHost";
        RegisterClassA(&windowClass);
        container_.m_hWnd = CreateWindowExA(0, "GlassmereTestHost", "host", WS_OVERLAPPED, 0, 0, 400, 300, nullptr,
                                            nullptr, nullptr, nullptr);
        ASSERT_TRUE(container_.m_hWnd);
        ASSERT_TRUE(view_->CreateControl("Glassmere.VideoView.1", nullptr, WS_CHILD | WS_VISIBLE,
                                         RECT {10, 20, 10 + kClientWidth, 20 + kClientHeight}, &container_, 1));
        ASSERT_TRUE(SUCCEEDED(
            view_->GetControlUnknown()->QueryInterface(IID_IFrameDisplay, reinterpret_cast<void**>(&display_))));
        recorder_.Take();  // the background painted at activation
    }

    void TearDown() override
    {
        if (display_)
            display_->Release();
        view_.reset();  // the control is deactivated, closed and released
        DestroyWindow(container_.m_hWnd);
        container_.m_hWnd = nullptr;
        CoUninitialize();
    }

    // The picture put at the frame's own size or scaled: the last one drawn.
    Picture LastPicture()
    {
        std::vector<Picture> pictures = recorder_.Take();
        EXPECT_FALSE(pictures.empty());
        return pictures.empty() ? Picture {} : pictures.back();
    }

    PictureRecorder recorder_;
    CWnd container_;
    std::unique_ptr<CWnd> view_ = std::make_unique<CWnd>();
    IFrameDisplay* display_ = nullptr;
};

TEST_F(VideoViewTest, RefusesWhatIsNoFrameArrayAndDrawsNothing)
{
    struct Case {
        const char* name;
        VARTYPE type;
        std::vector<SAFEARRAYBOUND> bounds;
        HRESULT expected;
    };
    const Case cases[] = {
        {"elements of four bytes", VT_I4, {{4, 0}, {8, 0}, {6, 0}}, DISP_E_TYPEMISMATCH},
        {"text elements", VT_BSTR, {{4, 0}, {8, 0}, {6, 0}}, DISP_E_TYPEMISMATCH},
        {"two dimensions", VT_UI1, {{32, 0}, {6, 0}}, E_INVALIDARG},
        {"four dimensions", VT_UI1, {{4, 0}, {8, 0}, {6, 0}, {1, 0}}, E_INVALIDARG},
        {"three bytes a pixel", VT_UI1, {{3, 0}, {8, 0}, {6, 0}}, E_INVALIDARG},
        {"lower bound 1", VT_UI1, {{4, 0}, {8, 1}, {6, 0}}, E_INVALIDARG},
        {"no pixels", VT_UI1, {{4, 0}, {0, 0}, {0, 0}}, E_INVALIDARG},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SAFEARRAY* array = SafeArrayCreate(test.type, static_cast<UINT>(test.bounds.size()),
                                           const_cast<SAFEARRAYBOUND*>(test.bounds.data()));
        ASSERT_TRUE(array);
        SAFEARRAY* given = array;
        const std::vector<BYTE> before = test.type == VT_BSTR ? std::vector<BYTE> {} : BytesOf(array);
        EXPECT_EQ(display_->DisplayFrame(&given), test.expected);
        EXPECT_EQ(given, array);  // neither replaced nor destroyed
        EXPECT_EQ(SafeArrayGetDim(array), test.bounds.size());
        if (test.type != VT_BSTR) {
            EXPECT_EQ(BytesOf(array), before);
        }
        EXPECT_TRUE(recorder_.Take().empty());
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);  // not locked or kept by the control
    }
    SAFEARRAY* none = nullptr;
    EXPECT_EQ(display_->DisplayFrame(&none), E_POINTER);
    EXPECT_EQ(display_->DisplayFrame(nullptr), E_POINTER);
    EXPECT_TRUE(recorder_.Take().empty());
    LONG shown = -1;
    LONG time = -1;
    EXPECT_EQ(display_->get_framesShown(&shown), S_OK);
    EXPECT_EQ(display_->get_lastFrameTime(&time), S_OK);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(time, 0);
    EXPECT_EQ(display_->put_scaleMode(3), E_INVALIDARG);
    EXPECT_EQ(display_->put_scaleMode(-1), E_INVALIDARG);
}

TEST_F(VideoViewTest, EachScaleModePutsThePictureUprightInItsRectangle)
{
    struct Case {
        LONG mode;
        LONG width, height;
        RECT expected;
    };
    const Case cases[] = {
        {0, 40, 40, {50, 0, 150, 100}},     // fit: as high as the window, centred
        {0, 400, 100, {0, 25, 200, 75}},    // fit: as wide as the window, centred
        {1, 40, 40, {0, 0, 200, 100}},      // stretched over the whole window
        {2, 40, 40, {80, 30, 120, 70}},     // natural size, centred
        {2, 400, 20, {-100, 40, 300, 60}},  // natural size, wider than the window: centred, clipped by the screen
    };
    LONG shownBefore = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << test.mode << ", " << test.width << " x " << test.height);
        ASSERT_EQ(display_->put_scaleMode(test.mode), S_OK);
        recorder_.Take();
        SAFEARRAY* frame = MakeFrame(test.width, test.height);
        SAFEARRAY* given = frame;
        const std::vector<BYTE> before = BytesOf(frame);
        const DWORD tickBefore = GetTickCount();
        ASSERT_EQ(display_->DisplayFrame(&given), S_OK);
        EXPECT_EQ(given, frame);
        EXPECT_EQ(BytesOf(frame), before);
        const Picture picture = LastPicture();
        EXPECT_EQ(picture.hwnd, view_->m_hWnd);
        EXPECT_EQ(std::memcmp(&picture.rect, &test.expected, sizeof(RECT)), 0)
            << picture.rect.left << " " << picture.rect.top << " " << picture.rect.right << " " << picture.rect.bottom;
        // Row 0 of the frame is the bottom line on the screen.
        const LONG height = picture.rect.bottom - picture.rect.top;
        EXPECT_EQ(Mostly(picture.At(0, height - 1)), kRed);
        EXPECT_EQ(Mostly(picture.At(0, 0)), kBlue);
        LONG shown = 0;
        LONG time = 0;
        display_->get_framesShown(&shown);
        display_->get_lastFrameTime(&time);
        EXPECT_EQ(shown, shownBefore + 1);
        EXPECT_GE(static_cast<DWORD>(time) - tickBefore, 0u);
        EXPECT_LE(static_cast<DWORD>(time) - tickBefore, GetTickCount() - tickBefore);
        shownBefore = shown;
        EXPECT_EQ(SafeArrayDestroy(frame), S_OK);
    }
}

TEST_F(VideoViewTest, RepaintsTheLastFrameOnExposeAndResizeAndForgetsItOnClear)
{
    // A frame smaller than its place (kept as given) and one larger (kept at the size shown).
    struct Size {
        LONG width, height;
    };
    for (const Size size : {Size {40, 40}, Size {400, 400}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        view_->MoveWindow(10, 20, kClientWidth, kClientHeight);
        SAFEARRAY* frame = MakeFrame(size.width, size.height);
        ASSERT_EQ(display_->DisplayFrame(&frame), S_OK);
        const Picture shown = LastPicture();
        // The caller's array may go at once: the control kept what it needs.
        EXPECT_EQ(SafeArrayDestroy(frame), S_OK);

        SendMessageA(view_->m_hWnd, WM_PAINT, 0, 0);
        const Picture exposed = LastPicture();
        EXPECT_EQ(std::memcmp(&exposed.rect, &shown.rect, sizeof(RECT)), 0);
        EXPECT_EQ(exposed.pixels, shown.pixels);

        // Larger than before, and larger than the picture that was shown.
        view_->MoveWindow(0, 0, 150, 150);  // through the site: SetObjectRects
        const Picture resized = LastPicture();
        const RECT whole {0, 0, 150, 150};
        EXPECT_EQ(std::memcmp(&resized.rect, &whole, sizeof(RECT)), 0);
        EXPECT_EQ(Mostly(resized.At(75, 149)), kRed);
        EXPECT_EQ(Mostly(resized.At(75, 0)), kBlue);
        EXPECT_EQ(Mostly(resized.At(75, 100)), kBlue);  // the red quarter stays a quarter

        ASSERT_EQ(display_->Clear(), S_OK);
        const Picture cleared = LastPicture();
        EXPECT_EQ(std::memcmp(&cleared.rect, &whole, sizeof(RECT)), 0);
        EXPECT_EQ(cleared.At(75, 75), 0u);
        SendMessageA(view_->m_hWnd, WM_PAINT, 0, 0);
        EXPECT_EQ(LastPicture().At(75, 149), 0u);
    }
}

}  // namespace
