/*
 * Ties a scoped transaction object to the calling thread's session. Construction opens a scope,
 * and only the outermost scope commits it or closes it. An inner scope that ends without Commit
 * cancels the whole transaction. Commit stores its result, so a repeated call returns the same
 * result. Every method aborts when it runs on a thread other than the one that made the object.
 */
#include <cstdio>
#include <cstdlib>

#include "registry/registry.h"
#include "registry/session.h"

namespace platform::registry {

Transaction::Transaction()
    : session_(&Session::Current()), owner_(std::this_thread::get_id()), outermost_(session_->OpenScope(this))
{
}

Transaction::~Transaction()
{
    CheckOwner();
    if (outermost_)
        session_->CloseScope(this);
    else if (!finished_)
        session_->CancelScope();
}

LSTATUS Transaction::Commit()
{
    CheckOwner();
    if (finished_)
        return result_;
    finished_ = true;
    if (outermost_) {
        Result<void> committed = session_->CommitScope(this);
        result_ = static_cast<LSTATUS>(committed.Error());
    } else {
        result_ = static_cast<LSTATUS>(session_->ScopeFailure());
    }
    return result_;
}

void Transaction::CheckOwner() const
{
    // Another thread's session is not ours to touch: carrying on would corrupt both threads'
    // transactions.
    if (std::this_thread::get_id() != owner_) {
        std::fprintf(stderr, "platform::registry::Transaction used on a thread that did not make it\n");
        std::abort();
    }
}

}  // namespace platform::registry
