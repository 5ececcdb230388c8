#include "MetaReader.h"

#include "ExifToolProcess.h"
#include "ExifToolReply.h"
#include "ReadStore.h"
#include "catalog/Database.h"
#include "catalog/Folder.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// exiftool, running as this process does, cannot open the file (no read
// permission): its reply would hold only what it learns without opening it.
bool Unreadable(const wxString& fullName)
{
    return faccessat(AT_FDCWD, ToUtf8(fullName).c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES;
}

bool OpenFailed(const std::vector<wxString>& errors)
{
    return std::any_of(errors.begin(), errors.end(),
                       [](const wxString& e) { return e.Contains("Error opening file"); });
}

// Whether nothing a write or a file put in its place changes has changed:
// the modification or change time to the nanosecond, the size, the inode.
bool SameContent(const Folder::FileStat& a, const Folder::FileStat& b)
{
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds && a.ctimeNs == b.ctimeNs && a.size == b.size &&
           a.inode == b.inode;
}

// The file system stamps a write with a clock that may lag the wall clock by
// a tick.
constexpr int64_t kClockSlackMs = 100;

// Reads that failed but may not on a later try (the file could not be opened
// yet), by path: the tries in a row. And the photos whose failed read the
// user has been told of, until one of them is read.
std::mutex g_failedMutex;
std::map<wxString, int> g_failedTries;
std::set<wxString> g_toldFailures;

// Whether the failed read is tried again; once it is not, the count starts
// afresh for the next request.
bool TryAgain(const wxString& fullName)
{
    std::lock_guard<std::mutex> lock(g_failedMutex);
    int& tries = g_failedTries[fullName];
    if (++tries <= MetaReader::kFailedReadRetries)
        return true;
    g_failedTries.erase(fullName);
    return false;
}

// The read of the file ended: read, or the file is gone.
void ReadEnded(const wxString& fullName, bool read)
{
    std::lock_guard<std::mutex> lock(g_failedMutex);
    g_failedTries.erase(fullName);
    if (read)
        g_toldFailures.erase(fullName);
}

// True the first time a failed read of the photo is to be told.
bool FirstToTell(const wxString& fullName)
{
    std::lock_guard<std::mutex> lock(g_failedMutex);
    return g_toldFailures.insert(fullName).second;
}

void ForgetModification(const wxString& fullName)
{
    try {
        TransactionLocker locker;
        Folder::ForgetModification(fullName);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, "update FileInfo set modification=0", "MetaReader::ProcessTask");
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// ThreadPondRead

namespace {
std::atomic<int> g_readerCount{0};
}

void ThreadPondRead::SetReaderCount(int count) { g_readerCount = count > 0 ? count : 0; }

ThreadPondRead::ThreadPondRead()
{
    // One reader, and so one exiftool process, per processor we may use.
    const int n = g_readerCount > 0 ? g_readerCount.load() : AllowedProcessorCount();
    ReadStore::Get().SetReaders(n);
    for (int i = 0; i < n; ++i)
        StartThread(MetaReader::Create());
}

ThreadPondRead::~ThreadPondRead()
{
    // Readers end the file in hand and hand it over; the store commits what
    // has gathered and puts the files picked for them back in the queue.
    ReadStore::Get().StopPicking();
    DeleteThreads();
    ReadStore::Stop();
    // Only queued files wait for the next start, and reads given up after
    // interruptions stay given up.
    const std::string sql = "delete from FileRead where status!=" + std::to_string(FileRead::QUEUED) +
                            " and not (status=" + std::to_string(FileRead::FAILED) +
                            " and attempts>" + std::to_string(kInterruptedReadRetries) + ");";
    try {
        TransactionLocker locker;
        GetDb().execDML(sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "ThreadPondRead::~ThreadPondRead");
    }
}

// ---------------------------------------------------------------------------
// MetaReader

std::shared_ptr<MetaReader> MetaReader::Create() { return std::shared_ptr<MetaReader>(new MetaReader()); }

MetaReader::MetaReader() : wxThread(wxTHREAD_JOINABLE) {}

MetaReader::~MetaReader()
{
    const wxThreadIdType id = GetId();
    wxLogDebug("%s %lu", "MetaReader::~MetaReader", static_cast<unsigned long>(id));
    if (DbPool::Exists())
        DbPool::Instance()->Release(id);
}

wxThread::ExitCode MetaReader::Entry()
{
    wxLogDebug("%s %lu", "MetaReader::Entry", static_cast<unsigned long>(GetCurrentId()));
    pthread_setname_np(pthread_self(), "vistrel-reader");
    // The store picks the files, so a reader never waits for the catalog:
    // it hands each file over and goes on with the next.
    ReadStore& store = ReadStore::Get();
    while (!TestDestroy()) {
        ReadTask task;
        if (store.Take(task, 100)) {
            Process(task, false, nullptr);
        } else if (!store.IsPicking()) {
            // Nothing more comes: asleep until deleted, the others may be stopped first.
            std::unique_lock<std::mutex> lock(m_stopMutex);
            m_stopWake.wait(lock, [this] { return m_deleting; });
        }
    }
    wxLogDebug("thread quits %s:%d", "MetaReader::Entry", __LINE__);
    return 0;
}

void MetaReader::OnDelete()
{
    // Delete has asked the thread to stop before it calls this.
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_deleting = true;
    m_stopWake.notify_all();
}

wxString MetaReader::PickTask(int64_t* dueInMs)
{
    if (dueInMs)
        *dueInMs = 0;
    // Runs once per file: both statements are compiled once per connection.
    const char* sql = "select fullName,time from FileRead where status=1 order by time asc limit 1;";
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        wxString name;
        int64_t time = 0;
        {
            CppSQLite3Statement stmt = db.cachedStatement(sql);
            CppSQLite3Query q = stmt.execQuery();
            if (q.eof())
                return wxString();
            name = q.getWxStringField(0);
            time = q.getInt64Field(1);
        }
        // Unsigned: a row stamped in the future (clock set back) is due too.
        const uint64_t age = static_cast<uint64_t>(GetTimeMs()) - static_cast<uint64_t>(time);
        if (age < 500) {
            if (dueInMs)
                *dueInMs = static_cast<int64_t>(500 - age);
            return wxString();
        }
        sql = "update FileRead set status=3 where fullName=?;";
        CppSQLite3Statement stmt = db.cachedStatement(sql);
        stmt.bindText(1, name);
        stmt.execDML();
        locker.Commit();
        return name;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaReader::PickTask");
    }
    return wxString();
}

void MetaReader::Unpick(const wxString& fullName) { ReadStore::Requeue({fullName}); }

void MetaReader::ProcessTask(const wxString& fullName, wxString* next)
{
    Process(ReadTask::LookUp(fullName), true, next);
}

void MetaReader::Process(const ReadTask& task, bool wait, wxString* next)
{
    const wxString& fullName = task.fullName;
    if (next)
        next->clear();
    // The rows and the queue status in one commit, by the store.
    const auto finish = [&](ReadStore::Work work, FileRead::Event outcome) {
        if (wait)
            ReadStore::Get().SubmitAndWait(fullName, std::move(work), outcome,
                                           outcome == FileRead::SUCCEED ? next : nullptr);
        else
            ReadStore::Get().Submit(fullName, std::move(work), outcome);
    };
    // Queued again with the failure: read once it has waited its time again.
    const auto again = [&] {
        finish([fullName] { Folder::ChangeFileReadStatus(fullName, FileRead::NEW); }, FileRead::FAIL);
    };
    const int64_t startMs = GetTimeMs();
    Folder::FileStat before;
    if (!Folder::StatFile(fullName, before)) {
        // Gone (or no file): the watcher and the synchronisation follow that.
        ReadEnded(fullName, false);
        finish(nullptr, FileRead::FAIL);
        return;
    }
    if (task.folderId < 0) {
        finish(nullptr, FileRead::FAIL);
        return;
    }
    const int64_t modification = before.seconds;

    if (task.IsChanged(modification)) {
        bool unopenable = false;
        const PropertiesPtr props = ReadProperties(fullName, &unopenable);
        Folder::FileStat after;
        const bool there = Folder::StatFile(fullName, after);
        if (!props) {
            if (!there) {
                ReadEnded(fullName, false);
                finish(nullptr, FileRead::FAIL);
            } else if (unopenable) {
                // It may be opened a moment later (made without read
                // permission and given it once written).
                if (TryAgain(fullName)) {
                    again();
                    return;
                }
                if (FirstToTell(fullName))
                    wxLogWarning(_("Cannot open '%s' to read its metadata"), fullName);
                // Compared by modification time only, the file would never be
                // read once it can be opened.
                finish([fullName] { ForgetModification(fullName); }, FileRead::FAIL);
            } else {
                if (FirstToTell(fullName))
                    wxLogWarning(_("Cannot read the metadata of '%s'"), fullName);
                finish(nullptr, FileRead::FAIL);
            }
            return;
        }
        if (!there) {
            // Moved or deleted while it was read: its rows go with the move,
            // or with the file.
            ReadEnded(fullName, false);
            finish(nullptr, FileRead::FAIL);
            return;
        }
        ReadEnded(fullName, true);
        // Changed while it was read, or read within the second of its
        // modification time, which a change a moment later would keep.
        const bool unsettled = !SameContent(after, before) || before.seconds * 1000 + 1000 + kClockSlackMs > startMs;
        props->folderId = task.folderId;
        props->modification = modification;
        // Face names merged from Picasa are not in the file yet: the next
        // save writes them.
        std::set<int> keywordIds;
        static const wxString keywordsName = _("Key Words");  // the language is fixed for the run
        const std::shared_ptr<Property> keywords = props->Find(keywordsName);
        if (keywords && keywords->loaded && keywords->changed)
            keywordIds = keywords->GetTypeIds();
        // The rows are made here and the fields freed here: the store's one
        // thread only binds and steps.
        auto rows = std::make_shared<PropertyRows>(props->MakeRows());
        finish(
            [rows, fullName, keywordIds, unsettled] {
                StoreProperties(*rows, fullName);
                SetReadUnsettled(rows->fileId, unsettled);
                if (!keywordIds.empty() && rows->fileId > 0)
                    Folder::ChangeFile(rows->fileId, keywordIds);
            },
            FileRead::SUCCEED);
        return;
    }

    if (task.fileId < 0) {
        finish(nullptr, FileRead::FAIL);
        return;
    }
    const int64_t id = task.fileId;
    const std::shared_ptr<PropertyFileReadonly> fresh = MakeProperty<PropertyFileReadonly>();
    fresh->ReadExif(wxFileName(fullName), TagValueMap());
    finish(
        [fresh, id] {
            const std::shared_ptr<PropertyFileReadonly> stored = MakeProperty<PropertyFileReadonly>();
            stored->ReadDb(id);
            if (fresh->value->IsNotEqual(stored->value))
                fresh->WriteDb(id);
        },
        FileRead::SUCCEED);
}

PropertiesPtr MetaReader::ReadProperties(const wxString& fullName, bool* unopenable)
{
    if (unopenable)
        *unopenable = false;
    if (Unreadable(fullName)) {
        if (unopenable)
            *unopenable = true;
        return PropertiesPtr();
    }
    TagValueMap reply;
    // A process that dies in the middle (killed, out of memory) says nothing
    // about the file: once more on a fresh one.
    for (int attempt = 0;; ++attempt) {
        bool ended = false, ok = false;
        std::vector<wxString> errors;
        reply.clear();
        try {
            ExifToolProcessPoolLocker locker;
            ExifToolProcess::Impl& impl = locker.Get()->GetImpl();
            if (impl.ExecuteUtf8(ReadCommandArgs(), fullName)) {
                ok = ReadReplyInto(impl, reply);
                errors = impl.GetCommandErrors();
                impl.EndCommand();
            }
            ended = impl.ProcessEnded();
        } catch (const std::runtime_error& e) {
            // No further exiftool could be started.
            LOG_DIAGNOSTIC("%s: %s", "MetaReader::ReadProperties", FromUtf8(e.what()));
            return PropertiesPtr();
        }
        if (ok && OpenFailed(errors)) {
            if (unopenable)
                *unopenable = true;
            return PropertiesPtr();
        }
        if (ok)
            break;
        // A cut-off reply would store a partial picture of the file.
        if (!ended || attempt >= 1)
            return PropertiesPtr();
        wxLogWarning(_("exiftool ended while reading '%s'; reading it again"), fullName);
    }
    const PropertiesPtr props = MakeProperties();
    props->ReadExif(wxFileName(fullName), reply);
    return props;
}

void MetaReader::StoreProperties(PropertyRows& rows, const wxString& fullName)
{
    const int64_t id = Folder::GetFileId(fullName);
    wxString sql;
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        std::set<int> pending;
        if (id > 0) {
            sql = "select typeId from FileChange where fileId=?;";
            CppSQLite3Statement stmt = db.cachedStatement(sql);
            stmt.bindInt64(1, id);
            CppSQLite3Query q = stmt.execQuery();
            while (!q.eof()) {
                pending.insert(q.getIntField(0));
                q.nextRow();
            }
        }
        if (pending.empty()) {
            if (!rows.WriteDb())
                throw std::runtime_error("the file's rows could not be stored");
            locker.Commit();
            return;
        }
        // A field is kept whole: a date goes with all its parts.
        std::set<int> keep = pending;
        for (const std::set<int>& ids : Properties::GetFieldTypeIds())
            for (int t : ids)
                if (pending.count(t)) {
                    keep.insert(ids.begin(), ids.end());
                    break;
                }
        TypeValueMap stored;
        sql = FromUtf8(FileRowsQuery(id));
        ReadFileRows(ToUtf8(sql), stored, &keep);

        if (!rows.WriteDb())
            throw std::runtime_error("the file's rows could not be stored");

        // Put the pending fields' rows back over what the file says now.
        ReplaceFileRows(id, keep, TypeValueList(stored.begin(), stored.end()), sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaReader::StoreProperties");
        throw;
    }
}
