// One connection to the registry database, and its prepared statements.
//
// The database is <platform prefix>/registry.db, an SQLite file in WAL mode created with mode 0600
// on first use. A connection belongs to one thread (see session.h) and is never shared, so it is
// opened without SQLite's own locking. Every statement is prepared once per connection, from a
// fixed text with bound parameters: names and data never become part of a query. SQLite result
// codes become system error codes here and nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

// A key's row id. The roots of the four trees are the first rows of every registry database.
using KeyId = int64_t;
constexpr KeyId kClassesRootId = 1;
constexpr KeyId kCurrentUserId = 2;
constexpr KeyId kLocalMachineId = 3;
constexpr KeyId kUsersId = 4;

// The current time as a FILETIME count, the time stamp written into key rows.
[[nodiscard]] int64_t FileTimeNow();

// How long one attempt waits for another connection's lock: long enough that writers queued
// behind a large registration still get their turn.
constexpr int kBusyTimeoutMilliseconds = 10000;

// The system error code reported for an SQLite result code (ERROR_SUCCESS for the success codes).
// Lock contention that outlasted the busy time-out is ERROR_TIMEOUT.
[[nodiscard]] DWORD ErrorFromSqlite(int code);

// A prepared statement in use: parameters bound, then stepped; reset and unbound when it goes out
// of scope. A failed bind is reported by the next Step(). Bound text and blobs are not copied:
// they must outlive the Statement.
class Statement {
public:
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view bytes);  // as a blob, never NULL
    Statement& BindNull(int index);

    // True with a row to read, false when done.
    [[nodiscard]] Result<bool> Step();
    // Steps to completion, for statements that return no rows.
    [[nodiscard]] Result<void> Run();

    [[nodiscard]] bool IsNull(int column) const;
    [[nodiscard]] int64_t Integer(int column) const;
    [[nodiscard]] std::string_view Bytes(int column) const;

private:
    void Note(int code);

    sqlite3_stmt* statement_;
    int bindError_ = 0;
};

class Database {
public:
    // Opens the database file at `path`, creating it and its tables when missing. ERROR_BADDB
    // when the file is not a registry database.
    [[nodiscard]] static Result<std::unique_ptr<Database>> Open(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A statement for `sql`, which must be a string literal (statements are cached by address).
    [[nodiscard]] Result<sqlite3_stmt*> Prepare(const char* sql);
    // Runs SQL without parameters (transaction control, pragmas).
    [[nodiscard]] Result<void> Execute(const char* sql);

    // True while a database transaction is open on this connection.
    [[nodiscard]] bool InTransaction() const;
    [[nodiscard]] int64_t LastInsertId() const;
    [[nodiscard]] int64_t Changes() const;

private:
    explicit Database(sqlite3* connection) : connection_(connection) {}
    [[nodiscard]] Result<void> Configure();
    enum class Contents { Registry, Empty, Foreign };
    [[nodiscard]] Result<Contents> ReadContents();
    [[nodiscard]] Result<void> CreateTables();
    [[nodiscard]] Result<void> CheckSchema();

    sqlite3* connection_;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace platform::registry
