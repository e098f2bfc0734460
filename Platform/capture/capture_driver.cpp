/*
 * Defaults of the driver base: any nonzero frame period is accepted, and setting one only checks
 * that.
 */
#include "capture/capture_driver.h"

namespace platform::capture {

CaptureDriver::~CaptureDriver() = default;

bool CaptureDriver::AcceptsFramePeriod(DWORD microSecPerFrame) const
{
    return microSecPerFrame != 0;
}

bool CaptureDriver::SetFramePeriod(DWORD microSecPerFrame)
{
    return AcceptsFramePeriod(microSecPerFrame);
}

void CaptureDriver::EndCapture() {}

}  // namespace platform::capture
