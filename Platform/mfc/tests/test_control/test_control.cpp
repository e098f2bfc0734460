// A control for the containment tests: an in-process server on the object templates with one
// windowed control (atl/windowed_control.h), which shows a child window of its own class when
// activated in place. It reports each call its container makes to the loading program
// (ContainmentTestEvent, when the program has one).
#include <string>

#include "atl/atl.h"
#include "atl/server_entry_points.h"
#include "atl/windowed_control.h"
#include "com/com.h"
#include "test_control.h"

extern "C" __attribute__((weak)) void ContainmentTestEvent(const char* event);

namespace {

using namespace platform::atl;

void Report(const std::string& event)
{
    if (ContainmentTestEvent)
        ContainmentTestEvent(event.c_str());
}

// The embedding is the template's; the control only reports what its container calls.
class HostedControl : public WindowedControl<HostedControl, CLSID_TestHostedControl> {
public:
    static constexpr const char* kWindowClass = kTestHostedControlWindowClass;

    HRESULT SetClientSite(IOleClientSite* site) override
    {
        Report(site ? "SetClientSite" : "SetClientSite null");
        return WindowedControl::SetClientSite(site);
    }
    HRESULT Close(DWORD saveOption) override
    {
        Report("Close " + std::to_string(saveOption));
        return WindowedControl::Close(saveOption);
    }
    HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* activeSite, LONG index, HWND parent,
                   const RECT* position) override
    {
        Report("DoVerb " + std::to_string(verb));
        return WindowedControl::DoVerb(verb, msg, activeSite, index, parent, position);
    }
    HRESULT InPlaceDeactivate() override
    {
        Report("InPlaceDeactivate");
        return WindowedControl::InPlaceDeactivate();
    }
    HRESULT SetObjectRects(const RECT* position, const RECT* clip) override
    {
        if (position)
            Report("SetObjectRects " + std::to_string(position->left) + " " + std::to_string(position->top) + " " +
                   std::to_string(position->right) + " " + std::to_string(position->bottom));
        return WindowedControl::SetObjectRects(position, clip);
    }

protected:
    ~HostedControl() { Report("destroyed"); }
};

ClassEntry classes[] = {ClassEntryFor<HostedControl>(CLSID_TestHostedControl)};
constinit Module module(classes);

}  // namespace

// The test hosts register the control themselves; it has no type library.
FLX_SERVER_ENTRY_POINTS(module, .typeLibrary = FALSE);
