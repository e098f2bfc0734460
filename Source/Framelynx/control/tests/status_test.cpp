// IVideoCaptureStatus as hosts read it: early-bound by QueryInterface, late-bound through its own
// IDispatch over its type description; the reason of a refused format check, a refused Start
// whose pump cannot start, and the frames a run stored and dropped by reason.
#include "camera_fixture.h"
#include "capture/scripted_driver.h"
#include "engine/capture_failure.h"
#include "registry/registry.h"

namespace framelynx::testing {
namespace {

using StatusOfTheObject = CameraTest;

// Uses EXPECT_EQ and not ASSERT_EQ because gtest's ASSERT macros only work in functions that
// return void. If the query fails, an empty pointer comes back, so callers check it with
// ASSERT_TRUE.
RefPtr<IVideoCaptureStatus> StatusOf(IVideoCapture* capture)
{
    RefPtr<IVideoCaptureStatus> status;
    EXPECT_EQ(capture->QueryInterface(IID_IVideoCaptureStatus, status.PutVoid()), S_OK);
    return status;
}

LONG Code(IVideoCaptureStatus* status)
{
    // Starts at -1 so that a getter that writes nothing cannot pass for the 0 that means no
    // failure.
    LONG code = -1;
    EXPECT_EQ(status->get_lastFailureCode(&code), S_OK);
    return code;
}

std::u16string Text(IVideoCaptureStatus* status)
{
    BSTR text = nullptr;
    EXPECT_EQ(status->get_lastFailureText(&text), S_OK);
    // A null BSTR becomes "(null)", so a missing text fails the comparison visibly instead of
    // building a string from a null pointer.
    std::u16string copy = text ? std::u16string(text) : u"(null)";
    SysFreeString(text);
    return copy;
}

TEST_F(StatusOfTheObject, ANewObjectReportsNothingAndAFormatCheckItsReason)
{
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    RefPtr<IVideoCaptureStatus> status = StatusOf(capture.Get());
    ASSERT_TRUE(status);
    // A fresh object reports code 0 with the text "no failure", and has stored no frames.
    EXPECT_EQ(Code(status.Get()), 0);
    EXPECT_EQ(Text(status.Get()), u"no failure");
    LONG count = -1;
    EXPECT_EQ(status->get_framesCaptured(&count), S_OK);
    EXPECT_EQ(count, 0);

    struct Check {
        LONG driver, width, height;
        CaptureFailure reason;
        const char16_t* text;
    };
    // The cases run in order on one object, and each check overwrites the reason left by the one
    // before. The last, passing check must reset the code to None after two refusals. The NoDriver
    // text names the index of the driver that was asked for.
    for (Check check : {Check {0, 8, 8, CaptureFailure::FormatRefused,
                               u"driver 0 refused the format 8 x 8 at 24 bits "
                               u"per pixel"},
                        Check {kNoDriver, 640, 480, CaptureFailure::NoDriver,
                               u"no capture driver is installed at "
                               u"index 7"},
                        Check {0, 640, 480, CaptureFailure::None, u"no failure"}}) {
        VARIANT_BOOL supported = VARIANT_FALSE;
        ASSERT_EQ(capture->IsFormatSupported(check.driver, check.width, check.height, kRate, &supported), S_OK);
        EXPECT_EQ(Code(status.Get()), static_cast<LONG>(check.reason)) << check.driver << " " << check.width;
        EXPECT_EQ(Text(status.Get()), check.text);
    }
}

TEST_F(StatusOfTheObject, TheSourceDialogSaysWhetherItWasShown)
{
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    RefPtr<IVideoCaptureStatus> status = StatusOf(capture.Get());
    auto withoutDialog = platform::capture::ScriptedDriver::OnCamera(platform::capture::CameraKind::Rgb24);
    ASSERT_TRUE(withoutDialog);
    auto script = withoutDialog->GetScript();
    script.sourceDialog = false;
    withoutDialog->SetScript(script);
    ASSERT_TRUE(platform::capture::InstallDriver(1, withoutDialog));

    struct Dialog {
        LONG driver;
        CaptureFailure reason;
    };
    // ShowVideoSourceDialog returns S_OK in every case, so only the status code tells a missing
    // dialog from a shown one. Driver 0 comes after driver 1 to prove that a shown dialog clears
    // SourceDialogNotShown.
    for (Dialog dialog : {Dialog {1, CaptureFailure::SourceDialogNotShown}, Dialog {0, CaptureFailure::None},
                          Dialog {kNoDriver, CaptureFailure::NoDriver}}) {
        ASSERT_EQ(capture->ShowVideoSourceDialog(dialog.driver), S_OK);
        EXPECT_EQ(Code(status.Get()), static_cast<LONG>(dialog.reason)) << dialog.driver;
    }
}

TEST_F(StatusOfTheObject, LateBoundThroughItsOwnDispatchAndNotThroughTheObjectsDefault)
{
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    VARIANT_BOOL supported = VARIANT_TRUE;
    // A refused check against the missing driver leaves NoDriver behind, so the late-bound read
    // below has a non-zero code to find.
    ASSERT_EQ(capture->IsFormatSupported(kNoDriver, 640, 480, kRate, &supported), S_OK);

    RefPtr<IDispatch> status;
    // The IVideoCaptureStatus pointer is used as an IDispatch, so GetIDsOfNames and Invoke go
    // through the status interface's own type description.
    ASSERT_EQ(capture->QueryInterface(IID_IVideoCaptureStatus, status.PutVoid()), S_OK);
    OLECHAR* name = const_cast<OLECHAR*>(u"lastFailureCode");
    DISPID id = 0;
    ASSERT_EQ(status->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_IVideoCaptureStatus_lastFailureCode);
    DISPPARAMS none {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(status->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, static_cast<LONG>(CaptureFailure::NoDriver));

    // The object's default IDispatch stays IVideoCapture's and knows no status member.
    RefPtr<IDispatch> byDefault;
    ASSERT_EQ(capture->QueryInterface(IID_IDispatch, byDefault.PutVoid()), S_OK);
    // The two IDispatch pointers must differ. Otherwise the name lookup below would reach the
    // status members through the object's default.
    EXPECT_NE(byDefault.Get(), status.Get());
    EXPECT_EQ(byDefault->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

TEST_F(StatusOfTheObject, ARunsFramesAndDropsByReason)
{
    // Every fourth frame lost by the driver with an error, and every frame reported short: each
    // delivered frame is dropped as short, each lost one counts as a driver error.
    auto driver = platform::capture::ScriptedDriver::OnCamera(platform::capture::CameraKind::Rgb24);
    ASSERT_TRUE(driver);
    auto script = driver->GetScript();
    // With loseEvery 4, roughly one frame in four counts as a driver error. The three delivered
    // ones each count as short, so waiting for 6 short and 2 errors covers at least two of those
    // cycles.
    script.loseEvery = 4;
    script.shortBy = 1;
    driver->SetScript(script);
    ASSERT_TRUE(platform::capture::InstallDriver(1, driver));
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    RefPtr<IVideoCaptureStatus> status = StatusOf(capture.Get());
    LONG result = 1;
    ASSERT_EQ(capture->Start(1, 160, 120, kRate, VARIANT_FALSE, &result), S_OK);
    ASSERT_EQ(result, 0);
    LONG shortFrames = 0;
    LONG driverErrors = 0;
    EXPECT_TRUE(ServeUntil(
        [&] {
            EXPECT_EQ(status->get_framesDroppedShort(&shortFrames), S_OK);
            EXPECT_EQ(status->get_framesDroppedDriverError(&driverErrors), S_OK);
            return shortFrames >= 6 && driverErrors >= 2;
        },
        kFrameWaitMs));
    // The run's own failure shows through while it is the latest.
    EXPECT_EQ(Code(status.Get()), static_cast<LONG>(CaptureFailure::DriverError));
    ASSERT_EQ(capture->Stop(&result), S_OK);
    EXPECT_EQ(result, 0);

    LONG stored = -1;
    LONG lockBusy = -1;
    EXPECT_EQ(status->get_framesCaptured(&stored), S_OK);
    EXPECT_EQ(status->get_framesDroppedLockBusy(&lockBusy), S_OK);
    // Every delivered frame was short, so none was stored; no drop is counted against the frame
    // lock.
    EXPECT_EQ(stored, 0) << "no frame was whole";
    EXPECT_EQ(lockBusy, 0);
    LONG after = 0;
    EXPECT_EQ(status->get_framesDroppedDriverError(&after), S_OK);
    // GE rather than EQ, because frames can still be lost between the last read in the wait and
    // Stop.
    EXPECT_GE(after, driverErrors) << "the last run's counts stay readable after Stop";
}

TEST_F(StatusOfTheObject, AStartWhoseEventPumpCannotStartEndsItsRunAndSaysWhy)
{
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    RefPtr<IVideoCaptureStatus> status = StatusOf(capture.Get());
    // Without the interface's registration the pump's pointer cannot be marshalled.
    const std::string key = "Interface\\" + GuidToText(IID_IVideoCapture);
    // Deleting the interface key under HKEY_CLASSES_ROOT takes away the marshaller, which makes
    // the pump's Begin fail inside Start.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str()), ERROR_SUCCESS);
    LONG result = 0;
    ASSERT_EQ(capture->Start(0, 160, 120, kRate, VARIANT_FALSE, &result), S_OK);
    // Start itself returns S_OK; the failure shows only in result 1, the EventPumpNotStarted code
    // and IsStarted.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Code(status.Get()), static_cast<LONG>(CaptureFailure::EventPumpNotStarted));
    VARIANT_BOOL started = VARIANT_TRUE;
    EXPECT_EQ(capture->IsStarted(&started), S_OK);
    EXPECT_EQ(started, VARIANT_FALSE) << "the run was ended";

    // Registered again, the next Start starts the pump.
    ChildProcess::Finished registration = RunRegisteringTool({kModule});
    ASSERT_EQ(registration.exitCode, 0) << registration.output;
    ASSERT_EQ(capture->Start(0, 160, 120, kRate, VARIANT_FALSE, &result), S_OK);
    EXPECT_EQ(result, 0);
    // A successful Start clears the earlier EventPumpNotStarted back to 0.
    EXPECT_EQ(Code(status.Get()), 0);
    ASSERT_EQ(capture->Stop(&result), S_OK);
}

}  // namespace
}  // namespace framelynx::testing
