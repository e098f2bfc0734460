// Measures Sightline's real dialog on a display (run by bench/sightline_measure.sh): it starts a
// capture from driver 0 as a click on Start does, lets it settle for a second, then for the measured
// seconds records, for every frame the dialog shows, the time from the frame being stored (its
// Time) to DisplayFrame returning with the picture sent to the X server; the frames shown and the
// frames stored; and the CPU time of the dialog's thread, with the part spent reading (decoding and
// converting) frames in GetCurrentArray, and of the whole process (the virtual camera that draws
// the frames included).
//
// The display interface is wrapped in a timing proxy that forwards every call, so the dialog runs
// its own code unchanged.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_sample_dialog.h"
#include "com/com.h"
#include "display/fltk_display.h"
#include "resource.h"

namespace {

constexpr UINT_PTR kPhaseTimer = 7;
constexpr UINT kSettleMs = 1000;

double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Forwards DisplayFrame and counts the frames shown, the tick after each, and the thread CPU
// time spent drawing.
class TimedDisplay final : public IFrameDisplay {
public:
    explicit TimedDisplay(IFrameDisplay* inner) : inner_(inner) {}

    HRESULT QueryInterface(REFIID iid, void** out) override { return inner_->QueryInterface(iid, out); }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* count) override { return inner_->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return inner_->GetTypeInfo(index, locale, info);
    }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return inner_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override
    {
        return inner_->Invoke(member, iid, locale, flags, params, result, exception, argumentError);
    }
    HRESULT get_scaleMode(LONG* mode) override { return inner_->get_scaleMode(mode); }
    HRESULT put_scaleMode(LONG mode) override { return inner_->put_scaleMode(mode); }
    HRESULT get_framesShown(LONG* count) override { return inner_->get_framesShown(count); }
    HRESULT get_lastFrameTime(LONG* tick) override { return inner_->get_lastFrameTime(tick); }
    HRESULT Clear() override { return inner_->Clear(); }
    HRESULT DisplayFrame(SAFEARRAY** frame) override
    {
        const double begin = ThreadCpuSeconds();
        const HRESULT hr = inner_->DisplayFrame(frame);
        shownTick = GetTickCount();
        drawCpu += ThreadCpuSeconds() - begin;
        ++shown;
        return hr;
    }

    LONG shown = 0;
    DWORD shownTick = 0;
    double drawCpu = 0;

private:
    IFrameDisplay* inner_;
};

struct Results {
    std::vector<DWORD> ages;
    LONG shown = 0;
    LONG stored = 0;
    double seconds = 0;
    double threadCpu = 0;
    double readCpu = 0;
    double drawCpu = 0;
    double processCpu = 0;
    bool started = false;
};

class MeasuredDialog : public sightline::CaptureSampleDialog {
public:
    MeasuredDialog(double seconds, Results& results) : seconds_(seconds), results_(results) {}

    BOOL OnInitDialog() override
    {
        const BOOL answer = CaptureSampleDialog::OnInitDialog();
        if (frameDisplay) {
            inner_ = frameDisplay;
            timed_ = new TimedDisplay(inner_);
            frameDisplay = timed_;
        }
        GetDlgItem(IDC_START_STOP)->PostMessage(BM_CLICK);
        SetTimer(kPhaseTimer, kSettleMs);
        return answer;
    }
    ~MeasuredDialog() override
    {
        if (timed_) {
            // The dialog releases the real interface; the proxy holds no reference.
            frameDisplay = inner_;
            delete timed_;
        }
    }

    void OnMeasuredTimer(UINT_PTR id)
    {
        if (id == kPhaseTimer) {
            Phase();
            return;
        }
        if (!measuring_ || !timed_) {
            OnTimer(id);
            return;
        }
        LONG before = 0;
        LONG after = 0;
        capture->get_captureCurrentTime(&before);
        const LONG shownBefore = timed_->shown;
        const double drawBefore = timed_->drawCpu;
        const double begin = ThreadCpuSeconds();
        OnTimer(id);
        const double spent = ThreadCpuSeconds() - begin;
        results_.readCpu += spent - (timed_->drawCpu - drawBefore);
        capture->get_captureCurrentTime(&after);
        // The frame read is the newest one stored when it was read: when no newer one came
        // meanwhile, its Time is the one seen on both sides.
        if (timed_->shown != shownBefore && before == after)
            results_.ages.push_back(timed_->shownTick - static_cast<DWORD>(before));
    }

private:
    void Phase()
    {
        if (!measuring_) {
            VARIANT_BOOL started = VARIANT_FALSE;
            capture->IsStarted(&started);
            results_.started = started == VARIANT_TRUE;
            if (!results_.started || !timed_) {
                EndDialog(IDCANCEL);
                return;
            }
            measuring_ = true;
            startIndex_ = frameIndex;
            startShown_ = timed_->shown;
            startDraw_ = timed_->drawCpu;
            startThread_ = ThreadCpuSeconds();
            startProcess_ = ProcessCpuSeconds();
            startTick_ = GetTickCount();
            SetTimer(kPhaseTimer, static_cast<UINT>(seconds_ * 1000));
            return;
        }
        KillTimer(kPhaseTimer);
        results_.seconds = (GetTickCount() - startTick_) / 1000.0;
        results_.threadCpu = ThreadCpuSeconds() - startThread_;
        results_.processCpu = ProcessCpuSeconds() - startProcess_;
        results_.drawCpu = timed_->drawCpu - startDraw_;
        results_.shown = timed_->shown - startShown_;
        results_.stored = frameIndex - startIndex_;
        measuring_ = false;
        EndDialog(IDOK);
    }

    double seconds_;
    Results& results_;
    TimedDisplay* timed_ = nullptr;
    IFrameDisplay* inner_ = nullptr;
    bool measuring_ = false;
    LONG startIndex_ = 0;
    LONG startShown_ = 0;
    double startDraw_ = 0;
    double startThread_ = 0;
    double startProcess_ = 0;
    DWORD startTick_ = 0;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MeasuredDialog, sightline::CaptureSampleDialog) {
    WM_TIMER, 0,         0,
    0,        AfxSig_vt, {.pfnTimer = static_cast<void (CCmdTarget::*)(UINT_PTR)>(&ThisClass::OnMeasuredTimer)}},
    END_MESSAGE_MAP()

        DWORD Percentile(std::vector<DWORD> values, int percent)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = (values.size() * static_cast<size_t>(percent) + 99) / 100;
    return values[std::max<size_t>(rank, 1) - 1];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sightline_measure LABEL SECONDS (on a display; driver 0 is measured)\n");
        return 2;
    }
    const std::string label = argv[1];
    const double seconds = std::atof(argv[2]);
    if (seconds <= 0) {
        std::fprintf(stderr, "sightline_measure: SECONDS must be positive, not '%s'\n", argv[2]);
        return 2;
    }
    if (!platform::display::InstallFltkDisplay()) {
        std::fprintf(stderr, "sightline_measure: no display (DISPLAY)\n");
        return 1;
    }
    Results results;
    {
        CWinApp app("Sightline");
        AfxOleInit();
        {
            MeasuredDialog dialog(seconds, results);
            app.m_pMainWnd = &dialog;
            dialog.DoModal();
            app.m_pMainWnd = nullptr;
        }
        OleUninitialize();
    }
    platform::display::RemoveFltkDisplay();
    if (!results.started || results.seconds <= 0) {
        std::fprintf(stderr, "sightline_measure: %s: the capture did not start\n", label.c_str());
        return 1;
    }
    const double perSecond = 1.0 / results.seconds;
    std::printf("%-22s store-to-screen p50 %3u ms  p99 %3u ms  shown %5.1f/s  stored %5.1f/s  missed %ld  "
                "dialog thread %4.1f %% (reading %4.1f %%, drawing %4.1f %%, outside reading %4.1f %%)  "
                "process %5.1f %%\n",
                label.c_str(), Percentile(results.ages, 50), Percentile(results.ages, 99), results.shown * perSecond,
                results.stored * perSecond, static_cast<long>(results.stored - results.shown),
                100 * results.threadCpu * perSecond, 100 * results.readCpu * perSecond,
                100 * results.drawCpu * perSecond, 100 * (results.threadCpu - results.readCpu) * perSecond,
                100 * results.processCpu * perSecond);
    return 0;
}
