#include "MetaWriter.h"

#include "ExifToolProcess.h"
#include "ExifToolReply.h"
#include "FSWatcher.h"
#include "MetaReader.h"
#include "catalog/Database.h"
#include "catalog/Events.h"
#include "catalog/Folder.h"
#include "catalog/TypeNames.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

// Whether the field holds a value a read of the file would keep: an empty
// text, like one of blanks, is none.
bool HoldsValue(Property& field)
{
    for (const auto& row : field.WriteDb())
        if (row.second.find_first_not_of(" \t\r\n\f\v") != wxString::npos)
            return true;
    return false;
}

// Whether the field read back from the file means what was written: the
// typed text of a position, a fraction or a date is seldom the form exiftool
// prints it in.
bool TookInFile(Property& written, Property& read)
{
    const bool value = HoldsValue(written);
    if (!value || !HoldsValue(read))
        return !value && !HoldsValue(read);
    return written.value->SameInFile(*read.value);
}

// exiftool writes the new file beside the old one under the old name and this.
const char kTemporarySuffix[] = "_exiftool_tmp";

// The temporary file's name would pass the folder's limit: exiftool cannot
// write the file at all.
bool NameTooLongToSave(const wxString& path)
{
    const std::string full = ToUtf8(path);
    const size_t slash = full.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
    const size_t nameBytes = slash == std::string::npos ? full.size() : full.size() - slash - 1;
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    // No limit known: exiftool's own answer stands.
    return limit > 0 && nameBytes + sizeof kTemporarySuffix - 1 > static_cast<size_t>(limit);
}

// exiftool's own temporary file, left by a write that was killed: every later
// write of the file would fail with "Temporary file already exists".
void RemoveStaleTemporary(const wxString& path)
{
    const std::string temporary = ToUtf8(path) + kTemporarySuffix;
    struct stat st;
    if (lstat(temporary.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (std::remove(temporary.c_str()) == 0)
        wxLogMessage(_("Removed exiftool's temporary file '%s' left by an interrupted write"), FromUtf8(temporary));
    else
        wxLogWarning(_("Cannot remove exiftool's temporary file '%s'"), FromUtf8(temporary));
}

// exiftool's temporary file beside the path a save writes, when that save's
// own call made it and left it: the call did not complete the file (the
// photo was renamed or deleted meanwhile, or exiftool died). Checked when the
// save ends; nothing else in the folder is touched.
class OwnTemporary {
public:
    explicit OwnTemporary(const wxString& path) : m_temporary(ToUtf8(path) + kTemporarySuffix)
    {
        struct stat st;
        m_existed = lstat(m_temporary.c_str(), &st) == 0;
    }
    OwnTemporary(const OwnTemporary&) = delete;
    OwnTemporary& operator=(const OwnTemporary&) = delete;
    ~OwnTemporary()
    {
        struct stat st;
        if (m_existed || lstat(m_temporary.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return;
        // exiftool keeps its copy when it removed the photo and could not
        // put the copy in its place: then the copy is all there is.
        if (m_keep)
            return;
        if (std::remove(m_temporary.c_str()) == 0)
            LOG_DIAGNOSTIC_WARNING("%s: removed '%s', left by a write that did not complete",
                                   "MetaWriter::WriteProperties", FromUtf8(m_temporary));
        else
            wxLogWarning(_("Cannot remove exiftool's temporary file '%s'"), FromUtf8(m_temporary));
    }
    // exiftool's errors of the call.
    void Errors(const std::vector<wxString>& errors)
    {
        for (const wxString& e : errors)
            if (e.StartsWith("Error renaming"))
                m_keep = true;
    }

private:
    std::string m_temporary;
    bool m_existed = false;
    bool m_keep = false;
};

// The read of the changed fields' tags only: the read-back compares nothing else.
std::string ReadBackArgs(const Properties& props)
{
    wxString args = Properties::GetReadOptions();
    std::set<wxString> seen;
    for (const auto& category : props.categories)
        for (const auto& field : category->properties) {
            if (!field->loaded || !field->changed)
                continue;
            for (const TagKey& key : field->GetTagKeys()) {
                const wxString arg = FormatTagArg(key);
                if (seen.insert(arg).second)
                    args += arg + "\n";
            }
        }
    return ToUtf8(args);
}

// The file's fields as a reader would store them from those tags, read by the
// process that wrote it.
PropertiesPtr ReadBack(ExifToolProcess::Impl& impl, const std::string& args, const wxString& path)
{
    TagValueMap reply;
    try {
        if (!impl.ExecuteUtf8(args, path))
            return PropertiesPtr();
        const bool ok = ReadReplyInto(impl, reply);
        impl.EndCommand();
        if (!ok)
            return PropertiesPtr();
    } catch (const std::runtime_error& e) {
        LOG_DIAGNOSTIC("%s: %s", "MetaWriter::WriteProperties", FromUtf8(e.what()));
        return PropertiesPtr();
    }
    const PropertiesPtr props = MakeProperties();
    props->ReadExif(wxFileName(path), reply);
    return props;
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

// Why the changed fields cannot be written as they stand (a character one of
// their tags cannot store); empty when they can.
wxString RefuseValues(const Properties& props)
{
    for (const auto& category : props.categories)
        for (const auto& field : category->properties) {
            if (!field->loaded || !field->changed)
                continue;
            for (const auto& record : field->WriteExif())
                if (const wxUint32 c = UnstorableChar(record.first, record.second))
                    return UnstorableTextMessage(field->name, c);
        }
    return wxString();
}

// A save that cannot write the catalog (a full disk, an I/O error, another
// process's lock past the busy timeout) tries its step again this often.
constexpr int kRetryMs = 3000;

enum class Replaced { Go, Stop, Unstored };

// Reads the file again when it is not the one the catalog read (its size or
// modification time differ: another program replaced it), keeping its
// pending edits, so that they are saved into what the catalog then holds.
// Stop when the save must not go on (logged; a later read is queued);
// Unstored when the catalog could not be written (nothing of it is kept).
// *fullName gets the file's path and *known whether the catalog still has it.
Replaced ReadAgainIfReplaced(int64_t fileId, wxString* fullName, bool* known)
{
    const char* const sql =
        "select path,name,modification,(select value from FileProperty where fileId=FileInfo.id and typeId=2) "
        "from FileInfo where id=?;";
    wxString path;
    int64_t modification = 0;
    bool hasSize = false;
    int64_t size = 0;
    try {
        TransactionLocker locker;
        CppSQLite3Statement stmt = GetDb().cachedStatement(sql);
        stmt.bindInt64(1, fileId);
        CppSQLite3Query q = stmt.execQuery();
        *known = !q.eof();
        if (q.eof())
            return Replaced::Go;
        path = Folder::JoinPath(q.getWxStringField(0), q.getWxStringField(1));
        *fullName = path;
        modification = q.getInt64Field(2);
        hasSize = !q.fieldIsNull(3);
        if (hasSize)
            size = q.getInt64Field(3);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaWriter::ProcessTask");
        return IsStorageFailure(e.errorCode()) ? Replaced::Unstored : Replaced::Stop;
    }
    struct stat st;
    // A file gone from disk is the caller's to tell.
    if (stat(ToUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Replaced::Go;
    if (static_cast<int64_t>(st.st_mtime) == modification && hasSize && static_cast<int64_t>(st.st_size) == size)
        return Replaced::Go;

    wxLogMessage(_("'%s' changed on disk since it was read; it is read again before its changes are saved"), path);
    // Taken before the read: a change made meanwhile is seen next time.
    const int64_t seen = static_cast<int64_t>(st.st_mtime);
    const PropertiesPtr props = MetaReader::ReadProperties(path);
    bool stored = false;
    if (props) {
        props->modification = seen;
        PropertyRows rows = props->MakeRows();
        TakeStorageFailure();
        try {
            // The rows and the face names in one commit: a retry after a
            // failed one starts from the same catalog.
            TransactionLocker locker;
            MetaReader::StoreProperties(rows, path);
            // Face names merged from Picasa are not in the file yet, as after any read.
            const std::shared_ptr<Property> keywords = props->Find(NameFromTypeId(47));
            if (keywords && keywords->loaded && keywords->changed && rows.fileId > 0)
                Folder::ChangeFile(rows.fileId, keywords->GetTypeIds());
            if (TakeStorageFailure())
                return Replaced::Unstored;  // the guard rolls back
            locker.Commit();
            stored = true;
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, "end transaction;", "MetaWriter::ProcessTask");
            if (IsStorageFailure(e.errorCode()) || TakeStorageFailure())
                return Replaced::Unstored;
        } catch (const std::runtime_error&) {
            // Logged by the store.
            if (TakeStorageFailure())
                return Replaced::Unstored;
        }
    }
    if (!stored) {
        wxLogWarning(_("Cannot save '%s': it changed on disk since it was read and could not be read again; "
                       "its changes stay pending"),
                     path);
        Folder::RequestFileRead(path);
    }
    return stored ? Replaced::Go : Replaced::Stop;
}

// Puts the running save entry back in the queue, for the next start when the
// writer is ending.
void Requeue(int64_t fileId)
{
    const char* const sql = "update FileSave set status=? where fileId=? and status in (?,?);";
    try {
        TransactionLocker locker;
        CppSQLite3Statement stmt = GetDb().cachedStatement(sql);
        stmt.bindInt(1, FileSave::QUEUED);
        stmt.bindInt64(2, fileId);
        stmt.bindInt(3, FileSave::REQUEUED);
        stmt.bindInt(4, FileSave::RUNNING);
        stmt.execDML();
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaWriter::ProcessTask");
    }
}

bool IsFileOnDisk(const wxString& path)
{
    struct stat st;
    return !path.empty() && stat(ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file deleted (or moved away) before its save: its edit cannot reach it.
void TellGone(int64_t fileId, const wxString& path)
{
    LOG_DIAGNOSTIC_WARNING("%s: file %lld ('%s') is gone from disk or catalog; its save is dropped",
                           "MetaWriter::ProcessTask", static_cast<long long>(fileId), path);
    // The watcher may have told of it already, or tell of it later.
    if (!path.empty() && FSWatcher::FirstToTellLoss(path))
        wxLogWarning(_("'%s' is no longer on disk, so its changes were not saved"), path);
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
        locker.Commit();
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
        TakeStorageFailure();
        wxString fullName;
        PickTask(fileId, typeIds, &fullName);
        if (TakeStorageFailure()) {
            // Nothing was picked: the catalog cannot be written now.
            for (int waited = 0; waited < kRetryMs && !TestDestroy(); waited += 100)
                Sleep(100);
        } else if (!typeIds.empty()) {
            ProcessTask(fileId, typeIds, fullName);
        } else {
            Sleep(100);
        }
    }
    wxLogDebug("thread quits %s:%d", "MetaWriter::Entry", __LINE__);
    return 0;
}

void MetaWriter::PickTask(int64_t& fileId, std::set<int>& typeIds, wxString* fullName)
{
    typeIds.clear();
    if (fullName)
        fullName->clear();
    // Fixed texts: each is compiled once for the writer's connection.
    const char* sql = "select FileSave.fileId, FileInfo.path, FileInfo.name from FileSave left join FileInfo on "
                      "FileInfo.id=FileSave.fileId where FileSave.status=? order by FileSave.time asc limit 1;";
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        {
            CppSQLite3Statement stmt = db.cachedStatement(sql);
            stmt.bindInt(1, FileSave::QUEUED);
            CppSQLite3Query q = stmt.execQuery();
            if (q.eof())
                return;
            fileId = q.getInt64Field(0);
            if (fullName && !q.fieldIsNull(1))
                *fullName = Folder::JoinPath(q.getWxStringField(1), q.getWxStringField(2));
        }
        sql = "select typeId from FileChange where fileId=?;";
        {
            CppSQLite3Statement stmt = db.cachedStatement(sql);
            stmt.bindInt64(1, fileId);
            CppSQLite3Query q = stmt.execQuery();
            while (!q.eof()) {
                typeIds.insert(q.getIntField(0));
                q.nextRow();
            }
        }
        // The FileChange rows stay until the write has succeeded: a crash
        // meanwhile loses no edit.
        const int status = typeIds.empty() ? FileSave::DONE : FileSave::RUNNING;
        sql = "update FileSave set status=? where fileId=?;";
        CppSQLite3Statement stmt = db.cachedStatement(sql);
        stmt.bindInt(1, status);
        stmt.bindInt64(2, fileId);
        stmt.execDML();
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "MetaWriter::PickTask");
        typeIds.clear();  // rolled back: nothing is picked
    }
}

void MetaWriter::ProcessTask(int64_t fileId, const std::set<int>& typeIds, const wxString& fullName)
{
    // Each catalog step is tried again while the catalog cannot be written;
    // a writer asked to end meanwhile leaves the entry queued for the next
    // start. Nothing is taken as stored that did not commit.
    const auto giveUp = [fileId] { Requeue(fileId); };
    Replaced replaced = Replaced::Go;
    wxString path = fullName;
    bool known = true;
    if (!RunUntilStored([&] { return (replaced = ReadAgainIfReplaced(fileId, &path, &known)) != Replaced::Unstored; },
                        CallingThreadEnds, kRetryMs)) {
        giveUp();
        return;
    }
    const auto fail = [fileId] {
        TakeStorageFailure();
        Folder::ChangeFileSaveStatus(fileId, FileSave::FAIL);
        return TakeStorageFailure() == 0;
    };
    if (replaced == Replaced::Stop) {
        if (!RunUntilStored(fail, CallingThreadEnds, kRetryMs))
            giveUp();
        return;
    }
    if (!known || !IsFileOnDisk(path)) {
        TellGone(fileId, path);
        // Still catalogued: its edit stays pending until the catalog forgets it.
        if (known && !RunUntilStored(fail, CallingThreadEnds, kRetryMs))
            giveUp();
        return;
    }
    const PropertiesPtr props = MakeProperties();
    // What is written, as the catalog held it: an edit made during the write
    // must stay pending.
    TypeValueMap written;
    std::string sql = FileRowsQuery(fileId);
    const auto readRows = [&] {
        written.clear();
        TakeStorageFailure();
        try {
            TransactionLocker locker;  // both reads see one catalog
            ReadFileRows(sql, written, &typeIds);
            props->ReadDbPartial(fileId, typeIds);
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "MetaWriter::ProcessTask");
        }
        // Another process's lock: what was read may be missing a part.
        return TakeStorageFailure() == 0;
    };
    if (!RunUntilStored(readRows, CallingThreadEnds, kRetryMs)) {
        giveUp();
        return;
    }
    props->SetChanged(true);
    std::set<int> took;
    bool updated = false;
    TypeValueList readForm;
    bool readFormKept = false;
    const bool ok = WriteProperties(props, &took, &updated, &readForm);
    if (!ok && !IsFileOnDisk(path))
        TellGone(fileId, path);
    else if (!ok && NameTooLongToSave(props->file.GetFullPath()))
        wxLogWarning(_("Cannot write the metadata of '%s': its file name is too long for the copy a save makes "
                       "beside it. Rename the file to a shorter name; the changes stay pending"),
                     props->file.GetFullPath());
    else if (!ok)
        wxLogWarning(_("Cannot write the metadata of '%s'; the changes stay pending"), props->file.GetFullPath());

    // The file's new size and time, the changes that took and the entry's end
    // in one commit, tried again until it goes through: the catalog must end
    // equal to the file.
    const auto store = [&] {
        TakeStorageFailure();
        readFormKept = false;
        try {
            TransactionLocker locker;
            // The write changed the file's size; nothing else is taken from it here.
            if (updated)
                if (const std::shared_ptr<Property> size = props->Find(_("File Size"))) {
                    size->ReadExif(props->file, TagValueMap());
                    props->WriteDb(std::vector<wxString>{size->name});
                }
            if (!took.empty()) {
                TypeValueMap now;
                sql = FileRowsQuery(fileId);
                ReadFileRows(sql, now, &typeIds);
                sql = "delete from FileChange where fileId=? and typeId=?;";
                CppSQLite3Statement del = GetDb().cachedStatement(sql.c_str());
                del.bindInt64(1, fileId);
                std::set<int> saved;
                for (int t : typeIds) {
                    if (!took.count(t) || ValuesOf(written, t) != ValuesOf(now, t))
                        continue;
                    del.bindInt(2, t);
                    del.execDML();
                    del.reset();
                    saved.insert(t);
                }
                // Not over an edit made during the write.
                TypeValueList rows;
                for (const auto& row : readForm)
                    if (saved.count(row.first))
                        rows.push_back(row);
                if (!rows.empty()) {
                    wxString replacing;
                    try {
                        ReplaceFileRows(fileId, rows, replacing);
                        readFormKept = true;
                    } catch (const CppSQLite3Exception&) {
                        sql = ToUtf8(replacing);
                        throw;
                    }
                }
            }
            Folder::ChangeFileSaveStatus(fileId, ok ? FileSave::SUCCEED : FileSave::FAIL);
            // What a callee logged and went on from (a full disk, another
            // process's lock) would be committed half done; other failures
            // are logged and not tried again.
            if (TakeStorageFailure())
                return false;  // the guard rolls back
            locker.Commit();
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "MetaWriter::ProcessTask");
            TakeStorageFailure();
            return !IsStorageFailure(e.errorCode());
        }
        return true;
    };
    if (!RunUntilStored(store, CallingThreadEnds, kRetryMs))
        giveUp();
    else if (readFormKept)
        // The panel shows the position as the file gave it back, not as typed.
        TellFilesRead(FileNames{path});
}

bool MetaWriter::WriteProperties(const PropertiesPtr& props, std::set<int>* took, bool* updated,
                                 TypeValueList* readForm)
{
    if (took)
        took->clear();
    if (updated)
        *updated = false;
    if (readForm)
        readForm->clear();
    const TagValueList records = props->WriteExif();
    if (records.empty())
        return false;
    wxString args = "-fast\n-m\n-overwrite_original_in_place\n";
    AppendTagAssignments(records, args);
    args += "-codedcharacterset=utf8";
    const wxString path = props->file.GetFullPath();
    if (path.empty())
        return false;
    // The caller tells the user why.
    if (NameTooLongToSave(path))
        return false;
    // Written, such a value would be damaged in the file at every save.
    const wxString refusal = RefuseValues(*props);
    if (!refusal.empty()) {
        wxLogWarning(_("Cannot save '%s': %s"), path, refusal);
        return false;
    }
    RemoveStaleTemporary(path);
    OwnTemporary temporary(path);

    wxString first;
    std::vector<wxString> errors;
    PropertiesPtr onDisk;
    try {
        // One borrow for the write and its read-back.
        ExifToolProcessPoolLocker locker;
        ExifToolProcess::Impl& impl = locker.Get()->GetImpl();
        // No time limit: killing exiftool in the middle of an in-place write
        // could leave the file half rewritten.
        if (!impl.Execute(args, path, true))
            return false;
        bool done = false;
        bool ok = impl.ReadLine(first, done);
        if (ok && !done)
            ok = impl.WaitReady();
        impl.HasError();
        errors = impl.GetCommandErrors();
        temporary.Errors(errors);
        impl.EndCommand();
        if (!ok)
            return false;
        // exiftool counts the file as updated even when a value did not take
        // ("Can't convert", "Invalid date/time"): what the file holds now decides.
        if (CountsUpdatedFiles(first))
            onDisk = ReadBack(impl, ReadBackArgs(*props), path);
    } catch (const std::runtime_error& e) {
        LOG_DIAGNOSTIC("%s: %s", "MetaWriter::WriteProperties", FromUtf8(e.what()));
        return false;
    }
    for (const wxString& e : errors)
        wxLogWarning(_("exiftool, writing '%s': %s"), path, e);
    if (!CountsUpdatedFiles(first))
        return false;
    if (updated)
        *updated = true;

    bool all = onDisk != nullptr;
    for (const auto& category : props->categories)
        for (const auto& field : category->properties) {
            if (!field->loaded || !field->changed)
                continue;
            const std::shared_ptr<Property> read = onDisk ? onDisk->Find(field->name) : nullptr;
            if (read && TookInFile(*field, *read)) {
                if (took) {
                    const std::set<int> ids = field->GetTypeIds();
                    took->insert(ids.begin(), ids.end());
                }
                // A position is kept as typed until it is saved; from then on
                // in exiftool's form, as a read of any other photo gives it.
                if (readForm && dynamic_cast<const PropertyValueGps*>(field->value.get()) && HoldsValue(*read)) {
                    const TypeValueList rows = read->WriteDb();
                    readForm->insert(readForm->end(), rows.begin(), rows.end());
                }
            } else {
                all = false;
                wxLogWarning(_("'%s' of '%s' did not take in the file; the change stays pending"), field->name, path);
            }
        }

    return all;
}
