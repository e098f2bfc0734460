// The display back end's widget factory: the FLTK widget that mirrors each window of the window
// area, and the moves that keep it in step with its window.
//
// Top-level windows become FLTK windows with their caption; the common controls become FLTK widgets
// of their kind (button, box, input, input choice, choice, slider) whose callbacks turn the user's
// actions into the controls' input messages, and which read the controls' state back through their
// messages (RefreshFromControl); any other child window becomes an FLTK subwindow painted by
// sending WM_PAINT to its procedure. TBS_AUTOTICKS trackbars get tick marks below their channel.
// Each widget's user data is the window it mirrors.
//
// Threads. Everything here runs on the GUI thread, the only one that calls FLTK; the widgets'
// callbacks send their messages from it. A window that draws itself and belongs to another thread
// is asked for its repaint with a posted WM_PAINT, never a send.
#pragma once

#include <string>

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include "window/display_backend.h"

namespace platform::display {

enum class Kind { TopLevel, Painted, Button, CheckBox, Static, Edit, Combo, DropList, Trackbar };

// Which widget mirrors the window: by its class name, and for combo boxes its style.
Kind KindOf(const window::WindowSnapshot& window);

// The window a widget mirrors (its user data).
HWND HwndOf(Fl_Widget* widget);

// Makes the widget for the window at the window's position, outside any group; its user data is
// the window and its label has the dialogs' size.
Fl_Widget* MakeWidget(Kind kind, const window::WindowSnapshot& window);

// The widget's height for the window's: a combo box's closed box is one line high (the template's
// height is the open list's).
int WidgetHeight(Kind kind, int windowHeight);

// Shows the window's text: the input's value for edits and combo boxes, the label otherwise.
void ApplyText(Kind kind, Fl_Widget* widget, const std::string& text);

// Shows the window's style: disabled or not, and a trackbar's tick marks.
void ApplyStyle(Kind kind, Fl_Widget* widget, DWORD style);

// Brings a control's widget up to the control's state, read through its messages (a combo box's
// entries and selection, a trackbar's range and position), and redraws it.
void RefreshFromControl(Kind kind, Fl_Widget* widget, HWND hwnd);

// Called when FLTK has shown a window that has an X window of its own (top-level and painted
// windows); the back end defines it, to record the X window for PutPicture.
void ScreenWindowShown(Fl_Window* window);

}  // namespace platform::display
