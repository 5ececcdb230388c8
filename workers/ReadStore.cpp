#include "ReadStore.h"

#include "MetaReader.h"
#include "catalog/Database.h"
#include "catalog/Events.h"
#include "catalog/Folder.h"
#include "catalog/Paths.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <pthread.h>
#include <utility>

namespace {

std::mutex g_instanceMutex;
// Never destroyed at exit: a store nobody stopped may still run then.
ReadStore* g_instance = nullptr;

std::atomic<uint64_t> g_commits{0}, g_files{0};

// A store with nothing due asks the queue again this often, as idle readers did.
constexpr int64_t kIdlePollMs = 100;
// How long files handed over wait for others to share their commit, and how
// many may gather.
constexpr int64_t kGatherMs = 250;
constexpr size_t kMaxGather = 256;
// At most this many files picked ahead for the readers.
constexpr size_t kMaxAhead = 512;
// A store that cannot write the catalog tries again this often.
constexpr int64_t kRetryMs = 3000;
// A turn that has held its transaction this long commits what it has once
// another connection waits for it; the window waits no longer than a frame.
constexpr int64_t kPartMs = 10;
// How long the waiters get to take their locks after such a commit; one that
// waits for some other connection does not hold the store up longer.
constexpr int kLetInMs = 10;

const char* const kRequeueSql = "update FileRead set status=? where fullName=? and status=?;";

// Holds what the store's thread logs during a turn until the turn's outcome
// is known: a turn undone by a full disk, an I/O error or another process's
// lock says nothing but the store's one warning.
class HeldLog : public wxLog {
public:
    HeldLog() : m_previous(wxLog::SetThreadActiveTarget(this)) {}
    ~HeldLog() override { Release(false); }

    // Passes the entries so far on and goes on holding: a part of the turn
    // committed.
    void Pass()
    {
        if (m_released)
            return;
        Forward(false);
        wxLog::SetThreadActiveTarget(this);
    }

    // Passes the entries on, or with `quiet` as debug entries.
    void Release(bool quiet)
    {
        if (m_released)
            return;
        m_released = true;
        Forward(quiet);
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        m_entries.push_back(Entry{level, msg, info});
    }

private:
    // Gives the thread its previous target back and logs the held entries to it.
    void Forward(bool quiet)
    {
        wxLog::SetThreadActiveTarget(m_previous);
        for (const Entry& e : m_entries) {
            const wxLogLevel level = quiet ? static_cast<wxLogLevel>(wxLOG_Debug) : e.level;
            if (wxLog::IsLevelEnabled(level, e.info.component))
                wxLog::OnLog(level, e.text, e.info);
        }
        m_entries.clear();
    }

    struct Entry {
        wxLogLevel level;
        wxString text;
        wxLogRecordInfo info;
    };
    wxLog* m_previous;
    std::vector<Entry> m_entries;
    bool m_released = false;
};

// The windows showing the files of a commit read their new values.
template <class Job>
void TellStored(const std::vector<Job>& jobs, size_t from, size_t to)
{
    FileNames names;
    for (size_t k = from; k < to && k < jobs.size(); ++k)
        names.push_back(jobs[k].fullName);
    TellFilesRead(names);
}

}  // namespace

// ---------------------------------------------------------------------------
// ReadTask

ReadTask ReadTask::LookUp(const wxString& fullName)
{
    ReadTask task;
    task.fullName = fullName;
    wxString dir, base;
    Folder::SplitPath(fullName, dir, base);
    if (const FolderPtr folder = Folder::GetFolder(dir))
        task.folderId = folder->id;
    try {
        task.fileId = Folder::LookupFileRow(dir, base, task.storedModification);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, Folder::kFileRowSql, "ReadTask::LookUp");
        task.fileId = -2;
        task.storedModification = 0;
    }
    return task;
}

bool ReadTask::IsChanged(int64_t modification) const
{
    return fileId == -1 || storedModification != modification || IsReadUnsettled(fileId);
}

// ---------------------------------------------------------------------------
// ReadStore

ReadStore& ReadStore::Get()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new ReadStore();
    return *g_instance;
}

void ReadStore::Stop()
{
    ReadStore* store = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        std::swap(store, g_instance);
    }
    delete store;
}

ReadStore::ReadStore() : m_thread([this] { Loop(); }) {}

ReadStore::~ReadStore()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_picking = false;
    }
    m_wake.notify_all();
    m_finished.notify_all();
    m_thread.join();
}

void ReadStore::Submit(const wxString& fullName, Work work, FileRead::Event outcome)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_jobs.empty())
        m_gatherStartMs = GetTimeMs();
    m_jobs.push_back(Job{fullName, std::move(work), outcome});
    if (m_busy > 0)
        --m_busy;
    if (m_jobs.size() >= kMaxGather || m_busy == 0)
        m_wake.notify_one();
}

void ReadStore::SubmitAndWait(const wxString& fullName, Work work, FileRead::Event outcome, wxString* next)
{
    if (next)
        next->clear();
    bool done = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_jobs.empty())
        m_gatherStartMs = GetTimeMs();
    m_jobs.push_back(Job{fullName, std::move(work), outcome, next, &done});
    ++m_callers;
    m_wake.notify_one();
    m_finished.wait(lock, [&] { return done; });
}

void ReadStore::SetReaders(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readers = count > 0 ? static_cast<size_t>(count) : 0;
    m_ahead = 2 * m_readers;
    m_wake.notify_one();
}

bool ReadStore::Take(ReadTask& task, int waitMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_picking && m_picked.empty()) {
        if (m_storing)
            m_starved = true;
        if (m_finished.wait_until(lock, until) == std::cv_status::timeout)
            break;
    }
    if (!m_picking || m_picked.empty())
        return false;
    task = std::move(m_picked.front());
    m_picked.pop_front();
    ++m_busy;
    if (m_picked.size() < m_ahead / 2)
        m_wake.notify_one();  // time to pick ahead again
    return true;
}

void ReadStore::StopPicking()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_picking = false;
    m_wake.notify_all();
    m_finished.notify_all();
}

bool ReadStore::IsPicking()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_picking;
}

void ReadStore::Call(const std::function<void()>& fn)
{
    bool done = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_calls.push_back([&] {
        fn();
        std::lock_guard<std::mutex> inner(m_mutex);
        done = true;
    });
    m_wake.notify_one();
    m_finished.wait(lock, [&] { return done; });
}

void ReadStore::Loop()
{
    pthread_setname_np(pthread_self(), "vistrel-store");  // for top and perf
    wxLogDebug("%s %lu", "ReadStore::Loop", static_cast<unsigned long>(wxThread::GetCurrentId()));
    try {
        // Each file's savepoint copies the pages it changes: in memory, not
        // through a temporary file.
        GetDb().execDML("pragma temp_store=memory;");
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, "pragma temp_store=memory;", "ReadStore::Loop");
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (!m_calls.empty()) {
            std::vector<std::function<void()>> calls;
            calls.swap(m_calls);
            lock.unlock();
            for (const auto& call : calls)
                call();
            lock.lock();
            m_finished.notify_all();
            continue;
        }
        const int64_t now = GetTimeMs();
        // A paused store writes nothing until its next try, but at the end.
        const bool mayWrite = !m_paused || m_stopping || now >= m_retryMs;
        // Files gather for a while: a commit of many files writes an index
        // page that several of them share once. A caller that waits, the end,
        // and readers with nothing in hand do not wait for more.
        const bool store = !m_jobs.empty() && mayWrite &&
                           (m_stopping || m_paused || m_callers > 0 || m_busy == 0 || m_jobs.size() >= kMaxGather ||
                            now - m_gatherStartMs >= kGatherMs);
        // Picks are topped up once half of them are taken, in a transaction
        // of their own unless the files go with it. Paused, the store tries
        // again with what it has to write (or, with nothing, with picks).
        const bool mayPick = m_picking && m_readers > 0 && now >= m_nextPickMs &&
                             (!m_paused || (mayWrite && m_jobs.empty() && m_requeue.empty()));
        const size_t ahead = m_ahead;
        const bool pick = mayPick && m_picked.size() < ahead / 2;
        const bool requeue = !m_requeue.empty() && mayWrite && !m_stopping && now >= m_nextPickMs;
        if (!store && !pick && !requeue) {
            if (m_stopping && m_jobs.empty())
                break;
            int64_t until = -1;
            const auto soonest = [&until](int64_t at) {
                if (until < 0 || at < until)
                    until = at;
            };
            if (m_paused && now < m_retryMs) {
                soonest(m_retryMs);
            } else {
                if (!m_jobs.empty())
                    soonest(m_gatherStartMs + kGatherMs);
                if ((m_picking && m_readers > 0 && m_picked.size() < ahead / 2) || !m_requeue.empty())
                    soonest(m_nextPickMs);
            }
            if (until >= 0)
                m_wake.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(1, until - now)));
            else
                m_wake.wait(lock);
            continue;
        }
        std::vector<Job> jobs;
        if (store) {
            jobs.swap(m_jobs);
            m_callers = 0;
        }
        std::vector<wxString> names;
        names.swap(m_requeue);
        const size_t wanted = mayPick && m_picked.size() < ahead ? ahead - m_picked.size() : 0;
        m_storing = !jobs.empty();
        const bool wasPaused = m_paused;
        lock.unlock();
        if (wasPaused)
            GiveBackLogSpace();
        std::vector<ReadTask> picks;
        int64_t dueIn = 0;
        int failure = 0;
        const bool committed = WriteTurn(jobs, names, wanted, picks, dueIn, failure);
        if (committed && CatalogDiskIsLow())
            GiveBackLogSpace();
        lock.lock();
        // Entries still running that this turn could not put back.
        m_requeue.insert(m_requeue.end(), names.begin(), names.end());
        if (failure) {
            // The catalog cannot be written now: nothing more is picked and
            // the readers' picks go back to the queue with the turn's files.
            // The user hears of it once, until files are stored again.
            m_paused = true;
            m_retryMs = GetTimeMs() + kRetryMs;
            for (const ReadTask& t : m_picked)
                m_requeue.push_back(t.fullName);
            m_picked.clear();
            if (!m_told) {
                m_told = true;
                TellPaused(failure);
            }
        } else if (committed) {
            if (wasPaused) {
                m_paused = false;
                wxLogInfo(_("The catalog '%s' can be written again: reading metadata goes on"),
                          GetCatalogFileName());
            } else if (!jobs.empty()) {
                m_told = false;
            }
        }
        // Nothing (more) due: ask again when the oldest entry is, or after the
        // idle pause; a failed commit is not retried at once either.
        if (!committed || (wanted > 0 && picks.size() < wanted))
            m_nextPickMs = GetTimeMs() + (committed && dueIn > 0 && dueIn < kIdlePollMs ? dueIn : kIdlePollMs);
        for (ReadTask& t : picks)
            m_picked.push_back(std::move(t));
        // Readers that ran out of files while the store wrote get more picked
        // ahead from now on.
        if (m_storing && m_starved)
            m_ahead = std::min(2 * m_ahead, kMaxAhead);
        m_storing = m_starved = false;
        for (const Job& j : jobs)
            if (j.done)
                *j.done = true;
        m_finished.notify_all();
    }
    // Picks no reader took wait for the next reader, or the next start; so
    // do the entries of failed turns (a start puts back what this leaves running).
    std::vector<wxString> names;
    names.swap(m_requeue);
    for (const ReadTask& t : m_picked)
        names.push_back(t.fullName);
    m_picked.clear();
    lock.unlock();
    Requeue(names);
    if (DbPool::Exists())
        DbPool::Instance()->Release(wxThread::GetCurrentId());
    wxLogDebug("thread quits %s:%d", "ReadStore::Loop", __LINE__);
}

void ReadStore::TellPaused(int failure)
{
    // The catalog's one notice for the burst, shared with the window's and
    // the writer's failures.
    NoteStorageFailure(failure);
}

bool ReadStore::WriteTurn(std::vector<Job>& jobs, std::vector<wxString>& requeue, size_t wanted,
                          std::vector<ReadTask>& picks, int64_t& dueInMs, int& failure)
{
    failure = 0;
    TakeStorageFailure();  // not this turn's
    HeldLog held;
    CppSQLite3DB* db = nullptr;
    // The jobs before this one are committed: a turn that others wait for
    // commits in parts.
    size_t base = 0;
    // Rolled back, picks included: the open part's files go back to the queue
    // instead of staying running until the program ends, at once, or when
    // the catalog can be written again. Such a failure says nothing but the
    // store's one warning.
    const auto fail = [&](const std::exception& e) {
        failure = TakeStorageFailure();
        const auto* sqlError = dynamic_cast<const CppSQLite3Exception*>(&e);
        if (!failure && sqlError && IsStorageFailure(sqlError->errorCode()))
            failure = sqlError->errorCode() & 0xff;
        LOG_DIAGNOSTIC("%s: %s", "ReadStore::WriteTurn", FromUtf8(e.what()));
        if (db) {
            try {
                db->rollbackTransaction();
            } catch (const std::exception& r) {
                LOG_DIAGNOSTIC("%s: %s", "ReadStore::WriteTurn", FromUtf8(r.what()));
            }
        }
        picks.clear();
        for (size_t i = base; i < jobs.size(); ++i)
            requeue.push_back(jobs[i].fullName);
        for (const Job& j : jobs)
            if (j.next)
                j.next->clear();
        TakeStorageFailure();
        if (!failure && Requeue(requeue))
            requeue.clear();
        held.Release(failure != 0);
        return false;
    };
    bool began = false;
    try {
        db = &GetDb();
        began = db->beginTransaction();
        RequeueRunning(*db, requeue);
    } catch (const std::exception& e) {
        return fail(e);
    }
    auto partBegan = std::chrono::steady_clock::now();
    // The files go in without a savepoint each: a savepoint copies every
    // page its file changes. When one fails, the open part is rolled back and
    // run again with that file failed and a savepoint for each of the others,
    // so that a file whose work fails leaves none of its rows and the others
    // keep their commit. A full disk, an I/O error or another process's lock
    // fails the whole open part instead: its files are read again later.
    std::vector<bool> failed(jobs.size(), false);
    bool guarded = false;
    // The new files are counted in their folders once for each commit: each
    // count of a folder chain is several updates, each firing its trigger.
    Folder::CountBatch counts;
    try {
        size_t i = 0;
        while (i < jobs.size()) {
            Job& j = jobs[i];
            bool again = false;
            if (failed[i]) {
                Folder::ChangeFileReadStatus(j.fullName, FileRead::FAIL);
            } else {
                if (guarded)
                    db->execDML("savepoint store_file;");
                const size_t counted = counts.Mark();
                try {
                    if (j.work)
                        j.work();
                    Folder::ChangeFileReadStatus(j.fullName, j.outcome);
                    if (guarded)
                        db->execDML("release store_file;");
                } catch (const std::exception& e) {
                    if (const int code = TakeStorageFailure())
                        throw CppSQLite3Exception(code, e.what());
                    LOG_DIAGNOSTIC("%s: '%s' is not stored: %s", "ReadStore::WriteTurn", j.fullName, FromUtf8(e.what()));
                    failed[i] = true;
                    if (guarded) {
                        db->execDML("rollback to store_file; release store_file;");
                        counts.Forget(counted);
                        Folder::ChangeFileReadStatus(j.fullName, FileRead::FAIL);
                    } else {
                        again = true;
                    }
                }
            }
            if (again) {
                db->rollbackTransaction();
                counts.Forget(0);
                db->beginTransaction();
                if (base == 0)
                    RequeueRunning(*db, requeue);
                guarded = true;
                i = base;
                continue;
            }
            ++i;
            // Another connection waits for this transaction (the window reads
            // the tables it writes): what is stored so far is committed, the
            // waiters get in, and the rest goes into a new transaction.
            if (began && i < jobs.size() && BlockedConnections() > 0 &&
                std::chrono::steady_clock::now() - partBegan >= std::chrono::milliseconds(kPartMs)) {
                counts.Apply();
                if (const int code = TakeStorageFailure())
                    throw CppSQLite3Exception(code, "a statement of the turn failed");
                db->endTransaction();
                ++g_commits;
                g_files += i - base;
                TellStored(jobs, base, i);
                base = i;
                requeue.clear();
                held.Pass();
                WaitUntilNoneBlocked(kLetInMs);
                db->beginTransaction();
                partBegan = std::chrono::steady_clock::now();
            }
        }
        counts.Apply();
        for (size_t k = 0; k < jobs.size(); ++k)
            if (jobs[k].next && !failed[k] && jobs[k].outcome == FileRead::SUCCEED)
                *jobs[k].next = MetaReader::PickTask();
        dueInMs = 0;
        while (picks.size() < wanted) {
            const wxString name = MetaReader::PickTask(&dueInMs);
            if (name.empty())
                break;
            picks.push_back(ReadTask::LookUp(name));
        }
        // What a callee logged and went on from would be committed half done.
        if (const int code = TakeStorageFailure())
            throw CppSQLite3Exception(code, "a statement of the turn failed");
        if (began)
            db->endTransaction();
    } catch (const std::exception& e) {
        return fail(e);
    }
    requeue.clear();
    if (began && jobs.size() > base) {
        ++g_commits;
        g_files += jobs.size() - base;
    }
    TellStored(jobs, base, jobs.size());
    return true;
}

ReadStore::Counts ReadStore::GetCounts()
{
    Counts c;
    c.commits = g_commits;
    c.files = g_files;
    return c;
}

void ReadStore::RequeueRunning(CppSQLite3DB& db, const std::vector<wxString>& names)
{
    if (names.empty())
        return;
    CppSQLite3Statement stmt = db.cachedStatement(kRequeueSql);
    for (const wxString& name : names) {
        stmt.bindInt(1, FileRead::QUEUED);
        stmt.bindText(2, name);
        stmt.bindInt(3, FileRead::RUNNING);
        stmt.execDML();
        stmt.reset();
    }
}

bool ReadStore::Requeue(const std::vector<wxString>& names)
{
    if (names.empty())
        return true;
    try {
        TransactionLocker locker;
        RequeueRunning(GetDb(), names);
        locker.Commit();
        return true;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, kRequeueSql, "ReadStore::Requeue");
    }
    return false;
}
