// Dialogs from the templates in this executable's resources (dialogs.rc): layout in pixels,
// WM_INITDIALOG, keyboard handling, the modal loop and what it keeps serving, and failures.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dialog_ids.h"
#include "module/module.h"
#include "window/dialog_template_writer.h"
#include "window/dialogs.h"
#include "window_test_support.h"

namespace {

using window_test::Event;

// The dialog procedure of a test: a std::function in DWLP_USER, installed at WM_INITDIALOG from
// the init parameter.
using DialogHandler = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;

INT_PTR TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The address is stored before the handler runs, so the handler's own WM_INITDIALOG call
    // already finds it in DWLP_USER.
    if (message == WM_INITDIALOG)
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    auto* handler = reinterpret_cast<DialogHandler*>(GetWindowLongPtrA(dialog, DWLP_USER));
    // Routes each message to the DialogHandler whose address came as the WM_INITDIALOG parameter.
    // Messages the dialog gets before WM_INITDIALOG find DWLP_USER still zero and get FALSE, and
    // so does an empty std::function. The handler is only pointed to, so it must outlive the
    // dialog.
    return handler && *handler ? (*handler)(dialog, message, wParam, lParam) : FALSE;
}

LPARAM AsParam(DialogHandler& handler)
{
    // The handler goes by address and is not copied, so keep it alive until the dialog is
    // destroyed.
    return reinterpret_cast<LPARAM>(&handler);
}

std::string TextOf(HWND hwnd)
{
    // Text longer than 255 characters is cut to fit this buffer.
    char buffer[256];
    GetWindowTextA(hwnd, buffer, sizeof buffer);
    return buffer;
}

// A control's rectangle relative to the dialog's client area.
RECT PlaceOf(HWND dialog, HWND control)
{
    RECT outer {}, inner {};
    GetWindowRect(dialog, &outer);
    GetWindowRect(control, &inner);
    // Both rectangles are in screen coordinates. Subtracting the dialog's window-rectangle origin
    // from both corners of the control puts left, top, right and bottom relative to that origin.
    return RECT {inner.left - outer.left, inner.top - outer.top, inner.right - outer.left, inner.bottom - outer.top};
}

TEST(Dialogs, TemplateControlsGetTheirIdsTextsAndConvertedPositions)
{
    // No dialog procedure and no parameter, so the template alone decides what gets built.
    const HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_EVERY_CONTROL), nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr) << GetLastError();
    EXPECT_EQ(TextOf(dialog), "Every control");
    const auto style = static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE));
    // Masks the three caption bits and requires all of them, not just one of them.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_FALSE(IsWindowVisible(dialog)) << "the template does not say WS_VISIBLE";

    // DejaVu Sans 8 pt: 7 x 14 base units, so x * 7 / 4 and y * 14 / 8, rounded.
    RECT client {};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 560);   // 320 DLU
    EXPECT_EQ(client.bottom, 350);  // 200 DLU
    // Traced: 7 * 7 / 4 = 12.25 gives 12, 28 * 14 / 8 = 49, 54 * 7 / 4 = 94.5 rounds up to 95, and
    // 36 * 14 / 8 = 63. This half case is the rounding checked in MulDivRoundsHalfAwayFromZero.
    RECT mapped {7, 28, 54, 36};
    ASSERT_TRUE(MapDialogRect(dialog, &mapped));
    EXPECT_EQ((std::vector<LONG> {mapped.left, mapped.top, mapped.right, mapped.bottom}),
              (std::vector<LONG> {12, 49, 95, 63}));

    struct Expected {
        int id;
        const char* className;
        const char* text;
        LONG x, y, width, height;  // pixels
    };
    // Each entry gives left, top, width and height in pixels. The loop turns PlaceOf's right and
    // bottom into sizes before comparing.
    const Expected expected[] = {
        {IDC_PATH, "Edit", "", 79, 19, 425, 21},          {IDC_STATIC, "Static", "Preview Type:", 12, 49, 82, 14},
        {IDC_SCALE, "ComboBox", "", 105, 46, 140, 175},   {IDC_SLIDER, "msctls_trackbar32", "", 12, 263, 536, 21},
        {IDC_PLAY, "Button", "Play", 273, 298, 88, 28},   {IDOK, "Button", "OK", 368, 298, 88, 28},
        {IDCANCEL, "Button", "Cancel", 460, 298, 88, 28},
    };
    for (const Expected& e : expected) {
        const HWND control = GetDlgItem(dialog, e.id);
        ASSERT_NE(control, nullptr) << e.id;
        EXPECT_EQ(TextOf(control), e.text) << e.id;
        const RECT place = PlaceOf(dialog, control);
        EXPECT_EQ((std::vector<LONG> {place.left, place.top, place.right - place.left, place.bottom - place.top}),
                  (std::vector<LONG> {e.x, e.y, e.width, e.height}))
            << e.id;
        EXPECT_TRUE(GetWindowLongPtrA(control, GWL_STYLE) & WS_CHILD) << e.id;
    }
    // The low two style bits hold the combo box kind (simple, drop-down or drop-down list), and
    // they must be exactly CBS_DROPDOWN.
    EXPECT_EQ(GetWindowLongPtrA(GetDlgItem(dialog, IDC_SCALE), GWL_STYLE) & 0x3, static_cast<LONG_PTR>(CBS_DROPDOWN));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_SLIDER)));
    DestroyWindow(dialog);
}

TEST(Dialogs, TabMovesThroughEnabledTabStopsInTemplateOrder)
{
    std::vector<LPARAM> initParams;
    DialogHandler handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        if (message == WM_INITDIALOG)
            initParams.push_back(lParam);
        // TRUE for WM_INITDIALOG lets the dialog manager put the focus on the first tab stop,
        // which is where the order below starts.
        return message == WM_INITDIALOG ? TRUE : FALSE;
    };
    const HWND dialog =
        CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_EVERY_CONTROL), nullptr, &TestDialogProc, AsParam(handler));
    ASSERT_NE(dialog, nullptr);
    // Exactly one WM_INITDIALOG arrives, and it carries the same address that was passed in.
    ASSERT_EQ(initParams, std::vector<LPARAM> {AsParam(handler)});
    // The slider is disabled, the label no tab stop; hidden controls are skipped too.
    ShowWindow(dialog, SW_SHOW);
    // Five Tab presses from IDC_PATH pass the four other tab stops and wrap round to IDC_PATH on
    // the fifth.
    std::vector<int> order {GetDlgCtrlID(GetFocus())};
    for (int i = 0; i < 5; ++i) {
        // The key is sent to the dialog window itself, not passed through IsDialogMessageA, and it
        // still moves the focus.
        SendMessageA(dialog, WM_KEYDOWN, VK_TAB, 0);
        order.push_back(GetDlgCtrlID(GetFocus()));
    }
    EXPECT_EQ(order, (std::vector<int> {IDC_PATH, IDC_SCALE, IDC_PLAY, IDOK, IDCANCEL, IDC_PATH}));

    // Shift held (its key messages taken from the queue, as a program's loop takes them): backwards.
    auto shift = [&](UINT message) {
        // Only messages taken from the queue update the state GetKeyState reports, so Shift is
        // posted and pumped rather than sent.
        PostMessageA(dialog, message, VK_SHIFT, 0);
        MSG msg;
        // Anything IsDialogMessageA does not consume is dispatched, so the queue ends up empty.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessageA(dialog, &msg))
                DispatchMessageA(&msg);
    };
    shift(WM_KEYDOWN);
    // A negative value means the key is down.
    EXPECT_LT(GetKeyState(static_cast<int>(VK_SHIFT)), 0);
    order = {GetDlgCtrlID(GetFocus())};
    for (int i = 0; i < 3; ++i) {
        SendMessageA(dialog, WM_KEYDOWN, VK_TAB, 0);
        order.push_back(GetDlgCtrlID(GetFocus()));
    }
    shift(WM_KEYUP);
    EXPECT_EQ(GetKeyState(static_cast<int>(VK_SHIFT)), 0);
    SendMessageA(dialog, WM_KEYDOWN, VK_TAB, 0);
    order.push_back(GetDlgCtrlID(GetFocus()));
    // Backwards from IDC_PATH wraps to IDCANCEL, then goes to IDOK and IDC_PLAY. Once Shift is up,
    // one Tab goes forward again from IDC_PLAY to IDOK.
    EXPECT_EQ(order, (std::vector<int> {IDC_PATH, IDCANCEL, IDOK, IDC_PLAY, IDOK}));
    DestroyWindow(dialog);
}

TEST(Dialogs, SetDefIdMovesEnterAndTheDefaultButtonStyle)
{
    std::vector<WORD> commands;
    DialogHandler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND)
            commands.push_back(LOWORD(wParam));
        // Returns TRUE only for WM_COMMAND, which marks each command as handled.
        return message == WM_COMMAND;
    };
    const HWND dialog =
        CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_EVERY_CONTROL), nullptr, &TestDialogProc, AsParam(handler));
    ASSERT_NE(dialog, nullptr);
    // The low four style bits are the button type, which tells BS_DEFPUSHBUTTON apart from
    // BS_PUSHBUTTON.
    auto kind = [&](int id) { return GetWindowLongPtrA(GetDlgItem(dialog, id), GWL_STYLE) & 0xF; };
    EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID)) << "the template's default";

    // DM_SETDEFID both moves the default id and restyles the buttons: the new default gets
    // BS_DEFPUSHBUTTON and the old one falls back to BS_PUSHBUTTON.
    EXPECT_TRUE(SendMessageA(dialog, DM_SETDEFID, IDC_PLAY, 0));
    EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDC_PLAY, DC_HASDEFID));
    EXPECT_EQ(kind(IDC_PLAY), static_cast<LONG_PTR>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(kind(IDOK), static_cast<LONG_PTR>(BS_PUSHBUTTON));
    // Enter produces WM_COMMAND for whichever id is the default now, IDC_PLAY rather than the
    // template's IDOK.
    SendMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(commands, std::vector<WORD> {IDC_PLAY});
    DestroyWindow(dialog);
}

// A dialog class of the program's own: its procedure counts what it sees and leaves the rest to
// DefDlgProcA.
std::atomic<int> g_ownClassMessages {0};

LRESULT OwnDialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Counts every message, including those that come before the dialog procedure gets
    // WM_INITDIALOG. It then hands each one to DefDlgProcA, so the window still behaves as a
    // dialog.
    ++g_ownClassMessages;
    return DefDlgProcA(hwnd, message, wParam, lParam);
}

TEST(Dialogs, TemplateClassIsThePrograms)
{
    WNDCLASSA own {};
    own.lpfnWndProc = &OwnDialogClassProc;
    // DLGWINDOWEXTRA reserves the per-window slots the dialog manager keeps, DWLP_USER among them,
    // which TestDialogProc relies on.
    own.cbWndExtra = DLGWINDOWEXTRA;
    own.lpszClassName = "FlxTestDialogClass";
    ASSERT_NE(RegisterClassA(&own), 0);
    WNDCLASSA plain {};
    // Same extra bytes but DefWindowProcA as the procedure. The template naming this class is
    // expected below to fail with ERROR_INVALID_DATA.
    plain.lpfnWndProc = &DefWindowProcA;
    plain.cbWndExtra = DLGWINDOWEXTRA;
    plain.lpszClassName = "FlxTestNotADialogClass";
    ASSERT_NE(RegisterClassA(&plain), 0);

    int initDialogs = 0;
    DialogHandler handler = [&](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        initDialogs += message == WM_INITDIALOG;
        return FALSE;
    };
    // The counter is global, so it is reset here; otherwise it would carry counts from an earlier
    // run in the same process.
    g_ownClassMessages = 0;
    const HWND dialog =
        CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_OWN_CLASS), nullptr, &TestDialogProc, AsParam(handler));
    ASSERT_NE(dialog, nullptr) << GetLastError();
    // A count above zero only shows that the class procedure ran at least once.
    EXPECT_GT(g_ownClassMessages, 0) << "the class's own procedure runs";
    EXPECT_EQ(initDialogs, 1) << "and the dialog procedure still gets WM_INITDIALOG";
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_PLAY)), "Go");
    DestroyWindow(dialog);

    // A class whose procedure is no dialog's, and a class nobody registered.
    const std::pair<int, DWORD> failures[] = {{IDD_PLAIN_CLASS, ERROR_INVALID_DATA},
                                              {IDD_MISSING_CLASS, ERROR_CANNOT_FIND_WND_CLASS}};
    for (const auto& [id, error] : failures) {
        // Cleared first, so a stale error code from an earlier call cannot make the check pass.
        SetLastError(0);
        EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(id), nullptr, nullptr, 0), nullptr) << id;
        EXPECT_EQ(GetLastError(), error) << id;
    }
    // Unregistered so that a rerun in the same process can register the same names again.
    UnregisterClassA("FlxTestDialogClass", nullptr);
    UnregisterClassA("FlxTestNotADialogClass", nullptr);
}

TEST(Dialogs, EscapeTheCloseBoxAndEnterBecomeCommands)
{
    std::vector<WPARAM> commands;
    DialogHandler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND)
            commands.push_back(wParam);
        return message == WM_COMMAND;
    };
    const HWND dialog =
        CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_EVERY_CONTROL), nullptr, &TestDialogProc, AsParam(handler));
    ASSERT_NE(dialog, nullptr);
    // Escape maps to IDCANCEL, and so does WM_CLOSE. Enter maps to the default button, IDOK in
    // this template, and BM_CLICK sends the clicked button's own id.
    SendMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    SendMessageA(dialog, WM_KEYDOWN, VK_RETURN, 0);
    SendDlgItemMessageA(dialog, IDC_PLAY, BM_CLICK, 0, 0);
    EXPECT_EQ(commands, (std::vector<WPARAM> {IDCANCEL, IDCANCEL, IDOK, IDC_PLAY}));
    EXPECT_TRUE(IsWindow(dialog)) << "WM_CLOSE is a command, it does not destroy the dialog";
    DestroyWindow(dialog);
}

TEST(Dialogs, ModalDialogServesTimersAndOtherThreadsUntilEndDialog)
{
    HWND seenDialog = nullptr;
    std::atomic<int> timers {0};
    Event started;
    DialogHandler handler = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        switch (message) {
        case WM_INITDIALOG:
            seenDialog = dialog;
            // Timer id 1 ticks every 10 ms inside the modal loop that DialogBoxParamA runs after
            // WM_INITDIALOG.
            SetTimer(dialog, 1, 10, nullptr);
            return TRUE;
        case WM_TIMER:
            // The other thread starts only after three ticks, which proves the modal loop is
            // dispatching timers.
            if (++timers == 3)
                started.Set();
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_PLAY)
                EndDialog(dialog, 42);
            return TRUE;
        default:
            return FALSE;
        }
    };
    // DialogBoxParamA disables this owner while its loop runs; the check near the end shows it
    // enabled again.
    const HWND owner = window_test::CreateTestWindow(nullptr, WS_POPUP);
    std::atomic<LRESULT> remoteResult {0};
    std::thread other([&] {
        started.Wait();
        // A call from another thread runs on the dialog's thread while the modal loop waits.
        remoteResult = SendMessageA(seenDialog, WM_GETTEXTLENGTH, 0, 0);
        // The click reaches the dialog's thread as WM_COMMAND with IDC_PLAY, and that ends the
        // dialog with 42.
        SendDlgItemMessageA(seenDialog, IDC_PLAY, BM_CLICK, 0, 0);
    });
    const INT_PTR result =
        DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_EVERY_CONTROL), owner, &TestDialogProc, AsParam(handler));
    other.join();
    EXPECT_EQ(result, 42);
    EXPECT_GE(timers.load(), 3);
    // 13 is the length of the caption "Every control": five letters, a space and seven more.
    EXPECT_EQ(remoteResult.load(), 13);
    EXPECT_FALSE(IsWindow(seenDialog)) << "the modal dialog is destroyed";
    EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
    DestroyWindow(owner);
}

TEST(Dialogs, EndDialogFromAnotherThreadAndQuitEndTheModalLoop)
{
    std::atomic<HWND> seen {nullptr};
    Event shown;
    DialogHandler handler = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            seen = dialog;
            shown.Set();
        }
        return FALSE;
    };
    std::thread ender([&] {
        shown.Wait();
        // EndDialog comes from a thread that does not own the dialog, yet the modal loop must
        // still notice it and return 5.
        EndDialog(seen, 5);
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_OLD_STYLE), nullptr, &TestDialogProc, AsParam(handler)), 5);
    ender.join();

    DialogHandler quitter = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG)
            PostQuitMessage(3);
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_OLD_STYLE), nullptr, &TestDialogProc, AsParam(quitter)),
              -1);
    MSG msg {};
    // Removing WM_QUIT here also keeps it from reaching later tests on this thread.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is posted again for the outer loop";
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST(Dialogs, OldStyleTemplateUsesTheSystemFont)
{
    const HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_OLD_STYLE), nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    // The template names no font, so the system font's 7 x 14 base units apply, the same units
    // GetDialogBaseUnits reports below.
    const RECT place = PlaceOf(dialog, GetDlgItem(dialog, IDC_PLAY));
    EXPECT_EQ((std::vector<LONG> {place.left, place.top, place.right, place.bottom}),
              (std::vector<LONG> {7, 14, 77, 42}));
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(7, 14));
    DestroyWindow(dialog);
}

TEST(Dialogs, WrittenTemplateMakesTheDialogItDescribes)
{
    using platform::window::ControlClass;
    // Takes the style, a width of 120 and a height of 60 in DLU, and a title with non-ASCII
    // characters that must come back unchanged through TextOf. The 10 is the point size the size
    // check below relies on.
    platform::window::DialogTemplateWriter writer(WS_POPUP | WS_CAPTION, 120, 60, "R\u00e9glages \u2013 vid\u00e9o",
                                                  10);
    // Item takes style, x, y, width and height in DLU, then id, class and text. The ids are reused
    // from the resource header whatever their names.
    writer.Item(SS_LEFT, 4, 6, 30, 8, IDC_SCALE, ControlClass::Static, "\u00c9chelle:");
    writer.Item(CBS_DROPDOWNLIST | WS_TABSTOP, 36, 4, 80, 40, IDC_PATH, ControlClass::ComboBox, "");
    writer.Item(WS_TABSTOP, 8, 40, 50, 14, IDC_PLAY, ControlClass::Button, "Play");
    constexpr int kSliderId = 4321;
    writer.Item(TBS_AUTOTICKS, 60, 40, 56, 14, kSliderId, TRACKBAR_CLASSA, "");  // a class by its name
    std::vector<WPARAM> commands;
    DialogHandler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND)
            commands.push_back(wParam);
        return message == WM_COMMAND;
    };

    const HWND dialog = CreateDialogIndirectParamA(nullptr, writer.Data(), nullptr, &TestDialogProc, AsParam(handler));

    ASSERT_NE(dialog, nullptr) << GetLastError();
    EXPECT_EQ(TextOf(dialog), "R\u00e9glages \u2013 vid\u00e9o");
    RECT size {0, 0, 120, 60};
    ASSERT_TRUE(MapDialogRect(dialog, &size));
    // 10-point base units are 8 x 18, so 120 DLU across is 120 * 8 / 4 = 240 pixels.
    EXPECT_EQ(size.right, MulDiv(120, 8, 4)) << "10-point base units: 8 x 18";
    const HWND label = GetDlgItem(dialog, IDC_SCALE);
    const HWND list = GetDlgItem(dialog, IDC_PATH);
    const HWND play = GetDlgItem(dialog, IDC_PLAY);
    ASSERT_TRUE(label && list && play) << "three items with their ids";
    EXPECT_EQ(TextOf(label), "\u00c9chelle:");
    EXPECT_EQ(TextOf(play), "Play");
    // None of the styles passed to Item includes WS_CHILD or WS_VISIBLE, yet every item must carry
    // both.
    for (HWND item : {label, list, play})
        EXPECT_EQ(GetWindowLongPtrA(item, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    const RECT place = PlaceOf(dialog, play);
    // The button at 8, 40 DLU lands at 8 * 8 / 4 = 16 and 40 * 18 / 8 = 90 pixels.
    EXPECT_EQ((std::vector<LONG> {place.left, place.top}), (std::vector<LONG> {MulDiv(8, 8, 4), MulDiv(40, 18, 8)}));
    // 0 is the index of the first string added to the list.
    EXPECT_EQ(SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one")), 0) << "a combo box";
    SendMessageA(play, BM_CLICK, 0, 0);
    EXPECT_EQ(commands, (std::vector<WPARAM> {IDC_PLAY})) << "a button";
    const HWND slider = GetDlgItem(dialog, kSliderId);
    ASSERT_TRUE(slider);
    SendMessageA(slider, TBM_SETRANGEMAX, FALSE, 40);
    // 90 is above the maximum of 40 just set, so the trackbar clamps the position to 40.
    SendMessageA(slider, TBM_SETPOS, FALSE, 90);
    EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 40) << "a trackbar";
    DestroyWindow(dialog);
}

TEST(Dialogs, CreationFailuresLeaveNoWindow)
{
    struct Case {
        LPCSTR name;
        DWORD error;
    };
    const Case cases[] = {
        {MAKEINTRESOURCEA(IDD_BAD_CLASS), ERROR_CANNOT_FIND_WND_CLASS},
        {MAKEINTRESOURCEA(999), ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        // Both creation calls fail without a window. GetLastError is checked after
        // CreateDialogParamA only; DialogBoxParamA is checked only for its -1.
        EXPECT_EQ(CreateDialogParamA(nullptr, c.name, nullptr, nullptr, 0), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(DialogBoxParamA(nullptr, c.name, nullptr, nullptr, 0), -1);
    }
}

TEST(Dialogs, MulDivRoundsHalfAwayFromZero)
{
    struct Case {
        int number, numerator, denominator, result;
    };
    // Traced: 7*7/4 = 12.25 gives 12, 5*7/4 = 8.75 gives 9, and -8.75 gives -9. 2*3/-4 = -1.5
    // gives -2, half away from zero, and a zero denominator gives -1.
    const Case cases[] = {{7, 7, 4, 12}, {5, 7, 4, 9}, {-5, 7, 4, -9}, {1, 1, 0, -1}, {2, 3, -4, -2}};
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << "*" << c.numerator << "/" << c.denominator;
}

}  // namespace
