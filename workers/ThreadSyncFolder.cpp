#include "ThreadSyncFolder.h"

#include "catalog/Database.h"
#include "catalog/Events.h"
#include "catalog/Folder.h"
#include "metadata/PropertyFields.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stopwatch.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>

bool IsRealDirectory(const wxString& full)
{
    struct stat st;
    return lstat(ToUtf8(full).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

enum class Listing { Listed, Gone, Unreadable };

// A photo file as the listing saw it: its modification time as
// Folder::GetModificationTime gives it, and its path in UTF-8.
struct ListedFile {
    int64_t modification = 0;
    std::string utf8;
};

// The photo files (regular files, or links to them, with a supported
// extension) and the sub-directories of dir, hidden ones included, by full
// path; `entries` counts everything the directory holds and `skipped` the
// names that are not UTF-8 (the catalog cannot keep them). Links to
// directories are not followed: a link loop must not catalogue the tree
// again and again.
Listing ListEntries(const wxString& dir, std::map<wxString, ListedFile>& files, std::set<wxString>& dirs,
                    size_t& entries, size_t& skipped)
{
    entries = 0;
    skipped = 0;
    const std::string path = ToUtf8(dir);
    DIR* d = opendir(path.c_str());
    if (!d)
        return errno == ENOENT || errno == ENOTDIR ? Listing::Gone : Listing::Unreadable;
    // The extension filter asks the settings on each call: once per
    // extension and folder is enough.
    std::map<wxString, bool> extensions;
    const wxString prefix = Folder::JoinPath(dir, wxString());
    Listing result = Listing::Listed;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(d);
        if (!entry) {
            // A listing cut short would look like deleted files.
            if (errno != 0)
                result = Listing::Unreadable;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ++entries;
        const wxString name = FromUtf8(entry->d_name);
        if (name.empty()) {
            ++skipped;
            // Shown with its invalid bytes as octal escapes.
            const wxString shown(entry->d_name, wxMBConvUTF8(wxMBConvUTF8::MAP_INVALID_UTF8_TO_OCTAL));
            wxLogWarning(_("The name '%s' in the folder '%s' is not valid UTF-8; it is skipped"), shown,
                         dir);
            continue;
        }
        const wxString full = prefix + name;
        std::string utf8 = path == "/" ? path + entry->d_name : path + "/" + entry->d_name;
        struct stat st;
        if (lstat(utf8.c_str(), &st) != 0)
            continue;  // gone since the listing
        if (S_ISDIR(st.st_mode)) {
            dirs.insert(full);
            continue;
        }
        const wxString extension = Folder::GetExtension(name);
        auto known = extensions.find(extension);
        if (known == extensions.end())
            known = extensions.emplace(extension, Folder::IsSupportedExtension(extension)).first;
        if (!known->second)
            continue;
        // A link to a photo is catalogued like the photo itself.
        struct stat target;
        const struct stat* file = &st;
        if (S_ISLNK(st.st_mode)) {
            if (stat(utf8.c_str(), &target) != 0)
                continue;
            file = &target;
        }
        if (!S_ISREG(file->st_mode))
            continue;
        ListedFile& listed = files[full];
        listed.modification = static_cast<int64_t>(file->st_mtime);
        listed.utf8 = std::move(utf8);
    }
    closedir(d);
    if (result != Listing::Listed) {
        files.clear();
        dirs.clear();
    }
    return result;
}

// The file-system fields read from the path alone.
const wxFileName kNoFile;

// `dropped` gets the files deleted with pending changes.
void SyncFileRows(const Folder& folder, const std::map<wxString, ListedFile>& onDisk, std::vector<wxString>& dropped)
{
    const std::shared_ptr<PropertyFileReadonly> fresh = MakeProperty<PropertyFileReadonly>();
    // One query for the folder instead of lookups per file: at start every
    // file of every album passes here.
    std::set<wxString> catalogued;
    std::map<wxString, Folder::FileRow> rows;
    Folder::GetFileRows(folder.id, folder.fullName, fresh->typeId, catalogued, rows);
    for (auto it = catalogued.begin(); it != catalogued.end();) {
        if (onDisk.count(*it) == 0) {
            // A photo renamed while the program was closed is not followed:
            // the catalog keeps its time only to the second and nothing of
            // its identity, so another photo of the same size written in the
            // same second (a camera's raw files) would take its edits.
            if (Folder::DeleteFileW(*it))
                dropped.push_back(*it);
            it = catalogued.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& file : onDisk)
        if (catalogued.count(file.first) == 0)
            Folder::RequestFileRead(file.first);
    for (const wxString& name : catalogued) {
        const auto row = rows.find(name);
        if (row == rows.end() || row->second.id <= 0) {
            // Its name row and its path disagree: looked up as one file.
            if (Folder::IsFileChanged(name)) {
                Folder::RequestFileRead(name);
                continue;
            }
            const int64_t fileId = Folder::GetFileId(name);
            if (fileId <= 0)
                continue;
            fresh->ReadExifAt(kNoFile, name, TagValueMap());
            const std::shared_ptr<PropertyFileReadonly> stored = MakeProperty<PropertyFileReadonly>();
            stored->ReadDb(fileId);
            if (fresh->value->IsNotEqual(stored->value))
                fresh->WriteDb(fileId);
            continue;
        }
        // The listing's stat: a second one per file cost as much again.
        const ListedFile& file = onDisk.at(name);
        if (file.modification != row->second.modification || IsReadUnsettled(row->second.id)) {
            Folder::RequestFileRead(name);
            continue;
        }
        // The stored flag is kept as the text the property writes; the
        // property is made only for a flag to be written.
        const wxString flag = PropertyFileReadonly::IsReadOnly(file.utf8) ? wxS("1") : wxS("0");
        if (!row->second.hasFlag || row->second.flag != flag) {
            fresh->ReadExifAt(kNoFile, name, TagValueMap());
            fresh->WriteDb(row->second.id);
        }
    }
}

void SyncSubfolders(int64_t id, const std::set<wxString>& onDisk, std::vector<wxString>& dropped)
{
    std::set<wxString> catalogued;
    Folder::GetChildren(id, catalogued);
    for (auto it = catalogued.begin(); it != catalogued.end();) {
        if (onDisk.count(*it) == 0) {
            Folder::DeleteFolder(*it, &dropped);
            it = catalogued.erase(it);
        } else {
            ++it;
        }
    }
    for (const wxString& path : onDisk)
        if (catalogued.count(path) == 0)
            Folder::AddFolder(wxFileName::DirName(path), id);
}

// False when the catalog could not be written: nothing of the folder's files
// is kept, they are synchronised again on the next try. `dropped` gets the
// files whose pending changes went with them, once that is committed.
bool SyncFiles(const Folder& folder, const std::map<wxString, ListedFile>& onDisk, std::vector<wxString>& dropped)
{
    TakeStorageFailure();  // not this folder's
    try {
        // A folder's requests in one commit instead of one each: the readers'
        // store meets the write lock free between folders, not once per file.
        TransactionLocker locker;
        std::vector<wxString> gone;
        SyncFileRows(folder, onDisk, gone);
        // What a callee logged and went on from would be committed half done.
        if (TakeStorageFailure())
            return false;  // the guard rolls back
        locker.Commit();
        dropped.insert(dropped.end(), gone.begin(), gone.end());
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, "end transaction;", "SyncFiles");
        TakeStorageFailure();
        return !IsStorageFailure(e.errorCode());
    }
    return true;
}

// False when a step of it could not write the catalog.
bool SyncSubfoldersOnce(int64_t id, const std::set<wxString>& onDisk, std::vector<wxString>& dropped)
{
    TakeStorageFailure();
    SyncSubfolders(id, onDisk, dropped);
    return TakeStorageFailure() == 0;
}

// Runs the step again while the catalog cannot be written; throws the int 1
// when asked to stop meanwhile.
void UntilStored(const std::function<bool()>& step, const std::function<bool()>& stop)
{
    if (!RunUntilStored(step, stop) && stop())
        throw 1;
}

// Throws the int 1 when asked to stop.
void Sync(int64_t id, const std::function<bool()>& stop, std::vector<wxString>& dropped)
{
    if (stop())
        throw 1;
    const FolderPtr folder = Folder::Create(id);
    if (!folder)
        return;

    if (id == 1) {
        std::vector<int64_t> albums;
        Folder::GetChildren(id, albums);
        for (int64_t album : albums)
            Sync(album, stop, dropped);
        return;
    }

    const bool album = folder->parent == 1;
    if (album && !Folder::DirExists(folder->fullName)) {
        if (folder->onLine)
            Folder::SetOnlineState(id, false);
        return;
    }

    std::map<wxString, ListedFile> files;
    std::set<wxString> dirs;
    size_t entries = 0, skipped = 0;
    // Each skipped name is logged by the listing.
    const Listing listing = ListEntries(folder->fullName, files, dirs, entries, skipped);
    if (listing == Listing::Gone) {
        // Renamed or removed since its parent was listed: the notice of that
        // change says where its files went, an empty listing does not.
        return;
    }
    if (listing == Listing::Unreadable) {
        // Never taken for an empty folder: its catalog stays as it is.
        wxLogWarning(_("Cannot list the folder '%s'; its catalog entries are kept"), folder->fullName);
    } else {
        bool offline = false;
        if (album && entries == 0) {
            // An unmounted disk leaves its mount point empty: that album is
            // unreachable, not emptied.
            std::set<wxString> catalogued;
            Folder::GetFiles(id, catalogued, true);
            offline = !catalogued.empty();
        }
        if (offline) {
            if (folder->onLine)
                Folder::SetOnlineState(id, false);
            return;
        }
        UntilStored([&] { return SyncFiles(*folder, files, dropped); }, stop);
        UntilStored([&] { return SyncSubfoldersOnce(id, dirs, dropped); }, stop);
    }

    std::vector<int64_t> children;
    Folder::GetChildren(id, children);
    for (int64_t child : children)
        Sync(child, stop, dropped);
}

}  // namespace

bool SyncFolderTree(int64_t folderId, const std::function<bool()>& stop, std::vector<wxString>* droppedEdits)
{
    std::vector<wxString> dropped;
    bool done = true;
    try {
        Sync(folderId, stop, dropped);
    } catch (int) {
        done = false;
    }
    if (droppedEdits)
        droppedEdits->insert(droppedEdits->end(), dropped.begin(), dropped.end());
    return done;
}

ThreadSyncFolder::ThreadSyncFolder(int64_t folderId, wxEvtHandler* owner)
    : wxThread(wxTHREAD_JOINABLE), m_folderId(folderId), m_owner(owner)
{
}

ThreadSyncFolder::~ThreadSyncFolder()
{
    const wxThreadIdType id = GetId();
    wxLogDebug("%s %lu", "ThreadSyncFolder::~ThreadSyncFolder", static_cast<unsigned long>(id));
    if (DbPool::Exists())
        DbPool::Instance()->Release(id);
}

wxThread::ExitCode ThreadSyncFolder::Entry()
{
    wxLogDebug("%s %lu", "ThreadSyncFolder::Entry", static_cast<unsigned long>(GetCurrentId()));
    wxStopWatch watch;
    SyncFolderTree(m_folderId, [this] { return TestDestroy(); }, &m_droppedEdits);
    wxLogDebug("%s, takes %d(s) to exit", "ThreadSyncFolder::Entry", static_cast<int>(watch.Time() / 1000));
    if (m_owner) {
        wxCommandEvent* event = new wxCommandEvent(EVT_SYNC_FOLDER_DONE, 0);
        event->SetClientData(this);
        wxQueueEvent(m_owner, event);
    }
    return 0;
}
