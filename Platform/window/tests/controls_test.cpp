// The common controls headless: their messages, the notifications they send their parent, and
// the repaints they ask of a display back end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window/controls.h"
#include "window_test_support.h"

namespace {

using window_test::CreateTestWindow;
using window_test::Handler;

// A notification as the parent received it.
struct Notice {
    // For WM_COMMAND, id and code are the low and high words of wParam; for WM_HSCROLL the same
    // words hold the scroll code and the thumb position, as the trackbar tests compare them.
    UINT message;
    WORD id;
    WORD code;
    HWND from;
    // Defaulted equality lets whole vectors of notices be compared with EXPECT_EQ.
    bool operator==(const Notice&) const = default;
};

// A parent window that records WM_COMMAND and WM_HSCROLL, with controls created inside it.
class ControlHost {
public:
    // handler_ is declared before parent_, so it is constructed first and the parent window is
    // created with a live handler; the lambda records the two messages and returns nullopt for
    // every message.
    ControlHost()
        : handler_([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
              if (message == WM_COMMAND || message == WM_HSCROLL)
                  notices_.push_back(Notice {message, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
              return std::nullopt;
          }),
          parent_(CreateTestWindow(&handler_, WS_POPUP))
    {
    }
    ~ControlHost() { DestroyWindow(parent_); }

    // Creates a visible child at a fixed 100 x 14 place; the control id travels in the HMENU
    // argument, which is what GetDlgCtrlID and GetDlgItem later find.
    HWND Add(LPCSTR className, DWORD style, int id, LPCSTR text = "")
    {
        return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, 20, 100, 14, parent_,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
    HWND Parent() const { return parent_; }
    // Hands over the notices recorded since the last call and leaves the list empty, so each check
    // sees only what its own steps caused.
    std::vector<Notice> Take() { return std::exchange(notices_, {}); }

private:
    std::vector<Notice> notices_;
    Handler handler_;
    HWND parent_;
};

std::string TextOf(HWND hwnd)
{
    // The buffer is ample for the captions these tests set.
    char buffer[256];
    GetWindowTextA(hwnd, buffer, sizeof buffer);
    return buffer;
}

TEST(Controls, EveryControlClassExistsWithoutRegistration)
{
    InitCommonControls();
    ControlHost host;
    // Both the class constants and hand-written names in other case are expected to resolve to
    // built-in control classes, with no registration by the test.
    for (LPCSTR name : {WC_BUTTONA, WC_STATICA, WC_EDITA, WC_COMBOBOXA, TRACKBAR_CLASSA, "button", "COMBOBOX"}) {
        const HWND control = host.Add(name, 0, 7, "caption");
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(TextOf(control), "caption") << name;
        EXPECT_EQ(GetDlgCtrlID(control), 7) << name;
        DestroyWindow(control);
    }
}

TEST(Controls, ButtonClickNotifiesTheParentUnlessDisabled)
{
    ControlHost host;
    const HWND button = host.Add(WC_BUTTONA, BS_PUSHBUTTON, 1003, "Play");
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(host.Take(), (std::vector<Notice> {{WM_COMMAND, 1003, BN_CLICKED, button}}));

    // EnableWindow returns whether the window was disabled before, so FALSE here means it had been
    // enabled.
    EXPECT_FALSE(EnableWindow(button, FALSE)) << "it was enabled";
    EXPECT_FALSE(IsWindowEnabled(button));
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_TRUE(host.Take().empty());
    EXPECT_TRUE(EnableWindow(button, TRUE)) << "it was disabled";
}

TEST(Controls, AutoCheckBoxTogglesOnClickAndKeepsAProgramsCheck)
{
    ControlHost host;
    const HWND box = host.Add(WC_BUTTONA, BS_AUTOCHECKBOX, 1004, "Auto");
    const HWND push = host.Add(WC_BUTTONA, BS_PUSHBUTTON, 1005, "Play");
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));

    // Each click flips the check and sends its own BN_CLICKED, hence two notices for two clicks.
    SendMessageA(box, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    SendMessageA(box, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    EXPECT_EQ(host.Take(),
              (std::vector<Notice> {{WM_COMMAND, 1004, BN_CLICKED, box}, {WM_COMMAND, 1004, BN_CLICKED, box}}));

    // A check set by BM_SETCHECK changes the state without telling the parent.
    SendMessageA(box, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_TRUE(host.Take().empty()) << "a program's check is not notified";
    // A click on a push button notifies but leaves BM_GETCHECK at BST_UNCHECKED.
    SendMessageA(push, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(push, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED))
        << "a push button has no check";
}

TEST(Controls, ComboBoxListSelectionAndTypedText)
{
    ControlHost host;
    const HWND combo = host.Add(WC_COMBOBOXA, CBS_DROPDOWN, 1007);
    for (LPCSTR entry : {"-1 Zoom To Fit", " 0 Shrink To Fit", " 1"})
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "nothing selected at first";

    // CB_SETCURSEL returns the chosen index and copies the entry into the control's text.
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(TextOf(combo), " 0 Shrink To Fit");
    EXPECT_TRUE(host.Take().empty()) << "a program's selection is not notified";

    char entry[32];
    // The return is the entry's length: " 1" is 2 characters.
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(entry)), 2);
    EXPECT_STREQ(entry, " 1");
    // Entry 0, "-1 Zoom To Fit", is 14 characters long.
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXTLEN, 0, 0), 14);
    // Index 3 is past the three-entry list, so the copy fails with CB_ERR.
    EXPECT_EQ(SendMessageA(combo, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(entry)), CB_ERR);

    // The user picks an entry, then types into the edit field.
    EXPECT_EQ(SendMessageA(combo, FLXM_USERSELECT, 2, 0), 2);
    // Typed text is accepted (TRUE), sends CBN_EDITCHANGE after the CBN_SELCHANGE of the pick, and
    // replaces the text.
    EXPECT_EQ(SendMessageA(combo, FLXM_USERTEXT, 0, reinterpret_cast<LPARAM>("7")), TRUE);
    EXPECT_EQ(host.Take(), (std::vector<Notice> {{WM_COMMAND, 1007, CBN_SELCHANGE, combo},
                                                 {WM_COMMAND, 1007, CBN_EDITCHANGE, combo}}));
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "typed text leaves no selection";
    EXPECT_EQ(TextOf(combo), "7");

    // Index 5 is at or past the count of 3, so the selection is refused.
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 5, 0), CB_ERR) << "beyond the list";
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST(Controls, DropDownListTakesNoTypedText)
{
    ControlHost host;
    const HWND list = host.Add(WC_COMBOBOXA, CBS_DROPDOWNLIST, 1);
    SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
    SendMessageA(list, CB_SETCURSEL, 0, 0);
    // A drop-down list has no edit field, so typed text is refused and selection 0 stays.
    EXPECT_EQ(SendMessageA(list, FLXM_USERTEXT, 0, reinterpret_cast<LPARAM>("typed")), FALSE);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 0);
}

TEST(Controls, TrackbarPositionStaysWithinItsRange)
{
    ControlHost host;
    const HWND slider = host.Add(TRACKBAR_CLASSA, TBS_AUTOTICKS, 1002);
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT position;
    };
    // Each row sends one message and then reads the position, so each expectation depends on the
    // rows before it: 5000 is held at the maximum 1000, -3 at the minimum 0, lowering the maximum
    // to 500 pulls 900 down to 500, and raising the minimum to 600 pushes it up to 600.
    const Case cases[] = {
        {TBM_SETRANGE, TRUE, MAKELPARAM(0, 1000), 0},
        {TBM_SETPOS, TRUE, 400, 400},
        {TBM_SETPOS, FALSE, 5000, 1000},
        {TBM_SETPOS, TRUE, -3, 0},
        {TBM_SETPOS, TRUE, 900, 900},
        {TBM_SETRANGEMAX, TRUE, 500, 500},
        {TBM_SETRANGEMIN, TRUE, 600, 600},
    };
    for (const Case& c : cases) {
        SendMessageA(slider, c.message, c.wParam, c.lParam);
        // The message is printed in hex to say which row failed.
        EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), c.position) << std::hex << c.message << " " << c.lParam;
    }
    EXPECT_EQ(SendMessageA(slider, TBM_GETRANGEMIN, 0, 0), 600);
}

TEST(Controls, TrackbarDragSendsHorizontalScrollForEveryMove)
{
    ControlHost host;
    const HWND slider = host.Add(TRACKBAR_CLASSA, TBS_AUTOTICKS, 1002);
    SendMessageA(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
    // The move to 150 lies past the range 0 to 100, so its notice carries 100, the clamped
    // position.
    for (LPARAM position : {10, 20, 150})
        SendMessageA(slider, FLXM_USERTRACK, TB_THUMBTRACK, position);
    SendMessageA(slider, FLXM_USERTRACK, TB_THUMBPOSITION, 100);
    SendMessageA(slider, FLXM_USERTRACK, TB_ENDTRACK, 100);
    // The position rides in the high word of wParam; TB_ENDTRACK carries 0 there.
    EXPECT_EQ(host.Take(), (std::vector<Notice> {{WM_HSCROLL, TB_THUMBTRACK, 10, slider},
                                                 {WM_HSCROLL, TB_THUMBTRACK, 20, slider},
                                                 {WM_HSCROLL, TB_THUMBTRACK, 100, slider},
                                                 {WM_HSCROLL, TB_THUMBPOSITION, 100, slider},
                                                 {WM_HSCROLL, TB_ENDTRACK, 0, slider}}));
    EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 100);

    EnableWindow(slider, FALSE);
    // A disabled slider refuses the move with FALSE, sends nothing and keeps position 100.
    EXPECT_EQ(SendMessageA(slider, FLXM_USERTRACK, TB_THUMBTRACK, 50), FALSE);
    EXPECT_TRUE(host.Take().empty()) << "a disabled slider does not move";
    EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 100);
}

TEST(Controls, ReadOnlyEditRefusesTypedTextButTakesTheProgramsText)
{
    ControlHost host;
    const HWND edit = host.Add(WC_EDITA, ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, 1000);
    // A read-only edit refuses typed text, though SetDlgItemTextA still sets its text.
    EXPECT_EQ(SendMessageA(edit, FLXM_USERTEXT, 0, reinterpret_cast<LPARAM>("typed")), FALSE);
    EXPECT_TRUE(SetDlgItemTextA(host.Parent(), 1000, "/videos/clip.avi"));
    char buffer[64];
    // 16 is the length of "/videos/clip.avi", without the terminator.
    EXPECT_EQ(GetDlgItemTextA(host.Parent(), 1000, buffer, sizeof buffer), 16u);
    EXPECT_STREQ(buffer, "/videos/clip.avi");
    SendMessageA(edit, EM_SETREADONLY, FALSE, 0);
    EXPECT_EQ(SendMessageA(edit, FLXM_USERTEXT, 0, reinterpret_cast<LPARAM>("typed")), TRUE);
    // Only the typed text, accepted once EM_SETREADONLY cleared the flag, produced EN_CHANGE; the
    // program's text did not.
    EXPECT_EQ(host.Take(), (std::vector<Notice> {{WM_COMMAND, 1000, EN_CHANGE, edit}}));
}

TEST(Controls, DialogItemHelpersFindChildrenById)
{
    ControlHost host;
    const HWND slider = host.Add(TRACKBAR_CLASSA, 0, 1002);
    EXPECT_EQ(GetDlgItem(host.Parent(), 1002), slider);
    SendDlgItemMessageA(host.Parent(), 1002, TBM_SETPOS, TRUE, 42);
    EXPECT_EQ(SendDlgItemMessageA(host.Parent(), 1002, TBM_GETPOS, 0, 0), 42);
    // No child has id 9999, so the message yields 0 and setting its text fails.
    EXPECT_EQ(SendDlgItemMessageA(host.Parent(), 9999, TBM_GETPOS, 0, 0), 0);
    EXPECT_FALSE(SetDlgItemTextA(host.Parent(), 9999, "x"));
}

// Counts what a display back end is asked to repaint.
class RepaintProbe final : public platform::testing::QuietDisplay {
public:
    // Installs itself as the display back end for its lifetime, so it must be created before the
    // windows whose repaints it counts, and it removes itself on destruction.
    RepaintProbe() { platform::window::SetDisplayBackend(this); }
    ~RepaintProbe() { platform::window::SetDisplayBackend(nullptr); }
    std::vector<HWND> invalidated;
    std::vector<HWND> focused;

    // Records each window the back end is asked to repaint, in order, for the tests to compare.
    void Invalidate(HWND hwnd) override { invalidated.push_back(hwnd); }
    void FocusChanged(HWND hwnd) override { focused.push_back(hwnd); }
};

TEST(Controls, StateChangesAskForARepaintOnlyWhenRedrawIsAsked)
{
    RepaintProbe probe;
    ControlHost host;
    const HWND slider = host.Add(TRACKBAR_CLASSA, 0, 1002);
    // With wParam FALSE the position changes without a repaint request; with TRUE the slider alone
    // is invalidated once.
    SendMessageA(slider, TBM_SETPOS, FALSE, 10);
    EXPECT_TRUE(probe.invalidated.empty());
    SendMessageA(slider, TBM_SETPOS, TRUE, 20);
    EXPECT_EQ(probe.invalidated, std::vector<HWND> {slider});
}

TEST(Controls, FocusMovesBetweenWindowsOfTheThread)
{
    RepaintProbe probe;
    window_test::MessageLog log;
    Handler record = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_SETFOCUS || message == WM_KILLFOCUS)
            log.Add(hwnd, message);
        return std::nullopt;
    };
    const HWND first = CreateTestWindow(&record);
    const HWND second = CreateTestWindow(&record);
    // No window had the focus before, so the first SetFocus returns null and each later one
    // returns the previous holder.
    EXPECT_EQ(SetFocus(first), nullptr);
    EXPECT_EQ(SetFocus(second), first);
    EXPECT_EQ(GetFocus(), second);
    // Disabling the focused window takes its focus away, so GetFocus turns null and SetFocus on it
    // is refused.
    EnableWindow(second, FALSE);
    EXPECT_EQ(GetFocus(), nullptr) << "a disabled window loses the focus";
    EXPECT_EQ(SetFocus(second), nullptr);
    EXPECT_EQ(GetFocus(), nullptr) << "a disabled window cannot take it";
    EXPECT_EQ(log.MessagesOf(first), (std::vector<UINT> {WM_SETFOCUS, WM_KILLFOCUS}));
    EXPECT_EQ(log.MessagesOf(second), (std::vector<UINT> {WM_SETFOCUS, WM_KILLFOCUS}));
    // The back end hears of first and then second taking the focus, and of nothing when second
    // loses it.
    EXPECT_EQ(probe.focused, (std::vector<HWND> {first, second}));
    DestroyWindow(first);
    DestroyWindow(second);
}

}  // namespace
