// PlayerSampleDialog: Reelhouse's one dialog. It hosts the Corvale player control (ProgID
// "Corvale.VideoDxPlayer.1") below its file, scale and rate fields, and drives it through
// IPlayerControl: a file chosen with the open-file dialog, Play, Pause and Stop, a position slider
// that follows playing (every 100 ms) and seeks when moved, and the scale and rate lists.
//
// Everything runs on the program's one thread, the timer included; `updatingSlider` keeps the
// scroll notifications that the timer's own slider moves cause from seeking. Status codes of the
// player's operations are not read: each query's answer is preset, and that preset decides what an
// unanswered query means (no tracking, no seeking). When the control cannot be hosted, or is
// created but does not offer IPlayerControl, the dialog says "Can't create Corvale control" and
// ends.
#pragma once

#include <string>

#include "corvale.h"
#include "mfc/afxwin.h"

class PlayerSampleDialog : public CDialog {
public:
    explicit PlayerSampleDialog(CWnd* parent = nullptr);
    ~PlayerSampleDialog() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;

    // The steps after the open-file dialog answered OK with `path`.
    void TakeFile(const std::string& path);

protected:
    BOOL CreatePlayer();
    void OnChooseFile();
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnZoomChanged();
    void OnRateChanged();
    void OnTimer(UINT_PTR id);
    void OnHScroll(UINT code, UINT position, CScrollBar* scrollBar);

    CWnd* playerHost = nullptr;
    IPlayerControl* player = nullptr;
    LONG updatingSlider = 0;

    DECLARE_MESSAGE_MAP()
};
