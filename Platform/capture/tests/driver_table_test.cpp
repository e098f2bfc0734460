// The driver table: the FLX_CAPTURE_DRIVERS setting, installing and removing drivers, and
// capGetDriverDescriptionA over it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings.h"
#include "capture/capture.h"
#include "capture/driver_table.h"
#include "capture/scripted_driver.h"
#include "capture/virtual_camera.h"

// environ is the POSIX global array of this process's "NAME=value" strings, ended by a null
// pointer; RunSelf hands a copy of it to the child so the child sees the same environment plus the
// extra entries.
extern char** environ;

namespace platform::capture {
namespace {

using Kinds = std::array<std::optional<CameraKind>, kMaxDrivers>;

// --- parsing the setting ---------------------------------------------------------------------

struct ParseCase {
    // Shown by SCOPED_TRACE so a failing expectation names its case.
    const char* what;
    // std::nullopt means the setting is absent, which differs from an empty or blank string:
    // absent gives all six cameras, while empty gives none.
    std::optional<std::string> setting;
    // Braces shorter than the array leave the remaining slots as std::nullopt, so {Yuy2} means
    // only index 0 holds a camera.
    Kinds expected;
    // Only the number of problems is checked, not their text.
    size_t problems;
};

// Each form traced: "-" empties its index without a problem, while an empty entry or an unknown
// name empties it and adds one problem. "RGB24,none" gives two problems because names match
// case-sensitively and "none" counts as a keyword only when it is the whole setting. In the
// eleven-entry case, index 0 gets rgb24, indexes 1 to 9 are dashes, and the eleventh entry (yuy2)
// has no slot: it is dropped with one problem.
TEST(DriverSetting, ParsesEveryForm)
{
    using enum CameraKind;
    const ParseCase cases[] = {
        {"not set: all six", std::nullopt, {Rgb24, Rgb555, Rgb32, Pal8, Yuy2, Mjpeg}, 0},
        {"empty", "", {}, 0},
        {"blank", "  ", {}, 0},
        {"none", "none", {}, 0},
        {"gaps and spaces", " - , yuy2,-,  mjpeg ", {std::nullopt, Yuy2, std::nullopt, Mjpeg}, 0},
        {"reordered", "mjpeg,pal8,rgb32,rgb555,rgb24", {Mjpeg, Pal8, Rgb32, Rgb555, Rgb24}, 0},
        {"unknown name", "rgb24,webcam,yuy2", {Rgb24, std::nullopt, Yuy2}, 1},
        {"names are exact", "RGB24,none", {}, 2},
        {"empty entry", "rgb24,,yuy2", {Rgb24, std::nullopt, Yuy2}, 1},
        {"ten entries",
         "-,-,-,-,-,-,-,-,-,pal8",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, std::nullopt, Pal8},
         0},
        {"eleven entries", "rgb24,-,-,-,-,-,-,-,-,-,yuy2", {Rgb24}, 1},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);

        // Problems are collected into the returned list rather than failing the parse, so one bad
        // entry never costs the others their slots.
        const DriverList list = ParseDriverList(c.setting);

        EXPECT_EQ(list.cameras, c.expected);
        EXPECT_EQ(list.problems.size(), c.problems);
    }
}

TEST(DriverSetting, FaultyCamerasAreListedButMarked)
{
    // A "fault:" prefix marks the camera at that index with a DriverFault, and spaces around
    // entries are trimmed. "busy:webcam" leaves index 2 empty because the camera name is unknown,
    // and "sulky:rgb24" leaves index 6 empty because the fault name is unknown. Those two entries
    // are the two problems.
    const DriverList list =
        ParseDriverList("busy:mjpeg, rgb24,busy:webcam, slow:yuy2,silent:pal8 ,lossy:rgb32,sulky:rgb24");

    const std::optional<CameraKind> cameras[] = {CameraKind::Mjpeg, CameraKind::Rgb24, std::nullopt, CameraKind::Yuy2,
                                                 CameraKind::Pal8,  CameraKind::Rgb32, std::nullopt};
    const DriverFault faults[] = {DriverFault::Busy,   DriverFault::None,  DriverFault::None, DriverFault::Slow,
                                  DriverFault::Silent, DriverFault::Lossy, DriverFault::None};
    // Only the seven listed indexes are compared; slots after them are not checked here.
    for (size_t i = 0; i < std::size(cameras); ++i) {
        EXPECT_EQ(list.cameras[i], cameras[i]) << i;
        EXPECT_EQ(list.faults[i], faults[i]) << i;
    }
    EXPECT_EQ(list.problems.size(), 2u);
}

// Runs this test program again with `filter` and extra environment entries; its exit status and
// everything it printed.
struct ChildRun {
    // Stays -1 when the pipe or spawn fails, or when the child does not exit normally (for
    // example, it is killed by a signal).
    int status = -1;
    // The child's standard output and standard error, interleaved in the order they reached the
    // pipe.
    std::string output;
};

// Spawns a second copy of this test binary that runs only the tests matching `filter`, then blocks
// until it exits. The caller must not need the child to read its standard input, which is
// inherited.
ChildRun RunSelf(const std::string& filter, const std::vector<std::string>& extraEnvironment)
{
    ChildRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return run;
    // The extra entries come before the inherited ones in the child's environment.
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    // envp points into the strings of `environment`, which is neither resized nor destroyed before
    // posix_spawn returns, so the pointers stay valid for the call.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // /proc/self/exe is the Linux path of the running executable, so the child is this same test
    // program.
    std::string program = "/proc/self/exe";
    std::string filterArgument = "--gtest_filter=" + filter;
    // argv needs non-const char*, hence data() on local strings that outlive the spawn.
    char* argv[] = {program.data(), filterArgument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams of the child go into the write end of the pipe.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    // The child closes its copy of the read end, so the parent is the only reader.
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned == 0) {
        char chunk[4096];
        // Draining the pipe before waitpid matters: a child that fills the pipe buffer would
        // otherwise block forever on write while the parent waits for it.
        for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof(chunk))) > 0;)
            run.output.append(chunk, static_cast<size_t>(got));
        int status = 0;
        // WEXITSTATUS is only meaningful after a normal exit, so other endings keep status at -1.
        if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    }
    ::close(pipeEnds[0]);
    return run;
}

// Set only in the child's environment; ChildReportsItsDrivers runs its checks only when it finds
// this marker.
constexpr const char* kChildMarker = "FLX_CAPTURE_TEST_CHILD";

TEST(DriverSetting, FreshProcessInstallsTheDriversOfTheSetting)
{
    // The driver table is filled from the setting when the process starts, so a new process is the
    // only way to test a particular setting. With " -, yuy2 ,webcam, pal8", index 0 should be
    // empty, index 1 should hold YUY2, index 2 should be empty because webcam is unknown, and
    // index 3 should hold PAL8.
    const ChildRun run =
        RunSelf("DriverSetting.ChildReportsItsDrivers",
                {std::string(kDriversSetting) + "= -, yuy2 ,webcam, pal8", std::string(kChildMarker) + "=1"});

    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    // Makes sure the child really ran its checks, rather than passing by skipping because the
    // marker was missing.
    EXPECT_EQ(run.output.find("SKIPPED"), std::string::npos) << run.output;
    // The unknown-name warning reaches the captured output only because the child's standard error
    // was redirected into the pipe.
    EXPECT_NE(run.output.find("unknown driver \"webcam\""), std::string::npos) << "reported on standard error";
}

// The child half of FreshProcessInstallsTheDriversOfTheSetting.
TEST(DriverSetting, ChildReportsItsDrivers)
{
    // In an ordinary test run this test skips itself; it only checks anything inside the process
    // started by RunSelf.
    if (!std::getenv(kChildMarker))
        GTEST_SKIP() << "runs in the child process of FreshProcessInstallsTheDriversOfTheSetting";
    char name[80] = {};
    char version[40] = {};

    // Index 0 was "-" in the setting, so no driver answers there.
    EXPECT_FALSE(capGetDriverDescriptionA(0, name, sizeof(name), version, sizeof(version)));
    EXPECT_TRUE(capGetDriverDescriptionA(1, name, sizeof(name), version, sizeof(version)));
    EXPECT_STREQ(name, "Virtual Camera (YUY2)");
    // Index 2 named the unknown "webcam", so the slot is empty.
    EXPECT_FALSE(FindDriver(2));
    // dynamic_pointer_cast gives null when the driver is not a VirtualCamera, and then the ASSERT
    // stops the test before Kind() is called.
    const auto palette = std::dynamic_pointer_cast<VirtualCamera>(FindDriver(3));
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->Kind(), CameraKind::Pal8);
    // Indexes 4 and up were not named in the setting, so they must stay empty.
    for (int index = 4; index < kMaxDrivers; ++index)
        EXPECT_FALSE(FindDriver(index)) << index;
}

// --- installing ------------------------------------------------------------------------------

class DriverTableTest : public testing::Test {
protected:
    // Restores the table that the process setting describes, so drivers a test installs or removes
    // do not leak into later tests.
    void TearDown() override { ResetDrivers(); }
};

TEST_F(DriverTableTest, InstallReplacesAndUninstallEmpties)
{
    const auto scripted = ScriptedDriver::OnCamera(CameraKind::Rgb24);

    // Index 9 is the last slot of the table.
    EXPECT_TRUE(InstallDriver(9, scripted));
    // The table hands back the very object that was installed, not a copy.
    EXPECT_EQ(FindDriver(9), scripted);
    EXPECT_TRUE(UninstallDriver(9));
    EXPECT_FALSE(FindDriver(9));
}

TEST_F(DriverTableTest, IndexesOutsideTheTableAreRefused)
{
    const auto scripted = ScriptedDriver::OnCamera(CameraKind::Rgb24);

    // -1 is below the table, 10 is one past its last slot, and 1000 is far beyond; each index is
    // refused by all three calls.
    for (int index : {-1, 10, 1000}) {
        EXPECT_FALSE(InstallDriver(index, scripted)) << index;
        EXPECT_FALSE(UninstallDriver(index)) << index;
        EXPECT_FALSE(FindDriver(index)) << index;
    }
    // A valid index with a null driver is refused too.
    EXPECT_FALSE(InstallDriver(0, nullptr));
}

TEST_F(DriverTableTest, ResetPutsBackFreshCamerasOfTheSetting)
{
    // The expected layout is obtained by parsing the current value of the drivers setting.
    const DriverList setting = ParseDriverList(Setting(kDriversSetting));
    UninstallAllDrivers();
    for (int index = 0; index < kMaxDrivers; ++index)
        ASSERT_FALSE(FindDriver(index));

    // After a full uninstall, reset must build new cameras in the slots the setting names.
    ResetDrivers();

    for (int index = 0; index < kMaxDrivers; ++index) {
        const auto camera = std::dynamic_pointer_cast<VirtualCamera>(FindDriver(index));
        // A slot must hold a VirtualCamera exactly when the parsed setting named a camera for it,
        // and its kind must match.
        ASSERT_EQ(static_cast<bool>(camera), setting.cameras[static_cast<size_t>(index)].has_value()) << index;
        if (camera) {
            EXPECT_EQ(camera->Kind(), *setting.cameras[static_cast<size_t>(index)]);
        }
    }
}

TEST_F(DriverTableTest, ReplacedDriverLivesWhileSomeoneHoldsIt)
{
    ASSERT_TRUE(InstallDriver(4, ScriptedDriver::OnCamera(CameraKind::Yuy2)));
    // `held` shares ownership with the table, and the weak_ptr only observes.
    std::shared_ptr<CaptureDriver> held = FindDriver(4);
    const std::weak_ptr<CaptureDriver> watch = held;

    // Replacing slot 4 drops the table's reference to the first driver.
    ASSERT_TRUE(InstallDriver(4, ScriptedDriver::OnCamera(CameraKind::Rgb24)));

    // The first driver stays alive because `held` still owns it.
    EXPECT_FALSE(watch.expired());
    held.reset();
    // Once the last outside owner lets go, the driver is freed, so the table kept no hidden
    // reference to it.
    EXPECT_TRUE(watch.expired());
}

// Two threads keep replacing drivers while two others look them up and describe them.
TEST_F(DriverTableTest, ConcurrentInstallsAndLookupsAreSafe)
{
    constexpr int kRounds = 300;
    // Starting from an empty table means readers can only meet scripted drivers, which is why
    // every name they read must be "Scripted Driver".
    UninstallAllDrivers();
    std::atomic<bool> installing {true};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 2; ++writer)
        threads.emplace_back([writer] {
            for (int round = 0; round < kRounds; ++round) {
                // The writers are offset by one slot, so they keep hitting each other's indexes.
                // For example, writer 1 in round 8 and writer 0 in round 9 both use index 9.
                const int index = (round + writer) % kMaxDrivers;
                // Every third round uninstalls. UninstallDriver must return true even when the
                // slot is already empty, as with writer 0 in round 0.
                if (round % 3 == 0)
                    EXPECT_TRUE(UninstallDriver(index));
                else
                    EXPECT_TRUE(InstallDriver(index, ScriptedDriver::OnCamera(CameraKind::Rgb24)));
            }
        });
    for (int reader = 0; reader < 2; ++reader)
        threads.emplace_back([&installing] {
            char name[80];
            // The readers keep scanning until both writers are done.
            while (installing.load()) {
                for (UINT index = 0; index < kMaxDrivers; ++index) {
                    // A null version pointer with size 0 asks for the name only.
                    if (capGetDriverDescriptionA(index, name, sizeof(name), nullptr, 0)) {
                        EXPECT_STREQ(name, "Scripted Driver");
                    }
                }
            }
        });
    // The writers are joined before the flag is cleared, so the readers overlap every write.
    // `installing` outlives the readers, which capture it by reference.
    threads[0].join();
    threads[1].join();
    installing = false;
    threads[2].join();
    threads[3].join();
}

// --- capGetDriverDescriptionA ----------------------------------------------------------------

class DriverDescriptionTest : public testing::Test {
protected:
    // Each description test starts from an empty table, so only the drivers it installs can
    // answer.
    void SetUp() override { UninstallAllDrivers(); }
    void TearDown() override { ResetDrivers(); }

    // Builds an Rgb24 scripted driver whose reported name and version come from its script.
    static std::shared_ptr<ScriptedDriver> Named(std::string name, std::string version = "Version 1.0")
    {
        auto driver = ScriptedDriver::OnCamera(CameraKind::Rgb24);
        ScriptedDriver::Script script;
        script.name = std::move(name);
        script.version = std::move(version);
        driver->SetScript(script);
        return driver;
    }

    // Which indexes 0-11 answer.
    static std::vector<UINT> Answering()
    {
        std::vector<UINT> answering;
        char name[80];
        char version[40];
        // Twelve indexes, so the scan also probes indexes past the last slot.
        for (UINT index = 0; index < 12; ++index)
            if (capGetDriverDescriptionA(index, name, sizeof(name), version, sizeof(version)))
                answering.push_back(index);
        return answering;
    }
};

TEST_F(DriverDescriptionTest, OnlyInstalledIndexesAnswer)
{
    EXPECT_EQ(Answering(), std::vector<UINT> {}) << "no drivers";

    ASSERT_TRUE(InstallDriver(0, Named("first")));
    EXPECT_EQ(Answering(), std::vector<UINT> {0}) << "one driver";

    ASSERT_TRUE(InstallDriver(2, Named("third")));
    EXPECT_EQ(Answering(), (std::vector<UINT> {0, 2})) << "two drivers with a gap";

    ASSERT_TRUE(InstallDriver(9, Named("last")));
    EXPECT_EQ(Answering(), (std::vector<UINT> {0, 2, 9})) << "nothing beyond index 9";
    // 0xFFFFFFFF is the largest UINT; it must be refused without touching the null buffers.
    EXPECT_FALSE(capGetDriverDescriptionA(0xFFFFFFFFu, nullptr, 0, nullptr, 0));
}

TEST_F(DriverDescriptionTest, CopiesTextCutToTheBuffersAndNulEnded)
{
    // 100 characters, which is longer than the 80 bytes offered.
    const std::string longName(100, 'n');
    ASSERT_TRUE(InstallDriver(1, Named(longName, "Version 2.5")));
    char name[81];
    char version[8];
    std::memset(name, '#', sizeof(name));
    std::memset(version, '#', sizeof(version));

    // Only 80 of the 81 name bytes are offered, so 79 characters plus the NUL fit. The version
    // buffer holds 8 bytes, so "Version 2.5" is cut to the 7 characters "Version" plus the NUL.
    EXPECT_TRUE(capGetDriverDescriptionA(1, name, 80, version, sizeof(version)));

    EXPECT_EQ(std::string(name), longName.substr(0, 79));
    // Byte 80 was filled with '#' beforehand and must still hold it, which shows the copy stayed
    // within the given size.
    EXPECT_EQ(name[80], '#') << "nothing written past the given size";
    EXPECT_STREQ(version, "Version");
}

TEST_F(DriverDescriptionTest, MissingBuffersAreLeftAlone)
{
    ASSERT_TRUE(InstallDriver(0, Named("camera", "v1")));
    char name[16] = "untouched";
    char version[16] = "untouched";

    // A null name pointer is skipped even with a non-zero size, and the version is still copied.
    EXPECT_TRUE(capGetDriverDescriptionA(0, nullptr, 80, version, sizeof(version)));
    EXPECT_STREQ(version, "v1");
    // A zero size leaves a real buffer untouched, and the call still succeeds.
    EXPECT_TRUE(capGetDriverDescriptionA(0, name, 0, nullptr, 40));
    // Negative sizes are treated like no buffer at all, and the call still answers TRUE.
    EXPECT_TRUE(capGetDriverDescriptionA(0, name, -5, version, -1));
    EXPECT_STREQ(name, "untouched");
    // One byte has room only for the terminating NUL, so the name comes back empty.
    EXPECT_TRUE(capGetDriverDescriptionA(0, name, 1, version, sizeof(version)));
    EXPECT_STREQ(name, "") << "one byte holds the NUL only";
}

}  // namespace
}  // namespace platform::capture
