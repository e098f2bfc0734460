// The stand-in controls (stand_in.h).
#include "stand_in.h"

#include <cstdio>

#include "atl/atl.h"
#include "atl/server_entry_points.h"
#include "base/utf.h"
#include "corvale.h"
#include "ole/oleidl.h"

extern "C" __attribute__((weak)) StandInScript* ReelhouseStandInScript();

namespace {

using namespace platform::atl;

constexpr char kWindowClass[] = "ReelhouseStandIn";

StandInScript& Script()
{
    static StandInScript fallback;
    return ReelhouseStandInScript ? *ReelhouseStandInScript() : fallback;
}

void Command(const std::string& text)
{
    Script().commands.push_back(text);
}

LRESULT StandInWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Hostable in place: a child window of its own, as the container's site asks.
class StandInControl : public ObjectRoot<SingleThreaded>, public IOleObject, public IOleInPlaceObject {
public:
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {
            Implements<StandInControl, IOleObject>(IID_IOleObject),
            Implements<StandInControl, IOleInPlaceObject>(IID_IOleInPlaceObject),
            Implements<StandInControl, IOleWindow, IOleInPlaceObject>(IID_IOleWindow), kEndOfMap};
        return kMap;
    }

    HRESULT SetClientSite(IOleClientSite*) override { return S_OK; }
    HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override { return S_OK; }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG, MSG*, IOleClientSite* activeSite, LONG, HWND, const RECT* position) override
    {
        IOleInPlaceSite* site = nullptr;
        if (!activeSite || !position ||
            FAILED(activeSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site))))
            return E_UNEXPECTED;
        HWND parent = nullptr;
        site->OnInPlaceActivate();
        site->GetWindow(&parent);
        site_ = site;
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = &StandInWindowProc;
        windowClass.lpszClassName = kWindowClass;
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE, position->left, position->top,
                                  position->right - position->left, position->bottom - position->top, parent, nullptr,
                                  nullptr, nullptr);
        return window_ ? S_OK : E_FAIL;
    }
    HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    HRESULT GetWindow(HWND* hwnd) override
    {
        *hwnd = window_;
        return window_ ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override
    {
        if (window_)
            DestroyWindow(window_);
        window_ = nullptr;
        if (site_) {
            site_->OnInPlaceDeactivate();
            site_->Release();
            site_ = nullptr;
        }
        return S_OK;
    }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const RECT*, const RECT*) override { return S_OK; }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

protected:
    ~StandInControl() { InPlaceDeactivate(); }

private:
    HWND window_ = nullptr;
    IOleInPlaceSite* site_ = nullptr;
};

// A player answering from the script.
class StandInPlayer : public StandInControl, public IPlayerControl {
public:
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {
            Implements<StandInPlayer, IPlayerControl>(IID_IPlayerControl),
            Implements<StandInPlayer, IOleObject>(IID_IOleObject),
            Implements<StandInPlayer, IOleInPlaceObject>(IID_IOleInPlaceObject),
            Implements<StandInPlayer, IOleWindow, IOleInPlaceObject>(IID_IOleWindow), kEndOfMap};
        return kMap;
    }

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT GetFileName(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetState(LONG*) override { return E_NOTIMPL; }
    HRESULT SetFileName(BSTR name) override
    {
        Command("SetFileName " + platform::Utf16ToUtf8(std::u16string(name, SysStringLen(name))));
        return S_OK;
    }
    HRESULT GetVideoWidth(LONG*) override { return E_NOTIMPL; }
    HRESULT GetVideoHeight(LONG*) override { return E_NOTIMPL; }
    HRESULT GetFrameRate(double*) override { return E_NOTIMPL; }
    HRESULT GetPicture(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT GetDuration(LONG* duration) override
    {
        *duration = Script().duration;
        return S_OK;
    }
    HRESULT GetPosition(LONG* position) override
    {
        *position = Script().position;
        return S_OK;
    }
    HRESULT SetPosition(LONG position) override
    {
        Command("SetPosition " + std::to_string(position));
        return S_OK;
    }
    HRESULT GetZoom(LONG*) override { return E_NOTIMPL; }
    HRESULT SetZoom(LONG zoom) override
    {
        Command("SetZoom " + std::to_string(zoom));
        return S_OK;
    }
    HRESULT StartPlay() override
    {
        Command("StartPlay");
        return S_OK;
    }
    HRESULT StopPlay() override
    {
        Command("StopPlay");
        return S_OK;
    }
    HRESULT PausePlay() override
    {
        Command("PausePlay");
        return S_OK;
    }
    HRESULT GetSeekBlocked(VARIANT_BOOL* blocked) override
    {
        if (!Script().answerSeekBlocked)
            return E_FAIL;
        *blocked = Script().seekBlocked;
        return S_OK;
    }
    HRESULT GetTracking(VARIANT_BOOL* tracking) override
    {
        *tracking = Script().tracking;
        return S_OK;
    }
    HRESULT GetRate(double*) override { return E_NOTIMPL; }
    HRESULT GetFramesPresented(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSeekable(VARIANT_BOOL* seekable) override
    {
        *seekable = Script().seekable;
        return S_OK;
    }
    HRESULT GetLateFrames(LONG*) override { return E_NOTIMPL; }
    HRESULT GetMute(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetDroppedFrames(LONG*) override { return E_NOTIMPL; }
    HRESULT SetRate(double rate) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "SetRate %.17g", rate);
        Command(text);
        return S_OK;
    }

protected:
    ~StandInPlayer() = default;
};

ClassEntry classes[] = {ClassEntryFor<StandInPlayer>(CLSID_StandInPlayer),
                        ClassEntryFor<StandInControl>(CLSID_StandInNoPlayer)};
constinit Module module(classes);

}  // namespace

FLX_SERVER_ENTRY_POINTS(module, .typeLibrary = FALSE);
