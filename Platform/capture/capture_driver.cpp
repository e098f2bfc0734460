#include "capture/capture_driver.h"

namespace platform::capture {

CaptureDriver::~CaptureDriver() = default;

}  // namespace platform::capture
