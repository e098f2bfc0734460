// The capture window's messages, outside a capture: connecting, describing the driver, formats,
// sequence settings, callbacks, user data, overlay, the source dialog, and the window's end.
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture.h"
#include "capture/control_dialog.h"
#include "capture/driver_table.h"
#include "capture/fake_v4l2.h"
#include "capture/scripted_driver.h"
#include "capture/picture_dialog.h"
#include "capture/test_pattern.h"
#include "capture/v4l2_camera.h"
#include "capture/virtual_camera.h"
#include "kernel/kernel.h"
#include "window/dialogs.h"
#include "window/display_backend.h"
#include "window/window.h"

namespace platform::capture {
namespace {

// Callbacks that do nothing. They exist only to give the callback messages addresses of the right
// function types.
LRESULT NoFrame(HWND, VIDEOHDR*)
{
    return TRUE;
}
LRESULT NoYield(HWND)
{
    return TRUE;
}
LRESULT NoText(HWND, int, LPCSTR)
{
    return TRUE;
}

HWND CreateCaptureWindow()
{
    // The window is placed far off any screen, as a desktop child with id 100, which the first
    // test checks.
    return capCreateCaptureWindowA("CapWnd", WS_CHILD | WS_CLIPSIBLINGS, 5000, 5000, 320, 240, GetDesktopWindow(), 100);
}

// Each test starts with the 24-bit RGB virtual camera at index 0, a scripted YUY2 driver at index
// 1 and a fresh, unconnected capture window.
class CaptureWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears drivers left by earlier tests, so only indices 0 and 1 hold drivers unless a test
        // installs more.
        UninstallAllDrivers();
        camera_ = VirtualCamera::Create(CameraKind::Rgb24);
        scripted_ = ScriptedDriver::OnCamera(CameraKind::Yuy2);
        ASSERT_TRUE(InstallDriver(0, camera_));
        ASSERT_TRUE(InstallDriver(1, scripted_));
        window_ = CreateCaptureWindow();
        ASSERT_TRUE(window_);
    }

    void TearDown() override
    {
        if (IsWindow(window_))
            DestroyWindow(window_);
        ResetDrivers();
    }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageA(window_, message, wParam, lParam);
    }
    // Lets tests pass buffers and structures directly. A literal 0 cannot deduce T*, so
    // Send(message, size, 0) picks the LPARAM overload and sends a null pointer.
    template <typename T>
    LRESULT Send(UINT message, WPARAM wParam, T* pointer)
    {
        return Send(message, wParam, reinterpret_cast<LPARAM>(pointer));
    }

    // Read-modify-write, so a captureless lambda can change one field while the rest of the script
    // keeps its current values.
    void ScriptDriver(void (*change)(ScriptedDriver::Script&))
    {
        ScriptedDriver::Script script = scripted_->GetScript();
        change(script);
        scripted_->SetScript(script);
    }

    std::shared_ptr<VirtualCamera> camera_;
    std::shared_ptr<ScriptedDriver> scripted_;
    HWND window_ = nullptr;
};

TEST_F(CaptureWindowTest, IsAWindowOfItsOwnWithTheGivenIdAndName)
{
    char name[16] = {};

    EXPECT_TRUE(IsWindow(window_));
    EXPECT_EQ(GetWindowLongPtrA(window_, GWLP_ID), 100);
    EXPECT_EQ(GetParent(window_), GetDesktopWindow());
    EXPECT_EQ(GetWindowTextA(window_, name, sizeof(name)), 6);
    EXPECT_STREQ(name, "CapWnd");
    // GWLP_USERDATA stays 0 after creation.
    EXPECT_EQ(GetWindowLongPtrA(window_, GWLP_USERDATA), 0) << "the capture state lives elsewhere";
}

TEST_F(CaptureWindowTest, MessagesThatNeedADriverFailWhenNotConnected)
{
    char text[80];
    CAPDRIVERCAPS caps {};
    std::vector<uint8_t> format(2048);
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // Every message here needs a connected driver. The last two ask to connect to indices where no
    // driver is installed, so the window stays unconnected throughout.
    const Case cases[] = {
        {"disconnect", WM_CAP_DRIVER_DISCONNECT, 0, 0},
        {"name", WM_CAP_DRIVER_GET_NAME, sizeof(text), reinterpret_cast<LPARAM>(text)},
        {"version", WM_CAP_DRIVER_GET_VERSION, sizeof(text), reinterpret_cast<LPARAM>(text)},
        {"caps", WM_CAP_DRIVER_GET_CAPS, sizeof(caps), reinterpret_cast<LPARAM>(&caps)},
        {"format size", WM_CAP_GET_VIDEOFORMAT, 0, 0},
        {"format", WM_CAP_GET_VIDEOFORMAT, format.size(), reinterpret_cast<LPARAM>(format.data())},
        {"set format", WM_CAP_SET_VIDEOFORMAT, format.size(), reinterpret_cast<LPARAM>(format.data())},
        {"overlay", WM_CAP_SET_OVERLAY, TRUE, 0},
        {"preview", WM_CAP_SET_PREVIEW, TRUE, 0},
        {"source dialog", WM_CAP_DLG_VIDEOSOURCE, 0, 0},
        {"capture", WM_CAP_SEQUENCE_NOFILE, 0, 0},
        {"empty index", WM_CAP_DRIVER_CONNECT, 5, 0},
        {"index 10", WM_CAP_DRIVER_CONNECT, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Send(c.message, c.wParam, c.lParam), FALSE) << c.what;
}

TEST_F(CaptureWindowTest, ConnectedWindowDescribesItsDriver)
{
    // Index 0 is the RGB24 virtual camera installed by SetUp.
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), TRUE);
    char name[80];
    char version[40];
    CAPDRIVERCAPS caps;
    // The 0xCC fill means every field checked below must have been written by the window, not left
    // over.
    std::memset(&caps, 0xCC, sizeof(caps));

    EXPECT_EQ(Send(WM_CAP_DRIVER_GET_NAME, sizeof(name), name), TRUE);
    EXPECT_EQ(Send(WM_CAP_DRIVER_GET_VERSION, sizeof(version), version), TRUE);
    EXPECT_EQ(Send(WM_CAP_DRIVER_GET_CAPS, sizeof(caps), &caps), TRUE);

    EXPECT_STREQ(name, "Virtual Camera (24-bit RGB)");
    EXPECT_STREQ(version, "Version 1.0");
    EXPECT_EQ(caps.wDeviceIndex, 0u);
    EXPECT_FALSE(caps.fHasOverlay);
    EXPECT_TRUE(caps.fHasDlgVideoSource);
    EXPECT_FALSE(caps.fHasDlgVideoFormat);
    EXPECT_TRUE(caps.fCaptureInitialized);
    EXPECT_EQ(caps.hVideoIn, nullptr);
    // One connect gives exactly one connection on the camera.
    EXPECT_EQ(camera_->Connections(), 1);
}

TEST_F(CaptureWindowTest, NameIsCutToTheBuffer)
{
    // A 100-character name, longer than any buffer used below.
    ScriptDriver([](ScriptedDriver::Script& s) { s.name = std::string(100, 'n'); });
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 1), TRUE);
    char name[81];
    std::memset(name, '#', sizeof(name));

    EXPECT_EQ(Send(WM_CAP_DRIVER_GET_NAME, 80, name), TRUE);

    // The 80-byte buffer takes 79 characters plus the terminator. The untouched 81st byte shows
    // nothing was written past the given size.
    EXPECT_EQ(std::strlen(name), 79u);
    EXPECT_EQ(name[80], '#');
    // A zero size or a null buffer is refused rather than cut to nothing.
    EXPECT_EQ(Send(WM_CAP_DRIVER_GET_NAME, 0, name), FALSE);
    EXPECT_EQ(Send(WM_CAP_DRIVER_GET_NAME, 80, 0), FALSE);
}

TEST_F(CaptureWindowTest, ConnectingAgainFirstDisconnects)
{
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), TRUE);

    // Switching to index 1 first disconnects the camera at index 0, so its connection count drops
    // back to 0.
    EXPECT_EQ(Send(WM_CAP_DRIVER_CONNECT, 1), TRUE);
    EXPECT_EQ(camera_->Connections(), 0);
    EXPECT_EQ(scripted_->GetCounters().connects, 1);

    // A failed connect still ends the current connection first, which leaves the window with no
    // driver, so the format size then reads 0.
    EXPECT_EQ(Send(WM_CAP_DRIVER_CONNECT, 7), FALSE) << "nothing at index 7";
    EXPECT_EQ(scripted_->GetCounters().disconnects, 1);
    EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT), 0);
}

TEST_F(CaptureWindowTest, DisconnectEndsTheConnection)
{
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 1), TRUE);

    EXPECT_EQ(Send(WM_CAP_DRIVER_DISCONNECT), TRUE);

    EXPECT_EQ(scripted_->GetCounters().disconnects, 1);
    EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT), 0);
    // A second disconnect has nothing to end and fails.
    EXPECT_EQ(Send(WM_CAP_DRIVER_DISCONNECT), FALSE);
}

TEST_F(CaptureWindowTest, RefusedConnectionLeavesTheWindowUnconnected)
{
    ScriptDriver([](ScriptedDriver::Script& s) { s.refuseConnect = true; });

    EXPECT_EQ(Send(WM_CAP_DRIVER_CONNECT, 1), FALSE);

    EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT), 0);
}

TEST_F(CaptureWindowTest, VideoFormatGivesItsSizeAndCopiesAtMostTheBuffer)
{
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), TRUE);
    std::vector<uint8_t> whole(64, 0xEE);
    std::vector<uint8_t> part(64, 0xEE);

    // With no buffer the message answers the format's size, 40 here, the size of a bare
    // BITMAPINFOHEADER.
    EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT), 40);
    EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT, whole.size(), whole.data()), 40);
    // Even when only 20 bytes fit, the answer is the full size. The checks below show exactly 20
    // bytes were copied and the 21st keeps its fill.
    EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT, 20, part.data()), 40);

    const FormatBlock expected = camera_->Format();
    EXPECT_EQ(std::memcmp(whole.data(), expected.data(), 40), 0);
    EXPECT_EQ(whole[40], 0xEE);
    EXPECT_EQ(std::memcmp(part.data(), expected.data(), 20), 0);
    EXPECT_EQ(part[20], 0xEE);
}

// Each camera goes through the negotiation that the capture component performs: read the format,
// derive the depth from biSizeImage, resize to 320 x 240 and write it back.
TEST_F(CaptureWindowTest, EveryCameraTakesTheResizedFormat)
{
    for (int k = 0; k < kCameraKindCount; ++k) {
        const auto kind = static_cast<CameraKind>(k);
        SCOPED_TRACE(std::string(CameraKindName(kind)));
        ASSERT_TRUE(InstallDriver(2, VirtualCamera::Create(kind)));
        ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 2), TRUE);
        // The first call learns the block's size so the whole block, including any palette or
        // masks after the header, can be read and written back.
        const auto size = static_cast<size_t>(Send(WM_CAP_GET_VIDEOFORMAT));
        ASSERT_GE(size, sizeof(BITMAPINFOHEADER));
        std::vector<uint8_t> block(size);
        ASSERT_EQ(Send(WM_CAP_GET_VIDEOFORMAT, size, block.data()), static_cast<LRESULT>(size));
        BITMAPINFOHEADER h;
        std::memcpy(&h, block.data(), sizeof(h));
        // The depth is derived from the image size. For example, a 640 x 480 frame of 921600 bytes
        // gives 921600 * 8 / 307200 = 24 bits.
        const DWORD depth = h.biSizeImage * 8 / static_cast<DWORD>(h.biWidth * h.biHeight);
        h.biWidth = 320;
        h.biHeight = 240;
        // biSizeImage is recomputed for 320 x 240 at that depth, so the written block describes
        // one consistent frame.
        h.biSizeImage = static_cast<DWORD>(RowStride(320, static_cast<WORD>(depth)) * 240);
        std::memcpy(block.data(), &h, sizeof(h));

        EXPECT_EQ(Send(WM_CAP_SET_VIDEOFORMAT, size, block.data()), TRUE);

        BITMAPINFOHEADER now;
        // Reading into a header-sized buffer copies only the header, yet still answers the block's
        // full size.
        ASSERT_EQ(Send(WM_CAP_GET_VIDEOFORMAT, sizeof(now), &now), static_cast<LRESULT>(size));
        EXPECT_EQ(now.biWidth, 320);
        EXPECT_EQ(now.biHeight, 240);
        EXPECT_EQ(now.biSizeImage, h.biSizeImage);
    }
}

TEST_F(CaptureWindowTest, RefusedFormatIsReportedAndKeepsTheOldOne)
{
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 1), TRUE);  // YUY2
    BITMAPINFOHEADER h;
    ASSERT_EQ(Send(WM_CAP_GET_VIDEOFORMAT, sizeof(h), &h), 40);
    // The edited header is one the YUY2 driver refuses. After the refusals below, the width must
    // still read the old 640.
    h.biWidth = 321;
    h.biSizeImage = 0;

    EXPECT_EQ(Send(WM_CAP_SET_VIDEOFORMAT, sizeof(h), &h), FALSE);
    // 39 bytes is one short of the 40-byte header.
    EXPECT_EQ(Send(WM_CAP_SET_VIDEOFORMAT, 39, &h), FALSE) << "shorter than a header";
    EXPECT_EQ(Send(WM_CAP_SET_VIDEOFORMAT, sizeof(h), 0), FALSE) << "no block";

    ASSERT_EQ(Send(WM_CAP_GET_VIDEOFORMAT, sizeof(h), &h), 40);
    EXPECT_EQ(h.biWidth, 640);
}

TEST_F(CaptureWindowTest, SequenceSetupStartsWithTheDefaultsAndRoundTrips)
{
    CAPTUREPARMS parms;
    // Filled with 0xCC so any field the window leaves unwritten would show up in the checks.
    std::memset(&parms, 0xCC, sizeof(parms));

    ASSERT_EQ(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof(parms), &parms), TRUE);

    // 66667 microseconds per frame is about 15 frames per second. 0x1B is the Escape key's
    // virtual-key code.
    EXPECT_EQ(parms.dwRequestMicroSecPerFrame, 66667u);
    EXPECT_EQ(parms.wPercentDropForError, 10u);
    EXPECT_FALSE(parms.fYield);
    EXPECT_EQ(parms.wNumVideoRequested, 5u);
    EXPECT_EQ(parms.vKeyAbort, 0x1Bu);
    EXPECT_TRUE(parms.fAbortLeftMouse);
    EXPECT_TRUE(parms.fAbortRightMouse);
    EXPECT_FALSE(parms.fCaptureAudio);
    EXPECT_FALSE(parms.fLimitEnabled);
    EXPECT_FALSE(parms.fMakeUserHitOKToCapture);

    parms.dwRequestMicroSecPerFrame = 33333;
    parms.vKeyAbort = 0;
    parms.fAbortLeftMouse = parms.fAbortRightMouse = FALSE;
    // Changing several fields, including ones unrelated to aborting, checks that the whole
    // structure is kept byte for byte.
    parms.AVStreamMaster = 1;
    ASSERT_EQ(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof(parms), &parms), TRUE);
    CAPTUREPARMS back;
    ASSERT_EQ(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof(back), &back), TRUE);
    EXPECT_EQ(std::memcmp(&back, &parms, sizeof(parms)), 0);

    EXPECT_EQ(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof(parms), 0), FALSE);
    EXPECT_EQ(Send(WM_CAP_SET_SEQUENCE_SETUP, sizeof(parms), 0), FALSE);
    DWORD first = 0;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&first);
    // dwRequestMicroSecPerFrame is the first member of CAPTUREPARMS, so a 4-byte size copies just
    // that field.
    EXPECT_EQ(Send(WM_CAP_GET_SEQUENCE_SETUP, sizeof(first), bytes), TRUE) << "a smaller size copies less";
    EXPECT_EQ(first, 33333u);
}

TEST_F(CaptureWindowTest, CallbacksAndUserDataAreAccepted)
{
    EXPECT_EQ(Send(WM_CAP_SET_CALLBACK_VIDEOSTREAM, 0, reinterpret_cast<LPARAM>(&NoFrame)), TRUE);
    EXPECT_EQ(Send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&NoFrame)), TRUE);
    EXPECT_EQ(Send(WM_CAP_SET_CALLBACK_YIELD, 0, reinterpret_cast<LPARAM>(&NoYield)), TRUE);
    EXPECT_EQ(Send(WM_CAP_SET_CALLBACK_ERROR, 0, reinterpret_cast<LPARAM>(&NoText)), TRUE);
    EXPECT_EQ(Send(WM_CAP_SET_CALLBACK_STATUS, 0, reinterpret_cast<LPARAM>(&NoText)), TRUE);
    // Each callback can be cleared again with a null pointer.
    for (UINT clear : {WM_CAP_SET_CALLBACK_VIDEOSTREAM, WM_CAP_SET_CALLBACK_FRAME, WM_CAP_SET_CALLBACK_YIELD,
                       WM_CAP_SET_CALLBACK_ERROR, WM_CAP_SET_CALLBACK_STATUS})
        EXPECT_EQ(Send(clear, 0, 0), TRUE) << clear;

    int device = 0;
    EXPECT_EQ(Send(WM_CAP_GET_USER_DATA), 0);
    EXPECT_EQ(Send(WM_CAP_SET_USER_DATA, 0, &device), TRUE);
    // Writing the window's own user-data slot does not change what WM_CAP_GET_USER_DATA answers.
    // The two are kept apart.
    SetWindowLongPtrA(window_, GWLP_USERDATA, 77);
    EXPECT_EQ(Send(WM_CAP_GET_USER_DATA), reinterpret_cast<LRESULT>(&device));
}

TEST_F(CaptureWindowTest, OverlayOnlyWhereTheDriverHasOne)
{
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), TRUE);
    // The virtual camera reports fHasOverlay as false, so overlay is refused. Preview, rate and
    // scaling are still accepted.
    EXPECT_EQ(Send(WM_CAP_SET_OVERLAY, TRUE), FALSE) << "virtual cameras have no overlay";
    EXPECT_EQ(Send(WM_CAP_SET_PREVIEW, TRUE), TRUE);
    EXPECT_EQ(Send(WM_CAP_SET_PREVIEWRATE, 66), TRUE);
    EXPECT_EQ(Send(WM_CAP_SET_SCALE, TRUE), TRUE);

    // The scripted driver is told to offer an overlay before reconnecting, so the same message
    // then succeeds.
    ScriptDriver([](ScriptedDriver::Script& s) { s.overlay = true; });
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 1), TRUE);
    EXPECT_EQ(Send(WM_CAP_SET_OVERLAY, TRUE), TRUE);
}

TEST_F(CaptureWindowTest, SourceDialogIsAnsweredAtOnceWithoutADisplay)
{
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), TRUE);

    // No display backend is installed here, so the dialog is not shown. The camera simply steps to
    // its next scheme, from 0 to 1.
    EXPECT_EQ(Send(WM_CAP_DLG_VIDEOSOURCE), TRUE);

    EXPECT_EQ(camera_->PictureVariant(), 1) << "the picture changed";
    ScriptDriver([](ScriptedDriver::Script& s) { s.sourceDialog = false; });
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 1), TRUE);
    // With sourceDialog turned off, the scripted driver has no dialog and the message fails. The
    // format dialog is refused as well.
    EXPECT_EQ(Send(WM_CAP_DLG_VIDEOSOURCE), FALSE) << "no dialog to show";
    EXPECT_EQ(Send(WM_CAP_DLG_VIDEOFORMAT), FALSE);
}

// Another thread asking the camera while its dialog is open answers within this.
constexpr auto kOtherThreadDeadline = std::chrono::seconds(5);

// A display without a screen that stands in for the user: it serves the test thread, and the
// first time that thread waits for input with a source dialog up, it does the user's action on it
// (Act). The action must close the dialog: a second wait is a failure, and the dialog is then
// ended so that the test reports instead of hanging.
class DisplayStandIn : public window::DisplayBackend {
public:
    // Installs itself as the display backend for its lifetime and removes itself on destruction,
    // so tests after it run headless again.
    DisplayStandIn() : thread_(GetCurrentThreadId()) { window::SetDisplayBackend(this); }
    ~DisplayStandIn() { window::SetDisplayBackend(nullptr); }
    DisplayStandIn(const DisplayStandIn&) = delete;
    DisplayStandIn& operator=(const DisplayStandIn&) = delete;

    // The dialog as the user saw it.
    window::WindowSnapshot dialog;
    bool destroyed = false;

    bool ServesThread(DWORD threadId) override { return threadId == thread_; }
    // Called when the served thread's modal loop waits for input. Only the first call does the
    // action.
    void WaitForEvents(Deadline) override
    {
        if (!dialog.hwnd || acted_) {
            ADD_FAILURE() << (acted_ ? "the dialog stayed open after the user's action" : "a wait with no dialog up");
            // An open dialog is ended with Cancel. With no dialog up, a quit message ends the
            // modal loop instead. Either way the Send returns and the failure is reported.
            if (dialog.hwnd)
                EndDialog(dialog.hwnd, IDCANCEL);
            else
                PostQuitMessage(0);
            return;
        }
        acted_ = true;
        Act(dialog.hwnd);
    }
    void PollEvents() override {}
    void Wake(DWORD) override {}
    void WindowCreated(const window::WindowSnapshot& window) override
    {
        // Records only the first window of the dialog class, so the dialog's controls and any
        // later dialog cannot replace it.
        if (window.className == WC_DIALOGA && !dialog.hwnd)
            dialog = window;
    }
    void WindowChanged(const window::WindowSnapshot&, unsigned) override {}
    // Once the recorded dialog has been destroyed, this stays true.
    void WindowDestroyed(HWND hwnd) override { destroyed = destroyed || hwnd == dialog.hwnd; }

protected:
    virtual void Act(HWND dialog) = 0;

private:
    DWORD thread_;
    bool acted_ = false;
};

using DialogAction = std::function<void(HWND dialog)>;

// The ways a user closes a source dialog, and whether each keeps what was changed in it.
struct Closing {
    const char* what;
    DialogAction close;
    bool keeps;
};
// Enter keeps the changes like OK because OK is the dialog's default button. Cancel, Escape and
// the close box all discard them.
const Closing kClosings[] = {
    {"OK", [](HWND dialog) { SendDlgItemMessageA(dialog, IDOK, BM_CLICK, 0, 0); }, true},
    {"Enter", [](HWND dialog) { SendMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0); }, true},
    {"Cancel", [](HWND dialog) { SendDlgItemMessageA(dialog, IDCANCEL, BM_CLICK, 0, 0); }, false},
    {"Escape", [](HWND dialog) { SendMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0); }, false},
    {"the close box", [](HWND dialog) { SendMessageA(dialog, WM_CLOSE, 0, 0); }, false},
};

// At the virtual camera's dialog: notes the schemes listed and whether the camera answers another
// thread meanwhile, then does `action`.
class UserAtTheDialog final : public DisplayStandIn {
public:
    using Action = DialogAction;

    UserAtTheDialog(const VirtualCamera& camera, Action action) : camera_(camera), action_(std::move(action)) {}

    std::vector<std::string> entries;
    // Starts as CB_ERR so, if Act never runs, the comparison with the current scheme fails.
    LRESULT selection = CB_ERR;
    bool cameraAnsweredMeanwhile = false;

private:
    void Act(HWND dialog) override
    {
        const HWND list = GetDlgItem(dialog, kPictureListId);
        for (LRESULT i = 0, count = SendMessageA(list, CB_GETCOUNT, 0, 0); i < count; ++i) {
            char entry[64] = {};
            SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
            entries.emplace_back(entry);
        }
        selection = SendMessageA(list, CB_GETCURSEL, 0, 0);
        // Kept beyond this call: were the camera locked, the asking thread could only finish once
        // the dialog has closed.
        asking_ = std::async(std::launch::async, [this] { return camera_.PictureVariant(); });
        // The wait is bounded, so a camera held locked by its open dialog shows up as a failed
        // expectation after five seconds instead of a hang.
        cameraAnsweredMeanwhile = asking_.wait_for(kOtherThreadDeadline) == std::future_status::ready;
        action_(dialog);
    }

    const VirtualCamera& camera_;
    Action action_;
    std::future<int> asking_;
};

TEST_F(CaptureWindowTest, SourceDialogOnADisplayAppliesTheSchemePickedOnlyWithOk)
{
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), TRUE);
    // This headless run moves the scheme to 1. Each pick is one past `before`, so a kept and a
    // discarded change always differ. Trace: OK takes 1 to 2, Enter takes 2 to 0, and the last
    // three closings leave 0.
    ASSERT_EQ(Send(WM_CAP_DLG_VIDEOSOURCE), TRUE) << "headless: the next scheme, 1";
    for (const Closing& c : kClosings) {
        SCOPED_TRACE(c.what);
        const int before = camera_->PictureVariant();
        const int pick = (before + 1) % kPictureVariants;
        UserAtTheDialog user(*camera_, [&](HWND dialog) {
            // Chooses scheme `pick` in the list through FLXM_USERSELECT before the dialog is
            // closed.
            SendDlgItemMessageA(dialog, kPictureListId, FLXM_USERSELECT, static_cast<WPARAM>(pick), 0);
            c.close(dialog);
        });

        EXPECT_EQ(Send(WM_CAP_DLG_VIDEOSOURCE), TRUE) << "the dialog was shown";

        EXPECT_EQ(camera_->PictureVariant(), c.keeps ? pick : before);
        EXPECT_EQ(user.dialog.text, "Virtual Camera (24-bit RGB) - Video Source");
        EXPECT_EQ(user.dialog.owner, window_);
        EXPECT_EQ(user.entries, (std::vector<std::string> {"Colour bars", "Pastel bars", "Grey ramp"}));
        // The list must open on the camera's current scheme, not on the first entry.
        EXPECT_EQ(user.selection, before) << "the list opens on the current scheme";
        EXPECT_TRUE(user.cameraAnsweredMeanwhile) << "the camera stayed locked while its dialog was open";
        EXPECT_TRUE(user.destroyed);
    }
}

// At a V4L2 camera's dialog: notes each control's row (a trackbar's range and position, a check
// box's text and check), then does `action`.
class UserAtTheControls final : public DisplayStandIn {
public:
    using Action = DialogAction;

    struct Row {
        std::string text;
        LRESULT minimum, maximum, position, check;
        bool operator==(const Row&) const = default;
    };

    explicit UserAtTheControls(Action action) : action_(std::move(action)) {}

    std::vector<Row> rows;

private:
    void Act(HWND dialog) override
    {
        // Walks items from kFirstControlItemId until GetDlgItem returns null, so control ids must
        // be consecutive.
        for (int id = kFirstControlItemId; const HWND item = GetDlgItem(dialog, id); ++id) {
            char text[64] = {};
            GetWindowTextA(item, text, sizeof text);
            // Every item is asked both trackbar and check-box questions. As the expected rows
            // show, a trackbar answers 0 to BM_GETCHECK, and the check box answers 0 for its range
            // and position.
            rows.push_back({text, SendMessageA(item, TBM_GETRANGEMIN, 0, 0), SendMessageA(item, TBM_GETRANGEMAX, 0, 0),
                            SendMessageA(item, TBM_GETPOS, 0, 0), SendMessageA(item, BM_GETCHECK, 0, 0)});
        }
        action_(dialog);
    }

    Action action_;
};

TEST_F(CaptureWindowTest, V4l2SourceDialogSetsControlsAtOnceAndCancelPutsThemBack)
{
    constexpr int kV4l2Index = 2;
    const FakeV4l2Device device;
    // The controls the user changes, as the fake device has them before and after the moves.
    struct Moved {
        uint32_t id;
        int32_t opened, moved;
    };
    const Moved moves[] = {
        {V4L2_CID_CONTRAST, 32, 200},
        {V4L2_CID_AUTO_WHITE_BALANCE, 1, 0},
        {V4L2_CID_SHARPNESS, 50, 70},  // slid to 73, on steps of 10
    };
    // Each call builds a fresh fake device and installs a new camera at index 2, so every closing
    // starts from the device's opened values.
    const auto connect = [&] {
        auto fake = std::make_shared<FakeV4l2>();
        fake->AddDevice(device);
        const auto camera = V4l2Camera::Create(device.path, fake);
        EXPECT_TRUE(camera);
        EXPECT_TRUE(InstallDriver(kV4l2Index, camera));
        EXPECT_EQ(Send(WM_CAP_DRIVER_CONNECT, kV4l2Index), TRUE);
        return fake;
    };
    {
        SCOPED_TRACE("headless");
        const auto fake = connect();
        EXPECT_EQ(Send(WM_CAP_DLG_VIDEOSOURCE), TRUE) << "answered at once";
        for (const Moved& m : moves)
            EXPECT_EQ(fake->Control(device.path, m.id), m.opened);
    }
    for (const Closing& c : kClosings) {
        SCOPED_TRACE(c.what);
        const auto fake = connect();
        std::vector<std::optional<int32_t>> whileOpen;
        UserAtTheControls user([&](HWND dialog) {
            const auto slide = [dialog](int row, LPARAM position) {
                SendDlgItemMessageA(dialog, kFirstControlItemId + row, FLXM_USERTRACK, TB_THUMBTRACK, position);
            };
            // Row 1 is contrast. It is slid twice, and only the last position, 200, must reach the
            // device.
            slide(1, 90);
            slide(1, 200);
            // Row 3 is the white-balance check box. Clicking it turns the automatic setting from 1
            // to 0.
            SendDlgItemMessageA(dialog, kFirstControlItemId + 3, BM_CLICK, 0, 0);
            slide(4, 73);
            // Read before the dialog closes, to show that each move reached the device at once
            // rather than on OK.
            for (const Moved& m : moves)
                whileOpen.push_back(fake->Control(device.path, m.id));
            c.close(dialog);
        });

        EXPECT_EQ(Send(WM_CAP_DLG_VIDEOSOURCE), TRUE) << "the dialog was shown";

        using Row = UserAtTheControls::Row;
        // Five rows in id order: brightness at 128, contrast at 32, a third trackbar at 64, the
        // check box, and sharpness with range 0 to 100.
        EXPECT_EQ(user.rows, (std::vector<Row> {{"", 0, 255, 128, 0},
                                                {"", 0, 255, 32, 0},
                                                {"", 0, 255, 64, 0},
                                                {"White Balance, Automatic", 0, 0, 0, 1},
                                                {"", 0, 100, 50, 0}}));
        EXPECT_EQ(user.dialog.text, "Fake Camera - Video Source");
        EXPECT_EQ(user.dialog.owner, window_);
        EXPECT_TRUE(user.destroyed);
        for (size_t i = 0; i < std::size(moves); ++i) {
            EXPECT_EQ(whileOpen.at(i), moves[i].moved) << "set as the user moved it: " << moves[i].id;
            // OK and Enter keep the moved values. The other closings restore the values the device
            // had when the dialog opened.
            EXPECT_EQ(fake->Control(device.path, moves[i].id), c.keeps ? moves[i].moved : moves[i].opened)
                << moves[i].id;
        }
        // Row 0 is never moved, so brightness must keep its value under every closing.
        EXPECT_EQ(fake->Control(device.path, V4L2_CID_BRIGHTNESS), 128) << "untouched";
    }
}

TEST_F(CaptureWindowTest, V4l2SourceDialogShowsTheOldValueWhenTheCameraRefusesANewOne)
{
    constexpr int kV4l2Index = 2;
    const FakeV4l2Device device;
    const auto fake = std::make_shared<FakeV4l2>();
    fake->AddDevice(device);
    ASSERT_TRUE(InstallDriver(kV4l2Index, V4l2Camera::Create(device.path, fake)));
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, kV4l2Index), TRUE);
    LRESULT shown = -1;
    UserAtTheControls user([&](HWND dialog) {
        // Once unplugged, the fake device refuses every change.
        fake->Unplug(device.path);  // pulled out while its dialog is open: every change is refused
        SendDlgItemMessageA(dialog, kFirstControlItemId + 1, FLXM_USERTRACK, TB_THUMBTRACK, 200);
        shown = SendDlgItemMessageA(dialog, kFirstControlItemId + 1, TBM_GETPOS, 0, 0);
        SendDlgItemMessageA(dialog, IDCANCEL, BM_CLICK, 0, 0);
    });

    EXPECT_EQ(Send(WM_CAP_DLG_VIDEOSOURCE), TRUE);

    // The trackbar must read back 32, the value the device still has, not the 200 the user asked
    // for.
    EXPECT_EQ(shown, 32) << "the slider went back to the contrast the camera has";
    EXPECT_TRUE(user.destroyed);
}

TEST_F(CaptureWindowTest, CaptureToAFileIsNotOffered)
{
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 0), TRUE);
    EXPECT_EQ(Send(WM_CAP_SEQUENCE), FALSE);
}

TEST_F(CaptureWindowTest, DestroyingTheWindowDisconnects)
{
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 1), TRUE);

    // Destroying the connected window must end its connection, which the disconnect count checks.
    ASSERT_TRUE(DestroyWindow(window_));

    EXPECT_FALSE(IsWindow(window_));
    EXPECT_EQ(scripted_->GetCounters().disconnects, 1);
}

TEST_F(CaptureWindowTest, ReplacedDriverStaysAliveUntilDisconnected)
{
    auto driver = ScriptedDriver::OnCamera(CameraKind::Pal8);
    const std::weak_ptr<ScriptedDriver> watch = driver;
    ASSERT_TRUE(InstallDriver(3, std::move(driver)));
    ASSERT_EQ(Send(WM_CAP_DRIVER_CONNECT, 3), TRUE);

    // Uninstalling drops the table's reference only. The window keeps its own until it
    // disconnects.
    ASSERT_TRUE(UninstallDriver(3));

    EXPECT_FALSE(watch.expired());
    // A 40-byte header plus 256 four-byte palette entries for the 8-bit camera, 1064 bytes in all.
    EXPECT_EQ(Send(WM_CAP_GET_VIDEOFORMAT), 40 + 256 * 4) << "the window still uses it";
    EXPECT_EQ(Send(WM_CAP_DRIVER_DISCONNECT), TRUE);
    // Disconnecting releases the last reference, so the driver is destroyed.
    EXPECT_TRUE(watch.expired());
}

TEST_F(CaptureWindowTest, WindowLeftByAnEndingThreadReleasesItsDriver)
{
    // The thread connects and ends without destroying its window. The counts below expect the
    // driver to have been disconnected once anyway.
    std::thread owner([] {
        const HWND window = CreateCaptureWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(SendMessageA(window, WM_CAP_DRIVER_CONNECT, 1, 0), TRUE);
    });
    owner.join();

    const ScriptedDriver::Counters counters = scripted_->GetCounters();
    EXPECT_EQ(counters.connects, 1);
    EXPECT_EQ(counters.disconnects, 1);
}

}  // namespace
}  // namespace platform::capture
