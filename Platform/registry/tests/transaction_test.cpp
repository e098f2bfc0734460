// Transactions inside one process: commit and rollback, nesting, handles to undone keys, and what
// other threads see meanwhile.
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "registry_test_util.h"

using namespace registry_test;
using platform::registry::Transaction;

namespace {

// Opens a fresh KEY_READ handle on each call, so the answer is what the calling thread sees at
// that moment; a null UniqueKey converts to false.
bool Exists(const char* path)
{
    return static_cast<bool>(Open(HKEY_CURRENT_USER, path, KEY_READ));
}

enum class End { Commit, Abandon };

// The instantiation below runs each Ending test once per End value, so the same edits are checked
// both committed and abandoned.
class Ending : public ::testing::TestWithParam<End> {};

TEST_P(Ending, MakesEveryChangeVisibleOrNone)
{
    // Setup: a value that the transaction changes.
    UniqueKey base = Fresh("Ending");
    ASSERT_EQ(SetBytes(base.get(), "kept", REG_SZ, Bytes("before\0")), ERROR_SUCCESS);
    ASSERT_TRUE(Create(base.get(), "Removed"));

    // Exercise
    LSTATUS committed = -1;
    {
        // The registry calls up to the closing brace join this transaction; in the Abandon case
        // the destructor runs without Commit, and every edit must vanish.
        Transaction transaction;
        ASSERT_TRUE(Create(base.get(), "New\\Deep"));
        ASSERT_EQ(SetBytes(base.get(), "kept", REG_SZ, Bytes("after\0")), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteKeyA(base.get(), "Removed"), ERROR_SUCCESS);
        EXPECT_TRUE(Exists("Ending\\New\\Deep")) << "the transaction sees its own changes";
        // Only the Commit case calls Commit; Abandon leaves committed at -1, which the
        // verification never checks.
        if (GetParam() == End::Commit)
            committed = transaction.Commit();
    }

    // Verification
    bool kept = GetParam() == End::Commit;
    if (kept) {
        EXPECT_EQ(committed, ERROR_SUCCESS);
    }
    // "New" was created only as part of the nested path, so it must appear or disappear together
    // with "New\\Deep".
    EXPECT_EQ(Exists("Ending\\New\\Deep"), kept);
    EXPECT_EQ(Exists("Ending\\New"), kept);
    EXPECT_EQ(Exists("Ending\\Removed"), !kept);
    EXPECT_EQ(QueryBytes(base.get(), "kept").bytes, kept ? Bytes("after\0") : Bytes("before\0"));
    // Cleanup runs outside any transaction, so the tree does not linger for later tests in the
    // same process.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Ending");
}

INSTANTIATE_TEST_SUITE_P(Cases, Ending, ::testing::Values(End::Commit, End::Abandon));

TEST(Transactions, HandlesToUndoneKeysReportKeyDeleted)
{
    // Setup: a key created and opened inside a transaction that is then undone.
    UniqueKey undone;
    {
        Transaction transaction;
        // The handle outlives the transaction scope that created its key, which is the case under
        // test.
        undone = Create(HKEY_CURRENT_USER, "Undone");
        ASSERT_TRUE(undone);
    }
    // A new key may take the undone key's row id; the old handle must not reach it.
    UniqueKey successor = Fresh("Successor");
    ASSERT_TRUE(successor);

    // Exercise and verification
    EXPECT_EQ(SetBytes(undone.get(), "v", REG_SZ, Bytes("v\0")), ERROR_KEY_DELETED);
    // The successor must not receive the value written through the stale handle, so "v" must be
    // missing there.
    EXPECT_EQ(QueryBytes(successor.get(), "v").status, ERROR_FILE_NOT_FOUND);
    // release hands the raw handle to RegCloseKey, so closing a handle to an undone key is itself
    // checked, and the UniqueKey does not close it a second time.
    EXPECT_EQ(RegCloseKey(undone.release()), ERROR_SUCCESS);
}

TEST(Transactions, NestedScopesJoinTheOuterOne)
{
    // Setup
    RegDeleteTreeA(HKEY_CURRENT_USER, "Nested");

    // Exercise: the inner scope commits, but only the outer one publishes.
    {
        Transaction outer;
        ASSERT_TRUE(Create(HKEY_CURRENT_USER, "Nested\\Outer"));
        {
            Transaction inner;
            ASSERT_TRUE(Create(HKEY_CURRENT_USER, "Nested\\Inner"));
            // The inner Commit reports success but publishes nothing by itself; the outer Commit
            // decides.
            EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
        }
        EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);
    }

    // Verification
    EXPECT_TRUE(Exists("Nested\\Outer"));
    EXPECT_TRUE(Exists("Nested\\Inner"));
}

TEST(Transactions, InnerScopeWithoutCommitCancelsTheWhole)
{
    // Setup
    RegDeleteTreeA(HKEY_CURRENT_USER, "Cancelled");

    // Exercise
    LSTATUS afterCancel = -1, outerCommit = -1;
    {
        Transaction outer;
        ASSERT_TRUE(Create(HKEY_CURRENT_USER, "Cancelled\\Outer"));
        {
            // Leaving this scope without Commit cancels the outer transaction as well.
            Transaction inner;
            ASSERT_TRUE(Create(HKEY_CURRENT_USER, "Cancelled\\Inner"));
        }
        HKEY key = nullptr;
        // Once the inner scope is cancelled, later calls on this thread fail with ERROR_CANCELLED
        // until the outer scope ends.
        afterCancel =
            RegCreateKeyExA(HKEY_CURRENT_USER, "Cancelled\\Later", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr);
        outerCommit = outer.Commit();
    }

    // Verification
    EXPECT_EQ(afterCancel, ERROR_CANCELLED);
    EXPECT_EQ(outerCommit, ERROR_CANCELLED);
    EXPECT_FALSE(Exists("Cancelled"));
    // With the outer Transaction destroyed, calls on this thread run outside any transaction
    // again.
    EXPECT_TRUE(Create(HKEY_CURRENT_USER, "Cancelled\\Afterwards")) << "the thread works normally again";
}

TEST(Transactions, FailedCallLeavesTheTransactionGoing)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, "GoesOn");
    LSTATUS failed = -1, committed = -1;
    {
        Transaction transaction;
        ASSERT_TRUE(Create(HKEY_CURRENT_USER, "GoesOn\\First"));
        // The deletion is refused because "GoesOn" still has a subkey; the refusal must neither
        // roll back nor cancel the transaction.
        failed = RegDeleteKeyA(HKEY_CURRENT_USER, "GoesOn");  // has a subkey
        ASSERT_TRUE(Create(HKEY_CURRENT_USER, "GoesOn\\Second"));
        committed = transaction.Commit();
    }

    EXPECT_EQ(failed, ERROR_ACCESS_DENIED);
    EXPECT_EQ(committed, ERROR_SUCCESS);
    EXPECT_TRUE(Exists("GoesOn\\First"));
    EXPECT_TRUE(Exists("GoesOn\\Second"));
}

TEST(Transactions, CallsAfterCommitRunOnTheirOwn)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, "AfterCommit");
    {
        Transaction transaction;
        ASSERT_TRUE(Create(HKEY_CURRENT_USER, "AfterCommit\\In"));
        ASSERT_EQ(transaction.Commit(), ERROR_SUCCESS);
        ASSERT_TRUE(Create(HKEY_CURRENT_USER, "AfterCommit\\Out"));
        // After Commit, the object stays in scope but no longer gathers calls, so "Out" is written
        // directly; the second Commit returns the stored result.
        EXPECT_EQ(transaction.Commit(), ERROR_SUCCESS) << "a second Commit repeats the first result";
    }
    EXPECT_TRUE(Exists("AfterCommit\\In"));
    EXPECT_TRUE(Exists("AfterCommit\\Out"));
}

TEST(Transactions, AnotherThreadSeesNothingUntilTheCommit)
{
    // Setup: a reader thread that looks whenever the writer asks it to.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Visible");
    // One-shot signals from writer to reader, with two replies back, order the reader's two looks
    // against the writer's steps.
    std::promise<void> midway, committed;
    std::promise<std::pair<bool, bool>> seenMidway;
    std::promise<std::pair<bool, bool>> seenAfter;
    std::thread reader([&] {
        midway.get_future().wait();
        // Exists runs on the reader thread, which is not part of the writer's transaction, so it
        // must see neither key yet.
        seenMidway.set_value({Exists("Visible\\One"), Exists("Visible\\Two")});
        committed.get_future().wait();
        seenAfter.set_value({Exists("Visible\\One"), Exists("Visible\\Two")});
    });

    // Exercise
    {
        Transaction transaction;
        ASSERT_TRUE(Create(HKEY_CURRENT_USER, "Visible\\One"));
        ASSERT_TRUE(Create(HKEY_CURRENT_USER, "Visible\\Two"));
        midway.set_value();
        // Blocks until the reader has looked, so its look falls while the transaction is still
        // open.
        auto midwayResult = seenMidway.get_future().get();
        EXPECT_FALSE(midwayResult.first);
        EXPECT_FALSE(midwayResult.second);
        EXPECT_EQ(transaction.Commit(), ERROR_SUCCESS);
    }
    // Set only after the scope closes, so the Transaction is destroyed before the reader's second
    // look.
    committed.set_value();

    // Verification
    auto after = seenAfter.get_future().get();
    // The thread must be joined before it is destroyed, because destroying a joinable std::thread
    // terminates the program.
    reader.join();
    EXPECT_TRUE(after.first);
    EXPECT_TRUE(after.second);
}

}  // namespace
