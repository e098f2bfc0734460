// One library used from several threads at once: descriptions handed out and released, the
// dispatch view's inherited members resolved on first use, references counted, while the thread
// that loaded the library lets go of it.
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture_sample.h"
#include "typelib_test_support.h"

namespace {

using typelib_test::Ref;

constexpr int kThreads = 4;
constexpr int kRounds = 50;

TEST(TypeLibThreads, ConcurrentBrowsingSharesOneLibrary)
{
    // Setup: a freshly loaded library whose dispatch views have not been used yet.
    Ref<ITypeLib> library = typelib_test::LoadSample();
    ASSERT_TRUE(library);
    std::latch start(kThreads + 1);
    std::vector<std::thread> threads;
    std::vector<size_t> answered(kThreads, 0);

    // Exercise: every thread takes its own references and browses; the main thread drops its own.
    for (int t = 0; t < kThreads; ++t) {
        library->AddRef();
        ITypeLib* own = library.get();
        threads.emplace_back([&, own, t] {
            Ref<ITypeLib> mine(own);
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                Ref<ITypeInfo> capture;
                if (FAILED(mine->GetTypeInfoOfGuid(IID_ISampleCapture, capture.put())))
                    continue;
                TYPEATTR* attr = nullptr;
                if (SUCCEEDED(capture->GetTypeAttr(&attr))) {
                    answered[t] += attr->cFuncs == 24;
                    capture->ReleaseTypeAttr(attr);
                }
                FUNCDESC* desc = nullptr;
                if (SUCCEEDED(capture->GetFuncDesc(round % 24, &desc)))
                    capture->ReleaseFuncDesc(desc);
            }
            answered[t] += typelib_test::BrowseEverything(mine.get()) > 0;
        });
    }
    library.Reset();
    start.arrive_and_wait();
    for (std::thread& thread : threads)
        thread.join();

    // Verification: every thread saw the whole dispatch view every time.
    for (size_t count : answered)
        EXPECT_EQ(count, static_cast<size_t>(kRounds + 1));
}

TEST(TypeLibThreads, ConcurrentLoadsAndInvokesOfTheStandardLibrary)
{
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> loaded(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                Ref<ITypeLib> standard;
                if (LoadRegTypeLib(LIBID_stdole, 2, 0, 0, standard.put()) == S_OK && standard->GetTypeInfoCount() == 2)
                    ++loaded[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int count : loaded)
        EXPECT_EQ(count, kRounds);
}

}  // namespace
