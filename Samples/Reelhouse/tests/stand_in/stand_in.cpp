// The stand-in controls (stand_in.h).
#include "stand_in.h"

#include <cstdio>

#include "atl/atl.h"
#include "atl/server_entry_points.h"
#include "base/utf.h"
#include "atl/windowed_control.h"
#include "corvale.h"

// Weak: if the executable defines no such function, its address is null and Script uses a local
// fallback.
extern "C" __attribute__((weak)) StandInScript* ReelhouseStandInScript();

namespace {

using namespace platform::atl;

StandInScript& Script()
{
    // Used only when no test defines ReelhouseStandInScript; its commands are then never read by a
    // test.
    static StandInScript fallback;
    return ReelhouseStandInScript ? *ReelhouseStandInScript() : fallback;
}

void Command(const std::string& text)
{
    // Commands are appended in call order, and the tests compare the whole log.
    Script().commands.push_back(text);
}

// Hostable in place: a child window of its own, as the container's site asks (the template's
// embedding), registered as `Clsid`.
template <const CLSID& Clsid>
class StandInControl : public WindowedControl<StandInControl<Clsid>, Clsid> {
public:
    static constexpr char kWindowClass[] = "ReelhouseStandIn";

protected:
    ~StandInControl() = default;
};

// A player answering from the script.
class StandInPlayer : public StandInControl<CLSID_StandInPlayer>, public IPlayerControl {
public:
    // IPlayerControl is listed so that the dialog's QueryInterface succeeds, beside the OLE
    // interfaces the control answers for in-place hosting.
    static const InterfaceEntry* InterfaceMap()
    {
        static constexpr InterfaceEntry kMap[] = {
            Implements<StandInPlayer, IPlayerControl>(IID_IPlayerControl),
            Implements<StandInPlayer, IOleObject>(IID_IOleObject),
            Implements<StandInPlayer, IOleInPlaceObject>(IID_IOleInPlaceObject),
            Implements<StandInPlayer, IOleWindow, IOleInPlaceObject>(IID_IOleWindow), kEndOfMap};
        return kMap;
    }

    // The dispatch methods only return E_NOTIMPL; the dialog calls the interface's methods
    // directly.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT GetFileName(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetState(LONG*) override { return E_NOTIMPL; }
    HRESULT SetFileName(BSTR name) override
    {
        // The length comes from SysStringLen rather than a terminator, and the text is converted
        // back to UTF-8 so the logged path matches the one given to TakeFile.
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
        // Fails without writing, leaving the caller's preset in place; OnHScroll presets true, so
        // no answer means no seek.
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
        // %.17g logs 0.5 as "0.5", 1.0 as "1" and 2.0 as "2", the strings the rate test expects.
        std::snprintf(text, sizeof text, "SetRate %.17g", rate);
        Command(text);
        return S_OK;
    }

protected:
    ~StandInPlayer() = default;
};

// A player, and a hostable control without IPlayerControl, which makes CreatePlayer fail at
// QueryInterface.
ClassEntry classes[] = {ClassEntryFor<StandInPlayer>(CLSID_StandInPlayer),
                        ClassEntryFor<StandInControl<CLSID_StandInNoPlayer>>(CLSID_StandInNoPlayer)};
constinit Module module(classes);

}  // namespace

FLX_SERVER_ENTRY_POINTS(module, .typeLibrary = FALSE);
