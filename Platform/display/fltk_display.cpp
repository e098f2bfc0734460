#include "display/fltk_display.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <sys/stat.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "base/guarded.h"
#include "display/gui_thread_handoff.h"
#include "display/picture_path.h"
#include "display/widget_factory.h"
#include "kernel/kernel.h"
#include "window/display_backend.h"

namespace platform::display {

namespace {

using window::DisplayBackend;
using window::WindowSnapshot;

// Fl::wait's argument when nothing is due: long, since a Wake (Fl::awake) ends it anyway.
constexpr double kIdleWaitSeconds = 60.0;

struct Mirror {
    Kind kind;
    Fl_Widget* widget;
    DWORD owner;  // the window's owner thread
};

class FltkDisplay final : public DisplayBackend {
public:
    FltkDisplay(DWORD thread, bool bgrxVisual) : thread_(thread), bgrxVisual_(bgrxVisual), handoff_(thread) {}
    DWORD Thread() const { return thread_; }

    bool ServesThread(DWORD threadId) override { return threadId == thread_; }

    void WaitForEvents(Deadline deadline) override
    {
        Refresh();
        double seconds = kIdleWaitSeconds;
        if (deadline) {
            const auto left = *deadline - std::chrono::steady_clock::now();
            seconds = std::max(0.0, std::chrono::duration<double>(left).count());
        }
        Fl::wait(seconds);
        Refresh();
    }

    void PollEvents() override
    {
        Refresh();
        Fl::check();
        Refresh();
    }

    void Wake(DWORD threadId) override
    {
        if (threadId == thread_)
            handoff_.Wake();
    }

    // Window notifications come on the window's owner thread. The GUI thread's own are applied to
    // the widgets at once; another thread's are queued for the GUI thread, the only one that ever
    // calls FLTK, and applied there in order (copies of the snapshots travel).
    void WindowCreated(const WindowSnapshot& window) override
    {
        if (!OnGuiThread()) {
            Defer([this, window] { Create(window); });
            return;
        }
        // A child of another thread's window finds its parent mirrored already.
        RunDeferred();
        Create(window);
    }

    void WindowChanged(const WindowSnapshot& window, unsigned changes) override
    {
        if (OnGuiThread())
            Apply(window, changes);
        else
            Defer([this, window, changes] { Apply(window, changes); });
    }

    void WindowDestroyed(HWND hwnd) override
    {
        if (OnGuiThread())
            Destroy(hwnd);
        else
            Defer([this, hwnd] { Destroy(hwnd); });
    }

    void Invalidate(HWND hwnd) override
    {
        if (OnGuiThread())
            MarkDirty(hwnd);
        else
            Defer([this, hwnd] { MarkDirty(hwnd); });
    }

    void Update(HWND hwnd) override
    {
        (void)hwnd;
        if (!OnGuiThread())
            return;  // the queued notifications are applied at the GUI thread's next wait
        Refresh();
        Fl::flush();
    }

    bool PutPicture(HWND hwnd, int x, int y, int width, int height, const WriteRows& write) override
    {
        if (!OnGuiThread())
            return PutPictureFromOwner(hwnd, x, y, width, height, write);
        const auto found = mirrors_.find(hwnd);
        if (found == mirrors_.end() || found->second.owner != thread_)
            return false;
        Fl_Window* window = found->second.widget->as_window();
        if (!window || !window->shown())
            return false;
        if (bgrxVisual_) {
            if (!guiPictures_)
                guiPictures_ = std::make_unique<PicturePath>(fl_display);
            return guiPictures_->Put(fl_xid(window), DefaultGC(fl_display, fl_screen), x, y, width, height, write);
        }
        // Any other visual: through FLTK's RGB path.
        const ptrdiff_t stride = ptrdiff_t {width} * 4;
        std::vector<unsigned char> bgrx(static_cast<size_t>(stride) * height);
        if (!write(bgrx.data(), stride))
            return false;
        std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
        BgrxToRgb(bgrx.data(), stride, width, height, rgb.data());
        window->make_current();
        fl_draw_image(rgb.data(), x, y, width, height, 3);
        return true;
    }

    void FocusChanged(HWND hwnd) override
    {
        if (OnGuiThread())
            TakeFocus(hwnd);
        else
            Defer([this, hwnd] { TakeFocus(hwnd); });
    }

    // --- On the GUI thread, from FLTK's event dispatch ------------------------------------------

    // Runs one FLTK event: the modifier keys reach GetKeyState first, Tab goes to the window area
    // (a dialog's own tab order, Shift+Tab backwards), and focus that FLTK moved is reported to
    // the window area afterwards (GetFocus, WM_KILLFOCUS / WM_SETFOCUS).
    int Dispatch(int event, Fl_Window* window)
    {
        if (event == FL_KEYBOARD || event == FL_KEYUP) {
            window::ReportKeyState(VK_SHIFT, Fl::event_state(FL_SHIFT) != 0);
            window::ReportKeyState(VK_CONTROL, Fl::event_state(FL_CTRL) != 0);
        }
        if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab && !Fl::event_state(FL_CTRL | FL_ALT | FL_META)) {
            if (const HWND top = MirroredHwnd(window)) {
                SendMessageA(top, WM_KEYDOWN, VK_TAB, 0);
                ReportFocus();
                return 1;
            }
        }
        const int handled = Fl::handle_(event, window);
        ReportFocus();
        return handled;
    }

    // Records the X window of a mirror FLTK has just shown, for PutPicture from its owner thread.
    void Shown(Fl_Window* window)
    {
        const HWND hwnd = MirroredHwnd(window);
        if (!hwnd)
            return;
        // The X window must exist on the server before another connection draws into it: FLTK's
        // creation request may still sit in its connection's buffer, and a picture that reached
        // the server first would be a BadDrawable error, which ends the process.
        XSync(fl_display, False);
        ownerScreens_.Lock()->screens[hwnd] = Screen {fl_xid(window), window, mirrors_[hwnd].owner};
    }

    // --- Any thread ---------------------------------------------------------------------------

    bool OnScreen(HWND hwnd) { return ownerScreens_.Lock()->screens.count(hwnd) != 0; }

    // Called on the GUI thread once the back end is no longer installed.
    void CloseOwnConnection()
    {
        auto owners = ownerScreens_.Lock();
        owners->screens.clear();
        owners->pictures.reset();
        if (owners->display)
            XCloseDisplay(owners->display);
        owners->display = nullptr;
    }

private:
    // An X window that PutPicture may draw into from the window's owner thread.
    struct Screen {
        ::Window xid;
        Fl_Widget* widget;  // identity only, never dereferenced off the GUI thread
        DWORD owner;
    };
    // What PutPicture from owner threads uses: their X windows, and the connection of the back end's
    // own with its picture path.
    struct OwnerScreens {
        std::unordered_map<HWND, Screen> screens;
        Display* display = nullptr;
        std::unique_ptr<PicturePath> pictures;  // on display
    };

    bool OnGuiThread() const { return handoff_.OnGuiThread(); }
    void Defer(std::function<void()> work) { handoff_.Defer(std::move(work)); }
    void RunDeferred() { handoff_.RunDeferred(); }

    // PutPicture from the owner thread of a window that is not the GUI thread's: the rows go to the
    // window's X window through a connection of the back end's own, never through FLTK. The
    // screen lock is held until the server has taken the picture (XSync), and the GUI thread
    // takes it before it hides or destroys a mirror (ForgetScreens), so the picture never meets
    // an X window that is already gone.
    bool PutPictureFromOwner(HWND hwnd, int x, int y, int width, int height, const WriteRows& write)
    {
        if (!bgrxVisual_)
            return false;
        auto owners = ownerScreens_.Lock();
        const auto found = owners->screens.find(hwnd);
        if (found == owners->screens.end() || found->second.owner != GetCurrentThreadId())
            return false;
        if (!owners->display)
            owners->display = XOpenDisplay(nullptr);
        if (!owners->display)
            return false;
        if (!owners->pictures)
            owners->pictures = std::make_unique<PicturePath>(owners->display);
        Display* display = owners->display;
        if (!owners->pictures->Put(found->second.xid, DefaultGC(display, DefaultScreen(display)), x, y, width, height,
                                   write))
            return false;
        XSync(display, False);
        return true;
    }

    // Drops the X windows of `root` and of the mirrors inside it from the screens that PutPicture may
    // use; called before FLTK hides or destroys them.
    void ForgetScreens(Fl_Widget* root)
    {
        auto owners = ownerScreens_.Lock();
        auto& screens = owners->screens;
        for (auto it = screens.begin(); it != screens.end();)
            it = (it->second.widget == root || root->contains(it->second.widget)) ? screens.erase(it) : std::next(it);
    }

    // The window-area window a widget mirrors, looking through FLTK's inner widgets (the input of
    // an input choice) to the mirror that holds them.
    HWND MirroredHwnd(Fl_Widget* widget) const
    {
        for (; widget; widget = widget->parent()) {
            const HWND candidate = HwndOf(widget);
            const auto found = candidate ? mirrors_.find(candidate) : mirrors_.end();
            if (found != mirrors_.end() && found->second.widget == widget)
                return candidate;
        }
        return nullptr;
    }

    void ReportFocus()
    {
        Fl_Widget* focus = Fl::focus();
        if (focus == lastFocus_)
            return;
        lastFocus_ = focus;
        const HWND hwnd = MirroredHwnd(focus);
        // Only the GUI thread's windows: another thread's focus is that thread's own.
        if (hwnd && mirrors_[hwnd].owner == thread_ && GetFocus() != hwnd)
            SetFocus(hwnd);
    }

    void TakeFocus(HWND hwnd)
    {
        if (const auto found = mirrors_.find(hwnd); found != mirrors_.end()) {
            found->second.widget->take_focus();
            lastFocus_ = Fl::focus();
        }
    }

    void MarkDirty(HWND hwnd)
    {
        if (mirrors_.count(hwnd))
            dirty_.insert(hwnd);
    }

    void Create(const WindowSnapshot& window)
    {
        Fl_Group::current(nullptr);
        const Kind kind = KindOf(window);
        Fl_Widget* widget = MakeWidget(kind, window);
        if (kind != Kind::TopLevel) {
            Fl_Group* parent = GroupOf(window.parent);
            if (!parent) {
                delete widget;
                return;
            }
            parent->add(widget);
        } else {
            static_cast<Fl_Window*>(widget)->end();
        }
        mirrors_[window.hwnd] = Mirror {kind, widget, window.ownerThread};
        Apply(window, ~0u);
    }

    void Destroy(HWND hwnd)
    {
        const auto found = mirrors_.find(hwnd);
        if (found == mirrors_.end())
            return;
        Fl_Widget* widget = found->second.widget;
        mirrors_.erase(found);
        dirty_.erase(hwnd);
        ForgetScreens(widget);
        // Compared, never followed: the focus FLTK last reported may be a widget already gone.
        lastFocus_ = nullptr;
        widget->hide();
        if (Fl_Group* parent = widget->parent())
            parent->remove(widget);
        widget->user_data(nullptr);
        widget->callback(static_cast<Fl_Callback*>(nullptr));
        // Deferred: the widget may be the one whose callback is running.
        Fl::delete_widget(widget);
    }

    Fl_Group* GroupOf(HWND hwnd)
    {
        const auto found = mirrors_.find(hwnd);
        return found == mirrors_.end() ? nullptr : found->second.widget->as_group();
    }
    void Apply(const WindowSnapshot& window, unsigned changes)
    {
        const auto found = mirrors_.find(window.hwnd);
        if (found == mirrors_.end())
            return;
        const Mirror mirror = found->second;
        Fl_Widget* widget = mirror.widget;
        if (changes & window::kGeometryChanged) {
            const int h = WidgetHeight(mirror.kind, window.height);
            widget->resize(window.x, window.y, std::max(window.width, 1), std::max(h, 1));
            widget->redraw();
        }
        if (changes & window::kTextChanged)
            ApplyText(mirror.kind, widget, window.text);
        if (changes & window::kStyleChanged)
            ApplyStyle(mirror.kind, widget, window.style);
        if (changes & (window::kVisibilityChanged | window::kStyleChanged)) {
            if (window.style & WS_VISIBLE) {
                widget->show();
            } else {
                ForgetScreens(widget);
                widget->hide();
            }
        }
        if (changes == ~0u)
            dirty_.insert(window.hwnd);
    }

    // Applies what other threads queued, then brings the widgets of controls that asked for a
    // repaint up to their state.
    void Refresh()
    {
        RunDeferred();
        while (!dirty_.empty()) {
            const HWND hwnd = *dirty_.begin();
            dirty_.erase(dirty_.begin());
            const auto found = mirrors_.find(hwnd);
            if (found == mirrors_.end())
                continue;
            RefreshFromControl(found->second.kind, found->second.widget, hwnd);
        }
    }

    const DWORD thread_;
    const bool bgrxVisual_;
    GuiThreadHandoff handoff_;

    // The GUI thread's alone.
    std::unordered_map<HWND, Mirror> mirrors_;
    std::unordered_set<HWND> dirty_;
    Fl_Widget* lastFocus_ = nullptr;  // the focus last reported (an address only)

    // The X windows PutPicture may reach from owner threads, and the connection it uses for them.
    Guarded<OwnerScreens> ownerScreens_;
    // The GUI thread's, on FLTK's connection.
    std::unique_ptr<PicturePath> guiPictures_;
};

// Written on the GUI thread at installation and removal; read by owner threads (WindowOnScreen).
std::atomic<FltkDisplay*> g_display {nullptr};

// Xlib calls this when a connection to the server breaks (the server ended or the network went);
// it must not return. One line on standard error, then the process ends at once through
// quick_exit: no static destructor runs that might wait for the display or for a thread stuck on
// it; handlers registered with at_quick_exit run, and the system releases the rest (devices,
// files, and the kernel objects, whose robust mutexes the next owner receives abandoned).
int OnDisplayLost(Display* display)
{
    static std::atomic<bool> reported {false};
    if (!reported.exchange(true)) {
        const char* name = display ? DisplayString(display) : nullptr;
        std::fprintf(stderr, "%s: the X display %s went away; ending\n", program_invocation_short_name,
                     name && *name ? name : "(unnamed)");
        std::fflush(stderr);
        std::quick_exit(kDisplayLostExitStatus);
    }
    // Another connection of the process broke at the same time: the first one is ending it.
    for (;;)
        ::pause();
}

int DispatchEvent(int event, Fl_Window* window)
{
    FltkDisplay* display = g_display.load();
    return display ? display->Dispatch(event, window) : Fl::handle_(event, window);
}

}  // namespace

void ScreenWindowShown(Fl_Window* window)
{
    if (FltkDisplay* display = g_display.load())
        display->Shown(window);
}

bool InstallFltkDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    // Owner threads draw through a connection of their own (PutPicture) while the GUI thread uses
    // FLTK's.
    XInitThreads();
    // Opened by hand first: FLTK's own attempt calls Fl::fatal when it fails.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    fl_open_display(display);
    // After FLTK's own, which would end the process through Fl::fatal and exit().
    XSetIOErrorHandler(&OnDisplayLost);
    // FLTK's own file chooser keeps the event loop (and so timers and wakes) running.
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    // Enables Fl::awake from other threads; this thread holds the lock except inside Fl::wait.
    Fl::lock();
    auto* backEnd = new FltkDisplay(GetCurrentThreadId(), IsBgrxVisual(fl_visual->visual, fl_visual->depth));
    g_display.store(backEnd);
    Fl::event_dispatch(&DispatchEvent);
    window::SetDisplayBackend(backEnd);
    return true;
}

void RemoveFltkDisplay()
{
    FltkDisplay* backEnd = g_display.load();
    if (!backEnd)
        return;
    window::SetDisplayBackend(nullptr);
    Fl::event_dispatch(nullptr);
    backEnd->CloseOwnConnection();
    // Other threads may still be inside Wake, and an awake callback may still be queued: the back
    // end object is kept (a few bytes).
    Fl::unlock();
    g_display = nullptr;
}

bool WindowOnScreen(HWND hwnd)
{
    FltkDisplay* display = g_display.load();
    return display && display->OnScreen(hwnd);
}

std::string FltkChooserFilter(const std::vector<window::FileFilter>& filters)
{
    std::string out;
    for (const window::FileFilter& filter : filters) {
        std::string joined;
        for (const std::string& pattern : filter.patterns)
            joined += (joined.empty() ? "" : ",") + (pattern == "*.*" ? std::string("*") : pattern);
        // The text's own parenthesised patterns are dropped: FLTK reads the pattern from them.
        std::string text = filter.text;
        if (const size_t open = text.find(" ("); open != std::string::npos)
            text.resize(open);
        if (!out.empty())
            out.push_back('\t');
        out += text + " (" + (filter.patterns.size() > 1 ? "{" + joined + "}" : joined) + ")";
    }
    return out.empty() ? "*" : out;
}

}  // namespace platform::display

namespace platform::window {

bool InstallDisplay()
{
    return display::InstallFltkDisplay();
}

void RemoveDisplay()
{
    display::RemoveFltkDisplay();
}

bool ChooseFile(const char* title, const std::vector<FileFilter>& filters, bool mustExist, std::string& path)
{
    display::FltkDisplay* backEnd = display::g_display.load();
    if (!backEnd || GetCurrentThreadId() != backEnd->Thread())
        return false;
    const std::string pattern = display::FltkChooserFilter(filters);
    Fl_File_Chooser chooser(".", pattern.c_str(), Fl_File_Chooser::SINGLE, title ? title : "Open");
    for (;;) {
        chooser.show();
        while (chooser.shown()) {
            // The window area's own wait: display events, then whatever arrived in the queue.
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    chooser.hide();
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    return false;
                }
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (chooser.shown())
                WaitMessage();
        }
        const char* chosen = chooser.count() > 0 ? chooser.value(1) : nullptr;
        if (!chosen || !*chosen)
            return false;
        struct stat info {};
        if (mustExist && (::stat(chosen, &info) != 0 || !S_ISREG(info.st_mode)))
            continue;
        path = chosen;
        return true;
    }
}

}  // namespace platform::window
