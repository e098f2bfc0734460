// Loads, lookups and frees from several threads at once: the counts stay right (one attach, one
// detach per time the library was actually loaded, nothing left loaded) and every lookup sees a
// whole module.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.h"
#include "test_library_ids.h"

using namespace module_test;

namespace {

size_t Occurrences(const std::string& text, const std::string& word)
{
    size_t count = 0;
    // The search resumes one character past each hit, so every match is counted, overlapping ones
    // included; for example, "attach;attach;" holds "attach;" twice, and "detach;" never counts as
    // "attach;".
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

TEST(ModuleConcurrency, ThreadsLoadLookUpAndFreeTogether)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    ClearLog();
    std::vector<std::thread> threads;
    // Each thread counts into its own slot, so the counters need no locking, and the main thread
    // reads them only after every join.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                // Every third round of each thread is a data-file load, offset by the thread
                // number, so data-file and real loads of the same library interleave; thread 0
                // takes rounds 0, 3, 6…, and thread 1 takes rounds 2, 5, 8….
                DWORD flags = (round + t) % 3 == 0 ? LOAD_LIBRARY_AS_DATAFILE : 0;
                HMODULE module = LoadLibraryExA(kLibrary, nullptr, flags);
                if (!module) {
                    ++failures[t];
                    continue;
                }
                WCHAR text[16];
                HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(IDR_RAW), RT_RCDATA);
                auto* data = found ? static_cast<const uint8_t*>(LoadResource(module, found)) : nullptr;
                if (!data || data[0] != 0x34 || LoadStringW(module, IDS_HELLO, text, 16) != 5)
                    ++failures[t];
                if (!FreeLibrary(module))
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_FALSE(IsLoaded(kLibrary));
    const std::string log = Log();
    // Real loads from different threads can overlap, so attaches can be fewer than real loads.
    // Each attach must still be matched by one detach and one constructor run, so the library came
    // in and went out whole each time.
    EXPECT_GE(Occurrences(log, "attach;"), 1u);
    EXPECT_EQ(Occurrences(log, "attach;"), Occurrences(log, "detach;"));
    EXPECT_EQ(Occurrences(log, "constructed;"), Occurrences(log, "attach;"));
}

}  // namespace
