// The registry across real processes: one process reads what another wrote, concurrent writers
// lose nothing, a writer killed inside a Transaction leaves all or nothing, readers never see a
// partial Transaction, and a damaged database file gives ERROR_BADDB.
//
// Each test drives the helper program registry_test_child, which reports on its standard output
// how far it has got; the two sides meet only through those lines and the database.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/settings.h"
#include "kernel/kernel.h"
#include "registry/registry.h"
#include "registry_test_util.h"
#include "testing/child_process.h"

using namespace registry_test;
using platform::testing::ChildProcess;

namespace {

constexpr const char* kChild = "registry_test_child";

std::unique_ptr<ChildProcess> StartChild(const std::vector<std::string>& arguments,
                                         const ChildProcess::Environment& environment = {})
{
    auto child = ChildProcess::Start(kChild, arguments, environment);
    EXPECT_TRUE(child) << "cannot start " << kChild;
    return child;
}

// Empty when every visible batch key under `parent` holds all `perBatch` keys; otherwise the
// first incomplete batch. `batches` receives the number of batches seen.
std::string CheckBatches(const char* parent, DWORD perBatch, DWORD& batches)
{
    batches = 0;
    UniqueKey key = Open(HKEY_CURRENT_USER, parent, KEY_READ);
    if (!key)
        return {};
    for (const std::string& batch : SubKeyNames(key.get())) {
        UniqueKey batchKey = Open(key.get(), batch, KEY_READ);
        if (!batchKey || SubKeyCount(batchKey.get()) != perBatch)
            return batch;
        ++batches;
    }
    return {};
}

TEST(Processes, ChildReadsWhatTheParentWrote)
{
    UniqueKey root = Fresh("Test");
    ASSERT_TRUE(root);
    ASSERT_TRUE(WriteSample(root.get()));

    auto child = StartChild({"check-sample"});
    ASSERT_TRUE(child);

    EXPECT_EQ(child->ReadLine(), "ok");
    EXPECT_EQ(child->Wait(), 0);
}

TEST(Processes, ParentReadsWhatAChildWrote)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, "Child");
    auto child = StartChild({"write-sample"});
    ASSERT_TRUE(child);
    ASSERT_EQ(child->ReadLine(), "written");
    ASSERT_EQ(child->Wait(), 0);

    UniqueKey root = Open(HKEY_CURRENT_USER, "Child", KEY_READ);
    ASSERT_TRUE(root);
    EXPECT_EQ(CheckSample(root.get()), "");
}

TEST(Processes, DatabaseFilesAreForTheUserOnly)
{
    ASSERT_TRUE(Create(HKEY_CURRENT_USER, "Private"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat status {};
        std::string path = platform::PrefixDirectory() + "/registry.db" + suffix;
        ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << path;
    }
}

TEST(Processes, ConcurrentWritersLoseNothing)
{
    // Setup: two children ready to write, released together.
    constexpr int kKeys = 150;
    RegDeleteTreeA(HKEY_CURRENT_USER, "Load");
    auto first = StartChild({"write-keys", "first", std::to_string(kKeys)});
    auto second = StartChild({"write-keys", "second", std::to_string(kKeys)});
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->ReadLine(), "ready");
    ASSERT_EQ(second->ReadLine(), "ready");

    // Exercise
    first->WriteLine("go");
    second->WriteLine("go");
    EXPECT_EQ(first->ReadLine(), "done");
    EXPECT_EQ(second->ReadLine(), "done");
    EXPECT_EQ(first->Wait(), 0);
    EXPECT_EQ(second->Wait(), 0);

    // Verification: every key with its value, and every increment of the shared counter.
    UniqueKey load = Open(HKEY_CURRENT_USER, "Load", KEY_READ);
    ASSERT_TRUE(load);
    EXPECT_EQ(SubKeyCount(load.get()), 2u * kKeys);
    for (const char* name : {"first", "second"}) {
        for (int i = 0; i < kKeys; ++i) {
            UniqueKey key = Open(load.get(), std::string(name) + "-" + std::to_string(i), KEY_READ);
            ASSERT_TRUE(key) << name << i;
            EXPECT_EQ(QueryBytes(key.get(), "index").bytes, std::string(reinterpret_cast<const char*>(&i), 4));
        }
    }
    DWORD counter = 0;
    EXPECT_EQ(QueryBytes(load.get(), "counter").bytes.copy(reinterpret_cast<char*>(&counter), 4), 4u);
    EXPECT_EQ(counter, 2u * kKeys);
}

TEST(Processes, WriterKilledInsideATransactionLeavesNothing)
{
    // Setup: a child inside a large transaction, everything written but not committed.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Big");
    auto child = StartChild({"big-transaction", "2000"});
    ASSERT_TRUE(child);
    ASSERT_EQ(child->ReadLine(), "written");

    // Exercise
    child->Kill();
    child->Wait();

    // Verification: none of it, and the next process uses the database normally.
    EXPECT_FALSE(Open(HKEY_CURRENT_USER, "Big", KEY_READ));
    auto writer = StartChild({"big-transaction", "10"});
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->ReadLine(), "written");
    writer->WriteLine("commit");
    EXPECT_EQ(writer->ReadLine(), "committed 0");
    EXPECT_EQ(writer->Wait(), 0);
    auto counter = StartChild({"count", "Big"});
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->ReadLine(), "count 10");
}

TEST(Processes, WriterKilledAtAnyMomentLeavesWholeTransactions)
{
    // Setup: a child committing batches without end.
    constexpr DWORD kPerBatch = 40;
    RegDeleteTreeA(HKEY_CURRENT_USER, "Killed");
    auto child = StartChild({"batches", "Killed", std::to_string(kPerBatch), "0"});
    ASSERT_TRUE(child);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(child->ReadLine(), "committed " + std::to_string(i));

    // Exercise: killed wherever it happens to be.
    child->Kill();
    child->Wait();

    // Verification
    DWORD batches = 0;
    EXPECT_EQ(CheckBatches("Killed", kPerBatch, batches), "");
    EXPECT_GE(batches, 3u);
}

TEST(Processes, ReaderSeesNothingOfATransactionUntilItsCommit)
{
    // Setup: a child that stops in the middle of each of its transactions.
    constexpr DWORD kPerBatch = 10;
    RegDeleteTreeA(HKEY_CURRENT_USER, "Paced");
    constexpr int kBatches = 3;
    auto child = StartChild({"paced-batches", "Paced", std::to_string(kPerBatch), std::to_string(kBatches)});
    ASSERT_TRUE(child);

    for (int batch = 0; batch < kBatches; ++batch) {
        // Exercise and verification: looked at in the middle, then after the commit.
        ASSERT_EQ(child->ReadLine(), "half " + std::to_string(batch));
        DWORD seen = 0;
        EXPECT_EQ(CheckBatches("Paced", kPerBatch, seen), "");
        EXPECT_EQ(seen, static_cast<DWORD>(batch));
        child->WriteLine("continue");
        ASSERT_EQ(child->ReadLine(), "committed " + std::to_string(batch));
        EXPECT_EQ(CheckBatches("Paced", kPerBatch, seen), "");
        EXPECT_EQ(seen, static_cast<DWORD>(batch + 1));
    }
    EXPECT_EQ(child->Wait(), 0);
}

TEST(Processes, PollingReaderNeverSeesAPartialTransaction)
{
    // Setup
    constexpr DWORD kPerBatch = 25;
    RegDeleteTreeA(HKEY_CURRENT_USER, "Polled");
    constexpr DWORD kBatches = 20;
    auto child = StartChild({"batches", "Polled", std::to_string(kPerBatch), std::to_string(kBatches)});
    ASSERT_TRUE(child);

    // Exercise: poll as fast as possible while the child writes.
    // A child that dies or stalls must fail the test within seconds, not hang it.
    constexpr ULONGLONG kDeadlineMs = 30000;
    const ULONGLONG started = GetTickCount64();
    DWORD seen = 0;
    int polls = 0;
    while (seen < kBatches) {
        std::string incomplete = CheckBatches("Polled", kPerBatch, seen);
        ASSERT_EQ(incomplete, "") << "after " << polls << " polls";
        ASSERT_LT(GetTickCount64() - started, kDeadlineMs) << "only " << seen << " of " << kBatches << " batches seen";
        ++polls;
    }

    // Verification
    for (DWORD batch = 0; batch < kBatches; ++batch)
        EXPECT_EQ(child->ReadLine(), "committed " + std::to_string(batch));
    EXPECT_EQ(child->Wait(), 0);
}

enum class Damage { Garbage, ForeignDatabase, DamagedPages };

class DamagedDatabase : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedDatabase, GivesErrorBadDb)
{
    // Setup: a prefix of its own whose registry.db is not a usable registry.
    std::string prefix = platform::PrefixDirectory() + "/damaged-" + std::to_string(static_cast<int>(GetParam()));
    std::filesystem::remove_all(prefix);
    std::filesystem::create_directories(prefix);
    std::string database = prefix + "/registry.db";
    ChildProcess::Environment environment = {{"FLX_PREFIX", prefix}};
    if (GetParam() == Damage::Garbage) {
        std::ofstream(database) << std::string(8192, 'G');
    } else {
        // A real database first: a registry with many pages, or one made by a foreign program.
        auto writer = StartChild({"batches", "Pages", "200", "5"}, environment);
        ASSERT_TRUE(writer);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(writer->ReadLine(), "committed " + std::to_string(i));
        ASSERT_EQ(writer->Wait(), 0);
        std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
        if (GetParam() == Damage::ForeignDatabase) {
            // Another application id in the header (offset 68).
            file.seekp(68);
            file.write("\0\0\0\x2A", 4);
        } else {
            // Every page after the first overwritten.
            file.seekp(4096);
            file << std::string(std::filesystem::file_size(database) - 4096, '\x5A');
        }
    }

    // Exercise
    auto reader = StartChild({"count", "Pages"}, environment);
    ASSERT_TRUE(reader);

    // Verification
    EXPECT_EQ(reader->ReadLine(), "status " + std::to_string(ERROR_BADDB));
    EXPECT_EQ(reader->Wait(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedDatabase,
                         ::testing::Values(Damage::Garbage, Damage::ForeignDatabase, Damage::DamagedPages));

}  // namespace
