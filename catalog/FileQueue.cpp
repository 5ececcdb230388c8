/*
 * Drives the read and save queues stored in the FileRead and FileSave tables. Every status change
 * reads an entry's status and inserts a NONE row when there is none. It then writes the status the
 * transition table gives, all under one transaction guard. At start, interrupted entries are put
 * back in the queue or failed for good. A process-wide set remembers unsettled reads, and
 * FileChange rows record pending edits that SaveAll turns into save requests.
 */
#include "FileQueue.h"

#include "Database.h"
#include "Folder.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

// Rows are the current statuses in enum order and columns the events. Example: RUNNING (row 3)
// with NEW gives 2, REQUEUED, so a file asked for again while it is being read stays pending.
// REQUEUED with SUCCEED or FAIL then gives 1, QUEUED, for another pass.
const int32_t QueueTransitions[QUEUE_STATUS_COUNT * QUEUE_EVENT_COUNT] = {
    // NEW, START, SUCCEED, FAIL
    1, -1, -1, -1,  // NONE
    1, 3,  -1, -1,  // QUEUED
    2, -1, 1,  1,   // REQUEUED
    2, -1, 4,  5,   // RUNNING
    1, -1, -1, -1,  // DONE
    1, -1, -1, -1,  // FAILED
};

int NextQueueStatus(int status, int event)
{
    // Out-of-range input is answered like an illegal transition rather than read from beyond the
    // table.
    if (status < 0 || status >= QUEUE_STATUS_COUNT || event < 0 || event >= QUEUE_EVENT_COUNT)
        return -1;
    return QueueTransitions[status * QUEUE_EVENT_COUNT + event];
}

void ResetInterruptedQueueEntries()
{
    // A read found running ended the program (a file can crash a decoder):
    // retried a bounded number of times, then failed for good.
    const std::string limit = std::to_string(kInterruptedReadRetries);
    // Every interrupted entry first has one more attempt counted; the counts then decide which
    // entries are failed.
    std::string sql = "update FileRead set attempts=attempts+1 where status in (2,3);";
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        db.execDML(sql);
        // Example with the limit 2: an entry whose attempts reach 3 by this run's increment is
        // logged and failed, while one at 2 goes back to QUEUED.
        sql = "select fullName from FileRead where status in (2,3) and attempts>" + limit + ";";
        {
            CppSQLite3Query q = db.execQuery(sql);
            for (; !q.eof(); q.nextRow())
                wxLogError(_("Reading '%s' was interrupted %d times; it is not read again"), q.getWxStringField(0),
                           kInterruptedReadRetries + 1);
        }
        // The FAILED update must run before the QUEUED one, because both match statuses 2 and 3;
        // in the other order every entry would be back in the queue. Save entries have no attempt
        // limit and are always put back.
        sql = "update FileRead set status=5 where status in (2,3) and attempts>" + limit + ";"
              " update FileRead set status=1 where status in (2,3);"
              " update FileSave set status=1 where status in (2,3);";
        db.execDML(sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "ResetInterruptedQueueEntries");
    }
}

bool IsReadGivenUp(const wxString& fullPath)
{
    // A read that failed with attempts within the limit is not given up; only an entry failed for
    // too many interruptions counts.
    const char* const sql = "select count(*) from FileRead where fullName=? and status=5 and attempts>?;";
    try {
        CppSQLite3Statement stmt = GetDb().cachedStatement(sql);
        stmt.bindText(1, fullPath);
        stmt.bindInt(2, kInterruptedReadRetries);
        CppSQLite3Query q = stmt.execQuery();
        return !q.eof() && q.getInt64Field(0) > 0;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "IsReadGivenUp");
    }
    return false;
}

namespace {

std::mutex g_unsettledMutex;
std::unordered_set<int64_t> g_unsettled;

}  // namespace

void SetReadUnsettled(int64_t fileId, bool unsettled)
{
    // Ids of zero or below are ignored, so no unsettled mark is ever kept for them.
    if (fileId <= 0)
        return;
    std::lock_guard<std::mutex> lock(g_unsettledMutex);
    if (unsettled)
        g_unsettled.insert(fileId);
    else
        g_unsettled.erase(fileId);
}

bool IsReadUnsettled(int64_t fileId)
{
    std::lock_guard<std::mutex> lock(g_unsettledMutex);
    return g_unsettled.count(fileId) > 0;
}

namespace {

// One queue and the entry's key: a full name (FileRead) or a file id (FileSave).
// The statements are fixed texts per queue, so each connection compiles them once.
struct QueueEntry {
    const char* select;  // status by key
    const char* insert;  // key, status, time
    const char* update;  // status, key
    const char* renew;   // status, time, key
    // Set for a FileRead entry and null for a FileSave entry, which uses id as its key instead;
    // Bind chooses by it.
    const wxString* name;
    int64_t id;
    const char* func;

    void Bind(CppSQLite3Statement& stmt, int param) const
    {
        if (name)
            stmt.bindText(param, *name);
        else
            stmt.bindInt64(param, id);
    }
};

// Returns false only when the database failed. An illegal transition is logged as a warning but
// still counts as done, and the NONE row inserted for an unknown key is committed with it.
bool ChangeStatus(const QueueEntry& entry, int event)
{
    const char* sql = entry.select;
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        int status = FileRead::NONE;
        bool found = false;
        {
            CppSQLite3Statement stmt = db.cachedStatement(sql);
            entry.Bind(stmt, 1);
            CppSQLite3Query q = stmt.execQuery();
            if (!q.eof()) {
                found = true;
                status = static_cast<int>(q.getInt64Field(0));
            }
        }
        // An unknown key starts at NONE, so its first event must be NEW; START, SUCCEED or FAIL on
        // it is illegal.
        if (!found) {
            sql = entry.insert;
            CppSQLite3Statement stmt = db.cachedStatement(sql);
            entry.Bind(stmt, 1);
            stmt.bindInt(2, FileRead::NONE);
            stmt.bindInt64(3, GetTimeMs());
            stmt.execDML();
        }
        const int next = NextQueueStatus(status, event);
        if (next < 0) {
            LOG_DIAGNOSTIC_WARNING("%s error transition %d (%d) > %d", entry.func, status, event, next);
            locker.Commit();
            return true;
        }
        // A NEW event also stamps the entry's time, which moves the key to the third parameter.
        const bool renew = event == FileRead::NEW;
        sql = renew ? entry.renew : entry.update;
        CppSQLite3Statement stmt = db.cachedStatement(sql);
        stmt.bindInt(1, next);
        if (renew)
            stmt.bindInt64(2, GetTimeMs());
        entry.Bind(stmt, renew ? 3 : 2);
        stmt.execDML();
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, entry.func);
        return false;
    }
    return true;
}

}  // namespace

bool Folder::ChangeFileReadStatus(const wxString& fullPath, FileRead::Event event)
{
    return ChangeStatus({"select status from FileRead where fullName=?;",
                  "insert into FileRead (fullName,status,time) values (?,?,?);",
                  "update FileRead set status=? where fullName=?;",
                  "update FileRead set status=?, time=? where fullName=?;", &fullPath, 0,
                  "Folder::ChangeFileReadStatus"},
                 event);
}

bool Folder::ChangeFileSaveStatus(int64_t fileId, FileSave::Event event)
{
    return ChangeStatus({"select status from FileSave where fileId=?;",
                  "insert into FileSave (fileId,status,time) values (?,?,?);",
                  "update FileSave set status=? where fileId=?;",
                  "update FileSave set status=?, time=? where fileId=?;", nullptr, fileId,
                  "Folder::ChangeFileSaveStatus"},
                 event);
}

bool Folder::RequestFileRead(const wxString& fullPath)
{
    // An unsupported extension or a given-up read is refused before any queue row is touched;
    // otherwise true, whatever the status change did.
    if (!IsSupportedExtension(GetExtension(fullPath)))
        return false;
    if (IsReadGivenUp(fullPath)) {
        wxLogDebug("%s: '%s' is not read again", "Folder::RequestFileRead", fullPath);
        return false;
    }
    ChangeFileReadStatus(fullPath, FileRead::NEW);
    return true;
}

void Folder::RequestFileSave(int64_t fileId) { ChangeFileSaveStatus(fileId, FileSave::NEW); }

void Folder::ChangeFile(int64_t fileId, const std::set<int>& typeIds)
{
    // One row is written per type id for the file; reset does not clear bindings, so the file id
    // stays bound and each pass rebinds only the type id.
    const char* const sql = "insert into FileChange (fileId, typeId) values (?,?);";
    try {
        TransactionLocker locker;
        CppSQLite3Statement stmt = GetDb().compileStatement(sql);
        stmt.bindInt64(1, fileId);
        for (int typeId : typeIds) {
            stmt.bindInt(2, typeId);
            stmt.execDML();
            stmt.reset();
        }
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::ChangeFile");
    }
}

void Folder::SaveAll()
{
    const char* const sql = "select distinct fileId from FileChange;";
    try {
        // The ids are read and the query is closed before the transaction opens. The guards of the
        // individual save requests nest in this one, so all requests are committed together or
        // none is.
        std::vector<int64_t> ids;
        {
            CppSQLite3Query q = GetDb().execQuery(sql);
            while (!q.eof()) {
                ids.push_back(q.getInt64Field(0));
                q.nextRow();
            }
        }
        TransactionLocker locker;
        for (int64_t id : ids)
            RequestFileSave(id);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::SaveAll");
    }
}

int Folder::GetFileChangeNum()
{
    const char* const sql = "select count(distinct fileId) from FileChange;";
    try {
        // A failed count reads as no changes.
        return GetDb().execScalar(sql);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetFileChangeNum");
    }
    return 0;
}

int Folder::GetFileChangeNum(int64_t folderId)
{
    wxString sql;
    try {
        TransactionLocker locker;
        // The work table is filled and read under a guard that is never committed. The table is
        // dropped by its own destructor first, then the guard rolls back.
        TempTable t;
        GetFilesUnderFolder(t.GetName(), folderId);
        sql = "select count(distinct fileId) from " + t.GetName() + " inner join FileChange using(fileId);";
        return GetDb().execScalar(sql);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetFileChangeNum");
    }
    return 0;
}

bool Folder::InFileChange(int64_t fileId)
{
    // Asked for every thumbnail drawn: compiled once per connection.
    const char* const sql = "select count(fileId) from FileChange where fileId=?;";
    try {
        CppSQLite3Statement stmt = GetDb().cachedStatement(sql);
        stmt.bindInt64(1, fileId);
        CppSQLite3Query q = stmt.execQuery();
        return !q.eof() && q.getInt64Field(0) >= 1;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::InFileChange");
    }
    return false;
}
