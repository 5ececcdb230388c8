#include "MetaWriter.h"

#include "ExifToolProcess.h"
#include "catalog/Database.h"
#include "catalog/Folder.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The first reply line counts the updated files: "    1 image files updated".
bool CountsUpdatedFiles(const wxString& firstLine)
{
    const std::string text = ToUtf8(firstLine);
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return false;
    const size_t end = text.find_first_of(" \t\r\n", begin);
    const std::string word = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const unsigned long long count = std::strtoull(word.c_str(), nullptr, 10);
    return errno == 0 && count != 0;
}

// exiftool still updates the file when one of several tags cannot be
// written (a Composite field such as Aperture): only its warning tells.
bool HasUnwritableTag(const std::vector<wxString>& errors)
{
    return std::any_of(errors.begin(), errors.end(),
                       [](const wxString& e) { return e.Contains("doesn't exist or isn't writable"); });
}

// The values of one type id, in a comparable order.
std::vector<wxString> ValuesOf(const TypeValueMap& rows, int typeId)
{
    std::vector<wxString> values;
    for (auto it = rows.lower_bound(typeId); it != rows.end() && it->first == typeId; ++it)
        values.push_back(it->second);
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace

void AppendTagAssignments(const TagValueList& records, wxString& args)
{
    const bool escape =
        std::any_of(records.begin(), records.end(), [](const auto& record) { return NeedsEscapes(record.second); });
    if (escape)
        args += "-ec\n";
    for (const auto& record : records)
        args += FormatTagArg(record.first) + "=" + (escape ? EscapeC(record.second, true) : record.second) + "\n";
}

// ---------------------------------------------------------------------------
// ThreadPondSave

ThreadPondSave::ThreadPondSave() { StartThread(MetaWriter::Create()); }

ThreadPondSave::~ThreadPondSave()
{
    DeleteThreads();
    const std::string sql = "delete from FileSave where status!=" + std::to_string(FileSave::QUEUED) + ";";
    try {
        TransactionLocker locker;
        GetDb().execDML(sql);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "ThreadPondSave::~ThreadPondSave");
    }
}

// ---------------------------------------------------------------------------
// MetaWriter

std::shared_ptr<MetaWriter> MetaWriter::Create() { return std::shared_ptr<MetaWriter>(new MetaWriter()); }

MetaWriter::MetaWriter() : wxThread(wxTHREAD_JOINABLE) {}

MetaWriter::~MetaWriter()
{
    const wxThreadIdType id = GetId();
    wxLogDebug("%s %lu", "MetaWriter::~MetaWriter", static_cast<unsigned long>(id));
    if (DbPool::Exists())
        DbPool::Instance()->Release(id);
}

wxThread::ExitCode MetaWriter::Entry()
{
    wxLogDebug("%s %lu", "MetaWriter::Entry", static_cast<unsigned long>(GetCurrentId()));
    while (!TestDestroy()) {
        int64_t fileId = 0;
        std::set<int> typeIds;
        PickTask(fileId, typeIds);
        if (!typeIds.empty())
            ProcessTask(fileId, typeIds);
        else
            Sleep(100);
    }
    wxLogDebug("thread quits %s:%d", "MetaWriter::Entry", __LINE__);
    return 0;
}

void MetaWriter::PickTask(int64_t& fileId, std::set<int>& typeIds)
{
    typeIds.clear();
    std::string sql = "select fileId from FileSave where status=" + std::to_string(FileSave::QUEUED) +
                      " order by time asc limit 1;";
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        {
            CppSQLite3Query q = db.execQuery(sql);
            if (q.eof())
                return;
            fileId = q.getInt64Field(0);
        }
        const std::string id = std::to_string(fileId);
        sql = "select typeId from FileChange where fileId=" + id + ";";
        {
            CppSQLite3Query q = db.execQuery(sql);
            while (!q.eof()) {
                typeIds.insert(q.getIntField(0));
                q.nextRow();
            }
        }
        // The FileChange rows stay until the write has succeeded: a crash
        // meanwhile loses no edit.
        const int status = typeIds.empty() ? FileSave::DONE : FileSave::RUNNING;
        sql = "update FileSave set status=" + std::to_string(status) + " where fileId=" + id + ";";
        db.execDML(sql);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaWriter::PickTask");
    }
}

void MetaWriter::ProcessTask(int64_t fileId, const std::set<int>& typeIds)
{
    const PropertiesPtr props = MakeProperties();
    // What is written, as the catalog held it: an edit made during the write
    // must stay pending.
    TypeValueMap written;
    std::string sql = FileRowsQuery(fileId);
    try {
        TransactionLocker locker;
        ReadFileRows(sql, written, &typeIds);
        props->ReadDbPartial(fileId, typeIds);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaWriter::ProcessTask");
    }
    props->SetChanged(true);
    const bool ok = WriteProperties(props);

    if (ok) {
        const std::string id = std::to_string(fileId);
        try {
            TransactionLocker locker;
            TypeValueMap now;
            sql = FileRowsQuery(fileId);
            ReadFileRows(sql, now, &typeIds);
            sql = "delete from FileChange where fileId=? and typeId=?;";
            CppSQLite3Statement del = GetDb().compileStatement(sql);
            del.bindInt64(1, fileId);
            for (int t : typeIds) {
                if (ValuesOf(written, t) != ValuesOf(now, t))
                    continue;
                del.bindInt(2, t);
                del.execDML();
                del.reset();
            }
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "MetaWriter::ProcessTask");
        }
    } else {
        wxLogWarning(_("Cannot write the metadata of '%s'; the changes stay pending"), props->file.GetFullPath());
    }
    Folder::ChangeFileSaveStatus(fileId, ok ? FileSave::SUCCEED : FileSave::FAIL);
}

bool MetaWriter::WriteProperties(const PropertiesPtr& props)
{
    const TagValueList records = props->WriteExif();
    if (records.empty())
        return false;
    wxString args = "-fast\n-m\n-overwrite_original_in_place\n";
    AppendTagAssignments(records, args);
    args += "-codedcharacterset=utf8";
    const wxString path = props->file.GetFullPath();
    if (path.empty())
        return false;

    wxString first;
    std::vector<wxString> errors;
    try {
        ExifToolProcessPoolLocker locker;
        ExifToolProcess::Impl& impl = locker.Get()->GetImpl();
        if (!impl.Execute(args, path))
            return false;
        bool done = false;
        bool ok = impl.ReadLine(first, done);
        if (ok && !done)
            ok = impl.WaitReady();
        impl.HasError();
        errors = impl.GetCommandErrors();
        impl.EndCommand();
        if (!ok)
            return false;
    } catch (const std::runtime_error& e) {
        wxLogError("%s: %s", "MetaWriter::WriteProperties", FromUtf8(e.what()));
        return false;
    }
    if (!CountsUpdatedFiles(first) || HasUnwritableTag(errors))
        return false;

    // The write changed the file's size; nothing else is taken from it here.
    if (const std::shared_ptr<Property> size = props->Find(_("File Size"))) {
        size->ReadExif(props->file, TagValueMap());
        props->WriteDb(std::vector<wxString>{size->name});
    }
    return true;
}
