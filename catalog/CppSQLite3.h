#pragma once
// Thin object layer over SQLite: one connection, one prepared statement, one
// cursor, one exception type. A statement blocked by another connection of the
// shared cache waits for SQLite's unlock notification and tries again; one
// blocked by another process (SQLITE_BUSY) is tried again until the busy
// timeout has passed, when it can start over.
// All text is UTF-8; wxString overloads convert explicitly.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

class wxString;

constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception : public std::runtime_error {
public:
    CppSQLite3Exception(int errorCode, const std::string& message);

    int errorCode() const { return m_errorCode; }
    const char* errorMessage() const { return what(); }
    // SQLite's reason alone, without the code: for a text the user reads.
    const std::string& reason() const { return m_reason; }

    // The name of a result code, chosen by exact value ("UNKNOWN_ERROR" for others).
    static const char* errorCodeAsString(int errorCode);

private:
    int m_errorCode;
    std::string m_reason;
};

// The primary code of the last full disk, I/O error or lock of another
// process that a statement of the calling thread raised since the last call;
// 0 when none. Each connection is used by the thread that opened it, so a
// caller that commits learns of a failure that a callee logged and swallowed
// inside its transaction.
int TakeStorageFailure();
inline bool IsStorageFailure(int errorCode)
{
    const int primary = errorCode & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_BUSY;
}

// For tests of every commit point: while set, each commit asks it first,
// and a non-zero SQLite code fails that commit as a full disk would (rolled
// back, raised, noted for TakeStorageFailure). Null: commits run as they are.
using CommitFault = int (*)();
void SetCommitFault(CommitFault fault);

// From its first call on, the calling thread's statements between two calls
// share one busy timeout: a user action on the GUI thread waits for another
// program's lock at most CppSQLite3DB::kBusyTimeoutMs in all, however many
// statements it runs (once one gave up, the others fail at once). The GUI
// calls it each time its event loop gets idle. Other threads never call it:
// each of their statements waits the whole timeout.
void RenewBusyBudget();

// While one lives, the calling thread's statements do not wait for another
// process's lock at all: a retry that must not freeze the window.
class NoBusyWait {
public:
    NoBusyWait();
    ~NoBusyWait();
    NoBusyWait(const NoBusyWait&) = delete;
    NoBusyWait& operator=(const NoBusyWait&) = delete;
};

// How many connections of the process have a statement waiting for another
// connection's transaction to end (the shared cache's table locks); a long
// writer commits early when it sees one.
int BlockedConnections();
// Waits until no connection is blocked, at most maxMs; true when none is.
bool WaitUntilNoneBlocked(int maxMs);

class CppSQLite3Query {
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool ownStatement = true);
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    virtual ~CppSQLite3Query();

    int numFields() const { return m_cols; }
    bool eof();
    void nextRow();
    int fieldDataType(int field);
    int64_t getInt64Field(int field);
    int getIntField(int field) { return static_cast<int>(getInt64Field(field)); }
    double getFloatField(int field);
    std::string getStringField(int field);
    wxString getWxStringField(int field);  // UTF-8 decoded
    bool fieldIsNull(int field) { return fieldDataType(field) == SQLITE_NULL; }
    void finalize();

private:
    void checkStmt() const;
    void checkField(int field) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_eof = true;
    int m_cols = 0;
    bool m_ownStatement = false;
};

class CppSQLite3Statement {
public:
    CppSQLite3Statement() = default;
    CppSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    // A statement lent by its connection's cache.
    struct CacheSlot {
        sqlite3_stmt* stmt = nullptr;
        bool lent = false;
        // The connection was closed while the statement was lent: giving it
        // back finalizes it.
        bool detached = false;
    };
    // Giving it back resets it and clears its bindings and the slot's lent
    // flag instead of finalizing it.
    CppSQLite3Statement(sqlite3* db, std::shared_ptr<CacheSlot> slot)
        : m_db(db), m_stmt(slot->stmt), m_slot(std::move(slot))
    {
    }
    CppSQLite3Statement(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement& operator=(CppSQLite3Statement&& other) noexcept;
    CppSQLite3Statement(const CppSQLite3Statement&) = delete;
    CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
    virtual ~CppSQLite3Statement();

    void bindText(int param, const char* value);
    void bindText(int param, const std::string& value) { bindText(param, value.c_str()); }
    void bindText(int param, const wxString& value);
    void bindInt(int param, int value);
    void bindInt64(int param, int64_t value);
    void bindDouble(int param, double value);
    void bindNull(int param);

    void execDML();
    CppSQLite3Query execQuery();  // the cursor borrows this statement
    void reset();
    void finalize();
    bool isValid() const { return m_stmt != nullptr; }

private:
    void checkDB() const;
    void checkStmt() const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    std::shared_ptr<CacheSlot> m_slot;
};

class CppSQLite3DB {
public:
    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    void open(const std::string& fileName);
    // How long a statement waits for a lock held by another process (a
    // backup or sync tool, a database browser) before it raises SQLITE_BUSY.
    static constexpr int kBusyTimeoutMs = 5000;
    // Refuses (raises SQLITE_BUSY, closes nothing) while a cached statement
    // is lent out. The destructor closes anyway: a statement given back
    // later finalizes itself and the connection goes with the last one.
    void close();
    bool isOpen() const { return m_db != nullptr; }

    CppSQLite3Statement compileStatement(const char* sql);
    CppSQLite3Statement compileStatement(const std::string& sql) { return compileStatement(sql.c_str()); }
    CppSQLite3Statement compileStatement(const wxString& sql);
    // The connection keeps the compiled statement of this fixed text (use
    // bound parameters, never pasted values) and lends it again next time;
    // a text already lent (a nested use) gets a statement of its own.
    CppSQLite3Statement cachedStatement(const char* sql);
    CppSQLite3Statement cachedStatement(const wxString& sql);

    // Runs every statement of the text in order. Only work-table drops pass
    // waitOnLocked = true.
    void execDML(const char* sql, bool waitOnLocked = false);
    void execDML(const std::string& sql, bool waitOnLocked = false) { execDML(sql.c_str(), waitOnLocked); }
    void execDML(const wxString& sql, bool waitOnLocked = false);

    CppSQLite3Query execQuery(const char* sql);
    CppSQLite3Query execQuery(const std::string& sql) { return execQuery(sql.c_str()); }
    CppSQLite3Query execQuery(const wxString& sql);

    int execScalar(const char* sql);
    int execScalar(const std::string& sql) { return execScalar(sql.c_str()); }
    int execScalar(const wxString& sql);

    // Begins an immediate transaction unless one is open; true when it began one.
    bool beginTransaction();
    // Commits. A commit that fails is rolled back and the flag cleared before the
    // exception is raised, so the write lock is never kept.
    void endTransaction();
    // Rolls the open transaction back (for a caller that runs it again).
    void rollbackTransaction();
    bool inTransaction() const { return m_inTransaction; }

    int64_t lastRowId() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }

private:
    void checkDB() const;
    // `commit`: the statement ends the open transaction; when busy it is
    // tried again, as a commit may be.
    void execDMLImpl(const char* sql, bool waitOnLocked, bool reportOutsideTransaction, bool commit = false);

    void finalizeCache();

    sqlite3* m_db = nullptr;
    // Shared with the statement while it is lent, so either may go first.
    std::unordered_map<std::string, std::shared_ptr<CppSQLite3Statement::CacheSlot>> m_cache;
    bool m_inTransaction = false;
};
