#include "display/widget_factory.h"

#include <algorithm>
#include <string>
#include <strings.h>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Slider.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "kernel/kernel.h"
#include "window/controls.h"
#include "window/dialogs.h"

namespace platform::display {

using window::WindowSnapshot;

namespace {

// Label size in pixels: the dialogs' 8-point font at 96 DPI (dialogs.h maps it to DejaVu Sans,
// which fontconfig gives FLTK's sans face).
constexpr int kLabelSize = 11;
// Tick marks of a TBS_AUTOTICKS trackbar: one per position, as the platform draws them, but never
// closer than this many pixels (a range of 1000 over 500 pixels would otherwise be a solid bar),
// in a strip this high below the channel.
constexpr int kMinTickSpacing = 4;
constexpr int kTickStrip = 5;

}  // namespace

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

namespace {

bool OwnedByThisThread(HWND hwnd)
{
    return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
}

// Asks a window that draws itself for a repaint from inside FLTK's drawing: at once when it is this
// thread's, posted to its owner otherwise (the GUI thread never waits for another thread to draw;
// the owner's pixels then arrive through PutPicture on another X connection). The server must have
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

// A mirror with an X window of its own, which PutPicture from the window's owner thread draws into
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

Fl_Widget* MakeWindowWidget(Kind kind, const WindowSnapshot& window)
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
        // The click toggles the control; the box then shows the control's check (RefreshFromControl).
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
            SendMessageA(HwndOf(widget), FLXM_USERSELECT, static_cast<WPARAM>(static_cast<Fl_Choice*>(widget)->value()),
                         0);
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

}  // namespace

Fl_Widget* MakeWidget(Kind kind, const WindowSnapshot& window)
{
    Fl_Widget* widget = MakeWindowWidget(kind, window);
    widget->user_data(window.hwnd);
    widget->labelsize(kLabelSize);
    return widget;
}

int WidgetHeight(Kind kind, int windowHeight)
{
    return (kind == Kind::Combo || kind == Kind::DropList) ? std::min(windowHeight, kLabelSize + 10) : windowHeight;
}

void ApplyText(Kind kind, Fl_Widget* widget, const std::string& text)
{
    switch (kind) {
    case Kind::Edit:
        if (text != static_cast<Fl_Input*>(widget)->value())
            static_cast<Fl_Input*>(widget)->value(text.c_str());
        break;
    case Kind::Combo:
        if (text != static_cast<Fl_Input_Choice*>(widget)->value())
            static_cast<Fl_Input_Choice*>(widget)->value(text.c_str());
        break;
    case Kind::DropList:
    case Kind::Trackbar:
        break;
    default:
        widget->copy_label(text.c_str());
        break;
    }
    widget->redraw();
}

void ApplyStyle(Kind kind, Fl_Widget* widget, DWORD style)
{
    if (style & WS_DISABLED)
        widget->deactivate();
    else
        widget->activate();
    if (kind == Kind::Trackbar)
        static_cast<Trackbar*>(widget)->ticks((style & TBS_AUTOTICKS) != 0);
}

void RefreshFromControl(Kind kind, Fl_Widget* widget, HWND hwnd)
{
    switch (kind) {
    case Kind::Combo:
    case Kind::DropList: {
        Fl_Menu_* menu = kind == Kind::Combo
                             ? static_cast<Fl_Menu_*>(static_cast<Fl_Input_Choice*>(widget)->menubutton())
                             : static_cast<Fl_Menu_*>(static_cast<Fl_Choice*>(widget));
        menu->clear();
        for (const std::string& entry : ComboEntries(hwnd))
            menu->add(MenuText(entry).c_str());
        const auto selection = SendMessageA(hwnd, CB_GETCURSEL, 0, 0);
        if (selection >= 0)
            menu->value(static_cast<int>(selection));
        if (kind == Kind::Combo)
            ApplyText(kind, widget, WindowText(hwnd));
        break;
    }
    case Kind::CheckBox:
        static_cast<Fl_Button*>(widget)->value(
            SendMessageA(hwnd, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED) ? 1 : 0);
        break;
    case Kind::Trackbar: {
        auto* slider = static_cast<Fl_Slider*>(widget);
        slider->bounds(static_cast<double>(SendMessageA(hwnd, TBM_GETRANGEMIN, 0, 0)),
                       static_cast<double>(SendMessageA(hwnd, TBM_GETRANGEMAX, 0, 0)));
        slider->value(static_cast<double>(SendMessageA(hwnd, TBM_GETPOS, 0, 0)));
        break;
    }
    default:
        break;
    }
    widget->redraw();
}

}  // namespace platform::display
