// The settings block's teardown: the device of its latest run leaves the device table once no
// capture thread of the block runs any more, also when a thread outlives the object's wait.
#include <memory>

#include <gtest/gtest.h>

#include "capture/scripted_driver.h"
#include "control/settings_block.h"
#include "engine/tests/capture_fixture.h"

namespace framelynx::testing {
namespace {

TEST(SettingsBlock, TheDeviceLeavesTheTableWithTheLastThreadOfTheBlock)
{
    struct Case {
        const char* what;
        bool holdTheThread;  // the thread sits inside the driver, deaf to "stop", past the wait
    };
    for (const Case test :
         {Case {"every thread ends within the wait", false}, Case {"a thread outlives the wait", true}}) {
        SCOPED_TRACE(test.what);
        DriverTableScope drivers;
        HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        auto camera = platform::capture::ScriptedDriver::OnCamera(platform::capture::CameraKind::Rgb24);
        ASSERT_TRUE(held && release && camera);
        auto script = camera->GetScript();
        script.beforeFill = [&, hold = test.holdTheThread](uint32_t sequence) {
            if (sequence == 0)
                return;
            SetEvent(held);
            if (hold)
                (void)WaitForSingleObject(release, 10000);
        };
        camera->SetScript(script);
        ASSERT_TRUE(platform::capture::InstallDriver(0, camera));
        NamedObjects objects;
        auto block = std::make_shared<SettingsBlock>();
        Configure(block->settings, 0, 64, 48, 30);
        ASSERT_TRUE(LaunchCaptureThread(block));
        ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0) << "no second frame was asked for";
        const uint32_t device = block->settings.device.load();
        ASSERT_NE(CaptureDevice::Find(device), nullptr);

        block->Abandon(test.holdTheThread ? 100 : 10000);
        if (test.holdTheThread) {
            EXPECT_NE(CaptureDevice::Find(device), nullptr) << "retired while its thread still runs";
            SetEvent(release);
        }
        EXPECT_TRUE(WaitUntil([&] { return CaptureDevice::Find(device) == nullptr; }))
            << "the device stayed in the table after the block's last thread";
        EXPECT_TRUE(WaitUntil([&] { return block->threads.Lock()->live == 0; }));
        CloseHandle(held);
        CloseHandle(release);
    }
}

}  // namespace
}  // namespace framelynx::testing
