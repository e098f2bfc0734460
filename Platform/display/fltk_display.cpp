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
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "display/picture_path.h"
#include "window/controls.h"
#include "window/dialogs.h"
#include "window/display_backend.h"
#include "kernel/kernel.h"

namespace platform::display {

namespace {

using window::DisplayBackend;
using window::WindowSnapshot;

// Label size in pixels: the dialogs' 8-point font at 96 DPI (dialogs.h maps it to DejaVu Sans,
// which fontconfig gives FLTK's sans face).
constexpr int kLabelSize = 11;
// Fl::wait's argument when nothing is due: long, since a Wake (Fl::awake) ends it anyway.
constexpr double kIdleWaitSeconds = 60.0;
// Tick marks of a TBS_AUTOTICKS trackbar: one per position, as the platform draws them, but never
// closer than this many pixels (a range of 1000 over 500 pixels would otherwise be a solid bar),
// in a strip this high below the channel.
constexpr int kMinTickSpacing = 4;
constexpr int kTickStrip = 5;

enum class Kind { TopLevel, Painted, Button, CheckBox, Static, Edit, Combo, DropList, Trackbar };

Kind KindOf(const WindowSnapshot& window)
{
    if (!(window.style & WS_CHILD))
        return Kind::TopLevel;
    const std::string& name = window.className;
    auto is = [&](const char* other) { return ::strcasecmp(name.c_str(), other) == 0; };
    if (is(WC_BUTTONA))
        return (window.style & 0xF) == BS_AUTOCHECKBOX ? Kind::CheckBox : Kind::Button;
    if (is(WC_STATICA))
        return Kind::Static;
    if (is(WC_EDITA))
        return Kind::Edit;
    if (is(WC_COMBOBOXA))
        return (window.style & 0x3) == CBS_DROPDOWNLIST ? Kind::DropList : Kind::Combo;
    if (is(TRACKBAR_CLASSA))
        return Kind::Trackbar;
    return Kind::Painted;
}

HWND HwndOf(Fl_Widget* widget)
{
    return static_cast<HWND>(widget->user_data());
}

bool OwnedByThisThread(HWND hwnd)
{
    return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
}

// Asks a window that draws itself for a repaint from inside FLTK's drawing: at once when it is this
// thread's, posted to its owner otherwise (the GUI thread never waits for another thread to draw;
// the owner's pixels then arrive through PutImage on another X connection). The server must have
// FLTK's own drawing of the window (its cleared background) before the owner's picture, or the
// background would land on top: hence the XSync before the post.
void PaintWindow(HWND hwnd)
{
    if (OwnedByThisThread(hwnd)) {
        SendMessageA(hwnd, WM_PAINT, 0, 0);
    } else {
        XSync(fl_display, False);
        PostMessageA(hwnd, WM_PAINT, 0, 0);
    }
}

void ScreenWindowShown(Fl_Window* window);

// A mirror with an X window of its own, which PutImage from the window's owner thread draws into
// directly; the back end learns of its X window when FLTK shows it.
class ScreenWindow : public Fl_Window {
public:
    ScreenWindow(int x, int y, int w, int h, HWND hwnd, bool paints) : Fl_Window(x, y, w, h), paints_(paints)
    {
        user_data(hwnd);
    }
    int handle(int event) override
    {
        const int handled = Fl_Window::handle(event);
        if (event == FL_SHOW && shown())
            ScreenWindowShown(this);
        return handled;
    }
    void draw() override
    {
        Fl_Window::draw();
        if (paints_)
            PaintWindow(HwndOf(this));
    }

private:
    bool paints_;  // dialogs are drawn by their controls alone
};

// A top-level window: the close box and Escape, Enter reach the window as a dialog expects them.
class TopLevelWindow final : public ScreenWindow {
public:
    TopLevelWindow(int x, int y, int w, int h, HWND hwnd, bool paints) : ScreenWindow(x, y, w, h, hwnd, paints)
    {
        callback(&Closed);
    }
    int handle(int event) override
    {
        if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            SendMessageA(HwndOf(this), WM_KEYDOWN, VK_RETURN, 0);
            return 1;
        }
        return ScreenWindow::handle(event);
    }

private:
    static void Closed(Fl_Widget* widget, void*)
    {
        // FLTK calls a window's callback for Escape (unclaimed) and for the close box.
        const bool escape = Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape;
        if (escape)
            SendMessageA(HwndOf(widget), WM_KEYDOWN, VK_ESCAPE, 0);
        else
            SendMessageA(HwndOf(widget), WM_CLOSE, 0, 0);
    }
};

// A child window that draws itself: its own X window, painted by its procedure.
class PaintedWindow final : public ScreenWindow {
public:
    PaintedWindow(int x, int y, int w, int h, HWND hwnd) : ScreenWindow(x, y, w, h, hwnd, true) {}
};

// A trackbar: FLTK's slider, with tick marks below its channel for TBS_AUTOTICKS.
class Trackbar final : public Fl_Slider {
public:
    Trackbar(int x, int y, int w, int h) : Fl_Slider(x, y, w, h) {}
    void ticks(bool on)
    {
        ticks_ = on;
        redraw();
    }
    int handle(int event) override
    {
        const int ch = ChannelHeight();
        return Fl_Slider::handle(event, x(), y(), w(), ch);
    }
    void draw() override
    {
        if (!ticks_) {
            Fl_Slider::draw();
            return;
        }
        const int ch = ChannelHeight();
        draw_box(FL_FLAT_BOX, x(), y() + ch, w(), h() - ch, color());
        Fl_Slider::draw(x(), y(), w(), ch);
        // The thumb's travel inside the channel: the box's frame and half a thumb off each end.
        const int thumb = static_cast<int>(slider_size() * w() + 0.5);
        const int left = x() + Fl::box_dx(box()) + thumb / 2;
        const int travel = w() - Fl::box_dw(box()) - thumb;
        const double low = std::min(minimum(), maximum()), high = std::max(minimum(), maximum());
        const double span = high - low;
        fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
        int last = -kMinTickSpacing;
        for (double value = low; value <= high; value += 1) {
            const int at = left + (span > 0 ? static_cast<int>((value - low) / span * travel + 0.5) : 0);
            if (at - last < kMinTickSpacing && value != high)
                continue;
            fl_yxline(at, y() + ch + 1, y() + h() - 2);
            last = at;
        }
    }

private:
    int ChannelHeight() const { return ticks_ ? std::max(h() - kTickStrip, 1) : h(); }

    bool ticks_ = false;
};

std::string WindowText(HWND hwnd)
{
    const int length = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(hwnd, text.data(), length + 1)));
    return text;
}

std::vector<std::string> ComboEntries(HWND hwnd)
{
    std::vector<std::string> entries;
    const auto count = SendMessageA(hwnd, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::string entry(static_cast<size_t>(std::max<LRESULT>(SendMessageA(hwnd, CB_GETLBTEXTLEN, i, 0), 0)) + 1,
                          '\0');
        entry.resize(static_cast<size_t>(
            std::max<LRESULT>(SendMessageA(hwnd, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data())), 0)));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Menu items take '/', '&', '_' and '\\' as markup: escape them so entries show as written.
std::string MenuText(const std::string& entry)
{
    std::string escaped;
    for (char c : entry) {
        if (c == '/' || c == '\\' || c == '&' || c == '_')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

struct Mirror {
    Kind kind;
    Fl_Widget* widget;
    DWORD owner;  // the window's owner thread
};

class FltkDisplay final : public DisplayBackend {
public:
    FltkDisplay(DWORD thread, bool bgrxVisual) : thread_(thread), bgrxVisual_(bgrxVisual) {}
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
        // One awake message in the pipe at a time: FLTK's awake pipe is bounded, and a writer that
        // finds it full would block until the GUI thread reads it. The flag is cleared by the
        // message's own callback once the GUI thread has read it, so a wake that comes later
        // writes a new one and none is lost.
        if (threadId == thread_ && !wakePending_.exchange(true, std::memory_order_acq_rel))
            Fl::awake(&Awoken, this);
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

    bool PutImage(HWND hwnd, int x, int y, int width, int height, const unsigned char* rows, ptrdiff_t stride) override
    {
        if (!OnGuiThread())
            return PutImageFromOwner(hwnd, x, y, width, height, rows, stride);
        const auto found = mirrors_.find(hwnd);
        if (found == mirrors_.end() || found->second.owner != thread_)
            return false;
        Fl_Window* window = found->second.widget->as_window();
        if (!window || !window->shown())
            return false;
        if (bgrxVisual_) {
            if (!guiPictures_)
                guiPictures_ = std::make_unique<PicturePath>(fl_display);
            return guiPictures_->Put(fl_xid(window), DefaultGC(fl_display, fl_screen), x, y, width, height, rows,
                                     stride);
        }
        // Any other visual: through FLTK's RGB path.
        std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
        BgrxToRgb(rows, stride, width, height, rgb.data());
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

    // Records the X window of a mirror FLTK has just shown, for PutImage from its owner thread.
    void Shown(Fl_Window* window)
    {
        const HWND hwnd = MirroredHwnd(window);
        if (!hwnd)
            return;
        // The X window must exist on the server before another connection draws into it: FLTK's
        // creation request may still sit in its connection's buffer, and a picture that reached
        // the server first would be a BadDrawable error, which ends the process.
        XSync(fl_display, False);
        std::lock_guard lock(screenMutex_);
        screens_[hwnd] = Screen {fl_xid(window), window, mirrors_[hwnd].owner};
    }

    // --- Any thread ---------------------------------------------------------------------------

    bool OnScreen(HWND hwnd)
    {
        std::lock_guard lock(screenMutex_);
        return screens_.count(hwnd) != 0;
    }

    // Called on the GUI thread once the back end is no longer installed.
    void CloseOwnConnection()
    {
        std::lock_guard lock(screenMutex_);
        screens_.clear();
        ownPictures_.reset();
        if (ownDisplay_)
            XCloseDisplay(ownDisplay_);
        ownDisplay_ = nullptr;
    }

private:
    // An X window that PutImage may draw into from the window's owner thread.
    struct Screen {
        ::Window xid;
        Fl_Widget* widget;  // identity only, never dereferenced off the GUI thread
        DWORD owner;
    };

    static void Awoken(void* self)
    {
        static_cast<FltkDisplay*>(self)->wakePending_.store(false, std::memory_order_release);
    }

    bool OnGuiThread() const { return GetCurrentThreadId() == thread_; }

    void Defer(std::function<void()> work)
    {
        {
            std::lock_guard lock(deferredMutex_);
            deferred_.push_back(std::move(work));
        }
        Wake(thread_);
    }

    void RunDeferred()
    {
        for (;;) {
            std::vector<std::function<void()>> batch;
            {
                std::lock_guard lock(deferredMutex_);
                batch.swap(deferred_);
            }
            if (batch.empty())
                return;
            for (auto& work : batch)
                work();
        }
    }

    // PutImage from the owner thread of a window that is not the GUI thread's: the rows go to the
    // window's X window through a connection of the back end's own, never through FLTK. The
    // screen lock is held until the server has taken the picture (XSync), and the GUI thread
    // takes it before it hides or destroys a mirror (ForgetScreens), so the picture never meets
    // an X window that is already gone.
    bool PutImageFromOwner(HWND hwnd, int x, int y, int width, int height, const unsigned char* rows, ptrdiff_t stride)
    {
        if (!bgrxVisual_)
            return false;
        std::lock_guard lock(screenMutex_);
        const auto found = screens_.find(hwnd);
        if (found == screens_.end() || found->second.owner != GetCurrentThreadId())
            return false;
        if (!ownDisplay_)
            ownDisplay_ = XOpenDisplay(nullptr);
        if (!ownDisplay_)
            return false;
        if (!ownPictures_)
            ownPictures_ = std::make_unique<PicturePath>(ownDisplay_);
        if (!ownPictures_->Put(found->second.xid, DefaultGC(ownDisplay_, DefaultScreen(ownDisplay_)), x, y, width,
                               height, rows, stride))
            return false;
        XSync(ownDisplay_, False);
        return true;
    }

    // Drops the X windows of `root` and of the mirrors inside it from the screens that PutImage may
    // use; called before FLTK hides or destroys them.
    void ForgetScreens(Fl_Widget* root)
    {
        std::lock_guard lock(screenMutex_);
        for (auto it = screens_.begin(); it != screens_.end();)
            it = (it->second.widget == root || root->contains(it->second.widget)) ? screens_.erase(it) : std::next(it);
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
        Fl_Widget* widget = Make(kind, window);
        widget->user_data(window.hwnd);
        widget->labelsize(kLabelSize);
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
    static Fl_Widget* Make(Kind kind, const WindowSnapshot& window)
    {
        const int x = window.x, y = window.y, w = std::max(window.width, 1), h = std::max(window.height, 1);
        switch (kind) {
        case Kind::TopLevel:
            return new TopLevelWindow(x, y, w, h, window.hwnd, ::strcasecmp(window.className.c_str(), WC_DIALOGA) != 0);
        case Kind::Painted: {
            auto* painted = new PaintedWindow(x, y, w, h, window.hwnd);
            painted->end();
            return painted;
        }
        case Kind::Button: {
            auto* button = new Fl_Button(x, y, w, h);
            button->callback([](Fl_Widget* widget, void*) { SendMessageA(HwndOf(widget), BM_CLICK, 0, 0); });
            return button;
        }
        case Kind::CheckBox: {
            // The click toggles the control; the box then shows the control's check (Refresh).
            auto* box = new Fl_Check_Button(x, y, w, h);
            box->callback([](Fl_Widget* widget, void*) { SendMessageA(HwndOf(widget), BM_CLICK, 0, 0); });
            return box;
        }
        case Kind::Static: {
            auto* box = new Fl_Box(x, y, w, h);
            const DWORD align = window.style & 0x3;
            box->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_CLIP |
                       (align == SS_CENTER  ? 0
                        : align == SS_RIGHT ? FL_ALIGN_RIGHT
                                            : FL_ALIGN_LEFT));
            return box;
        }
        case Kind::Edit: {
            // Fl_Input scrolls horizontally by itself; a read-only field is an Fl_Output.
            Fl_Input* input = (window.style & ES_READONLY) ? new Fl_Output(x, y, w, h) : new Fl_Input(x, y, w, h);
            input->textsize(kLabelSize);
            input->when(FL_WHEN_CHANGED);
            input->callback([](Fl_Widget* widget, void*) {
                SendMessageA(HwndOf(widget), FLXM_USERTEXT, 0,
                             reinterpret_cast<LPARAM>(static_cast<Fl_Input*>(widget)->value()));
            });
            return input;
        }
        case Kind::Combo: {
            // The drop-down list's height in the template is the open list's; the closed box is
            // one line high.
            auto* combo = new Fl_Input_Choice(x, y, w, std::min(h, kLabelSize + 10));
            combo->textsize(kLabelSize);
            combo->menubutton()->textsize(kLabelSize);
            combo->when(FL_WHEN_CHANGED);
            combo->callback([](Fl_Widget* widget, void*) {
                auto* box = static_cast<Fl_Input_Choice*>(widget);
                if (box->menubutton()->changed()) {
                    box->menubutton()->clear_changed();
                    SendMessageA(HwndOf(widget), FLXM_USERSELECT, static_cast<WPARAM>(box->menubutton()->value()), 0);
                } else {
                    SendMessageA(HwndOf(widget), FLXM_USERTEXT, 0, reinterpret_cast<LPARAM>(box->value()));
                }
            });
            return combo;
        }
        case Kind::DropList: {
            auto* choice = new Fl_Choice(x, y, w, std::min(h, kLabelSize + 10));
            choice->textsize(kLabelSize);
            choice->callback([](Fl_Widget* widget, void*) {
                SendMessageA(HwndOf(widget), FLXM_USERSELECT,
                             static_cast<WPARAM>(static_cast<Fl_Choice*>(widget)->value()), 0);
            });
            return choice;
        }
        case Kind::Trackbar: {
            auto* slider = new Trackbar(x, y, w, h);
            slider->type(FL_HOR_NICE_SLIDER);
            slider->step(1);
            slider->when(FL_WHEN_CHANGED | FL_WHEN_RELEASE);
            slider->callback([](Fl_Widget* widget, void*) {
                const auto position = static_cast<LPARAM>(static_cast<Fl_Slider*>(widget)->value());
                if (Fl::event() == FL_RELEASE) {
                    SendMessageA(HwndOf(widget), FLXM_USERTRACK, TB_THUMBPOSITION, position);
                    SendMessageA(HwndOf(widget), FLXM_USERTRACK, TB_ENDTRACK, position);
                } else {
                    SendMessageA(HwndOf(widget), FLXM_USERTRACK, TB_THUMBTRACK, position);
                }
            });
            return slider;
        }
        }
        return nullptr;
    }

    void Apply(const WindowSnapshot& window, unsigned changes)
    {
        const auto found = mirrors_.find(window.hwnd);
        if (found == mirrors_.end())
            return;
        const Mirror mirror = found->second;
        Fl_Widget* widget = mirror.widget;
        if (changes & window::kGeometryChanged) {
            const int h = (mirror.kind == Kind::Combo || mirror.kind == Kind::DropList)
                              ? std::min(window.height, kLabelSize + 10)
                              : window.height;
            widget->resize(window.x, window.y, std::max(window.width, 1), std::max(h, 1));
            widget->redraw();
        }
        if (changes & window::kTextChanged)
            ApplyText(mirror, window.text);
        if (changes & window::kStyleChanged) {
            if (window.style & WS_DISABLED)
                widget->deactivate();
            else
                widget->activate();
            if (mirror.kind == Kind::Trackbar)
                static_cast<Trackbar*>(widget)->ticks((window.style & TBS_AUTOTICKS) != 0);
        }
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

    static void ApplyText(const Mirror& mirror, const std::string& text)
    {
        switch (mirror.kind) {
        case Kind::Edit:
            if (text != static_cast<Fl_Input*>(mirror.widget)->value())
                static_cast<Fl_Input*>(mirror.widget)->value(text.c_str());
            break;
        case Kind::Combo:
            if (text != static_cast<Fl_Input_Choice*>(mirror.widget)->value())
                static_cast<Fl_Input_Choice*>(mirror.widget)->value(text.c_str());
            break;
        case Kind::DropList:
        case Kind::Trackbar:
            break;
        default:
            mirror.widget->copy_label(text.c_str());
            break;
        }
        mirror.widget->redraw();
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
            const Mirror mirror = found->second;
            switch (mirror.kind) {
            case Kind::Combo:
            case Kind::DropList: {
                Fl_Menu_* menu =
                    mirror.kind == Kind::Combo
                        ? static_cast<Fl_Menu_*>(static_cast<Fl_Input_Choice*>(mirror.widget)->menubutton())
                        : static_cast<Fl_Menu_*>(static_cast<Fl_Choice*>(mirror.widget));
                menu->clear();
                for (const std::string& entry : ComboEntries(hwnd))
                    menu->add(MenuText(entry).c_str());
                const auto selection = SendMessageA(hwnd, CB_GETCURSEL, 0, 0);
                if (selection >= 0)
                    menu->value(static_cast<int>(selection));
                if (mirror.kind == Kind::Combo)
                    ApplyText(mirror, WindowText(hwnd));
                break;
            }
            case Kind::CheckBox:
                static_cast<Fl_Button*>(mirror.widget)
                    ->value(SendMessageA(hwnd, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED) ? 1 : 0);
                break;
            case Kind::Trackbar: {
                auto* slider = static_cast<Fl_Slider*>(mirror.widget);
                slider->bounds(static_cast<double>(SendMessageA(hwnd, TBM_GETRANGEMIN, 0, 0)),
                               static_cast<double>(SendMessageA(hwnd, TBM_GETRANGEMAX, 0, 0)));
                slider->value(static_cast<double>(SendMessageA(hwnd, TBM_GETPOS, 0, 0)));
                break;
            }
            default:
                break;
            }
            mirror.widget->redraw();
        }
    }

    const DWORD thread_;
    const bool bgrxVisual_;
    std::atomic<bool> wakePending_ {false};

    // The GUI thread's alone.
    std::unordered_map<HWND, Mirror> mirrors_;
    std::unordered_set<HWND> dirty_;
    Fl_Widget* lastFocus_ = nullptr;  // the focus last reported (an address only)

    // Other threads' notifications, waiting for the GUI thread.
    std::mutex deferredMutex_;
    std::vector<std::function<void()>> deferred_;

    // The X windows PutImage may reach from owner threads, and the connection it uses for them.
    std::mutex screenMutex_;
    std::unordered_map<HWND, Screen> screens_;
    Display* ownDisplay_ = nullptr;
    std::unique_ptr<PicturePath> ownPictures_;  // on ownDisplay_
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

void ScreenWindowShown(Fl_Window* window)
{
    if (FltkDisplay* display = g_display.load())
        display->Shown(window);
}

int DispatchEvent(int event, Fl_Window* window)
{
    FltkDisplay* display = g_display.load();
    return display ? display->Dispatch(event, window) : Fl::handle_(event, window);
}

}  // namespace

bool InstallFltkDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    // Owner threads draw through a connection of their own (PutImage) while the GUI thread uses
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

}  // namespace platform::display

namespace platform::display {

bool ChooseFile(const char* title, const char* filter, bool mustExist, std::string& path)
{
    FltkDisplay* display = g_display.load();
    if (!display || GetCurrentThreadId() != display->Thread())
        return false;
    Fl_File_Chooser chooser(".", filter && *filter ? filter : "*", Fl_File_Chooser::SINGLE, title ? title : "Open");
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

}  // namespace platform::display
