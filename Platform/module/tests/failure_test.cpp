// What the loader refuses: files that are missing, no modules, truncated, or carry a broken
// resource blob; and handles that are stale, made up or of the wrong module. Nothing runs and
// nothing crashes.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "module_test_support.h"

using namespace module_test;

namespace {

// The library's bytes with its resource blob changed by `corrupt` (given the blob's offset).
std::vector<uint8_t> LibraryWithBlob(const std::function<void(std::vector<uint8_t>&, size_t)>& corrupt)
{
    // When the header is not found, the test fails and the bytes come back unchanged. Each case
    // below patches at an offset from the header's start, for example byte 4 for the version and
    // the dword at 8 for the entry count.
    std::vector<uint8_t> bytes = ReadFile(kLibrary);
    const uint8_t header[] = {'F', 'L', 'X', 'R', 1, 0, 16, 0};
    auto found = std::search(bytes.begin(), bytes.end(), std::begin(header), std::end(header));
    EXPECT_NE(found, bytes.end()) << "the library carries no resource blob";
    if (found != bytes.end())
        corrupt(bytes, static_cast<size_t>(found - bytes.begin()));
    return bytes;
}

// Writes in host byte order with no bounds check, so the caller must keep at + 4 within the
// vector.
void PutDword(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(LoadFailure, RefusesWhatIsNoSoundModuleWithoutRunningIt)
{
    const std::string directory = TestDirectory();
    const std::vector<uint8_t> library = ReadFile(kLibrary);
    // The library must be larger than 4096 bytes so that the 40-byte and half-size cuts are real
    // truncations.
    ASSERT_GT(library.size(), 4096u);
    // The first directory entry therefore starts at the header's offset + 16. Its key is at +0,
    // its name record at +4, its data offset at +12 and its data size at +16; the data size sits
    // at header + 32.
    constexpr size_t kBlobEntries = 16;  // the directory follows the 16-byte header

    struct Case {
        std::string what;
        std::vector<uint8_t> contents;  // empty: no file at all
        DWORD error;
    };
    const Case cases[] = {
        {"missing", {}, ERROR_MOD_NOT_FOUND},
        {"text", Bytes("just some text, no module\n"), ERROR_BAD_EXE_FORMAT},
        {"header only", std::vector<uint8_t>(library.begin(), library.begin() + 40), ERROR_BAD_EXE_FORMAT},
        {"truncated", std::vector<uint8_t>(library.begin(), library.begin() + library.size() / 2),
         ERROR_BAD_EXE_FORMAT},
        {"section table out of range",
         [&] {
             auto bytes = library;
             uint64_t far = 1ull << 40;
             // Offset 0x28 holds the section header offset of a 64-bit ELF header; 2^40 points
             // that table far past the end of the file.
             std::memcpy(bytes.data() + 0x28, &far, sizeof far);  // e_shoff
             return bytes;
         }(),
         ERROR_BAD_EXE_FORMAT},
        {"blob version", LibraryWithBlob([](auto& b, size_t at) { b[at + 4] = 99; }), ERROR_BAD_EXE_FORMAT},
        {"blob entry count", LibraryWithBlob([](auto& b, size_t at) { PutDword(b, at + 8, 0x7FFFFFFF); }),
         ERROR_BAD_EXE_FORMAT},
        {"blob data offset",
         LibraryWithBlob([](auto& b, size_t at) { PutDword(b, at + kBlobEntries + 12, 0xFFFFFFF0); }),
         ERROR_BAD_EXE_FORMAT},
        {"blob data size", LibraryWithBlob([](auto& b, size_t at) { PutDword(b, at + kBlobEntries + 16, 0x100000); }),
         ERROR_BAD_EXE_FORMAT},
        {"blob name record",
         LibraryWithBlob([](auto& b, size_t at) { PutDword(b, at + kBlobEntries + 4, 0x80000000u | 0x7FFFFFF0u); }),
         ERROR_BAD_EXE_FORMAT},
        {"blob key", LibraryWithBlob([](auto& b, size_t at) { PutDword(b, at + kBlobEntries, 0x10000); }),
         ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        // Each case gets its own file in the test's fresh directory, named after the case; the
        // "missing" case writes nothing, so its path does not exist.
        const std::string path = directory + "/" + c.what + ".so";
        if (!c.contents.empty())
            WriteFile(path, c.contents);
        // Both a real load and a data-file load must refuse the file with the same error.
        for (DWORD flags : {DWORD {0}, LOAD_LIBRARY_AS_DATAFILE}) {
            SCOPED_TRACE(c.what + (flags ? " as a data file" : ""));
            // Clearing the log before each attempt lets an empty log prove that no constructor or
            // DllMain of the file ran.
            ClearLog();
            SetLastError(0);
            EXPECT_EQ(LoadLibraryExA(path.c_str(), nullptr, flags), nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(Log(), "") << "nothing of the file ran";
            // IsLoaded asks the dynamic linker, so this checks that no partial load was left
            // behind there.
            EXPECT_FALSE(IsLoaded(path));
        }
    }
}

TEST(LoadFailure, RefusesBadArguments)
{
    struct Case {
        LPCSTR name;
        HANDLE reserved;
        DWORD flags;
        DWORD error;
    };
    int somewhere = 0;
    // A non-null reserved handle, DONT_RESOLVE_DLL_REFERENCES and the unknown flag bit are
    // argument errors. An empty or absent name is "not found", and a directory is "access denied",
    // in both load modes.
    const Case cases[] = {
        {nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
        {kLibrary, &somewhere, 0, ERROR_INVALID_PARAMETER},
        {kLibrary, nullptr, DONT_RESOLVE_DLL_REFERENCES, ERROR_INVALID_PARAMETER},
        {kLibrary, nullptr, 0x00800000, ERROR_INVALID_PARAMETER},
        {"", nullptr, 0, ERROR_MOD_NOT_FOUND},
        {"libno-such-module.so", nullptr, 0, ERROR_MOD_NOT_FOUND},
        {"libno-such-module.so", nullptr, LOAD_LIBRARY_AS_DATAFILE, ERROR_MOD_NOT_FOUND},
        {"/", nullptr, 0, ERROR_ACCESS_DENIED},
        {"/", nullptr, LOAD_LIBRARY_AS_DATAFILE, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryExA(c.name, c.reserved, c.flags), nullptr) << (c.name ? c.name : "null");
        EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "null");
    }
}

TEST(HandleFailure, StaleMadeUpAndForeignHandlesAreRefused)
{
    // The stale handle's slot may be reused by the next load, yet the new handle must differ from
    // it.
    HMODULE stale = LoadLibraryExA(kLibrary, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(FreeLibrary(stale));
    HMODULE live = LoadLibraryExA(kLibrary, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(live, nullptr);
    EXPECT_NE(live, stale) << "a reused slot has a new generation";
    HRSRC resource = FindResourceA(live, MAKEINTRESOURCEA(1), "TYPELIB");
    ASSERT_NE(resource, nullptr);

    auto value = [](uintptr_t bits) { return reinterpret_cast<HMODULE>(bits); };
    // These cover a freed handle, an arbitrary value, the live handle with its data-file bit
    // inverted, the live handle with bit 1 set, and all bits set; none may be taken for a module.
    const HMODULE badModules[] = {
        stale,
        value(0x12345670),
        value(reinterpret_cast<uintptr_t>(live) ^ 1),  // the data-file mark flipped
        value(reinterpret_cast<uintptr_t>(live) | 2),
        value(~uintptr_t {0}),
    };
    for (HMODULE bad : badModules) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(bad));
        char text[16];
        SetLastError(0);
        // The module functions (FreeLibrary, GetProcAddress, GetModuleFileNameA) report
        // ERROR_MOD_NOT_FOUND, while the resource functions below report ERROR_INVALID_HANDLE;
        // both groups keep to this split.
        EXPECT_FALSE(FreeLibrary(bad));
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(bad, "TestLibraryAnswer"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameA(bad, text, sizeof text), 0u);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        SetLastError(0);
        EXPECT_EQ(FindResourceA(bad, MAKEINTRESOURCEA(1), "TYPELIB"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        // `resource` is a valid handle of `live`, so only the module argument makes this call
        // fail.
        EXPECT_EQ(LoadResource(bad, resource), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(SizeofResource(bad, resource), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(LoadStringA(bad, 1, text, sizeof text), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }

    // A resource handle only works with its own module.
    const HRSRC badResources[] = {
        nullptr, reinterpret_cast<HRSRC>(0x1234), reinterpret_cast<HRSRC>(reinterpret_cast<uintptr_t>(resource) + 1),
        FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_RCDATA),  // the program's
    };
    // Here the module is live, so each failure comes from the resource handle alone: null,
    // arbitrary, off by one, or the program's own resource.
    for (HRSRC bad : badResources) {
        SetLastError(0);
        EXPECT_EQ(LoadResource(live, bad), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(SizeofResource(live, bad), 0u);
    }
    EXPECT_TRUE(FreeLibrary(live));
}

}  // namespace
