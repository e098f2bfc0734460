// One thread's way into the registry database: its connection, and the Transaction it may be in.
//
// Every registry function hands its work to Session::Current().Run(), which makes it atomic:
// outside a Transaction each call is one database transaction of its own (a write takes the
// database's write lock at once, so two writers never interleave, and is retried while another
// connection holds the lock); inside one it joins the Transaction's database transaction as a
// savepoint, so that a failed call leaves no trace and the rest goes on.
//
// Each thread has its own session and connection, opened at its first registry call and closed
// when the thread ends: a Transaction on one thread never captures another thread's calls, and
// readers on other threads keep reading the last committed state meanwhile. A session is only
// ever touched by its own thread, so it needs no lock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/result.h"
#include "registry/database.h"
#include "registry/store.h"

namespace platform::registry {

enum class Access { Read, Write };

// How long a call keeps trying to get at a database that other connections hold locked, over
// several busy time-outs, before it gives up with ERROR_TIMEOUT.
constexpr std::chrono::seconds kLockPatience {60};

class Session {
public:
    using Work = std::function<Result<void>(Store&)>;

    // The calling thread's session.
    static Session& Current();

    // Runs `work` atomically (see above). `work` may run more than once when the database was
    // busy, each time from the start: it must assign its results, not accumulate them.
    [[nodiscard]] Result<void> Run(Access access, const Work& work);
    // Makes every committed change durable; nothing to do inside a Transaction.
    [[nodiscard]] Result<void> Flush();

    // Transaction scopes. The first scope opened becomes the outermost and owns the database
    // transaction; later ones join it.
    [[nodiscard]] bool OpenScope(const void* scope);
    [[nodiscard]] Result<void> CommitScope(const void* scope);
    // The outermost scope ends: anything not committed is undone.
    void CloseScope(const void* scope);
    // An inner scope ended without committing: the whole transaction is undone.
    void CancelScope();
    [[nodiscard]] DWORD ScopeFailure() const { return scope_.failure; }

private:
    struct Scope {
        const void* outermost = nullptr;
        bool begun = false;         // the database transaction is open
        KeyId lastKeyIdBefore = 0;  // key ids above this one were created inside
        KeyId lastKeyIdNow = 0;
        DWORD failure = ERROR_SUCCESS;
    };

    Session() = default;

    [[nodiscard]] Result<Database*> Connection();
    [[nodiscard]] Result<void> RunOnce(Access access, const Work& work);
    [[nodiscard]] Result<void> RunInScope(Access access, const Work& work);
    // Opens the scope's database transaction, at its first call.
    [[nodiscard]] Result<void> BeginScope();
    // One write call inside the scope, as a savepoint.
    [[nodiscard]] Result<void> RunStep(Database& database, Store& store, const Work& work);
    // Rolls the scope's transaction back, leaves the handles to keys it created reporting
    // ERROR_KEY_DELETED, and records `reason` as the scope's failure.
    void Undo(DWORD reason);

    std::unique_ptr<Database> database_;
    Scope scope_;
};

}  // namespace platform::registry
