/*
 * Turns a CaptureError into one readable sentence and builds a CaptureError from a settings block.
 * Sentence switches on the reason and prints only the fields that reason concerns, through a
 * fixed-size printf buffer. ErrorFor copies the driver, size and rate from the shared settings
 * words. The caller fills depth, answer, waitMs and text itself for the reasons that use them.
 */
#include "engine/capture_failure.h"

#include <cstdio>

namespace framelynx {

namespace {

// printf into a std::string.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
    // Output longer than 255 characters is cut short by snprintf, which always ends the buffer
    // with a terminator.
    char text[256];
    std::snprintf(text, sizeof(text), format, args...);
    return text;
}

}  // namespace

std::string CaptureError::Sentence() const
{
    // Each enumerator returns inside the switch, so control passes below it only for a number
    // outside the enumeration.
    switch (reason) {
    case CaptureFailure::None:
        return "no failure";
    case CaptureFailure::NoSettings:
        return "the capture device has no settings";
    case CaptureFailure::WindowNotCreated:
        return Format("the capture window of %d x %d could not be created", width, height);
    case CaptureFailure::FrameLockMissing:
        return "the frame lock \"mutex\" could not be opened";
    case CaptureFailure::NoDriver:
        return Format("no capture driver is installed at index %d", driver);
    case CaptureFailure::ConnectionRefused:
        return Format("driver %d refused the connection", driver);
    case CaptureFailure::NoFormat:
        return Format("driver %d reports no format that can be read", driver);
    case CaptureFailure::NoDepth:
        return Format("the format of driver %d has no pixels, so its depth is unknown", driver);
    case CaptureFailure::SizeOutOfRange:
        return Format("a frame of %d x %d is negative or too large for 32-bit byte counts", width, height);
    case CaptureFailure::FormatRefused:
        return Format("driver %d refused the format %d x %d at %u bits per pixel", driver, width, height, depth);
    case CaptureFailure::NoDecompressor:
        return Format("no decompressor handles the format of driver %d", driver);
    case CaptureFailure::DecompressorRefused:
        // The value is cast to long long because int64_t may be long or long long, and %lld needs
        // long long.
        return Format("the decompressor refused the format of driver %d at %d x %d (answer %lld)", driver, width,
                      height, static_cast<long long>(answer));
    case CaptureFailure::NoMemory:
        return Format("out of memory for the format or the frame buffers of %d x %d", width, height);
    case CaptureFailure::RateNotPositive:
        return Format("the frame rate %d is not positive", framesRate);
    case CaptureFailure::RateRefused:
        return Format("driver %d refused the rate of %d frames per second", driver, framesRate);
    case CaptureFailure::CallbacksRefused:
        return "the capture service refused the capture callbacks";
    case CaptureFailure::CaptureRefused:
        return Format("the capture service did not run a capture on driver %d", driver);
    case CaptureFailure::DriverError:
        // An empty service text prints as "no text" rather than leaving a blank after the colon.
        return Format("driver %d reported error %lld during the capture: %s", driver, static_cast<long long>(answer),
                      text.empty() ? "no text" : text.c_str());
    case CaptureFailure::NamedObjectMissing:
        return "the named objects \"mutex\", \"start\" and \"stop\" could not all be created";
    case CaptureFailure::EarlierRunNotEnded:
        return Format("the earlier capture did not end within %u ms", waitMs);
    case CaptureFailure::ThreadNotCreated:
        return Format("the capture thread could not be created (error %lld)", static_cast<long long>(answer));
    case CaptureFailure::NoFirstFrame:
        return Format("driver %d delivered no frame within %u ms", driver, waitMs);
    case CaptureFailure::StopTimedOut:
        return Format("the capture on driver %d did not end within %u ms", driver, waitMs);
    case CaptureFailure::SourceDialogNotShown:
        return Format("driver %d showed no source dialog", driver);
    case CaptureFailure::EventPumpNotStarted:
        // The status is first narrowed to its low 32 bits, so a sign-extended answer of -1 prints
        // as 0xffffffff instead of sixteen f digits.
        return Format("the event pump could not be started (status 0x%08llx)",
                      static_cast<unsigned long long>(static_cast<uint32_t>(answer)));
    }
    // Reached for a number cast from outside the enumeration, such as 25.
    return "an unknown failure";
}

CaptureError ErrorFor(CaptureFailure reason, const CaptureSettings& settings)
{
    CaptureError error;
    error.reason = reason;
    // Each word is read with its own atomic load; depth, answer, waitMs and text keep their
    // defaults.
    error.driver = settings.driver.load();
    error.width = settings.width.load();
    error.height = settings.height.load();
    error.framesRate = settings.framesRate.load();
    return error;
}

}  // namespace framelynx
