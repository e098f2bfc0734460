// Video clips for the player's tests and benchmark, made with the ffmpeg program when first asked
// for and kept in the build tree (never in the sources). Every clip is a test picture with the
// frame's number burnt into its top 16 lines as 16 cells of 20 pixels, bit 0 on the left, white for
// 1 and black for 0, so that a test reads back which frame is on show. Key frame every 25 frames.
// Safe for test processes running at the same time: each makes a missing clip under a name of its
// own and renames it into place, which is atomic. Scripts get them from corvale_make_clip.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/child_process.h"

#ifndef CORVALE_CLIP_DIR
#error "the including target defines CORVALE_CLIP_DIR and FFMPEG_PROGRAM"
#endif

namespace corvale::clips {

// The burnt-in counter's geometry.
constexpr int kCellWidth = 20;
constexpr int kCells = 16;
constexpr int kStripeHeight = 16;

struct ClipRecipe {
    const char* name;
    int width;
    int height;
    int seconds;
    const char* codecArguments;  // codec and container options, space-separated
};

inline const std::vector<ClipRecipe>& Recipes()
{
    static const std::vector<ClipRecipe> specs = {
        {"counter.mp4", 320, 240, 4, "-c:v libx264 -preset ultrafast -movflags +faststart"},
        {"counter.avi", 320, 240, 3, "-c:v mpeg4 -q:v 3"},
        {"counter.h264", 320, 240, 2, "-c:v libx264 -preset ultrafast -f h264"},
        {"counter_long.mp4", 320, 240, 16, "-c:v libx264 -preset ultrafast"},
        {"counter_640.mp4", 640, 480, 22, "-c:v libx264 -preset veryfast"},
        {"counter_1080.mp4", 1920, 1080, 4, "-c:v libx264 -preset veryfast"},
        {"still.png", 320, 240, 1, "-frames:v 1"},
    };
    return specs;
}

inline std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Runs ffmpeg with `arguments`; true when it succeeded.
inline bool RunFfmpeg(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = {"-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto finished = platform::testing::ChildProcess::Run(FFMPEG_PROGRAM, all);
    if (finished.exitCode != 0)
        std::fprintf(stderr, "ffmpeg failed: %s\n", finished.output.c_str());
    return finished.exitCode == 0;
}

inline bool MakeClip(const ClipRecipe& recipe, const std::string& path)
{
    const std::string counter = "format=yuv420p,geq=lum='if(lt(Y," + std::to_string(kStripeHeight) +
                                "),if(bitand(N,pow(2,floor(X/" + std::to_string(kCellWidth) +
                                "))),235,16),lum(X,Y))':cb='if(lt(Y," + std::to_string(kStripeHeight / 2) +
                                "),128,cb(X,Y))':cr='if(lt(Y," + std::to_string(kStripeHeight / 2) + "),128,cr(X,Y))'";
    std::vector<std::string> arguments = {"-f",
                                          "lavfi",
                                          "-i",
                                          "testsrc=size=" + std::to_string(recipe.width) + "x" +
                                              std::to_string(recipe.height) +
                                              ":rate=25:duration=" + std::to_string(recipe.seconds),
                                          "-vf",
                                          counter,
                                          "-g",
                                          "25"};
    for (const std::string& word : Split(recipe.codecArguments))
        arguments.push_back(word);
    arguments.push_back(path);
    return RunFfmpeg(arguments);
}

// The clip's path, made first when it does not exist yet; empty when ffmpeg failed.
inline std::string Clip(const std::string& name)
{
    std::filesystem::create_directories(CORVALE_CLIP_DIR);
    const std::string path = std::string(CORVALE_CLIP_DIR) + "/" + name;
    if (!std::filesystem::exists(path)) {
        const std::string partial = std::string(CORVALE_CLIP_DIR) + "/part" + std::to_string(::getpid()) + "-" + name;
        for (const ClipRecipe& recipe : Recipes())
            if (name == recipe.name && MakeClip(recipe, partial))
                std::filesystem::rename(partial, path);
    }
    return std::filesystem::exists(path) ? path : std::string();
}

// The frame number burnt into a BGRX picture (top line first, rows of width * 4 bytes).
inline int ReadCounter(const unsigned char* pixels, int width)
{
    int value = 0;
    const int row = kStripeHeight / 2;
    for (int bit = 0; bit < kCells && (bit + 1) * kCellWidth <= width; ++bit) {
        const unsigned char* pixel =
            pixels + (static_cast<size_t>(row) * width + bit * kCellWidth + kCellWidth / 2) * 4;
        if (pixel[0] + pixel[1] + pixel[2] > 3 * 128)
            value |= 1 << bit;
    }
    return value;
}

}  // namespace corvale::clips
