// Activation of in-process servers from the registry, through the test server library.
//
// Each test copies the server into a directory of its own below the test's platform prefix, so
// that it loads a module instance of its own whose DllMain and object events it can follow.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "com_test_support.h"
#include "test_server/test_object.h"

using namespace comtest;

namespace {

long Count(const std::vector<std::string>& events, const std::string& event)
{
    return std::count(events.begin(), events.end(), event);
}

// A class identifier of its own for each row of a table.
CLSID RowClass(DWORD row)
{
    return {0x5EC0C000 + row, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
}

class Activation : public testing::Test {
protected:
    // Registers CLSID_TestObject for a fresh copy of the server in `directory`.
    std::string InstallServer(const std::string& directory)
    {
        const std::string path = CopyLibrary(COM_TEST_SERVER, directory);
        RegisterClass(CLSID_TestObject, path, "ComTest.Object.1");
        return path;
    }

    ScopedApartment apartment_ {COINIT_APARTMENTTHREADED};
};

}  // namespace

TEST_F(Activation, CreatesByClassIdentifierAndByProgId)
{
    // Setup
    const std::string path = InstallServer("create");

    // Exercise: by class identifier, by ProgID, and through the class object.
    ITestObject* byClass = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_ITestObject, reinterpret_cast<void**>(&byClass)),
        S_OK);
    CLSID named {};
    ASSERT_EQ(CLSIDFromProgID(u"ComTest.Object.1", &named), S_OK);
    IUnknown* byName = nullptr;
    ASSERT_EQ(CoCreateInstance(named, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&byName)),
              S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ITestObject* fromFactory = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestObject, reinterpret_cast<void**>(&fromFactory)), S_OK);

    // Verification: working objects, from one load of the module.
    EXPECT_EQ(byClass->Add(2, 3), 5);
    EXPECT_EQ(fromFactory->Add(-7, 7), 0);
    ITestObject* viaQuery = nullptr;
    ASSERT_EQ(byName->QueryInterface(IID_ITestObject, reinterpret_cast<void**>(&viaQuery)), S_OK);
    EXPECT_EQ(viaQuery->Add(40, 2), 42);
    EXPECT_EQ(ServerEvents(path), (std::vector<std::string> {"attach", "create", "create", "create"}));

    viaQuery->Release();
    fromFactory->Release();
    factory->Release();
    byName->Release();
    byClass->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(Count(ServerEvents(path), "detach"), 1);
}

TEST_F(Activation, UnloadsAServerOnlyWhenItAllows)
{
    const std::string path = InstallServer("unload");
    enum class Holder { Object, ClassObject, ServerLock };
    long loads = 0;
    for (Holder holder : {Holder::Object, Holder::ClassObject, Holder::ServerLock}) {
        SCOPED_TRACE(static_cast<int>(holder));
        // Setup: the server is loaded, and something keeps it in use.
        IClassFactory* factory = nullptr;
        ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        ++loads;
        IUnknown* object = nullptr;
        if (holder == Holder::Object) {
            ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
        }
        if (holder == Holder::ServerLock) {
            ASSERT_EQ(factory->LockServer(TRUE), S_OK);
        }
        if (holder != Holder::ClassObject)
            factory->Release();

        // Exercise / Verification: not unloaded while in use, unloaded once not.
        CoFreeUnusedLibrariesEx(0, 0);
        EXPECT_EQ(Count(ServerEvents(path), "detach"), loads - 1);
        if (holder == Holder::Object)
            object->Release();
        if (holder == Holder::ServerLock) {
            ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                       reinterpret_cast<void**>(&factory)),
                      S_OK);
            EXPECT_EQ(factory->LockServer(FALSE), S_OK);
        }
        if (holder != Holder::Object)
            factory->Release();
        CoFreeUnusedLibraries();
        const auto events = ServerEvents(path);
        EXPECT_EQ(Count(events, "attach"), loads);
        EXPECT_EQ(Count(events, "detach"), loads);
    }
}

TEST_F(Activation, FailuresGiveThePlatformsCodes)
{
    // Setup: one class per row, registered (or not) as the row needs.
    const std::string server = InstallServer("failures");
    const std::string noEntry = CopyLibrary(COM_TEST_NO_ENTRY, "no entry");
    const std::string notALibrary = server + ".txt";
    std::ofstream(notALibrary) << "not a library\n";
    class Outer : public IUnknown {
    public:
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } outer;

    enum class Registration { None, ClassKeyOnly, EmptyPath, Path };
    struct Case {
        const char* name;
        Registration registration;
        std::string path;
        bool served;  // use the class the server serves
        DWORD context;
        bool aggregate;
        IID iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"not registered", Registration::None, "", false, CLSCTX_ALL, false, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"class key without a server", Registration::ClassKeyOnly, "", false, CLSCTX_ALL, false, IID_IUnknown,
         REGDB_E_CLASSNOTREG},
        {"empty server path", Registration::EmptyPath, "", false, CLSCTX_ALL, false, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"missing file", Registration::Path, server + ".missing", false, CLSCTX_ALL, false, IID_IUnknown,
         CO_E_DLLNOTFOUND},
        {"not a library", Registration::Path, notALibrary, false, CLSCTX_ALL, false, IID_IUnknown, CO_E_DLLNOTFOUND},
        {"no DllGetClassObject", Registration::Path, noEntry, false, CLSCTX_ALL, false, IID_IUnknown, CO_E_ERRORINDLL},
        {"class the server does not serve", Registration::Path, server, false, CLSCTX_ALL, false, IID_IUnknown,
         CLASS_E_CLASSNOTAVAILABLE},
        {"out-of-process contexts only", Registration::Path, server, true, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
         false, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"empty context", Registration::Path, server, true, 0, false, IID_IUnknown, E_INVALIDARG},
        {"aggregation asking for IUnknown", Registration::Path, server, true, CLSCTX_ALL, true, IID_IUnknown,
         CLASS_E_NOAGGREGATION},
        {"aggregation asking for another interface", Registration::Path, server, true, CLSCTX_ALL, true,
         IID_ITestObject, CLASS_E_NOAGGREGATION},
        {"interface the object lacks", Registration::Path, server, true, CLSCTX_ALL, false, IID_IStream, E_NOINTERFACE},
    };
    DWORD row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CLSID clsid = c.served ? CLSID_TestObject : RowClass(++row);
        if (!c.served) {
            const std::string classKey = "CLSID\\" + GuidToText(clsid);
            if (c.registration == Registration::ClassKeyOnly) {
                ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, classKey.c_str(), REG_SZ, "A class", 7), ERROR_SUCCESS);
            }
            if (c.registration == Registration::EmptyPath) {
                ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, (classKey + "\\InprocServer32").c_str(), REG_SZ, "", 0),
                          ERROR_SUCCESS);
            }
            if (c.registration == Registration::Path)
                RegisterClass(clsid, c.path);
        }

        // Exercise / Verification
        void* object = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CoCreateInstance(clsid, c.aggregate ? &outer : nullptr, c.context, c.iid, &object), c.expected);
        EXPECT_EQ(object, nullptr);
    }

    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr), E_INVALIDARG);
    EXPECT_EQ(CoGetClassObject(CLSID_TestObject, 0, nullptr, IID_IClassFactory, &object), E_INVALIDARG);
    CoFreeUnusedLibraries();
}

TEST_F(Activation, LoadsTheServerAsAPathNeverThroughAShell)
{
    // Setup: a directory name that a shell would split, expand and run.
    const std::string path = InstallServer("with spaces; $(touch shell-ran) & `id` | 'quoted' \"dq\" *?[x] #");

    // Exercise
    ITestObject* object = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_ITestObject, reinterpret_cast<void**>(&object)),
        S_OK);

    // Verification
    EXPECT_EQ(object->Add(1, 1), 2);
    object->Release();
    EXPECT_EQ(ServerEvents(path), (std::vector<std::string> {"attach", "create", "destroy"}));
    CoFreeUnusedLibraries();
}

TEST_F(Activation, ConcurrentActivationAndUnloading)
{
    // Setup
    const std::string path = InstallServer("concurrent");
    constexpr int kRounds = 40;
    std::atomic<int> creatorsLeft {4};

    // Exercise: threads of both kinds of apartment create, use and release objects; each STA
    // frees its unused modules after every round while the others go on, and one more MTA thread
    // keeps freeing for the MTA (with the unload delay, so the MTA's load stays).
    std::vector<std::thread> threads;
    for (DWORD coInit :
         {COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED, COINIT_MULTITHREADED}) {
        threads.emplace_back([&, coInit] {
            ScopedApartment apartment(coInit);
            for (int i = 0; i < kRounds; ++i) {
                ITestObject* object = nullptr;
                ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_ITestObject,
                                           reinterpret_cast<void**>(&object)),
                          S_OK);
                EXPECT_EQ(object->Add(i, 1), i + 1);
                object->Release();
                if (coInit == COINIT_APARTMENTTHREADED)
                    CoFreeUnusedLibraries();
            }
            --creatorsLeft;
        });
    }
    threads.emplace_back([&] {
        ScopedApartment apartment(COINIT_MULTITHREADED);
        while (creatorsLeft.load() > 0)
            CoFreeUnusedLibraries();
    });
    for (auto& thread : threads)
        thread.join();

    // Verification: every object made and destroyed, every load matched by an unload (the MTA's at
    // its end).
    const auto events = ServerEvents(path);
    EXPECT_EQ(Count(events, "create"), 4 * kRounds);
    EXPECT_EQ(Count(events, "destroy"), 4 * kRounds);
    EXPECT_GE(Count(events, "attach"), 1);
    EXPECT_EQ(Count(events, "attach"), Count(events, "detach"));
}

namespace {

// How long a test waits for another thread before it reports a hang.
constexpr std::chrono::seconds kHangDeadline {10};

ITestObject* CreateTestObject()
{
    ITestObject* object = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_ALL, IID_ITestObject, reinterpret_cast<void**>(&object)),
        S_OK);
    return object;
}

// A thread that releases the module's objects, and another that frees unused modules in its own
// apartment, having used the same module there. No row lets the MTA free without a delay while
// another of its threads may still return from the module: the caller of that promises there is
// none.
struct ReleaseAgainstFree {
    const char* name;
    DWORD releaser;  // the releasing thread's apartment
    DWORD freer;     // the freeing thread's apartment
    DWORD delay;     // the freeing thread's CoFreeUnusedLibrariesEx delay
};
constexpr ReleaseAgainstFree kReleaseAgainstFree[] = {
    {"STA releases, another STA frees", COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, INFINITE},
    {"MTA releases, an STA frees", COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED, INFINITE},
    {"STA releases, the MTA frees without delay", COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED, 0},
    {"MTA releases, the MTA frees with the default delay", COINIT_MULTITHREADED, COINIT_MULTITHREADED, INFINITE},
};

// Set on the releasing thread while its releases are to wait for the freeing thread.
thread_local bool holdInsideRelease = false;

}  // namespace

TEST_F(Activation, NoFreeUnloadsAModuleWhileAThreadReturnsFromItsCode)
{
    for (const ReleaseAgainstFree& row : kReleaseAgainstFree) {
        SCOPED_TRACE(row.name);
        // Setup: both threads have used the module; the releaser holds an object.
        const std::string path = InstallServer("returning");
        Signal freerReady, freeNow, freed, releaserReady, releaseNow, finish;
        std::thread freer([&] {
            ScopedApartment apartment(row.freer);
            if (ITestObject* object = CreateTestObject())
                object->Release();
            freerReady.Set();
            if (freeNow.WaitFor(kHangDeadline))
                CoFreeUnusedLibrariesEx(row.delay, 0);
            freed.Set();
            (void)finish.WaitFor(kHangDeadline);
        });
        long detachesWhileInside = -1;
        SetServerEventHook([&](const std::string& event) {
            if (event != "destroy" || !holdInsideRelease)
                return;
            // The object has given up its module lock; this thread is still inside the module.
            freeNow.Set();
            EXPECT_TRUE(freed.WaitFor(kHangDeadline)) << "the freeing thread hangs";
            detachesWhileInside = Count(ServerEvents(path), "detach");
        });
        std::thread releaser([&] {
            ScopedApartment apartment(row.releaser);
            ITestObject* object = CreateTestObject();
            releaserReady.Set();
            if (!object || !releaseNow.WaitFor(kHangDeadline))
                return;
            // Exercise: the last Release, held inside the module while the other thread frees.
            holdInsideRelease = true;
            object->Release();
            holdInsideRelease = false;
        });
        ASSERT_TRUE(freerReady.WaitFor(kHangDeadline) && releaserReady.WaitFor(kHangDeadline));
        releaseNow.Set();
        releaser.join();
        finish.Set();
        freer.join();
        SetServerEventHook({});

        // Verification: the module stayed while the releasing thread ran its code, and went once
        // both apartments had ended.
        EXPECT_EQ(detachesWhileInside, 0);
        const auto events = ServerEvents(path);
        EXPECT_EQ(Count(events, "attach"), 1);
        EXPECT_EQ(Count(events, "detach"), 1);
    }
}

TEST_F(Activation, ReleasesInATightLoopAgainstAFreeingThread)
{
    constexpr int kRounds = 300;
    for (const ReleaseAgainstFree& row : kReleaseAgainstFree) {
        SCOPED_TRACE(row.name);
        // Setup
        const std::string path = InstallServer("tight loop");
        std::atomic<bool> releasing {true};

        // Exercise: every round of the releaser makes one object and releases it, so that each
        // release is a last one, while the other thread uses the module and frees its unused
        // modules as fast as it can.
        std::thread freer([&] {
            ScopedApartment apartment(row.freer);
            do {
                if (ITestObject* object = CreateTestObject())
                    object->Release();
                CoFreeUnusedLibrariesEx(row.delay, 0);
            } while (releasing.load());
        });
        std::thread releaser([&] {
            ScopedApartment apartment(row.releaser);
            for (int i = 0; i < kRounds; ++i) {
                ITestObject* object = CreateTestObject();
                if (!object)
                    break;
                EXPECT_EQ(object->Add(i, 1), i + 1);
                object->Release();
            }
            releasing = false;
        });
        releaser.join();
        freer.join();

        // Verification: the process is still here; every load matched by an unload.
        const auto events = ServerEvents(path);
        EXPECT_EQ(Count(events, "create"), Count(events, "destroy"));
        EXPECT_GE(Count(events, "attach"), 1);
        EXPECT_EQ(Count(events, "attach"), Count(events, "detach"));
    }
}

TEST_F(Activation, TheMultithreadedApartmentLetsAModuleGoOnlyAfterTheDelay)
{
    // Setup
    const std::string path = InstallServer("delay");
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kDelay {50};
    const Clock::time_point deadline = Clock::now() + kHangDeadline;
    auto detaches = [&] { return Count(ServerEvents(path), "detach"); };

    RunOnNewThread([&] {
        ScopedApartment apartment(COINIT_MULTITHREADED);
        if (ITestObject* object = CreateTestObject())
            object->Release();

        // The default delay: the module is a candidate, not yet gone.
        CoFreeUnusedLibraries();
        CoFreeUnusedLibraries();
        EXPECT_EQ(detaches(), 0);

        // An object made again: S_FALSE, for longer than the delay since the first S_OK.
        const Clock::time_point firstOk = Clock::now();
        ITestObject* object = CreateTestObject();
        ASSERT_NE(object, nullptr);
        while (Clock::now() < firstOk + kDelay && Clock::now() < deadline)
            CoFreeUnusedLibrariesEx(static_cast<DWORD>(kDelay.count()), 0);
        EXPECT_EQ(detaches(), 0);

        // Exercise: released, then freed with the short delay until it goes.
        const Clock::time_point released = Clock::now();
        object->Release();
        Clock::time_point gone {};
        while (detaches() == 0 && Clock::now() < deadline) {
            CoFreeUnusedLibrariesEx(static_cast<DWORD>(kDelay.count()), 0);
            gone = Clock::now();
        }

        // Verification: unloaded, and not before the delay had passed since the S_FALSE ended.
        ASSERT_EQ(detaches(), 1) << "not unloaded within " << kHangDeadline.count() << " s";
        EXPECT_GE(gone - released, kDelay);
    });
}

TEST_F(Activation, AnApartmentsEndLetsGoOfTheModulesItUsed)
{
    struct Case {
        const char* name;
        DWORD coInit;
        bool keepObject;  // an object of the module outlives the apartment
        long detaches;
    };
    for (const Case& c :
         {Case {"STA", COINIT_APARTMENTTHREADED, false, 1}, Case {"MTA", COINIT_MULTITHREADED, false, 1},
          Case {"STA, object kept", COINIT_APARTMENTTHREADED, true, 0},
          Case {"MTA, object kept", COINIT_MULTITHREADED, true, 0}}) {
        SCOPED_TRACE(c.name);
        // Setup
        const std::string path = InstallServer("apartment end");
        RunOnNewThread([&] {
            ASSERT_EQ(CoInitializeEx(nullptr, c.coInit), S_OK);
            ITestObject* object = CreateTestObject();
            ASSERT_NE(object, nullptr);
            if (!c.keepObject)
                object->Release();

            // Exercise
            CoUninitialize();

            // Verification: a module with no object left goes; one with an object stays, and the
            // object still runs.
            EXPECT_EQ(Count(ServerEvents(path), "detach"), c.detaches);
            if (c.keepObject) {
                EXPECT_EQ(object->Add(2, 2), 4);
                object->Release();
                EXPECT_EQ(Count(ServerEvents(path), "detach"), 0);
            }
        });
    }
}

namespace {

// An object that may or may not be runnable.
class RunnableObject final : public IRunnableObject {
public:
    RunnableObject(bool runnable, HRESULT runResult) : runnable_(runnable), runResult_(runResult) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid == IID_IUnknown || (runnable_ && iid == IID_IRunnableObject)) {
            *object = static_cast<IRunnableObject*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetRunningClass(LPCLSID) override { return E_NOTIMPL; }
    HRESULT Run(IBindCtx* context) override
    {
        ++runs;
        receivedContext = context;
        return runResult_;
    }
    BOOL IsRunning() override { return runs > 0; }
    HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT SetContainedObject(BOOL) override { return S_OK; }

    int runs = 0;
    IBindCtx* receivedContext = reinterpret_cast<IBindCtx*>(0x1);

private:
    bool runnable_;
    HRESULT runResult_;
};

}  // namespace

TEST(OleRun, RunsObjectsThatCanBeRun)
{
    struct Case {
        bool runnable;
        HRESULT runResult;
        HRESULT expected;
        int runs;
    };
    for (const Case& c : {Case {true, S_OK, S_OK, 1}, Case {true, E_FAIL, E_FAIL, 1}, Case {false, E_FAIL, S_OK, 0}}) {
        RunnableObject object(c.runnable, c.runResult);
        EXPECT_EQ(OleRun(&object), c.expected);
        EXPECT_EQ(object.runs, c.runs);
        if (c.runs) {
            EXPECT_EQ(object.receivedContext, nullptr);
        }
    }
    EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}
