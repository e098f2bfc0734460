#include "capture_sample_dialog.h"

#include <new>
#include <string>

#include "atl/interfaces.h"
#include "automation/bstr.h"
#include "base/codepage.h"
#include "capture_event_sink.h"
#include "com/com.h"
#include "resource.h"

namespace sightline {

namespace {

// The view control's ProgID.
constexpr const char* kViewProgId = "Glassmere.VideoView.1";

// The capture the dialog asks for.
constexpr LONG kFramesRate = 25;
// The format checks always ask driver 0, whatever is selected later.
constexpr LONG kFormatCheckDriver = 0;
// Overlay is passed as 1, which is not VARIANT_TRUE: the object captures without overlay.
constexpr VARIANT_BOOL kOverlay = 1;

// The polling timer: every 40 ms, at most one tick per frame at 25 frames per second.
constexpr UINT_PTR kPollTimer = 0;
constexpr UINT kPollMs = 40;

// The band under the view that holds the buttons, and the view's margin, in pixels.
constexpr LONG kButtonBand = 36;
constexpr LONG kViewMargin = 1;

// A driver name in the thread's ANSI code page.
std::string AnsiText(BSTR text)
{
    if (!text || !text[0])
        return {};
    const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string converted(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.resize(static_cast<size_t>(size) - 1);
    return converted;
}

}  // namespace

BEGIN_MESSAGE_MAP(CaptureSampleDialog, CDialog)
ON_BN_CLICKED(IDC_SOURCE, OnSourceClicked)
ON_BN_CLICKED(IDC_START_STOP, OnStartStopClicked)
ON_WM_TIMER()
ON_BN_CLICKED(IDCANCEL, OnCloseClicked)
ON_CBN_SELCHANGE(IDC_DRIVERS, OnDriverSelectionChanged)
END_MESSAGE_MAP()

CaptureSampleDialog::CaptureSampleDialog(CWnd* parent) : CDialog(IDD_SIGHTLINE, parent) {}

CaptureSampleDialog::~CaptureSampleDialog()
{
    viewHost.reset();
    if (sink)
        sink->Release();
    sink = nullptr;
    if (capture)
        capture->Release();
    capture = nullptr;
    if (frameDisplay)
        frameDisplay->Release();
    frameDisplay = nullptr;
}

BOOL CaptureSampleDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!CreateControls()) {
        EndDialog(0);
        // Without the capture object there is nothing to list; with it (only the view failed) the
        // list is still filled before the dialog closes.
        if (!capture)
            return TRUE;
    }

    LONG count = 0;
    capture->GetDriverCount(&count);
    if (count <= 0) {
        AfxMessageBox("There is No Device For Video Capturing");
        return FALSE;
    }
    CWnd* drivers = GetDlgItem(IDC_DRIVERS);
    for (LONG index = 0; index < count; ++index) {
        BSTR name = nullptr;
        capture->GetDriverName(index, &name);
        const std::string text = AnsiText(name);
        drivers->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SysFreeString(name);
    }
    drivers->SendMessage(CB_SETCURSEL, 0);
    return TRUE;
}

BOOL CaptureSampleDialog::CreateControls()
{
    if (capture) {
        capture->Release();
        capture = nullptr;
    }
    IUnknown* object = nullptr;
    bool created = SUCCEEDED(
        CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)));
    created = created && SUCCEEDED(OleRun(object));
    created = created && SUCCEEDED(object->QueryInterface(IID_IVideoCapture, reinterpret_cast<void**>(&capture)));
    if (object)
        object->Release();
    if (!created) {
        if (capture)
            capture->Release();
        capture = nullptr;
        AfxMessageBox("Can't create Framelynx control");
        return FALSE;
    }

    capture->IsFormatSupported(kFormatCheckDriver, 320, 240, kFramesRate, &supports320x240);
    capture->IsFormatSupported(kFormatCheckDriver, 640, 480, kFramesRate, &supports640x480);

    viewHost.reset(new (std::nothrow) CWnd());
    if (!viewHost) {
        AfxMessageBox("Can't create window for Glassmere control");
        return FALSE;
    }
    RECT rect {};
    GetClientRect(&rect);
    rect.bottom -= kButtonBand;
    rect.left += kViewMargin;
    rect.top += kViewMargin;
    rect.right -= kViewMargin;
    rect.bottom -= kViewMargin;
    if (!viewHost->CreateControl(kViewProgId, nullptr, WS_CHILD | WS_VISIBLE, rect, this, IDC_VIEW)) {
        AfxMessageBox("Can't create Glassmere control");
        return FALSE;
    }
    if (IUnknown* view = viewHost->GetControlUnknown())
        view->QueryInterface(IID_IFrameDisplay, reinterpret_cast<void**>(&frameDisplay));

    sink = CaptureEventSink::Create();
    // A sink that cannot be made or connected only means no OnCapture calls, which the dialog
    // does not use: creation goes on.
    IConnectionPointContainer* container = nullptr;
    if (sink &&
        SUCCEEDED(capture->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(DIID__IVideoCaptureEvents, &point))) {
            DWORD cookie = 0;
            point->Advise(static_cast<IDispatch*>(sink), &cookie);
            point->Release();
        }
        container->Release();
    }
    return TRUE;
}

void CaptureSampleDialog::OnSourceClicked()
{
    const LONG driver = static_cast<LONG>(GetDlgItem(IDC_DRIVERS)->SendMessage(CB_GETCURSEL));
    // The driver's dialog belongs to a hidden capture window of the object's, not to this one:
    // this window takes no input while it is open, as an owner of a modal dialog would not.
    EnableWindow(FALSE);
    capture->ShowVideoSourceDialog(driver);
    EnableWindow(TRUE);
}

void CaptureSampleDialog::OnStartStopClicked()
{
    VARIANT_BOOL started = VARIANT_FALSE;
    capture->IsStarted(&started);
    if (started == VARIANT_TRUE) {
        KillTimer(kPollTimer);
        if (heldFrame) {
            SafeArrayDestroy(heldFrame);
            heldFrame = nullptr;
        }
        LONG result = 1;
        capture->Stop(&result);
        GetDlgItem(IDC_START_STOP)->SetWindowText("Start");
        return;
    }

    LONG width = 0;
    LONG height = 0;
    if (supports640x480 == VARIANT_TRUE) {
        width = 640;
        height = 480;
    } else if (supports320x240 == VARIANT_TRUE) {
        width = 320;
        height = 240;
    } else {
        MessageBox("640*480 or 320*240 capturing format is not supported");
        return;
    }
    const LONG driver = static_cast<LONG>(GetDlgItem(IDC_DRIVERS)->SendMessage(CB_GETCURSEL));
    LONG result = 1;
    capture->Start(driver, width, height, kFramesRate, kOverlay, &result);
    if (result != 0) {
        AfxMessageBox("Cannot start capturing");
        return;
    }
    GetDlgItem(IDC_START_STOP)->SetWindowText("Stop");
    frameIndex = 0;
    SetTimer(kPollTimer, kPollMs);
}

void CaptureSampleDialog::OnTimer(UINT_PTR)
{
    LONG index = frameIndex;
    LONG time = 0;
    LONG result = 1;
    capture->GetCurrentArray(&index, &time, &heldFrame, &result);
    // Without a display interface the frame is shown nowhere.
    if (result == 0 && frameDisplay)
        frameDisplay->DisplayFrame(&heldFrame);
    frameIndex = index;
}

void CaptureSampleDialog::OnCloseClicked()
{
    OnCancel();
}

void CaptureSampleDialog::OnDriverSelectionChanged()
{
    capture->put_eventEnabled(VARIANT_FALSE);
}

}  // namespace sightline
