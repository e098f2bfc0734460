// Registration: the registry entries RegisterTypeLib writes, checked key by key; their removal by
// UnRegisterTypeLib; and how LoadRegTypeLib picks a version and a locale.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "automation/typelib/format/format.h"
#include "automation/typelib/memory_load.h"
#include "capture_sample.h"
#include "registry/registry.h"
#include "typelib_test_support.h"

namespace {

namespace fmt = platform::typelib::format;
using typelib_test::Bstr;
using typelib_test::Ref;
using typelib_test::Text;
using typelib_test::U16;

// Registry spellings of the sample's LIBID and of the interface and class IIDs; the tests rely on
// kLibid being the key under which LIBID_CaptureSampleLib is looked up.
constexpr char kLibid[] = "{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1000}";
constexpr char kCapture[] = "{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1001}";
constexpr char kSource[] = "{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1002}";
constexpr char kEvents[] = "{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1003}";
constexpr char kClass[] = "{6F1C9A20-3B1E-4C55-9D2A-0C3E5B7A1004}";
// Every automation interface's two ProxyStubClsid keys are expected to hold this value.
constexpr char kMarshaller[] = "{00020424-0000-0000-C000-000000000046}";
// The path and help directory that Register writes unless a test passes another path.
constexpr char kPath[] = "/opt/sample/capture_sample.so";
constexpr char kHelpDir[] = "/opt/sample/";

// A string value of HKEY_CLASSES_ROOT, or nothing.
std::optional<std::string> Value(const std::string& key, const char* name = nullptr)
{
    // Reads only REG_SZ data into a 512-byte buffer: a missing key, a missing value or a value of
    // another type each give nullopt, and a null name reads the key's default value.
    char data[512];
    DWORD size = sizeof data;
    if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(data);
}

bool KeyExists(const std::string& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

std::vector<std::string> Subkeys(const std::string& key)
{
    std::vector<std::string> names;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return names;
    char name[256];
    // RegEnumKeyA is indexed from zero, and the loop stops at the first index that fails.
    for (DWORD i = 0; RegEnumKeyA(handle, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        names.emplace_back(name);
    RegCloseKey(handle);
    return names;
}

void SetDefault(const std::string& key, const std::string& value)
{
    // Sets the key's default string, and the tests rely on this creating deep keys that do not yet
    // exist; as an ASSERT inside a void helper, a failure returns only from this helper.
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
}

// The sample library, changed through its model (a 64-bit target, another version).
Ref<ITypeLib> SampleVariant(void (*change)(fmt::Library&))
{
    // Round trip through the model: the sample's bytes are parsed, changed by the callback,
    // serialized with fmt::Write and loaded from memory, so no file is written; a failed load is
    // recorded and an empty Ref is returned.
    fmt::Library model = fmt::Read(typelib_test::ReadBytes(typelib_test::kSampleTlbPath)).Take();
    change(model);
    Ref<ITypeLib> library;
    EXPECT_HRESULT_EQ(platform::typelib::LoadTypeLibFromMemory(fmt::Write(model), library.put()), S_OK);
    return library;
}

// Every test starts without the sample's registration, whatever ran before in the process.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the TypeLib key and the three interface keys are deleted; the tests expect no entry
        // for the class IID at all.
        for (std::string key : {std::string("TypeLib\\") + kLibid, std::string("Interface\\") + kCapture,
                                std::string("Interface\\") + kSource, std::string("Interface\\") + kEvents})
            RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
    }
};

HRESULT Register(ITypeLib* library, const char* path = kPath)
{
    // The help directory is always kHelpDir; only the library path varies.
    return RegisterTypeLib(library, U16(path).c_str(), U16(kHelpDir).c_str());
}

TEST_F(Registration, RegisterTypeLibWritesTheLibraryAndItsAutomationInterfaces)
{
    Ref<ITypeLib> library = typelib_test::LoadSample();

    ASSERT_HRESULT_EQ(Register(library.get()), S_OK);

    const std::string lib = std::string("TypeLib\\") + kLibid;
    struct Entry {
        std::string key;
        const char* name;
        std::string value;
    };
    // The expected values show the sample as version 1.0, locale 0 and a 32-bit target, so its
    // path lands under 1.0\0\win32, with FLAGS 0.
    std::vector<Entry> entries = {
        {lib + "\\1.0", nullptr, "Capture Sample 1.0 Type Library"},
        {lib + "\\1.0\\FLAGS", nullptr, "0"},
        {lib + "\\1.0\\HELPDIR", nullptr, kHelpDir},
        {lib + "\\1.0\\0\\win32", nullptr, kPath},
    };
    // Each interface gets its name as the default value, both ProxyStubClsid keys pointing at
    // kMarshaller, and a TypeLib key naming the LIBID with Version 1.0.
    const std::pair<const char*, const char*> interfaces[] = {
        {kEvents, "_ISampleCaptureEvents"}, {kCapture, "ISampleCapture"}, {kSource, "ISampleSource"}};
    for (const auto& [iid, name] : interfaces) {
        std::string key = std::string("Interface\\") + iid;
        entries.push_back({key, nullptr, name});
        entries.push_back({key + "\\ProxyStubClsid", nullptr, kMarshaller});
        entries.push_back({key + "\\ProxyStubClsid32", nullptr, kMarshaller});
        entries.push_back({key + "\\TypeLib", nullptr, kLibid});
        entries.push_back({key + "\\TypeLib", "Version", "1.0"});
    }
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.key + (e.name ? std::string(" ") + e.name : std::string()));
        EXPECT_EQ(Value(e.key, e.name), e.value);
    }
    // Nothing else: one version, whose keys are the locale, FLAGS and HELPDIR; no class entries.
    EXPECT_EQ(Subkeys(lib), std::vector<std::string> {"1.0"});
    EXPECT_EQ(Subkeys(lib + "\\1.0"), (std::vector<std::string> {"0", "FLAGS", "HELPDIR"}));
    EXPECT_EQ(Subkeys(lib + "\\1.0\\0"), std::vector<std::string> {"win32"});
    EXPECT_EQ(Subkeys(std::string("Interface\\") + kCapture),
              (std::vector<std::string> {"ProxyStubClsid", "ProxyStubClsid32", "TypeLib"}));
    // The class kClass gets neither an Interface nor a CLSID entry.
    EXPECT_FALSE(KeyExists(std::string("Interface\\") + kClass));
    EXPECT_FALSE(KeyExists(std::string("CLSID\\") + kClass));
}

TEST_F(Registration, RegisterTypeLibSystemKindLocaleAndVersionNameTheKeys)
{
    // Each field shows how it names a key: SYS_WIN64 gives win64, LCID 0x409 is written in hex as
    // 409, and version 2.10 becomes 2.a because the minor is also written in hex.
    Ref<ITypeLib> library = SampleVariant([](fmt::Library& l) {
        l.syskind = SYS_WIN64;
        l.lcid = 0x409;
        l.major = 2;
        l.minor = 10;
    });

    ASSERT_HRESULT_EQ(Register(library.get()), S_OK);

    EXPECT_EQ(Value(std::string("TypeLib\\") + kLibid + "\\2.a\\409\\win64"), kPath);
    EXPECT_EQ(Value(std::string("Interface\\") + kCapture + "\\TypeLib", "Version"), "2.a");
}

TEST_F(Registration, RegisterTypeLibRefusesNullArguments)
{
    Ref<ITypeLib> library = typelib_test::LoadSample();
    // Each call has one required argument null and must fail with E_INVALIDARG.
    EXPECT_HRESULT_EQ(RegisterTypeLib(nullptr, u"/x", nullptr), E_INVALIDARG);
    EXPECT_HRESULT_EQ(RegisterTypeLib(library.get(), nullptr, nullptr), E_INVALIDARG);
}

TEST_F(Registration, UnRegisterTypeLibRemovesWhatRegistrationWrote)
{
    // Setup: the sample registered from its real file, and another library's claim on one IID.
    Ref<ITypeLib> library = typelib_test::LoadSample();
    ASSERT_HRESULT_EQ(Register(library.get(), typelib_test::kSampleTlbPath), S_OK);
    // Points kSource's TypeLib key at another LIBID, standing for a second library that now claims
    // that interface.
    SetDefault(std::string("Interface\\") + kSource + "\\TypeLib", "{00000000-1111-2222-3333-444444444444}");

    // Exercise
    ASSERT_HRESULT_EQ(UnRegisterTypeLib(LIBID_CaptureSampleLib, 1, 0, 0, SYS_WIN32), S_OK);

    // Verification: the library's keys are gone; the re-claimed interface is left alone.
    EXPECT_FALSE(KeyExists(std::string("TypeLib\\") + kLibid));
    EXPECT_FALSE(KeyExists(std::string("Interface\\") + kCapture));
    EXPECT_FALSE(KeyExists(std::string("Interface\\") + kEvents));
    // Unregistration removes an interface key only while it still names this library, so kSource
    // survives.
    EXPECT_TRUE(KeyExists(std::string("Interface\\") + kSource));
    Ref<ITypeLib> found;
    EXPECT_HRESULT_EQ(LoadRegTypeLib(LIBID_CaptureSampleLib, 1, 0, 0, found.put()), TYPE_E_LIBNOTREGISTERED);
    // A second removal finds nothing to remove and reports TYPE_E_REGISTRYACCESS rather than
    // success.
    EXPECT_HRESULT_EQ(UnRegisterTypeLib(LIBID_CaptureSampleLib, 1, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
}

TEST_F(Registration, UnRegisterTypeLibKeepsTheOtherVersions)
{
    Ref<ITypeLib> library = typelib_test::LoadSample();
    ASSERT_HRESULT_EQ(Register(library.get(), typelib_test::kSampleTlbPath), S_OK);
    // A 1.1 variant registered from the same file adds a second version key beside 1.0.
    Ref<ITypeLib> later = SampleVariant([](fmt::Library& l) { l.minor = 1; });
    ASSERT_HRESULT_EQ(Register(later.get(), typelib_test::kSampleTlbPath), S_OK);

    // Removing 1.1 drops only that version; the LIBID key stays because 1.0 remains, and 1.0 still
    // loads.
    ASSERT_HRESULT_EQ(UnRegisterTypeLib(LIBID_CaptureSampleLib, 1, 1, 0, SYS_WIN32), S_OK);

    EXPECT_EQ(Subkeys(std::string("TypeLib\\") + kLibid), std::vector<std::string> {"1.0"});
    Ref<ITypeLib> found;
    EXPECT_HRESULT_EQ(LoadRegTypeLib(LIBID_CaptureSampleLib, 1, 0, 0, found.put()), S_OK);
}

TEST_F(Registration, LoadRegTypeLibExactVersionElseSameMajorWithTheGreatestMinor)
{
    // Setup: versions 1.0, 1.2, 1.a and 2.1 registered, each under a path that names it.
    const std::string lib = std::string("TypeLib\\") + kLibid;
    // Only registry entries, no library, so QueryPathOfRegTypeLib returns the stored path, and
    // that path names the version that was picked.
    for (const char* version : {"1.0", "1.2", "1.a", "2.1"})
        SetDefault(lib + "\\" + version + "\\0\\win32", std::string("/lib/") + version);
    struct Case {
        WORD major, minor;
        const char* path;  // null: not registered
    };
    // Traces: 1.0 and 1.2 match exactly. 1.1 and 1.3 have no exact key, so the greatest minor of
    // major 1 wins, which is hex a, or 10, and 1.10 names that key exactly. 1.11 fails because 10
    // < 11. 2.0 finds 2.1, 2.2 fails since 1 < 2, and major 0 has no keys.
    const Case cases[] = {
        {1, 0, "/lib/1.0"}, {1, 2, "/lib/1.2"}, {1, 1, "/lib/1.a"}, {1, 3, "/lib/1.a"}, {1, 10, "/lib/1.a"},
        {1, 11, nullptr},   {2, 0, "/lib/2.1"}, {2, 2, nullptr},    {0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        Bstr path;

        HRESULT hr = QueryPathOfRegTypeLib(LIBID_CaptureSampleLib, c.major, c.minor, 0, path.put());

        if (c.path) {
            EXPECT_HRESULT_EQ(hr, S_OK);
            EXPECT_EQ(Text(path.get()), c.path);
        } else {
            EXPECT_HRESULT_EQ(hr, TYPE_E_LIBNOTREGISTERED);
        }
    }
}

TEST_F(Registration, LoadRegTypeLibLocaleElseItsLanguageElseNeutral)
{
    const std::string version = std::string("TypeLib\\") + kLibid + "\\1.0\\";
    // Three locale keys under version 1.0: 409, the bare language 7 and the neutral 0.
    SetDefault(version + "409\\win32", "/lib/en-us");
    SetDefault(version + "7\\win32", "/lib/de");
    SetDefault(version + "0\\win32", "/lib/neutral");
    // Exact 0x409 wins. 0x407 and 0x807 have no key of their own but keep language 7 in their low
    // bits, so they fall back to key 7. 0x40C's language 0xC has no key and falls to neutral, as
    // does 0.
    const std::pair<LCID, const char*> cases[] = {
        {0x409, "/lib/en-us"}, {0x407, "/lib/de"}, {0x807, "/lib/de"}, {0x40C, "/lib/neutral"}, {0, "/lib/neutral"}};
    for (const auto& [lcid, expected] : cases) {
        SCOPED_TRACE(lcid);
        Bstr path;
        ASSERT_HRESULT_EQ(QueryPathOfRegTypeLib(LIBID_CaptureSampleLib, 1, 0, lcid, path.put()), S_OK);
        EXPECT_EQ(Text(path.get()), expected);
    }
}

TEST_F(Registration, LoadRegTypeLibLoadsTheRegisteredFile)
{
    Ref<ITypeLib> found;
    // Before any registration the lookup fails and leaves the output null.
    EXPECT_HRESULT_EQ(LoadRegTypeLib(LIBID_CaptureSampleLib, 1, 0, 0, found.put()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(found.get(), nullptr);
    // Registers the test module as the library's file, so the load goes through the module's first
    // TYPELIB resource.
    SetDefault(std::string("TypeLib\\") + kLibid + "\\1.0\\0\\win32", std::string(FLX_TEST_MODULE));

    ASSERT_HRESULT_EQ(LoadRegTypeLib(LIBID_CaptureSampleLib, 1, 0, 0, found.put()), S_OK);

    Bstr name;
    // Index -1 asks for the library's own documentation, whose name shows the sample was the
    // library loaded.
    ASSERT_HRESULT_EQ(found->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name.get()), "CaptureSampleLib");
}

}  // namespace
