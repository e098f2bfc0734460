#include "display/gui_thread_handoff.h"

#include <utility>

#include <FL/Fl.H>

#include "kernel/kernel.h"

namespace platform::display {

bool GuiThreadHandoff::OnGuiThread() const
{
    return GetCurrentThreadId() == thread_;
}

void GuiThreadHandoff::Wake()
{
    // One awake message in the pipe at a time. The flag is cleared by the message's own callback
    // once the GUI thread has read it, so a wake that comes later writes a new one and none is
    // lost.
    if (!wakePending_.exchange(true, std::memory_order_acq_rel))
        Fl::awake(&Awoken, this);
}

void GuiThreadHandoff::Awoken(void* self)
{
    static_cast<GuiThreadHandoff*>(self)->wakePending_.store(false, std::memory_order_release);
}

void GuiThreadHandoff::Defer(std::function<void()> work)
{
    deferred_.Lock()->push_back(std::move(work));
    Wake();
}

void GuiThreadHandoff::RunDeferred()
{
    for (;;) {
        std::vector<std::function<void()>> batch;
        deferred_.Lock()->swap(batch);
        if (batch.empty())
            return;
        for (auto& work : batch)
            work();
    }
}

}  // namespace platform::display
