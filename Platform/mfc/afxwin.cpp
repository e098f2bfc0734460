/*
 * Implements the framework's message dispatch and start-up. CWinApp records itself and its thread
 * in file-level globals, and the application-level entry points check that they run on that
 * thread. AfxWinMain drives InitInstance, then Run, then the OLE and display clean-up. Dialog
 * messages arrive through DialogProc, which finds the object through DWLP_USER and calls OnWndMsg;
 * that walks the message-map chain and calls each handler through its signature tag. Wrapper
 * objects for foreign handles live in process-wide maps pruned of dead windows on each lookup,
 * while child wrappers live in each window's items_.
 */
#include "mfc/afxwin.h"

#include <cstring>
#include <utility>
#include <vector>

#include "base/check.h"
#include "com/com.h"
#include "com/thread_apartment.h"
#include "module/module.h"

namespace {

// Set by the CWinApp constructor and cleared by its destructor; a second application object fails
// the constructor's check.
CWinApp* g_app = nullptr;
// The thread that made the application object: the framework's entry points run on it.
DWORD g_appThread = 0;
// Per thread: whether AfxOleInit entered OLE on it. An OleUninitialize that takes the entry away
// (the program's own, or AfxWinMain's) ends it; OleEntriesOfThisThread tells.
thread_local bool t_oleInitialized = false;

bool FrameworkOleActive()
{
    // The flag alone is not enough: an OleUninitialize elsewhere can end the entry while the flag
    // stays true.
    return t_oleInitialized && platform::com::OleEntriesOfThisThread() > 0;
}

// The framework's entry points that reach the application object run on its thread.
void CheckAppThread()
{
    FLX_CHECK_MSG(!g_app || g_appThread == GetCurrentThreadId(),
                  "the framework is used from a thread other than its application object's");
}

// Window objects FromHandle made for windows no CWnd of the program wraps.
std::map<HWND, std::unique_ptr<CWnd>>& HandleMap()
{
    // This map is allocated once and never deleted, so it lives until the process ends.
    static auto* map = new std::map<HWND, std::unique_ptr<CWnd>>();
    return *map;
}

// Scroll-bar objects handed to OnHScroll for the controls that send it.
std::map<HWND, std::unique_ptr<CScrollBar>>& ScrollBarMap()
{
    static auto* map = new std::map<HWND, std::unique_ptr<CScrollBar>>();
    return *map;
}

template <typename Map>
void Forget(Map& map)
{
    // Erases the entries whose window no longer exists, destroying their objects. A handle value
    // that is reused later therefore gets a fresh object.
    for (auto it = map.begin(); it != map.end();)
        it = IsWindow(it->first) ? std::next(it) : map.erase(it);
}

CScrollBar* ScrollBarFromHandle(HWND hwnd)
{
    // A WM_HSCROLL from a window's standard scroll bar has no control handle, and its handler then
    // receives nullptr.
    if (!hwnd)
        return nullptr;
    auto& map = ScrollBarMap();
    Forget(map);
    auto& slot = map[hwnd];
    if (!slot) {
        slot = std::make_unique<CScrollBar>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

}  // namespace

// --- CCmdTarget -----------------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, {nullptr}}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

BOOL CCmdTarget::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The walk starts at the most derived class's map and follows pfnGetBaseMap. CCmdTarget's map
    // has no base, which ends the loop.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nSig != AfxSig_end; ++entry) {
            if (entry->nMessage != message)
                continue;
            // For example, ON_BN_CLICKED(1001, ...) stores nCode BN_CLICKED and nID = nLastID =
            // 1001, so it matches only when HIWORD(wParam) is BN_CLICKED and LOWORD(wParam) is
            // 1001. ON_COMMAND stores code 0. Other messages match on the message alone.
            if (message == WM_COMMAND &&
                (entry->nCode != HIWORD(wParam) || LOWORD(wParam) < entry->nID || LOWORD(wParam) > entry->nLastID))
                continue;
            switch (entry->nSig) {
            case AfxSig_vv:
                (this->*entry->handler.pfn)();
                break;
            case AfxSig_vt:
                (this->*entry->handler.pfnTimer)(wParam);
                break;
            // For WM_HSCROLL, LOWORD is the scroll code, HIWORD the position and lParam the scroll
            // bar's handle.
            case AfxSig_vwwS:
                (this->*entry->handler.pfnScroll)(LOWORD(wParam), HIWORD(wParam),
                                                  ScrollBarFromHandle(reinterpret_cast<HWND>(lParam)));
                break;
            default:
                FLX_CHECK_MSG(false, "a message-map entry has an unknown signature");
            }
            // Every handler is void, so a handled message always reports result 0.
            if (result)
                *result = 0;
            return TRUE;
        }
    }
    return FALSE;
}

// --- CWnd -----------------------------------------------------------------------------------

CWnd::~CWnd()
{
    EndHostedControls();
    EndOwnControl();
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    auto& map = HandleMap();
    Forget(map);
    // The new object gets only the handle, so it dispatches through CWnd's own empty message map.
    auto& slot = map[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

CWnd* CWnd::GetDlgItem(int id) const
{
    const HWND item = ::GetDlgItem(m_hWnd, id);
    if (!item)
        return nullptr;
    // items_ is mutable, so this const method can fill it. Unlike the process-wide maps, it is not
    // pruned; it is cleared by Detach or when the object is destroyed.
    auto& slot = items_[item];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = item;
    }
    return slot.get();
}

CWnd* CWnd::GetParent() const
{
    // The parent is looked up through the process-wide map. This does not return a CWnd that the
    // program itself made for that window.
    return FromHandle(::GetParent(m_hWnd));
}

void CWnd::Detach()
{
    EndHostedControls();
    m_hWnd = nullptr;
    items_.clear();
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC timerProc)
{
    return ::SetTimer(m_hWnd, id, elapseMs, timerProc);
}
BOOL CWnd::KillTimer(UINT_PTR id)
{
    return ::KillTimer(m_hWnd, id);
}
void CWnd::SetWindowText(LPCSTR text)
{
    ::SetWindowTextA(m_hWnd, text);
}
int CWnd::GetWindowText(LPSTR buffer, int bufferSize) const
{
    return ::GetWindowTextA(m_hWnd, buffer, bufferSize);
}
std::string CWnd::GetWindowText() const
{
    // One extra byte is reserved for the terminator, and the string is then cut to the count
    // actually copied. For "Hello", the buffer holds 6 bytes and the string ends with 5.
    std::string text(static_cast<size_t>(::GetWindowTextLengthA(m_hWnd)) + 1, '\0');
    text.resize(static_cast<size_t>(::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}
BOOL CWnd::EnableWindow(BOOL enable)
{
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}
void CWnd::GetClientRect(RECT* rect) const
{
    ::GetClientRect(m_hWnd, rect);
}
void CWnd::GetWindowRect(RECT* rect) const
{
    ::GetWindowRect(m_hWnd, rect);
}
void CWnd::MoveWindow(const RECT* rect, BOOL repaint)
{
    // The RECT is converted to a width and height: {10, 20, 110, 70} moves the window to 10, 20
    // with size 100 by 50.
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}
BOOL CWnd::ShowWindow(int command)
{
    return ::ShowWindow(m_hWnd, command);
}
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::DestroyWindow()
{
    return ::DestroyWindow(m_hWnd);
}
int CWnd::GetDlgCtrlID() const
{
    return ::GetDlgCtrlID(m_hWnd);
}
int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type)
{
    // Without a caption, the box is titled with the application's name.
    return ::MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    // The result is always TRUE, so OnOK always goes on to EndDialog.
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// --- CDialog --------------------------------------------------------------------------------

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

INT_PTR CDialog::DoModal()
{
    const HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // The constructor stores the template id in m_nIDHelp. this travels as lParam and comes back
    // at WM_INITDIALOG.
    return DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(static_cast<WORD>(m_nIDHelp)), parent,
                           &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result)
{
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Message-map entries are tried first, so a map entry for IDOK or IDCANCEL replaces the
    // default below.
    if (CWnd::OnWndMsg(message, wParam, lParam, result))
        return TRUE;
    // The dialog's own defaults for the two standard buttons.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
    }
    return FALSE;
}

INT_PTR CDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The object pointer is stored in DWLP_USER here. Messages that arrive before WM_INITDIALOG
    // find it null and get the dialog manager's default handling.
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDialog*>(lParam);
        self->m_hWnd = dialog;
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (!self)
        return FALSE;
    if (message == WM_DESTROY) {
        // The slot is cleared before Detach, so any message after WM_DESTROY no longer reaches the
        // object.
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        self->Detach();
        return FALSE;
    }
    LRESULT result = 0;
    if (!self->OnWndMsg(message, wParam, lParam, &result))
        return FALSE;
    // A handled message returns TRUE, with the result passed through DWLP_MSGRESULT.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

// --- CWinApp and start-up ---------------------------------------------------------------------

CWinApp::CWinApp(LPCSTR appName)
{
    FLX_CHECK_MSG(!g_app, "a program has one application object");
    g_app = this;
    g_appThread = GetCurrentThreadId();
    // The name is copied into appName_, so m_pszAppName does not depend on the caller's string
    // staying alive.
    if (appName) {
        appName_ = appName;
        m_pszAppName = appName_.c_str();
    }
}

CWinApp::~CWinApp()
{
    CheckAppThread();
    g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}
int CWinApp::ExitInstance()
{
    return 0;
}

int CWinApp::Run()
{
    MSG msg;
    // The loop stops both on WM_QUIT, where GetMessageA returns 0, and on an error, where it
    // returns -1.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return ExitInstance();
}

void CWinApp::OnHelp()
{
    // FIXME: there is no help system; the command is accepted and does nothing.
}

CWinApp* AfxGetApp()
{
    CheckAppThread();
    return g_app;
}

LPCSTR AfxGetAppName()
{
    CheckAppThread();
    // This caches the name derived from the program file, for calls made while no application
    // object supplies one.
    static std::string fromFile;
    if (g_app && g_app->m_pszAppName)
        return g_app->m_pszAppName;
    if (fromFile.empty()) {
        char path[4096] = {};
        GetModuleFileNameA(nullptr, path, sizeof path);
        std::string name = path;
        // With no '/', npos + 1 wraps to 0 and keeps the whole name. "/opt/app/viewer.bin" becomes
        // "viewer".
        name = name.substr(name.find_last_of('/') + 1);
        // dot > 0 keeps a name that only starts with a dot, such as ".tool", whole.
        if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
            name.resize(dot);
        fromFile = name;
    }
    return fromFile.c_str();
}

HINSTANCE AfxGetResourceHandle()
{
    return GetModuleHandleA(nullptr);
}

int AfxMessageBox(LPCSTR text, UINT type, UINT helpId)
{
    (void)helpId;
    CheckAppThread();
    // Without an application object or a main window, the box has no owner.
    const HWND owner = g_app && g_app->m_pMainWnd ? g_app->m_pMainWnd->m_hWnd : nullptr;
    return MessageBoxA(owner, text, AfxGetAppName(), type);
}

BOOL AfxOleInit()
{
    CheckAppThread();
    if (FrameworkOleActive())
        return TRUE;
    // The flag is set only when OleInitialize succeeds, so a failed entry is retried at the next
    // call.
    t_oleInitialized = SUCCEEDED(OleInitialize(nullptr));
    return t_oleInitialized ? TRUE : FALSE;
}

void AfxEnableControlContainer() {}

int AfxWinMain(int, char**)
{
    CWinApp* app = AfxGetApp();  // checks the thread
    FLX_CHECK_MSG(app != nullptr, "a framework program defines one CWinApp object");
    // The display is removed at the end only if it was installed here.
    const bool display = platform::window::InstallDisplay();
    int code = 0;
    if (app->InitInstance())
        code = app->Run();
    else
        code = app->ExitInstance();
    // OleUninitialize is called only while the framework's own entry is still live, so an entry
    // that the program already ended is not ended again.
    if (FrameworkOleActive())
        OleUninitialize();
    t_oleInitialized = false;
    if (display)
        platform::window::RemoveDisplay();
    return code;
}

// --- CFileDialog ------------------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR, LPCSTR fileName, DWORD flags, LPCSTR filter, CWnd*)
    : flags_(flags), filter_(ChooserFilter(filter)), path_(fileName ? fileName : "")
{
    // FIXME: save dialogs are not offered.
    FLX_CHECK_MSG(openFileDialog, "only open-file dialogs are offered");
}

std::vector<platform::window::FileFilter> CFileDialog::ChooserFilter(LPCSTR filter)
{
    if (!filter)
        return {};
    // Fields alternate: text, pattern; an empty field ends the list.
    std::vector<std::string> fields;
    std::string field;
    for (const char* c = filter; *c; ++c) {
        if (*c != '|') {
            field.push_back(*c);
            continue;
        }
        // An empty field, as at "||", ends the list. A leading '|' therefore yields no entries.
        if (field.empty())
            break;
        fields.push_back(std::exchange(field, {}));
    }
    // This keeps a last field that has no '|' after it.
    if (!field.empty())
        fields.push_back(field);
    std::vector<platform::window::FileFilter> out;
    // A text field without a pattern after it is dropped. "Text|*.txt;*.log|All|*.*||" gives the
    // entries Text with *.txt and *.log, and All with *.*.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        platform::window::FileFilter entry {fields[i], {}};
        std::string pattern;
        // The added ';' flushes the last pattern, and empty patterns from ";;" are skipped.
        for (char c : fields[i + 1] + ";") {
            if (c != ';') {
                pattern.push_back(c);
            } else if (!pattern.empty()) {
                entry.patterns.push_back(std::exchange(pattern, {}));
            }
        }
        out.push_back(std::move(entry));
    }
    return out;
}

INT_PTR CFileDialog::DoModal()
{
    std::string chosen;
    // On cancel, path_ keeps the name given to the constructor.
    if (!platform::window::ChooseFile("Open", filter_, (flags_ & OFN_FILEMUSTEXIST) != 0, chosen))
        return IDCANCEL;
    path_ = chosen;
    return IDOK;
}

std::string CFileDialog::GetFileName() const
{
    // This returns the part after the last '/', or the whole path when there is no '/'.
    return path_.substr(path_.find_last_of('/') + 1);
}
