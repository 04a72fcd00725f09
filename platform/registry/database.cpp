/*
 * SQLite connection, statements and transactions.
 *
 * Decisions:
 * - WAL journal with synchronous=NORMAL: readers never wait for the writer, and a commit
 *   survives a crash of the process (not a power loss, like Windows' lazy hive flush).
 * - SQLite's busy handler waits up to 5 s for a lock; a transaction that still meets a busy
 *   database (or a stale WAL snapshot, which the handler does not cover) is rolled back and
 *   run again after a short sleep, for up to a minute.
 * - The database is created in UTF-16 so names are stored exactly as given, unpaired
 *   surrogates included.
 * - The file is made 0600 (one left with group or other bits loses them) before SQLite opens
 *   it, and SQLite gives its -wal and -shm files the database's mode, so all of them are the
 *   owner's alone whatever the umask: a member of the user's group who could rewrite
 *   LocalServer32 or ImagePath would run commands as the user.
 */
#include "platform/registry/database.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>

#include <sqlite3.h>

#include "platform/base/log.h"
#include "platform/base/owner_only.h"
#include "platform/base/unique_handle.h"
#include "platform/world/world.h"

PLATFORM_LOG_CATEGORY(Registry, "Platform.Registry")

namespace platform::registry {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr auto kGiveUpAfter = std::chrono::minutes(1);

[[noreturn]] void raise(sqlite3 *db, int code)
{
    throw SqliteError(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

void check(sqlite3 *db, int code)
{
    if (code != SQLITE_OK)
        raise(db, code);
}

} // namespace

bool SqliteError::busy() const
{
    return (code_ & 0xFF) == SQLITE_BUSY;
}

Statement::~Statement()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Statement &Statement::bind(int index, int64_t value)
{
    check(sqlite3_db_handle(stmt_), sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement &Statement::bindText(int index, std::u16string_view text)
{
    /* A null pointer would bind SQL NULL, not an empty name. */
    const char16_t *data = text.empty() ? u"" : text.data();
    check(sqlite3_db_handle(stmt_),
          sqlite3_bind_text16(stmt_, index, data, static_cast<int>(text.size() * 2),
                              SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bindBlob(int index, const void *data, size_t size)
{
    const int code = size == 0 ? sqlite3_bind_zeroblob(stmt_, index, 0)
                               : sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
    check(sqlite3_db_handle(stmt_), code);
    return *this;
}

bool Statement::step()
{
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    raise(sqlite3_db_handle(stmt_), code);
}

int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::u16string Statement::text(int column) const
{
    const auto *data = static_cast<const char16_t *>(sqlite3_column_text16(stmt_, column));
    const int bytes = sqlite3_column_bytes16(stmt_, column);
    return data ? std::u16string(data, static_cast<size_t>(bytes) / 2) : std::u16string();
}

std::vector<BYTE> Statement::blob(int column) const
{
    const auto *data = static_cast<const BYTE *>(sqlite3_column_blob(stmt_, column));
    const int bytes = sqlite3_column_bytes(stmt_, column);
    return data ? std::vector<BYTE>(data, data + bytes) : std::vector<BYTE>();
}

Database::Database(std::filesystem::path file, Prepare prepare)
    : file_(std::move(file)), prepare_(prepare)
{
}

Database::~Database()
{
    disconnect();
}

Statement Database::statement(const char *sql)
{
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        sqlite3_stmt *stmt = nullptr;
        check(db_, sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
        found = statements_.emplace(sql, stmt).first;
    }
    return Statement(found->second);
}

void Database::execute(const char *sql)
{
    check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

void Database::connect()
{
    if (!world::ensure())
        throw SqliteError(SQLITE_CANTOPEN, "cannot create the world folder");
    if (!openOwnerOnly(file_, O_RDWR | O_CREAT | O_NOFOLLOW))
        throw SqliteError(SQLITE_CANTOPEN,
                          std::string("cannot prepare the registry file: ") + std::strerror(errno));
    sqlite3 *db = nullptr;
    const int code = sqlite3_open_v2(
        file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
        nullptr);
    if (code != SQLITE_OK) {
        const SqliteError error(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
        sqlite3_close(db);
        throw error;
    }
    db_ = db;
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
        execute("PRAGMA encoding = 'UTF-16le'");
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = NORMAL");
    } catch (...) {
        disconnect();
        throw;
    }
}

void Database::disconnect() noexcept
{
    for (auto &entry : statements_)
        sqlite3_finalize(entry.second);
    statements_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
    prepared_ = false;
}

void Database::begin(Access access)
{
    if (!db_)
        connect();
    if (!prepared_) {
        statement("BEGIN IMMEDIATE").step();
        prepare_(*this);
        statement("COMMIT").step();
        prepared_ = true;
    }
    statement(access == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN").step();
}

void Database::commit()
{
    statement("COMMIT").step();
}

void Database::rollback() noexcept
{
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

LSTATUS Database::failure(const SqliteError &error, Access access) const
{
    PLOG(Registry, Error) << file_ << ": " << error.message() << " (SQLite " << error.code() << ")";
    switch (error.code() & 0xFF) {
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ERROR_BADDB;
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
        return ERROR_OUTOFMEMORY;
    default:
        return access == Access::Write ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

Database::Retry::Retry() : deadline_(std::chrono::steady_clock::now() + kGiveUpAfter)
{
}

bool Database::Retry::again(const SqliteError &error)
{
    if (!error.busy() || std::chrono::steady_clock::now() >= deadline_)
        return false;
    ++attempt_;
    PLOG(Registry, Debug) << "database busy (" << error.message() << "), attempt " << attempt_;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt_, 20u)));
    return true;
}

} // namespace platform::registry
