// A call marshalled into the dialog's apartment from another thread runs on the dialog's thread
// while DoModal waits. The object is the marshalling tests' probe (com/marshal/tests).
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "com/com.h"
#include "framework_test_ids.h"
#include "marshal_test_support.h"
#include "mfc/afxwin.h"

namespace {

class CallingDialog : public CDialog {
public:
    explicit CallingDialog(IStream* stream) : CDialog(IDD_PLAYER), stream_(stream) {}

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        const HWND dialog = m_hWnd;
        // The caller thread joins the multithreaded apartment, unmarshals the proxy from the
        // stream and calls through it, so the call must be served by the dialog's thread while
        // DoModal pumps messages.
        caller_ = std::thread([this, dialog] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            IProbe* proxy = nullptr;
            if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream_, IID_IProbe, reinterpret_cast<void**>(&proxy)))) {
                LONG thread = 0;
                status_ = proxy->ThreadId(&thread);
                calledOn_ = static_cast<DWORD>(thread);
                proxy->Release();
            }
            CoUninitialize();
            // Escape is posted only after the call returned, so DoModal cannot end before it.
            PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        return TRUE;
    }

    void Join() { caller_.join(); }
    // Atomics because the caller thread writes them and the test reads them; status_ stays E_FAIL
    // if unmarshalling fails.
    std::atomic<HRESULT> status_ {E_FAIL};
    std::atomic<DWORD> calledOn_ {0};

private:
    IStream* stream_;
    std::thread caller_;
};

TEST(ModalMarshal, MarshalledCallRunsWhileDoModalWaits)
{
    ASSERT_EQ(marshal_test::RegisterTestLibrary(), S_OK);
    CWinApp app("ModalMarshalTest");
    ASSERT_TRUE(AfxOleInit());
    auto record = std::make_shared<marshal_test::ProbeRecord>();
    IProbe* probe = marshal_test::Probe::New(record);
    IStream* stream = nullptr;
    // The probe is marshalled from this thread's apartment, which AfxOleInit set up, into the
    // stream the caller consumes.
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IProbe, probe, &stream), S_OK);

    CallingDialog dialog(stream);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Joined before reading the results; the thread object must not be destroyed while joinable.
    dialog.Join();
    EXPECT_EQ(dialog.status_.load(), S_OK);
    EXPECT_EQ(dialog.calledOn_.load(), GetCurrentThreadId()) << "the call ran on the dialog's own thread";
    EXPECT_EQ(record->calls.load(), 1);
    probe->Release();
    OleUninitialize();
}

}  // namespace
