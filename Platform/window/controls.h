// The common controls: the window classes "Button", "Static", "Edit", "ComboBox" and
// "msctls_trackbar32" with their messages and notifications, and the dialog-item helpers.
//
// Model. A control is an ordinary window of the window area whose procedure keeps its state (texts,
// list entries, selection, range and position) in a record hung on the window; it runs on the
// owner thread like any procedure, so the state needs no lock. Controls never draw: they ask for a
// repaint with InvalidateRect when their state changes, and a display back end shows them as
// widgets of its own, reading their state back through the same messages a program uses. What a
// user does in such a widget reaches the control as one of the input messages below, which change
// the state and notify the parent exactly as the user's action would (WM_COMMAND with BN_CLICKED,
// CBN_SELCHANGE, CBN_EDITCHANGE, EN_CHANGE; WM_HSCROLL from a trackbar). Headless, tests send
// these messages themselves.
//
// The classes are system classes: they exist in every process without registration.
// InitCommonControls is accepted for programs that call it and does nothing more.
#pragma once

#include "window/window.h"

// Class names.
inline constexpr char WC_BUTTONA[] = "Button";
inline constexpr char WC_STATICA[] = "Static";
inline constexpr char WC_EDITA[] = "Edit";
inline constexpr char WC_COMBOBOXA[] = "ComboBox";
inline constexpr char TRACKBAR_CLASSA[] = "msctls_trackbar32";

// Dialog-style window styles that controls use.
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;

// Buttons.
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WORD BN_CLICKED = 0;

// Statics.
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;

// Edit fields.
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr WORD EN_CHANGE = 0x0300;

// Combo boxes.
constexpr DWORD CBS_DROPDOWN = 0x2;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
constexpr DWORD CBS_AUTOHSCROLL = 0x40;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_EDITCHANGE = 5;

// Trackbars.
constexpr DWORD TBS_AUTOTICKS = 0x0001;
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
constexpr WORD TB_LINEUP = 0;
constexpr WORD TB_LINEDOWN = 1;
constexpr WORD TB_PAGEUP = 2;
constexpr WORD TB_PAGEDOWN = 3;
constexpr WORD TB_THUMBPOSITION = 4;
constexpr WORD TB_THUMBTRACK = 5;
constexpr WORD TB_TOP = 6;
constexpr WORD TB_BOTTOM = 7;
constexpr WORD TB_ENDTRACK = 8;

// Input from the display back end (or a test standing in for the user), in the class-private
// message range; each acts as the user's action on the control would:
//   FLXM_USERSELECT  combo box: wParam = the entry picked from the list -> CBN_SELCHANGE
//   FLXM_USERTEXT    combo box, edit field: lParam = the text typed (LPCSTR) -> CBN_EDITCHANGE /
//                    EN_CHANGE; a combo box's selection becomes CB_ERR
//   FLXM_USERTRACK   trackbar: LOWORD(wParam) = TB_* code, lParam = position -> WM_HSCROLL
constexpr UINT FLXM_USERSELECT = 0x7F00;
constexpr UINT FLXM_USERTEXT = 0x7F01;
constexpr UINT FLXM_USERTRACK = 0x7F02;

PLATFORM_API void InitCommonControls();

// Dialog items: the child of `dialog` with the id. GetDlgItem is declared with the windows.
PLATFORM_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
PLATFORM_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferSize);
PLATFORM_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_API int GetDlgCtrlID(HWND hwnd);
