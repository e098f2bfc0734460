/*
 * Carries a message or a queued request to the thread that owns the window and hands back the
 * procedure's result. The sender's SentMessage is pushed on the owner's ThreadQueue, the owner is
 * woken, and the sender waits on its own queue while running whatever is sent to it. The owner
 * drains its queue in RunSentMessages, and Complete stores the result, sets done and wakes the
 * sender. Everything runs with the state lock held except the procedure or request call itself.
 */
#include "window/delivery.h"

#include "window/display_notify.h"
#include "window/system_calls.h"

namespace platform::window {

namespace {

void Complete(SentMessage& message, LRESULT result)
{
    // The result is stored before done is set, so a waiter that sees done reads the final value.
    message.result = result;
    message.done = true;
    // A DontWait message has no replyTo, so no one is woken.
    if (message.replyTo)
        message.replyTo->WakeSignal().notify_all();
}

LRESULT WaitForCompletion(LockedState& state, ThreadQueue& own, const SentMessage& message)
{
    while (!message.done) {
        // Running messages sent to this thread before sleeping lets two threads that send to each
        // other both make progress.
        if (own.HasSent()) {
            RunSentMessages(state, own);
            continue;
        }
        // The wait releases the state lock while blocked, so the owner can take it to complete the
        // message.
        own.WakeSignal().wait(state.Lock());
    }
    return message.result;
}

// Queues a message for a window's owner thread and, with Completion::Wait, waits for its result.
LRESULT Deliver(LockedState& state, std::shared_ptr<SentMessage> message, Completion completion)
{
    const Window* window = state->windows.Find(message->hwnd);
    ThreadQueue* target = window ? state->FindQueue(window->ownerThread) : nullptr;
    // A vanished window or an owner thread without a queue answers 0 and nothing is queued.
    if (!target)
        return 0;
    if (completion == Completion::Wait)
        message->replyTo = CurrentQueuePointer(state);
    target->PushSent(message);
    WakeThread(state, *target);
    if (completion == Completion::DontWait)
        return 0;
    return WaitForCompletion(state, *message->replyTo, *message);
}

}  // namespace

LRESULT CallProcedure(LockedState& state, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const Window* window = state->windows.Find(hwnd);
    if (!window || !window->procedure)
        return 0;
    // The procedure is copied while locked because the window record may change or go away once
    // the lock is released.
    const WNDPROC procedure = window->procedure;
    return state.Unlocked([&] { return procedure(hwnd, message, wParam, lParam); });
}

size_t RunSentMessages(LockedState& state, ThreadQueue& own)
{
    size_t ran = 0;
    while (std::shared_ptr<SentMessage> message = own.PopSent()) {
        ++ran;
        const LRESULT result =
            message->request ? state.Unlocked(message->request)
                             : CallProcedure(state, message->hwnd, message->message, message->wParam, message->lParam);
        Complete(*message, result);
    }
    return ran;
}

LRESULT SendToOtherThread(LockedState& state, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    return Deliver(state, std::move(sent), Completion::Wait);
}

LRESULT RunOnOwnerThread(LockedState& state, HWND hwnd, std::function<LRESULT()> request, Completion completion)
{
    const Window* window = state->windows.Find(hwnd);
    if (!window)
        return 0;
    // On the owner thread the request runs at once, because queuing it would make the thread wait
    // for itself.
    if (window->ownerThread == CurrentThreadId())
        return state.Unlocked(request);
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->request = std::move(request);
    return Deliver(state, std::move(sent), completion);
}

void Abandon(SentMessage& message)
{
    Complete(message, 0);
}

}  // namespace platform::window
