/*
 * Keeps the process-wide map of HIC values behind one mutex. Reserve hands out a value, Insert
 * binds it to a session, Find shares the session and Take removes it for closing.
 */
#include "compression/handle_table.h"

namespace platform::compression {

HandleTable& HandleTable::Instance()
{
    // Never destroyed: threads may still use handles while the process exits.
    static auto* table = new HandleTable();
    return *table;
}

HIC HandleTable::Reserve()
{
    std::lock_guard guard(lock_);
    // The pre-increment starts at 1, so no handle is ever NULL.
    return reinterpret_cast<HIC>(++lastHandle_);
}

void HandleTable::Insert(HIC hic, std::shared_ptr<CodecSession> session)
{
    std::lock_guard guard(lock_);
    // emplace leaves an existing entry untouched if hic is already present.
    open_.emplace(hic, std::move(session));
}

std::shared_ptr<CodecSession> HandleTable::Find(HIC hic) const
{
    std::lock_guard guard(lock_);
    auto found = open_.find(hic);
    return found == open_.end() ? nullptr : found->second;
}

std::shared_ptr<CodecSession> HandleTable::Take(HIC hic)
{
    std::lock_guard guard(lock_);
    auto found = open_.find(hic);
    if (found == open_.end()) {
        return nullptr;
    }
    std::shared_ptr<CodecSession> session = std::move(found->second);
    open_.erase(found);
    return session;
}

}  // namespace platform::compression
