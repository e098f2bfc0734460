// The registry's rows: keys (id, parent, name, folded name, write time) and values (key, name,
// folded name, type, data).
//
// Store is the only code that knows the tables. Each member is one query or one small group of
// them on the connection it is given; it assumes that the caller has opened the database
// transaction that makes a group atomic (see Session). Names are looked up by their folded form
// (case_fold.h), a plain binary column with a unique index beside each parent key: the index stays
// valid for any program that opens the file, needs no collation registered first, and the folding
// rule lives in one tested C++ function instead of in SQL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "registry/database.h"

namespace platform::registry {

struct StoredValue {
    std::string name;
    DWORD type = 0;
    std::string data;
};

struct StoredSubKey {
    std::string name;
    int64_t written = 0;
};

struct KeyInfo {
    DWORD subKeys = 0;
    DWORD maxSubKeyLength = 0;  // bytes, without the terminator
    DWORD values = 0;
    DWORD maxValueNameLength = 0;  // bytes, without the terminator
    DWORD maxValueLength = 0;      // bytes, as a query hands them back (see QueriedSize)
    int64_t written = 0;
};

// The size in which a value is handed back: string types get the terminators they lack (one NUL,
// two for a multi-string). `tail` holds the data's last two bytes (or all of shorter data).
[[nodiscard]] size_t QueriedSize(DWORD type, size_t size, std::string_view tail);

class Store {
public:
    explicit Store(Database& database) : database_(database) {}

    // Whether the key exists; a root when it has no parent.
    enum class Presence { Absent, Root, SubKey };
    [[nodiscard]] Result<Presence> Find(KeyId key);
    [[nodiscard]] Result<std::optional<KeyId>> FindChild(KeyId parent, std::string_view folded);
    [[nodiscard]] Result<KeyId> AddChild(KeyId parent, std::string_view name, std::string_view folded);
    // The parent of a subkey; nothing for a root or a missing key.
    [[nodiscard]] Result<std::optional<KeyId>> Parent(KeyId key);
    [[nodiscard]] Result<bool> HasChildren(KeyId key);
    // Deletes the values of the key and of every key below it, those keys, and the key itself for
    // WholeKey.
    enum class Removal { WholeKey, ContentsOnly };
    [[nodiscard]] Result<void> DeleteTree(KeyId key, Removal removal);
    // Records a change of the key now.
    [[nodiscard]] Result<void> Touch(KeyId key);

    [[nodiscard]] Result<std::optional<StoredValue>> Value(KeyId key, std::string_view folded);
    [[nodiscard]] Result<void> SetValue(KeyId key, std::string_view name, std::string_view folded, DWORD type,
                                        std::string_view data);
    // False when there was no such value.
    [[nodiscard]] Result<bool> DeleteValue(KeyId key, std::string_view folded);

    // The index-th subkey in folded-name order and the index-th value in order of first setting.
    [[nodiscard]] Result<std::optional<StoredSubKey>> SubKeyAt(KeyId key, DWORD index);
    [[nodiscard]] Result<std::optional<StoredValue>> ValueAt(KeyId key, DWORD index);
    [[nodiscard]] Result<KeyInfo> Info(KeyId key);

    // The highest key id ever handed out.
    [[nodiscard]] Result<KeyId> LastKeyId();

private:
    Database& database_;
};

}  // namespace platform::registry
