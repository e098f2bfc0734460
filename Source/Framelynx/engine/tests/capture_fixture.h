// Test support for the capture engine: the named objects that a VideoCapture object provides
// before it starts a capture thread, and small drivers and codecs for faults that the virtual
// cameras do not show.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_driver.h"
#include "capture/driver_table.h"
#include "engine/capture_device.h"
#include "kernel/kernel.h"

namespace framelynx::testing {

// "mutex" (a mutex nobody owns), "start" and "stop" (auto-reset events, not signalled), as the
// capture thread expects to find them.
struct NamedObjects {
    HANDLE frameLock = CreateMutexA(nullptr, FALSE, "mutex");
    HANDLE start = CreateEventA(nullptr, FALSE, FALSE, "start");
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, "stop");

    NamedObjects()
    {
        EXPECT_NE(frameLock, nullptr);
        EXPECT_NE(start, nullptr);
        EXPECT_NE(stop, nullptr);
        ResetEvent(start);
        ResetEvent(stop);
    }
    ~NamedObjects()
    {
        CloseHandle(frameLock);
        CloseHandle(start);
        CloseHandle(stop);
    }
    bool Signalled(HANDLE event, DWORD waitMs = 0) const { return WaitForSingleObject(event, waitMs) == WAIT_OBJECT_0; }
};

// A capture thread on `settings`, joined (bounded) at the end of the test.
class CaptureThread {
public:
    explicit CaptureThread(CaptureSettings& settings)
        : handle_(CreateThread(nullptr, 0, &CaptureThreadMain, &settings, 0, nullptr))
    {
        EXPECT_NE(handle_, nullptr);
    }
    ~CaptureThread()
    {
        if (handle_) {
            EXPECT_EQ(WaitForSingleObject(handle_, 30000), WAIT_OBJECT_0);
            CloseHandle(handle_);
        }
    }
    // True when the thread ended within `waitMs`.
    bool Ended(DWORD waitMs) const { return WaitForSingleObject(handle_, waitMs) == WAIT_OBJECT_0; }

private:
    HANDLE handle_;
};

// Holds the frame lock for the length of a scope, through a handle of its own. The wait is bounded:
// a lock that stays taken fails the test with a message instead of hanging it.
class FrameLockHold {
public:
    static constexpr DWORD kWaitMs = 10000;

    FrameLockHold() : handle_(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "mutex"))
    {
        const DWORD result = WaitForSingleObject(handle_, kWaitMs);
        held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
        EXPECT_TRUE(held_) << "the frame lock was not obtained within " << kWaitMs << " ms";
    }
    ~FrameLockHold()
    {
        if (held_)
            ReleaseMutex(handle_);
        CloseHandle(handle_);
    }
    FrameLockHold(const FrameLockHold&) = delete;
    FrameLockHold& operator=(const FrameLockHold&) = delete;

private:
    HANDLE handle_;
    bool held_ = false;
};

// Polls `condition` every millisecond until it holds or `limit` has passed; whether it held.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        Sleep(1);
    }
    return true;
}

inline void Configure(CaptureSettings& settings, int driver, int width, int height, int framesRate)
{
    settings.driver = driver;
    settings.width = width;
    settings.height = height;
    settings.framesRate = framesRate;
    settings.overlay = 0;
}

inline std::vector<uint8_t> HeaderBlock(LONG width, LONG height, WORD bitCount, DWORD compression, DWORD sizeImage)
{
    const BITMAPINFOHEADER header = BitmapHeader(width, height, bitCount, compression, sizeImage);
    std::vector<uint8_t> block(sizeof(header));
    std::memcpy(block.data(), &header, sizeof(header));
    return block;
}

// A driver that offers a fixed format block exactly as given (however odd its numbers), takes
// every format offered to it unless told otherwise, and delivers frames of a fixed size whose
// bytes are all the low byte of the frame's sequence number.
class FixedFormatDriver final : public platform::capture::CaptureDriver {
public:
    FixedFormatDriver(std::vector<uint8_t> block, size_t frameBytes) : block_(std::move(block)), frameBytes_(frameBytes)
    {
    }

    bool refuseSetFormat = false;

    std::string Name() const override { return "Fixed Format Driver"; }
    std::string Version() const override { return "1.0"; }
    bool Connect() override { return true; }
    void Disconnect() override {}
    platform::capture::FormatBlock Format() const override
    {
        std::lock_guard guard(lock_);
        return block_;
    }
    bool SetFormat(const BITMAPINFO* block, size_t size) override
    {
        std::lock_guard guard(lock_);
        if (refuseSetFormat)
            return false;
        auto bytes = reinterpret_cast<const uint8_t*>(block);
        block_.assign(bytes, bytes + size);
        return true;
    }
    size_t FrameSize() const override { return frameBytes_; }
    platform::capture::FillResult FillFrame(uint32_t sequence, uint8_t* buffer, size_t capacity) override
    {
        size_t bytes = capacity < frameBytes_ ? capacity : frameBytes_;
        std::memset(buffer, static_cast<uint8_t>(sequence), bytes);
        return {platform::capture::FillStatus::Delivered, bytes};
    }
    bool HasSourceDialog() const override { return false; }
    bool ShowSourceDialog(HWND) override { return false; }
    bool HasOverlay() const override { return false; }

    // The header of the current format block.
    BITMAPINFOHEADER Header() const
    {
        std::lock_guard guard(lock_);
        BITMAPINFOHEADER header {};
        std::memcpy(&header, block_.data(), sizeof(header));
        return header;
    }

private:
    mutable std::mutex lock_;
    std::vector<uint8_t> block_;  // guarded by lock_
    const size_t frameBytes_;
};

// Keeps the process's driver table as the test left it only for the test's length.
struct DriverTableScope {
    DriverTableScope() { platform::capture::UninstallAllDrivers(); }
    ~DriverTableScope() { platform::capture::ResetDrivers(); }
};

}  // namespace framelynx::testing
