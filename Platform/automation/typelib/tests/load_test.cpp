// Loading: from a .tlb file, from a module's TYPELIB resources ("\N" picks one), the built-in
// standard library, and refusal of whatever is not a whole, sound type library.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "automation/typelib/format/format.h"
#include "automation/typelib/memory_load.h"
#include "capture_sample.h"
#include "registry/registry.h"
#include "typelib_test_support.h"

namespace {

namespace fmt = platform::typelib::format;
namespace fs = std::filesystem;
using typelib_test::Ref;
using typelib_test::U16;

// A temporary directory for files the test makes, removed afterwards.
class Scratch {
public:
    Scratch()
    {
        // mkdtemp fills in the trailing XXXXXX in place, so the pattern is a mutable std::string
        // whose buffer is handed over, and the name it returns becomes the directory.
        std::string pattern = fs::temp_directory_path() / "typelib-test-XXXXXX";
        dir_ = ::mkdtemp(pattern.data());
    }
    ~Scratch()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Writes the bytes as a binary file in the scratch directory and returns its full path; the
    // temporary stream closes at the end of the statement, so the file is complete before the path
    // is used.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    fs::path dir_;
};

// Reads the library's LIBID through GetLibAttr, giving GUID_NULL when no attributes come back, and
// passes the attributes back through ReleaseTLibAttr.
GUID LibraryId(ITypeLib* library)
{
    TLIBATTR* attr = nullptr;
    EXPECT_HRESULT_EQ(library->GetLibAttr(&attr), S_OK);
    GUID guid = attr ? attr->guid : GUID_NULL;
    library->ReleaseTLibAttr(attr);
    return guid;
}

TEST(LoadTypeLib, FromFilesModulesAndTheBuiltInLibrary)
{
    // Setup: a module, a text file, a damaged library and one of a newer format.
    Scratch scratch;
    std::vector<uint8_t> sample = typelib_test::ReadBytes(typelib_test::kSampleTlbPath);
    // The first half of the sample's bytes: a library cut off partway, which must read as damaged
    // data rather than as an unknown format.
    std::vector<uint8_t> cut(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2));
    std::vector<uint8_t> newer = sample;
    // The test treats byte 8 as the format's major version, so raising it one past kFormatMajor
    // must give TYPE_E_UNSUPFORMAT, not a read error.
    newer[8] = fmt::kFormatMajor + 1;
    const std::string module = FLX_TEST_MODULE;
    struct Case {
        const char* what;
        std::string path;
        HRESULT hr;
        GUID libid;
    };
    // A module path alone loads its first TYPELIB resource, and a "\N" suffix picks resource N,
    // where resource 2 holds the standard library. The built-in name matches in any case. The
    // missing-file case writes an empty "x" only to get a path inside the scratch directory, then
    // names a sibling that never exists.
    const Case cases[] = {
        {".tlb file", typelib_test::kSampleTlbPath, S_OK, LIBID_CaptureSampleLib},
        {"module: its resource 1", module, S_OK, LIBID_CaptureSampleLib},
        {"module: resource 1 named", module + "\\1", S_OK, LIBID_CaptureSampleLib},
        {"module: resource 2", module + "\\2", S_OK, LIBID_stdole},
        {"module: no resource 3", module + "\\3", TYPE_E_CANTLOADLIBRARY, GUID_NULL},
        {"built-in standard library", "stdole2.tlb", S_OK, LIBID_stdole},
        {"built-in, any case", "STDOLE2.TLB", S_OK, LIBID_stdole},
        {"missing file", scratch.Write("x", {}) + ".missing", TYPE_E_CANTLOADLIBRARY, GUID_NULL},
        {"neither library nor module", scratch.Write("text.tlb", {'h', 'e', 'l', 'l', 'o'}), TYPE_E_CANTLOADLIBRARY,
         GUID_NULL},
        {"empty file", scratch.Write("empty.tlb", {}), TYPE_E_CANTLOADLIBRARY, GUID_NULL},
        {"damaged library", scratch.Write("cut.tlb", cut), TYPE_E_INVDATAREAD, GUID_NULL},
        {"newer format", scratch.Write("newer.tlb", newer), TYPE_E_UNSUPFORMAT, GUID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A non-null sentinel: on failure the loader must overwrite it with null, which the else
        // branch checks.
        ITypeLib* raw = reinterpret_cast<ITypeLib*>(1);

        HRESULT hr = LoadTypeLibEx(U16(c.path).c_str(), REGKIND_NONE, &raw);

        // Taken into Ref before any check, so a loaded library is released even when an
        // expectation fails.
        Ref<ITypeLib> library(raw);
        EXPECT_EQ(hr, c.hr);
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(LibraryId(library.get()), c.libid);
        } else {
            EXPECT_EQ(raw, nullptr);
        }
    }
}

TEST(LoadTypeLib, RefusesNullArguments)
{
    ITypeLib* library = nullptr;
    // A null path, a null output, an out-of-range REGKIND and a null output for LoadRegTypeLib are
    // each refused with E_INVALIDARG.
    EXPECT_HRESULT_EQ(LoadTypeLib(nullptr, &library), E_INVALIDARG);
    EXPECT_HRESULT_EQ(LoadTypeLib(u"stdole2.tlb", nullptr), E_INVALIDARG);
    EXPECT_HRESULT_EQ(LoadTypeLibEx(u"stdole2.tlb", static_cast<REGKIND>(7), &library), E_INVALIDARG);
    EXPECT_HRESULT_EQ(LoadRegTypeLib(LIBID_stdole, 2, 0, 0, nullptr), E_INVALIDARG);
}

TEST(LoadTypeLib, StandardLibraryIsOneObjectFoundWithoutRegistration)
{
    // The standard library is found by name and by LIBID without any registry setup, and both
    // loads return the same object pointer.
    Ref<ITypeLib> byName, byId;
    ASSERT_HRESULT_EQ(LoadTypeLib(u"stdole2.tlb", byName.put()), S_OK);
    ASSERT_HRESULT_EQ(LoadRegTypeLib(LIBID_stdole, 2, 0, 0, byId.put()), S_OK);

    EXPECT_EQ(byName.get(), byId.get());
    // It holds exactly two type infos, and the two lookups below show that they are IDispatch and
    // IUnknown.
    ASSERT_EQ(byName->GetTypeInfoCount(), 2u);
    Ref<ITypeInfo> dispatch;
    ASSERT_HRESULT_EQ(byName->GetTypeInfoOfGuid(IID_IDispatch, dispatch.put()), S_OK);
    Ref<ITypeInfo> unknown;
    EXPECT_HRESULT_EQ(byName->GetTypeInfoOfGuid(IID_IUnknown, unknown.put()), S_OK);
    Ref<ITypeLib> other;
    // Version 2.0 is the one found, but asking for 2.1 fails, so the lookup does not settle for a
    // lower minor.
    EXPECT_HRESULT_EQ(LoadRegTypeLib(LIBID_stdole, 2, 1, 0, other.put()), TYPE_E_LIBNOTREGISTERED);
}

TEST(LoadTypeLib, RegisterOnRequest)
{
    // Clears any earlier registration under the sample's LIBID, so the lookup after a plain load
    // fails as expected.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "TypeLib\\{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1000}");
    Ref<ITypeLib> unregistered, registered, found;
    ASSERT_HRESULT_EQ(LoadTypeLibEx(U16(typelib_test::kSampleTlbPath).c_str(), REGKIND_NONE, unregistered.put()), S_OK);
    // REGKIND_NONE loaded the library without writing the registry.
    EXPECT_HRESULT_EQ(LoadRegTypeLib(LIBID_CaptureSampleLib, 1, 0, 0, found.put()), TYPE_E_LIBNOTREGISTERED);

    ASSERT_HRESULT_EQ(LoadTypeLibEx(U16(typelib_test::kSampleTlbPath).c_str(), REGKIND_REGISTER, registered.put()),
                      S_OK);

    ASSERT_HRESULT_EQ(LoadRegTypeLib(LIBID_CaptureSampleLib, 1, 0, 0, found.put()), S_OK);
    EXPECT_EQ(LibraryId(found.get()), LIBID_CaptureSampleLib);
    // Removes the registration again, so later tests start without it.
    EXPECT_HRESULT_EQ(UnRegisterTypeLib(LIBID_CaptureSampleLib, 1, 0, 0, SYS_WIN32), S_OK);
}

// Every cut of the sample library is refused; every damaged byte is refused or gives a library
// that answers every question without harm.
TEST(LoadTypeLib, DamagedDataIsRefusedOrHarmless)
{
    const std::vector<uint8_t> sample = typelib_test::ReadBytes(typelib_test::kSampleTlbPath);
    ASSERT_GT(sample.size(), 0u);

    // Every proper prefix, from zero bytes up to one short of the whole, must fail with
    // TYPE_E_INVDATAREAD and leave the output null.
    for (size_t length = 0; length < sample.size(); ++length) {
        ITypeLib* library = nullptr;
        ASSERT_HRESULT_EQ(platform::typelib::LoadTypeLibFromMemory({sample.data(), length}, &library),
                          TYPE_E_INVDATAREAD)
            << "cut at " << length;
        ASSERT_EQ(library, nullptr);
    }
    size_t loaded = 0;
    for (size_t offset = 0; offset < sample.size(); ++offset) {
        // Each byte is damaged twice, once with all bits flipped and once with only the lowest
        // bit, a small change that may pass checks a large one trips.
        for (uint8_t mask : {uint8_t {0xFF}, uint8_t {0x01}}) {
            std::vector<uint8_t> damaged = sample;
            damaged[offset] ^= mask;
            Ref<ITypeLib> library;
            HRESULT hr = platform::typelib::LoadTypeLibFromMemory(damaged, library.put());
            if (FAILED(hr)) {
                // Refusal is allowed only as damaged data or an unsupported format, and any other
                // error fails the test.
                ASSERT_TRUE(hr == TYPE_E_INVDATAREAD || hr == TYPE_E_UNSUPFORMAT) << std::hex << hr;
                continue;
            }
            ++loaded;
            // A library that loads from damaged bytes must survive being browsed in full.
            typelib_test::BrowseEverything(library.get());
        }
    }
    // At least one damaged copy must load, so the browsing branch is actually exercised.
    EXPECT_GT(loaded, 0u);
}

}  // namespace
