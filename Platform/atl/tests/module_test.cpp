// The module and its class objects: DllGetClassObject's rules, the lock passages of a class
// object and LockServer, DllCanUnloadNow, DllMain, unload (termination list, class objects,
// shut-down), registration order, and the module's own identity.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/result_names.h"

#include "test_objects.h"

namespace atl_test {
namespace {

inline constexpr CLSID CLSID_Sample = {0x5A7E1001, 0x41C2, 0x4F60, {0x9B, 0x1E, 0x3C, 0x52, 0x7D, 0x10, 0x10, 0x01}};
inline constexpr CLSID CLSID_Solitary = {0x5A7E1002, 0x41C2, 0x4F60, {0x9B, 0x1E, 0x3C, 0x52, 0x7D, 0x10, 0x10, 0x02}};
// CLSID_Unknown is in neither class of the fixture's table.
inline constexpr CLSID CLSID_Unknown = {0x5A7E10FF, 0x41C2, 0x4F60, {0x9B, 0x1E, 0x3C, 0x52, 0x7D, 0x10, 0x10, 0xFF}};

// A module of the test's own, with two classes.
class ClassObjects : public ::testing::Test {
protected:
    // Declared before module_, so the table is built before the module that is handed it.
    // Reordering these two members would give the module an unbuilt table.
    ClassEntry entries_[2] = {ClassEntryFor<Sample>(CLSID_Sample), ClassEntryFor<Solitary>(CLSID_Solitary)};
    Module module_ {entries_};

    RefPtr<IClassFactory> Factory()
    {
        RefPtr<IClassFactory> factory;
        EXPECT_HRESULT_EQ(module_.GetClassObject(CLSID_Sample, IID_IClassFactory, factory.PutVoid()), S_OK);
        return factory;
    }
};

// --- DllGetClassObject ----------------------------------------------------------------------------

struct GetClassObjectCase {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    // When set, the call gets a null out pointer instead of &out.
    bool nullOut;
    HRESULT result;
};

const GetClassObjectCase kGetClassObjectCases[] = {
    {"ClassFactory", &CLSID_Sample, &IID_IClassFactory, false, S_OK},
    {"Unknown", &CLSID_Sample, &IID_IUnknown, false, S_OK},
    {"OtherClass", &CLSID_Solitary, &IID_IClassFactory, false, S_OK},
    {"NoSuchClass", &CLSID_Unknown, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
    {"NoOtherInterface", &CLSID_Sample, &IID_IFirst, false, E_NOINTERFACE},
    {"NullOutPointer", &CLSID_Sample, &IID_IClassFactory, true, E_POINTER},
};

class GetClassObject : public ClassObjects, public ::testing::WithParamInterface<GetClassObjectCase> {};

TEST_P(GetClassObject, AnswersByTheRules)
{
    const GetClassObjectCase& test = GetParam();
    // Starts as a non-null sentinel, so a failing call has to null it for the check below to pass.
    void* out = reinterpret_cast<void*>(0x1);

    HRESULT result = module_.GetClassObject(*test.clsid, *test.iid, test.nullOut ? nullptr : &out);

    EXPECT_EQ(result, test.result);
    if (test.nullOut)
        return;
    EXPECT_EQ(out != nullptr, SUCCEEDED(test.result));
    // A class object held by a client locks the module once; a failed request takes no lock.
    EXPECT_EQ(module_.LockCount(), SUCCEEDED(test.result) ? 1 : 0) << "a client's class object locks the module";
    if (out)
        static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(module_.LockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, GetClassObject, ::testing::ValuesIn(kGetClassObjectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClassObjects, EachClassHasOneClassObject)
{
    RefPtr<IClassFactory> first = Factory();
    RefPtr<IClassFactory> second = Factory();
    RefPtr<IClassFactory> other;
    ASSERT_HRESULT_EQ(module_.GetClassObject(CLSID_Solitary, IID_IClassFactory, other.PutVoid()), S_OK);

    // Both requests give the one cached class object, and the other class has its own.
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_NE(first.Get(), other.Get());
}

TEST_F(ClassObjects, ThreadsAskingAtOnceGetTheSameClassObjectAndBalanceTheLocks)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read only after every join.
    std::vector<IClassFactory*> seen(kThreads, nullptr);
    std::atomic<int> failures {0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                RefPtr<IClassFactory> factory;
                if (module_.GetClassObject(CLSID_Sample, IID_IClassFactory, factory.PutVoid()) != S_OK)
                    ++failures;
                else if (!seen[t])
                    seen[t] = factory.Get();
                else if (seen[t] != factory.Get())
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures, 0);
    for (IClassFactory* factory : seen)
        EXPECT_EQ(factory, seen[0]);
    // 4 threads take and drop the same class object 200 times each, and every lock taken is given
    // back.
    EXPECT_EQ(module_.LockCount(), 0);
}

TEST_F(ClassObjects, NothingIsHandedOutAfterShutDown)
{
    module_.Terminate();
    void* out = reinterpret_cast<void*>(0x1);

    EXPECT_TRUE(module_.IsShutDown());
    // Shut-down is checked before the out pointer, so even a null pointer gets E_UNEXPECTED.
    EXPECT_HRESULT_EQ(module_.GetClassObject(CLSID_Sample, IID_IClassFactory, &out), E_UNEXPECTED);
    EXPECT_HRESULT_EQ(module_.GetClassObject(CLSID_Sample, IID_IClassFactory, nullptr), E_UNEXPECTED);
}

// --- The class object -----------------------------------------------------------------------------

TEST_F(ClassObjects, ClientReferencesLockTheModuleOncePerPassageBetweenOneAndTwo)
{
    // The module's table holds one reference, so this brings the count to 2. The lock is taken
    // when the count goes from 1 to 2 and dropped when it falls back: AddRef twice gives 4, two
    // releases give 2, still one lock, and Reset leaves 1 and no lock.
    RefPtr<IClassFactory> factory = Factory();  // the table's reference and this one
    EXPECT_EQ(module_.LockCount(), 1);
    EXPECT_HRESULT_EQ(module_.CanUnloadNow(), S_FALSE);

    factory->AddRef();
    factory->AddRef();
    EXPECT_EQ(module_.LockCount(), 1);
    factory->Release();
    factory->Release();
    EXPECT_EQ(module_.LockCount(), 1);

    factory.Reset();
    EXPECT_EQ(module_.LockCount(), 0);
    EXPECT_HRESULT_EQ(module_.CanUnloadNow(), S_OK);

    factory = Factory();
    EXPECT_EQ(module_.LockCount(), 1);
    factory.Reset();
    EXPECT_EQ(module_.LockCount(), 0);
}

TEST_F(ClassObjects, LockServerLocksAndUnlocksTheModule)
{
    IClassFactory* factory = Factory().Detach();
    // LockServer(TRUE) adds a lock that Release does not undo, so the module still cannot unload
    // after the count returns to the table's one reference.
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_HRESULT_EQ(module_.CanUnloadNow(), S_FALSE);

    RefPtr<IClassFactory> again = Factory();
    EXPECT_HRESULT_EQ(again->LockServer(TRUE), S_OK);
    // Three locks: the earlier LockServer, the new client reference, and this LockServer. Two
    // LockServer(FALSE) calls and the Reset bring it back to 0.
    EXPECT_EQ(module_.LockCount(), 3);
    EXPECT_HRESULT_EQ(again->LockServer(FALSE), S_OK);
    EXPECT_HRESULT_EQ(again->LockServer(FALSE), S_OK);
    again.Reset();

    EXPECT_EQ(module_.LockCount(), 0);
    EXPECT_HRESULT_EQ(module_.CanUnloadNow(), S_OK);
}

TEST_F(ClassObjects, AnswersOnlyIUnknownAndIClassFactory)
{
    RefPtr<IClassFactory> factory = Factory();
    for (const IID* iid : {&IID_IFirst, &IID_IDispatch, &IID_IConnectionPointContainer}) {
        void* out = reinterpret_cast<void*>(0x1);
        // The sentinel proves that a refused interface nulls the out pointer.
        EXPECT_HRESULT_EQ(factory->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    RefPtr<IUnknown> identity;
    EXPECT_HRESULT_EQ(factory->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(factory.Get()));
}

struct CreateInstanceCase {
    const char* name;
    const CLSID* clsid;
    bool withOuter;
    const IID* iid;
    HRESULT result;
};

const CreateInstanceCase kCreateInstanceCases[] = {
    {"Plain", &CLSID_Sample, false, &IID_ISecond, S_OK},
    {"Aggregated", &CLSID_Sample, true, &IID_IUnknown, S_OK},
    {"OuterWithAnotherInterface", &CLSID_Sample, true, &IID_IFirst, CLASS_E_NOAGGREGATION},
    {"NotAggregatable", &CLSID_Solitary, true, &IID_IUnknown, CLASS_E_NOAGGREGATION},
    {"UnknownInterface", &CLSID_Solitary, false, &IID_ISecond, E_NOINTERFACE},
};

class CreateInstanceRules : public ClassObjects, public ::testing::WithParamInterface<CreateInstanceCase> {};

TEST_P(CreateInstanceRules, GiveTheObjectOrTheFailure)
{
    const CreateInstanceCase& test = GetParam();
    RefPtr<IClassFactory> factory;
    ASSERT_HRESULT_EQ(module_.GetClassObject(*test.clsid, IID_IClassFactory, factory.PutVoid()), S_OK);
    RefPtr<Object<Solitary>> outerObject;
    ASSERT_HRESULT_EQ(Object<Solitary>::New(outerObject), S_OK);
    IUnknown* outer = test.withOuter ? static_cast<IFirst*>(outerObject.Get()) : nullptr;

    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(outer, *test.iid, &out), test.result);

    EXPECT_EQ(out != nullptr, SUCCEEDED(test.result));
    if (out)
        static_cast<IUnknown*>(out)->Release();
    // A null out pointer is refused in every case, before the outer object or the interface is
    // looked at.
    EXPECT_HRESULT_EQ(factory->CreateInstance(outer, *test.iid, nullptr), E_POINTER);
    EXPECT_EQ(Controls().live, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CreateInstanceRules, ::testing::ValuesIn(kCreateInstanceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Start-up and unload --------------------------------------------------------------------------

TEST_F(ClassObjects, DllMainRefusesTheAttachOnlyAfterAFailedStartUp)
{
    EXPECT_EQ(module_.DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
    module_.SetStartupFailed();
    // Only a failed start-up makes the attach fail; detach still succeeds.
    EXPECT_EQ(module_.DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), FALSE);
    EXPECT_EQ(module_.DllMain(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
}

TEST_F(ClassObjects, UnloadRunsTheTerminationListOnceLastFirstAndReleasesTheClassObjects)
{
    std::vector<int> ran;
    auto record = [](void* argument) {
        auto* entry = static_cast<std::pair<std::vector<int>*, int>*>(argument);
        entry->first->push_back(entry->second);
    };
    std::pair<std::vector<int>*, int> one {&ran, 1};
    std::pair<std::vector<int>*, int> two {&ran, 2};
    module_.AddTermination(record, &one);
    module_.AddTermination(record, &two);
    IClassFactory* factory = Factory().Detach();
    // Detach kept the client reference. One more AddRef makes 3, and this Release brings it back
    // to 2.
    factory->AddRef();  // a count of 3: the table's, and two of ours
    EXPECT_EQ(factory->Release(), 2u);

    module_.Terminate();

    // The terminations run in reverse order of addition, and the list is emptied.
    EXPECT_EQ(ran, (std::vector<int> {2, 1}));
    EXPECT_EQ(module_.PendingTerminations(), 0u);
    EXPECT_EQ(factory->Release(), 0u) << "the table's reference went at unload";
    // A second unload runs nothing more, because the list was emptied.
    module_.Terminate();
    EXPECT_EQ(ran.size(), 2u);
}

// --- Registration and identity --------------------------------------------------------------------

std::vector<std::string>& RegistrationLog()
{
    // One log shared by every Registered instantiation, built on first use.
    static std::vector<std::string> log;
    return log;
}

template <int N, HRESULT Result>
class Registered : public Solitary {
public:
    // Logs the direction and N, then returns the Result the instantiation was given.
    static HRESULT UpdateRegistry(BOOL write)
    {
        RegistrationLog().push_back((write ? "write " : "remove ") + std::to_string(N));
        return Result;
    }

protected:
    ~Registered() = default;
};

TEST(ModuleRegistration, RunsEachClassesRoutineInTableOrderAndStopsAtAFailure)
{
    ClassEntry entries[] = {ClassEntryFor<Registered<1, S_OK>>(CLSID_Sample),
                            ClassEntryFor<Solitary>(CLSID_Unknown),  // has no routine
                            ClassEntryFor<Registered<2, E_ACCESSDENIED>>(CLSID_Solitary),
                            ClassEntryFor<Registered<3, S_OK>>(CLSID_Unknown)};
    Module module(entries);
    // Cleared because the log is static and shared.
    RegistrationLog().clear();

    // Registration runs in table order. Solitary has no routine and is skipped. Class 2 fails with
    // E_ACCESSDENIED, so class 3 is never reached. Unregistration walks the same order and stops
    // at the same class.
    EXPECT_HRESULT_EQ(module.RegisterServer(FALSE), E_ACCESSDENIED);
    EXPECT_HRESULT_EQ(module.UnregisterServer(FALSE), E_ACCESSDENIED);

    EXPECT_EQ(RegistrationLog(), (std::vector<std::string> {"write 1", "write 2", "remove 1", "remove 2"}));
}

TEST(ModuleIdentity, IsTheFileTheTemplatesAreCompiledInto)
{
    std::string path;

    ASSERT_HRESULT_EQ(ThisModule().FileName(path), S_OK);

    EXPECT_NE(ThisModule().Instance(), nullptr);
    // The templates are compiled into the test executable, so the module's file is the process's
    // executable, read here through /proc/self/exe.
    EXPECT_EQ(std::filesystem::path(path), std::filesystem::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace atl_test
