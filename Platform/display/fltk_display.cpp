#include "display/fltk_display.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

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

enum class Kind { TopLevel, Painted, Button, Static, Edit, Combo, DropList, Trackbar };

Kind KindOf(const WindowSnapshot& window)
{
    if (!(window.style & WS_CHILD))
        return Kind::TopLevel;
    const std::string& name = window.className;
    auto is = [&](const char* other) { return ::strcasecmp(name.c_str(), other) == 0; };
    if (is(WC_BUTTONA))
        return Kind::Button;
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

// A top-level window: the close box and Escape, Enter reach the window as a dialog expects them.
class TopLevelWindow final : public Fl_Window {
public:
    TopLevelWindow(int x, int y, int w, int h, HWND hwnd, bool paints) : Fl_Window(x, y, w, h), paints_(paints)
    {
        user_data(hwnd);
        callback(&Closed);
    }
    int handle(int event) override
    {
        if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            SendMessageA(HwndOf(this), WM_KEYDOWN, VK_RETURN, 0);
            return 1;
        }
        return Fl_Window::handle(event);
    }
    void draw() override
    {
        Fl_Window::draw();
        if (paints_)
            SendMessageA(HwndOf(this), WM_PAINT, 0, 0);
    }

private:
    bool paints_;  // dialogs are drawn by their controls alone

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
class PaintedWindow final : public Fl_Window {
public:
    PaintedWindow(int x, int y, int w, int h, HWND hwnd) : Fl_Window(x, y, w, h) { user_data(hwnd); }
    void draw() override
    {
        Fl_Window::draw();
        SendMessageA(HwndOf(this), WM_PAINT, 0, 0);
    }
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
};

class FltkDisplay final : public DisplayBackend {
public:
    explicit FltkDisplay(DWORD thread) : thread_(thread) {}
    DWORD Thread() const { return thread_; }

    bool ServesThread(DWORD threadId) override { return threadId == thread_; }

    void WaitForEvents(Deadline deadline) override
    {
        Refresh();
        // Wakes from now on write a new awake message; one already written ends this wait.
        wakePending_.store(false, std::memory_order_release);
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
        // One awake message per wait is enough: FLTK's awake pipe is bounded, and a writer that
        // finds it full would block until the GUI thread reads it.
        if (threadId == thread_ && !wakePending_.exchange(true, std::memory_order_acq_rel))
            Fl::awake();
    }

    void WindowCreated(const WindowSnapshot& window) override
    {
        if (!OnGuiThread(window.ownerThread))
            return;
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
        mirrors_[window.hwnd] = Mirror {kind, widget};
        Apply(window, ~0u);
    }

    void WindowChanged(const WindowSnapshot& window, unsigned changes) override
    {
        if (OnGuiThread(window.ownerThread))
            Apply(window, changes);
    }

    void WindowDestroyed(HWND hwnd) override
    {
        if (GetCurrentThreadId() != thread_)
            return;
        const auto found = mirrors_.find(hwnd);
        if (found == mirrors_.end())
            return;
        Fl_Widget* widget = found->second.widget;
        mirrors_.erase(found);
        dirty_.erase(hwnd);
        widget->hide();
        if (Fl_Group* parent = widget->parent())
            parent->remove(widget);
        widget->user_data(nullptr);
        widget->callback(static_cast<Fl_Callback*>(nullptr));
        // Deferred: the widget may be the one whose callback is running.
        Fl::delete_widget(widget);
    }

    void Invalidate(HWND hwnd) override
    {
        if (GetCurrentThreadId() == thread_ && mirrors_.count(hwnd))
            dirty_.insert(hwnd);
    }

    void Update(HWND hwnd) override
    {
        if (GetCurrentThreadId() != thread_)
            return;
        (void)hwnd;
        Refresh();
        Fl::flush();
    }

    bool PutImage(HWND hwnd, int x, int y, int width, int height, const unsigned char* rows, ptrdiff_t stride) override
    {
        if (GetCurrentThreadId() != thread_)
            return false;
        const auto found = mirrors_.find(hwnd);
        if (found == mirrors_.end())
            return false;
        Fl_Window* window = found->second.widget->as_window();
        if (!window || !window->shown())
            return false;
        if (fl_visual->depth == 24 && fl_visual->visual->red_mask == 0xFF0000 &&
            fl_visual->visual->green_mask == 0x00FF00 && fl_visual->visual->blue_mask == 0x0000FF) {
            // The visual's pixels are B, G, R, X in memory: the rows go to the server as they are.
            XImage image {};
            image.width = width;
            image.height = height;
            image.format = ZPixmap;
            image.data = reinterpret_cast<char*>(const_cast<unsigned char*>(rows));
            image.byte_order = LSBFirst;
            image.bitmap_unit = 32;
            image.bitmap_bit_order = LSBFirst;
            image.bitmap_pad = 32;
            image.depth = 24;
            image.bytes_per_line = static_cast<int>(stride);
            image.bits_per_pixel = 32;
            image.red_mask = 0xFF0000;
            image.green_mask = 0x00FF00;
            image.blue_mask = 0x0000FF;
            if (!XInitImage(&image))
                return false;
            XPutImage(fl_display, fl_xid(window), DefaultGC(fl_display, fl_screen), &image, 0, 0, x, y,
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
            XFlush(fl_display);
            return true;
        }
        // Any other visual: through FLTK's RGB path.
        std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const unsigned char* in = rows + row * stride + column * 4;
                unsigned char* out = rgb.data() + (static_cast<size_t>(row) * width + column) * 3;
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        window->make_current();
        fl_draw_image(rgb.data(), x, y, width, height, 3);
        return true;
    }

    void FocusChanged(HWND hwnd) override
    {
        if (GetCurrentThreadId() != thread_)
            return;
        if (const auto found = mirrors_.find(hwnd); found != mirrors_.end())
            found->second.widget->take_focus();
    }

private:
    bool OnGuiThread(DWORD ownerThread) const { return ownerThread == thread_ && GetCurrentThreadId() == thread_; }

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
            auto* slider = new Fl_Slider(x, y, w, h);
            slider->type(FL_HOR_NICE_SLIDER);
            slider->step(1);
            // FIXME: TBS_AUTOTICKS draws no tick marks yet (FLTK sliders have none of their own).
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
                static_cast<Fl_Slider*>(widget)->slider_size((window.style & TBS_AUTOTICKS) ? 0.04 : 0.06);
        }
        if (changes & (window::kVisibilityChanged | window::kStyleChanged)) {
            if (window.style & WS_VISIBLE)
                widget->show();
            else
                widget->hide();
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

    // Brings the widgets of controls that asked for a repaint up to their state.
    void Refresh()
    {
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
    std::atomic<bool> wakePending_ {false};
    std::unordered_map<HWND, Mirror> mirrors_;
    std::unordered_set<HWND> dirty_;
};

FltkDisplay* g_display = nullptr;

}  // namespace

bool InstallFltkDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    // Opened by hand first: FLTK's own attempt calls Fl::fatal when it fails.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    fl_open_display(display);
    // FLTK's own file chooser keeps the event loop (and so timers and wakes) running.
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    // Enables Fl::awake from other threads; this thread holds the lock except inside Fl::wait.
    Fl::lock();
    g_display = new FltkDisplay(GetCurrentThreadId());
    window::SetDisplayBackend(g_display);
    return true;
}

void RemoveFltkDisplay()
{
    if (!g_display)
        return;
    window::SetDisplayBackend(nullptr);
    // Other threads may still be inside Wake; the back end object is kept (a few bytes).
    Fl::unlock();
    g_display = nullptr;
}

}  // namespace platform::display

namespace platform::display {

bool ChooseFile(const char* title, const char* filter, bool mustExist, std::string& path)
{
    if (!g_display || GetCurrentThreadId() != g_display->Thread())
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
