/*
 * One SQLite database file with the transaction every registry call runs in: a failed
 * SQLite call throws SqliteError inside the transaction, a busy database is retried, and
 * whatever still fails leaves as one Windows error. Internal to libplatform.
 */
#pragma once

#ifndef PLATFORM_BUILDING
#error "platform/registry/database.h is internal to libplatform"
#endif

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

/* A failed SQLite call, with its extended result code. */
class SqliteError
{
public:
    SqliteError(int code, std::string message) : code_(code), message_(std::move(message)) { }

    int code() const { return code_; }
    const std::string &message() const { return message_; }
    bool busy() const;

private:
    int code_;
    std::string message_;
};

/* A prepared statement borrowed from the database's cache for one use: bindings and state
 * are reset when it goes. Thread-bound to the transaction that made it. */
class Statement
{
public:
    explicit Statement(sqlite3_stmt *stmt) : stmt_(stmt) { }
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, int64_t value);
    Statement &bindText(int index, std::u16string_view text);
    Statement &bindBlob(int index, const void *data, size_t size);
    Statement &bindBlob(int index, std::string_view bytes)
    {
        return bindBlob(index, bytes.data(), bytes.size());
    }

    /* Steps once: true when a row is ready, false when the statement is done. */
    bool step();

    int64_t integer(int column) const;
    std::u16string text(int column) const;
    std::vector<BYTE> blob(int column) const;

private:
    sqlite3_stmt *stmt_;
};

/*
 * A connection to one database file, opened at the first transaction, and its cache of
 * prepared statements. The prepare function sets up a new or existing file once per
 * connection, in a write transaction of its own.
 *
 * Shared by every handle opened on the file (shared_ptr). Thread-safe: one mutex guards the
 * connection and is held from the beginning of a transaction to its end.
 */
class Database
{
public:
    enum class Access { Read, Write };
    using Prepare = void (*)(Database &);

    Database(std::filesystem::path file, Prepare prepare);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const std::filesystem::path &file() const { return file_; }

    /* Runs fn (answering an LSTATUS) as one transaction: committed when fn answers
     * ERROR_SUCCESS, rolled back otherwise, and run again from the start while the
     * database is busy. fn must have no effect outside the database before it returns. */
    template<typename Fn> LSTATUS transact(Access access, Fn &&fn);

    /* Within a transaction: the cached statement for sql, which must be a string literal
     * (the cache is keyed by its address). */
    Statement statement(const char *sql);

    /* Within a transaction: runs SQL text without results. */
    void execute(const char *sql);

private:
    class Retry;

    void begin(Access access);
    void commit();
    void rollback() noexcept;
    LSTATUS failure(const SqliteError &error, Access access) const;
    void connect();
    void disconnect() noexcept;

    std::mutex mutex_;
    const std::filesystem::path file_;
    const Prepare prepare_;
    sqlite3 *db_ = nullptr;
    bool prepared_ = false;
    std::unordered_map<const char *, sqlite3_stmt *> statements_;
};

/* Waits between attempts of a busy transaction and says when to give up. */
class Database::Retry
{
public:
    Retry();
    /* Sleeps and answers true when error is worth another attempt. */
    bool again(const SqliteError &error);

private:
    std::chrono::steady_clock::time_point deadline_;
    unsigned attempt_ = 0;
};

template<typename Fn> LSTATUS Database::transact(Access access, Fn &&fn)
{
    std::lock_guard lock(mutex_);
    Retry retry;
    for (;;) {
        try {
            begin(access);
            const LSTATUS status = fn();
            if (status == ERROR_SUCCESS)
                commit();
            else
                rollback();
            return status;
        } catch (const SqliteError &error) {
            rollback();
            if (!retry.again(error))
                return failure(error, access);
        } catch (...) {
            rollback();
            throw;
        }
    }
}

} // namespace platform::registry
