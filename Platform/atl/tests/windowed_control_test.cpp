// The windowed-control template against a site: what a site that refuses or fails activation
// gets, a second DoVerb, deactivating and activating again, the end of the object, a window of
// the control's own before activation, and the counted window class - gone with the last window,
// also when that window went with its container's window.
//
// The site is scripted (its answers are the faults under test); the windows are the window area's
// own, headless, with a real container window as the site's.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "atl/atl.h"
#include "atl/window_class.h"
#include "atl/windowed_control.h"
#include "testing/result_names.h"

namespace atl_test {
namespace {

using namespace platform::atl;
using Calls = std::vector<std::string>;

// Used only as the template's class ID; the test control is created directly and never registered.
inline constexpr CLSID CLSID_TestWindowed = {
    0x5A7E2001, 0x41C2, 0x4F60, {0x9B, 0x1E, 0x3C, 0x52, 0x7D, 0x10, 0x20, 0x01}};
// Registered in SetUp and unregistered in TearDown, so each test gets a fresh container window
// class.
constexpr char kContainerClass[] = "AtlTestContainer";
// A 100 by 50 rectangle at (10, 20), passed to DoVerb and SetObjectRects as the control's place.
constexpr RECT kPlace {10, 20, 110, 70};

// A control that records its hooks.
class TestControl : public WindowedControl<TestControl, CLSID_TestWindowed> {
public:
    // The name the template registers with the first window and removes with the last; tests check
    // it through ClassRegistered.
    static constexpr char kWindowClass[] = "AtlTestWindowedControl";

    // Which entry is recorded depends on whether creation happened during in-place activation or
    // through EnsureWindow.
    void OnWindowCreated() { hooks.push_back(IsInPlaceActive() ? "created in place" : "created own"); }
    void OnWindowMoved() { hooks.push_back("moved"); }
    void OnWindowDestroying() { hooks.push_back("destroying"); }

    // These expose the template's protected window accessors, so tests can reach a window that
    // GetWindow does not report.
    HWND AnyWindow() const { return Window(); }
    HRESULT MakeOwnWindow() { return EnsureWindow(); }

    Calls hooks;

protected:
    ~TestControl() = default;
};

// A site whose answers a test sets, recording the calls the control makes.
class ScriptedSite : public ObjectRoot<SingleThreaded>, public IOleClientSite, public IOleInPlaceSite {
public:
    static const InterfaceEntry* InterfaceMap()
    {
        // IOleWindow is answered through the IOleInPlaceSite base, which derives from it.
        static constexpr InterfaceEntry kMap[] = {Implements<ScriptedSite, IOleClientSite>(IID_IOleClientSite),
                                                  Implements<ScriptedSite, IOleInPlaceSite>(IID_IOleInPlaceSite),
                                                  Implements<ScriptedSite, IOleWindow, IOleInPlaceSite>(IID_IOleWindow),
                                                  kEndOfMap};
        return kMap;
    }

    // Every answer defaults to S_OK, which makes a cooperative site; each table case overrides
    // some of them.
    HRESULT canActivate = S_OK;
    HRESULT onActivate = S_OK;
    HRESULT getWindow = S_OK;
    HWND window = nullptr;
    Calls calls;

    // IOleClientSite
    HRESULT SaveObject() override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceSite
    HRESULT GetWindow(HWND* hwnd) override
    {
        calls.push_back("GetWindow");
        *hwnd = SUCCEEDED(getWindow) ? window : nullptr;
        return getWindow;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT CanInPlaceActivate() override
    {
        calls.push_back("CanInPlaceActivate");
        return canActivate;
    }
    HRESULT OnInPlaceActivate() override
    {
        calls.push_back("OnInPlaceActivate");
        return onActivate;
    }
    HRESULT OnUIActivate() override { return S_OK; }
    HRESULT GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, RECT*, RECT*, OLEINPLACEFRAMEINFO*) override
    {
        return E_NOTIMPL;
    }
    HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT OnInPlaceDeactivate() override
    {
        calls.push_back("OnInPlaceDeactivate");
        return S_OK;
    }
    HRESULT DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT OnPosRectChange(const RECT*) override { return E_NOTIMPL; }

protected:
    ~ScriptedSite() = default;
};

// What the container window does when it is destroyed; a test sets it.
std::function<void()> g_onContainerDestroy;

// The hook runs on WM_DESTROY, while the container's child windows still exist and are in the
// middle of being destroyed.
LRESULT ContainerProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY && g_onContainerDestroy)
        g_onContainerDestroy();
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool ClassRegistered(const char* name)
{
    WNDCLASSA windowClass {};
    // Checks the class under the module's instance, where the template registers the control's
    // class.
    return GetClassInfoA(ThisModule().Instance(), name, &windowClass) != FALSE;
}

class WindowedControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set up in this order because the site needs the container window and the control is
        // created last.
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = &ContainerProcedure;
        windowClass.lpszClassName = kContainerClass;
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        container_ = CreateWindowExA(0, kContainerClass, "container", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                     nullptr, nullptr);
        ASSERT_NE(container_, nullptr);
        site_ = NewSite();
        ASSERT_HRESULT_EQ(Object<TestControl>::New(control_), S_OK);
    }
    void TearDown() override
    {
        // Cleared first, so destroying the container below does not call into a control that has
        // already been released.
        g_onContainerDestroy = nullptr;
        // Released before the container goes; the last Release deactivates the control and
        // destroys its window.
        control_.Reset();
        // Some tests have already destroyed the container.
        if (IsWindow(container_))
            DestroyWindow(container_);
        EXPECT_TRUE(UnregisterClassA(kContainerClass, nullptr));
        // Every test must end with no control window alive, so this call has to remove the
        // control's class.
        UnregisterUnusedWindowClasses(ThisModule().Instance());
        EXPECT_FALSE(ClassRegistered(TestControl::kWindowClass)) << "a test left the control's class registered";
    }

    RefPtr<Object<ScriptedSite>> NewSite()
    {
        RefPtr<Object<ScriptedSite>> site;
        EXPECT_HRESULT_EQ(Object<ScriptedSite>::New(site), S_OK);
        // The container is the site's window, which GetWindow answers with and activation checks
        // the parent against.
        site->window = container_;
        return site;
    }
    HRESULT Activate(TestControl* control, ScriptedSite* site, LONG verb = OLEIVERB_INPLACEACTIVATE)
    {
        return control->DoVerb(verb, nullptr, site, 0, container_, &kPlace);
    }
    static HWND InPlaceWindow(TestControl* control)
    {
        HWND hwnd = nullptr;
        // Null whenever GetWindow fails, as it does for an inactive control or one holding only
        // its own window.
        return SUCCEEDED(control->GetWindow(&hwnd)) ? hwnd : nullptr;
    }

    HWND container_ = nullptr;
    RefPtr<Object<ScriptedSite>> site_;
    RefPtr<Object<TestControl>> control_;
};

// --- What a site gets ----------------------------------------------------------------------------

struct SiteCase {
    const char* name;
    HRESULT canActivate, onActivate, getWindow;
    // When set, the desktop window is passed as the parent while the site answers with the
    // container.
    bool otherParent;  // the container names a parent window other than the site's
    HRESULT result;
    Calls calls;
};

// Each row gives the site's three answers, the DoVerb result and the exact site calls. For
// example, S_FALSE from CanInPlaceActivate becomes E_FAIL, and nothing else is asked.
const SiteCase kSiteCases[] = {
    {"Agrees", S_OK, S_OK, S_OK, false, S_OK, {"CanInPlaceActivate", "OnInPlaceActivate", "GetWindow"}},
    // A refusal is no activation: the site is not told the control went active.
    {"RefusesWithSFalse", S_FALSE, S_OK, S_OK, false, E_FAIL, {"CanInPlaceActivate"}},
    {"FailsTheQuestion", E_UNEXPECTED, S_OK, S_OK, false, E_UNEXPECTED, {"CanInPlaceActivate"}},
    {"FailsOnInPlaceActivate",
     S_OK,
     E_ACCESSDENIED,
     S_OK,
     false,
     E_ACCESSDENIED,
     {"CanInPlaceActivate", "OnInPlaceActivate"}},
    // After OnInPlaceActivate, every failure tells the site the control is not active after all.
    {"HasNoWindow",
     S_OK,
     S_OK,
     E_FAIL,
     false,
     E_FAIL,
     {"CanInPlaceActivate", "OnInPlaceActivate", "GetWindow", "OnInPlaceDeactivate"}},
    {"IsNotTheParentNamed",
     S_OK,
     S_OK,
     S_OK,
     true,
     E_INVALIDARG,
     {"CanInPlaceActivate", "OnInPlaceActivate", "GetWindow", "OnInPlaceDeactivate"}},
};

// Lets gtest name a case by its name field in failure output.
void PrintTo(const SiteCase& test, std::ostream* out)
{
    *out << test.name;
}

class WhatASiteGets : public WindowedControls, public ::testing::WithParamInterface<SiteCase> {};

TEST_P(WhatASiteGets, ActivationOnlyWhenTheSiteAgreesAndGivesItsWindow)
{
    const SiteCase& test = GetParam();
    site_->canActivate = test.canActivate;
    site_->onActivate = test.onActivate;
    site_->getWindow = test.getWindow;
    // With the desktop as parent, it differs from the container the site reports, which gives
    // E_INVALIDARG after OnInPlaceActivate.
    const HWND parent = test.otherParent ? GetDesktopWindow() : container_;

    EXPECT_HRESULT_EQ(control_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.Get(), 0, parent, &kPlace),
                      test.result);

    EXPECT_EQ(site_->calls, test.calls);
    const HWND window = InPlaceWindow(control_.Get());
    // On success the window is a child of the container and was created during activation.
    if (test.result == S_OK) {
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(GetParent(window), container_);
        EXPECT_EQ(control_->hooks, (Calls {"created in place"}));
    } else {
        // On any failure, no window, hook or class is left behind, and SetObjectRects treats the
        // control as inactive.
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(control_->AnyWindow(), nullptr);
        EXPECT_TRUE(control_->hooks.empty());
        EXPECT_FALSE(ClassRegistered(TestControl::kWindowClass)) << "no window, no class";
        EXPECT_HRESULT_EQ(control_->SetObjectRects(&kPlace, &kPlace), E_UNEXPECTED);
    }
}

// Names each instance after its table row, for example Table/WhatASiteGets/HasNoWindow.
INSTANTIATE_TEST_SUITE_P(Table, WhatASiteGets, ::testing::ValuesIn(kSiteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Activation, again and again ------------------------------------------------------------------

TEST_F(WindowedControls, ASecondDoVerbKeepsTheOneWindowAndTheSiteIsAskedOnce)
{
    ASSERT_HRESULT_EQ(Activate(control_.Get(), site_.Get()), S_OK);
    const HWND first = InPlaceWindow(control_.Get());
    const RefPtr<Object<ScriptedSite>> other = NewSite();

    // On an already active control, SHOW and PRIMARY succeed without a new window and without
    // asking either site.
    EXPECT_HRESULT_EQ(Activate(control_.Get(), site_.Get(), OLEIVERB_SHOW), S_OK);
    EXPECT_HRESULT_EQ(Activate(control_.Get(), other.Get(), OLEIVERB_PRIMARY), S_OK);

    EXPECT_EQ(InPlaceWindow(control_.Get()), first);
    EXPECT_TRUE(IsWindow(first));
    EXPECT_EQ(site_->calls, (Calls {"CanInPlaceActivate", "OnInPlaceActivate", "GetWindow"}));
    EXPECT_TRUE(other->calls.empty());
    EXPECT_EQ(control_->hooks, (Calls {"created in place"}));
    // HIDE is not handled by the template and is reported as E_NOTIMPL.
    EXPECT_HRESULT_EQ(Activate(control_.Get(), site_.Get(), OLEIVERB_HIDE), E_NOTIMPL);
}

TEST_F(WindowedControls, DeactivatedItCanBeActivatedAgainInANewWindow)
{
    ASSERT_HRESULT_EQ(Activate(control_.Get(), site_.Get()), S_OK);
    const HWND first = InPlaceWindow(control_.Get());
    const RECT moved {0, 0, 40, 30};
    // Resizes the in-place window's client area to 40 by 30 and fires the "moved" hook.
    EXPECT_HRESULT_EQ(control_->SetObjectRects(&moved, &moved), S_OK);
    RECT client {};
    ASSERT_TRUE(GetClientRect(first, &client));
    EXPECT_EQ(client.right, 40);
    EXPECT_EQ(client.bottom, 30);

    // Destroys the window, tells the site, and unregisters the class because that window was its
    // only user.
    EXPECT_HRESULT_EQ(control_->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(InPlaceWindow(control_.Get()), nullptr);
    EXPECT_FALSE(ClassRegistered(TestControl::kWindowClass)) << "the class goes with the last window";
    EXPECT_HRESULT_EQ(control_->InPlaceDeactivate(), S_OK) << "deactivating an inactive control does nothing";

    ASSERT_HRESULT_EQ(Activate(control_.Get(), site_.Get()), S_OK);
    EXPECT_NE(InPlaceWindow(control_.Get()), nullptr);
    // The second activation repeats the full three-call sequence, after the one
    // OnInPlaceDeactivate from the first.
    EXPECT_EQ(site_->calls, (Calls {"CanInPlaceActivate", "OnInPlaceActivate", "GetWindow", "OnInPlaceDeactivate",
                                    "CanInPlaceActivate", "OnInPlaceActivate", "GetWindow"}));
    EXPECT_EQ(control_->hooks, (Calls {"created in place", "moved", "destroying", "created in place"}));
}

// --- The window class ----------------------------------------------------------------------------

TEST_F(WindowedControls, TheClassLivesWhileAnyControlHasAWindow)
{
    // Two controls share one class, so the class count must reach zero before the class goes.
    RefPtr<Object<TestControl>> second;
    ASSERT_HRESULT_EQ(Object<TestControl>::New(second), S_OK);
    const RefPtr<Object<ScriptedSite>> secondSite = NewSite();
    EXPECT_FALSE(ClassRegistered(TestControl::kWindowClass));

    ASSERT_HRESULT_EQ(Activate(control_.Get(), site_.Get()), S_OK);
    ASSERT_HRESULT_EQ(Activate(second.Get(), secondSite.Get()), S_OK);
    EXPECT_TRUE(ClassRegistered(TestControl::kWindowClass));

    // Only the first window has gone; the second still uses the class.
    EXPECT_HRESULT_EQ(control_->Close(OLECLOSE_NOSAVE), S_OK);  // Close deactivates too
    EXPECT_TRUE(ClassRegistered(TestControl::kWindowClass)) << "the second control's window still uses it";
    EXPECT_EQ(site_->calls.back(), "OnInPlaceDeactivate");

    const HWND secondWindow = InPlaceWindow(second.Get());
    second.Reset();  // the last Release deactivates
    EXPECT_FALSE(IsWindow(secondWindow));
    EXPECT_EQ(secondSite->calls.back(), "OnInPlaceDeactivate");
    EXPECT_FALSE(ClassRegistered(TestControl::kWindowClass));
}

TEST_F(WindowedControls, AWindowThatWentWithItsContainerLeavesTheClassToTheNextWindowOrTheModulesEnd)
{
    ASSERT_HRESULT_EQ(Activate(control_.Get(), site_.Get()), S_OK);
    // As a framework does: the container deactivates its controls while it is being destroyed.
    g_onContainerDestroy = [&] { control_->InPlaceDeactivate(); };
    ASSERT_TRUE(DestroyWindow(container_));
    g_onContainerDestroy = nullptr;
    EXPECT_EQ(site_->calls.back(), "OnInPlaceDeactivate");
    EXPECT_TRUE(ClassRegistered(TestControl::kWindowClass))
        << "the window was still being destroyed: the class could not go yet";

    // The next window takes the class as it is.
    container_ =
        CreateWindowExA(0, kContainerClass, "again", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(container_, nullptr);
    const RefPtr<Object<ScriptedSite>> site = NewSite();
    ASSERT_HRESULT_EQ(Activate(control_.Get(), site.Get()), S_OK);
    EXPECT_HRESULT_EQ(control_->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(ClassRegistered(TestControl::kWindowClass));

    // Gone with its container again, and then the module's end takes the class.
    ASSERT_HRESULT_EQ(Activate(control_.Get(), site.Get()), S_OK);
    // The same situation again, but this time no new window follows.
    g_onContainerDestroy = [&] { control_->InPlaceDeactivate(); };
    ASSERT_TRUE(DestroyWindow(container_));
    EXPECT_TRUE(ClassRegistered(TestControl::kWindowClass));
    // Stands for the module's end, which removes classes no window uses.
    UnregisterUnusedWindowClasses(ThisModule().Instance());
    EXPECT_FALSE(ClassRegistered(TestControl::kWindowClass));
}

// --- A window of its own -------------------------------------------------------------------------

TEST_F(WindowedControls, AWindowOfItsOwnIsHiddenAndGivesWayToTheInPlaceWindow)
{
    // Creates a window without a site: it is hidden, has no parent and is not reported by
    // GetWindow. A second call reuses it.
    ASSERT_HRESULT_EQ(control_->MakeOwnWindow(), S_OK);
    const HWND own = control_->AnyWindow();
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(IsWindowVisible(own));
    EXPECT_EQ(GetParent(own), nullptr);
    EXPECT_EQ(InPlaceWindow(control_.Get()), nullptr) << "not the container's business";
    EXPECT_HRESULT_EQ(control_->MakeOwnWindow(), S_OK);
    EXPECT_EQ(control_->AnyWindow(), own);

    // Activation destroys the control's own window and replaces it with one in the container.
    ASSERT_HRESULT_EQ(Activate(control_.Get(), site_.Get()), S_OK);
    EXPECT_FALSE(IsWindow(own));
    EXPECT_EQ(control_->AnyWindow(), InPlaceWindow(control_.Get()));
    EXPECT_EQ(control_->hooks, (Calls {"created own", "destroying", "created in place"}));
}

}  // namespace
}  // namespace atl_test
