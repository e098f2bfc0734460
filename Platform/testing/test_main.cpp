// Test main shared by every test executable.
//
// Each test process gets a platform installation of its own: a fresh prefix directory (registry
// database and kernel-object namespace) that no other process of the test run shares, removed
// again when the process ends. Child processes started by a test inherit it. A test run that wants
// to share one prefix sets FLX_PREFIX itself beforehand.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    std::string ownPrefix;
    if (!std::getenv("FLX_PREFIX")) {
        std::string pattern = std::filesystem::temp_directory_path() / "flx-test-XXXXXX";
        if (char* dir = ::mkdtemp(pattern.data())) {
            ownPrefix = dir;
            ::setenv("FLX_PREFIX", dir, 1);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (!ownPrefix.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(ownPrefix, ignored);
    }
    return result;
}
