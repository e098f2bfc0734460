// Reelhouse's dialog, headless, with the scripted stand-in player (stand_in/) registered under the
// player's ProgID: what each list entry, button and slider move asks of the player, how the slider
// follows the player, and the end of the program when there is no player.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/com.h"
#include "player_sample_dialog.h"
#include "registry/registry.h"
#include "resource.h"
#include "serve_messages.h"
#include "stand_in/stand_in.h"
#include "testing/class_registration.h"
#include "window/controls.h"

namespace {

// The single script that the test and the player classes share; SetUp resets it before each test.
StandInScript g_script;

}  // namespace

// The stand-in players read their answers from here and log their commands into it.
extern "C" __attribute__((visibility("default"))) StandInScript* ReelhouseStandInScript()
{
    // Exported with C linkage so that the weak declaration in stand_in.cpp resolves to this script
    // instead of its own fallback.
    return &g_script;
}

namespace {

using corvale::testing::ServeFor;
using corvale::testing::ServeUntil;
using Commands = std::vector<std::string>;

constexpr char kPlayerProgId[] = "Corvale.VideoDxPlayer.1";

// Registers a stand-in class of the test module under the player's ProgID.
void RegisterStandIn(const char* clsid)
{
    // Each test registers the class it needs before running, so the dialog's CreateControl finds
    // it through the ProgID.
    platform::testing::RegisterStandInClass(clsid, REELHOUSE_STAND_IN, kPlayerProgId);
}

// The dialog with a test scenario run once its start-up is over, inside its modal run.
class ScriptedDialog : public PlayerSampleDialog {
public:
    explicit ScriptedDialog(std::function<void(ScriptedDialog&)> scenario) : scenario_(std::move(scenario)) {}

    BOOL OnInitDialog() override
    {
        const BOOL result = PlayerSampleDialog::OnInitDialog();
        // Posted rather than called, so the scenario waits for DoModal's loop. If start-up already
        // ended the dialog, the scenario never runs, as the last test checks.
        PostMessageA(m_hWnd, WM_APP, 0, 0);  // the scenario runs from the modal loop
        return result;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (message == WM_APP && scenario_) {
            // The exchange empties scenario_, so a repeated WM_APP goes to the dialog instead of
            // running the scenario twice.
            auto scenario = std::exchange(scenario_, nullptr);
            scenario(*this);
            // Escape ends the modal run with IDCANCEL, the result the first test expects.
            PostMessageA(m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
            return TRUE;
        }
        return PlayerSampleDialog::OnWndMsg(message, wParam, lParam, result);
    }

    LRESULT Item(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendDlgItemMessageA(m_hWnd, id, message, wParam, lParam);
    }
    LRESULT Slider() { return Item(IDC_POSITION, TBM_GETPOS); }
    bool SliderEnabled() { return GetDlgItem(IDC_POSITION)->IsWindowEnabled(); }
    // The user drags the slider to `position`.
    void DragSlider(LRESULT position) { Item(IDC_POSITION, FLXM_USERTRACK, TB_THUMBTRACK, position); }
    bool HasPlayer() const { return player != nullptr; }

private:
    std::function<void(ScriptedDialog&)> scenario_;
};

class PlayerDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh script for each test, so answers and logged commands do not carry over.
        g_script = StandInScript {};
        ASSERT_TRUE(AfxOleInit());
        AfxEnableControlContainer();
    }
    void TearDown() override { OleUninitialize(); }

    // Runs the dialog with the scenario; its DoModal result.
    INT_PTR Run(std::function<void(ScriptedDialog&)> scenario)
    {
        ScriptedDialog dialog(std::move(scenario));
        return dialog.DoModal();
    }

    // Its name is the first field of each logged message box line checked in the last test.
    CWinApp app {"ReelhouseTest"};
};

TEST_F(PlayerDialogTest, ListsStartOnShrinkToFitAndNormalSpeedWithoutTellingThePlayer)
{
    RegisterStandIn(kStandInPlayerClsid);
    std::vector<std::string> scales, rates;
    LRESULT scale = -2, rate = -2;
    bool sliderEnabled = true;
    // Start-up only fills the lists and starts the timer, so the player must have received no
    // command at all.
    EXPECT_EQ(Run([&](ScriptedDialog& dialog) {
                  char text[64];
                  for (LRESULT i = 0; i < dialog.Item(IDC_SCALE, CB_GETCOUNT); ++i) {
                      dialog.Item(IDC_SCALE, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                      scales.push_back(text);
                  }
                  for (LRESULT i = 0; i < dialog.Item(IDC_RATE, CB_GETCOUNT); ++i) {
                      dialog.Item(IDC_RATE, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                      rates.push_back(text);
                  }
                  scale = dialog.Item(IDC_SCALE, CB_GETCURSEL);
                  rate = dialog.Item(IDC_RATE, CB_GETCURSEL);
                  sliderEnabled = dialog.SliderEnabled();
              }),
              IDCANCEL);
    EXPECT_EQ(scales, (Commands {"-1 Zoom To Fit", " 0 Shrink To Fit", " 1", " 2", " 3", " 4", " 5", " 6"}));
    EXPECT_EQ(rates, (Commands {" 50% (half speed)", "100% (normal speed)", "200% (double speed)"}));
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(rate, 1);
    // The slider stays disabled until a seekable file is taken.
    EXPECT_FALSE(sliderEnabled);
    EXPECT_EQ(g_script.commands, Commands {});
}

TEST_F(PlayerDialogTest, ScaleAndRateEntriesPassTheirExactValues)
{
    RegisterStandIn(kStandInPlayerClsid);
    Run([](ScriptedDialog& dialog) {
        // All 8 scale entries and all 3 rate entries in order, so the log shows each index's exact
        // value.
        for (WPARAM entry = 0; entry < 8; ++entry)
            dialog.Item(IDC_SCALE, FLXM_USERSELECT, entry);
        for (WPARAM entry = 0; entry < 3; ++entry)
            dialog.Item(IDC_RATE, FLXM_USERSELECT, entry);
    });
    EXPECT_EQ(g_script.commands,
              (Commands {"SetZoom -1", "SetZoom 0", "SetZoom 1", "SetZoom 2", "SetZoom 3", "SetZoom 4", "SetZoom 5",
                         "SetZoom 6", "SetRate 0.5", "SetRate 1", "SetRate 2"}));
}

TEST_F(PlayerDialogTest, ANewFileResetsTheListsWithoutTellingThePlayer)
{
    RegisterStandIn(kStandInPlayerClsid);
    LRESULT scale = -2, rate = -2;
    std::string shownPath;
    bool sliderEnabled = false;
    Run([&](ScriptedDialog& dialog) {
        dialog.Item(IDC_SCALE, FLXM_USERSELECT, 4);
        dialog.Item(IDC_RATE, FLXM_USERSELECT, 2);
        // Cleared so that only the commands caused by TakeFile are compared.
        g_script.commands.clear();
        dialog.TakeFile("/videos/first clip.mp4");
        scale = dialog.Item(IDC_SCALE, CB_GETCURSEL);
        rate = dialog.Item(IDC_RATE, CB_GETCURSEL);
        shownPath = dialog.GetDlgItem(IDC_FILE_PATH)->GetWindowText();
        sliderEnabled = dialog.SliderEnabled();
    });
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(rate, 1);
    EXPECT_EQ(shownPath, "/videos/first clip.mp4");
    EXPECT_TRUE(sliderEnabled);
    // Only SetFileName is logged: resetting the lists to index 1 changes the display and tells the
    // player nothing.
    EXPECT_EQ(g_script.commands, Commands {"SetFileName /videos/first clip.mp4"});
}

TEST_F(PlayerDialogTest, TheSliderFollowsThePositionWhileThePlayerTracks)
{
    RegisterStandIn(kStandInPlayerClsid);
    const struct {
        VARIANT_BOOL tracking;
        LONG position, duration;
        LRESULT slider;
    } cases[] = {
        {VARIANT_TRUE, 250, 1000, 25},   {VARIANT_TRUE, 999, 1000, 99},    // truncated toward zero
        {VARIANT_TRUE, 250, 0, 0},                                         // no length: the start
        {VARIANT_TRUE, 1000, 1000, 100}, {VARIANT_FALSE, 500, 1000, 100},  // not tracking: the slider stays
    };
    Run([&](ScriptedDialog& dialog) {
        dialog.TakeFile("/videos/clip.mp4");
        for (const auto& test : cases) {
            g_script.tracking = test.tracking;
            g_script.position = test.position;
            g_script.duration = test.duration;
            // 250 ms spans at least two 100 ms periods, so at least one tick reads the new script
            // values.
            ServeFor(250);  // at least two timer periods
            EXPECT_EQ(dialog.Slider(), test.slider)
                << "position " << test.position << " of " << test.duration << ", tracking " << test.tracking;
        }
    });
    EXPECT_EQ(g_script.commands, Commands {"SetFileName /videos/clip.mp4"}) << "following the player never seeks it";
}

TEST_F(PlayerDialogTest, MovingTheSliderSeeksUnlessThePlayerBlocksIt)
{
    RegisterStandIn(kStandInPlayerClsid);
    const struct {
        bool answers;
        VARIANT_BOOL blocked;
        LONG duration;
        LRESULT slider;
        Commands expected;
    } cases[] = {
        {true, VARIANT_FALSE, 1000, 40, {"SetPosition 400"}},
        {true, VARIANT_FALSE, 30000000, 100, {"SetPosition 30000000"}},
        {true, VARIANT_FALSE, 0, 70, {"SetPosition 0"}},
        {true, VARIANT_TRUE, 1000, 40, {}},
        {false, VARIANT_FALSE, 1000, 40, {}},  // no answer counts as blocked
    };
    // Each case gets a fresh script and a fresh dialog; tracking is off so that the timer never
    // moves the slider during the drag.
    for (const auto& test : cases) {
        g_script = StandInScript {};
        g_script.tracking = VARIANT_FALSE;
        g_script.answerSeekBlocked = test.answers;
        g_script.seekBlocked = test.blocked;
        g_script.duration = test.duration;
        Run([&](ScriptedDialog& dialog) {
            dialog.TakeFile("/videos/clip.mp4");
            // Cleared after TakeFile so that only the drag's seek, if any, is compared.
            g_script.commands.clear();
            dialog.DragSlider(test.slider);
        });
        EXPECT_EQ(g_script.commands, test.expected) << "slider at " << test.slider << " of " << test.duration
                                                    << ", blocked " << test.blocked << ", answers " << test.answers;
    }
}

TEST_F(PlayerDialogTest, AnUnseekableFileDisablesTheSlider)
{
    RegisterStandIn(kStandInPlayerClsid);
    // An unseekable file disables the slider, and OnHScroll returns for a disabled slider, so the
    // drag cannot seek.
    g_script.seekable = VARIANT_FALSE;
    g_script.duration = 1000;
    bool enabled = true;
    Run([&](ScriptedDialog& dialog) {
        dialog.TakeFile("/videos/stream.h264");
        enabled = dialog.SliderEnabled();
        g_script.commands.clear();
        dialog.DragSlider(50);
    });
    EXPECT_FALSE(enabled);
    EXPECT_EQ(g_script.commands, Commands {});
}

TEST_F(PlayerDialogTest, ButtonsCommandThePlayerAndStopPutsTheSliderAtZeroAtOnce)
{
    RegisterStandIn(kStandInPlayerClsid);
    LRESULT beforeStop = -1, afterStop = -1;
    Run([&](ScriptedDialog& dialog) {
        dialog.TakeFile("/videos/clip.mp4");
        g_script.position = 600;
        g_script.duration = 1000;
        dialog.Item(IDC_PLAY, BM_CLICK);
        // Waits up to 2000 ms for a tick to show 600 of 1000, which is 60.
        ServeUntil([&] { return dialog.Slider() == 60; }, 2000);
        beforeStop = dialog.Slider();
        dialog.Item(IDC_PAUSE, BM_CLICK);
        dialog.Item(IDC_STOP, BM_CLICK);
        // Read right after the click: OnStop resets the slider itself while the script still
        // reports 600.
        afterStop = dialog.Slider();  // whatever the player still reports
    });
    EXPECT_EQ(beforeStop, 60);
    EXPECT_EQ(afterStop, 0);
    EXPECT_EQ(g_script.commands, (Commands {"SetFileName /videos/clip.mp4", "StartPlay", "PausePlay", "StopPlay"}));
}

TEST_F(PlayerDialogTest, ThePlayerCoversTheClientAreaLessTheMargins)
{
    RegisterStandIn(kStandInPlayerClsid);
    RECT client {}, player {}, dialogWindow {};
    Run([&](ScriptedDialog& dialog) {
        ::GetClientRect(dialog.m_hWnd, &client);
        ::GetWindowRect(dialog.m_hWnd, &dialogWindow);
        ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, IDC_PLAYER), &player);
    });
    // Headless windows have no frame: window and client coordinates coincide.
    EXPECT_EQ(player.left - dialogWindow.left, 2);
    // Each margin is the sum used in CreatePlayer: 1 + 1 = 2 at the sides, 96 + 1 = 97 at the top
    // and 64 + 1 = 65 at the bottom.
    EXPECT_EQ(player.top - dialogWindow.top, 97);
    EXPECT_EQ(player.right - dialogWindow.left, client.right - 2);
    EXPECT_EQ(player.bottom - dialogWindow.top, client.bottom - 65);
}

TEST_F(PlayerDialogTest, WithoutAPlayerTheProgramSaysSoAndEnds)
{
    // A log file per process id, read back below as one line per message box, title and text
    // separated by a tab.
    const std::string log = std::filesystem::temp_directory_path() / ("reelhouse-boxes-" + std::to_string(::getpid()));
    ::setenv("FLX_MESSAGE_BOX_LOG", log.c_str(), 1);
    // Not registered at all; then a control that is hostable but offers no IPlayerControl.
    for (const char* clsid : {static_cast<const char*>(nullptr), kStandInNoPlayerClsid}) {
        SCOPED_TRACE(clsid ? clsid : "unregistered");
        // The previous iteration's log is removed so that only this run's box is read.
        std::filesystem::remove(log);
        if (clsid)
            RegisterStandIn(clsid);
        bool scenarioRan = false;
        // DoModal returns 0 because OnInitDialog called EndDialog(0) after CreatePlayer failed.
        EXPECT_EQ(Run([&](ScriptedDialog&) { scenarioRan = true; }), 0);
        EXPECT_FALSE(scenarioRan) << "the dialog ends as soon as its start-up is over";
        std::ifstream boxes(log);
        std::string line;
        std::getline(boxes, line);
        // Only the first line is checked, so a single failure message must come first.
        EXPECT_EQ(line, "ReelhouseTest\tCan't create Corvale control");
    }
    ::unsetenv("FLX_MESSAGE_BOX_LOG");
    std::filesystem::remove(log);
}

}  // namespace
