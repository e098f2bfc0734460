// Control containment: a dialog hosts the test control (tests/test_control) by its ProgID as a
// windowed child, which is deactivated, closed and released with the dialog.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework_test_ids.h"
#include "com/com.h"
#include "mfc/afxwin.h"
#include "module/module.h"
#include "registry/registry.h"
#include "test_control/test_control.h"
#include "testing/class_registration.h"

namespace {

// Events from the test control in call order; each test clears it before the part it checks.
std::vector<std::string> g_events;

}  // namespace

// Called by the test control for each step it takes.
extern "C" __attribute__((visibility("default"))) void ContainmentTestEvent(const char* event)
{
    // Exported with C linkage and default visibility so the control module's weak declaration
    // binds to it; when it is absent the control reports nothing.
    g_events.push_back(event);
}

namespace {

// The first hosted control's id, while the second control uses IDC_PLAY, already a template
// button's id.
constexpr UINT kHostedId = 1006;

void RegisterTestControl()
{
    // Registers the control's CLSID, module and ProgID so CreateControl can resolve the ProgID;
    // the unregistered-ProgID test skips this.
    platform::testing::RegisterStandInClass(kTestHostedControlClsid, MFC_TEST_CONTROL, kTestHostedControlProgId);
}

// What the dialog saw of its hosted control while it was open.
struct Seen {
    BOOL created = FALSE;
    bool foundById = false;
    bool childOfDialog = false;
    bool visible = false;
    RECT place {};
    bool hasUnknown = false;
    bool templateControlFirst = false;
    // Starts TRUE; only the second CreateControl, run when the first succeeded, sets it.
    BOOL unknownCreated = TRUE;
};

class HostDialog : public CDialog {
public:
    HostDialog(const char* progId, Seen& seen, std::function<void(HostDialog&)> then = {})
        : CDialog(IDD_PLAYER), progId_(progId), seen_(seen), then_(std::move(then))
    {
    }

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        const RECT rect {10, 40, 210, 190};
        // Rectangle (10, 40)-(210, 190) in dialog coordinates; the first test expects the hosted
        // window at exactly that offset.
        seen_.created = viewHost.CreateControl(progId_, nullptr, WS_CHILD | WS_VISIBLE, rect, this, kHostedId);
        if (seen_.created) {
            seen_.foundById = GetDlgItem(kHostedId)->m_hWnd == viewHost.m_hWnd;
            seen_.childOfDialog = ::GetParent(viewHost.m_hWnd) == m_hWnd;
            seen_.visible =
                IsWindowVisible(viewHost.m_hWnd) || (GetWindowLongPtrA(viewHost.m_hWnd, GWL_STYLE) & WS_VISIBLE);
            RECT outer {}, inner {};
            ::GetWindowRect(m_hWnd, &outer);
            ::GetWindowRect(viewHost.m_hWnd, &inner);
            // The offset of the control's window rectangle from the dialog's window rectangle,
            // kept as left, top, right, bottom.
            seen_.place = RECT {inner.left - outer.left, inner.top - outer.top, inner.right - outer.left,
                                inner.bottom - outer.top};
            seen_.hasUnknown = viewHost.GetControlUnknown() != nullptr;
            // A second hosted control reusing a template control's id: the template's wins.
            seen_.unknownCreated = second.CreateControl(progId_, nullptr, WS_CHILD, rect, this, IDC_PLAY);
            seen_.templateControlFirst = ::GetDlgItem(m_hWnd, IDC_PLAY) != second.m_hWnd;
            // The callback runs once both controls are up and before the Escape is queued.
            if (then_)
                then_(*this);
        }
        // The queued Escape ends DoModal with IDCANCEL once its loop runs, also when no control
        // was created.
        PostMessageA(m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        return TRUE;
    }

    CWnd viewHost;
    CWnd second;

private:
    const char* progId_;
    Seen& seen_;
    std::function<void(HostDialog&)> then_;
};

// A window's rectangle relative to its parent's client area.
std::vector<LONG> PlaceOf(HWND hwnd)
{
    RECT outer {}, inner {};
    ::GetWindowRect(::GetParent(hwnd), &outer);
    ::GetWindowRect(hwnd, &inner);
    return {inner.left - outer.left, inner.top - outer.top, inner.right - outer.left, inner.bottom - outer.top};
}

TEST(Containment, ControlIsHostedByProgIdAndEndsWithTheDialog)
{
    RegisterTestControl();
    CWinApp app("ContainmentTest");
    ASSERT_TRUE(AfxOleInit());
    AfxEnableControlContainer();
    g_events.clear();
    Seen seen;
    HostDialog dialog(kTestHostedControlProgId, seen);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);

    ASSERT_TRUE(seen.created);
    EXPECT_TRUE(seen.foundById);
    EXPECT_TRUE(seen.childOfDialog);
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ((std::vector<LONG> {seen.place.left, seen.place.top, seen.place.right, seen.place.bottom}),
              (std::vector<LONG> {10, 40, 210, 190}));
    EXPECT_TRUE(seen.hasUnknown);
    EXPECT_TRUE(seen.unknownCreated);
    EXPECT_TRUE(seen.templateControlFirst) << "a lookup by id finds the template's control first";

    // Both controls: activated in place, then deactivated, closed, their site taken and released.
    const std::vector<std::string> life = {"SetClientSite", "DoVerb -5"};
    const std::vector<std::string> end = {"InPlaceDeactivate", "Close 1", "SetClientSite null", "destroyed"};
    // Both controls are created in OnInitDialog, so both activation pairs come first and their
    // four ending events follow when the dialog ends; DoVerb -5 is OLEIVERB_INPLACEACTIVATE and
    // Close 1 is OLECLOSE_NOSAVE.
    std::vector<std::string> expected = life;
    expected.insert(expected.end(), life.begin(), life.end());
    expected.insert(expected.end(), end.begin(), end.end());
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(g_events, expected);
    // Ending the dialog ends its hosted controls, leaving the CWnd without a window or an
    // IUnknown.
    EXPECT_EQ(dialog.viewHost.m_hWnd, nullptr);
    EXPECT_EQ(dialog.viewHost.GetControlUnknown(), nullptr);
    OleUninitialize();
}

TEST(Containment, MovingTheHostAfterActivationReachesTheControl)
{
    RegisterTestControl();
    CWinApp app("ContainmentTest");
    ASSERT_TRUE(AfxOleInit());
    g_events.clear();
    Seen seen;
    std::vector<LONG> placed;
    HostDialog dialog(kTestHostedControlProgId, seen, [&](HostDialog& self) {
        // Clearing here drops the activation events, so the move's SetObjectRects is the first one
        // left.
        g_events.clear();
        self.viewHost.MoveWindow(20, 50, 100, 80);
        placed = PlaceOf(self.viewHost.m_hWnd);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_TRUE(seen.created);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.front(), "SetObjectRects 20 50 120 130") << "the control is told, and places its window";
    // Width 100 and height 80 at (20, 50) give right 120 and bottom 130; the window itself moved,
    // not just the site's rectangle.
    EXPECT_EQ(placed, (std::vector<LONG> {20, 50, 120, 130}));
    OleUninitialize();
}

TEST(Containment, TheControlsWindowClassGoesWithItsModule)
{
    RegisterTestControl();
    CWinApp app("ContainmentTest");
    ASSERT_TRUE(AfxOleInit());
    Seen seen;
    HMODULE control = nullptr;
    WNDCLASSA windowClass {};
    BOOL registeredWhileHosted = FALSE;
    HostDialog dialog(kTestHostedControlProgId, seen, [&](HostDialog&) {
        // Looked up while the control is hosted, when its module is loaded and its window class
        // registered.
        control = GetModuleHandleA(MFC_TEST_CONTROL);
        registeredWhileHosted = GetClassInfoA(control, kTestHostedControlWindowClass, &windowClass);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(registeredWhileHosted);

    OleUninitialize();  // the apartment's end unloads the control's module
    EXPECT_EQ(GetModuleHandleA(MFC_TEST_CONTROL), nullptr);
    EXPECT_FALSE(GetClassInfoA(control, kTestHostedControlWindowClass, &windowClass))
        << "a class left behind would keep a procedure of an unloaded module";
}

TEST(Containment, UnregisteredProgIdFailsCleanly)
{
    CWinApp app("ContainmentTest");
    ASSERT_TRUE(AfxOleInit());
    g_events.clear();
    Seen seen;
    // A ProgID that is never registered: CLSIDFromProgID fails, so no control is made and no event
    // reported.
    HostDialog dialog("Framelynx.NoSuchControl.1", seen);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(seen.created);
    // The CWnd keeps no handle after the failure.
    EXPECT_EQ(dialog.viewHost.m_hWnd, nullptr);
    EXPECT_TRUE(g_events.empty());
    OleUninitialize();
}

}  // namespace
