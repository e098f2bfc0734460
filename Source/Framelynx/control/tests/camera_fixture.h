// The fixture of the host tests that capture: Framelynx.so registered for the test process
// (HostTest), the six virtual cameras installed afresh at indexes 0-5 before every test, the frame
// size and rate the tests capture at, and a frame read that waits with a deadline.
#pragma once

#include "capture/driver_table.h"
#include "framelynx_host.h"

namespace framelynx::testing {

inline constexpr LONG kWidth = 640;
inline constexpr LONG kHeight = 480;
inline constexpr LONG kRate = 30;
// An index at which no driver answers.
inline constexpr LONG kNoDriver = 7;
// Frames are waited for at most this long (a camera at 30 frames per second delivers many).
inline constexpr DWORD kFrameWaitMs = 5000;

class CameraTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        platform::capture::ResetDrivers();
    }
};

// Reads frames with GetCurrentArray until one comes or the deadline passes; the last Result.
inline LONG ReadFrame(IVideoCapture* capture, LONG& index, LONG& time, SAFEARRAY*& image)
{
    LONG result = 1;
    ServeUntil(
        [&] {
            EXPECT_EQ(capture->GetCurrentArray(&index, &time, &image, &result), S_OK);
            return result == 0;
        },
        kFrameWaitMs);
    return result;
}

}  // namespace framelynx::testing
