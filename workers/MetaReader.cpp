#include "MetaReader.h"

#include "ExifToolProcess.h"
#include "catalog/Database.h"
#include "catalog/Folder.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Readers that finish files at the same time share one commit. The catalog
// has one write lock and a commit's cost is mostly its page writes, which
// files committed together partly share: with a commit per file the readers
// queue for the lock while their exiftools wait. The first reader to arrive
// writes every file waiting (each file's rows and queue status stay in one
// transaction); the others wait for its commit.
class GroupCommit {
public:
    static GroupCommit& Instance()
    {
        static GroupCommit instance;
        return instance;
    }

    // Runs `work` for the file inside a transaction on this or another
    // reader's thread and returns once it is committed (or failed). The
    // work's pick of a next file goes to *next, which is cleared again when
    // the commit fails.
    void Run(const wxString& fullName, wxString* next, const std::function<void()>& work)
    {
        Job job{&work, &fullName, next, false};
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting.push_back(&job);
        while (!job.done) {
            if (m_writing) {
                m_cond.wait(lock);
                continue;
            }
            m_writing = true;
            std::vector<Job*> batch;
            batch.swap(m_waiting);
            lock.unlock();
            WriteBatch(batch);
            lock.lock();
            for (Job* j : batch)
                j->done = true;
            m_writing = false;
            m_cond.notify_all();
        }
    }

private:
    struct Job {
        const std::function<void()>* work;
        const wxString* fullName;
        wxString* next;
        bool done;
    };

    static void WriteBatch(const std::vector<Job*>& batch)
    {
        CppSQLite3DB* db = nullptr;
        bool began = false;
        try {
            db = &GetDb();
            began = db->beginTransaction();
        } catch (const std::exception& e) {
            wxLogError("%s: %s", "MetaReader::ProcessTask", FromUtf8(e.what()));
            Requeue(batch);
            return;
        }
        // A file whose work fails leaves none of its rows and ends failed;
        // the others keep their commit.
        for (Job* j : batch) {
            try {
                db->execDML("savepoint store_file;");
            } catch (const std::exception& e) {
                wxLogError("%s: %s", "MetaReader::ProcessTask", FromUtf8(e.what()));
                if (j->next)
                    j->next->clear();
                continue;
            }
            try {
                (*j->work)();
                db->execDML("release store_file;");
            } catch (const std::exception& e) {
                wxLogError("%s: '%s' is not stored: %s", "MetaReader::ProcessTask", *j->fullName, FromUtf8(e.what()));
                try {
                    db->execDML("rollback to store_file; release store_file;");
                } catch (const std::exception& inner) {
                    wxLogError("%s: %s", "MetaReader::ProcessTask", FromUtf8(inner.what()));
                }
                if (j->next)
                    j->next->clear();
                Folder::ChangeFileReadStatus(*j->fullName, FileRead::FAIL);
            }
        }
        if (!began)
            return;
        try {
            db->endTransaction();
        } catch (const std::exception& e) {
            // Rolled back: the files and their next picks are queued again
            // instead of staying running until the program ends.
            wxLogError("%s: %s", "MetaReader::ProcessTask", FromUtf8(e.what()));
            Requeue(batch);
        }
    }

    static void Requeue(const std::vector<Job*>& batch)
    {
        for (Job* j : batch) {
            MetaReader::Unpick(*j->fullName);
            if (j->next)
                j->next->clear();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Job*> m_waiting;
    bool m_writing = false;
};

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

void ForgetModification(const wxString& fullName)
{
    const char* const sql = "update FileInfo set modification=0 where id=?;";
    try {
        const int64_t id = Folder::GetFileId(fullName);
        if (id < 0)
            return;
        TransactionLocker locker;
        CppSQLite3Statement stmt = GetDb().compileStatement(sql);
        stmt.bindInt64(1, id);
        stmt.execDML();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaReader::ProcessTask");
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// ThreadPondRead

ThreadPondRead::ThreadPondRead()
{
    // One reader, and so one exiftool process, per processor we may use.
    const int n = AllowedProcessorCount();
    for (int i = 0; i < n; ++i)
        StartThread(MetaReader::Create());
}

ThreadPondRead::~ThreadPondRead()
{
    DeleteThreads();
    // Only queued files wait for the next start, and reads given up after
    // interruptions stay given up.
    const std::string sql = "delete from FileRead where status!=" + std::to_string(FileRead::QUEUED) +
                            " and not (status=" + std::to_string(FileRead::FAILED) +
                            " and attempts>" + std::to_string(kInterruptedReadRetries) + ");";
    try {
        TransactionLocker locker;
        GetDb().execDML(sql);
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
    // The commit that stores a file also picks the next one, so a busy reader
    // needs no transaction of its own for picking.
    wxString next;
    while (!TestDestroy()) {
        int64_t dueIn = 0;
        const wxString name = next.empty() ? PickTask(&dueIn) : next;
        next.clear();
        if (!name.empty())
            ProcessTask(name, &next);
        else
            Sleep(dueIn > 0 && dueIn < 100 ? static_cast<unsigned long>(dueIn) : 100);  // wake when work is due
    }
    if (!next.empty())
        Unpick(next);
    wxLogDebug("thread quits %s:%d", "MetaReader::Entry", __LINE__);
    return 0;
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
        return name;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaReader::PickTask");
    }
    return wxString();
}

void MetaReader::Unpick(const wxString& fullName)
{
    const char* const sql = "update FileRead set status=? where fullName=? and status=?;";
    try {
        TransactionLocker locker;
        CppSQLite3Statement stmt = GetDb().compileStatement(sql);
        stmt.bindInt(1, FileRead::QUEUED);
        stmt.bindText(2, fullName);
        stmt.bindInt(3, FileRead::RUNNING);
        stmt.execDML();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaReader::Unpick");
    }
}

void MetaReader::ProcessTask(const wxString& fullName, wxString* next)
{
    int64_t modification = 0;
    if (!Folder::GetModificationTime(fullName, modification)) {
        Folder::ChangeFileReadStatus(fullName, FileRead::FAIL);
        return;
    }
    wxString dir, base;
    Folder::SplitPath(fullName, dir, base);
    const FolderPtr folder = Folder::GetFolder(dir);
    if (!folder) {
        Folder::ChangeFileReadStatus(fullName, FileRead::FAIL);
        return;
    }

    if (Folder::IsFileChanged(fullName)) {
        bool unopenable = false;
        const PropertiesPtr props = ReadProperties(fullName, &unopenable);
        if (!props) {
            if (unopenable) {
                // Compared by modification time only, the file would never be
                // read once it can be opened.
                wxLogWarning(_("Cannot open '%s' to read its metadata"), fullName);
                ForgetModification(fullName);
            } else {
                wxLogWarning(_("Cannot read the metadata of '%s'"), fullName);
            }
            Folder::ChangeFileReadStatus(fullName, FileRead::FAIL);
            return;
        }
        props->folderId = folder->id;
        props->modification = modification;
        // The rows, the queue status and the next pick in one commit.
        GroupCommit::Instance().Run(fullName, next, [&] {
            StoreProperties(props, fullName);
            // Face names merged from Picasa are not in the file yet: the next
            // save writes them.
            const std::shared_ptr<Property> keywords = props->Find(_("Key Words"));
            if (keywords && keywords->loaded && keywords->changed && props->fileId > 0)
                Folder::ChangeFile(props->fileId, keywords->GetTypeIds());
            Folder::ChangeFileReadStatus(fullName, FileRead::SUCCEED);
            if (next)
                *next = PickTask();
        });
        return;
    }

    const int64_t id = Folder::GetFileId(fullName);
    if (id < 0) {
        Folder::ChangeFileReadStatus(fullName, FileRead::FAIL);
        return;
    }
    const std::shared_ptr<PropertyFileReadonly> fresh = MakeProperty<PropertyFileReadonly>();
    fresh->ReadExif(wxFileName(fullName), TagValueMap());
    GroupCommit::Instance().Run(fullName, next, [&] {
        const std::shared_ptr<PropertyFileReadonly> stored = MakeProperty<PropertyFileReadonly>();
        stored->ReadDb(id);
        if (fresh->value->IsNotEqual(stored->value))
            fresh->WriteDb(id);
        Folder::ChangeFileReadStatus(fullName, FileRead::SUCCEED);
        if (next)
            *next = PickTask();
    });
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
    const wxString args = Properties::GetReadOptions() + Properties::GetReadArgs();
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
            if (impl.Execute(args, fullName)) {
                bool done = false;
                ok = true;
                while (!done) {
                    wxString line;
                    ok = impl.ReadLine(line, done);
                    if (!ok)
                        break;
                    Properties::AddReplyLine(line, reply);
                }
                errors = impl.GetCommandErrors();
                impl.EndCommand();
            }
            ended = impl.ProcessEnded();
        } catch (const std::runtime_error& e) {
            // No further exiftool could be started.
            wxLogError("%s: %s", "MetaReader::ReadProperties", FromUtf8(e.what()));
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

void MetaReader::StoreProperties(const PropertiesPtr& props, const wxString& fullName)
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
            if (!props->WriteDb())
                throw std::runtime_error("the file's rows could not be stored");
            return;
        }
        // A field is kept whole: a date goes with all its parts.
        std::set<int> keep = pending;
        for (const auto& category : props->categories)
            for (const auto& field : category->properties) {
                const std::set<int> ids = field->GetTypeIds();
                for (int t : ids)
                    if (pending.count(t)) {
                        keep.insert(ids.begin(), ids.end());
                        break;
                    }
            }
        TypeValueMap rows;
        sql = FromUtf8(FileRowsQuery(id));
        ReadFileRows(ToUtf8(sql), rows, &keep);

        if (!props->WriteDb())
            throw std::runtime_error("the file's rows could not be stored");

        // Put the pending fields' rows back over what the file says now.
        ReplaceFileRows(id, keep, TypeValueList(rows.begin(), rows.end()), sql);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaReader::StoreProperties");
        throw;
    }
}
