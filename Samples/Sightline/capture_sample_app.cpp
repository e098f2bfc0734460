/*
 * Start-up runs the dialog on InitInstance's stack, so the program lasts only as long as DoModal.
 */
#include "capture_sample_app.h"

#include "capture_sample_dialog.h"

namespace sightline {

BEGIN_MESSAGE_MAP(CaptureSampleApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

BOOL CaptureSampleApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();
    AfxOleInit();
    AfxEnableControlContainer();
    {
        CaptureSampleDialog dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        // Cleared before the dialog's scope ends, leaving no dangling main-window pointer.
        m_pMainWnd = nullptr;
    }
    return FALSE;
}

}  // namespace sightline
