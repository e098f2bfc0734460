// Running window procedures and delivering sent messages between threads.
//
// Cross-thread sends. The sender queues a SentMessage on the owner thread's queue, wakes the owner
// and waits on its own queue's condition variable. While it waits it runs whatever other threads
// send to it, so that two threads sending to each other (directly or around a cycle) make
// progress; it runs nothing else - no posted messages, no timers, no display events. The owner
// runs sent messages when it next looks at its queue (GetMessageA, PeekMessageA, WaitMessage) or
// while it waits in a send of its own, completes each one with the procedure's result and wakes
// the sender. Messages still queued for a window that is destroyed, or for a thread that ends,
// complete with 0. The risk is the platform's own: a sender waits for as long as the owner does
// not look at its queue.
#pragma once

#include <functional>

#include "window/window_state.h"

namespace platform::window {

// Calls a window's procedure on the calling thread, the lock released during the call. 0 for a
// window that is gone.
LRESULT CallProcedure(LockedState& state, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Runs every message sent to the calling thread so far; returns how many ran.
size_t RunSentMessages(LockedState& state, ThreadQueue& own);

// Sends a message to a window of another thread and waits for its result.
LRESULT SendToOtherThread(LockedState& state, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

enum class Completion { Wait, DontWait };

// Runs a request on a window's owner thread: directly when that is the calling thread, otherwise
// queued like a sent message; with Completion::Wait the caller waits for the result as a sender
// does. Returns 0 when the window is gone or (DontWait) at once.
LRESULT RunOnOwnerThread(LockedState& state, HWND hwnd, std::function<LRESULT()> request, Completion completion);

// Completes a sent message that will not run (its window or thread is gone) with 0.
void Abandon(SentMessage& message);

}  // namespace platform::window
