#include "registry/database.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "registry/registry.h"

namespace platform::registry {

namespace {

// Marks the file as a registry database ("FLXR"), and the version of the tables below.
constexpr int64_t kApplicationId = 0x464C5852;
constexpr int64_t kSchemaVersion = 1;

// Key ids are never reused (AUTOINCREMENT), so a handle to a deleted key can never reach a newer
// key that happens to get its row. Value ids only order a key's values by first setting.
constexpr const char* kCreateSchema = "CREATE TABLE registry_keys("
                                      "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                      "  parent INTEGER,"  // null for the roots
                                      "  name BLOB NOT NULL,"
                                      "  folded BLOB NOT NULL,"
                                      "  written INTEGER NOT NULL);"
                                      "CREATE UNIQUE INDEX registry_keys_by_name ON registry_keys(parent, folded);"
                                      "CREATE TABLE registry_values("
                                      "  id INTEGER PRIMARY KEY,"
                                      "  key INTEGER NOT NULL,"
                                      "  name BLOB NOT NULL,"
                                      "  folded BLOB NOT NULL,"
                                      "  type INTEGER NOT NULL,"
                                      "  data BLOB NOT NULL);"
                                      "CREATE UNIQUE INDEX registry_values_by_name ON registry_values(key, folded);"
                                      "PRAGMA application_id = 1179408466;"
                                      "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1179408466 && kSchemaVersion == 1, "kCreateSchema writes these numbers");

constexpr const char* kInsertRoot =
    "INSERT INTO registry_keys(id, parent, name, folded, written) VALUES(?1, NULL, ?2, ?2, ?3)";

struct Root {
    KeyId id;
    const char* name;
};
constexpr Root kRoots[] = {
    {kClassesRootId, "HKEY_CLASSES_ROOT"},
    {kCurrentUserId, "HKEY_CURRENT_USER"},
    {kLocalMachineId, "HKEY_LOCAL_MACHINE"},
    {kUsersId, "HKEY_USERS"},
};

}  // namespace

int64_t FileTimeNow()
{
    constexpr int64_t kEpochDifference = 116444736000000000;  // 1601-01-01 to 1970-01-01
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return kEpochDifference + static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

namespace {

// Creates the database file with mode 0600 when it is missing; SQLite gives its WAL and shared
// memory files the same mode.
Result<void> CreateFileIfMissing(const std::string& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Failure {ERROR_REGISTRY_IO_FAILED};
    ::close(fd);
    return {};
}

}  // namespace

DWORD ErrorFromSqlite(int code)
{
    switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_TIMEOUT;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ERROR_ACCESS_DENIED;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return ERROR_INVALID_PARAMETER;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_ERROR:  // a statement that does not fit the tables found
        return ERROR_BADDB;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

Statement::~Statement()
{
    ::sqlite3_reset(statement_);
    ::sqlite3_clear_bindings(statement_);
}

void Statement::Note(int code)
{
    if (code != SQLITE_OK && bindError_ == SQLITE_OK)
        bindError_ = code;
}

Statement& Statement::Bind(int index, int64_t value)
{
    Note(::sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Statement& Statement::Bind(int index, std::string_view bytes)
{
    // A null pointer would bind NULL; an empty name or empty data is a zero-length blob.
    static const char kEmpty = 0;
    const char* start = bytes.empty() ? &kEmpty : bytes.data();
    Note(::sqlite3_bind_blob64(statement_, index, start, bytes.size(), SQLITE_STATIC));
    return *this;
}

Statement& Statement::BindNull(int index)
{
    Note(::sqlite3_bind_null(statement_, index));
    return *this;
}

Result<bool> Statement::Step()
{
    if (bindError_ != SQLITE_OK)
        return Failure {ErrorFromSqlite(bindError_)};
    int code = ::sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return Failure {ErrorFromSqlite(code)};
}

Result<void> Statement::Run()
{
    for (;;) {
        bool row = FLX_TRY(Step());
        if (!row)
            return {};
    }
}

bool Statement::IsNull(int column) const
{
    return ::sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int64_t Statement::Integer(int column) const
{
    return ::sqlite3_column_int64(statement_, column);
}

std::string_view Statement::Bytes(int column) const
{
    const void* start = ::sqlite3_column_blob(statement_, column);
    int size = ::sqlite3_column_bytes(statement_, column);
    if (!start || size <= 0)
        return {};
    return {static_cast<const char*>(start), static_cast<size_t>(size)};
}

Result<std::unique_ptr<Database>> Database::Open(const std::string& path)
{
    FLX_TRY(CreateFileIfMissing(path));
    sqlite3* connection = nullptr;
    int code = ::sqlite3_open_v2(path.c_str(), &connection,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE, nullptr);
    if (code != SQLITE_OK) {
        ::sqlite3_close_v2(connection);
        return Failure {code == SQLITE_NOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_REGISTRY_IO_FAILED};
    }
    std::unique_ptr<Database> database(new Database(connection));
    FLX_TRY(database->Configure());
    FLX_TRY(database->CheckSchema());
    return database;
}

Database::~Database()
{
    for (auto& [sql, statement] : statements_)
        ::sqlite3_finalize(statement);
    ::sqlite3_close_v2(connection_);
}

Result<void> Database::Configure()
{
    ::sqlite3_extended_result_codes(connection_, 1);
    ::sqlite3_busy_timeout(connection_, kBusyTimeoutMilliseconds);
    // A damaged file must give errors, never let SQL write outside the tables.
    ::sqlite3_db_config(connection_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    ::sqlite3_db_config(connection_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // WAL: readers never wait for a writer and always see whole transactions. NORMAL
    // synchronisation keeps every committed transaction through a crash of the process; only a
    // power loss can drop the last ones before RegFlushKey, never leave a partial one.
    FLX_TRY(Execute("PRAGMA journal_mode = WAL"));
    return Execute("PRAGMA synchronous = NORMAL");
}

Result<Database::Contents> Database::ReadContents()
{
    sqlite3_stmt* prepared = FLX_TRY(Prepare(
        "SELECT (SELECT application_id FROM pragma_application_id), (SELECT user_version FROM pragma_user_version),"
        " (SELECT count(*) FROM sqlite_schema)"));
    Statement header(prepared);
    bool row = FLX_TRY(header.Step());
    if (!row)
        return Failure {ERROR_BADDB};
    if (header.Integer(0) == kApplicationId && header.Integer(1) == kSchemaVersion)
        return Contents::Registry;
    if (header.Integer(0) == 0 && header.Integer(1) == 0 && header.Integer(2) == 0)
        return Contents::Empty;
    return Contents::Foreign;
}

Result<void> Database::CreateTables()
{
    FLX_TRY(Execute(kCreateSchema));
    int64_t now = FileTimeNow();
    for (const Root& root : kRoots) {
        sqlite3_stmt* prepared = FLX_TRY(Prepare(kInsertRoot));
        Statement insert(prepared);
        FLX_TRY(insert.Bind(1, root.id).Bind(2, root.name).Bind(3, now).Run());
    }
    return {};
}

Result<void> Database::CheckSchema()
{
    Contents contents = FLX_TRY(ReadContents());
    if (contents == Contents::Registry)
        return {};
    if (contents == Contents::Foreign)
        return Failure {ERROR_BADDB};

    // A new file: the first connection to take the write lock creates the tables and the roots.
    FLX_TRY(Execute("BEGIN IMMEDIATE"));
    Result<void> created = [&]() -> Result<void> {
        const Contents now = FLX_TRY(ReadContents());  // another connection may have been first
        if (now == Contents::Foreign)
            return Failure {ERROR_BADDB};
        return now == Contents::Empty ? CreateTables() : Result<void>();
    }();
    if (!created.Ok()) {
        (void)Execute("ROLLBACK");
        return created;
    }
    return Execute("COMMIT");
}

Result<sqlite3_stmt*> Database::Prepare(const char* sql)
{
    if (auto found = statements_.find(sql); found != statements_.end())
        return found->second;
    sqlite3_stmt* statement = nullptr;
    int code = ::sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK || !statement) {
        ::sqlite3_finalize(statement);
        return Failure {code == SQLITE_OK ? ERROR_BADDB : ErrorFromSqlite(code)};
    }
    statements_.emplace(sql, statement);
    return statement;
}

Result<void> Database::Execute(const char* sql)
{
    int code = ::sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return Failure {ErrorFromSqlite(code)};
    return {};
}

bool Database::InTransaction() const
{
    return ::sqlite3_get_autocommit(connection_) == 0;
}

int64_t Database::LastInsertId() const
{
    return ::sqlite3_last_insert_rowid(connection_);
}

int64_t Database::Changes() const
{
    return ::sqlite3_changes64(connection_);
}

}  // namespace platform::registry
