// VideoCapture created by ProgID, as a host uses it: its defaults and interfaces, the start and
// stop handshake on every virtual camera, frame reads, the getters, the event switch and the
// driver catalogue with its probes.
#include <functional>

#include "camera_fixture.h"
#include "capture/scripted_driver.h"
#include "frame_check.h"

namespace framelynx::testing {
namespace {

using VideoCaptureObject = CameraTest;

TEST_F(VideoCaptureObject, ANewObjectHasTheDefaults)
{
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    // Seeds that differ from the expected values, so a getter that writes nothing fails its check:
    // -1 is not 0, and 0 is not VARIANT_TRUE, which is -1.
    LONG value = -1;
    VARIANT_BOOL flag = 0;
    EXPECT_EQ(capture->get_captureDriverNum(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(capture->get_captureWidth(&value), S_OK);
    EXPECT_EQ(value, 320);
    EXPECT_EQ(capture->get_captureHeight(&value), S_OK);
    EXPECT_EQ(value, 240);
    EXPECT_EQ(capture->get_captureFramesRate(&value), S_OK);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(capture->get_captureCurrentTime(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(capture->get_captureOverlay(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(capture->get_eventEnabled(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(capture->IsStarted(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
}

TEST_F(VideoCaptureObject, AnswersItsInterfacesAndItsConnectionPointsInOrder)
{
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    struct Asked {
        const IID* iid;
        HRESULT result;
    };
    // The object answers its own interfaces, but not the events interface, which only sinks
    // implement, and not IConnectionPoint, which only the points themselves answer.
    for (Asked asked : {Asked {&IID_IUnknown, S_OK}, Asked {&IID_IDispatch, S_OK}, Asked {&IID_IVideoCapture, S_OK},
                        Asked {&IID_IProvideClassInfo, S_OK}, Asked {&IID_IProvideClassInfo2, S_OK},
                        Asked {&IID_IConnectionPointContainer, S_OK}, Asked {&IID_ISupportErrorInfo, S_OK},
                        Asked {&DIID__IVideoCaptureEvents, E_NOINTERFACE}, Asked {&IID_IConnectionPoint, E_NOINTERFACE},
                        Asked {&IID_IClassFactory, E_NOINTERFACE}, Asked {&IID_IPropertyNotifySink, E_NOINTERFACE}}) {
        RefPtr<IUnknown> answer;
        EXPECT_EQ(capture->QueryInterface(*asked.iid, answer.PutVoid()), asked.result) << GuidToText(*asked.iid);
    }
    RefPtr<ISupportErrorInfo> errors;
    ASSERT_EQ(capture->QueryInterface(IID_ISupportErrorInfo, errors.PutVoid()), S_OK);
    // Error information is declared for IVideoCapture only.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IVideoCapture), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    RefPtr<IConnectionPointContainer> container;
    ASSERT_EQ(capture->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), S_OK);
    RefPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.Put()), S_OK);
    std::vector<IID> order;
    IConnectionPoint* point = nullptr;
    ULONG fetched = 0;
    // Next returns S_OK while it fetches a point; each point comes with a reference, which is
    // released once its IID is read.
    while (points->Next(1, &point, &fetched) == S_OK) {
        IID iid = GUID_NULL;
        point->GetConnectionInterface(&iid);
        order.push_back(iid);
        point->Release();
    }
    EXPECT_EQ(order, (std::vector<IID> {IID_IPropertyNotifySink, DIID__IVideoCaptureEvents}));

    // Cookies are positions from 1; a freed position is taken again.
    RefPtr<IConnectionPoint> events = EventsPoint(capture.Get());
    Connection first = Connect(events.Get());
    Connection second = Connect(events.Get());
    // Cookies are taken from the first free position, counting from 1. For example, 1 and 2 are
    // handed out, Unadvise frees 1, and the next Advise gets 1 again.
    EXPECT_EQ(first.cookie, 1u);
    EXPECT_EQ(second.cookie, 2u);
    EXPECT_EQ(events->Unadvise(first.cookie), S_OK);
    Connection third = Connect(events.Get());
    EXPECT_EQ(third.cookie, 1u);
}

TEST_F(VideoCaptureObject, EveryVirtualCameraDeliversItsPictureThroughGetCurrentArray)
{
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    // Events stay off for the whole loop; frames are fetched by polling alone.
    ASSERT_EQ(capture->put_eventEnabled(VARIANT_FALSE), S_OK);
    // Each driver index from 0 to kCameraKindCount - 1 in turn; a Start result of 0 means that the
    // capture runs.
    for (LONG driver = 0; driver < platform::capture::kCameraKindCount; ++driver) {
        SCOPED_TRACE(driver);
        LONG result = -1;
        ASSERT_EQ(capture->Start(driver, kWidth, kHeight, kRate, VARIANT_FALSE, &result), S_OK);
        ASSERT_EQ(result, 0);
        VARIANT_BOOL started = VARIANT_FALSE;
        EXPECT_EQ(capture->IsStarted(&started), S_OK);
        EXPECT_EQ(started, VARIANT_TRUE);

        LONG index = 0;
        LONG time = 0;
        SAFEARRAY* image = nullptr;
        ASSERT_EQ(ReadFrame(capture.Get(), index, time, image), 0);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(HasFrameShape(image, kWidth, kHeight));
        EXPECT_TRUE(WholeFrame(image, kWidth, kHeight));
        EXPECT_GT(index, 0);
        LONG current = 0;
        EXPECT_EQ(capture->get_captureCurrentTime(&current), S_OK);
        // While running, the current time is no longer the idle value of 0.
        EXPECT_NE(current, 0);
        // The same array is filled in place with a newer frame.
        LONG before = index;
        // The array from the first read is passed back in. It must come back as the same pointer
        // holding a frame of a higher index.
        SAFEARRAY* same = image;
        ASSERT_EQ(ReadFrame(capture.Get(), index, time, image), 0);
        EXPECT_EQ(image, same);
        EXPECT_GT(index, before);
        EXPECT_TRUE(WholeFrame(image, kWidth, kHeight));
        SafeArrayDestroy(image);

        // ReceiveVideoArray: a new array each time.
        SAFEARRAY* received = nullptr;
        // ReceiveVideoArray allocates a new array on every call, so each attempt frees the array
        // of the previous one. The wait ends when the index passes its value from before the call,
        // or when kFrameWaitMs runs out.
        ServeUntil(
            [&] {
                if (received)
                    SafeArrayDestroy(received);
                received = nullptr;
                LONG from = index;
                EXPECT_EQ(capture->ReceiveVideoArray(&index, &received), S_OK);
                return index > from;
            },
            kFrameWaitMs);
        ASSERT_NE(received, nullptr);
        EXPECT_TRUE(WholeFrame(received, kWidth, kHeight));
        SafeArrayDestroy(received);

        // Stop returns the object to idle: result 0, not started, and the time back at 0.
        ASSERT_EQ(capture->Stop(&result), S_OK);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(capture->IsStarted(&started), S_OK);
        EXPECT_EQ(started, VARIANT_FALSE);
        EXPECT_EQ(capture->get_captureCurrentTime(&current), S_OK);
        EXPECT_EQ(current, 0);
    }
}

// One behaviour of the object, checked on a fresh object of its own.
struct Behaviour {
    const char* name;
    std::function<void(IVideoCapture* capture)> check;
};

// Each row runs on its own object, so that a failing row neither hides nor disturbs the others.
const Behaviour kSettingsAndIdleEdgeCases[] = {
    {"Stop while idle succeeds, twice",
     [](IVideoCapture* capture) {
         // Stop on an idle object is not an error, even when it is repeated.
         for (int i = 0; i < 2; ++i) {
             LONG result = -1;
             EXPECT_EQ(capture->Stop(&result), S_OK);
             EXPECT_EQ(result, 0);
         }
     }},
    {"the frame methods while idle",
     [](IVideoCapture* capture) {
         LONG result = -1;
         // The seeds 5 and 7 show that an idle GetCurrentArray leaves Index and Time unwritten. It
         // answers with result 1 and an S_OK return when the array pointer is given, and with
         // E_FAIL when it is null.
         LONG index = 5;
         LONG time = 7;
         SAFEARRAY* image = nullptr;
         EXPECT_EQ(capture->GetCurrentArray(&index, &time, &image, &result), S_OK);
         EXPECT_EQ(result, 1);
         EXPECT_EQ(index, 5);
         EXPECT_EQ(time, 7);
         EXPECT_EQ(image, nullptr);
         EXPECT_EQ(capture->GetCurrentArray(&index, &time, nullptr, &result), E_FAIL);
         EXPECT_EQ(result, 1);
         EXPECT_EQ(capture->ReceiveVideoArray(&index, nullptr), E_FAIL);
         // Even when idle, ReceiveVideoArray hands back an array, an empty one with zero width and
         // height.
         ASSERT_EQ(capture->ReceiveVideoArray(&index, &image), S_OK);
         ASSERT_NE(image, nullptr);
         EXPECT_TRUE(HasFrameShape(image, 0, 0)) << "an empty array of 4 x 0 x 0";
         SafeArrayDestroy(image);
     }},
    {"CaptureCallback by a host while nothing runs",
     [](IVideoCapture* capture) { EXPECT_EQ(capture->CaptureCallback(), S_OK); }},
    {"eventEnabled: only VARIANT_TRUE counts as true",
     [](IVideoCapture* capture) {
         VARIANT_BOOL flag = VARIANT_TRUE;
         // A VARIANT_BOOL of 1 is not VARIANT_TRUE (-1), so it is stored as false. The flag is
         // seeded with VARIANT_TRUE so that the read must change it.
         ASSERT_EQ(capture->put_eventEnabled(1), S_OK);
         EXPECT_EQ(capture->get_eventEnabled(&flag), S_OK);
         EXPECT_EQ(flag, VARIANT_FALSE);
     }},
    {"a frame rate that is not positive is stored and refused without a thread",
     [](IVideoCapture* capture) {
         // A rate of 0 or -5 makes Start answer S_OK with result 1, yet all four settings of that
         // call are stored.
         for (LONG rate : {0, -5}) {
             LONG result = 0;
             ASSERT_EQ(capture->Start(1, 176, 144, rate, VARIANT_TRUE, &result), S_OK);
             EXPECT_EQ(result, 1);
             LONG stored = 0;
             EXPECT_EQ(capture->get_captureFramesRate(&stored), S_OK);
             EXPECT_EQ(stored, rate);
             EXPECT_EQ(capture->get_captureDriverNum(&stored), S_OK);
             EXPECT_EQ(stored, 1);
             EXPECT_EQ(capture->get_captureWidth(&stored), S_OK);
             EXPECT_EQ(stored, 176);
             EXPECT_EQ(capture->get_captureHeight(&stored), S_OK);
             EXPECT_EQ(stored, 144);
         }
     }},
    {"Overlay given as 1 stores 0, and the capture runs",
     [](IVideoCapture* capture) {
         LONG result = 1;
         // Overlay follows the same rule as eventEnabled: 1 is stored as false, but the capture
         // still starts.
         ASSERT_EQ(capture->Start(0, 320, 240, kRate, 1, &result), S_OK);
         ASSERT_EQ(result, 0);
         VARIANT_BOOL flag = VARIANT_TRUE;
         EXPECT_EQ(capture->get_captureOverlay(&flag), S_OK);
         EXPECT_EQ(flag, VARIANT_FALSE);
         EXPECT_EQ(capture->Stop(&result), S_OK);
     }},
    {"eventEnabled set while capturing is ignored",
     [](IVideoCapture* capture) {
         ASSERT_EQ(capture->put_eventEnabled(VARIANT_FALSE), S_OK);
         LONG result = 1;
         ASSERT_EQ(capture->Start(0, 320, 240, kRate, VARIANT_TRUE, &result), S_OK);
         ASSERT_EQ(result, 0);
         VARIANT_BOOL flag = VARIANT_TRUE;
         // The put returns S_OK during a capture, yet the value set before Start stays in force.
         EXPECT_EQ(capture->put_eventEnabled(VARIANT_TRUE), S_OK);
         EXPECT_EQ(capture->get_eventEnabled(&flag), S_OK);
         EXPECT_EQ(flag, VARIANT_FALSE);
         EXPECT_EQ(capture->Stop(&result), S_OK);
     }},
    {"the probes refuse at once while a capture is on",
     [](IVideoCapture* capture) {
         LONG result = 1;
         ASSERT_EQ(capture->Start(0, 320, 240, kRate, VARIANT_TRUE, &result), S_OK);
         ASSERT_EQ(result, 0);
         VARIANT_BOOL supported = VARIANT_TRUE;
         // The probe answers false even for the very format that is running.
         EXPECT_EQ(capture->IsFormatSupported(0, 320, 240, kRate, &supported), S_OK);
         EXPECT_EQ(supported, VARIANT_FALSE);
         EXPECT_EQ(capture->ShowVideoSourceDialog(0), S_OK);
         EXPECT_EQ(capture->Stop(&result), S_OK);
     }},
    {"Start on a running capture ends it first; an Index kept from it gives nothing in the new run",
     [](IVideoCapture* capture) {
         LONG result = 1;
         ASSERT_EQ(capture->Start(0, 320, 240, kRate, 1, &result), S_OK);
         ASSERT_EQ(result, 0);
         LONG index = 0;
         LONG time = 0;
         SAFEARRAY* image = nullptr;
         ASSERT_EQ(ReadFrame(capture, index, time, image), 0);
         // The index is moved 1000 past the last frame read in the first run. The second Start
         // ends that run and stores the new overlay setting; GetCurrentArray then answers result 1
         // and leaves the kept index as given.
         const LONG kept = index + 1000;
         ASSERT_EQ(capture->Start(0, 320, 240, kRate, VARIANT_TRUE, &result), S_OK);
         ASSERT_EQ(result, 0);
         VARIANT_BOOL flag = VARIANT_FALSE;
         EXPECT_EQ(capture->get_captureOverlay(&flag), S_OK);
         EXPECT_EQ(flag, VARIANT_TRUE);
         LONG stale = kept;
         EXPECT_EQ(capture->GetCurrentArray(&stale, &time, &image, &result), S_OK);
         EXPECT_EQ(result, 1);
         EXPECT_EQ(stale, kept);
         // The array still comes from the first run's read and is freed here.
         SafeArrayDestroy(image);
         EXPECT_EQ(capture->Stop(&result), S_OK);
     }},
    {"Stop twice after a capture succeeds both times",
     [](IVideoCapture* capture) {
         LONG result = 1;
         ASSERT_EQ(capture->Start(0, 320, 240, kRate, VARIANT_TRUE, &result), S_OK);
         ASSERT_EQ(result, 0);
         // Both Stops report result 0; the second one finds the object already idle.
         for (int i = 0; i < 2; ++i) {
             ASSERT_EQ(capture->Stop(&result), S_OK);
             EXPECT_EQ(result, 0);
         }
     }},
};

TEST_F(VideoCaptureObject, SettingsOfTheLatestStartAndTheIdleEdgeCases)
{
    // Each row runs on a fresh object. An ASSERT inside a row returns only from its lambda, so the
    // rows after it still run; ASSERT_TRUE(capture) ends the whole test.
    for (const Behaviour& behaviour : kSettingsAndIdleEdgeCases) {
        SCOPED_TRACE(behaviour.name);
        RefPtr<IVideoCapture> capture = Create();
        ASSERT_TRUE(capture);
        behaviour.check(capture.Get());
    }
}

TEST_F(VideoCaptureObject, DriverCatalogueIsCompactedAndProbesAnswer)
{
    RefPtr<IVideoCapture> capture = Create();
    ASSERT_TRUE(capture);
    LONG count = 0;
    ASSERT_EQ(capture->GetDriverCount(&count), S_OK);
    // With every slot installed, the catalogue has one driver per camera kind.
    EXPECT_EQ(count, platform::capture::kCameraKindCount);
    std::vector<std::u16string> names;
    for (LONG i = 0; i < count; ++i) {
        BSTR name = nullptr;
        ASSERT_EQ(capture->GetDriverName(i, &name), S_OK);
        ASSERT_NE(name, nullptr);
        names.emplace_back(name);
        SysFreeString(name);
    }
    // Seeded with a pointer that is not a BSTR, so the check after the two refusals shows that the
    // out value is never written on E_FAIL.
    BSTR untouched = reinterpret_cast<BSTR>(&count);
    EXPECT_EQ(capture->GetDriverName(count, &untouched), E_FAIL);
    EXPECT_EQ(capture->GetDriverName(-1, &untouched), E_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<BSTR>(&count));

    // Index 1 left empty: the list closes up, position 1 names the driver of index 2.
    ASSERT_TRUE(platform::capture::UninstallDriver(1));
    ASSERT_EQ(capture->GetDriverCount(&count), S_OK);
    EXPECT_EQ(count, platform::capture::kCameraKindCount - 1);
    BSTR name = nullptr;
    ASSERT_EQ(capture->GetDriverName(1, &name), S_OK);
    EXPECT_EQ(std::u16string(name), names[2]);
    SysFreeString(name);
    // ... while the probes pass the index straight on.
    VARIANT_BOOL supported = VARIANT_TRUE;
    // Index 1 is taken here as the slot itself, which is now empty, so the probe answers false.
    EXPECT_EQ(capture->IsFormatSupported(1, 320, 240, kRate, &supported), S_OK);
    EXPECT_EQ(supported, VARIANT_FALSE);
    // Restores the full set of drivers for the probes below.
    platform::capture::ResetDrivers();

    // The format check, the same for every rate.
    struct Probe {
        LONG driver, width, height;
        VARIANT_BOOL supported;
    };
    // Driver 0 at 640x480 and driver 5 at 320x240 are accepted; 8x8, kNoDriver and -1 are refused.
    // Every answer is the same for the rates 1, 30 and 0, so the rate plays no part in the check.
    for (Probe probe :
         {Probe {0, 640, 480, VARIANT_TRUE}, Probe {5, 320, 240, VARIANT_TRUE}, Probe {0, 8, 8, VARIANT_FALSE},
          Probe {kNoDriver, 640, 480, VARIANT_FALSE}, Probe {-1, 640, 480, VARIANT_FALSE}})
        for (LONG rate : {1, 30, 0}) {
            // 1 is neither VARIANT_TRUE nor VARIANT_FALSE, so every call must write the flag.
            supported = 1;
            EXPECT_EQ(capture->IsFormatSupported(probe.driver, probe.width, probe.height, rate, &supported), S_OK);
            EXPECT_EQ(supported, probe.supported) << probe.driver << " " << probe.width << " " << rate;
        }

    // The source dialog: answered without blocking in a headless process; nothing for a missing
    // driver; a driver without one is left disconnected.
    EXPECT_EQ(capture->ShowVideoSourceDialog(kNoDriver), S_OK);
    for (bool hasDialog : {true, false}) {
        // A scripted camera is installed at slot 1, so its counters show what
        // ShowVideoSourceDialog did. The dialog is shown only when the script has one, but the
        // driver is connected once and disconnected once either way.
        auto driver = platform::capture::ScriptedDriver::OnCamera(platform::capture::CameraKind::Rgb24);
        ASSERT_TRUE(driver);
        auto script = driver->GetScript();
        script.sourceDialog = hasDialog;
        driver->SetScript(script);
        ASSERT_TRUE(platform::capture::InstallDriver(1, driver));
        EXPECT_EQ(capture->ShowVideoSourceDialog(1), S_OK);
        auto counters = driver->GetCounters();
        EXPECT_EQ(counters.dialogsShown, hasDialog ? 1 : 0);
        EXPECT_EQ(counters.connects, 1);
        EXPECT_EQ(counters.disconnects, 1);
    }
    // Puts the real drivers back for the tests that follow.
    platform::capture::ResetDrivers();
}

}  // namespace
}  // namespace framelynx::testing
