// Sightline's dialog headless: the real dialog from template 102, the real Framelynx.so and
// Glassmere.so through the component runtime (registered by flx-regsvr into the test process's own
// platform prefix), the real virtual cameras or a scripted driver. A second thread plays the user:
// it clicks and selects through the controls' input messages, which the dialog's thread serves
// inside its modal loop, and reads the dialog's state back through a probe command. Message boxes
// are recorded (FLX_MESSAGE_BOX_LOG) and answered at once.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/driver_table.h"
#include "capture/scripted_driver.h"
#include "capture/virtual_camera.h"
#include "capture_sample_dialog.h"
#include "com/com.h"
#include "kernel/kernel.h"
#include "resource.h"
#include "registry/registry.h"
#include "testing/server_host.h"
#include "testing/class_registration.h"
#include "test_control/test_control.h"

namespace {

using platform::capture::CameraKind;
using platform::capture::ScriptedDriver;
using platform::capture::VirtualCamera;
using platform::testing::RunRegisteringTool;

// A probe command the test dialog answers with a snapshot of its state.
constexpr UINT kProbe = 0x7000;
// Any wait for the dialog's state ends after this long.
constexpr DWORD kWaitMs = 8000;

// What the dialog holds, read on its own thread.
struct Snapshot {
    bool started = false;
    bool eventsEnabled = true;
    LONG captureWidth = 0;
    LONG captureHeight = 0;
    LONG frameIndex = 0;
    LONG frameWidth = 0;  // of the held frame array, 0 without one
    LONG frameHeight = 0;
    LONG drivers = 0;
    std::string button;
    bool display = false;  // the view answered IFrameDisplay
};

// The dialog with a probe: the user's thread sends kProbe and reads `snapshot` once the send has
// returned. `ready` gets the dialog's window once its initialisation has run.
class ProbedDialog : public sightline::CaptureSampleDialog {
public:
    BOOL OnInitDialog() override
    {
        const BOOL answer = CaptureSampleDialog::OnInitDialog();
        OnProbe();
        initial = snapshot;
        ready.set_value(m_hWnd);
        return answer;
    }
    void OnProbe()
    {
        snapshot = {};
        if (capture) {
            VARIANT_BOOL value = VARIANT_FALSE;
            capture->IsStarted(&value);
            snapshot.started = value == VARIANT_TRUE;
            capture->get_eventEnabled(&value);
            snapshot.eventsEnabled = value == VARIANT_TRUE;
            capture->get_captureWidth(&snapshot.captureWidth);
            capture->get_captureHeight(&snapshot.captureHeight);
        }
        snapshot.frameIndex = frameIndex;
        snapshot.display = frameDisplay != nullptr;
        LONG last = 0;
        if (heldFrame && SUCCEEDED(SafeArrayGetUBound(heldFrame, 2, &last)))
            snapshot.frameWidth = last + 1;
        if (heldFrame && SUCCEEDED(SafeArrayGetUBound(heldFrame, 3, &last)))
            snapshot.frameHeight = last + 1;
        snapshot.drivers = static_cast<LONG>(GetDlgItem(IDC_DRIVERS)->SendMessage(CB_GETCOUNT));
        snapshot.button = GetDlgItem(IDC_START_STOP)->GetWindowText();
    }

    std::promise<HWND> ready;
    Snapshot initial;  // at the end of the dialog's initialisation
    Snapshot snapshot;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbedDialog, sightline::CaptureSampleDialog)
ON_COMMAND(kProbe, OnProbe)
END_MESSAGE_MAP()

// The user, on a thread of its own, acting on the dialog's window.
class User {
public:
    User(ProbedDialog& dialog, HWND hwnd) : dialog_(dialog), hwnd_(hwnd) {}

    void Click(int id) { SendMessageA(GetDlgItem(hwnd_, id), BM_CLICK, 0, 0); }
    void SelectDriver(int entry) { SendMessageA(GetDlgItem(hwnd_, IDC_DRIVERS), FLXM_USERSELECT, entry, 0); }
    void Escape() { PostMessageA(hwnd_, WM_KEYDOWN, VK_ESCAPE, 0); }
    Snapshot Look()
    {
        SendMessageA(hwnd_, WM_COMMAND, MAKEWPARAM(kProbe, 0), 0);
        return dialog_.snapshot;
    }
    // Looks until `holds` or the deadline; the last look.
    Snapshot LookUntil(const std::function<bool(const Snapshot&)>& holds)
    {
        const DWORD begin = GetTickCount();
        Snapshot seen = Look();
        while (!holds(seen) && GetTickCount() - begin < kWaitMs) {
            Sleep(20);
            seen = Look();
        }
        return seen;
    }

private:
    ProbedDialog& dialog_;
    HWND hwnd_;
};

class SightlineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* module : {FRAMELYNX_MODULE, GLASSMERE_MODULE}) {
            const auto registration = RunRegisteringTool({module});
            ASSERT_EQ(registration.exitCode, 0) << registration.output;
        }
    }

    void SetUp() override
    {
        // In the process's own platform prefix: parallel test processes never share it.
        log_ = std::string(std::getenv("FLX_PREFIX")) + "/message_boxes.txt";
        std::remove(log_.c_str());
        ::setenv("FLX_MESSAGE_BOX_LOG", log_.c_str(), 1);
        platform::capture::ResetDrivers();
        ASSERT_TRUE(AfxOleInit());
    }
    void TearDown() override
    {
        ::unsetenv("FLX_MESSAGE_BOX_LOG");
        OleUninitialize();
    }

    // Runs the dialog modally on this thread while `user` acts on it from another; the dialog's
    // result. The dialog object is destroyed (its teardown run) before this returns; `initial`
    // gets its state at the end of its initialisation.
    INT_PTR Run(const std::function<void(User&)>& user, Snapshot* initial = nullptr)
    {
        CWinApp app("Sightline");
        INT_PTR result = 0;
        std::thread acting;
        {
            ProbedDialog dialog;
            app.m_pMainWnd = &dialog;
            std::future<HWND> ready = dialog.ready.get_future();
            acting = std::thread([&dialog, &ready, &user] {
                const HWND hwnd = ready.get();
                User actor(dialog, hwnd);
                if (IsWindow(hwnd))
                    user(actor);
            });
            result = dialog.DoModal();
            acting.join();
            if (initial)
                *initial = dialog.initial;
            app.m_pMainWnd = nullptr;
        }
        return result;
    }

    // The recorded message boxes, "caption<TAB>text" each.
    std::vector<std::string> Boxes() const
    {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static std::string Box(const char* text) { return std::string("Sightline\t") + text; }

    std::string log_;
};

TEST_F(SightlineTest, CapturesAt640x480AndTogglesOnTheObjectsState)
{
    Snapshot capturing, again, stopped;
    Run([&](User& user) {
        EXPECT_EQ(user.Look().drivers, 6);
        user.Click(IDC_START_STOP);
        capturing = user.LookUntil([](const Snapshot& s) { return s.frameIndex > 2; });
        user.Click(IDC_START_STOP);
        stopped = user.Look();
        user.Click(IDC_START_STOP);
        again = user.LookUntil([](const Snapshot& s) { return s.frameIndex > 0; });
        user.Escape();
    });
    EXPECT_TRUE(capturing.started);
    EXPECT_EQ(capturing.button, "Stop");
    EXPECT_GT(capturing.frameIndex, 2);
    EXPECT_EQ(capturing.frameWidth, 640);
    EXPECT_EQ(capturing.frameHeight, 480);
    EXPECT_TRUE(capturing.eventsEnabled);
    EXPECT_FALSE(stopped.started);
    EXPECT_EQ(stopped.button, "Start");
    EXPECT_EQ(stopped.frameWidth, 0) << "the array is destroyed at stop";
    EXPECT_TRUE(again.started) << "a second run after a stop";
    EXPECT_EQ(Boxes(), std::vector<std::string> {});

    // Everything the dialog held is released: once the apartment is left, as at the end of the
    // program, the component may unload.
    OleUninitialize();
    // Leaving the apartment may already have unloaded it; else it must agree to go.
    if (void* module = ::dlopen(FRAMELYNX_MODULE, RTLD_NOW | RTLD_NOLOAD)) {
        auto canUnloadNow = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllCanUnloadNow"));
        ASSERT_NE(canUnloadNow, nullptr);
        // The event pump's thread lets go of the module as it ends, which nobody waits for.
        const DWORD begin = GetTickCount();
        while (canUnloadNow() != S_OK && GetTickCount() - begin < kWaitMs)
            Sleep(10);
        EXPECT_EQ(canUnloadNow(), S_OK);
        ::dlclose(module);
    }
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
}

TEST_F(SightlineTest, NoDriverSaysSoAndStartFindsNoFormat)
{
    platform::capture::UninstallAllDrivers();
    Snapshot after;
    const INT_PTR result = Run([&](User& user) {
        user.Click(IDC_START_STOP);
        after = user.Look();
        user.Escape();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(after.drivers, 0);
    EXPECT_FALSE(after.started);
    EXPECT_EQ(after.button, "Start");
    EXPECT_EQ(Boxes(), (std::vector<std::string> {Box("There is No Device For Video Capturing"),
                                                  Box("640*480 or 320*240 capturing format is not supported")}));
}

TEST_F(SightlineTest, OnlyThreeTwentyByTwoFortyCapturesAtThatSize)
{
    const auto driver = ScriptedDriver::OnCamera(CameraKind::Rgb24);
    ASSERT_TRUE(driver);
    ScriptedDriver::Script script;
    script.onlySizes = {{320, 240}};
    driver->SetScript(script);
    ASSERT_TRUE(platform::capture::InstallDriver(0, driver));
    Snapshot capturing;
    Run([&](User& user) {
        user.Click(IDC_START_STOP);
        capturing = user.LookUntil([](const Snapshot& s) { return s.frameWidth != 0; });
        user.Escape();
    });
    EXPECT_EQ(capturing.captureWidth, 320);
    EXPECT_EQ(capturing.captureHeight, 240);
    EXPECT_EQ(capturing.frameWidth, 320);
    EXPECT_EQ(capturing.frameHeight, 240);
    EXPECT_EQ(Boxes(), std::vector<std::string> {});
}

TEST_F(SightlineTest, ChangingTheDriverBeforeStartTurnsEventsOffForEveryLaterRun)
{
    std::vector<Snapshot> runs;
    Run([&](User& user) {
        user.SelectDriver(1);
        user.SelectDriver(0);
        for (int run = 0; run < 2; ++run) {
            user.Click(IDC_START_STOP);
            runs.push_back(user.LookUntil([](const Snapshot& s) { return s.frameIndex > 0; }));
            user.Click(IDC_START_STOP);
        }
        runs.push_back(user.Look());
        user.Escape();
    });
    ASSERT_EQ(runs.size(), 3u);
    for (const Snapshot& seen : runs)
        EXPECT_FALSE(seen.eventsEnabled);
    EXPECT_GT(runs[0].frameIndex, 0) << "frames still arrive by polling";
    EXPECT_GT(runs[1].frameIndex, 0);
}

TEST_F(SightlineTest, ClosingWhileCapturingEndsTheCaptureAndReleasesTheCamera)
{
    const auto camera = std::dynamic_pointer_cast<VirtualCamera>(platform::capture::FindDriver(0));
    ASSERT_TRUE(camera);
    int connectedWhileCapturing = 0;
    Run([&](User& user) {
        user.Click(IDC_START_STOP);
        user.LookUntil([](const Snapshot& s) { return s.frameIndex > 0; });
        connectedWhileCapturing = camera->Connections();
        user.Escape();
    });
    EXPECT_EQ(connectedWhileCapturing, 1);
    // The capture object's teardown stopped the capture; its thread lets the camera go as it ends.
    const DWORD begin = GetTickCount();
    while (camera->Connections() != 0 && GetTickCount() - begin < kWaitMs)
        Sleep(10);
    EXPECT_EQ(camera->Connections(), 0);
}

TEST_F(SightlineTest, AViewWithoutTheDisplayInterfaceShowsFramesNowhere)
{
    // A control that is hosted like the view but has no IFrameDisplay, under the view's ProgID.
    platform::testing::RegisterStandInClass(kTestHostedControlClsid, MFC_TEST_CONTROL, "Glassmere.VideoView.1");
    Snapshot capturing;
    const INT_PTR result = Run([&](User& user) {
        user.Click(IDC_START_STOP);
        capturing = user.LookUntil([](const Snapshot& s) { return s.frameIndex > 2; });
        user.Escape();
    });
    ASSERT_EQ(RunRegisteringTool({GLASSMERE_MODULE}).exitCode, 0);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(capturing.display);
    EXPECT_GT(capturing.frameIndex, 2) << "frames are still read on every tick";
    EXPECT_EQ(Boxes(), std::vector<std::string> {});
}

TEST_F(SightlineTest, AControlThatCannotBeCreatedEndsTheDialogWithZero)
{
    struct Case {
        const char* module;
        const char* message;
        LONG driversListed;
    };
    const Case cases[] = {
        {GLASSMERE_MODULE, "Can't create Glassmere control", 6},
        {FRAMELYNX_MODULE, "Can't create Framelynx control", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::remove(log_.c_str());
        ASSERT_EQ(RunRegisteringTool({"-u", c.module}).exitCode, 0);
        Snapshot initial;
        // The dialog is already ending: the user does nothing.
        const INT_PTR result = Run([](User&) {}, &initial);
        ASSERT_EQ(RunRegisteringTool({c.module}).exitCode, 0);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(initial.drivers, c.driversListed) << "the list is filled when only the view failed";
        EXPECT_EQ(Boxes(), std::vector<std::string> {Box(c.message)});
    }
}

}  // namespace
