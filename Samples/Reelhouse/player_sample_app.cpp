// Reelhouse: the player sample program. Its application object shows PlayerSampleDialog modally
// and ends when the dialog ends.
#include <cstdio>
#include <cstring>

#include "mfc/afxwin.h"
#include "player_sample_dialog.h"
#include "window/controls.h"

namespace {

class PlayerSampleApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        InitCommonControls();
        CWinApp::InitInstance();
        AfxOleInit();
        AfxEnableControlContainer();
        PlayerSampleDialog* dialog = new PlayerSampleDialog;
        m_pMainWnd = dialog;
        dialog->DoModal();
        m_pMainWnd = nullptr;
        delete dialog;
        return FALSE;  // no message loop of its own: the program ends
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PlayerSampleApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

PlayerSampleApp theApp;

}  // namespace
