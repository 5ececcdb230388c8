#include "MetaReader.h"

#include "ExifToolProcess.h"
#include "catalog/Database.h"
#include "catalog/Folder.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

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

    // Runs `work` inside a transaction on this or another reader's thread and
    // returns once it is committed (or failed).
    void Run(const std::function<void()>& work)
    {
        Job job{&work, false};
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
        bool done;
    };

    static void WriteBatch(const std::vector<Job*>& batch)
    {
        // A file whose work fails does not keep the others from their commit;
        // its entry stays running and the next start queues it again.
        try {
            TransactionLocker locker;
            for (Job* j : batch) {
                try {
                    (*j->work)();
                } catch (const std::exception& e) {
                    wxLogError("%s: %s", "MetaReader::ProcessTask", FromUtf8(e.what()));
                }
            }
        } catch (const std::exception& e) {
            wxLogError("%s: %s", "MetaReader::ProcessTask", FromUtf8(e.what()));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Job*> m_waiting;
    bool m_writing = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// ThreadPondRead

ThreadPondRead::ThreadPondRead()
{
    int n = wxThread::GetCPUCount();
    if (n < 1)
        n = 1;
    for (int i = 0; i < n; ++i)
        StartThread(MetaReader::Create());
}

ThreadPondRead::~ThreadPondRead()
{
    DeleteThreads();
    // Only queued files wait for the next start.
    const std::string sql = "delete from FileRead where status!=" + std::to_string(FileRead::QUEUED) + ";";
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
        const PropertiesPtr props = ReadProperties(fullName);
        if (!props) {
            wxLogWarning("Cannot read the metadata of '%s'", fullName);
            Folder::ChangeFileReadStatus(fullName, FileRead::FAIL);
            return;
        }
        props->folderId = folder->id;
        // The rows, the queue status and the next pick in one commit.
        GroupCommit::Instance().Run([&] {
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
    GroupCommit::Instance().Run([&] {
        const std::shared_ptr<PropertyFileReadonly> stored = MakeProperty<PropertyFileReadonly>();
        stored->ReadDb(id);
        if (fresh->value->IsNotEqual(stored->value))
            fresh->WriteDb(id);
        Folder::ChangeFileReadStatus(fullName, FileRead::SUCCEED);
        if (next)
            *next = PickTask();
    });
}

PropertiesPtr MetaReader::ReadProperties(const wxString& fullName)
{
    const wxString args = Properties::GetReadOptions() + Properties::GetReadArgs();
    TagValueMap reply;
    try {
        ExifToolProcessPoolLocker locker;
        ExifToolProcess::Impl& impl = locker.Get()->GetImpl();
        if (!impl.Execute(args, fullName))
            return PropertiesPtr();
        bool done = false, ok = true;
        while (!done) {
            wxString line;
            ok = impl.ReadLine(line, done);
            if (!ok)
                break;
            Properties::AddReplyLine(line, reply);
        }
        impl.EndCommand();
        // A cut-off reply would store a partial picture of the file.
        if (!ok)
            return PropertiesPtr();
    } catch (const std::runtime_error& e) {
        // No further exiftool could be started.
        wxLogError("%s: %s", "MetaReader::ReadProperties", FromUtf8(e.what()));
        return PropertiesPtr();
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
            props->WriteDb();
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

        props->WriteDb();

        // Put the pending fields' rows back over what the file says now.
        ReplaceFileRows(id, keep, TypeValueList(rows.begin(), rows.end()), sql);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaReader::StoreProperties");
    }
}
