// Loading modules: DllMain attach and detach, load counts, data-file loads that run nothing,
// finding loaded modules and their file names.
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "module_test_support.h"

using namespace module_test;

// C-linkage function that returns the module of the library the program links against; the tests
// below expect it to keep returning the same handle.
extern "C" HMODULE LinkedLibraryModule();

namespace {

// Data-file handles carry their lowest bit set, and real module handles do not, as the tests below
// assert.
bool IsDataFileHandle(HMODULE module)
{
    return (reinterpret_cast<uintptr_t>(module) & 1) != 0;
}

// Reads the library's exported counter through GetProcAddress; -1 means the export was not found,
// which keeps it apart from a count of zero.
int AttachCount(HMODULE module)
{
    auto* count = reinterpret_cast<int*>(GetProcAddress(module, "g_attachCount"));
    return count ? *count : -1;
}

class ModuleLoad : public testing::Test {
protected:
    // Every test starts with the library unloaded and an empty log, so load counts and Log()
    // reflect only this test.
    void SetUp() override
    {
        ASSERT_FALSE(IsLoaded(kLibrary)) << "a test left the library loaded";
        ClearLog();
    }
};

TEST_F(ModuleLoad, AttachesOnFirstLoadAndDetachesOnLastFree)
{
    HMODULE first = LoadLibraryA(kLibrary);
    ASSERT_NE(first, nullptr) << GetLastError();
    EXPECT_FALSE(IsDataFileHandle(first));
    EXPECT_EQ(Log(), "constructed;attach;");
    EXPECT_EQ(AttachCount(first), 1);
    auto* instance = reinterpret_cast<HINSTANCE*>(GetProcAddress(first, "g_attachedInstance"));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(*instance, first) << "DllMain receives the module's own handle";

    // Loading the same file again returns the same handle and only raises its load count; DllMain
    // does not run a second time.
    HMODULE second = LoadLibraryExA(kLibrary, nullptr, 0);
    EXPECT_EQ(second, first) << "the same file is the same module";
    EXPECT_EQ(AttachCount(first), 1);

    // One free of two loads leaves the module loaded and logs no detach.
    ASSERT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(IsLoaded(kLibrary)) << "one load is left";
    EXPECT_EQ(Log(), "constructed;attach;");

    ASSERT_TRUE(FreeLibrary(second));
    EXPECT_FALSE(IsLoaded(kLibrary));
    EXPECT_EQ(Log(), "constructed;attach;detach;");

    SetLastError(0);
    // After the last free the handle is stale, and freeing it fails.
    EXPECT_FALSE(FreeLibrary(first)) << "the handle died with the module";
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleLoad, SameFileUnderAnotherPathIsTheSameModule)
{
    std::string link = TestDirectory() + "/alias.so";
    // create_symlink throws if the link already exists; TestDirectory removes the directory first,
    // so a rerun starts clean.
    std::filesystem::create_symlink(kLibrary, link);
    HMODULE direct = LoadLibraryA(kLibrary);
    HMODULE aliased = LoadLibraryA(link.c_str());
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(aliased, direct);
    EXPECT_EQ(AttachCount(direct), 1);
    EXPECT_TRUE(FreeLibrary(aliased));
    EXPECT_TRUE(FreeLibrary(direct));
    EXPECT_FALSE(IsLoaded(kLibrary));
}

TEST_F(ModuleLoad, RefusedAttachDetachesUnloadsAndFails)
{
    SetLastError(0);
    // The failing library refuses its attach, yet the loader still calls detach and unloads it
    // before returning null.
    EXPECT_EQ(LoadLibraryA(kFailingLibrary), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(Log(), "constructed;attach;detach;");
    EXPECT_FALSE(IsLoaded(kFailingLibrary));
}

TEST_F(ModuleLoad, DataFileLoadRunsNothingAndServesOnlyResources)
{
    HMODULE data = LoadLibraryExA(kLibrary, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr) << GetLastError();
    EXPECT_TRUE(IsDataFileHandle(data));
    EXPECT_EQ(Log(), "") << "no constructor, no DllMain";
    // A data-file load bypasses the dynamic linker, so the file never counts as loaded.
    EXPECT_FALSE(IsLoaded(kLibrary));

    SetLastError(0);
    // A data-file handle has no exports and no file name, and GetModuleHandleA does not see it;
    // only its resources are served.
    EXPECT_EQ(GetProcAddress(data, "TestLibraryAnswer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    char name[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(data, name, MAX_PATH), 0u);
    EXPECT_EQ(GetModuleHandleA(kLibrary), nullptr) << "a data file is no loaded module";
    EXPECT_NE(FindResourceA(data, MAKEINTRESOURCEA(1), "TYPELIB"), nullptr);

    HMODULE again = LoadLibraryExA(kLibrary, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // Each data-file load yields its own handle, so each one needs its own FreeLibrary.
    EXPECT_NE(again, data) << "each data-file load reads the file anew";
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(data));
    // Once freed, the data-file handle finds nothing.
    EXPECT_EQ(FindResourceA(data, MAKEINTRESOURCEA(1), "TYPELIB"), nullptr);
    EXPECT_EQ(Log(), "");
}

TEST_F(ModuleLoad, DataFileLoadOfALoadedLibraryCountsTheLoadedOne)
{
    HMODULE loaded = LoadLibraryA(kLibrary);
    ASSERT_NE(loaded, nullptr);
    HMODULE data = LoadLibraryExA(kLibrary, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // If the file is already loaded for real, a data-file load returns that module and raises its
    // count, so two frees are needed before it unloads.
    EXPECT_EQ(data, loaded);
    EXPECT_TRUE(FreeLibrary(loaded));
    EXPECT_TRUE(IsLoaded(kLibrary));
    EXPECT_TRUE(FreeLibrary(data));
    EXPECT_FALSE(IsLoaded(kLibrary));
}

TEST_F(ModuleLoad, GetProcAddressFindsOnlyTheModulesOwnExports)
{
    HMODULE module = LoadLibraryA(kLibrary);
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "TestLibraryAnswer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    struct Case {
        LPCSTR name;
        const char* why;
    };
    // malloc resolves in a dependency, not among the library's own exports, and ordinal lookups
    // are refused.
    for (const Case& c : {Case {"NoSuchFunction", "not exported"}, Case {"malloc", "a dependency's, not its own"},
                          Case {MAKEINTRESOURCEA(1), "ordinals do not exist"}}) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, c.name), nullptr) << c.why;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << c.why;
    }
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoad, LoadedModulesAreFoundByNameAndAddress)
{
    HMODULE module = LoadLibraryA(kLibrary);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleA(kLibrary), module);
    // Both the full path and the bare file name find the loaded module.
    EXPECT_EQ(GetModuleHandleA(std::filesystem::path(kLibrary).filename().c_str()), module);

    auto inside = reinterpret_cast<LPCSTR>(GetProcAddress(module, "TestLibraryAnswer"));
    HMODULE found = nullptr;
    // FROM_ADDRESS treats the name argument as an address inside a module. With UNCHANGED_REFCOUNT
    // the count stays put, and without it the count rises by one, which is why two frees follow.
    ASSERT_TRUE(GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, inside, &found));
    EXPECT_EQ(found, module);
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, inside, &found));
    EXPECT_EQ(found, module);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(IsLoaded(kLibrary)) << "GetModuleHandleExA without UNCHANGED_REFCOUNT counted a load";
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(IsLoaded(kLibrary));

    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA(kLibrary), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleLoad, GetModuleHandleExRefusesBadArguments)
{
    int notInAModule = 0;
    struct Case {
        DWORD flags;
        LPCSTR name;
        DWORD error;
    };
    // 0x8 is no defined flag, PIN and UNCHANGED_REFCOUNT contradict each other, and a stack
    // address lies in no module. Each failure must also clear the output, which starts at 0x1234.
    const Case cases[] = {
        {0x8, nullptr, ERROR_INVALID_PARAMETER},
        {GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, nullptr,
         ERROR_INVALID_PARAMETER},
        {GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&notInAModule), ERROR_MOD_NOT_FOUND},
        {0, "libno-such-module.so", ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases) {
        HMODULE module = reinterpret_cast<HMODULE>(0x1234);
        SetLastError(0);
        EXPECT_FALSE(GetModuleHandleExA(c.flags, c.name, &module)) << c.flags;
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(GetLastError(), c.error) << c.flags;
    }
    SetLastError(0);
    // A null output pointer is an argument error even when the rest would succeed.
    EXPECT_FALSE(GetModuleHandleExA(0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ModuleLoad, TheProgramAndALinkedLibraryHaveModulesWithResources)
{
    // A null name gives the program, and an address of one of this file's functions lies in the
    // program, so both lookups must agree.
    HMODULE program = GetModuleHandleA(nullptr);
    ASSERT_NE(program, nullptr);
    HMODULE fromAddress = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&IsDataFileHandle),
                                   &fromAddress));
    EXPECT_EQ(fromAddress, program);
    // A null module means the program in resource lookups as well.
    EXPECT_EQ(ResourceBytes(nullptr, RT_RCDATA, MAKEINTRESOURCEA(1)), Bytes("program"));
    EXPECT_EQ(ResourceBytes(program, RT_RCDATA, MAKEINTRESOURCEA(1)), Bytes("program"));

    HMODULE linked = LinkedLibraryModule();
    ASSERT_NE(linked, nullptr);
    EXPECT_NE(linked, program);
    EXPECT_EQ(ResourceBytes(linked, RT_RCDATA, MAKEINTRESOURCEA(1)), Bytes("linked"));
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(linked, path, MAX_PATH), 0u);
    EXPECT_EQ(std::filesystem::path(path).filename(), std::filesystem::path(kLinkedLibrary).filename());
    // The program linked this library, so freeing it succeeds but leaves it loaded and its handle
    // unchanged.
    EXPECT_TRUE(FreeLibrary(linked)) << "freeing a module we did not load changes nothing";
    EXPECT_EQ(LinkedLibraryModule(), linked);
}

TEST(ModuleFileName, FollowsThePlatformsBufferRules)
{
    // The expected program path comes from the kernel's own link to the running executable.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    HMODULE library = LoadLibraryA(kLibrary);
    ASSERT_NE(library, nullptr);
    // The returned library path is expected in lexically normalised form.
    const std::string libraryPath = std::filesystem::path(kLibrary).lexically_normal().string();

    struct Case {
        HMODULE module;
        const std::string& path;
    };
    for (const Case& c : {Case {nullptr, program}, Case {library, libraryPath}}) {
        const auto length = static_cast<DWORD>(c.path.size());
        ASSERT_LT(length + 1, MAX_PATH) << "the build directory's path is too long for this test";
        struct Size {
            DWORD size;
            DWORD result;
            DWORD error;
            size_t copied;  // characters before the NUL
        };
        // When the name fits, the result is its length without the NUL. When it does not fit, the
        // result is the buffer size, the text is cut to size - 1 characters plus a NUL, and the
        // error is ERROR_INSUFFICIENT_BUFFER; with size 5, four characters are copied and 5 is
        // returned.
        const Size sizes[] = {
            {MAX_PATH, length, ERROR_SUCCESS, length},
            {length + 1, length, ERROR_SUCCESS, length},
            {length, length, ERROR_INSUFFICIENT_BUFFER, length - 1},
            {5, 5, ERROR_INSUFFICIENT_BUFFER, 4},
            {1, 1, ERROR_INSUFFICIENT_BUFFER, 0},
        };
        for (const Size& s : sizes) {
            char buffer[MAX_PATH + 8];
            // The 'X' fill makes any write at buffer[s.size] visible, and the 8 spare bytes keep
            // that index in range even for MAX_PATH.
            std::memset(buffer, 'X', sizeof buffer);
            SetLastError(1234);
            EXPECT_EQ(GetModuleFileNameA(c.module, buffer, s.size), s.result) << c.path << " in " << s.size;
            EXPECT_EQ(GetLastError(), s.error) << s.size;
            EXPECT_EQ(std::string(buffer), c.path.substr(0, s.copied)) << s.size;
            EXPECT_EQ(buffer[s.size], 'X') << "nothing written past the buffer of " << s.size;
        }
        char untouched = 'X';
        SetLastError(0);
        // With size 0, nothing is written at all, not even a NUL.
        EXPECT_EQ(GetModuleFileNameA(c.module, &untouched, 0), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(untouched, 'X');
    }
    EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
