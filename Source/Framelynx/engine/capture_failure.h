// Why a capture failed, and what it dropped.
//
// A CaptureDevice keeps the failure of its last failed operation as a CaptureError: the reason,
// the numbers it concerns (driver index, the size or rate asked for, a codec's or the capture
// service's answer) and a sentence for people. Operations still return 1 or 0 to the engine's
// callers; the reason is there for whoever wants to say why. The VideoCapture object adds the
// failures of its own handshake (the last reasons of the list) and hands both to hosts through
// IVideoCaptureStatus, whose lastFailureCode is the number of the reason: the numbers below are
// part of that contract and are never changed or reused.
//
// DroppedFrames counts the frames that reached the frame callback, or were lost on the way to it,
// and were not stored, one counter per reason.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/capture_settings.h"

namespace framelynx {

enum class CaptureFailure : uint32_t {
    None = 0,
    NoSettings = 1,            // the device has no settings block
    WindowNotCreated = 2,      // the capture window could not be created
    FrameLockMissing = 3,      // the named frame lock "mutex" could not be opened
    NoDriver = 4,              // no driver is installed at the index
    ConnectionRefused = 5,     // the driver refused the connection
    NoFormat = 6,              // the driver reports no format, or its format cannot be read
    NoDepth = 7,               // the driver's format has no pixels, so no depth can be derived from it
    SizeOutOfRange = 8,        // the requested size gives a negative image or one beyond 32-bit byte counts
    FormatRefused = 9,         // the driver refused the format resized to the requested size
    NoDecompressor = 10,       // no codec decompresses the driver's format
    DecompressorRefused = 11,  // the codec refused to decompress the format to the output picture
    NoMemory = 12,             // a buffer or the format block could not be allocated
    RateNotPositive = 13,      // the frame rate is 0 or negative
    RateRefused = 14,          // the driver refused the frame period of the requested rate
    CallbacksRefused = 15,     // the capture service refused the callbacks or the device as user data
    CaptureRefused = 16,       // the capture service did not run the capture
    DriverError = 17,          // the driver reported an error during the capture
    // The object's own handshake (control/video_capture.h).
    NamedObjectMissing = 18,    // "mutex", "start" or "stop" could not be created with the object
    EarlierRunNotEnded = 19,    // an earlier capture thread did not end within the wait (waitMs)
    ThreadNotCreated = 20,      // the capture thread could not be created (answer: the last error)
    NoFirstFrame = 21,          // no first frame within the start wait (waitMs), and no device failure
    StopTimedOut = 22,          // the capture did not end within the stop wait (waitMs)
    EventPumpNotStarted = 23,   // the event pump could not be started (answer: its status code)
    SourceDialogNotShown = 24,  // the connected driver showed no source dialog
};

struct CaptureError {
    CaptureFailure reason = CaptureFailure::None;
    int32_t driver = 0;  // the driver index of the settings
    int32_t width = 0;   // the size asked for
    int32_t height = 0;
    uint32_t depth = 0;      // bits per pixel derived from the driver's format (FormatRefused)
    int32_t framesRate = 0;  // frames per second asked for (RateNotPositive, RateRefused)
    int64_t answer = 0;      // the codec's answer (DecompressorRefused), the service's error id (DriverError),
                             // the last error (ThreadNotCreated) or a status code (EventPumpNotStarted)
    uint32_t waitMs = 0;     // the wait that ran out (EarlierRunNotEnded, NoFirstFrame, StopTimedOut)
    std::string text;        // the capture service's own words (DriverError)

    // One sentence that says what failed, with its numbers ("driver 0 refused the format 322 x 240
    // at 24 bits per pixel"); "no failure" for None.
    [[nodiscard]] std::string Sentence() const;
};

// `reason` with the driver, size and rate of `settings`.
[[nodiscard]] CaptureError ErrorFor(CaptureFailure reason, const CaptureSettings& settings);

// Frames not stored, by reason.
struct DroppedFrames {
    uint32_t lockTimeout = 0;  // the frame lock was not obtained within the frame callback's wait
    uint32_t shortFrame = 0;   // the frame held fewer bytes than its uncompressed format (or none)
    uint32_t driverError = 0;  // the driver lost the frame and reported an error

    [[nodiscard]] uint32_t Total() const { return lockTimeout + shortFrame + driverError; }
};

}  // namespace framelynx
