// WindowedControl<Control, Clsid>: the control's side of in-place embedding (ole/oleidl.h),
// written once - IOleObject, and IOleInPlaceObject with IOleWindow, over a window of the
// control's own class that lives as a child of the container site's window.
//
// Model. A control derives from WindowedControl<Control, CLSID_Control>, which brings
// ObjectRoot<SingleThreaded>, and from its own interfaces; it names its window class. The
// template's interface map lists the three embedding interfaces; a control with interfaces of its
// own hides it with a map that lists them too:
//
//     class Sample : public WindowedControl<Sample, CLSID_Sample>, public ISample {
//     public:
//         static constexpr char kWindowClass[] = "SampleControl";
//         static const InterfaceEntry* InterfaceMap()
//         {
//             static constexpr InterfaceEntry kMap[] = {
//                 Implements<Sample, ISample>(IID_ISample),
//                 Implements<Sample, IOleObject>(IID_IOleObject),
//                 Implements<Sample, IOleInPlaceObject>(IID_IOleInPlaceObject),
//                 Implements<Sample, IOleWindow, IOleInPlaceObject>(IID_IOleWindow), kEndOfMap};
//             return kMap;
//         }
//         // The hooks below it uses, public (the template calls them).
//     protected:
//         ~Sample() = default;
//     };
//
// Hooks. A control hides any of these with its own; the defaults do nothing (the procedure's
// default is DefWindowProcA):
//   - OnWindowMessage(hwnd, message, wParam, lParam): the window's procedure. Messages reach it
//     from WM_NCCREATE on (Window() is set from then) until the window is released; WM_NCDESTROY
//     stays with the template.
//   - OnWindowCreated(): the window was made and placed (in place, or the control's own).
//   - OnWindowMoved(): SetObjectRects moved the window.
//   - OnWindowDestroying(): the control is about to let its window go (deactivation, Close, the
//     last Release, or activation replacing its own window); stop what draws into it or posts to
//     it. Window() is null when the window already went with its parent.
// A control that overrides one of the interface methods (to record calls, or to refuse
// activation in a state of its own) calls the template's method for the work; one that hides
// FinalRelease calls the template's (its destructor checks that the window is gone).
//
// Behaviour, the same for every control:
//   - DoVerb activates in place for OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW and OLEIVERB_PRIMARY;
//     other verbs are E_NOTIMPL. A null site or rectangle is E_INVALIDARG, a site without
//     IOleInPlaceSite E_NOINTERFACE. The site is asked CanInPlaceActivate: a failure is returned,
//     and S_FALSE (the site refuses) is E_FAIL with nothing changed - no OnInPlaceActivate, no
//     window. Once OnInPlaceActivate has succeeded, any later failure (the site's GetWindow, a
//     parent window other than the site's, the class or the window not made) calls
//     OnInPlaceDeactivate before DoVerb returns it, so the site never counts a control active that
//     is not. A null parent window means the site's window.
//   - A second DoVerb while active in place is S_OK and changes nothing: the container moves the
//     control with SetObjectRects, and the control keeps its one window.
//   - InPlaceDeactivate destroys the window and tells the site (OnInPlaceDeactivate, then the
//     site is released); without activation it is S_OK and does nothing. Activating again later
//     makes a new window.
//   - Close deactivates as InPlaceDeactivate does, for a container that closes without
//     deactivating first. The last Release (FinalRelease) deactivates too and lets the client
//     site go. Neither goes through the virtual InPlaceDeactivate, so a control that records
//     interface calls sees only its container's.
//   - GetWindow answers the in-place window, E_FAIL while there is none; SetObjectRects moves it
//     (E_POINTER for no rectangle, E_UNEXPECTED while not active in place).
//   - GetClientSite answers the site SetClientSite kept, with a reference (null before one);
//     GetUserClassID answers Clsid; GetMiscStatus answers 0; SetHostNames, Update, IsUpToDate and
//     UIDeactivate are S_OK; the rest is E_NOTIMPL.
//
// A window of its own until activated: EnsureWindow() gives a control that needs a window before
// any container activates it (to receive its worker threads' messages) a hidden top-level window
// of its class. Activation replaces it with the in-place window (OnWindowDestroying, then the new
// window's OnWindowCreated); a control that cannot let it go in some state refuses DoVerb itself.
//
// Window class: Control::kWindowClass, registered for the module (ThisModule().Instance()) with
// the template's procedure while any control of the class has a window, counted by
// atl/window_class.h: the first window registers it, the last one destroyed unregisters it (or,
// when that window went with its container's window, the module's detach does), so that no class
// outlives the module its procedure lives in and no control needs a detach hook of its own.
//
// Threads: single-threaded. The control, its window and its site are used on the thread that
// made the control; the window area sends the window's messages on that thread.
#pragma once

#include <utility>

#include "atl/module.h"
#include "atl/object_root.h"
#include "atl/ref_ptr.h"
#include "atl/window_class.h"
#include "base/check.h"
#include "ole/oleidl.h"
#include "window/window.h"

namespace platform::atl {

template <class Control, const CLSID& Clsid>
class WindowedControl : public ObjectRoot<SingleThreaded>, public IOleObject, public IOleInPlaceObject {
public:
    // The size of the hidden window EnsureWindow makes; a host never sees it.
    static constexpr RECT kOwnWindowRect {0, 0, 320, 240};

    // The map of a control without interfaces of its own: the embedding interfaces only.
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {Implements<Control, IOleObject>(IID_IOleObject),
                                                  Implements<Control, IOleInPlaceObject>(IID_IOleInPlaceObject),
                                                  Implements<Control, IOleWindow, IOleInPlaceObject>(IID_IOleWindow),
                                                  kEndOfMap};
        return kMap;
    }

    // --- IOleObject ---

    HRESULT SetClientSite(IOleClientSite* site) override
    {
        if (site)
            site->AddRef();
        if (IOleClientSite* previous = std::exchange(site_, site))
            previous->Release();
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite** site) override
    {
        if (!site)
            return E_POINTER;
        *site = site_;
        if (site_)
            site_->AddRef();
        return S_OK;
    }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override
    {
        Deactivate();
        return S_OK;
    }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG verb, MSG*, IOleClientSite* activeSite, LONG, HWND parent, const RECT* position) override
    {
        if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_PRIMARY)
            return E_NOTIMPL;
        if (inPlaceSite_)
            return S_OK;
        if (!activeSite || !position)
            return E_INVALIDARG;
        RefPtr<IOleInPlaceSite> site;
        if (FAILED(activeSite->QueryInterface(IID_IOleInPlaceSite, site.PutVoid())))
            return E_NOINTERFACE;
        if (const HRESULT asked = site->CanInPlaceActivate(); asked != S_OK)
            return FAILED(asked) ? asked : E_FAIL;
        FLX_RETURN_IF_FAILED(site->OnInPlaceActivate());
        // The site counts the control active from here: a failure tells it otherwise.
        HWND siteWindow = nullptr;
        HRESULT result = site->GetWindow(&siteWindow);
        if (SUCCEEDED(result) && parent && parent != siteWindow)
            result = E_INVALIDARG;
        if (SUCCEEDED(result))
            result = MakeWindow(WS_CHILD | WS_VISIBLE, *position, siteWindow);
        if (FAILED(result)) {
            site->OnInPlaceDeactivate();
            return result;
        }
        inPlaceSite_ = site.Detach();
        static_cast<Control*>(this)->OnWindowCreated();
        return S_OK;
    }
    HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = Clsid;
        return S_OK;
    }
    HRESULT GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override
    {
        if (!status)
            return E_POINTER;
        *status = 0;
        return S_OK;
    }
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // --- IOleWindow, IOleInPlaceObject ---

    HRESULT GetWindow(HWND* hwnd) override
    {
        if (!hwnd)
            return E_POINTER;
        *hwnd = inPlaceSite_ ? window_ : nullptr;
        return *hwnd ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override
    {
        Deactivate();
        return S_OK;
    }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const RECT* position, const RECT*) override
    {
        if (!position)
            return E_POINTER;
        if (!inPlaceSite_ || !window_)
            return E_UNEXPECTED;
        MoveWindow(window_, position->left, position->top, position->right - position->left,
                   position->bottom - position->top, TRUE);
        static_cast<Control*>(this)->OnWindowMoved();
        return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

    // --- The object's end ---

    // Deactivates and lets the client site go. A control that hides FinalRelease calls this one.
    void FinalRelease()
    {
        Deactivate();
        if (IOleClientSite* site = std::exchange(site_, nullptr))
            site->Release();
    }

    // --- Default hooks ---

    LRESULT OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    void OnWindowCreated() {}
    void OnWindowMoved() {}
    void OnWindowDestroying() {}

protected:
    WindowedControl() = default;
    ~WindowedControl()
    {
        FLX_CHECK_MSG(!classInUse_ && !window_ && !inPlaceSite_,
                      "a windowed control ends without its window: a FinalRelease of its own calls the template's");
    }

    // The control's window: the in-place one while active, else its own window, else null.
    [[nodiscard]] HWND Window() const { return window_; }
    [[nodiscard]] bool IsInPlaceActive() const { return inPlaceSite_ != nullptr; }

    // Makes sure the control has a window: the in-place one, or else a hidden window of its own
    // (kOwnWindowRect, no parent) until a container activates it. E_UNEXPECTED while active in
    // place without a window (it went with its parent).
    HRESULT EnsureWindow()
    {
        if (window_)
            return S_OK;
        if (inPlaceSite_)
            return E_UNEXPECTED;
        FLX_RETURN_IF_FAILED(MakeWindow(WS_POPUP, kOwnWindowRect, nullptr));
        static_cast<Control*>(this)->OnWindowCreated();
        return S_OK;
    }

private:
    // The class's procedure: the control is found in the window's user data, set from the
    // creation parameter at WM_NCCREATE and cleared at WM_NCDESTROY.
    static LRESULT WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<WindowedControl*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->window_ = hwnd;
        }
        auto* self = reinterpret_cast<WindowedControl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (!self)
            return DefWindowProcA(hwnd, message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            if (self->window_ == hwnd)
                self->window_ = nullptr;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        }
        return static_cast<Control*>(self)->OnWindowMessage(hwnd, message, wParam, lParam);
    }

    // The last error as a status, E_FAIL when there is none.
    static HRESULT LastErrorResult()
    {
        const DWORD error = GetLastError();
        return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }

    // Replaces any window of the control (its own one) with a new window of its class; window_
    // is set by the procedure.
    HRESULT MakeWindow(DWORD style, const RECT& place, HWND parent)
    {
        ReleaseWindow();
        const HINSTANCE instance = ThisModule().Instance();
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = &WindowProcedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = Control::kWindowClass;
        if (!AcquireWindowClass(windowClass))
            return LastErrorResult();
        if (!CreateWindowExA(0, Control::kWindowClass, "", style, place.left, place.top, place.right - place.left,
                             place.bottom - place.top, parent, nullptr, instance,
                             static_cast<WindowedControl*>(this))) {
            const HRESULT result = LastErrorResult();
            ReleaseWindowClass(Control::kWindowClass, instance);
            return result;
        }
        classInstance_ = instance;
        classInUse_ = true;
        return S_OK;
    }

    // Lets the window go: the control's hook, the window, then its use of the class.
    void ReleaseWindow()
    {
        if (!classInUse_)
            return;
        static_cast<Control*>(this)->OnWindowDestroying();
        if (HWND window = std::exchange(window_, nullptr)) {
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            DestroyWindow(window);
        }
        classInUse_ = false;
        ReleaseWindowClass(Control::kWindowClass, std::exchange(classInstance_, nullptr));
    }

    void Deactivate()
    {
        ReleaseWindow();
        if (IOleInPlaceSite* site = std::exchange(inPlaceSite_, nullptr)) {
            site->OnInPlaceDeactivate();
            site->Release();
        }
    }

    IOleClientSite* site_ = nullptr;
    IOleInPlaceSite* inPlaceSite_ = nullptr;  // while active in place
    HWND window_ = nullptr;
    // The module instance the class was acquired for, while the control holds one use of it
    // (from its window's creation until the window is released, also when the window went first).
    HINSTANCE classInstance_ = nullptr;
    bool classInUse_ = false;
};

}  // namespace platform::atl
