#include "ReadStore.h"

#include "MetaReader.h"
#include "catalog/Database.h"
#include "catalog/Folder.h"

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
    return fileId == -1 || storedModification != modification;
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
        // Files gather for a while: a commit of many files writes an index
        // page that several of them share once. A caller that waits, the end,
        // and readers with nothing in hand do not wait for more.
        const bool store = !m_jobs.empty() && (m_stopping || m_callers > 0 || m_busy == 0 ||
                                               m_jobs.size() >= kMaxGather || now - m_gatherStartMs >= kGatherMs);
        // Picks are topped up once half of them are taken, in a transaction
        // of their own unless the files go with it.
        const bool mayPick = m_picking && m_readers > 0 && now >= m_nextPickMs;
        const size_t ahead = m_ahead;
        const bool pick = mayPick && m_picked.size() < ahead / 2;
        if (!store && !pick) {
            if (m_stopping && m_jobs.empty())
                break;
            int64_t until = -1;
            if (!m_jobs.empty())
                until = m_gatherStartMs + kGatherMs;
            if (m_picking && m_readers > 0 && m_picked.size() < ahead / 2 && (until < 0 || m_nextPickMs < until))
                until = m_nextPickMs;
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
        const size_t wanted = mayPick && m_picked.size() < ahead ? ahead - m_picked.size() : 0;
        m_storing = !jobs.empty();
        lock.unlock();
        std::vector<ReadTask> picks;
        int64_t dueIn = 0;
        const bool committed = WriteTurn(jobs, wanted, picks, dueIn);
        lock.lock();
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
    // Picks no reader took wait for the next reader, or the next start.
    std::vector<wxString> names;
    for (const ReadTask& t : m_picked)
        names.push_back(t.fullName);
    m_picked.clear();
    lock.unlock();
    Requeue(names);
    if (DbPool::Exists())
        DbPool::Instance()->Release(wxThread::GetCurrentId());
    wxLogDebug("thread quits %s:%d", "ReadStore::Loop", __LINE__);
}

bool ReadStore::WriteTurn(std::vector<Job>& jobs, size_t wanted, std::vector<ReadTask>& picks, int64_t& dueInMs)
{
    const auto requeue = [&jobs] {
        std::vector<wxString> names;
        for (const Job& j : jobs) {
            names.push_back(j.fullName);
            if (j.next)
                j.next->clear();
        }
        Requeue(names);
    };
    CppSQLite3DB* db = nullptr;
    bool began = false;
    try {
        db = &GetDb();
        began = db->beginTransaction();
    } catch (const std::exception& e) {
        wxLogError("%s: %s", "ReadStore::WriteTurn", FromUtf8(e.what()));
        requeue();
        return false;
    }
    // The files go in without a savepoint each: a savepoint copies every
    // page its file changes. When one fails, the turn is rolled back and run
    // again with that file failed and a savepoint for each of the others, so
    // that a file whose work fails leaves none of its rows and the others keep
    // their commit.
    std::vector<bool> failed(jobs.size(), false);
    bool guarded = false;
    // The new files are counted in their folders once for the turn: each
    // count of a folder chain is several updates, each firing its trigger.
    Folder::CountBatch counts;
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& j = jobs[i];
        if (failed[i]) {
            Folder::ChangeFileReadStatus(j.fullName, FileRead::FAIL);
            continue;
        }
        try {
            if (guarded)
                db->execDML("savepoint store_file;");
            const size_t counted = counts.Mark();
            try {
                if (j.work)
                    j.work();
                Folder::ChangeFileReadStatus(j.fullName, j.outcome);
                if (guarded)
                    db->execDML("release store_file;");
                continue;
            } catch (const std::exception& e) {
                wxLogError("%s: '%s' is not stored: %s", "ReadStore::WriteTurn", j.fullName, FromUtf8(e.what()));
                failed[i] = true;
                if (guarded) {
                    db->execDML("rollback to store_file; release store_file;");
                    counts.Forget(counted);
                    Folder::ChangeFileReadStatus(j.fullName, FileRead::FAIL);
                    continue;
                }
            }
            db->rollbackTransaction();
            counts.Forget(0);
            db->beginTransaction();
            guarded = true;
            i = static_cast<size_t>(-1);  // from the first file again
        } catch (const std::exception& e) {
            wxLogError("%s: %s", "ReadStore::WriteTurn", FromUtf8(e.what()));
            db->rollbackTransaction();
            requeue();
            return false;
        }
    }
    try {
        counts.Apply();
    } catch (const std::exception& e) {
        wxLogError("%s: %s", "ReadStore::WriteTurn", FromUtf8(e.what()));
        db->rollbackTransaction();
        requeue();
        return false;
    }
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].next && !failed[i] && jobs[i].outcome == FileRead::SUCCEED)
            *jobs[i].next = MetaReader::PickTask();
    dueInMs = 0;
    while (picks.size() < wanted) {
        const wxString name = MetaReader::PickTask(&dueInMs);
        if (name.empty())
            break;
        picks.push_back(ReadTask::LookUp(name));
    }
    if (!began)
        return true;
    try {
        db->endTransaction();
        if (!jobs.empty()) {
            ++g_commits;
            g_files += jobs.size();
        }
    } catch (const std::exception& e) {
        // Rolled back, picks included: the files go back to the queue instead
        // of staying running until the program ends.
        wxLogError("%s: %s", "ReadStore::WriteTurn", FromUtf8(e.what()));
        picks.clear();
        requeue();
        return false;
    }
    return true;
}

ReadStore::Counts ReadStore::GetCounts()
{
    Counts c;
    c.commits = g_commits;
    c.files = g_files;
    return c;
}

void ReadStore::Requeue(const std::vector<wxString>& names)
{
    if (names.empty())
        return;
    const char* const sql = "update FileRead set status=? where fullName=? and status=?;";
    try {
        TransactionLocker locker;
        CppSQLite3Statement stmt = GetDb().cachedStatement(sql);
        for (const wxString& name : names) {
            stmt.bindInt(1, FileRead::QUEUED);
            stmt.bindText(2, name);
            stmt.bindInt(3, FileRead::RUNNING);
            stmt.execDML();
            stmt.reset();
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "ReadStore::Requeue");
    }
}
