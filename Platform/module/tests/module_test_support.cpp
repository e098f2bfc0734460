/*
 * Helpers shared by the module tests. The DllMain log is read from and cleared in an environment
 * variable that the test libraries write. Whether a file is loaded is asked of the dynamic linker,
 * each test gets a freshly emptied directory, and files and resources are read into byte vectors.
 */
#include "module_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "base/settings.h"

namespace module_test {

std::string Log()
{
    // The log lives in the process environment, and an unset variable reads as an empty log.
    const char* log = std::getenv("FLX_MODULE_TEST_LOG");
    return log ? log : "";
}

void ClearLog()
{
    ::unsetenv("FLX_MODULE_TEST_LOG");
}

bool IsLoaded(const std::string& path)
{
    // RTLD_NOLOAD returns a handle only for a file that is already loaded, but it still raises the
    // count, so dlclose drops it again.
    void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return false;
    ::dlclose(library);
    return true;
}

std::string TestDirectory()
{
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path directory = std::filesystem::path(platform::PrefixDirectory()) /
                                      (std::string(test->test_suite_name()) + "." + test->name());
    // Removing first discards files left from an earlier run of the same test.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory.string();
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ResourceBytes(HMODULE module, LPCSTR type, LPCSTR name, WORD language)
{
    HRSRC found = FindResourceExA(module, type, name, language);
    EXPECT_NE(found, nullptr) << "error " << GetLastError();
    if (!found)
        return {};
    // On a null data pointer the test fails and an empty vector is returned; otherwise
    // SizeofResource decides how many bytes are copied.
    auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    DWORD size = SizeofResource(module, found);
    EXPECT_NE(data, nullptr);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace module_test
