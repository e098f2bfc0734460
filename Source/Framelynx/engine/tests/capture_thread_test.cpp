// Capture runs on a real capture thread through the platform's capture service: the first-frame
// and end handshakes, the frame buffer under the frame lock, stopping, failed set-ups, and the
// lifetime of a device that readers on other threads can reach.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture/frame_stamp.h"
#include "capture/scripted_driver.h"
#include "capture/virtual_camera.h"
#include "compression/compression.h"
#include "engine/tests/capture_fixture.h"
#include "window/window.h"

namespace framelynx::testing {
namespace {

using platform::capture::CameraKind;
using platform::capture::ScriptedDriver;

// Bounds the wait for the start event, which the thread signals once its first frame has arrived.
constexpr DWORD kStartWaitMs = 10000;
// Bounds the waits for the stop event and for the thread's end; it is as long as the bounded join
// in CaptureThread's destructor.
constexpr DWORD kStopWaitMs = 30000;

// Waits, polling under the frame lock, until the running device has stored more than `count`
// frames; returns the device, or null (a failure of the test) after 10 s.
std::shared_ptr<CaptureDevice> WaitForFrames(const CaptureSettings& settings, int32_t count)
{
    // Set only once a poll sees more than `count` frames, so it stays null when WaitUntil gives
    // up.
    std::shared_ptr<CaptureDevice> found;
    // WaitUntil polls every millisecond for at most its default 10 s.
    const bool stored = WaitUntil([&] {
        // Each poll takes and releases the frame lock, so the capture thread can store frames
        // between polls; FrameLockHold itself may wait up to 10 s.
        FrameLockHold hold;
        // Before the run has registered its device, Find can give null; the poll then simply tries
        // again.
        auto device = CaptureDevice::Find(settings.device);
        if (device && device->frameCount() > count)
            found = device;
        return found != nullptr;
    });
    EXPECT_TRUE(stored) << "no more than " << count << " frames were stored within 10 s";
    return found;
}

// The stamps of every row of the stored frame, read under the frame lock.
struct StoredFrame {
    int32_t count = 0;
    uint32_t time = 0;
    // One entry per row of the capture format, in row order; an entry has no value where
    // ReadFrameStamp gives none.
    std::vector<std::optional<uint32_t>> rowStamps;
};
// The caller must know the device exists (as after a non-null WaitForFrames), since the result of
// Find is used without a check.
StoredFrame ReadStoredFrame(const CaptureSettings& settings)
{
    // Count, time and rows are read under one hold, so all of them describe the same stored frame.
    FrameLockHold hold;
    StoredFrame frame;
    auto device = CaptureDevice::Find(settings.device);
    frame.count = device->frameCount();
    frame.time = device->frameTime();
    const BITMAPINFO& format = *device->captureFormat();
    for (LONG row = 0; row < format.bmiHeader.biHeight; ++row) {
        frame.rowStamps.push_back(
            platform::capture::ReadFrameStamp(format, device->frameBuffer(), device->frameBufferSize(), row));
    }
    return frame;
}

TEST(CaptureThread, CapturesIntactFramesAndSignalsStartAndStopOnce)
{
    platform::capture::ResetDrivers();  // the virtual cameras; index 0 is the 24-bit one
    NamedObjects objects;
    CaptureSettings settings;
    Configure(settings, 0, 640, 480, 30);
    // The named objects already exist here, as the capture thread expects to find them when it
    // starts.
    CaptureThread thread(settings);

    // Start is auto-reset, so this wait consumes the signal; the check after the loop then sees
    // only a second signal.
    ASSERT_TRUE(objects.Signalled(objects.start, kStartWaitMs));
    EXPECT_EQ(settings.running, 1);

    // Every frame seen is whole: all rows carry the same sequence number, and numbers and counts
    // rise together (frames may be dropped when this reader holds the lock too long, never torn).
    StoredFrame first;
    StoredFrame last;
    int32_t seen = 0;
    // last.count starts at 0, so the first pass waits for at least one stored frame.
    while (last.count < 30) {
        ASSERT_NE(WaitForFrames(settings, last.count), nullptr);
        StoredFrame frame = ReadStoredFrame(settings);
        // 480 is the configured height.
        ASSERT_EQ(frame.rowStamps.size(), 480u);
        ASSERT_TRUE(frame.rowStamps.front().has_value());
        for (const auto& stamp : frame.rowStamps)
            ASSERT_EQ(stamp, frame.rowStamps.front()) << "frame " << frame.count << " is torn";
        // The first frame read has nothing to compare with, so it only becomes `first`.
        if (seen++ == 0)
            first = frame;
        else
            EXPECT_GE(*frame.rowStamps.front() - *last.rowStamps.front(), uint32_t(frame.count - last.count));
        last = frame;
    }
    EXPECT_GT(last.count, first.count);
    EXPECT_FALSE(objects.Signalled(objects.start)) << "start is signalled once per run";
    EXPECT_FALSE(objects.Signalled(objects.stop));

    // The capture thread reads this flag; no event is involved in asking it to stop.
    settings.stopRequested = 1;

    // This wait consumes the auto-reset stop signal, so the last check can catch a second one.
    ASSERT_TRUE(objects.Signalled(objects.stop, kStopWaitMs));
    EXPECT_EQ(settings.running, 0);
    // After the run, the device is still found, is no longer live, has no frame buffer and keeps
    // its count.
    auto device = CaptureDevice::Find(settings.device);
    ASSERT_NE(device, nullptr) << "the device of a finished run stays findable";
    EXPECT_FALSE(device->IsLive());
    EXPECT_EQ(device->frameBuffer(), nullptr);
    EXPECT_GE(device->frameCount(), last.count) << "the count outlives the run";
    EXPECT_TRUE(thread.Ended(kStopWaitMs));
    EXPECT_FALSE(objects.Signalled(objects.stop)) << "stop is signalled once per run";
}

// One set-up that must fail before the first frame, with the reason the device must report.
struct SetUpFailure {
    const char* what;
    std::function<void()> install;
    CaptureFailure reason;
    // The one case that needs another rate, the rate of 0, overrides this.
    int framesRate = 30;
};

// A codec for 'TEST' frames that takes every query for them and refuses to begin.
LRESULT RefusingCodec(DWORD_PTR, HDRVR, UINT message, LPARAM lParam1, LPARAM)
{
    // Queries for 'TEST' frames succeed, so the engine finds a decompressor; its begin is then
    // refused, which makes the set-up fail as DecompressorRefused.
    switch (message) {
    case ICM_DECOMPRESS_QUERY: {
        const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(lParam1);
        // A null header or any other compression gets ICERR_BADFORMAT.
        return in && in->biCompression == mmioFOURCC('T', 'E', 'S', 'T') ? ICERR_OK : ICERR_BADFORMAT;
    }
    case ICM_DECOMPRESS_BEGIN:
        return ICERR_BADFORMAT;
    case ICM_DECOMPRESS_END:
        return ICERR_OK;
    default:
        // Any other ICM message is answered with ICERR_UNSUPPORTED.
        return message < ICM_USER ? 1 : ICERR_UNSUPPORTED;  // the driver messages succeed
    }
}

// The 24-bit virtual camera's picture through a scripted driver, its script changed by `change`.
std::shared_ptr<ScriptedDriver> CameraWith(void (*change)(ScriptedDriver::Script&))
{
    // The script is set before the driver is returned, so the installed driver already carries it.
    auto driver = ScriptedDriver::OnCamera(CameraKind::Rgb24);
    ScriptedDriver::Script script;
    change(script);
    driver->SetScript(script);
    return driver;
}

TEST(CaptureThread, FailedSetUpEndsTheThreadWithoutSignals)
{
    DWORD testFourcc = mmioFOURCC('T', 'E', 'S', 'T');
    // The codec is registered as an in-process function for the test's length and is removed after
    // the loop.
    ASSERT_TRUE(
        ICInstall(ICTYPE_VIDEO, testFourcc, reinterpret_cast<LPARAM>(&RefusingCodec), nullptr, ICINSTALL_FUNCTION));
    // The "no driver" case installs nothing, so index 0 of the emptied table has no driver.
    std::vector<SetUpFailure> failures = {
        {"no driver at the index", [] {}, CaptureFailure::NoDriver},
        {"driver refuses to connect",
         [] {
             platform::capture::InstallDriver(0, CameraWith([](ScriptedDriver::Script& s) { s.refuseConnect = true; }));
         },
         CaptureFailure::ConnectionRefused},
        {"format size 0",
         [] { platform::capture::InstallDriver(0, CameraWith([](ScriptedDriver::Script& s) { s.noFormat = true; })); },
         CaptureFailure::NoFormat},
        {"resized format refused",
         [] {
             platform::capture::InstallDriver(0,
                                              CameraWith([](ScriptedDriver::Script& s) { s.refuseSetFormat = true; }));
         },
         CaptureFailure::FormatRefused},
        {"no decompressor",
         [] {
             // 64 × 48 × 3 = 9216 bytes of image and of frame, in a 'ZZZZ' compression for which
             // the test installs no codec.
             platform::capture::InstallDriver(
                 0, std::make_shared<FixedFormatDriver>(HeaderBlock(64, 48, 24, mmioFOURCC('Z', 'Z', 'Z', 'Z'), 9216),
                                                        9216));
         },
         CaptureFailure::NoDecompressor},
        {"decompressor refuses the formats",
         [=] {
             // The 'TEST' codec accepts the query for this format but refuses to begin.
             platform::capture::InstallDriver(
                 0, std::make_shared<FixedFormatDriver>(HeaderBlock(64, 48, 24, testFourcc, 9216), 9216));
         },
         CaptureFailure::DecompressorRefused},
        {"no frame rate", [] { platform::capture::InstallDriver(0, CameraWith([](ScriptedDriver::Script&) {})); },
         CaptureFailure::RateNotPositive, 0},
        {"rate refused",
         [] {
             // With this minimum period, the driver refuses the default 30 frames per second.
             platform::capture::InstallDriver(0,
                                              CameraWith([](ScriptedDriver::Script& s) { s.minFramePeriod = 50000; }));
         },
         CaptureFailure::RateRefused},
    };
    // Objects are destroyed in reverse order at the end of each pass: the thread is joined, then
    // the settings and named objects go, then the driver table is restored.
    for (const SetUpFailure& failure : failures) {
        SCOPED_TRACE(failure.what);
        DriverTableScope drivers;
        failure.install();
        NamedObjects objects;
        CaptureSettings settings;
        Configure(settings, 0, 64, 48, failure.framesRate);
        CaptureThread thread(settings);

        // Nothing asks this thread to stop; a failed set-up must end it by itself.
        EXPECT_TRUE(thread.Ended(kStopWaitMs));

        EXPECT_EQ(settings.running, 0);
        // Neither event is signalled, since the set-up fails before the first frame.
        EXPECT_FALSE(objects.Signalled(objects.start));
        EXPECT_FALSE(objects.Signalled(objects.stop));
        // A failed set-up still leaves a registered device, which holds the reason.
        auto device = CaptureDevice::Find(settings.device);
        ASSERT_NE(device, nullptr);
        const CaptureError last = device->LastFailure();
        EXPECT_EQ(last.reason, failure.reason) << last.Sentence();
        // Retiring the device keeps one pass's device out of the next pass.
        CaptureDevice::Retire(settings.device);
    }
    ICRemove(ICTYPE_VIDEO, testFourcc, 0);
}

// A rate beyond the fastest a virtual camera delivers ends the thread, and the device says why.
TEST(CaptureThread, ARateTheCameraRefusesEndsTheThreadWithItsSentence)
{
    DriverTableScope drivers;
    platform::capture::InstallDriver(0, platform::capture::VirtualCamera::Create(CameraKind::Rgb24));
    NamedObjects objects;
    CaptureSettings settings;
    // The sentence below names the driver index and this rate.
    Configure(settings, 0, 64, 48, 5000);
    CaptureThread thread(settings);

    EXPECT_TRUE(thread.Ended(kStopWaitMs));

    EXPECT_FALSE(objects.Signalled(objects.start));
    auto device = CaptureDevice::Find(settings.device);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->LastFailure().Sentence(), "driver 0 refused the rate of 5000 frames per second");
    CaptureDevice::Retire(settings.device);
}

TEST(CaptureThread, StopRequestEndsARunThatNeverGetsAFrame)
{
    DriverTableScope drivers;
    auto driver = CameraWith([](ScriptedDriver::Script& s) { s.neverDeliver = true; });
    platform::capture::InstallDriver(0, driver);
    NamedObjects objects;
    CaptureSettings settings;
    Configure(settings, 0, 64, 48, 30);
    CaptureThread thread(settings);

    // The run clears the stop request as its capture begins, which this thread cannot see
    // without a frame: ask again until the run has ended.
    bool stopped = false;
    // 600 attempts of 50 ms make the same 30 s as kStopWaitMs.
    for (int attempt = 0; attempt < 600 && !stopped; ++attempt) {
        settings.stopRequested = 1;
        stopped = objects.Signalled(objects.stop, 50);
    }

    EXPECT_TRUE(stopped);
    // The script never delivers, so no first frame arrives and start stays unsignalled.
    EXPECT_FALSE(objects.Signalled(objects.start));
    EXPECT_EQ(settings.running, 0);
    EXPECT_TRUE(thread.Ended(kStopWaitMs));
}

TEST(CaptureThread, FrameMeetingAHeldLockIsDroppedAndCountedAsSuch)
{
    DriverTableScope drivers;
    auto driver = CameraWith([](ScriptedDriver::Script&) {});
    platform::capture::InstallDriver(0, driver);
    NamedObjects objects;
    CaptureSettings settings;
    Configure(settings, 0, 64, 48, 100);
    CaptureThread thread(settings);
    ASSERT_TRUE(objects.Signalled(objects.start, kStartWaitMs));
    // At least one stored frame is needed, so the frame buffer exists to be copied below.
    auto device = WaitForFrames(settings, 0);
    ASSERT_NE(device, nullptr);

    {
        // While this scope holds the lock, the capture thread can store nothing.
        FrameLockHold hold;
        int32_t count = device->frameCount();
        uint32_t time = device->frameTime();
        uint32_t dropped = device->Dropped().lockTimeout;
        std::vector<uint8_t> content(device->frameBuffer(), device->frameBuffer() + device->frameBufferSize());
        // The driver's delivered count is read together with the device's state, so growth in both
        // can be compared.
        uint32_t delivered = driver->GetCounters().framesDelivered;
        // Frames keep arriving while the lock is held; each waits 10 ms for it and is dropped.
        ASSERT_TRUE(WaitUntil([&] { return device->Dropped().lockTimeout >= dropped + 2; }))
            << "frames meeting the held lock were not counted as dropped";

        // The drops come from frames the driver did deliver, not from a stalled driver.
        EXPECT_GE(driver->GetCounters().framesDelivered, delivered + 2);
        // Count, time and buffer bytes are the same as the snapshot: dropping a frame stores
        // nothing.
        EXPECT_EQ(device->frameCount(), count);
        EXPECT_EQ(device->frameTime(), time);
        EXPECT_EQ(std::vector<uint8_t>(device->frameBuffer(), device->frameBuffer() + device->frameBufferSize()),
                  content);
        EXPECT_EQ(device->Dropped().shortFrame, 0u);
        EXPECT_EQ(device->Dropped().driverError, 0u);
    }
    // The count is read after the hold ends; storing has resumed once it rises past this.
    int32_t countAfterHold = device->frameCount();
    EXPECT_NE(WaitForFrames(settings, countAfterHold), nullptr) << "storing resumes once the lock is free";

    settings.stopRequested = 1;
    EXPECT_TRUE(objects.Signalled(objects.stop, kStopWaitMs));
}

TEST(CaptureThread, ShortFramesAreDroppedAndCounted)
{
    DriverTableScope drivers;
    // Each frame comes 100 bytes short of the frame size.
    auto driver = CameraWith([](ScriptedDriver::Script& s) { s.shortBy = 100; });
    platform::capture::InstallDriver(0, driver);
    NamedObjects objects;
    CaptureSettings settings;
    Configure(settings, 0, 64, 48, 100);
    CaptureThread thread(settings);
    // The first frame starts the run even though it is not stored.
    ASSERT_TRUE(objects.Signalled(objects.start, kStartWaitMs));
    std::shared_ptr<CaptureDevice> device;
    // The counters are read without the frame lock here; only their rising is checked.
    ASSERT_TRUE(WaitUntil([&] {
        device = CaptureDevice::Find(settings.device);
        return device && device->Dropped().shortFrame >= 3;
    })) << "short frames were not counted";

    // The run started, yet frameCount stays 0, since none of its frames is stored.
    EXPECT_EQ(device->frameCount(), 0) << "no short frame is stored";
    EXPECT_EQ(device->Dropped().lockTimeout + device->Dropped().driverError, 0u);

    settings.stopRequested = 1;
    EXPECT_TRUE(objects.Signalled(objects.stop, kStopWaitMs));
}

TEST(CaptureThread, FramesTheDriverLosesAreCountedAndTheCaptureGoesOn)
{
    DriverTableScope drivers;
    // The script loses frames periodically, which the device counts as driver errors while it
    // keeps storing.
    auto driver = CameraWith([](ScriptedDriver::Script& s) { s.loseEvery = 3; });
    platform::capture::InstallDriver(0, driver);
    NamedObjects objects;
    CaptureSettings settings;
    Configure(settings, 0, 64, 48, 200);
    CaptureThread thread(settings);
    ASSERT_TRUE(objects.Signalled(objects.start, kStartWaitMs));

    // Waiting for more than 6 stored frames leaves room for at least 2 lost ones.
    auto device = WaitForFrames(settings, 6);
    ASSERT_NE(device, nullptr);
    EXPECT_GE(device->Dropped().driverError, 2u);
    // The run goes on, yet LastFailure still records the lost frame.
    const CaptureError failure = device->LastFailure();
    EXPECT_EQ(failure.reason, CaptureFailure::DriverError);
    EXPECT_EQ(failure.answer, IDS_CAP_DRIVER_ERROR);
    EXPECT_NE(failure.Sentence().find("lost a frame"), std::string::npos) << failure.Sentence();

    settings.stopRequested = 1;
    EXPECT_TRUE(objects.Signalled(objects.stop, kStopWaitMs));
}

TEST(CaptureThread, DriverFailureEndsTheRunWithItsReason)
{
    DriverTableScope drivers;
    // The driver fails after its second frame, which ends the run.
    platform::capture::InstallDriver(0, CameraWith([](ScriptedDriver::Script& s) { s.failAfter = 2; }));
    NamedObjects objects;
    CaptureSettings settings;
    Configure(settings, 0, 64, 48, 200);
    CaptureThread thread(settings);

    ASSERT_TRUE(objects.Signalled(objects.start, kStartWaitMs));
    // No stop is requested: the run ends by itself, and stop is signalled all the same.
    ASSERT_TRUE(objects.Signalled(objects.stop, kStopWaitMs)) << "the run ends by itself";

    auto device = CaptureDevice::Find(settings.device);
    ASSERT_NE(device, nullptr);
    // Exactly the two frames before the failure are stored, and the failure counts once.
    EXPECT_EQ(device->frameCount(), 2);
    EXPECT_EQ(device->Dropped().driverError, 1u);
    EXPECT_EQ(device->LastFailure().reason, CaptureFailure::DriverError) << device->LastFailure().Sentence();
    EXPECT_EQ(settings.running, 0);
}

// Readers on another thread keep finding devices and reading their frames under the frame lock
// while runs end and new runs replace their devices: nothing they hold is ever freed under them.
TEST(CaptureThread, ReadersNeverMeetAReleasedDevice)
{
    DriverTableScope drivers;
    platform::capture::InstallDriver(0, CameraWith([](ScriptedDriver::Script&) {}));
    NamedObjects objects;
    CaptureSettings settings;
    Configure(settings, 0, 64, 48, 200);
    std::atomic<bool> done {false};
    std::atomic<int> reads {0};
    std::thread reader([&] {
        // The reader waits on its own handle to the named mutex, apart from the capture thread's
        // handle.
        HANDLE lock = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "mutex");
        while (!done) {
            auto device = CaptureDevice::Find(settings.device);
            // Leave is called only after a successful Enter; a refused Enter goes straight to the
            // next pass.
            if (!device || !device->readGate().Enter())
                continue;
            // The wait is bounded at 100 ms; on timeout the gate is left without reading.
            if (WaitForSingleObject(lock, 100) == WAIT_OBJECT_0) {
                // A finished run's device has no frame buffer, so one is checked for before the
                // read.
                if (device->frameBuffer() && device->frameBufferSize()) {
                    // Reading the last byte touches the far end of the buffer; volatile keeps the
                    // read from being removed.
                    volatile BYTE sink = device->frameBuffer()[device->frameBufferSize() - 1];
                    (void)sink;
                    ++reads;
                }
                ReleaseMutex(lock);
            }
            device->readGate().Leave();
        }
        CloseHandle(lock);
    });

    uint32_t lastId = 0;
    // All five runs share the settings; each CaptureThread is joined at the end of its pass,
    // before the next run starts.
    for (int run = 0; run < 5; ++run) {
        CaptureThread thread(settings);
        ASSERT_TRUE(objects.Signalled(objects.start, kStartWaitMs));
        ASSERT_NE(WaitForFrames(settings, 2), nullptr);
        // Each run writes the id of its new device into settings.device.
        EXPECT_NE(settings.device, lastId) << "each run registers a device of its own";
        lastId = settings.device;
        settings.stopRequested = 1;
        ASSERT_TRUE(objects.Signalled(objects.stop, kStopWaitMs));
    }
    // The reader is stopped only after all runs, so it lives through every device change.
    done = true;
    reader.join();
    EXPECT_GT(reads, 0);

    // Only the last run's device is retired here, and then it is no longer found.
    CaptureDevice::Retire(settings.device);
    EXPECT_EQ(CaptureDevice::Find(settings.device), nullptr);
}

}  // namespace
}  // namespace framelynx::testing
