// corvale_make_clip NAME: the test clip NAME from its recipe (clips.h), made when it is missing, for
// the tests that are scripts (Reelhouse's GUI test). Prints the clip's path.
#include <cstdio>
#include <cstring>
#include <string>

#include "clips.h"

namespace {

// Lists every recipe's name after the counter's geometry, so a script can see what it may ask for.
void PrintUsage()
{
    std::printf("Usage: corvale_make_clip NAME\n"
                "Makes the test clip NAME with ffmpeg when it is not in %s yet, and prints its path.\n"
                "Every clip carries its frame number burnt into its top %d lines as %d cells of %d pixels,\n"
                "bit 0 on the left, white for 1. Clips:",
                CORVALE_CLIP_DIR, corvale::clips::kStripeHeight, corvale::clips::kCells, corvale::clips::kCellWidth);
    for (const corvale::clips::ClipRecipe& recipe : corvale::clips::Recipes())
        std::printf(" %s", recipe.name);
    std::printf("\n");
}

// An exact match on a recipe's name, checked before Clip so that an unknown name is a usage error
// (exit 2), not an ffmpeg failure (exit 1).
bool HasRecipe(const std::string& name)
{
    for (const corvale::clips::ClipRecipe& recipe : corvale::clips::Recipes())
        if (name == recipe.name)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // Help goes to standard output with exit 0; any other argument count exits 2.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage();
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "corvale_make_clip: one clip name expected (--help lists them)\n");
        return 2;
    }
    if (!HasRecipe(argv[1])) {
        std::fprintf(stderr, "corvale_make_clip: no clip named '%s' (--help lists them)\n", argv[1]);
        return 2;
    }
    // Clip runs ffmpeg only when the file is missing, so a second run prints the same path at
    // once.
    const std::string path = corvale::clips::Clip(argv[1]);
    if (path.empty()) {
        std::fprintf(stderr, "corvale_make_clip: ffmpeg could not make '%s'\n", argv[1]);
        return 1;
    }
    // Only the path goes to standard output, for a script to read.
    std::printf("%s\n", path.c_str());
    return 0;
}
