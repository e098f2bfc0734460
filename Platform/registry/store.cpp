/*
 * Runs each registry table operation as a single SQL statement kept in a constant near the top.
 * Every member prepares its statement on the borrowed Database, binds parameters by position,
 * steps it and turns the columns into plain results: a Presence, an optional id, a StoredValue or
 * StoredSubKey, or a flag. Keys are found by id, or under a parent by folded name, while the name
 * as given is stored beside it for enumeration. Info combines three of the queries and runs each
 * value's size through QueriedSize. Nothing here begins or ends a transaction, so several calls
 * are atomic together only inside one the caller opened.
 */
#include "registry/store.h"

#include <algorithm>

#include "registry/registry.h"

namespace platform::registry {

namespace {

// Shared by Find and Parent: no row means the key is gone, and a NULL parent marks a root.
constexpr const char* kFindKey = "SELECT parent FROM registry_keys WHERE id = ?1";
// Matches on the folded column only, so names that differ only in case reach the same row.
constexpr const char* kFindChild = "SELECT id FROM registry_keys WHERE parent = ?1 AND folded = ?2";
// Stores the name in the case it was given, for enumeration, and the folded form for lookups; the
// key's write time starts at its creation.
constexpr const char* kAddChild = "INSERT INTO registry_keys(parent, name, folded, written) VALUES(?1, ?2, ?3, ?4)";
// LIMIT 1 lets SQLite stop at the first child, since only whether one exists matters.
constexpr const char* kHasChildren = "SELECT 1 FROM registry_keys WHERE parent = ?1 LIMIT 1";
// Sets the write time that Info and SubKeyAt read back.
constexpr const char* kTouch = "UPDATE registry_keys SET written = ?2 WHERE id = ?1";
// The subtree of ?1, the key included; rows are collected before any is deleted.
#define FLX_SUBTREE                                                                                                    \
    "WITH RECURSIVE subtree(id) AS (SELECT ?1 UNION ALL"                                                               \
    " SELECT registry_keys.id FROM registry_keys JOIN subtree ON registry_keys.parent = subtree.id) "
// Must run before kDeleteTreeKeys: once the key rows are gone the recursive walk can no longer
// reach their values, which would be left behind.
constexpr const char* kDeleteTreeValues =
    FLX_SUBTREE "DELETE FROM registry_values WHERE key IN (SELECT id FROM subtree)";
// ?2 names the one key of the subtree to keep; DeleteTree binds 0 for WholeKey and the key itself
// for ContentsOnly.
constexpr const char* kDeleteTreeKeys =
    FLX_SUBTREE "DELETE FROM registry_keys WHERE id IN (SELECT id FROM subtree) AND id <> ?2";
#undef FLX_SUBTREE
// Returns the stored name, in its original case, along with type and data, in the column order
// ReadValue expects.
constexpr const char* kValue = "SELECT name, type, data FROM registry_values WHERE key = ?1 AND folded = ?2";
// Setting an existing value keeps its place in the enumeration order and its name's case.
constexpr const char* kSetValue =
    "INSERT INTO registry_values(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data";
// Removes at most one row per key and folded name; DeleteValue reads Changes() to tell whether
// anything matched.
constexpr const char* kDeleteValue = "DELETE FROM registry_values WHERE key = ?1 AND folded = ?2";
// Ordering by the folded name gives case-insensitive order, so a, A1, b, B2, C come out in that
// order; each index re-runs the query, and an index at or past the count returns no row.
constexpr const char* kSubKeyAt =
    "SELECT name, written FROM registry_keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2";
// Ordering by row id keeps first-setting order: the upsert in kSetValue updates the existing row,
// while a value deleted and set again gets a new row at the end.
constexpr const char* kValueAt =
    "SELECT name, type, data FROM registry_values WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2";
// coalesce turns the NULL maximum of a key without subkeys into 0; only direct children are
// counted.
constexpr const char* kSubKeyInfo =
    "SELECT count(*), coalesce(max(length(name)), 0) FROM registry_keys WHERE parent = ?1";
// One row per value; substr(data, -2) hands over just the last two bytes that QueriedSize needs to
// check for terminators.
constexpr const char* kValueInfo =
    "SELECT type, length(data), substr(data, -2), length(name) FROM registry_values WHERE key = ?1";
// Also serves as Info's existence check: no row means the key was deleted.
constexpr const char* kWritten = "SELECT written FROM registry_keys WHERE id = ?1";
// sqlite_sequence keeps the highest id ever assigned, even after those rows are deleted, so the
// result never falls; coalesce gives 0 before any key was added.
constexpr const char* kLastKeyId = "SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'registry_keys'";

// Clamps a 64-bit count into a DWORD: -5 gives 0, 0x100000000 gives 0xFFFFFFFF, and anything in
// between passes unchanged.
DWORD ClampToDword(int64_t value)
{
    return value < 0 ? 0 : value > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<DWORD>(value);
}

// Column 0 is the name, 1 the type and 2 the data, the order that both kValue and kValueAt select.
StoredValue ReadValue(const Statement& row)
{
    return {std::string(row.Bytes(0)), static_cast<DWORD>(row.Integer(1)), std::string(row.Bytes(2))};
}

}  // namespace

// REG_SZ data "unterminated" (12 bytes, tail "ed") gives 13; REG_MULTI_SZ "a\0" gives 3 and
// "a\0\0" stays 3; other types keep their size. Empty data gives 1 for a string and 2 for a
// multi-string.
size_t QueriedSize(DWORD type, size_t size, std::string_view tail)
{
    // True only when the last `count` bytes of the tail are all NUL; a tail shorter than `count`
    // cannot qualify.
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

// A missing row is a normal Absent result and not an error; only a failed prepare or step fails.
Result<Store::Presence> Store::Find(KeyId key)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kFindKey));
    Statement query(prepared);
    bool row = FLX_TRY(query.Bind(1, key).Step());
    if (!row)
        return Presence::Absent;
    return query.IsNull(0) ? Presence::Root : Presence::SubKey;
}

// Uses the same query as Find but returns the parent id itself, or an empty optional for both a
// root and a missing key.
Result<std::optional<KeyId>> Store::Parent(KeyId key)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kFindKey));
    Statement query(prepared);
    bool row = FLX_TRY(query.Bind(1, key).Step());
    if (!row || query.IsNull(0))
        return std::optional<KeyId>();
    return std::optional<KeyId>(query.Integer(0));
}

Result<std::optional<KeyId>> Store::FindChild(KeyId parent, std::string_view folded)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kFindChild));
    Statement query(prepared);
    bool row = FLX_TRY(query.Bind(1, parent).Bind(2, folded).Step());
    if (!row)
        return std::optional<KeyId>();
    return std::optional<KeyId>(query.Integer(0));
}

// The new id comes from LastInsertId right after the insert; a failing insert returns its error
// before that is read.
Result<KeyId> Store::AddChild(KeyId parent, std::string_view name, std::string_view folded)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kAddChild));
    Statement insert(prepared);
    FLX_TRY(insert.Bind(1, parent).Bind(2, name).Bind(3, folded).Bind(4, FileTimeNow()).Run());
    return database_.LastInsertId();
}

// A row from the LIMIT 1 query means at least one child exists.
Result<bool> Store::HasChildren(KeyId key)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kHasChildren));
    Statement query(prepared);
    return query.Bind(1, key).Step();
}

// Deletes the values first, then the keys, both found from the same starting key (see
// kDeleteTreeValues).
Result<void> Store::DeleteTree(KeyId key, Removal removal)
{
    sqlite3_stmt* values = FLX_TRY(database_.Prepare(kDeleteTreeValues));
    FLX_TRY(Statement(values).Bind(1, key).Run());
    sqlite3_stmt* keys = FLX_TRY(database_.Prepare(kDeleteTreeKeys));
    // 0 keeps nothing, so the key itself goes too; the key's own id keeps it while its values and
    // everything below it are removed.
    KeyId kept = removal == Removal::WholeKey ? 0 : key;
    return Statement(keys).Bind(1, key).Bind(2, kept).Run();
}

// Stamps the current time as the key's write time.
Result<void> Store::Touch(KeyId key)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kTouch));
    return Statement(prepared).Bind(1, key).Bind(2, FileTimeNow()).Run();
}

Result<std::optional<StoredValue>> Store::Value(KeyId key, std::string_view folded)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kValue));
    Statement query(prepared);
    bool row = FLX_TRY(query.Bind(1, key).Bind(2, folded).Step());
    if (!row)
        return std::optional<StoredValue>();
    return std::optional<StoredValue>(ReadValue(query));
}

// The name is written only when the row is new; for an existing value only the type and data
// change, so its case and its place stay.
Result<void> Store::SetValue(KeyId key, std::string_view name, std::string_view folded, DWORD type,
                             std::string_view data)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kSetValue));
    // int64_t {type} binds the DWORD as an integer without any narrowing.
    return Statement(prepared).Bind(1, key).Bind(2, name).Bind(3, folded).Bind(4, int64_t {type}).Bind(5, data).Run();
}

// Changes() is read right after Run so that it still counts this delete: 0 means no such value.
Result<bool> Store::DeleteValue(KeyId key, std::string_view folded)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kDeleteValue));
    FLX_TRY(Statement(prepared).Bind(1, key).Bind(2, folded).Run());
    return database_.Changes() > 0;
}

// The index is widened to int64_t for OFFSET; an index past the last subkey gives an empty
// optional.
Result<std::optional<StoredSubKey>> Store::SubKeyAt(KeyId key, DWORD index)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kSubKeyAt));
    Statement query(prepared);
    bool row = FLX_TRY(query.Bind(1, key).Bind(2, int64_t {index}).Step());
    if (!row)
        return std::optional<StoredSubKey>();
    return std::optional<StoredSubKey>(StoredSubKey {std::string(query.Bytes(0)), query.Integer(1)});
}

Result<std::optional<StoredValue>> Store::ValueAt(KeyId key, DWORD index)
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kValueAt));
    Statement query(prepared);
    bool row = FLX_TRY(query.Bind(1, key).Bind(2, int64_t {index}).Step());
    if (!row)
        return std::optional<StoredValue>();
    return std::optional<StoredValue>(ReadValue(query));
}

// Fills the summary from three queries, each scoped in a block of its own; a key that has gone
// fails with ERROR_KEY_DELETED before the counting starts.
Result<KeyInfo> Store::Info(KeyId key)
{
    KeyInfo info;
    {
        sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kWritten));
        Statement query(prepared);
        bool row = FLX_TRY(query.Bind(1, key).Step());
        if (!row)
            return Failure {ERROR_KEY_DELETED};
        info.written = query.Integer(0);
    }
    {
        sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kSubKeyInfo));
        Statement query(prepared);
        // An aggregate query always yields one row, so the step's bool is not checked.
        FLX_TRY(query.Bind(1, key).Step());
        info.subKeys = ClampToDword(query.Integer(0));
        info.maxSubKeyLength = ClampToDword(query.Integer(1));
    }
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kValueInfo));
    Statement query(prepared);
    query.Bind(1, key);
    for (;;) {
        bool row = FLX_TRY(query.Step());
        if (!row)
            break;
        // The size is measured as a query would hand it back: for example a 40-byte REG_BINARY
        // counts as 40, an unterminated 12-byte REG_SZ as 13.
        size_t size =
            QueriedSize(static_cast<DWORD>(query.Integer(0)), static_cast<size_t>(query.Integer(1)), query.Bytes(2));
        ++info.values;
        // The maximum is clamped on its way in, so one oversized value pins it at 0xFFFFFFFF.
        info.maxValueLength = std::max(info.maxValueLength, ClampToDword(static_cast<int64_t>(size)));
        info.maxValueNameLength = std::max(info.maxValueNameLength, ClampToDword(query.Integer(3)));
    }
    return info;
}

// The aggregate always produces a row; the 0 fallback covers only a step that returns none.
Result<KeyId> Store::LastKeyId()
{
    sqlite3_stmt* prepared = FLX_TRY(database_.Prepare(kLastKeyId));
    Statement query(prepared);
    bool row = FLX_TRY(query.Step());
    return row ? query.Integer(0) : KeyId {0};
}

}  // namespace platform::registry
