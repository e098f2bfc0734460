// Error objects: their fields, their interfaces, and the per-thread slot that carries them from a
// failing method to its caller.
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automation/tests/automation_test_support.h"

namespace {

using namespace automation_test;

// Any non-null GUID serves, so that a read-back can be told apart from GUID_NULL.
constexpr GUID kInterface = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// The reference count as seen from outside: one AddRef and one Release.
ULONG References(IUnknown* object)
{
    // Release returns the count after itself, which equals the count before the AddRef, so the
    // object is left as it was.
    object->AddRef();
    return object->Release();
}

// Holds one reference through each interface of a single object, so a fresh object counts 2. That
// is the baseline the later tests return to, and the destructor drops both references.
struct ErrorObject {
    ICreateErrorInfo* create = nullptr;
    IErrorInfo* info = nullptr;

    ErrorObject()
    {
        EXPECT_EQ(S_OK, CreateErrorInfo(&create));
        EXPECT_EQ(S_OK, create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)));
    }
    ~ErrorObject()
    {
        info->Release();
        create->Release();
    }
};

TEST(ErrorInfo, HandsBackCopiesOfWhatWasSet)
{
    ErrorObject error;
    ASSERT_EQ(S_OK, error.create->SetGUID(kInterface));
    ASSERT_EQ(S_OK, error.create->SetSource(const_cast<LPOLESTR>(u"Framelynx.Capture")));
    ASSERT_EQ(S_OK, error.create->SetDescription(const_cast<LPOLESTR>(u"No driver")));
    ASSERT_EQ(S_OK, error.create->SetHelpFile(const_cast<LPOLESTR>(u"help.chm")));
    ASSERT_EQ(S_OK, error.create->SetHelpContext(17));

    GUID guid = GUID_NULL;
    BSTR source = nullptr, description = nullptr, helpFile = nullptr;
    DWORD context = 0;
    EXPECT_EQ(S_OK, error.info->GetGUID(&guid));
    EXPECT_EQ(S_OK, error.info->GetSource(&source));
    EXPECT_EQ(S_OK, error.info->GetDescription(&description));
    EXPECT_EQ(S_OK, error.info->GetHelpFile(&helpFile));
    EXPECT_EQ(S_OK, error.info->GetHelpContext(&context));

    EXPECT_EQ(kInterface, guid);
    EXPECT_EQ(u"Framelynx.Capture", Text(source));
    EXPECT_EQ(u"No driver", Text(description));
    EXPECT_EQ(u"help.chm", Text(helpFile));
    EXPECT_EQ(17u, context);
    // Each getter handed back a newly allocated BSTR that the caller owns and must free.
    for (BSTR text : {source, description, helpFile})
        SysFreeString(text);
}

TEST(ErrorInfo, StartsEmptyAndANullStringClearsAField)
{
    ErrorObject error;
    GUID guid = kInterface;
    // Output pointers start as a non-null marker, so the checks prove the getters write null
    // rather than leaving the value alone.
    BSTR source = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(S_OK, error.create->SetDescription(const_cast<LPOLESTR>(u"set")));
    // Setting a null string clears the description set just before.
    ASSERT_EQ(S_OK, error.create->SetDescription(nullptr));
    BSTR description = reinterpret_cast<BSTR>(1);

    EXPECT_EQ(S_OK, error.info->GetGUID(&guid));
    EXPECT_EQ(S_OK, error.info->GetSource(&source));
    EXPECT_EQ(S_OK, error.info->GetDescription(&description));

    EXPECT_EQ(GUID_NULL, guid);
    EXPECT_EQ(nullptr, source);
    EXPECT_EQ(nullptr, description);
    EXPECT_EQ(E_INVALIDARG, error.info->GetSource(nullptr));
    EXPECT_EQ(E_INVALIDARG, error.info->GetGUID(nullptr));
    EXPECT_EQ(E_INVALIDARG, CreateErrorInfo(nullptr));
}

TEST(ErrorInfo, BothInterfacesAreOneObject)
{
    ErrorObject error;
    IUnknown* viaCreate = nullptr;
    IUnknown* viaInfo = nullptr;
    void* other = reinterpret_cast<void*>(1);

    ASSERT_EQ(S_OK, error.create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaCreate)));
    ASSERT_EQ(S_OK, error.info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaInfo)));
    EXPECT_EQ(viaCreate, viaInfo);
    // A failed query must also null the output, which is why other starts non-null.
    EXPECT_EQ(E_NOINTERFACE, error.info->QueryInterface(IID_IDispatch, &other));
    EXPECT_EQ(nullptr, other);
    // Two references come from ErrorObject, plus one from each IUnknown query.
    EXPECT_EQ(4u, References(error.info));
    viaCreate->Release();
    viaInfo->Release();
    // Counting through the other interface shows that both interfaces share one count.
    EXPECT_EQ(2u, References(error.create));
}

TEST(ErrorInfoSlot, GetHandsTheObjectOverAndClearsTheSlot)
{
    ErrorObject error;
    // The slot takes its own reference, raising the count from 2 to 3.
    ASSERT_EQ(S_OK, SetErrorInfo(0, error.info));
    EXPECT_EQ(3u, References(error.info));

    IErrorInfo* taken = nullptr;
    EXPECT_EQ(S_OK, GetErrorInfo(0, &taken));
    EXPECT_EQ(error.info, taken);
    EXPECT_EQ(3u, References(error.info));  // the slot's reference now belongs to the caller
    taken->Release();

    IErrorInfo* again = reinterpret_cast<IErrorInfo*>(1);
    // The first Get emptied the slot, so a second Get finds nothing, returns S_FALSE and nulls the
    // output.
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, &again));
    EXPECT_EQ(nullptr, again);
}

TEST(ErrorInfoSlot, SettingReplacesAndNullClears)
{
    ErrorObject first, second;
    ASSERT_EQ(S_OK, SetErrorInfo(0, first.info));
    ASSERT_EQ(S_OK, SetErrorInfo(0, second.info));
    // Replacing releases the slot's reference to the first object, bringing it back to 2.
    EXPECT_EQ(2u, References(first.info));
    EXPECT_EQ(3u, References(second.info));

    ASSERT_EQ(S_OK, SetErrorInfo(0, nullptr));
    EXPECT_EQ(2u, References(second.info));
    IErrorInfo* taken = nullptr;
    EXPECT_EQ(S_FALSE, GetErrorInfo(0, &taken));

    // The first argument must be 0, and any other value is refused.
    EXPECT_EQ(E_INVALIDARG, SetErrorInfo(1, first.info));
    EXPECT_EQ(E_INVALIDARG, GetErrorInfo(1, &taken));
    EXPECT_EQ(E_INVALIDARG, GetErrorInfo(0, nullptr));
}

TEST(ErrorInfoSlot, EachThreadHasItsOwnSlotReleasedWhenTheThreadEnds)
{
    ErrorObject mine, theirs;
    ASSERT_EQ(S_OK, SetErrorInfo(0, mine.info));

    std::thread other([&theirs] {
        IErrorInfo* seen = nullptr;
        EXPECT_EQ(S_FALSE, GetErrorInfo(0, &seen));  // the main thread's object is not visible
        EXPECT_EQ(S_OK, SetErrorInfo(0, theirs.info));
    });
    other.join();

    EXPECT_EQ(2u, References(theirs.info));  // released at the thread's end
    IErrorInfo* taken = nullptr;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &taken));
    // The other thread's Set did not touch this thread's slot.
    EXPECT_EQ(mine.info, taken);
    taken->Release();
}

TEST(ErrorInfo, MayBeSharedByThreads)
{
    constexpr int kThreads = 4, kRounds = 500;
    ErrorObject error;
    // The latch holds every thread until all four have built their strings, so their rounds
    // overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&error, &start, t] {
            // "thread " plus one digit is 8 characters, so any description read back has that
            // length whichever thread wrote it last.
            const std::u16string mine = u"thread " + std::u16string(1, static_cast<char16_t>(u'0' + t));
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                // The AddRef and Release around each round make the threads count references on
                // the shared object at the same time.
                error.info->AddRef();
                EXPECT_EQ(S_OK, error.create->SetDescription(const_cast<LPOLESTR>(mine.c_str())));
                BSTR description = nullptr;
                EXPECT_EQ(S_OK, error.info->GetDescription(&description));
                EXPECT_EQ(8u, SysStringLen(description));
                SysFreeString(description);
                EXPECT_EQ(S_OK, SetErrorInfo(0, error.info));
                error.info->Release();
            }
            // Each thread empties its own slot, so the count ends back at the baseline of 2.
            EXPECT_EQ(S_OK, SetErrorInfo(0, nullptr));
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(2u, References(error.info));
}

}  // namespace
