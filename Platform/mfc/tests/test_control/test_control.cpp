// A control for the containment tests: an in-process server on the object templates with one
// class that answers the embedding interfaces and shows a child window of its own class when
// activated in place. It reports each step to the loading program (ContainmentTestEvent, when the
// program has one).
#include <string>

#include "atl/atl.h"
#include "atl/server_entry_points.h"
#include "com/com.h"
#include "ole/oleidl.h"
#include "test_control.h"

extern "C" __attribute__((weak)) void ContainmentTestEvent(const char* event);

namespace {

using namespace platform::atl;

constexpr char kWindowClass[] = "FlxTestHostedControl";

void Report(const std::string& event)
{
    if (ContainmentTestEvent)
        ContainmentTestEvent(event.c_str());
}

LRESULT ControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class HostedControl : public ObjectRoot<SingleThreaded>, public IOleObject, public IOleInPlaceObject {
public:
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {
            Implements<HostedControl, IOleObject>(IID_IOleObject),
            Implements<HostedControl, IOleInPlaceObject>(IID_IOleInPlaceObject),
            Implements<HostedControl, IOleWindow, IOleInPlaceObject>(IID_IOleWindow), kEndOfMap};
        return kMap;
    }

    HRESULT FinalConstruct()
    {
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = &ControlWindowProc;
        windowClass.lpszClassName = kWindowClass;
        RegisterClassA(&windowClass);  // already registered after the first control: fine
        return S_OK;
    }

    // IOleObject
    HRESULT SetClientSite(IOleClientSite* site) override
    {
        Report(site ? "SetClientSite" : "SetClientSite null");
        if (site)
            site->AddRef();
        if (site_)
            site_->Release();
        site_ = site;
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
    HRESULT Close(DWORD saveOption) override
    {
        Report("Close " + std::to_string(saveOption));
        return S_OK;
    }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG verb, MSG*, IOleClientSite* activeSite, LONG, HWND parent, const RECT* position) override
    {
        Report("DoVerb " + std::to_string(verb));
        if (verb != OLEIVERB_INPLACEACTIVATE || !activeSite || !position)
            return E_NOTIMPL;
        IOleInPlaceSite* site = nullptr;
        if (FAILED(activeSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site))))
            return E_NOINTERFACE;
        HWND siteWindow = nullptr;
        HRESULT hr = site->CanInPlaceActivate();
        if (hr == S_OK)
            hr = site->OnInPlaceActivate();
        if (SUCCEEDED(hr))
            hr = site->GetWindow(&siteWindow);
        if (SUCCEEDED(hr) && siteWindow != parent)
            hr = E_INVALIDARG;
        if (SUCCEEDED(hr)) {
            inPlaceSite_ = site;
            window_ = CreateWindowExA(0, kWindowClass, "hosted", WS_CHILD | WS_VISIBLE, position->left, position->top,
                                      position->right - position->left, position->bottom - position->top, siteWindow,
                                      nullptr, nullptr, nullptr);
            hr = window_ ? S_OK : E_FAIL;
        } else {
            site->Release();
        }
        return hr;
    }
    HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_TestHostedControl;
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
        if (status)
            *status = 0;
        return S_OK;
    }
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceObject
    HRESULT GetWindow(HWND* hwnd) override
    {
        if (!hwnd)
            return E_POINTER;
        *hwnd = window_;
        return window_ ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override
    {
        Report("InPlaceDeactivate");
        if (window_) {
            DestroyWindow(window_);
            window_ = nullptr;
        }
        if (inPlaceSite_) {
            inPlaceSite_->OnInPlaceDeactivate();
            inPlaceSite_->Release();
            inPlaceSite_ = nullptr;
        }
        return S_OK;
    }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const RECT* position, const RECT*) override
    {
        if (!position)
            return E_POINTER;
        Report("SetObjectRects " + std::to_string(position->left) + " " + std::to_string(position->top) + " " +
               std::to_string(position->right) + " " + std::to_string(position->bottom));
        MoveWindow(window_, position->left, position->top, position->right - position->left,
                   position->bottom - position->top, TRUE);
        return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

protected:
    ~HostedControl() { Report("destroyed"); }

private:
    IOleClientSite* site_ = nullptr;
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    HWND window_ = nullptr;
};

ClassEntry classes[] = {ClassEntryFor<HostedControl>(CLSID_TestHostedControl)};
constinit Module module(classes);

// A window class left behind at unloading would keep a procedure of a module no longer loaded.
void UnregisterControlClass()
{
    UnregisterClassA(kWindowClass, nullptr);
}

}  // namespace

// The test hosts register the control themselves; it has no type library.
FLX_SERVER_ENTRY_POINTS(module, .detach = UnregisterControlClass, .typeLibrary = FALSE);
