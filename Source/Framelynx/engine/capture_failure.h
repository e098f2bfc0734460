// Why a capture device failed, and what it dropped.
//
// A CaptureDevice keeps the failure of its last failed operation as a CaptureError: the reason,
// the numbers it concerns (driver index, the size or rate asked for, a codec's or the capture
// service's answer) and a sentence for people. Operations still return 1 or 0 to the engine's
// callers; the reason is there for whoever wants to say why (the console host, logs of a host).
//
// DroppedFrames counts the frames that reached the frame callback, or were lost on the way to it,
// and were not stored, one counter per reason.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace framelynx {

enum class CaptureFailure : uint32_t {
    None = 0,
    NoSettings,           // the device has no settings block
    WindowNotCreated,     // the capture window could not be created
    FrameLockMissing,     // the named frame lock "mutex" could not be opened
    NoDriver,             // no driver is installed at the index
    ConnectionRefused,    // the driver refused the connection
    NoFormat,             // the driver reports no format, or its format cannot be read
    NoDepth,              // the driver's format has no pixels, so no depth can be derived from it
    SizeOutOfRange,       // the requested size gives a negative image or one beyond 32-bit byte counts
    FormatRefused,        // the driver refused the format resized to the requested size
    NoDecompressor,       // no codec decompresses the driver's format
    DecompressorRefused,  // the codec refused to decompress the format to the output picture
    NoMemory,             // a buffer or the format block could not be allocated
    RateNotPositive,      // the frame rate is 0 or negative
    RateRefused,          // the driver refused the frame period of the requested rate
    CallbacksRefused,     // the capture service refused the callbacks or the device as user data
    CaptureRefused,       // the capture service did not run the capture
    DriverError,          // the driver reported an error during the capture
};

struct CaptureError {
    CaptureFailure reason = CaptureFailure::None;
    int32_t driver = 0;  // the driver index of the settings
    int32_t width = 0;   // the size asked for
    int32_t height = 0;
    uint32_t depth = 0;      // bits per pixel derived from the driver's format (FormatRefused)
    int32_t framesRate = 0;  // frames per second asked for (RateNotPositive, RateRefused)
    int64_t answer = 0;      // the codec's answer (DecompressorRefused) or the service's error id (DriverError)
    std::string text;        // the capture service's own words (DriverError)

    // One sentence that says what failed, with its numbers ("driver 0 refused the format 322 x 240
    // at 24 bits per pixel"); "no failure" for None.
    [[nodiscard]] std::string Sentence() const;
};

// Frames not stored, by reason.
struct DroppedFrames {
    uint32_t lockTimeout = 0;  // the frame lock was not obtained within the frame callback's wait
    uint32_t shortFrame = 0;   // the frame held fewer bytes than its uncompressed format (or none)
    uint32_t driverError = 0;  // the driver lost the frame and reported an error

    [[nodiscard]] uint32_t Total() const { return lockTimeout + shortFrame + driverError; }
};

}  // namespace framelynx
