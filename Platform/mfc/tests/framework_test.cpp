// The application framework headless: a dialog class from a template with a message map, its
// defaults, timers and data exchange, and message boxes recorded through the platform setting.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework_test_ids.h"
#include "mfc/afxwin.h"

namespace {

// What the dialog's handlers saw, in order.
struct Trace {
    // Handler events in arrival order, timer ticks included.
    std::vector<std::string> events;
    // exchangesOut counts exchanges with m_bSaveAndValidate set, exchangesIn the others.
    int exchangesIn = 0;
    int exchangesOut = 0;
};

// The user's actions, run from the dialog's third timer tick, while DoModal waits.
using Script = std::function<void(CDialog&)>;

class PlayerDialog : public CDialog {
public:
    PlayerDialog(Trace& trace, Script script) : CDialog(IDD_PLAYER), trace_(trace), script_(std::move(script)) {}

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Three scale entries, with the second, index 1, selected at start.
        for (const char* entry : {"-1 Zoom To Fit", " 0 Shrink To Fit", " 1"})
            GetDlgItem(IDC_SCALE)->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        GetDlgItem(IDC_SCALE)->SendMessage(CB_SETCURSEL, 1, 0);
        // Slider range 0..100; the thumb track to 250 is reported as 100, inside this range.
        GetDlgItem(IDC_SLIDER)->SendMessage(TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        GetDlgItem(IDC_SLIDER)->EnableWindow(TRUE);
        // Ticks every 10 ms drive the script from within DoModal's loop.
        SetTimer(kTimer, kTimerMs);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* exchange) override
    {
        ++(exchange->m_bSaveAndValidate ? trace_.exchangesOut : trace_.exchangesIn);
    }
    void OnTimer(UINT_PTR id)
    {
        if (id != kTimer)
            return;
        trace_.events.push_back("timer");
        // The timer stops before the script runs, so exactly three ticks are recorded even while
        // the script's messages are handled.
        if (++ticks_ == 3) {
            KillTimer(kTimer);
            script_(*this);
        }
    }
    void OnHScroll(UINT code, UINT position, CScrollBar* bar)
    {
        // Records code, position and the bar's control id, 0 when no bar comes with the message.
        trace_.events.push_back("hscroll " + std::to_string(code) + " " + std::to_string(position) + " " +
                                std::to_string(bar ? bar->GetDlgCtrlID() : 0));
    }
    void OnPlay() { trace_.events.push_back("play"); }
    void OnScale()
    {
        trace_.events.push_back("scale " + std::to_string(GetDlgItem(IDC_SCALE)->SendMessage(CB_GETCURSEL)));
    }

    static constexpr UINT_PTR kTimer = 1;
    static constexpr UINT kTimerMs = 10;

private:
    Trace& trace_;
    Script script_;
    int ticks_ = 0;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PlayerDialog, CDialog)
ON_WM_TIMER()
ON_WM_HSCROLL()
ON_BN_CLICKED(IDC_PLAY, OnPlay)
ON_CBN_SELCHANGE(IDC_SCALE, OnScale)
END_MESSAGE_MAP()

std::vector<std::string> WithoutTimers(const std::vector<std::string>& events)
{
    // Timer ticks interleave with the script's events, so they are dropped before comparing the
    // order.
    std::vector<std::string> kept;
    for (const auto& event : events)
        if (event != "timer")
            kept.push_back(event);
    return kept;
}

TEST(Framework, MessageMapRoutesClicksSelectionsScrollsAndTimersWhileDoModalWaits)
{
    CWinApp app("FrameworkTest");
    Trace trace;
    // Atomic: written on the other thread, read here after join.
    std::atomic<LRESULT> fromOtherThread {0};
    std::thread other;
    PlayerDialog dialog(trace, [&](CDialog& self) {
        // The script: a click, a user selection of index 2, typed text, then a thumb track, each
        // sent straight to its control.
        self.GetDlgItem(IDC_PLAY)->SendMessage(BM_CLICK);
        self.GetDlgItem(IDC_SCALE)->SendMessage(FLXM_USERSELECT, 2);
        self.GetDlgItem(IDC_SCALE)->SendMessage(FLXM_USERTEXT, 0, reinterpret_cast<LPARAM>("7"));
        // After the typed text CB_GETCURSEL answers -1, no selection, and the text raises no scale
        // event, as the expected list shows.
        trace.events.push_back("cursel " + std::to_string(self.GetDlgItem(IDC_SCALE)->SendMessage(CB_GETCURSEL)));
        self.GetDlgItem(IDC_SLIDER)->SendMessage(FLXM_USERTRACK, TB_THUMBTRACK, 250);
        // Another thread's call is served by the modal loop; then its queued Escape goes through
        // the dialog's keyboard handling to IDCANCEL and the default OnCancel.
        const HWND hwnd = self.m_hWnd;
        // other is captured by reference and must be joined after DoModal; the thread's
        // SendMessageA blocks until the dialog's thread serves it inside DoModal.
        other = std::thread([&fromOtherThread, hwnd] {
            fromOtherThread = SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0);
            PostMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        });
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    other.join();
    // In "hscroll 5 100 1002", 5 is TB_THUMBTRACK, 100 the position held to the range and 1002
    // IDC_SLIDER.
    EXPECT_EQ(WithoutTimers(trace.events),
              (std::vector<std::string> {"play", "scale 2", "cursel -1", "hscroll 5 100 1002"}));
    EXPECT_EQ(std::count(trace.events.begin(), trace.events.end(), "timer"), 3);
    EXPECT_EQ(fromOtherThread.load(), 6);  // "Player"
    EXPECT_EQ(trace.exchangesIn, 1);
    EXPECT_EQ(trace.exchangesOut, 0) << "Cancel reads nothing back";
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "the dialog object forgets its window";
}

TEST(Framework, EnterIsTheDefaultOkWhichExchangesDataBack)
{
    CWinApp app("FrameworkTest");
    Trace trace;
    // Return sent to the dialog selects the default OK button, so DoModal gives IDOK and OK
    // exchanges data out once.
    PlayerDialog dialog(trace, [](CDialog& self) { self.SendMessage(WM_KEYDOWN, VK_RETURN); });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(trace.exchangesOut, 1);
}

TEST(Framework, MessageBoxesAreRecordedWithTheApplicationsName)
{
    const std::string log = testing::TempDir() + "message_boxes.txt";
    // The log is removed first so it holds only this test's two boxes.
    std::remove(log.c_str());
    ::setenv("FLX_MESSAGE_BOX_LOG", log.c_str(), 1);
    {
        CWinApp named("Sightline");
        // The newline in the text is written escaped, as \n, so each box stays one line: name,
        // tab, text.
        EXPECT_EQ(AfxMessageBox("No driver found.\nCheck the camera."), IDOK);
    }
    {
        CWinApp unnamed;
        EXPECT_STREQ(AfxGetAppName(), "mfc_tests") << "the program file's name";
        // With MB_DEFBUTTON2 the default of Yes/No is No, so the recorded box answers IDNO.
        EXPECT_EQ(AfxMessageBox("second", MB_YESNO | MB_DEFBUTTON2), IDNO) << "recorded boxes answer their default";
    }
    ::unsetenv("FLX_MESSAGE_BOX_LOG");
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines,
              (std::vector<std::string> {"Sightline\tNo driver found.\\nCheck the camera.", "mfc_tests\tsecond"}));

    // Headless and not recorded: answered at once instead of waiting for a user who cannot come.
    EXPECT_EQ(MessageBoxA(nullptr, "headless", "caption", MB_OK), IDOK);
}

TEST(Framework, FileDialogFiltersBecomeChooserEntriesAndHeadlessIsCancel)
{
    using Entries = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case {
        const char* filter;
        Entries entries;
    };
    // Filters are text|patterns pairs ended by "||"; patterns split on ';' with empty ones
    // dropped, a missing end is accepted, and empty or null filters give no entries.
    const Case cases[] = {
        {"Video Files (*.avi)|*.avi|All Files (*.*)|*.*||",
         {{"Video Files (*.avi)", {"*.avi"}}, {"All Files (*.*)", {"*.*"}}}},
        {"Movies|*.avi;*.mp4||", {{"Movies", {"*.avi", "*.mp4"}}}},
        {"Unended|*.a;;*.b", {{"Unended", {"*.a", "*.b"}}}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        Entries entries;
        for (const platform::window::FileFilter& entry : CFileDialog::ChooserFilter(c.filter))
            entries.emplace_back(entry.text, entry.patterns);
        EXPECT_EQ(entries, c.entries) << (c.filter ? c.filter : "nullptr");
    }
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "All Files (*.*)|*.*||");
    // Headless, the chooser cancels and leaves the path empty.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetPathName(), "");
}

}  // namespace
