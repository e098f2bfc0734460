// capGetDriverDescriptionA.
#include "capture/capture.h"
#include "capture/driver_table.h"
#include "capture/text_copy.h"

using namespace platform;
using namespace platform::capture;

BOOL capGetDriverDescriptionA(UINT driverIndex, LPSTR name, int nameBytes, LPSTR version, int versionBytes)
{
    // An index outside the table fails before any lookup and leaves both buffers untouched.
    if (driverIndex >= static_cast<UINT>(kMaxDrivers))
        return FALSE;
    const auto driver = FindDriver(static_cast<int>(driverIndex));
    if (!driver)
        return FALSE;
    // A zero or negative buffer size is passed on as 0.
    CopyTextCut(driver->Name(), name, nameBytes > 0 ? static_cast<size_t>(nameBytes) : 0);
    CopyTextCut(driver->Version(), version, versionBytes > 0 ? static_cast<size_t>(versionBytes) : 0);
    return TRUE;
}
