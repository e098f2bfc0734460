// Sightline's dialog: lists the capture drivers, starts and stops a capture at 640 x 480 (or
// 320 x 240) and 25 frames per second, polls the newest frame every 40 ms and hands it to the
// hosted Glassmere view; "Source ..." opens the selected driver's source dialog.
//
// Model. Everything runs on the program's one thread, the single-threaded apartment that also
// holds the capture object. Framelynx is reached only through the component runtime, early-bound
// through IVideoCapture; the dialog examines none of its status codes, only the out-values. The
// Start/Stop button toggles on the object's own state (IsStarted), never on its caption.
//
// Lifetime. The dialog owns one reference on each of the capture object, the view's IFrameDisplay
// and the event sink, and the frame array the object fills on every tick; it releases them when the
// dialog object is destroyed, after its window is gone. It neither stops a running capture nor
// disconnects its sink then: the capture object's own teardown does both.
#pragma once

#include <memory>

#include "framelynx.h"
#include "Glassmere.h"
#include "mfc/afxwin.h"

namespace sightline {

class CaptureEventSink;

class CaptureSampleDialog : public CDialog {
public:
    explicit CaptureSampleDialog(CWnd* parent = nullptr);
    ~CaptureSampleDialog() override;

    BOOL OnInitDialog() override;

protected:
    // Creates the capture object, asks both format checks, hosts the view and connects the sink.
    // False after its message box when the capture object or the view cannot be made.
    BOOL CreateControls();

    void OnSourceClicked();
    void OnStartStopClicked();
    void OnTimer(UINT_PTR id);
    void OnCloseClicked();
    void OnDriverSelectionChanged();

    // The window object hosting Glassmere.
    std::unique_ptr<CWnd> viewHost;
    // The frame array GetCurrentArray fills: made by the capture object at the first frame of a
    // run, refilled in place, destroyed at stop.
    SAFEARRAY* heldFrame = nullptr;
    // The view's display interface; stays empty when the view does not answer it, and frames are
    // then shown nowhere.
    IFrameDisplay* frameDisplay = nullptr;
    IVideoCapture* capture = nullptr;
    CaptureEventSink* sink = nullptr;
    // The frame count up to which frames were received; 0 at every start.
    LONG frameIndex = 0;
    VARIANT_BOOL supports320x240 = VARIANT_FALSE;
    VARIANT_BOOL supports640x480 = VARIANT_FALSE;

    DECLARE_MESSAGE_MAP()
};

}  // namespace sightline
