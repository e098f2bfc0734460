// Sightline's application object: common controls, the framework's start-up, the thread's
// apartment and control containment, then the capture dialog run modally. It returns FALSE from
// InitInstance, so the framework ends the program instead of running a message loop of its own.
#pragma once

#include "mfc/afxwin.h"

namespace sightline {

class CaptureSampleApp : public CWinApp {
public:
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

}  // namespace sightline
