// The player's decoding thread: decodes and converts frames of one MediaFile ahead of time, waits
// for each frame's due time (the file's own pace divided by the playing rate) and hands it to the
// window's thread, which shows it.
//
// Threads. The Playback object is made, called and destroyed on the window's thread; it owns one
// thread of its own, which is the only user of the MediaFile until the destructor has joined it.
// Hand-over: the decoding thread puts the newest picture into a ready slot under the lock and posts
// kPresentMessage to the window; the window's thread takes it with Take. A picture not taken before
// the next one is ready is replaced (counted as dropped). Seeks are asynchronous: the newest request
// replaces an older one not yet started, and its serial number is reported done once its frame
// (or its failure) is in the ready slot. At the end of the stream playing stops and Take reports it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "player/media_file.h"
#include "window/window.h"

namespace corvale {

// Posted to the window when Take has something.
constexpr UINT kPresentMessage = WM_APP + 0x31;

class Playback {
public:
    using Clock = std::chrono::steady_clock;

    // What Take hands to the window's thread.
    struct Delivery {
        bool picture = false;  // a new picture was swapped in
        bool paced = false;    // it was played (due at `due`), not shown for a seek
        Clock::time_point due;
        double periodMs = 0;     // one frame period at the playing rate, when it was due
        bool ended = false;      // playing reached the end of the stream
        uint32_t seeksDone = 0;  // the serial of the last seek finished
    };

    // Starts the thread, paused after `shownMs` (the time of the picture already on show).
    Playback(std::unique_ptr<MediaFile> file, HWND window, int64_t shownMs);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Plays from the picture last handed over, at `rate`.
    void Play(double rate);
    void Pause();
    void SetRate(double rate);
    // Shows the frame at or before `timeMs`, then goes on playing if it was playing.
    void Seek(int32_t timeMs, uint32_t serial);
    // Swaps the newest ready picture with `picture` (window's thread).
    Delivery Take(Picture& picture);
    // Decoded pictures replaced before the window took them.
    long Dropped() const;

private:
    void Run();
    void Publish(Picture& picture, bool paced, Clock::time_point due, double periodMs);

    std::unique_ptr<MediaFile> file_;
    const HWND window_;
    const double filePeriodMs_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Commands, written by the window's thread.
    bool quit_ = false;
    bool playing_ = false;
    double rate_ = 1.0;
    bool seekPending_ = false;
    int32_t seekTarget_ = 0;
    uint32_t seekSerial_ = 0;
    // Pacing: the media time anchorMediaMs_ is due at anchorWall_.
    Clock::time_point anchorWall_;
    double anchorMediaMs_ = 0;
    int64_t publishedMs_ = 0;
    // The ready slot and what goes with it.
    Picture ready_;
    bool readyFull_ = false;
    bool readyPaced_ = false;
    Clock::time_point readyDue_;
    double readyPeriodMs_ = 0;
    bool endedPending_ = false;
    uint32_t seeksDone_ = 0;
    long dropped_ = 0;

    std::thread thread_;
};

}  // namespace corvale
