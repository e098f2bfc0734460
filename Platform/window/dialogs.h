// Dialogs made from DIALOG and DIALOGEX templates, modal and modeless, and their default handling.
//
// Model. A dialog is a top-level window of the dialog class "#32770", whose procedure DefDlgProcA
// calls the program's DLGPROC first and does the default handling for what it leaves (returns
// FALSE for). A template naming a class of its own (CLASS) gets a window of that class, which the
// program registered with cbWndExtra of at least DLGWINDOWEXTRA and a procedure that hands what it
// leaves to DefDlgProcA (WM_NCCREATE included: creation fails with ERROR_INVALID_DATA otherwise). Creation reads the template (from a module's RT_DIALOG resource or from memory),
// converts its dialog units to pixels, creates the controls in template order (which is also the
// Tab order) with their ids, texts and styles, sends WM_INITDIALOG (focus goes to the first tab
// stop when it returns TRUE) and shows the dialog if the template says WS_VISIBLE. A modal dialog
// (DialogBoxParamA) disables its owner and runs its own message loop until EndDialog: that loop is
// an ordinary GetMessageA loop, so timers, posted and sent messages (an apartment's incoming calls
// among them) and display events keep being served while it runs. A WM_QUIT that arrives ends the
// dialog and is posted again for the enclosing loop.
//
// Icons. An item whose text is an ordinal names an image resource (SS_ICON statics): the resource
// compiler makes no ICON resources, so such a static is created with an empty text and shows
// nothing; text statics are what is offered.
//
// Dialog units. x_px = MulDiv(x, baseX, 4) and y_px = MulDiv(y, baseY, 8), with base units of the
// template's font. Every template font (and the system font of a template without DS_SETFONT,
// taken as 8 points) maps to the installed sans font DejaVu Sans at the same point size at 96 DPI;
// its base units, measured as the platform defines them (average width of "A".."Z" "a".."z",
// rounded; line height), are 7 x 14 pixels at 8 points, 7 x 16 at 9 and 8 x 18 at 10; other sizes
// scale the 8-point values.
//
// Keyboard. The display back end sends WM_KEYDOWN to the dialog for the keys a dialog handles;
// IsDialogMessageA routes queued ones the same way. Escape and the close box (WM_CLOSE) become
// WM_COMMAND IDCANCEL, Enter WM_COMMAND with the default button's id (IDOK when there is none),
// Tab moves the focus to the next enabled, visible tab stop, Shift+Tab (GetKeyState(VK_SHIFT)) to
// the previous one.
//
// Any thread may create dialogs; a dialog belongs to its creating thread like any window.
// EndDialog may be called from any thread.
#pragma once

#include "window/controls.h"

typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Dialog styles.
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_SHELLFONT = 0x0048;
constexpr DWORD DS_CENTER = 0x0800;

// The dialog class and its window data: GetWindowLongPtrA indexes.
inline constexpr char WC_DIALOGA[] = "#32770";
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;

// Window extra bytes a dialog class of a program's own (a template's CLASS) gives: the DWLP_*
// slots above.
constexpr int DLGWINDOWEXTRA = 30;

// Dialog messages. DM_SETDEFID makes a control the default button (Enter sends its command, the
// push buttons' BS_DEFPUSHBUTTON style follows); without it the template's default push button is,
// else IDOK.
constexpr UINT DM_GETDEFID = WM_USER;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

// The fixed header of DLGTEMPLATE, for CreateDialogIndirectParamA; DLGTEMPLATEEX starts with
// version 1 and signature 0xFFFF in its place.
#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18, "DLGTEMPLATE layout");

// Creation. A null instance is the program; templateName is a resource name or MAKEINTRESOURCEA id.
// Failures: ERROR_RESOURCE_NAME_NOT_FOUND (no such template), ERROR_INVALID_DATA (malformed
// template), ERROR_CANNOT_FIND_WND_CLASS (a control class that does not exist); a DLGPROC refusing
// WM_NCCREATE or a control refusing creation fails it too. DialogBoxParamA returns -1 then.
PLATFORM_API HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc,
                                     LPARAM initParam);
PLATFORM_API HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent,
                                             DLGPROC dialogProc, LPARAM initParam);
PLATFORM_API INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc,
                                     LPARAM initParam);
PLATFORM_API INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent,
                                             DLGPROC dialogProc, LPARAM initParam);
PLATFORM_API BOOL EndDialog(HWND dialog, INT_PTR result);

PLATFORM_API LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_API BOOL IsDialogMessageA(HWND dialog, MSG* msg);
PLATFORM_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// Converts a rectangle in the dialog's units to pixels.
PLATFORM_API BOOL MapDialogRect(HWND dialog, RECT* rect);
// The base units of the system font: MAKELONG(baseX, baseY).
PLATFORM_API LONG GetDialogBaseUnits();
PLATFORM_API int MulDiv(int number, int numerator, int denominator);

// Message boxes (message_box_api.cpp): the button sets and the default button; icon flags are
// accepted and not shown.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
// The text, the caption (null: "Error") and the owner window; returns the id of the button that
// answered.
PLATFORM_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
