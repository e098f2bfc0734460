// Console capture host: lists the installed capture drivers, captures a number of frames from one
// of them on a capture thread, reports each stored frame (its count, tick time and, for the
// virtual cameras, the sequence number stamped into it), then stops the capture.
//
//   capture-host [--driver N] [--size WIDTHxHEIGHT] [--fps RATE] [--frames COUNT]
//
// It plays the part of the host: it provides the named objects "mutex", "start" and "stop",
// starts the capture thread with a settings block, waits for the first frame, reads frames under
// the frame lock and stops the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/capture.h"
#include "capture/frame_stamp.h"
#include "engine/capture_device.h"
#include "kernel/kernel.h"

namespace {

constexpr DWORD kStartWaitMs = 10000;
constexpr DWORD kStopWaitMs = 30000;
constexpr DWORD kFrameLockWaitMs = 100;

struct Options {
    int driver = 0;
    int width = 640;
    int height = 480;
    int framesRate = 30;
    int frames = 10;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return false;
        ++i;
        if (option == "--driver")
            options.driver = std::atoi(value);
        else if (option == "--size") {
            if (std::sscanf(value, "%dx%d", &options.width, &options.height) != 2)
                return false;
        } else if (option == "--fps")
            options.framesRate = std::atoi(value);
        else if (option == "--frames")
            options.frames = std::atoi(value);
        else
            return false;
    }
    return options.frames > 0;
}

void ListDrivers()
{
    std::printf("Capture drivers:\n");
    int count = 0;
    for (UINT index = 0; index < 10; ++index) {
        char name[80];
        char version[100];
        if (capGetDriverDescriptionA(index, name, sizeof(name), version, sizeof(version))) {
            std::printf("  %u  %s (%s)\n", index, name, version);
            ++count;
        }
    }
    if (count == 0)
        std::printf("  none installed (see FLX_CAPTURE_DRIVERS)\n");
}

struct SeenFrame {
    int32_t count = 0;
    DWORD time = 0;
};

// Prints the newest frame when it is newer than `last`; returns what was seen last.
SeenFrame ReportNewFrame(const framelynx::CaptureSettings& settings, HANDLE frameLock, SeenFrame last)
{
    if (WaitForSingleObject(frameLock, kFrameLockWaitMs) != WAIT_OBJECT_0)
        return last;
    SeenFrame seen = last;
    auto device = framelynx::CaptureDevice::Find(settings.device);
    if (device && device->frameCount() > last.count && device->frameBuffer()) {
        seen = {device->frameCount(), device->frameTime()};
        const BITMAPINFO& format = *device->captureFormat();
        auto stamp = platform::capture::ReadFrameStamp(format, device->frameBuffer(), device->frameLength(), 0);
        std::printf("  frame %4d  tick %10u  %6u bytes", seen.count, seen.time, device->frameLength());
        if (stamp)
            std::printf("  sequence %u", *stamp);
        std::printf("\n");
    }
    ReleaseMutex(frameLock);
    return seen;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--driver N] [--size WIDTHxHEIGHT] [--fps RATE] [--frames COUNT]\n", argv[0]);
        return 2;
    }
    ListDrivers();

    HANDLE frameLock = CreateMutexA(nullptr, FALSE, "mutex");
    HANDLE start = CreateEventA(nullptr, FALSE, FALSE, "start");
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, "stop");
    if (!frameLock || !start || !stop) {
        std::fprintf(stderr, "cannot create the named objects (error %u)\n", GetLastError());
        return 1;
    }
    ResetEvent(start);
    ResetEvent(stop);

    static framelynx::CaptureSettings settings;  // outlives a capture thread that does not stop
    settings.driver = options.driver;
    settings.width = options.width;
    settings.height = options.height;
    settings.framesRate = options.framesRate;
    std::printf("Capturing %d frames from driver %d at %d x %d, %d frames per second\n", options.frames, options.driver,
                options.width, options.height, options.framesRate);
    HANDLE thread = CreateThread(nullptr, 0, &framelynx::CaptureThreadMain, &settings, 0, nullptr);
    if (!thread) {
        std::fprintf(stderr, "cannot create the capture thread (error %u)\n", GetLastError());
        return 1;
    }
    CloseHandle(thread);
    if (WaitForSingleObject(start, kStartWaitMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "the capture did not start: no driver at that index, or it refused the format\n");
        return 1;
    }

    SeenFrame first;
    SeenFrame last;
    while (last.count < options.frames) {
        last = ReportNewFrame(settings, frameLock, last);
        if (first.count == 0)
            first = last;
        Sleep(5);
    }

    settings.stopRequested = 1;
    bool stopped = WaitForSingleObject(stop, kStopWaitMs) == WAIT_OBJECT_0;
    DWORD span = last.time - first.time;  // between the first and the last frame seen
    std::printf("Stored %d frames; %.1f frames per second between the first and the last seen; capture %s\n",
                last.count, span ? (last.count - first.count) * 1000.0 / span : 0.0,
                stopped ? "stopped" : "did not stop");
    CloseHandle(frameLock);
    CloseHandle(start);
    CloseHandle(stop);
    return stopped ? 0 : 1;
}
