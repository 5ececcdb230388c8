/*
 * Wraps SQLite's C API in classes that throw CppSQLite3Exception on failure. A connection
 * (CppSQLite3DB) prepares, caches and runs statements and tracks one transaction; statements bind
 * and run, and queries step through rows. Every prepare and step goes through BlockingPrepare and
 * BlockingStep, which wait for locks themselves. A busy database is retried with growing sleeps
 * until a per-call or per-thread deadline, and a shared-cache lock is waited out through SQLite's
 * unlock notification while the connection is counted as blocked. Cached statements are lent
 * through a shared slot and go back to the cache when the borrower finalizes them; a connection
 * destroyed while one is lent detaches it.
 */
#include "CppSQLite3.h"

#include "SqlFunctions.h"
#include "Utils.h"

#include <wx/log.h>
#include <wx/string.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const char* const kDbNotOpen = "Database not open";
const char* const kNullVm = "Null Virtual Machine pointer";

// Primary code of the last storage failure raised on this thread, 0 when none; TakeStorageFailure
// reads and clears it.
thread_local int t_storageFailure = 0;

[[noreturn]] void Raise(int code, const char* message)
{
    // Only the low byte is kept, so an extended I/O error is stored as its primary code.
    if (IsStorageFailure(code))
        t_storageFailure = code & 0xff;
    throw CppSQLite3Exception(code, message ? message : "");
}

[[noreturn]] void RaiseDb(int code, sqlite3* db)
{
    // Without a connection, the message is empty.
    Raise(code, db ? sqlite3_errmsg(db) : "");
}

// One per wait, on the waiting thread's stack. The callback sets fired under the mutex, so the
// wait cannot miss it.
struct UnlockNotification {
    bool fired = false;
    std::mutex mutex;
    std::condition_variable cond;
};

void UnlockNotifyCallback(void** records, int count)
{
    // SQLite may pass several waits at once, one record each, from the thread whose transaction
    // ends.
    for (int i = 0; i < count; ++i) {
        auto* n = static_cast<UnlockNotification*>(records[i]);
        std::lock_guard<std::mutex> lock(n->mutex);
        n->fired = true;
        n->cond.notify_one();
    }
}

// Waits until the connection that blocks `db` ends its transaction. Answers
// SQLITE_OK, or SQLITE_LOCKED when SQLite sees a deadlock. `immediate` tells
// whether the callback fired during registration, i.e. no other connection
// holds the lock (it is our own, or it is already gone).
int WaitForUnlockNotify(sqlite3* db, bool* immediate = nullptr)
{
    UnlockNotification n;
    int rc = sqlite3_unlock_notify(db, UnlockNotifyCallback, &n);
    assert(rc == SQLITE_LOCKED || rc == SQLITE_OK);
    if (immediate)
        *immediate = false;
    // SQLITE_LOCKED here means a deadlock, returned at once without waiting.
    if (rc == SQLITE_OK) {
        std::unique_lock<std::mutex> lock(n.mutex);
        // Checked under the mutex: fired already being set means the callback ran inside
        // sqlite3_unlock_notify.
        if (n.fired) {
            if (immediate)
                *immediate = true;
        } else {
            // The predicate guards against spurious wakeups; n stays alive because this call does
            // not return until the wait ends.
            n.cond.wait(lock, [&] { return n.fired; });
        }
    }
    return rc;
}

// The connections whose statement is blocked by another connection's
// transaction, from the first refusal until the statement gets through.
std::atomic<int> g_blocked{0};
// The count is changed under this mutex so that WaitUntilNoneBlocked's predicate cannot miss the
// last decrement.
std::mutex g_blockedMutex;
std::condition_variable g_blockedDone;

// Counts a connection as blocked at most once per prepare or step call. It uncounts the connection
// when that call leaves, whether by a result or by an exception.
class BlockedMark {
public:
    BlockedMark() = default;
    BlockedMark(const BlockedMark&) = delete;
    BlockedMark& operator=(const BlockedMark&) = delete;
    ~BlockedMark()
    {
        if (!m_counted)
            return;
        {
            std::lock_guard<std::mutex> lock(g_blockedMutex);
            --g_blocked;
        }
        // Notified after the lock is released; each waiter rechecks the count.
        g_blockedDone.notify_all();
    }
    void Set()
    {
        // Later waits of the same call are not counted again.
        if (m_counted)
            return;
        m_counted = true;
        std::lock_guard<std::mutex> lock(g_blockedMutex);
        ++g_blocked;
    }

private:
    bool m_counted = false;
};

// A plain SQLITE_LOCKED comes from a lock of our own connection or from one that
// is already released; the wait then returns at once. Retrying such a lock a few
// times covers the second case without looping forever on the first.
constexpr int kImmediateRetries = 3;

// Compares the extended code, which open turns on; a plain SQLITE_LOCKED never matches.
bool IsSharedCacheLock(int rc) { return rc == SQLITE_LOCKED_SHAREDCACHE; }

// Another process's lock is waited for here rather than by SQLite's busy
// handler: that one sleeps holding the shared cache's mutex, stalling every
// other thread's catalog access meanwhile, and the shared cache does not call
// it at all while another of its connections reads.
// The calling thread's share of the wait (see RenewBusyBudget, NoBusyWait).
thread_local bool t_budgeted = false;
// Set by this thread's first wait after RenewBusyBudget; from then on every wait shares
// t_budgetDeadline.
thread_local bool t_budgetStarted = false;
thread_local std::chrono::steady_clock::time_point t_budgetDeadline;
// Depth of live NoBusyWait scopes; above 0, a busy result is not retried.
thread_local int t_noWait = 0;

// Backoff for one prepare or step call; its deadline is fixed on the first Again.
class BusyWait {
public:
    // Sleeps a little and answers true, or false once the timeout has passed.
    bool Again()
    {
        using namespace std::chrono;
        const auto now = steady_clock::now();
        if (!m_started) {
            m_started = true;
            m_deadline = now + milliseconds(CppSQLite3DB::kBusyTimeoutMs);
            // Inside NoBusyWait the deadline is now, so the first Again answers false without
            // sleeping.
            if (t_noWait > 0) {
                m_deadline = now;
            } else if (t_budgeted) {
                if (!t_budgetStarted) {
                    t_budgetStarted = true;
                    t_budgetDeadline = m_deadline;
                }
                m_deadline = t_budgetDeadline;
            }
        }
        if (now >= m_deadline)
            return false;
        // Pauses grow to 2, 4, 8, 16 and 32 ms, then stay at 50 ms, each cut to the time left.
        m_pause = std::min(m_pause * 2, milliseconds(50));
        std::this_thread::sleep_for(std::min<steady_clock::duration>(m_pause, m_deadline - now));
        return true;
    }

private:
    bool m_started = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::milliseconds m_pause{1};
};

// Masks the extended code, so extended busy codes are retried too.
bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY; }

// Shared-cache locks are always waited for; plain locks only in locked mode,
// and only while the wait actually waits for another connection.
bool ShouldWait(int rc, bool waitOnLocked)
{
    return IsSharedCacheLock(rc) || (waitOnLocked && rc == SQLITE_LOCKED);
}

// Prepares one statement. It retries busy results within the BusyWait deadline and waits out
// shared-cache locks; on any other failure it finalizes a partial statement and raises. A null
// result with success means the text held no statement.
sqlite3_stmt* BlockingPrepare(sqlite3* db, const char* sql, const char** tail, bool waitOnLocked)
{
    sqlite3_stmt* stmt = nullptr;
    int immediate = 0;
    BusyWait busy;
    BlockedMark blocked;
    int rc;
    while (true) {
        rc = sqlite3_prepare_v2(db, sql, -1, &stmt, tail);
        if (IsBusy(rc) && busy.Again())
            continue;  // reading the schema changes nothing
        if (!ShouldWait(rc, waitOnLocked))
            break;
        // Counted as blocked from the first lock wait until this function returns.
        blocked.Set();
        bool wasImmediate = false;
        int wait = WaitForUnlockNotify(db, &wasImmediate);
        // A deadlock ends the loop and is raised as SQLITE_LOCKED.
        if (wait != SQLITE_OK) {
            rc = wait;
            break;
        }
        // Example: a lock of the own connection returns the wait at once each time; the fourth
        // immediate return stops the loop, and SQLITE_LOCKED is raised.
        if (rc == SQLITE_LOCKED && wasImmediate && ++immediate > kImmediateRetries)
            break;
    }
    if (rc != SQLITE_OK) {
        if (stmt)
            sqlite3_finalize(stmt);
        RaiseDb(rc, db);
    }
    return stmt;
}

// A busy statement is run again only when that starts it over: it had not
// returned a row, and it ran outside a transaction (which SQLite may have
// rolled back meanwhile) or it is the commit.
int BlockingStep(sqlite3_stmt* stmt, bool waitOnLocked = false, bool commit = false)
{
    sqlite3* db = sqlite3_db_handle(stmt);
    // Decided before the first step. Once a row has come back, sqlite3_stmt_busy is true, and a
    // busy result is returned instead of being rerun.
    const bool restartable = !sqlite3_stmt_busy(stmt) && (commit || sqlite3_get_autocommit(db));
    int immediate = 0;
    BusyWait busy;
    BlockedMark blocked;
    int rc;
    while (true) {
        rc = sqlite3_step(stmt);
        if (IsBusy(rc) && restartable && busy.Again()) {
            // Reset so the next step starts the statement over.
            sqlite3_reset(stmt);
            continue;
        }
        if (!ShouldWait(rc, waitOnLocked))
            break;
        blocked.Set();
        bool wasImmediate = false;
        int wait = WaitForUnlockNotify(db, &wasImmediate);
        if (wait != SQLITE_OK) {
            rc = wait;
            break;
        }
        if (rc == SQLITE_LOCKED && wasImmediate && ++immediate > kImmediateRetries)
            break;
        // After the lock clears, the statement starts over from its first row.
        sqlite3_reset(stmt);
    }
    // Returned, not raised: each caller handles errors its own way.
    return rc;
}

}  // namespace

// ---------------------------------------------------------------- exception

int BlockedConnections() { return g_blocked.load(std::memory_order_relaxed); }

// True once no connection is blocked, false if maxMs ran out first; it returns at once when none
// is blocked.
bool WaitUntilNoneBlocked(int maxMs)
{
    std::unique_lock<std::mutex> lock(g_blockedMutex);
    return g_blockedDone.wait_for(lock, std::chrono::milliseconds(maxMs), [] { return g_blocked.load() == 0; });
}

namespace {
// A hook that endTransaction consults before committing; null means none.
std::atomic<CommitFault> g_commitFault{nullptr};
}

void SetCommitFault(CommitFault fault) { g_commitFault = fault; }

void RenewBusyBudget()
{
    // The new shared deadline begins at this thread's next wait, not here.
    t_budgeted = true;
    t_budgetStarted = false;
}

// Nests: busy retries resume only when the outermost scope ends.
NoBusyWait::NoBusyWait() { ++t_noWait; }

NoBusyWait::~NoBusyWait() { --t_noWait; }

int TakeStorageFailure()
{
    const int code = t_storageFailure;
    // Read once: the next call answers 0 until another storage failure is raised.
    t_storageFailure = 0;
    return code;
}

// what() reads as name, code and message, for example SQLITE_BUSY[5]: database is locked.
CppSQLite3Exception::CppSQLite3Exception(int errorCode, const std::string& message)
    : std::runtime_error(std::string(errorCodeAsString(errorCode)) + "[" + std::to_string(errorCode) +
                         "]: " + message),
      m_errorCode(errorCode), m_reason(message)
{
}

const char* CppSQLite3Exception::errorCodeAsString(int errorCode)
{
    // Exact codes only: an extended code such as SQLITE_LOCKED_SHAREDCACHE matches no case and
    // gives UNKNOWN_ERROR.
    switch (errorCode) {
    case SQLITE_OK: return "SQLITE_OK";
    case SQLITE_ERROR: return "SQLITE_ERROR";
    case SQLITE_INTERNAL: return "SQLITE_INTERNAL";
    case SQLITE_PERM: return "SQLITE_PERM";
    case SQLITE_ABORT: return "SQLITE_ABORT";
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_NOMEM: return "SQLITE_NOMEM";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND: return "SQLITE_NOTFOUND";
    case SQLITE_FULL: return "SQLITE_FULL";
    case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL: return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY: return "SQLITE_EMPTY";
    case SQLITE_SCHEMA: return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG: return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH: return "SQLITE_MISMATCH";
    case SQLITE_MISUSE: return "SQLITE_MISUSE";
    case SQLITE_NOLFS: return "SQLITE_NOLFS";
    case SQLITE_AUTH: return "SQLITE_AUTH";
    case SQLITE_FORMAT: return "SQLITE_FORMAT";
    case SQLITE_RANGE: return "SQLITE_RANGE";
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    case CPPSQLITE_ERROR: return "CPPSQLITE_ERROR";
    default: return "UNKNOWN_ERROR";
    }
}

// ---------------------------------------------------------------- query

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool ownStatement)
    : m_db(db), m_stmt(stmt), m_eof(eof), m_cols(stmt ? sqlite3_column_count(stmt) : 0),
      m_ownStatement(ownStatement)
{
}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
{
    *this = std::move(other);
}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept
{
    // The own statement is released first; a finalize error is dropped, since the move is
    // noexcept.
    if (this != &other) {
        try {
            finalize();
        } catch (...) {
        }
        m_db = other.m_db;
        m_stmt = other.m_stmt;
        m_eof = other.m_eof;
        m_cols = other.m_cols;
        m_ownStatement = other.m_ownStatement;
        // The source is left without a statement, so its destructor finalizes nothing and
        // checkStmt raises on it.
        other.m_stmt = nullptr;
        other.m_eof = true;
        other.m_cols = 0;
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query()
{
    // Errors are swallowed because the destructor must not throw.
    try {
        finalize();
    } catch (...) {
    }
}

void CppSQLite3Query::checkStmt() const
{
    if (!m_stmt)
        Raise(CPPSQLITE_ERROR, kNullVm);
}

void CppSQLite3Query::checkField(int field) const
{
    checkStmt();
    // Valid fields are 0 to m_cols-1: with 3 columns, field 3 or -1 raises.
    if (field < 0 || field > m_cols - 1)
        Raise(CPPSQLITE_ERROR, "Invalid field index requested");
}

bool CppSQLite3Query::eof()
{
    checkStmt();
    return m_eof;
}

void CppSQLite3Query::nextRow()
{
    checkStmt();
    // Plain locks are not waited for here, unlike statements run with waitOnLocked.
    int rc = BlockingStep(m_stmt);
    if (rc == SQLITE_DONE) {
        m_eof = true;
    } else if (rc == SQLITE_ROW) {
        // stays on the new row
    } else {
        // The step's own code is more telling than the finalize result, which
        // repeats it in current SQLite.
        std::string message = sqlite3_errmsg(m_db);
        // A borrowed statement stays its owner's to finalize.
        if (m_ownStatement)
            sqlite3_finalize(m_stmt);
        else
            sqlite3_reset(m_stmt);
        // The query is dead afterwards: any further call raises the null-statement error.
        m_stmt = nullptr;
        m_eof = true;
        Raise(rc, message.c_str());
    }
}

int CppSQLite3Query::fieldDataType(int field)
{
    checkField(field);
    return sqlite3_column_type(m_stmt, field);
}

int64_t CppSQLite3Query::getInt64Field(int field)
{
    checkField(field);
    // NULL reads as 0, the same as a stored 0, unless fieldDataType is asked.
    if (sqlite3_column_type(m_stmt, field) == SQLITE_NULL)
        return 0;
    return sqlite3_column_int64(m_stmt, field);
}

double CppSQLite3Query::getFloatField(int field)
{
    checkField(field);
    if (sqlite3_column_type(m_stmt, field) == SQLITE_NULL)
        return 0.0;
    return sqlite3_column_double(m_stmt, field);
}

std::string CppSQLite3Query::getStringField(int field)
{
    checkField(field);
    const unsigned char* text = sqlite3_column_text(m_stmt, field);
    // NULL gives an empty string.
    if (!text)
        return std::string();
    // The length comes from sqlite3_column_bytes, asked after the text, so embedded zero bytes are
    // kept.
    return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(m_stmt, field));
}

wxString CppSQLite3Query::getWxStringField(int field)
{
    return FromUtf8(getStringField(field));
}

void CppSQLite3Query::finalize()
{
    // A borrowed statement is only dropped; the CppSQLite3Statement that lent it resets or
    // finalizes it.
    if (m_stmt && m_ownStatement) {
        int rc = sqlite3_finalize(m_stmt);
        // Cleared before raising, so a second finalize does not finalize the statement again.
        m_stmt = nullptr;
        if (rc != SQLITE_OK)
            RaiseDb(rc, m_db);
    }
    m_stmt = nullptr;
}

// ---------------------------------------------------------------- statement

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
{
    *this = std::move(other);
}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept
{
    if (this != &other) {
        try {
            finalize();
        } catch (...) {
        }
        m_db = other.m_db;
        m_stmt = other.m_stmt;
        // The cache slot moves with the statement, so only the new owner returns it.
        m_slot = std::move(other.m_slot);
        other.m_stmt = nullptr;
        other.m_slot.reset();
    }
    return *this;
}

CppSQLite3Statement::~CppSQLite3Statement()
{
    try {
        finalize();
    } catch (...) {
    }
}

void CppSQLite3Statement::checkDB() const
{
    if (!m_db)
        Raise(CPPSQLITE_ERROR, kDbNotOpen);
}

void CppSQLite3Statement::checkStmt() const
{
    if (!m_stmt)
        Raise(CPPSQLITE_ERROR, kNullVm);
}

void CppSQLite3Statement::bindText(int param, const char* value)
{
    checkStmt();
    // SQLITE_TRANSIENT makes SQLite copy the text, so the temporary UTF-8 buffer of the wxString
    // overload may end after this call.
    int rc = sqlite3_bind_text(m_stmt, param, value, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        Raise(rc, "Error binding string param");
}

void CppSQLite3Statement::bindText(int param, const wxString& value)
{
    bindText(param, ToUtf8(value).c_str());
}

void CppSQLite3Statement::bindInt(int param, int value)
{
    checkStmt();
    // Widened to 64 bits; both int binds store the same kind of SQLite integer.
    int rc = sqlite3_bind_int64(m_stmt, param, static_cast<sqlite3_int64>(value));
    if (rc != SQLITE_OK)
        Raise(rc, "Error binding int param");
}

void CppSQLite3Statement::bindInt64(int param, int64_t value)
{
    checkStmt();
    int rc = sqlite3_bind_int64(m_stmt, param, value);
    if (rc != SQLITE_OK)
        Raise(rc, "Error binding int param");
}

void CppSQLite3Statement::bindDouble(int param, double value)
{
    checkStmt();
    int rc = sqlite3_bind_double(m_stmt, param, value);
    if (rc != SQLITE_OK)
        Raise(rc, "Error binding double param");
}

void CppSQLite3Statement::bindNull(int param)
{
    checkStmt();
    int rc = sqlite3_bind_null(m_stmt, param);
    if (rc != SQLITE_OK)
        Raise(rc, "Error binding null param");
}

void CppSQLite3Statement::execDML()
{
    checkDB();
    checkStmt();
    // A statement that returns a row is raised as an error with code SQLITE_ROW.
    int rc = BlockingStep(m_stmt);
    if (rc == SQLITE_DONE) {
        // Reset at once so the statement can be bound and run again.
        rc = sqlite3_reset(m_stmt);
        if (rc != SQLITE_OK)
            RaiseDb(rc, m_db);
    } else {
        std::string message = sqlite3_errmsg(m_db);
        int resetRc = sqlite3_reset(m_stmt);
        // Raises the reset's code when it reports one, else the step's.
        Raise(resetRc != SQLITE_OK ? resetRc : rc, message.c_str());
    }
}

CppSQLite3Query CppSQLite3Statement::execQuery()
{
    checkDB();
    checkStmt();
    int rc = BlockingStep(m_stmt);
    // The query borrows the statement: it must not outlive this CppSQLite3Statement, and its
    // finalize leaves the statement to this one.
    if (rc == SQLITE_DONE)
        return CppSQLite3Query(m_db, m_stmt, true, false);
    if (rc == SQLITE_ROW)
        return CppSQLite3Query(m_db, m_stmt, false, false);
    std::string message = sqlite3_errmsg(m_db);
    // Reset so the statement can run again after the error.
    sqlite3_reset(m_stmt);
    Raise(rc, message.c_str());
}

void CppSQLite3Statement::reset()
{
    if (!m_stmt)
        return;
    int rc = sqlite3_reset(m_stmt);
    if (rc != SQLITE_OK)
        RaiseDb(rc, m_db);
}

void CppSQLite3Statement::finalize()
{
    if (!m_stmt)
        return;
    // A slot still held by its connection takes the statement back, reset and cleared, and marked
    // free for the next cachedStatement with the same text.
    if (m_slot && !m_slot->detached) {
        // Back to the cache; an error of the last step was reported by it.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_slot->lent = false;
        m_slot.reset();
        m_stmt = nullptr;
        return;
    }
    // Uncached or detached statements are finalized here; a detached one may be what keeps a
    // closed connection open.
    m_slot.reset();
    int rc = sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    if (rc != SQLITE_OK)
        RaiseDb(rc, m_db);
}

// ---------------------------------------------------------------- connection

CppSQLite3DB::~CppSQLite3DB()
{
    if (!m_db)
        return;
    // Lent statements are detached and taken out of their slots, so finalizeCache skips them and
    // their holders finalize them later.
    for (auto& entry : m_cache)
        if (entry.second->lent) {
            entry.second->detached = true;
            entry.second->stmt = nullptr;
        }
    finalizeCache();
    // A zombie until the last detached statement is finalized.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void CppSQLite3DB::open(const std::string& fileName)
{
    int rc = sqlite3_open_v2(fileName.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle carrying the error message; it is read before
        // the handle is closed.
        std::string message = m_db ? sqlite3_errmsg(m_db) : "";
        sqlite3_close(m_db);
        m_db = nullptr;
        Raise(rc, message.c_str());
    }
    RegisterSqlFunctions(m_db);
    // No busy handler of SQLite's: the statements wait (see BusyWait).
    sqlite3_busy_timeout(m_db, 0);
    // IsSharedCacheLock needs extended codes; without them a shared-cache lock would look like a
    // plain SQLITE_LOCKED.
    sqlite3_extended_result_codes(m_db, 1);
}

void CppSQLite3DB::finalizeCache()
{
    for (auto& entry : m_cache)
        if (entry.second->stmt)
            sqlite3_finalize(entry.second->stmt);
    m_cache.clear();
}

void CppSQLite3DB::close()
{
    if (!m_db)
        return;
    // Refuses while any cached statement is lent, leaving the cache untouched.
    for (auto& entry : m_cache)
        if (entry.second->lent)
            Raise(SQLITE_BUSY, "Unable to close database: a cached statement is still in use");
    finalizeCache();
    // sqlite3_close fails while any uncached statement is still open.
    if (sqlite3_close(m_db) != SQLITE_OK)
        Raise(CPPSQLITE_ERROR, "Unable to close database");
    m_db = nullptr;
    m_inTransaction = false;
}

void CppSQLite3DB::checkDB() const
{
    if (!m_db)
        Raise(CPPSQLITE_ERROR, kDbNotOpen);
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const char* sql)
{
    checkDB();
    // Not cached: the statement belongs to the returned object alone.
    sqlite3_stmt* stmt = BlockingPrepare(m_db, sql, nullptr, false);
    return CppSQLite3Statement(m_db, stmt);
}

CppSQLite3Statement CppSQLite3DB::cachedStatement(const char* sql)
{
    checkDB();
    // One slot per SQL text, created on first use.
    std::shared_ptr<CppSQLite3Statement::CacheSlot>& slot = m_cache[sql];
    if (!slot)
        slot = std::make_shared<CppSQLite3Statement::CacheSlot>();
    // Already lent, such as the same SQL used while an earlier copy is alive: a separate uncached
    // statement is compiled.
    if (slot->lent)
        return compileStatement(sql);
    // Prepared lazily, at the first lending.
    if (!slot->stmt)
        slot->stmt = BlockingPrepare(m_db, sql, nullptr, false);
    slot->lent = true;
    return CppSQLite3Statement(m_db, slot);
}

CppSQLite3Statement CppSQLite3DB::cachedStatement(const wxString& sql)
{
    return cachedStatement(ToUtf8(sql).c_str());
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const wxString& sql)
{
    return compileStatement(ToUtf8(sql).c_str());
}

void CppSQLite3DB::execDML(const char* sql, bool waitOnLocked)
{
    // The public calls log when they run outside a transaction.
    execDMLImpl(sql, waitOnLocked, true);
}

void CppSQLite3DB::execDML(const wxString& sql, bool waitOnLocked)
{
    execDMLImpl(ToUtf8(sql).c_str(), waitOnLocked, true);
}

void CppSQLite3DB::execDMLImpl(const char* sql, bool waitOnLocked, bool reportOutsideTransaction, bool commit)
{
    checkDB();
    if (reportOutsideTransaction && !m_inTransaction)
        LogNotInTransaction(sql);
    const char* rest = sql ? sql : "";
    // Runs each statement of the text in turn; an error stops at that statement, the ones before
    // it having already run. Example: for a; b; c, a failing b raises and c never runs.
    while (*rest) {
        const char* tail = nullptr;
        sqlite3_stmt* stmt = BlockingPrepare(m_db, rest, &tail, waitOnLocked);
        // A null tail means nothing is left.
        rest = tail ? tail : "";
        if (!stmt)
            continue;  // white space or a comment
        // commit lets a busy commit be run again.
        int rc = BlockingStep(stmt, waitOnLocked, commit);
        if (rc == SQLITE_DONE) {
            rc = sqlite3_finalize(stmt);
            if (rc != SQLITE_OK)
                RaiseDb(rc, m_db);
        } else {
            std::string message = sqlite3_errmsg(m_db);
            sqlite3_finalize(stmt);
            Raise(rc, message.c_str());
        }
    }
}

CppSQLite3Query CppSQLite3DB::execQuery(const char* sql)
{
    checkDB();
    sqlite3_stmt* stmt = BlockingPrepare(m_db, sql, nullptr, false);
    // Text with no statement in it, such as only a comment, yields no statement.
    if (!stmt)
        Raise(CPPSQLITE_ERROR, kNullVm);
    int rc = BlockingStep(stmt);
    if (rc == SQLITE_DONE)
        return CppSQLite3Query(m_db, stmt, true);
    if (rc == SQLITE_ROW)
        return CppSQLite3Query(m_db, stmt, false);
    std::string message = sqlite3_errmsg(m_db);
    int finalizeRc = sqlite3_finalize(stmt);
    Raise(finalizeRc != SQLITE_OK ? finalizeRc : rc, message.c_str());
}

CppSQLite3Query CppSQLite3DB::execQuery(const wxString& sql)
{
    return execQuery(ToUtf8(sql).c_str());
}

int CppSQLite3DB::execScalar(const char* sql)
{
    CppSQLite3Query q = execQuery(sql);
    // No row or no column raises; a NULL first field gives 0.
    if (q.eof() || q.numFields() < 1)
        Raise(CPPSQLITE_ERROR, "Invalid scalar query");
    // The 64-bit value is narrowed to int.
    int value = static_cast<int>(q.getInt64Field(0));
    // Finalized explicitly so a finalize error raises rather than being swallowed by the
    // destructor.
    q.finalize();
    return value;
}

int CppSQLite3DB::execScalar(const wxString& sql)
{
    return execScalar(ToUtf8(sql).c_str());
}

bool CppSQLite3DB::beginTransaction()
{
    checkDB();
    // No nesting: false tells the caller that a transaction is already open.
    if (m_inTransaction)
        return false;
    // Immediate: the write lock is taken now rather than at the first write.
    execDMLImpl("begin immediate transaction;", false, false);
    m_inTransaction = true;
    return true;
}

void CppSQLite3DB::endTransaction()
{
    checkDB();
    if (!m_inTransaction)
        return;
    try {
        // When the commit fault hook is set and answers nonzero, the commit fails with that code
        // before it runs, taking the rollback path below.
        if (const CommitFault fault = g_commitFault.load())
            if (const int code = fault())
                Raise(code, sqlite3_errstr(code));
        execDMLImpl("end transaction;", false, false, true);
    } catch (...) {
        // Never keep the shared cache's write lock for the rest of the run.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "rollback;", nullptr, nullptr, nullptr);
        m_inTransaction = false;
        throw;
    }
    m_inTransaction = false;
}

void CppSQLite3DB::rollbackTransaction()
{
    checkDB();
    if (!m_inTransaction)
        return;
    // Cleared first, so the flag is off even when the rollback raises.
    m_inTransaction = false;
    // SQLite may already have rolled back after an error; then nothing is left to roll back.
    if (!sqlite3_get_autocommit(m_db))
        execDMLImpl("rollback;", false, false);
}

int64_t CppSQLite3DB::lastRowId() const
{
    checkDB();
    return sqlite3_last_insert_rowid(m_db);
}

int CppSQLite3DB::changes() const
{
    checkDB();
    return sqlite3_changes(m_db);
}
