// A message sent to a window of another thread, or an internal request that must run on a
// window's owner thread (destroying it, moving it): queued for the owner, completed by it.
//
// Every field but `request` is read and written under the window state's lock; `request` is set
// before the record is queued and only read afterwards.
#pragma once

#include <functional>
#include <memory>

#include "window/window.h"

namespace platform::window {

class ThreadQueue;

struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Runs on the owner thread instead of the window procedure when set.
    std::function<LRESULT()> request;
    // The waiting sender's queue, woken on completion; null when nobody waits.
    std::shared_ptr<ThreadQueue> replyTo;
    bool done = false;
    LRESULT result = 0;
};

}  // namespace platform::window
