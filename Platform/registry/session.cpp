#include "registry/session.h"

#include <thread>

#include "base/settings.h"
#include "registry/key_handles.h"
#include "registry/registry.h"

namespace platform::registry {

namespace {

// SQLite reports some contention without waiting (a WAL file being recovered by another process,
// a snapshot that went stale): the pause before trying again, which keeps such a retry from
// spinning.
constexpr std::chrono::milliseconds kRetryPause {5};

bool Busy(const Result<void>& result)
{
    return !result.Ok() && result.Error() == ERROR_TIMEOUT;
}

// Runs `attempt` until it succeeds, fails for another reason than a busy database, or the
// patience runs out.
template <typename Attempt>
Result<void> WithPatience(Attempt&& attempt)
{
    auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    for (;;) {
        Result<void> result = attempt();
        if (!Busy(result) || std::chrono::steady_clock::now() >= deadline)
            return result;
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace

Session& Session::Current()
{
    thread_local Session session;
    return session;
}

Result<Database*> Session::Connection()
{
    if (!database_) {
        std::unique_ptr<Database> opened = FLX_TRY(Database::Open(PrefixDirectory() + "/registry.db"));
        database_ = std::move(opened);
    }
    return database_.get();
}

Result<void> Session::Run(Access access, const Work& work)
{
    if (scope_.outermost)
        return RunInScope(access, work);
    return WithPatience([&] { return RunOnce(access, work); });
}

Result<void> Session::RunOnce(Access access, const Work& work)
{
    Database* connection = FLX_TRY(Connection());
    Database& database = *connection;
    // A write takes the write lock before it reads anything, so what it read stays true until it
    // commits.
    FLX_TRY(database.Execute(access == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN"));
    Store store(database);
    Result<void> result = work(store);
    if (result.Ok())
        result = database.Execute("COMMIT");
    if (!result.Ok() && database.InTransaction())
        (void)database.Execute("ROLLBACK");
    return result;
}

Result<void> Session::BeginScope()
{
    FLX_TRY(WithPatience([&]() -> Result<void> {
        Database* connection = FLX_TRY(Connection());
        return connection->Execute("BEGIN IMMEDIATE");
    }));
    Store store(*database_);
    Result<KeyId> last = store.LastKeyId();
    if (!last.Ok()) {
        (void)database_->Execute("ROLLBACK");
        return Failure {last.Error()};
    }
    scope_.begun = true;
    scope_.lastKeyIdBefore = scope_.lastKeyIdNow = last.Value();
    return {};
}

Result<void> Session::RunInScope(Access access, const Work& work)
{
    if (scope_.failure != ERROR_SUCCESS)
        return Failure {scope_.failure};
    if (!scope_.begun) {
        if (Result<void> begun = BeginScope(); !begun.Ok()) {
            Undo(begun.Error());
            return begun;
        }
    }
    Database& database = *database_;
    Store store(database);
    Result<void> result = access == Access::Read ? work(store) : RunStep(database, store, work);
    // Some failures (a full disk, an I/O error) make SQLite end the transaction itself.
    if (!database.InTransaction())
        Undo(result.Ok() ? ERROR_REGISTRY_IO_FAILED : result.Error());
    return result;
}

Result<void> Session::RunStep(Database& database, Store& store, const Work& work)
{
    FLX_TRY(database.Execute("SAVEPOINT registry_call"));
    Result<void> result = work(store);
    if (result.Ok()) {
        Result<KeyId> last = store.LastKeyId();
        if (last.Ok())
            scope_.lastKeyIdNow = last.Value();
        result = last.Ok() ? database.Execute("RELEASE registry_call") : Result<void>(Failure {last.Error()});
    }
    if (!result.Ok() && database.InTransaction()) {
        (void)database.Execute("ROLLBACK TO registry_call");
        (void)database.Execute("RELEASE registry_call");
    }
    return result;
}

void Session::Undo(DWORD reason)
{
    if (scope_.begun) {
        // Before the rollback: until it, no other connection can create a key with these ids.
        KeyHandles::The().MarkUndone(scope_.lastKeyIdBefore + 1, scope_.lastKeyIdNow);
        if (database_ && database_->InTransaction())
            (void)database_->Execute("ROLLBACK");
        scope_.begun = false;
    }
    scope_.failure = reason;
}

Result<void> Session::Flush()
{
    if (scope_.outermost)
        return {};
    Database* connection = FLX_TRY(Connection());
    // A checkpoint syncs the write-ahead log and copies it into the database file.
    return connection->Execute("PRAGMA wal_checkpoint(PASSIVE)");
}

bool Session::OpenScope(const void* scope)
{
    if (scope_.outermost)
        return false;
    scope_ = Scope {};
    scope_.outermost = scope;
    return true;
}

Result<void> Session::CommitScope(const void* scope)
{
    if (scope_.outermost != scope)
        return Failure {ERROR_INVALID_FUNCTION};
    Result<void> result;
    if (scope_.failure != ERROR_SUCCESS) {
        result = Failure {scope_.failure};
    } else if (scope_.begun) {
        result = database_->Execute("COMMIT");
        if (result.Ok())
            scope_.begun = false;
        else
            Undo(result.Error());
    }
    scope_ = Scope {};
    return result;
}

void Session::CloseScope(const void* scope)
{
    if (scope_.outermost != scope)
        return;
    Undo(ERROR_CANCELLED);
    scope_ = Scope {};
}

void Session::CancelScope()
{
    if (scope_.outermost && scope_.failure == ERROR_SUCCESS)
        Undo(ERROR_CANCELLED);
}

}  // namespace platform::registry
