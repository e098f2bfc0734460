// The driver catalogue and the probes.
#include "control/driver_catalog.h"

#include <string>

#include "automation/automation.h"
#include "base/codepage.h"
#include "capture/capture.h"
#include "window/window.h"

namespace framelynx {

void DriverCatalog::Fill()
{
    // Reset first, so a second Fill rebuilds the list instead of appending to it.
    count = 0;
    // Each answering index fills slot `count`: when only indexes 0 and 2 answer, they land at
    // positions 0 and 1.
    for (UINT index = 0; index < kMaxDrivers; ++index)
        if (capGetDriverDescriptionA(index, names[count], kNameBytes, versions[count], kVersionBytes))
            ++count;
}

int DriverCatalog::GetName(int32_t position, BSTR* name) const
{
    if (position < 0 || position >= count || !name)
        return 0;
    const char* text = names[position];
    // Passing -1 makes the measured length include the terminator, and the second call must
    // convert exactly that many characters.
    int length = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return 0;
    std::u16string wide(static_cast<size_t>(length), u'\0');
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide.data(), length) != length)
        return 0;
    // SysAllocString stops at the first null, so the BSTR leaves out the terminator held in
    // `wide`.
    BSTR made = SysAllocString(wide.c_str());
    if (!made)
        return 0;
    *name = made;
    return 1;
}

int ProbeFormat(CaptureDevice& device)
{
    // NegotiateFormat is tried only after a successful Connect, and Close runs in every case.
    const int accepted = device.Connect() && device.NegotiateFormat() ? 1 : 0;
    device.Close();
    return accepted;
}

int ShowSourceDialog(CaptureDevice& device)
{
    int shown = 0;
    if (device.Connect()) {
        HWND window = device.captureWindow();
        // SendMessageA returns only once the dialog is closed; a zero result counts as not shown.
        shown = IsWindow(window) && SendMessageA(window, WM_CAP_DLG_VIDEOSOURCE, 0, 0) ? 1 : 0;
    }
    device.Close();
    return shown;
}

}  // namespace framelynx
