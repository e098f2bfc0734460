#include "registry/store.h"

#include <algorithm>

#include "registry/registry.h"

namespace platform::registry {

namespace {

constexpr const char* kFindKey = "SELECT parent FROM registry_keys WHERE id = ?1";
constexpr const char* kFindChild = "SELECT id FROM registry_keys WHERE parent = ?1 AND folded = ?2";
constexpr const char* kAddChild = "INSERT INTO registry_keys(parent, name, folded, written) VALUES(?1, ?2, ?3, ?4)";
constexpr const char* kHasChildren = "SELECT 1 FROM registry_keys WHERE parent = ?1 LIMIT 1";
constexpr const char* kTouch = "UPDATE registry_keys SET written = ?2 WHERE id = ?1";
// The subtree of ?1, the key included; rows are collected before any is deleted.
#define FLX_SUBTREE                                                                                                    \
    "WITH RECURSIVE subtree(id) AS (SELECT ?1 UNION ALL"                                                               \
    " SELECT registry_keys.id FROM registry_keys JOIN subtree ON registry_keys.parent = subtree.id) "
constexpr const char* kDeleteTreeValues =
    FLX_SUBTREE "DELETE FROM registry_values WHERE key IN (SELECT id FROM subtree)";
constexpr const char* kDeleteTreeKeys =
    FLX_SUBTREE "DELETE FROM registry_keys WHERE id IN (SELECT id FROM subtree) AND id <> ?2";
#undef FLX_SUBTREE
constexpr const char* kValue = "SELECT name, type, data FROM registry_values WHERE key = ?1 AND folded = ?2";
// Setting an existing value keeps its place in the enumeration order and its name's case.
constexpr const char* kSetValue =
    "INSERT INTO registry_values(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data";
constexpr const char* kDeleteValue = "DELETE FROM registry_values WHERE key = ?1 AND folded = ?2";
constexpr const char* kSubKeyAt =
    "SELECT name, written FROM registry_keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2";
constexpr const char* kValueAt =
    "SELECT name, type, data FROM registry_values WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2";
constexpr const char* kSubKeyInfo =
    "SELECT count(*), coalesce(max(length(name)), 0) FROM registry_keys WHERE parent = ?1";
constexpr const char* kValueInfo =
    "SELECT type, length(data), substr(data, -2), length(name) FROM registry_values WHERE key = ?1";
constexpr const char* kWritten = "SELECT written FROM registry_keys WHERE id = ?1";
constexpr const char* kLastKeyId = "SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'registry_keys'";

DWORD ClampToDword(int64_t value)
{
    return value < 0 ? 0 : value > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<DWORD>(value);
}

StoredValue ReadValue(const Statement& row)
{
    return {std::string(row.Bytes(0)), static_cast<DWORD>(row.Integer(1)), std::string(row.Bytes(2))};
}

}  // namespace

size_t QueriedSize(DWORD type, size_t size, std::string_view tail)
{
    auto endsWithNul = [&](size_t count) {
        if (tail.size() < count)
            return false;
        for (size_t i = tail.size() - count; i < tail.size(); ++i)
            if (tail[i] != '\0')
                return false;
        return true;
    };
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return endsWithNul(1) ? size : size + 1;
    if (type == REG_MULTI_SZ)
        return endsWithNul(2) ? size : endsWithNul(1) ? size + 1 : size + 2;
    return size;
}

Result<Store::Presence> Store::Find(KeyId key)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kFindKey);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    Statement query(prepared.Value());
    Result<bool> row = query.Bind(1, key).Step();
    if (!row.Ok())
        return Failure {row.Error()};
    if (!row.Value())
        return Presence::Absent;
    return query.IsNull(0) ? Presence::Root : Presence::SubKey;
}

Result<std::optional<KeyId>> Store::Parent(KeyId key)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kFindKey);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    Statement query(prepared.Value());
    Result<bool> row = query.Bind(1, key).Step();
    if (!row.Ok())
        return Failure {row.Error()};
    if (!row.Value() || query.IsNull(0))
        return std::optional<KeyId>();
    return std::optional<KeyId>(query.Integer(0));
}

Result<std::optional<KeyId>> Store::FindChild(KeyId parent, std::string_view folded)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kFindChild);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    Statement query(prepared.Value());
    Result<bool> row = query.Bind(1, parent).Bind(2, folded).Step();
    if (!row.Ok())
        return Failure {row.Error()};
    if (!row.Value())
        return std::optional<KeyId>();
    return std::optional<KeyId>(query.Integer(0));
}

Result<KeyId> Store::AddChild(KeyId parent, std::string_view name, std::string_view folded)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kAddChild);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    Statement insert(prepared.Value());
    if (Result<void> done = insert.Bind(1, parent).Bind(2, name).Bind(3, folded).Bind(4, FileTimeNow()).Run();
        !done.Ok())
        return Failure {done.Error()};
    return database_.LastInsertId();
}

Result<bool> Store::HasChildren(KeyId key)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kHasChildren);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    Statement query(prepared.Value());
    return query.Bind(1, key).Step();
}

Result<void> Store::DeleteTree(KeyId key, Removal removal)
{
    Result<sqlite3_stmt*> values = database_.Prepare(kDeleteTreeValues);
    if (!values.Ok())
        return Failure {values.Error()};
    if (Result<void> done = Statement(values.Value()).Bind(1, key).Run(); !done.Ok())
        return done;
    Result<sqlite3_stmt*> keys = database_.Prepare(kDeleteTreeKeys);
    if (!keys.Ok())
        return Failure {keys.Error()};
    KeyId kept = removal == Removal::WholeKey ? 0 : key;
    return Statement(keys.Value()).Bind(1, key).Bind(2, kept).Run();
}

Result<void> Store::Touch(KeyId key)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kTouch);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    return Statement(prepared.Value()).Bind(1, key).Bind(2, FileTimeNow()).Run();
}

Result<std::optional<StoredValue>> Store::Value(KeyId key, std::string_view folded)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kValue);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    Statement query(prepared.Value());
    Result<bool> row = query.Bind(1, key).Bind(2, folded).Step();
    if (!row.Ok())
        return Failure {row.Error()};
    if (!row.Value())
        return std::optional<StoredValue>();
    return std::optional<StoredValue>(ReadValue(query));
}

Result<void> Store::SetValue(KeyId key, std::string_view name, std::string_view folded, DWORD type,
                             std::string_view data)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kSetValue);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    return Statement(prepared.Value())
        .Bind(1, key)
        .Bind(2, name)
        .Bind(3, folded)
        .Bind(4, int64_t {type})
        .Bind(5, data)
        .Run();
}

Result<bool> Store::DeleteValue(KeyId key, std::string_view folded)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kDeleteValue);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    if (Result<void> done = Statement(prepared.Value()).Bind(1, key).Bind(2, folded).Run(); !done.Ok())
        return Failure {done.Error()};
    return database_.Changes() > 0;
}

Result<std::optional<StoredSubKey>> Store::SubKeyAt(KeyId key, DWORD index)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kSubKeyAt);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    Statement query(prepared.Value());
    Result<bool> row = query.Bind(1, key).Bind(2, int64_t {index}).Step();
    if (!row.Ok())
        return Failure {row.Error()};
    if (!row.Value())
        return std::optional<StoredSubKey>();
    return std::optional<StoredSubKey>(StoredSubKey {std::string(query.Bytes(0)), query.Integer(1)});
}

Result<std::optional<StoredValue>> Store::ValueAt(KeyId key, DWORD index)
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kValueAt);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    Statement query(prepared.Value());
    Result<bool> row = query.Bind(1, key).Bind(2, int64_t {index}).Step();
    if (!row.Ok())
        return Failure {row.Error()};
    if (!row.Value())
        return std::optional<StoredValue>();
    return std::optional<StoredValue>(ReadValue(query));
}

Result<KeyInfo> Store::Info(KeyId key)
{
    KeyInfo info;
    {
        Result<sqlite3_stmt*> prepared = database_.Prepare(kWritten);
        if (!prepared.Ok())
            return Failure {prepared.Error()};
        Statement query(prepared.Value());
        Result<bool> row = query.Bind(1, key).Step();
        if (!row.Ok())
            return Failure {row.Error()};
        if (!row.Value())
            return Failure {ERROR_KEY_DELETED};
        info.written = query.Integer(0);
    }
    {
        Result<sqlite3_stmt*> prepared = database_.Prepare(kSubKeyInfo);
        if (!prepared.Ok())
            return Failure {prepared.Error()};
        Statement query(prepared.Value());
        Result<bool> row = query.Bind(1, key).Step();
        if (!row.Ok())
            return Failure {row.Error()};
        info.subKeys = ClampToDword(query.Integer(0));
        info.maxSubKeyLength = ClampToDword(query.Integer(1));
    }
    Result<sqlite3_stmt*> prepared = database_.Prepare(kValueInfo);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    Statement query(prepared.Value());
    query.Bind(1, key);
    for (;;) {
        Result<bool> row = query.Step();
        if (!row.Ok())
            return Failure {row.Error()};
        if (!row.Value())
            break;
        size_t size =
            QueriedSize(static_cast<DWORD>(query.Integer(0)), static_cast<size_t>(query.Integer(1)), query.Bytes(2));
        ++info.values;
        info.maxValueLength = std::max(info.maxValueLength, ClampToDword(static_cast<int64_t>(size)));
        info.maxValueNameLength = std::max(info.maxValueNameLength, ClampToDword(query.Integer(3)));
    }
    return info;
}

Result<KeyId> Store::LastKeyId()
{
    Result<sqlite3_stmt*> prepared = database_.Prepare(kLastKeyId);
    if (!prepared.Ok())
        return Failure {prepared.Error()};
    Statement query(prepared.Value());
    Result<bool> row = query.Step();
    if (!row.Ok())
        return Failure {row.Error()};
    return row.Value() ? query.Integer(0) : KeyId {0};
}

}  // namespace platform::registry
