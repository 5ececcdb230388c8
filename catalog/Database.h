#pragma once
// Catalog access for every thread: the per-thread connection pool, transaction
// guards, work tables of file ids and the schema step.

#include "CppSQLite3.h"
#include "Utils.h"

#include <wx/string.h>
#include <wx/thread.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class DbPool : public Singleton<DbPool> {
public:
    DbPool();
    ~DbPool() override;

    // The calling thread's connection, opened on its first call. Raises
    // std::runtime_error when the catalog folder cannot be created and
    // CppSQLite3Exception when the file cannot be opened.
    CppSQLite3DB& GetDb();
    // Closes the connection of that thread (a worker's destructor may run on
    // another thread, so the id is passed).
    void Release(wxThreadIdType threadId);

    size_t ConnectionCount();

private:
    std::map<wxThreadIdType, std::unique_ptr<CppSQLite3DB>> m_connections;
    std::mutex m_mutex;
};

// The calling thread's catalog connection.
inline CppSQLite3DB& GetDb() { return DbPool::Instance()->GetDb(); }

// Begins an immediate transaction when none is open. The outermost guard
// ends it: Commit raises when the commit fails (already rolled back then),
// so the code that wrote learns that nothing is stored; a guard left without
// Commit (an exception, an early return of a read) rolls back. A nested
// guard's Commit does nothing: the outermost one decides.
class TransactionLocker {
public:
    TransactionLocker();
    // Never throws: a failed rollback is logged.
    virtual ~TransactionLocker();
    TransactionLocker(const TransactionLocker&) = delete;
    TransactionLocker& operator=(const TransactionLocker&) = delete;

    // True while the transaction this guard began is open.
    bool Began() const { return m_began; }
    // Raises CppSQLite3Exception when the commit of the outermost guard fails.
    void Commit();

private:
    bool m_began;
};

// Runs `step` until it returns true. A step returns false when the catalog
// could not be written (a full disk, an I/O error, another process's lock
// past the busy timeout) and its transaction was rolled back; it is tried
// again every retryMs until `stop` says so. The window's thread tries once:
// it must not wait for a disk to get space. False when the step never went
// through.
bool RunUntilStored(const std::function<bool()>& step, const std::function<bool()>& stop, int retryMs = 3000);
// Copies the write-ahead log into the catalog and truncates it to nothing: a
// log is checkpointed only after many MiB of commits and never shrinks by
// itself, so after a full disk it would keep the disk's space and grow into
// any space freed. Done before a write is tried again after such a failure.
// False when it cannot be done now (the disk is still too full for the
// catalog to take the log in, another connection has a transaction open).
bool GiveBackLogSpace();
// True when the catalog's disk has less room than the log takes before it is
// checkpointed. The log's space is then given back after each commit: a log
// that grew into all of the room would leave none for the catalog to take it
// in, and no checkpoint could free it.
bool CatalogDiskIsLow();
// For a worker thread: asks the calling wxThread whether it is to end.
bool CallingThreadEnds();

// A numbered work table of file ids, empty at construction, dropped at destruction.
class TempTable : private Uncopiable {
public:
    TempTable();
    virtual ~TempTable();

    const wxString& GetName() const { return m_name; }
    static wxString NewName();

private:
    wxString m_name;
};

// The pipeline tables, in pipeline order.
extern const char* const TABLE_AFTER_FOLDER;
extern const char* const TABLE_AFTER_SEARCH_FIELDS;
extern const char* const TABLE_AFTER_STATIC_FILTER;
extern const char* const TABLE_AFTER_DYNAMIC_FILTER;
extern const char* const TABLE_VIEW_FILTERED;
extern const char* const TABLE_VIEW_MARKED;
// The same list, ending with an empty name.
extern const char* const WORK_TABLES[];

// Work-table operations. Each (but GetFileIds) runs under its own transaction
// guard, logs a database failure and returns normally.
void CreateTempTable(const wxString& name);
void DeleteTable(const wxString& name);
void DropTable(const wxString& name);
void CopyTable(const wxString& source, const wxString& destination);
void InsertTempData(const wxString& name, const std::vector<int64_t>& fileIds);
std::vector<int64_t> GetFileIds(const wxString& name);

void CreateWorkTables();
void DropWorkTables();

// Applies the schema and creates the work tables; drops numbered work tables
// left by an earlier run. Raises on failure: it ends the start.
void InitDatabase();

// Doubles every single quote, for text pasted between quotes into SQL.
wxString EscapeQuotes(const wxString& text);
std::string EscapeQuotes(const std::string& text);
