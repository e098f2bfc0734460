// Windows and messages of the platform layer: window classes, windows, per-thread message queues,
// sent and posted messages, and timers.
//
// Model. A window is a record in a process-wide table, named by an HWND that is never reused while
// a stale copy could still match it. Every window belongs to the thread that created it (its owner
// thread); its procedure runs only there, and only that thread may destroy it (others get
// ERROR_ACCESS_DENIED). A thread gets its message queue the first time it creates a window, reads
// its queue, posts or sends to another thread or sets a timer.
//
// SendMessageA to a window of the calling thread calls the procedure directly; to a window of
// another thread it queues the message for the owner and waits: the owner runs it the next time it
// calls GetMessageA, PeekMessageA or WaitMessage, or while it is itself waiting inside SendMessageA
// (so two threads sending to each other do not deadlock). A thread that never reads its queue keeps
// its senders waiting, as on the platform. When a thread ends, the windows it still owns are
// destroyed without calling their procedures, and whatever was sent to it returns 0.
//
// Any thread may call any function here. MoveWindow, ShowWindow, SetWindowTextA and style changes
// made from another thread run on the owner thread, the caller waiting as for a sent message.
// Window procedures are never called with an internal lock held, so a procedure may create and
// destroy windows and send messages.
//
// Nothing here needs a display. A display back end (display_backend.h) can be plugged in to mirror
// windows in real widgets and to serve display events while a thread waits for messages.
//
// Where this differs from the platform: the desktop window has no procedure and no queue (sending to
// it returns 0, posting to it fails with ERROR_ACCESS_DENIED); a GetMessageA/PeekMessageA window
// filter matches that window only, and a filter naming another thread's window fails at once
// (-1 / FALSE, ERROR_INVALID_WINDOW_HANDLE) instead of waiting forever; minimised and maximised
// states are not kept; key messages exist only as the display back end sends them (WM_KEYDOWN for
// the keys a dialog handles), so TranslateMessage always returns FALSE; message-only windows
// (HWND_MESSAGE) are not offered - a hidden top-level window serves. Painting: a device context is
// only ever a window's own (GetDC, BeginPaint), and the drawing calls are SetDIBitsToDevice and
// StretchDIBits with 32-bit pixels, which reach the screen through the display back end; headless
// they draw nothing.
#pragma once

#include "base/bitmap.h"
#include "base/errors.h"
#include "base/types.h"

PLATFORM_DECLARE_HANDLE(HDC);

// Procedures.
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// Geometry.
struct POINT {
    LONG x;
    LONG y;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
static_assert(sizeof(POINT) == 8 && sizeof(RECT) == 16, "POINT and RECT layouts");

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
static_assert(offsetof(MSG, message) == 8 && offsetof(MSG, wParam) == 16 && offsetof(MSG, lParam) == 24 &&
                  offsetof(MSG, time) == 32 && offsetof(MSG, pt) == 36 && sizeof(MSG) == 48,
              "MSG layout");

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
static_assert(offsetof(PAINTSTRUCT, rcPaint) == 12 && offsetof(PAINTSTRUCT, rgbReserved) == 36 &&
                  sizeof(PAINTSTRUCT) == 72,
              "PAINTSTRUCT layout");

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
static_assert(offsetof(WNDCLASSA, lpfnWndProc) == 8 && offsetof(WNDCLASSA, cbClsExtra) == 16 &&
                  offsetof(WNDCLASSA, cbWndExtra) == 20 && offsetof(WNDCLASSA, hInstance) == 24 &&
                  offsetof(WNDCLASSA, lpszClassName) == 64 && sizeof(WNDCLASSA) == 72,
              "WNDCLASSA layout");

struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
static_assert(offsetof(CREATESTRUCTA, hwndParent) == 24 && offsetof(CREATESTRUCTA, cy) == 32 &&
                  offsetof(CREATESTRUCTA, x) == 44 && offsetof(CREATESTRUCTA, style) == 48 &&
                  offsetof(CREATESTRUCTA, lpszName) == 56 && offsetof(CREATESTRUCTA, dwExStyle) == 72 &&
                  sizeof(CREATESTRUCTA) == 80,
              "CREATESTRUCTA layout");

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Virtual keys the display back end reports with WM_KEYDOWN, and the modifiers GetKeyState knows.
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_ESCAPE = 0x1B;

// WM_SIZE wParam.
constexpr WPARAM SIZE_RESTORED = 0;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_GLOBALCLASS = 0x4000;

// Window data indexes (GetWindowLongPtrA / SetWindowLongPtrA); indexes >= 0 address the window's
// extra bytes (WNDCLASSA::cbWndExtra).
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

// CreateWindowExA position and size chosen by the system (overlapped windows only).
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// PeekMessageA flags.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// Timer periods are clamped into this range (milliseconds).
constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// A class atom in place of a class name.
inline LPCSTR MAKEINTATOM(ATOM atom)
{
    return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(atom));
}

// Classes.
PLATFORM_API ATOM RegisterClassA(const WNDCLASSA* windowClass);
PLATFORM_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
PLATFORM_API BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* windowClass);

// Windows.
PLATFORM_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                  int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                                  LPVOID createParam);
PLATFORM_API BOOL DestroyWindow(HWND hwnd);
PLATFORM_API BOOL IsWindow(HWND hwnd);
PLATFORM_API HWND GetDesktopWindow();
PLATFORM_API HWND GetParent(HWND hwnd);
PLATFORM_API HWND GetDlgItem(HWND dialog, int id);
PLATFORM_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
PLATFORM_API LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
PLATFORM_API LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);

// Geometry, visibility and text. Headless windows have no frame: the client area is the whole
// window, and a child's position is relative to its parent's top-left corner.
PLATFORM_API BOOL GetWindowRect(HWND hwnd, RECT* rect);
PLATFORM_API BOOL GetClientRect(HWND hwnd, RECT* rect);
PLATFORM_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
PLATFORM_API BOOL ShowWindow(HWND hwnd, int command);
PLATFORM_API BOOL IsWindowVisible(HWND hwnd);
PLATFORM_API BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
PLATFORM_API int GetWindowTextA(HWND hwnd, LPSTR buffer, int bufferSize);
PLATFORM_API int GetWindowTextLengthA(HWND hwnd);

// Input state. A disabled window (WS_DISABLED) gets no input from the display; EnableWindow returns
// whether it was disabled before and sends WM_ENABLE on a change. The focus is kept per thread:
// SetFocus sends WM_KILLFOCUS to the window losing it and WM_SETFOCUS to the one gaining it, and
// returns the previous focus window (null, ERROR_INVALID_WINDOW_HANDLE, for a bad window; only
// windows of the calling thread can take its focus).
PLATFORM_API BOOL EnableWindow(HWND hwnd, BOOL enable);
PLATFORM_API BOOL IsWindowEnabled(HWND hwnd);
PLATFORM_API HWND SetFocus(HWND hwnd);
PLATFORM_API HWND GetFocus();
// The state of a key as of the last key input: negative (high bit set) while it is down. The
// process has one keyboard: the state changes when a thread takes WM_KEYDOWN or WM_KEYUP from its
// queue and when the display back end delivers the user's keys.
PLATFORM_API SHORT GetKeyState(int virtualKey);

// Painting. InvalidateRect asks the display back end to repaint the window (its procedure then gets
// WM_PAINT on its owner thread); headless there is no screen and nothing is painted. The rectangle
// and erase flag are accepted; the whole window is repainted.
PLATFORM_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
PLATFORM_API BOOL UpdateWindow(HWND hwnd);
PLATFORM_API HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
PLATFORM_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
PLATFORM_API HDC GetDC(HWND hwnd);
PLATFORM_API int ReleaseDC(HWND hwnd, HDC dc);
// Copies rows of a 32-bit BI_RGB bitmap (B, G, R, X per pixel; bottom-up for a positive height) to
// the window at (x, y). Other formats fail (0). Returns the number of rows given, also headless.
constexpr UINT DIB_RGB_COLORS = 0;
PLATFORM_API int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                                   UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT colorUse);
// Copies the source rectangle of a 32-bit BI_RGB bitmap (B, G, R, X per pixel; bottom-up for a
// positive biHeight, top-down for a negative one) into the destination rectangle of the window,
// scaled to its size (how: ScalePicture in window/picture_place.h), clipped to the window. This
// is the one picture path for anything that shows frames: the picture is scaled once, on the
// calling thread, and goes to the screen through the display back end (display_backend.h,
// PutPicture) - from the window's owner thread, whether or not that is the display's own thread.
//   - Source coordinates count from the picture's top-left pixel, whatever the row order in
//     memory (as SetDIBitsToDevice here): (0, 0, width, |biHeight|) is the whole upright picture.
//   - The rectangle must lie inside the bitmap and both rectangles must have positive sizes; a
//     negative extent (mirroring) is not offered. `rop` must be SRCCOPY, `usage` DIB_RGB_COLORS.
//   - Rows are packed (4 x biWidth bytes each); the caller's bits are only read, never kept.
// Returns the number of source rows (srcHeight), also headless and when the window is not on the
// screen; 0 with ERROR_INVALID_PARAMETER for anything else (nothing drawn).
constexpr DWORD SRCCOPY = 0x00CC0020;
PLATFORM_API int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                               int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                               DWORD rop);

// Messages.
PLATFORM_API LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_API BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_API BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_API void PostQuitMessage(int exitCode);
PLATFORM_API BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
PLATFORM_API BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
PLATFORM_API LRESULT DispatchMessageA(const MSG* msg);
PLATFORM_API BOOL TranslateMessage(const MSG* msg);
PLATFORM_API BOOL WaitMessage();
PLATFORM_API LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_API LRESULT CallWindowProcA(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Timers.
PLATFORM_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC timerProc);
PLATFORM_API BOOL KillTimer(HWND hwnd, UINT_PTR id);
