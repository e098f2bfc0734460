/*
 * Runs a decoding thread that pulls frames from a MediaFile and hands them to the window's thread
 * at their due time. State shared between the two is guarded by mutex_, and changes are signalled
 * through changed_; the thread seeks and decodes with the lock released. A frame is due at
 * anchorWall_ plus its media distance from anchorMediaMs_ divided by the rate. Each publish posts
 * kPresentMessage so the window calls Take, which also reports the serial of the last finished
 * seek.
 */
#include "player/playback.h"

#include <utility>

namespace corvale {

Playback::Playback(std::unique_ptr<MediaFile> file, HWND window, int64_t shownMs)
    : file_(std::move(file)), window_(window), filePeriodMs_(file_->FramePeriodMs()), publishedMs_(shownMs)
{
    // The thread is started last, once every member that Run reads has been initialised.
    thread_ = std::thread([this] { Run(); });
}

Playback::~Playback()
{
    {
        std::lock_guard lock(mutex_);
        // quit_ is set under the lock, so the waiting thread cannot miss it before the join.
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Playback::Play(double rate)
{
    {
        std::lock_guard lock(mutex_);
        rate_ = rate;
        // Only a start from pause re-anchors, at the last published frame's time.
        if (!playing_) {
            playing_ = true;
            anchorWall_ = Clock::now();
            anchorMediaMs_ = static_cast<double>(publishedMs_);
        }
    }
    changed_.notify_all();
}

void Playback::Pause()
{
    {
        std::lock_guard lock(mutex_);
        playing_ = false;
    }
    changed_.notify_all();
}

void Playback::SetRate(double rate)
{
    {
        std::lock_guard lock(mutex_);
        if (playing_) {
            // Keep the media time continuous: re-anchor at the time playing has reached now.
            const Clock::time_point now = Clock::now();
            // Example: 500 ms of wall time at rate 2 moves the anchor 1000 ms of media forward.
            anchorMediaMs_ += std::chrono::duration<double, std::milli>(now - anchorWall_).count() * rate_;
            anchorWall_ = now;
        }
        rate_ = rate;
    }
    changed_.notify_all();
}

void Playback::Seek(int32_t timeMs, uint32_t serial)
{
    {
        std::lock_guard lock(mutex_);
        seekPending_ = true;
        seekTarget_ = timeMs;
        seekSerial_ = serial;
    }
    changed_.notify_all();
}

Playback::Delivery Playback::Take(Picture& picture)
{
    std::lock_guard lock(mutex_);
    Delivery delivery;
    if (readyFull_) {
        std::swap(picture, ready_);
        readyFull_ = false;
        delivery.picture = true;
        delivery.paced = readyPaced_;
        delivery.due = readyDue_;
        delivery.periodMs = readyPeriodMs_;
    }
    // An end is reported to one Take only.
    delivery.ended = std::exchange(endedPending_, false);
    delivery.seeksDone = seeksDone_;
    return delivery;
}

long Playback::Dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

// Called with the lock held.
void Playback::Publish(Picture& picture, bool paced, Clock::time_point due, double periodMs)
{
    // An unread picture that gets replaced counts as dropped.
    if (readyFull_)
        ++dropped_;
    std::swap(ready_, picture);
    readyFull_ = true;
    readyPaced_ = paced;
    readyDue_ = due;
    readyPeriodMs_ = periodMs;
    publishedMs_ = ready_.timeMs;
    PostMessageA(window_, kPresentMessage, 0, 0);
}

void Playback::Run()
{
    Picture work;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || seekPending_ || playing_; });
        if (quit_)
            return;
        if (seekPending_) {
            seekPending_ = false;
            const int32_t target = seekTarget_;
            const uint32_t serial = seekSerial_;
            // Seeking runs unlocked, so callers of Take and of the controls never wait on the
            // decoder.
            lock.unlock();
            const bool found = file_->Seek(target, work);
            lock.lock();
            if (found) {
                Publish(work, false, Clock::now(), 0);
                anchorWall_ = Clock::now();
                anchorMediaMs_ = static_cast<double>(publishedMs_);
            }
            seeksDone_ = serial;
            // The window is told even when the seek found nothing, so it can see seeksDone_
            // advance.
            if (!found)
                PostMessageA(window_, kPresentMessage, 0, 0);
            continue;
        }
        lock.unlock();
        const bool decoded = file_->Next(work);
        lock.lock();
        if (!decoded) {
            // The end of the stream is reported only during playing, and not when a seek is
            // already waiting.
            if (!seekPending_ && playing_) {
                playing_ = false;
                endedPending_ = true;
                PostMessageA(window_, kPresentMessage, 0, 0);
            }
            continue;
        }
        // Wait for the frame's due time; a pause keeps it for later, a seek drops it.
        for (;;) {
            if (quit_ || seekPending_)
                break;
            if (!playing_) {
                changed_.wait(lock, [&] { return quit_ || seekPending_ || playing_; });
                continue;
            }
            // Example: anchor media 1000 ms, a frame at 1400 ms and rate 2 give a due time 200 ms
            // after anchorWall_.
            const double mediaAheadMs = static_cast<double>(work.timeMs) - anchorMediaMs_;
            const Clock::time_point due =
                anchorWall_ + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double, std::milli>(mediaAheadMs / rate_));
            // Waking early for any change loops back and recomputes the due time from the current
            // anchor and rate.
            if (changed_.wait_until(lock, due) == std::cv_status::timeout) {
                Publish(work, true, due, filePeriodMs_ / rate_);
                break;
            }
        }
    }
}

}  // namespace corvale
