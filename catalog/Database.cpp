/*
 * Gives each thread its own SQLite connection to the catalog, sets up the schema, and manages
 * tables of file ids: the fixed work tables and numbered temporary ones. DbPool keys connections
 * by thread id and opens one on a thread's first GetDb call. TransactionLocker begins a
 * transaction only when none is open, so nested guards join the outer one, and only the guard that
 * began it commits or rolls it back. Helpers for storage pressure check free disk space, truncate
 * the write-ahead log, and retry a failed step on worker threads.
 */
#include "Database.h"

#include "FileQueue.h"
#include "Paths.h"

#include <resources/Resources.h>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <stdexcept>
#include <sys/statvfs.h>

const char* const TABLE_AFTER_FOLDER = "_AfterFolder";
const char* const TABLE_AFTER_SEARCH_FIELDS = "_AfterSearchFields";
const char* const TABLE_AFTER_STATIC_FILTER = "_AfterStaticFilter";
const char* const TABLE_AFTER_DYNAMIC_FILTER = "_AfterDynamicFilter";
const char* const TABLE_VIEW_FILTERED = "_ViewFiltered";
const char* const TABLE_VIEW_MARKED = "_ViewMarked";
// The loops in CreateWorkTables and DropWorkTables walk this array until they reach the entry
// whose first character is the terminating zero.
const char* const WORK_TABLES[] = {
    TABLE_AFTER_FOLDER,         TABLE_AFTER_SEARCH_FIELDS, TABLE_AFTER_STATIC_FILTER,
    TABLE_AFTER_DYNAMIC_FILTER, TABLE_VIEW_FILTERED,       TABLE_VIEW_MARKED,
    "",
};

// ---------------------------------------------------------------- DbPool

DbPool::DbPool()
{
    // sqlite3_config only takes effect before SQLite is initialized, so the pool must be built
    // before any connection opens; a failure is only logged. Multithread mode needs each
    // connection on one thread at a time, which GetDb keeps by giving each thread its own.
    if (sqlite3_config(SQLITE_CONFIG_MULTITHREAD) != SQLITE_OK)
        LOG_DIAGNOSTIC("%s: failed to configure multithread mode", "DbPool::DbPool");
    // Nothing reads SQLite's memory statistics, which cost a global mutex
    // around every allocation of every connection.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // The per-thread connections then share one page cache with table-level locks, which is what
    // the unlock-notification wait of the statements relies on.
    sqlite3_enable_shared_cache(1);
}

DbPool::~DbPool()
{
    wxLogDebug("%s: %d connections remaining", "DbPool::~DbPool", static_cast<int>(m_connections.size()));
    m_connections.clear();
}

// The mutex guards only the map; the connection it returns is used without a lock by its own
// thread. The reference stays valid until Release for this thread, because the unique_ptr keeps
// the object in place when the map rehashes.
CppSQLite3DB& DbPool::GetDb()
{
    const wxThreadIdType id = wxThread::GetCurrentId();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_connections.find(id);
    if (it != m_connections.end())
        return *it->second;
    wxLogDebug("%s %lu: one db connection created", "DbPool::GetDb", static_cast<unsigned long>(id));
    // SQLite does not create missing directories, so the data directory is made before the open.
    const wxString dir = GetUserDataDir();
    if (!MakeDirs(dir))
        throw std::runtime_error(ToUtf8(wxString::Format(_("Failed to create directory '%s'"), dir)));
    auto db = std::make_unique<CppSQLite3DB>();
    db->open(ToUtf8(GetCatalogFileName()));
    CppSQLite3DB& ref = *db;
    m_connections.emplace(id, std::move(db));
    return ref;
}

void DbPool::Release(wxThreadIdType threadId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_connections.find(threadId);
    if (it == m_connections.end())
        return;
    // Erasing destroys the connection, which closes it; an id without a connection is ignored.
    m_connections.erase(it);
    wxLogDebug("%s %lu: one db connection released", "DbPool::Release", static_cast<unsigned long>(threadId));
}

size_t DbPool::ConnectionCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.size();
}

// ---------------------------------------------------------------- transactions

TransactionLocker::TransactionLocker() : m_began(GetDb().beginTransaction()) {}

// Rolls back only when this guard began the transaction and Commit was not reached. Errors are
// caught because the destructor may run while an exception unwinds.
TransactionLocker::~TransactionLocker()
{
    if (!m_began)
        return;
    try {
        GetDb().rollbackTransaction();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, "rollback;", "TransactionLocker::~TransactionLocker");
    } catch (const std::exception& e) {
        LOG_DIAGNOSTIC("%s (%s) %s:%d", FromUtf8(e.what()), "rollback;", "TransactionLocker::~TransactionLocker",
                       __LINE__);
    }
}

void TransactionLocker::Commit()
{
    if (!m_began)
        return;
    // Cleared first: a failed commit has rolled back and cleared the
    // connection's flag already.
    m_began = false;
    GetDb().endTransaction();
}

// step returns true once stored. The GUI thread gives up after the first failure so the window
// never waits. Other threads wait retryMs in 50 ms slices, checking stop in each, then truncate
// the log and try again; with retryMs 200 that is four slices.
bool RunUntilStored(const std::function<bool()>& step, const std::function<bool()>& stop, int retryMs)
{
    while (!step()) {
        if (wxThread::IsMain())
            return false;
        for (int waited = 0; waited < retryMs; waited += 50) {
            if (stop())
                return false;
            wxMilliSleep(50);
        }
        GiveBackLogSpace();
    }
    return true;
}

bool CatalogDiskIsLow()
{
    // Twice the log's checkpoint size (10000 pages of 4 KiB): the log, and
    // the catalog pages it copies.
    constexpr uint64_t kRoom = 80ull << 20;
    struct statvfs disk;
    if (statvfs(ToUtf8(GetUserDataDir()).c_str(), &disk) != 0)
        return false;
    // kRoom is 80 MiB: 10000 pages of 4096 bytes is about 39 MiB, doubled and rounded up. A failed
    // statvfs counts as not low.
    return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize < kRoom;
}

bool GiveBackLogSpace()
{
    sqlite3* db = nullptr;
    try {
        db = GetDb().handle();
    } catch (const std::exception& e) {
        wxLogDebug("%s: %s", "GiveBackLogSpace", FromUtf8(e.what()));
        return false;
    }
    int logFrames = -1, copied = -1;
    // A truncating checkpoint copies every log frame into the catalog and cuts the log file to
    // zero bytes, handing its disk space back.
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    // A failure here is the one the write itself meets and tells of.
    if (rc != SQLITE_OK)
        wxLogDebug("%s: %s (%d of %d frames copied)", "GiveBackLogSpace", sqlite3_errstr(rc), copied, logFrames);
    return rc == SQLITE_OK;
}

bool CallingThreadEnds()
{
    wxThread* thread = wxThread::This();
    return thread && thread->TestDestroy();
}

// ---------------------------------------------------------------- work tables

namespace {

std::mutex g_tempNameMutex;
unsigned g_tempCounter = 0;
// The counter wraps to 0 after 2^30 - 1, so names repeat only after that many tables; the mutex
// lets any thread call NewName.
constexpr unsigned kTempCounterMax = 1073741823u;  // 2^30 - 1

// Runs one SQL text under a transaction guard, logging a failure.
void RunGuarded(const wxString& sql, const char* func, bool waitOnLocked = false)
{
    try {
        // Inside a caller's transaction this guard joins it, so the statement commits or rolls
        // back with the caller.
        TransactionLocker locker;
        GetDb().execDML(sql, waitOnLocked);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, func);
    }
}

}  // namespace

wxString TempTable::NewName()
{
    std::lock_guard<std::mutex> lock(g_tempNameMutex);
    g_tempCounter = g_tempCounter < kTempCounterMax ? g_tempCounter + 1 : 0;
    return wxString::Format("_temp_%u", g_tempCounter);
}

TempTable::TempTable() : m_name(NewName())
{
    CreateTempTable(m_name);
    // A table of that name may survive a crash of an earlier run.
    DeleteTable(m_name);
}

TempTable::~TempTable() { DropTable(m_name); }

void CreateTempTable(const wxString& name)
{
    RunGuarded("create table if not exists " + name + " (fileId integer primary key on conflict ignore);",
               "CreateTempTable");
}

void DeleteTable(const wxString& name) { RunGuarded("delete from " + name + ";", "DeleteTable"); }

// Only these drops wait when another connection of the shared cache has the table locked.
void DropTable(const wxString& name) { RunGuarded("drop table if exists " + name, "DropTable", true); }

void CopyTable(const wxString& source, const wxString& destination)
{
    wxString sql;
    try {
        TransactionLocker locker;
        // DeleteTable joins this transaction, so clearing and copying commit together; DeleteTable
        // logs its own failure and the copy still runs.
        DeleteTable(destination);
        sql = "insert into " + destination + " select * from " + source;
        GetDb().execDML(sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "CopyTable");
    }
}

void InsertTempData(const wxString& name, const std::vector<int64_t>& fileIds)
{
    const wxString sql = "insert into " + name + " (fileId) values (?);";
    try {
        TransactionLocker locker;
        // The early return lets the guard roll back the empty transaction it began.
        if (fileIds.empty())
            return;
        // One compiled statement serves every id: reset after each run lets the next binding
        // execute. The column's "on conflict ignore" skips duplicate ids without an error.
        CppSQLite3Statement stmt = GetDb().compileStatement(sql);
        for (int64_t id : fileIds) {
            stmt.bindInt64(1, id);
            stmt.execDML();
            stmt.reset();
        }
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "InsertTempData");
    }
}

std::vector<int64_t> GetFileIds(const wxString& name)
{
    std::vector<int64_t> ids;
    const wxString sql = "select fileId from " + name + ";";
    try {
        CppSQLite3Query q = GetDb().execQuery(sql);
        while (!q.eof()) {
            ids.push_back(q.getInt64Field(0));
            q.nextRow();
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "GetFileIds");
    }
    return ids;
}

void CreateWorkTables()
{
    for (const char* const* name = WORK_TABLES; **name; ++name)
        CreateTempTable(*name);
}

void DropWorkTables()
{
    for (const char* const* name = WORK_TABLES; **name; ++name)
        DropTable(*name);
}

namespace {

void DropLeftoverTempTables()
{
    std::vector<wxString> names;
    {
        // In LIKE an underscore matches any character, so each one is escaped to match a literal
        // "_temp_" prefix.
        CppSQLite3Query q =
            GetDb().execQuery("select name from sqlite_master where type='table' and name like '\\_temp\\_%' escape '\\';");
        while (!q.eof()) {
            names.push_back(q.getWxStringField(0));
            q.nextRow();
        }
    }  // finalized before the drops
    // A table drop can fail as locked while a statement reading sqlite_master is still open.
    for (const wxString& name : names)
        DropTable(name);
}

// Columns added after the first catalogs were made: "create table if not
// exists" leaves an existing table as it is.
void AddMissingColumns()
{
    struct Column {
        const char* table;
        const char* name;
        const char* definition;
    };
    static const Column columns[] = {{"FileRead", "attempts", "attempts integer default 0"},
                                     {"FileInfo", "modificationNs", "modificationNs integer"}};
    CppSQLite3DB& db = GetDb();
    for (const Column& c : columns) {
        bool found = false;
        {
            CppSQLite3Query q = db.execQuery(std::string("pragma table_info(") + c.table + ");");
            for (; !q.eof() && !found; q.nextRow())
                found = q.getStringField(1) == c.name;
        }
        if (!found)
            db.execDML(std::string("alter table ") + c.table + " add column " + c.definition + ";");
    }
}

}  // namespace

// All steps share one transaction; an exception from any of them leaves the guard to roll
// everything back. The schema script runs first so that the later steps find its tables; execDML
// runs each of its statements in order.
void InitDatabase()
{
    const Resource script = FindResource("TABLES_SQL");
    if (!script.IsValid())
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "schema resource TABLES_SQL missing");
    TransactionLocker locker;
    GetDb().execDML(script.AsText());
    AddMissingColumns();
    ResetInterruptedQueueEntries();
    CreateWorkTables();
    DropLeftoverTempTables();
    locker.Commit();
}

wxString EscapeQuotes(const wxString& text)
{
    wxString out(text);
    // Doubles each single quote for an SQL string literal: "it's" becomes "it''s".
    out.Replace("'", "''");
    return out;
}

std::string EscapeQuotes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Copies each character and repeats a single quote, the same doubling as the wxString
    // overload.
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}
