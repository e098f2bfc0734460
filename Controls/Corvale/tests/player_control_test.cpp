// The player control through the component runtime, on clips made with ffmpeg: opening each
// container, exact seeks, playing at the file's pace times the rate, pause, stop, the end of the
// file, and files it must refuse or survive.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "player_host.h"

namespace {

using corvale::testing::PlayerTest;
using corvale::testing::ServeFor;
using corvale::testing::ServeUntil;
namespace clips = corvale::clips;

constexpr int kFramePeriodMs = 40;  // the clips run at 25 frames per second

// A copy of `clip` damaged as `damage` says: bytes overwritten in the middle, or cut after 60 %.
std::string DamagedCopy(const std::string& clip, const std::string& damage)
{
    // Named after the damage and the process id, keeping the clip's extension (e.g.
    // truncated-4242.mp4 beside the clip), so test processes running together never share a copy.
    const std::string path = std::filesystem::path(clip).parent_path().string() + "/" + damage + "-" +
                             std::to_string(::getpid()) + std::filesystem::path(clip).extension().string();
    std::filesystem::copy_file(clip, path, std::filesystem::copy_options::overwrite_existing);
    const auto size = std::filesystem::file_size(path);
    if (damage == "truncated") {
        // Cut to 60 %: a 100000-byte clip keeps 60000 bytes, rounded down by integer arithmetic.
        std::filesystem::resize_file(path, size * 6 / 10);
    } else {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // 4096 fill bytes overwrite the file from its middle on; a file under 8192 bytes grows
        // past its old end.
        file.seekp(static_cast<std::streamoff>(size / 2));
        const std::string garbage(4096, '\xA5');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    return path;
}

struct ContainerCase {
    const char* clip;
    LONG durationMs;
    bool seekable;
};

TEST_F(PlayerTest, OpensEachContainerWithItsLengthAndSeekability)
{
    // Durations in ms: 4 s of 25 fps is 100 frames of 40 ms.
    const ContainerCase cases[] = {
        {"counter.mp4", 4000, true},
        {"counter.avi", 3000, true},
        {"counter.h264", 0, false},  // an elementary stream: no index, no length, no timestamps
    };
    for (const ContainerCase& test : cases) {
        SCOPED_TRACE(test.clip);
        const std::string clip = clips::Clip(test.clip);
        ASSERT_FALSE(clip.empty());
        ASSERT_EQ(Open(clip), S_OK);
        LONG duration = -1, width = 0, height = 0;
        VARIANT_BOOL seekable = VARIANT_TRUE, blocked = VARIANT_FALSE;
        player->GetDuration(&duration);
        player->GetVideoWidth(&width);
        player->GetVideoHeight(&height);
        player->GetSeekable(&seekable);
        player->GetSeekBlocked(&blocked);
        // A zero duration is not checked; the tolerance is one frame period.
        if (test.durationMs) {
            EXPECT_NEAR(duration, test.durationMs, kFramePeriodMs);
        }
        EXPECT_EQ(seekable, test.seekable ? VARIANT_TRUE : VARIANT_FALSE);
        // An unseekable stream reports seeking blocked even with no seek outstanding.
        EXPECT_EQ(blocked, test.seekable ? VARIANT_FALSE : VARIANT_TRUE);
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        EXPECT_TRUE(Tracking());
        EXPECT_EQ(State(), 1) << "stopped";
        EXPECT_EQ(Position(), 0);
        EXPECT_EQ(ShownFrame(), 0) << "the first frame is on show";
        if (!test.seekable) {
            EXPECT_EQ(player->SetPosition(1000), E_FAIL);
        }
    }
}

TEST_F(PlayerTest, SeeksLandOnTheFrameAtOrBeforeThePosition)
{
    for (const char* name : {"counter.mp4", "counter.avi"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Open(clips::Clip(name)), S_OK);
        // Forwards across key frames, backwards, between frames, onto a key frame, the last frame.
        for (LONG position : {2000, 1020, 520, 1000, 39, 2960, 0}) {
            SeekTo(position);
            const int frame = position / kFramePeriodMs;
            EXPECT_EQ(ShownFrame(), frame) << "asked for " << position;
            // Position reports the shown frame's own time, so 1020 reads back as 1000.
            EXPECT_EQ(Position(), frame * kFramePeriodMs);
            EXPECT_EQ(State(), 1) << "a seek while stopped does not play";
        }
    }
}

TEST_F(PlayerTest, SeekWhilePausedShowsTheNewFrameAndPlayingGoesOnFromIt)
{
    ASSERT_EQ(Open(clips::Clip("counter.mp4")), S_OK);
    ASSERT_EQ(player->StartPlay(), S_OK);
    // At least five frames played (200 ms) before the pause, within 5 s.
    ASSERT_TRUE(ServeUntil([&] { return Position() >= 200; }, 5000));
    ASSERT_EQ(player->PausePlay(), S_OK);
    SeekTo(3000);
    // 3000 / 40 gives frame 75.
    EXPECT_EQ(ShownFrame(), 75);
    EXPECT_EQ(State(), 2) << "paused";
    ASSERT_EQ(player->StartPlay(), S_OK);
    ASSERT_TRUE(ServeUntil([&] { return Position() > 3000; }, 5000));
    // Playing goes on from frame 75, not from where it was paused.
    EXPECT_GE(ShownFrame(), 76);
}

TEST_F(PlayerTest, PlayingKeepsTheFilesPaceTimesTheRate)
{
    for (double rate : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(Open(clips::Clip("counter.mp4")), S_OK);
        ASSERT_EQ(player->SetRate(rate), S_OK);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(player->StartPlay(), S_OK);
        ServeFor(1000);
        const double elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // At rate 2 and 1000 ms elapsed, the file is due at about 2000 ms.
        const double expected = elapsedMs * rate;
        // Never ahead of the pace by more than a frame; behind it only as far as a loaded machine
        // can make it (so a rate that is not applied still shows).
        EXPECT_LE(Position(), expected + kFramePeriodMs);
        // With 2000 expected the floor is 1360, still above the about 1000 a rate left at 1.0
        // would give.
        EXPECT_GE(Position(), expected * 0.7 - kFramePeriodMs);
        EXPECT_EQ(ShownFrame() * kFramePeriodMs, Position()) << "the picture on show is the frame at the position";
        double reported = 0;
        player->GetRate(&reported);
        EXPECT_EQ(reported, rate);
    }
    // 0 lies below the minimum rate and NaN fails every comparison; both are refused.
    EXPECT_EQ(player->SetRate(0.0), E_INVALIDARG);
    EXPECT_EQ(player->SetRate(std::nan("")), E_INVALIDARG);
}

TEST_F(PlayerTest, PauseHoldsThePictureAndStopReturnsToTheStart)
{
    ASSERT_EQ(Open(clips::Clip("counter.mp4")), S_OK);
    ASSERT_EQ(player->StartPlay(), S_OK);
    ASSERT_TRUE(ServeUntil([&] { return Position() >= 400; }, 5000));
    ASSERT_EQ(player->PausePlay(), S_OK);
    ServeFor(100);  // a frame handed over before the pause may still arrive
    const LONG held = Position();
    const int frame = ShownFrame();
    // Held for 400 ms, ten frame periods, the picture must not change.
    ServeFor(400);
    EXPECT_EQ(Position(), held);
    EXPECT_EQ(ShownFrame(), frame);
    EXPECT_EQ(State(), 2);

    ASSERT_EQ(player->StartPlay(), S_OK);
    ASSERT_TRUE(ServeUntil([&] { return Position() > held; }, 5000)) << "playing goes on from the pause";
    ASSERT_EQ(player->StopPlay(), S_OK);
    // The seek StopPlay makes is asynchronous; Tracking turns true once it is done.
    ASSERT_TRUE(ServeUntil([&] { return Tracking(); }, 5000));
    EXPECT_EQ(Position(), 0);
    EXPECT_EQ(ShownFrame(), 0);
    EXPECT_EQ(State(), 1);
    ServeFor(200);
    EXPECT_EQ(Position(), 0) << "stopped means not playing";
}

TEST_F(PlayerTest, TheEndOfTheFileStopsOnTheLastFrame)
{
    ASSERT_EQ(Open(clips::Clip("counter.avi")), S_OK);
    // At 8× the 3 s avi takes about 375 ms of wall time.
    ASSERT_EQ(player->SetRate(8.0), S_OK);
    ASSERT_EQ(player->StartPlay(), S_OK);
    ASSERT_TRUE(ServeUntil([&] { return State() == 4; }, 10000)) << "the end was never reached";
    // 75 frames at 25 fps: the last is number 74, at 2960 ms.
    EXPECT_EQ(ShownFrame(), 74);
    EXPECT_EQ(Position(), 74 * kFramePeriodMs);
    ServeFor(100);
    EXPECT_EQ(ShownFrame(), 74);
    // Playing again starts from the beginning.
    ASSERT_EQ(player->SetRate(1.0), S_OK);
    ASSERT_EQ(player->StartPlay(), S_OK);
    // Under 1000 shows it restarted rather than staying at 2960; above 0 shows it is playing.
    ASSERT_TRUE(ServeUntil([&] { return Position() < 1000 && Position() > 0; }, 5000));
    EXPECT_EQ(State(), 3);
}

TEST_F(PlayerTest, FilesItCannotPlayGiveErrorCodesAndLeaveThePlayerUsable)
{
    const std::string directory = std::filesystem::path(clips::Clip("counter.mp4")).parent_path().string();
    const std::string text = directory + "/notes-" + std::to_string(::getpid()) + ".txt";
    // A text file, which every opener must refuse.
    std::ofstream(text) << "Not a video, only words.\n";
    const struct {
        std::string path;
        HRESULT error;
    } cases[] = {
        {directory + "/no-such-clip.mp4", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {text, HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)},
        {clips::Clip("still.png"), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        // A good file is opened first, so each refusal also has to close it.
        ASSERT_EQ(Open(clips::Clip("counter.mp4")), S_OK);
        EXPECT_EQ(Open(test.path), test.error);
        EXPECT_EQ(State(), 0) << "the player is left empty";
        EXPECT_FALSE(Tracking());
        VARIANT_BOOL blocked = VARIANT_FALSE;
        player->GetSeekBlocked(&blocked);
        EXPECT_EQ(blocked, VARIANT_TRUE);
        EXPECT_EQ(ShownFrame(), -1);
        EXPECT_EQ(player->StartPlay(), E_UNEXPECTED);
    }
    std::filesystem::remove(text);
    ASSERT_EQ(Open(clips::Clip("counter.avi")), S_OK) << "a good file plays after the refused ones";
    EXPECT_EQ(ShownFrame(), 0);
}

TEST_F(PlayerTest, DamagedFilesPlayWhatCanBeDecodedAndStopCleanly)
{
    for (const char* damage : {"overwritten", "truncated"}) {
        SCOPED_TRACE(damage);
        const std::string path = DamagedCopy(clips::Clip("counter.mp4"), damage);
        ASSERT_EQ(Open(path), S_OK);
        ASSERT_EQ(player->SetRate(8.0), S_OK);
        ASSERT_EQ(player->StartPlay(), S_OK);
        // 15 s leaves the decoder time to get through the damage; playing must still reach the end
        // state.
        EXPECT_TRUE(ServeUntil([&] { return State() == 4; }, 15000)) << "playing never ended";
        LONG presented = 0;
        player->GetFramesPresented(&presented);
        // More than 25 frames, over one second of the clip, must decode despite the damage.
        EXPECT_GT(presented, 25);
        // A seek after the end must not hang or break the player.
        SeekTo(500);  // still usable
        // Opening the empty name closes the damaged file before it is removed.
        ASSERT_EQ(Open(""), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        std::filesystem::remove(path);
    }
}

TEST_F(PlayerTest, ZoomAndRateAreCheckedAndKept)
{
    LONG zoom = 99;
    player->GetZoom(&zoom);
    EXPECT_EQ(zoom, 0) << "shrink to fit until told otherwise";
    // Every mode from -1 to 6 is accepted and read back; -2 and 7 lie outside.
    for (LONG mode = -1; mode <= 6; ++mode) {
        EXPECT_EQ(player->SetZoom(mode), S_OK);
        player->GetZoom(&zoom);
        EXPECT_EQ(zoom, mode);
    }
    EXPECT_EQ(player->SetZoom(-2), E_INVALIDARG);
    EXPECT_EQ(player->SetZoom(7), E_INVALIDARG);
    VARIANT_BOOL mute = VARIANT_FALSE;
    player->GetMute(&mute);
    EXPECT_EQ(mute, VARIANT_TRUE) << "the player has no sound";
}

}  // namespace
