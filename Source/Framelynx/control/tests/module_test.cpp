// Framelynx.so as an in-process server: its exports, registration by flx-regsvr (a process of its
// own) read back key for key, registration over an older one, removal (also of what is already
// gone), the path-length rule, the type library it carries, its class object and when it may be
// unloaded.
#include <algorithm>
#include <filesystem>

#include "base/settings.h"
#include "framelynx_host.h"
#include "module/module.h"
#include "registry_dump.h"

namespace framelynx::testing {
namespace {

using atl_test::ClearRegistry;
using atl_test::DumpRegistry;
using atl_test::Joined;

// The registry lines of Framelynx's own entries (class, ProgIDs, application identity).
std::vector<std::string> OwnEntries(const std::vector<std::string>& registry)
{
    // The application identity is keyed by the library's GUID, not by a GUID of its own, so the
    // AppID lines are picked out by the LIBID text.
    std::string clsid = GuidToText(CLSID_VideoCapture);
    std::string appid = GuidToText(LIBID_Framelynx);
    std::vector<std::string> own;
    for (const std::string& line : registry) {
        // rfind with position 0 is a starts-with test. TypeLib and Interface lines are dropped
        // before the matching below, because the type library's description text contains
        // "Framelynx" and would otherwise land among the class's own entries and break the
        // equality with ExpectedEntries.
        if (line.rfind("HKCR\\TypeLib", 0) == 0 || line.rfind("HKCR\\Interface", 0) == 0)
            continue;  // the type library's registration, checked on its own
        // A line counts as its own when it mentions Framelynx anywhere (ProgIDs, the Framelynx.DLL
        // application key), holds the CLSID text anywhere (the class key, its subkeys and the
        // ProgIDs' CLSID values), or starts with the LIBID's AppID key.
        if (line.find("Framelynx") != std::string::npos || line.find(clsid) != std::string::npos ||
            line.rfind("HKCR\\AppID\\" + appid, 0) == 0)
            own.push_back(line);
    }
    // Lines keep the dump's order; callers sort both sides before comparing.
    return own;
}

// Each key appears once as a bare line and once per value as "key: name = s 'data'", where @ is
// the default value; this is the line form that DumpRegistry's output is compared against.
std::vector<std::string> ExpectedEntries()
{
    std::string clsid = GuidToText(CLSID_VideoCapture);
    std::string libid = GuidToText(LIBID_Framelynx);
    // Every class subkey and value below hangs under this key.
    std::string key = "HKCR\\CLSID\\" + clsid;
    // The order here does not matter, because both sides are sorted before they are compared.
    return {"HKCR\\AppID\\" + libid,
            "HKCR\\AppID\\" + libid + ": @ = s 'Framelynx'",
            "HKCR\\AppID\\Framelynx.DLL",
            "HKCR\\AppID\\Framelynx.DLL: AppID = s '" + libid + "'",
            key,
            key + ": @ = s 'VideoCapture Object'",
            key + ": AppID = s '" + libid + "'",
            key + "\\InprocServer32",
            key + "\\InprocServer32: @ = s '" + std::string(kModule) + "'",
            key + "\\InprocServer32: ThreadingModel = s 'apartment'",
            key + "\\ProgID",
            key + "\\ProgID: @ = s 'Framelynx.VideoCapture.1'",
            key + "\\Programmable",
            key + "\\TypeLib",
            key + "\\TypeLib: @ = s '" + libid + "'",
            key + "\\VersionIndependentProgID",
            key + "\\VersionIndependentProgID: @ = s 'Framelynx.VideoCapture'",
            "HKCR\\Framelynx.VideoCapture",
            "HKCR\\Framelynx.VideoCapture: @ = s 'VideoCapture Object'",
            "HKCR\\Framelynx.VideoCapture\\CLSID",
            "HKCR\\Framelynx.VideoCapture\\CLSID: @ = s '" + clsid + "'",
            "HKCR\\Framelynx.VideoCapture\\CurVer",
            "HKCR\\Framelynx.VideoCapture\\CurVer: @ = s 'Framelynx.VideoCapture.1'",
            "HKCR\\Framelynx.VideoCapture.1",
            "HKCR\\Framelynx.VideoCapture.1: @ = s 'VideoCapture Object'",
            "HKCR\\Framelynx.VideoCapture.1\\CLSID",
            "HKCR\\Framelynx.VideoCapture.1\\CLSID: @ = s '" + clsid + "'"};
}

// A whole-line match, not a substring search.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A registry emptied before each test, so every line a test reads back was written by that test
// alone.
class Module : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before CoInitialize; the path-length test relies on this when it expects an
        // empty dump after a refused registration.
        ClearRegistry();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    void TearDown() override
    {
        // Asks the loaded in-process servers whether they can unload while the apartment still
        // exists; without this, a module a test has finished with would stay mapped into the next
        // test.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
};

TEST_F(Module, ExportsExactlyItsFiveEntryPoints)
{
    // dlopen adds a reference, and the dlclose at the end gives it back, so the test leaves the
    // module's load count as it found it.
    void* module = ::dlopen(kModule, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    for (const char* name :
         {"DllCanUnloadNow", "DllGetClassObject", "DllMain", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(::dlsym(module, name), nullptr) << name;
    // Its own code and the platform templates compiled into it stay hidden.
    for (const char* name : {"_ZN9framelynx17CaptureThreadMainEPv", "_ZN8platform3atl10ThisModuleEv"})
        EXPECT_EQ(::dlsym(module, name), nullptr) << name;
    ::dlclose(module);
}

// Loaded as a data file, so no code of the module runs. The type library is resource 1 of type
// TYPELIB, and the registration script is resource 101 of type REGISTRY, both in language 1033.
// String 100 is the name: LoadStringA returns the number of characters copied without the
// terminator, which is 9 for "Framelynx".
TEST_F(Module, CarriesItsTypeLibraryScriptAndNameAsResourcesInLanguage1033)
{
    HMODULE file = LoadLibraryExA(kModule, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(file, nullptr);
    constexpr WORD kEnglishUnitedStates = 1033;
    HRSRC typeLibrary = FindResourceExA(file, "TYPELIB", MAKEINTRESOURCEA(1), kEnglishUnitedStates);
    ASSERT_NE(typeLibrary, nullptr);
    EXPECT_GT(SizeofResource(file, typeLibrary), 0u);
    HRSRC script = FindResourceExA(file, "REGISTRY", MAKEINTRESOURCEA(101), kEnglishUnitedStates);
    ASSERT_NE(script, nullptr);
    // Resource data carries no terminator, so the string is built from SizeofResource. "NoRemove
    // AppID" keeps the AppID root in place on removal, which the removal check further down relies
    // on.
    std::string text(static_cast<const char*>(LockResource(LoadResource(file, script))), SizeofResource(file, script));
    EXPECT_NE(text.find("NoRemove AppID"), std::string::npos) << text;
    char name[32] = {};
    EXPECT_EQ(LoadStringA(file, 100, name, sizeof name), 9);
    EXPECT_STREQ(name, "Framelynx");
    FreeLibrary(file);
}

// The full cycle of registering, reading back, removing and removing again; each flx-regsvr run is
// a child process, so its exit code and output are the only results it hands back.
TEST_F(Module, RegistrationWritesTheTablesKeyForKeyAndRemovalTakesThemAway)
{
    ChildProcess::Finished registration = RunRegisteringTool({kModule});
    ASSERT_EQ(registration.exitCode, 0) << registration.output;
    std::vector<std::string> registry = DumpRegistry();
    std::vector<std::string> expected = ExpectedEntries();
    std::vector<std::string> own = OwnEntries(registry);
    std::sort(expected.begin(), expected.end());
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, expected) << Joined(registry);
    // The type library, and IVideoCapture entered for the automation marshaller.
    std::string libid = GuidToText(LIBID_Framelynx);
    std::string iid = GuidToText(IID_IVideoCapture);
    for (const std::string& line :
         {"HKCR\\TypeLib\\" + libid + "\\1.0: @ = s 'Framelynx 1.0 Type Library'",
          "HKCR\\TypeLib\\" + libid + "\\1.0\\0\\win32: @ = s '" + std::string(kModule) + "'",
          "HKCR\\Interface\\" + iid + "\\ProxyStubClsid32: @ = s '{00020424-0000-0000-C000-000000000046}'"})
        EXPECT_TRUE(Contains(registry, line)) << line << "\n" << Joined(registry);
    // The help directory is the module's directory with a trailing slash; for example,
    // "/opt/lib/Framelynx.so" gives "/opt/lib/".
    std::string helpDirectory = std::filesystem::path(kModule).parent_path().string() + "/";
    EXPECT_TRUE(Contains(registry, "HKCR\\TypeLib\\" + libid + "\\1.0\\HELPDIR: @ = s '" + helpDirectory + "'"))
        << Joined(registry);

    ChildProcess::Finished removal = RunRegisteringTool({"-u", kModule});
    ASSERT_EQ(removal.exitCode, 0) << removal.output;
    std::vector<std::string> left = DumpRegistry();
    EXPECT_EQ(OwnEntries(left), std::vector<std::string> {}) << Joined(left);
    // The shared HKCR\CLSID and HKCR\AppID roots must survive removal; only Framelynx's own keys
    // go.
    EXPECT_TRUE(Contains(left, "HKCR\\CLSID")) << Joined(left);
    EXPECT_TRUE(Contains(left, "HKCR\\AppID")) << Joined(left);
    // No line may mention the LIBID, which covers the TypeLib key, the AppID key and any AppID
    // value left behind.
    for (const std::string& line : left)
        EXPECT_EQ(line.find(libid), std::string::npos) << line;

    // Removal over entries that are already gone succeeds.
    ChildProcess::Finished again = RunRegisteringTool({"-u", kModule});
    EXPECT_EQ(again.exitCode, 0) << again.output;
}

TEST_F(Module, RegisteringOverAnOlderRegistrationLeavesOnlyItsOwnSubkeys)
{
    std::string key = "CLSID\\" + GuidToText(CLSID_VideoCapture);
    // Keys written straight under the class key stand in for an older registration. Programmable
    // itself is expected afterwards, but its child Old is not.
    for (const std::string& stale : {key + "\\LocalServer32", key + "\\Programmable\\Old", key + "\\Control"}) {
        HKEY created = nullptr;
        // RegCreateKeyExA creates every missing key along the path, so the class key exists after
        // the first pass.
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_CLASSES_ROOT, stale.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(created);
    }

    ChildProcess::Finished registration = RunRegisteringTool({kModule});
    ASSERT_EQ(registration.exitCode, 0) << registration.output;

    std::vector<std::string> own = OwnEntries(DumpRegistry());
    std::vector<std::string> expected = ExpectedEntries();
    std::sort(own.begin(), own.end());
    std::sort(expected.begin(), expected.end());
    // An exact match: every stale subkey is gone, and nothing else is touched.
    EXPECT_EQ(own, expected);
}

TEST_F(Module, AModuleWhosePathHas260CharactersOrMoreRefusesToRegister)
{
    std::filesystem::path directory = platform::PrefixDirectory();
    // Components of 50 characters are appended until the path reaches MAX_PATH (260). For example,
    // a 40-character prefix grows by 51 characters per step (separator plus name): 40, 91, 142,
    // 193, 244, 295.
    while (directory.string().size() < MAX_PATH)
        directory /= std::string(50, 'd');
    std::filesystem::create_directories(directory);
    std::filesystem::path copy = directory / "Framelynx.so";
    std::filesystem::copy_file(kModule, copy);

    // The copy is registered in place of the built module, so only the path length differs from
    // the other tests.
    ChildProcess::Finished registration = RunRegisteringTool({copy.string()});

    EXPECT_EQ(registration.exitCode, 1);
    EXPECT_NE(registration.output.find("0x8007007A"), std::string::npos) << registration.output;
    EXPECT_EQ(DumpRegistry(), std::vector<std::string> {}) << "the path is read before anything is written";
}

// LoadRegTypeLib finds the library only through the registry, so it is registered first.
TEST_F(Module, TheTypeLibraryDescribesTheContract)
{
    ChildProcess::Finished registration = RunRegisteringTool({kModule});
    ASSERT_EQ(registration.exitCode, 0) << registration.output;
    RefPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_Framelynx, 1, 0, 0, library.Put()), S_OK);

    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    // The library is language-neutral (lcid 0), 32-bit, version 1.0, with no library flags.
    EXPECT_EQ(attributes->lcid, 0u);
    EXPECT_EQ(attributes->syskind, SYS_WIN32);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    EXPECT_EQ(attributes->wLibFlags, 0);
    library->ReleaseTLibAttr(attributes);

    // The contract's three descriptions in their order, kinds, flags and help strings, then the
    // status interface after them.
    struct Described {
        const GUID* guid;
        const char16_t* name;
        TYPEKIND kind;
        WORD flags;
        const char16_t* help;
    };
    // The index in this table is the type's index in the library, so the loop below also checks
    // the order of the types.
    const Described kTypes[] = {
        {&DIID__IVideoCaptureEvents, u"_IVideoCaptureEvents", TKIND_DISPATCH, TYPEFLAG_FDISPATCHABLE,
         u"_IVideoCaptureEvents Interface"},
        {&CLSID_VideoCapture, u"VideoCapture", TKIND_COCLASS, TYPEFLAG_FCANCREATE, u"VideoCapture Class"},
        {&IID_IVideoCapture, u"IVideoCapture", TKIND_DISPATCH,
         TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, u"IVideoCapture Interface"},
        {&IID_IVideoCaptureStatus, u"IVideoCaptureStatus", TKIND_DISPATCH,
         TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, u"IVideoCaptureStatus Interface"}};
    ASSERT_EQ(library->GetTypeInfoCount(), 4u);
    for (UINT i = 0; i < 4; ++i) {
        RefPtr<ITypeInfo> info;
        ASSERT_EQ(library->GetTypeInfo(i, info.Put()), S_OK);
        TYPEATTR* type = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
        EXPECT_EQ(type->guid, *kTypes[i].guid) << i;
        EXPECT_EQ(type->typekind, kTypes[i].kind) << i;
        EXPECT_EQ(type->wTypeFlags, kTypes[i].flags) << i;
        info->ReleaseTypeAttr(type);
        // GetDocumentation hands back BSTRs owned by the caller, so both are freed on each pass.
        BSTR name = nullptr;
        BSTR help = nullptr;
        ASSERT_EQ(library->GetDocumentation(static_cast<INT>(i), &name, &help, nullptr, nullptr), S_OK);
        EXPECT_EQ(std::u16string(name), kTypes[i].name);
        EXPECT_EQ(std::u16string(help), kTypes[i].help);
        SysFreeString(name);
        SysFreeString(help);
    }

    // The class lists its two interfaces only: IVideoCapture by default, the events as default source.
    RefPtr<ITypeInfo> coclass;
    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_VideoCapture, coclass.Put()), S_OK);
    TYPEATTR* classType = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&classType), S_OK);
    EXPECT_EQ(classType->cImplTypes, 2);
    coclass->ReleaseTypeAttr(classType);
    // Index 0 is IVideoCapture as the default interface; index 1 is the events interface as the
    // default source.
    const INT kImplFlags[] = {IMPLTYPEFLAG_FDEFAULT, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE};
    for (UINT i = 0; i < 2; ++i) {
        INT flags = 0;
        EXPECT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, kImplFlags[i]) << i;
    }

    // IVideoCapture: no put accessor but that of eventEnabled, whose value has no name;
    // CaptureCallback hidden.
    RefPtr<ITypeInfo> dispatch;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IVideoCapture, dispatch.Put()), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(dispatch->GetTypeAttr(&type), S_OK);
    // The count is copied out before ReleaseTypeAttr, because the attribute block must not be read
    // after it is released.
    WORD functions = type->cFuncs;
    dispatch->ReleaseTypeAttr(type);
    int puts = 0;
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(dispatch->GetFuncDesc(i, &function), S_OK);
        if (function->invkind == INVOKE_PROPERTYPUT) {
            ++puts;
            EXPECT_EQ(function->memid, DISPID_IVideoCapture_eventEnabled);
            BSTR names[2] = {};
            UINT count = 0;
            // For a put accessor, GetNames yields the property's name first and then the names of
            // its parameters, so a count of 1 means the value parameter has no name.
            ASSERT_EQ(dispatch->GetNames(function->memid, names, 2, &count), S_OK);
            EXPECT_EQ(count, 1u) << "the value of the eventEnabled put has no name";
            for (UINT n = 0; n < count; ++n)
                SysFreeString(names[n]);
        }
        if (function->memid == DISPID_IVideoCapture_CaptureCallback) {
            EXPECT_EQ(function->wFuncFlags & FUNCFLAG_FHIDDEN, FUNCFLAG_FHIDDEN);
        }
        dispatch->ReleaseFuncDesc(function);
    }
    // Exactly one put accessor exists in the whole interface.
    EXPECT_EQ(puts, 1);
}

// CoGetClassObject loads the module. The dlopen with RTLD_NOLOAD below only succeeds because the
// module is already mapped, and it adds a reference that the dlclose before CoFreeUnusedLibraries
// gives back.
TEST_F(Module, ClassObjectLocksAndUnloadFollowTheLockCount)
{
    ChildProcess::Finished registration = RunRegisteringTool({kModule});
    ASSERT_EQ(registration.exitCode, 0) << registration.output;

    RefPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_VideoCapture, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()),
              S_OK);
    void* module = ::dlopen(kModule, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto canUnloadNow = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllCanUnloadNow"));
    auto getClassObject =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>(::dlsym(module, "DllGetClassObject"));
    ASSERT_TRUE(canUnloadNow && getClassObject);

    // The same class object every time; nothing for another class.
    RefPtr<IClassFactory> second;
    EXPECT_EQ(getClassObject(CLSID_VideoCapture, IID_IClassFactory, second.PutVoid()), S_OK);
    EXPECT_EQ(second.Get(), factory.Get());
    second.Reset();
    // Seeded with a non-null value, so the check below shows that a refused class clears the out
    // pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(IID_IVideoCapture, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(getClassObject(CLSID_VideoCapture, IID_IClassFactory, nullptr), E_POINTER);
    RefPtr<IUnknown> answer;
    EXPECT_EQ(factory->QueryInterface(IID_IVideoCapture, answer.PutVoid()), E_NOINTERFACE);

    // A held class object keeps the module.
    EXPECT_EQ(canUnloadNow(), S_FALSE);

    // Aggregation: only with IUnknown.
    RefPtr<IUnknown> inner;
    // Declared outside the block so that it still exists after outer is released. inner is reset
    // inside the block, before its controlling unknown goes away.
    RefPtr<IVideoCapture> refused;
    {
        RefPtr<IUnknown> outer;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, outer.PutVoid()), S_OK);
        // With an outer unknown, any interface other than IUnknown is refused.
        EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IVideoCapture, refused.PutVoid()), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, inner.PutVoid()), S_OK);
        inner.Reset();
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);

    // LockServer until the matching unlock; an object while it lives.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ASSERT_EQ(CoGetClassObject(CLSID_VideoCapture, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    RefPtr<IVideoCapture> capture;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVideoCapture, capture.PutVoid()), S_OK);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    capture.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
    ::dlclose(module);

    // With the test's own dlopen handle closed, the answer of S_OK lets COM free the module, which
    // is then no longer mapped.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded());
}

// SetUp cleared the registry, so the object is made straight from the entry point with no type
// library registered.
TEST_F(Module, ClassInformationComesFromTheRegisteredLibraryOnly)
{
    // Created through the entry point without registration: the class description cannot load.
    void* module = ::dlopen(kModule, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto getClassObject =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>(::dlsym(module, "DllGetClassObject"));
    RefPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_VideoCapture, IID_IClassFactory, factory.PutVoid()), S_OK);
    RefPtr<IProvideClassInfo2> info;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IProvideClassInfo2, info.PutVoid()), S_OK);
    RefPtr<ITypeInfo> coclass;
    EXPECT_EQ(info->GetClassInfo(coclass.Put()), TYPE_E_LIBNOTREGISTERED);

    ChildProcess::Finished registration = RunRegisteringTool({kModule});
    ASSERT_EQ(registration.exitCode, 0) << registration.output;
    // Registration in the same process is enough for the next call to succeed; the earlier refusal
    // is not remembered.
    ASSERT_EQ(info->GetClassInfo(coclass.Put()), S_OK);
    RefPtr<ITypeInfo> again;
    ASSERT_EQ(info->GetClassInfo(again.Put()), S_OK);
    EXPECT_EQ(again.Get(), coclass.Get()) << "the description is cached";
    GUID source = GUID_NULL;
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_EQ(source, DIID__IVideoCaptureEvents);
    // Any GUID kind other than the default source dispatch IID is answered with E_FAIL.
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &source), E_FAIL);
    // Every reference is dropped before dlclose, so that no pointer into the module outlives this
    // test's handle.
    again.Reset();
    coclass.Reset();
    info.Reset();
    factory.Reset();
    ::dlclose(module);
}

}  // namespace
}  // namespace framelynx::testing
