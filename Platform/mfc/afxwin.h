// The application framework: the application object, window and dialog classes with message
// maps, message boxes and OLE start-up, on top of the window area (modal dialogs from templates,
// controls, timers) and, in programs that show windows, the display back end.
//
// Model. A program defines one global object of a class derived from CWinApp; the framework's
// start-up (AfxWinMain, called by the main() of the flxmfc_main library) installs the display back
// end when there is a display, calls InitInstance and, if that returns TRUE, runs the message loop
// until WM_QUIT; a dialog program shows its dialog with DoModal inside InitInstance and returns
// FALSE. Everything runs on the program's one thread.
//
// Message maps. A class declares DECLARE_MESSAGE_MAP() and defines its entries between
// BEGIN_MESSAGE_MAP(class, base) and END_MESSAGE_MAP() with ON_COMMAND, ON_BN_CLICKED,
// ON_CBN_SELCHANGE, ON_CONTROL, ON_WM_TIMER and ON_WM_HSCROLL. A message goes to the first
// matching entry of the class's map, then of its bases' maps; a message no map handles goes to
// the default handling (CDialog: IDOK to OnOK, IDCANCEL to OnCancel, then the dialog manager's).
//
// CWnd objects. GetDlgItem and FromHandle hand out CWnd objects that the asking window object
// owns: they stay valid until that window is destroyed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/unknown.h"
#include "window/dialogs.h"
#include "window/display_backend.h"

class ControlSite;

class CCmdTarget;
class CWnd;
class CScrollBar;
class CDataExchange;

// Message-map plumbing. Entries keep a member function pointer in one common type and a signature
// tag that says how to call it.
using AFX_PMSG = void (CCmdTarget::*)();
// The handler of an entry, in the member that its signature tag names.
union AFX_HANDLER {
    AFX_PMSG pfn;
    void (CCmdTarget::*pfnTimer)(UINT_PTR);
    void (CCmdTarget::*pfnScroll)(UINT, UINT, CScrollBar*);
};
enum AfxSig : UINT {
    AfxSig_end = 0,
    AfxSig_vv,    // void (void): commands and control notifications
    AfxSig_vt,    // void (UINT_PTR): WM_TIMER
    AfxSig_vwwS,  // void (UINT, UINT, CScrollBar*): WM_HSCROLL
};
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT nSig;
    AFX_HANDLER handler;
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;                                                                  \
                                                                                                                       \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                                  \
    {                                                                                                                  \
        return GetThisMessageMap();                                                                                    \
    }                                                                                                                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                                    \
    {                                                                                                                  \
        typedef theClass ThisClass;                                                                                    \
        typedef baseClass TheBaseClass;                                                                                \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                                              \
    {                                                                                                                  \
        0, 0, 0, 0, AfxSig_end,                                                                                        \
        {                                                                                                              \
            nullptr                                                                                                    \
        }                                                                                                              \
    }                                                                                                                  \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};                      \
    return &messageMap;                                                                                                \
    }

#define ON_CONTROL(code, id, memberFxn)                                                                                \
    {WM_COMMAND,                                                                                                       \
     static_cast<UINT>(code),                                                                                          \
     static_cast<WORD>(id),                                                                                            \
     static_cast<WORD>(id),                                                                                            \
     AfxSig_vv,                                                                                                        \
     {.pfn = static_cast<void (CCmdTarget::*)()>(&ThisClass::memberFxn)}},
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_WM_TIMER()                                                                                                  \
    {WM_TIMER, 0, 0, 0, AfxSig_vt, {.pfnTimer = static_cast<void (CCmdTarget::*)(UINT_PTR)>(&ThisClass::OnTimer)}},
#define ON_WM_HSCROLL()                                                                                                \
    {WM_HSCROLL,  0,                                                                                                   \
     0,           0,                                                                                                   \
     AfxSig_vwwS, {.pfnScroll = static_cast<void (CCmdTarget::*)(UINT, UINT, CScrollBar*)>(&ThisClass::OnHScroll)}},

// The framework's help command.
constexpr UINT ID_HELP = 0xE146;

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Runs the handler of the first matching map entry; false when no map has one.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // A window object for a handle, owned by the process-wide map until the window goes.
    static CWnd* FromHandle(HWND hwnd);
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const;

    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC timerProc = nullptr);
    BOOL KillTimer(UINT_PTR id);
    void SetWindowText(LPCSTR text);
    int GetWindowText(LPSTR buffer, int bufferSize) const;
    std::string GetWindowText() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    void GetClientRect(RECT* rect) const;
    void GetWindowRect(RECT* rect) const;
    // A window that hosts a control is moved by the control itself (SetObjectRects).
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT* rect, BOOL repaint = TRUE);
    BOOL ShowWindow(int command);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL DestroyWindow();
    int GetDlgCtrlID() const;
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

    // Data exchange: UpdateData(FALSE) fills the controls, UpdateData(TRUE) reads them back, both
    // through DoDataExchange, which a class overrides (the default exchanges nothing).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* exchange);

    // Control containment: creates the control registered under the ProgID through the component
    // runtime, hosts it in place as a windowed child of `parent` at `rect` (pixels) with the
    // control id, and makes this object its window object. The control is deactivated, closed and
    // released when the parent window is destroyed (or this object first). FALSE with nothing
    // left behind when the ProgID is unknown or the control refuses.
    BOOL CreateControl(LPCSTR progId, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The hosted control's IUnknown (no reference added); null when this object hosts none.
    IUnknown* GetControlUnknown() const;

protected:
    // Forgets the handle and the window objects handed out for children, and ends the controls
    // hosted in this window (WM_DESTROY).
    void Detach();

private:
    void EndHostedControls();
    void EndOwnControl();

    mutable std::map<HWND, std::unique_ptr<CWnd>> items_;
    CWnd* parent_ = nullptr;  // the container of the control this object hosts
    std::unique_ptr<ControlSite, void (*)(ControlSite*)> site_ {nullptr, nullptr};
    std::vector<CWnd*> hosted_;  // window objects of controls hosted in this window
};

class CScrollBar : public CWnd {};

class CDataExchange {
public:
    CDataExchange(CWnd* window, BOOL saveAndValidate) : m_pDlgWnd(window), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // Shows the dialog modally: IDOK, IDCANCEL or EndDialog's value; -1 when it cannot be made.
    virtual INT_PTR DoModal();
    // Called at WM_INITDIALOG, after the controls exist: exchanges data into them. TRUE: the
    // framework gives the focus to the first tab stop.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    UINT m_nIDHelp;
    CWnd* m_pParentWnd;

private:
    static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};

// Open-file dialog flags.
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

// The open-file dialog: the display's file chooser, modal on the program's thread, whose wait keeps timers
// and incoming calls running. The filter is the framework's "Text|pattern|Text|pattern||" form
// (patterns separated by ';'). Only open dialogs are offered; headless, DoModal answers IDCANCEL.
class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension = nullptr, LPCSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY, LPCSTR filter = nullptr, CWnd* parent = nullptr);
    virtual ~CFileDialog() = default;
    virtual INT_PTR DoModal();
    std::string GetPathName() const { return path_; }
    std::string GetFileName() const;

    // The entries of a framework filter, each with its ';'-separated patterns; none for nullptr.
    static std::vector<platform::window::FileFilter> ChooserFilter(LPCSTR filter);

private:
    DWORD flags_;
    std::vector<platform::window::FileFilter> filter_;
    std::string path_;
};

// The program's one application object. The thread that makes it owns the framework: the
// application object's destruction, AfxGetApp, AfxGetAppName, AfxMessageBox, AfxOleInit and
// AfxWinMain run on it (checked in every build).
class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop, until WM_QUIT; returns ExitInstance's code.
    virtual int Run();
    void OnHelp();

    // The application's name: given to the constructor, else the program file's name without
    // directory and extension.
    LPCSTR m_pszAppName = nullptr;
    CWnd* m_pMainWnd = nullptr;

private:
    std::string appName_;
};

CWinApp* AfxGetApp();
LPCSTR AfxGetAppName();
HINSTANCE AfxGetResourceHandle();
// The program's start-up: display, InitInstance, Run. Called by flxmfc_main's main().
int AfxWinMain(int argc, char** argv);
// A modal message box titled with the application's name (message_box_api.cpp's recording
// setting applies).
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
// Enters the calling thread's single-threaded apartment through OleInitialize, once per thread:
// TRUE at once while that entry lasts. The entry ends at the end of AfxWinMain, or earlier at an
// OleUninitialize of the program's, after which AfxOleInit enters again.
BOOL AfxOleInit();
// Lets dialogs host controls (CWnd::CreateControl); containment needs no other preparation here.
void AfxEnableControlContainer();
