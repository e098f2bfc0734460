// A framework program for the GUI test: started through AfxWinMain (flxmfc_main's main), its
// application object's InitInstance shows a dialog modally and returns FALSE. It prints, one line
// each, what happens: the dialog's start, the answer of a yes/no message box, the dialog's end.
#include <cstdio>

#include "mfc/afxwin.h"

namespace {

constexpr UINT kDialogId = 102;
constexpr int kAskId = 1001;

void Say(const char* format, long value = 0)
{
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

class MainDialog : public CDialog {
public:
    MainDialog() : CDialog(kDialogId) {}

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        Say("ready");
        return TRUE;
    }
    void OnAsk() { Say("answer %ld", AfxMessageBox("Play it again?", MB_YESNO)); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MainDialog, CDialog)
ON_BN_CLICKED(kAskId, OnAsk)
END_MESSAGE_MAP()

class FrameworkGuiApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        InitCommonControls();
        CWinApp::InitInstance();
        AfxOleInit();
        AfxEnableControlContainer();
        MainDialog dialog;
        m_pMainWnd = &dialog;
        Say("end %ld", static_cast<long>(dialog.DoModal()));
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

FrameworkGuiApp theApp;

}  // namespace
