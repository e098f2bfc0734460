/*
 * Implements the dialog that hosts a video player control and drives it through IPlayerControl.
 * OnInitDialog creates the control, fills the scale and rate lists and starts a 100 ms timer.
 * Button and list notifications forward commands to the player, and TakeFile loads a chosen file
 * and resets the slider and the lists. OnTimer moves the slider to the player's position while the
 * player tracks, setting updatingSlider around that move so that OnHScroll, which seeks from the
 * slider, ignores it. Every handler checks `player` first, because it stays null when creation
 * fails.
 */
#include "player_sample_dialog.h"

#include <new>

#include "base/utf.h"
#include "resource.h"
#include "window/controls.h"

namespace {

constexpr char kPlayerProgId[] = "Corvale.VideoDxPlayer.1";
constexpr UINT_PTR kTimerId = 0;
constexpr UINT kTimerPeriodMs = 100;
// The slider runs from 0 to this value, so a slider position is a percentage of the duration.
constexpr int kSliderMax = 100;

// The entry at index i is sent as zoom i - 1 by OnZoomChanged, so "-1 Zoom To Fit" must stay at
// index 0 and each numbered entry at its number plus one.
const char* const kScaleEntries[] = {"-1 Zoom To Fit", " 0 Shrink To Fit", " 1", " 2", " 3", " 4", " 5", " 6"};
const char* const kRateEntries[] = {" 50% (half speed)", "100% (normal speed)", "200% (double speed)"};
// Indexed by the rate list's selection, so it must keep the same order and count as kRateEntries.
constexpr double kRates[] = {0.5, 1.0, 2.0};

void FillList(CWnd* list, const char* const* entries, size_t count)
{
    list->SendMessage(CB_RESETCONTENT);
    for (size_t i = 0; i < count; ++i)
        list->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entries[i]));
    // Index 1 is the starting entry for both lists (Shrink To Fit, normal speed); selecting it
    // here sends no CBN_SELCHANGE-driven command to the player.
    list->SendMessage(CB_SETCURSEL, 1);
}

}  // namespace

BEGIN_MESSAGE_MAP(PlayerSampleDialog, CDialog)
ON_WM_TIMER()
ON_WM_HSCROLL()
ON_BN_CLICKED(IDC_CHOOSE_FILE, OnChooseFile)
ON_BN_CLICKED(IDC_PLAY, OnPlay)
ON_BN_CLICKED(IDC_PAUSE, OnPause)
ON_BN_CLICKED(IDC_STOP, OnStop)
ON_CBN_SELCHANGE(IDC_SCALE, OnZoomChanged)
ON_CBN_SELCHANGE(IDC_RATE, OnRateChanged)
END_MESSAGE_MAP()

PlayerSampleDialog::PlayerSampleDialog(CWnd* parent) : CDialog(IDD_PLAYER_SAMPLE, parent) {}

PlayerSampleDialog::~PlayerSampleDialog()
{
    // playerHost can exist even when CreatePlayer failed later; player holds the reference that
    // QueryInterface returned.
    delete playerHost;
    if (player)
        player->Release();
}

void PlayerSampleDialog::DoDataExchange(CDataExchange* exchange)
{
    CDialog::DoDataExchange(exchange);
}

BOOL PlayerSampleDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!CreatePlayer())
        EndDialog(0);  // the steps below still run; the dialog closes once start-up is over
    FillList(GetDlgItem(IDC_SCALE), kScaleEntries, std::size(kScaleEntries));
    FillList(GetDlgItem(IDC_RATE), kRateEntries, std::size(kRateEntries));
    SetTimer(kTimerId, kTimerPeriodMs);
    return TRUE;
}

BOOL PlayerSampleDialog::CreatePlayer()
{
    playerHost = new (std::nothrow) CWnd;
    if (!playerHost) {
        AfxMessageBox("Can't create window for Corvale control", MB_OK);
        return FALSE;
    }
    // The client area less 2 pixels left and right, 97 at the top and 65 at the bottom.
    RECT rect {};
    GetClientRect(&rect);
    rect.left += 1 + 1;
    rect.top += 96 + 1;
    rect.right -= 1 + 1;
    rect.bottom -= 64 + 1;
    if (!playerHost->CreateControl(kPlayerProgId, nullptr, WS_CHILD | WS_VISIBLE, rect, this, IDC_PLAYER)) {
        AfxMessageBox("Can't create Corvale control", MB_OK);
        return FALSE;
    }
    IUnknown* unknown = playerHost->GetControlUnknown();
    // Either a missing IUnknown, a failed QueryInterface or a null result leaves player null, so
    // every handler does nothing afterwards.
    if (!unknown || FAILED(unknown->QueryInterface(IID_IPlayerControl, reinterpret_cast<void**>(&player))) || !player) {
        // A control without IPlayerControl is no player: end as when creation fails.
        player = nullptr;
        AfxMessageBox("Can't create Corvale control", MB_OK);
        return FALSE;
    }
    return TRUE;
}

void PlayerSampleDialog::OnChooseFile()
{
    CFileDialog chooser(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "All Video Files (*.*)|*.*||",
                        this);
    if (chooser.DoModal() != IDOK)
        return;
    TakeFile(chooser.GetPathName());
}

void PlayerSampleDialog::TakeFile(const std::string& path)
{
    if (!player)
        return;
    GetDlgItem(IDC_FILE_PATH)->SetWindowText(path.c_str());
    // The UTF-8 path is converted to UTF-16 for the BSTR, which is freed as soon as SetFileName
    // returns.
    BSTR name = SysAllocString(reinterpret_cast<const OLECHAR*>(platform::Utf8ToUtf16(path).c_str()));
    player->SetFileName(name);
    SysFreeString(name);
    // Preset to false, so if GetSeekable gives no answer the slider stays disabled.
    VARIANT_BOOL seekable = VARIANT_FALSE;
    player->GetSeekable(&seekable);
    CWnd* slider = GetDlgItem(IDC_POSITION);
    slider->EnableWindow(seekable == VARIANT_TRUE);
    // The range is set before the position, so the zero below is inside 0..kSliderMax.
    slider->SendMessage(TBM_SETRANGE, FALSE, MAKELONG(0, kSliderMax));
    slider->SendMessage(TBM_SETPOS, TRUE, 0);
    // What the lists show only: the player keeps its scale and rate.
    GetDlgItem(IDC_SCALE)->SendMessage(CB_SETCURSEL, 1);
    GetDlgItem(IDC_RATE)->SendMessage(CB_SETCURSEL, 1);
}

void PlayerSampleDialog::OnPlay()
{
    if (player)
        player->StartPlay();
}

void PlayerSampleDialog::OnPause()
{
    if (player)
        player->PausePlay();
}

void PlayerSampleDialog::OnStop()
{
    if (player)
        player->StopPlay();
    // Reset at once rather than on the next tick, and even without a player.
    GetDlgItem(IDC_POSITION)->SendMessage(TBM_SETPOS, TRUE, 0);
}

void PlayerSampleDialog::OnZoomChanged()
{
    const LRESULT selected = GetDlgItem(IDC_SCALE)->SendMessage(CB_GETCURSEL);
    if (selected == CB_ERR || !player)
        return;
    // Index 0 sends -1 (zoom to fit), index 1 sends 0 (shrink to fit), index 4 sends 3.
    player->SetZoom(static_cast<LONG>(selected) - 1);
}

void PlayerSampleDialog::OnRateChanged()
{
    const LRESULT selected = GetDlgItem(IDC_RATE)->SendMessage(CB_GETCURSEL);
    // CB_ERR is negative, so no selection is rejected by the first test.
    if (selected < 0 || selected >= static_cast<LRESULT>(std::size(kRates)) || !player)
        return;
    player->SetRate(kRates[selected]);
}

void PlayerSampleDialog::OnTimer(UINT_PTR)
{
    if (!player)
        return;
    VARIANT_BOOL tracking = VARIANT_FALSE;
    LONG position = 0;
    LONG duration = 0;
    player->GetTracking(&tracking);
    player->GetPosition(&position);
    player->GetDuration(&duration);
    CWnd* slider = GetDlgItem(IDC_POSITION);
    // While the player does not track, or the file is not seekable, the slider stays where it is.
    if (tracking != VARIANT_TRUE || !slider->IsWindowEnabled())
        return;
    // Setting TBM_SETPOS can raise a scroll notification that reaches OnHScroll; the flag makes
    // OnHScroll drop it instead of seeking.
    updatingSlider = 1;
    // Position 250 of 1000 gives 25, 999 of 1000 gives 99 (truncated), and a duration of 0 gives 0
    // instead of dividing by zero.
    const LONG at = duration != 0 ? static_cast<LONG>(position * 100.0 / duration) : 0;
    slider->SendMessage(TBM_SETPOS, TRUE, at);
    updatingSlider = 0;
}

void PlayerSampleDialog::OnHScroll(UINT, UINT, CScrollBar*)
{
    if (!player)
        return;
    // Preset to true, so a GetSeekBlocked that fails without answering counts as blocked and no
    // seek happens.
    VARIANT_BOOL blocked = VARIANT_TRUE;
    LONG position = 0;
    LONG duration = 0;
    player->GetSeekBlocked(&blocked);
    player->GetPosition(&position);
    player->GetDuration(&duration);
    CWnd* slider = GetDlgItem(IDC_POSITION);
    if (blocked == VARIANT_TRUE || !slider->IsWindowEnabled() || updatingSlider == 1)
        return;  // the default handling of a dialog's scroll notification does nothing more
    const LRESULT at = slider->SendMessage(TBM_GETPOS);
    // Computed in double: slider 40 of 1000 gives 400, and slider 100 of 30000000 gives 30000000,
    // whereas multiplying 100 by 30000000 in LONG would exceed its range.
    player->SetPosition(static_cast<LONG>(static_cast<double>(at) * duration * 0.01));
}
