#include "FSWatcher.h"

#include "ThreadSyncFolder.h"
#include "catalog/CppSQLite3.h"
#include "catalog/Database.h"
#include "catalog/Folder.h"
#include "catalog/Utils.h"

#include <wx/filename.h>
#include <wx/fswatcher.h>
#include <wx/evtloop.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace {

// Reads (ACCESS) are not asked for: inotify reports every one of them, and a
// tree being read would flood the queue.
const int kWatchMask = wxFSW_EVENT_CREATE | wxFSW_EVENT_DELETE | wxFSW_EVENT_RENAME | wxFSW_EVENT_MODIFY |
                       wxFSW_EVENT_ATTRIB | wxFSW_EVENT_WARNING | wxFSW_EVENT_ERROR;

bool PathExists(const wxString& path)
{
    struct stat st;
    return lstat(ToUtf8(path).c_str(), &st) == 0;
}

bool IsSymlink(const wxString& path)
{
    struct stat st;
    return lstat(ToUtf8(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The online or offline album that holds the path (or is it).
FolderPtr AlbumOf(const wxString& path)
{
    std::vector<FolderPtr> albums;
    Folder::GetChildren(1, albums, false);
    for (const FolderPtr& album : albums)
        if (album && (path == album->fullName || path.StartsWith(Folder::JoinPath(album->fullName, wxString()))))
            return album;
    return FolderPtr();
}

// Whether a deletion under the path must be left alone because its album
// itself is gone (moved, renamed, deleted or unmounted): that album goes
// offline as the synchronisation would take it, and keeps everything.
bool AlbumVanished(const wxString& path)
{
    const FolderPtr album = AlbumOf(path);
    if (!album)
        return false;
    if (!album->onLine)
        return true;
    if (Folder::DirExists(album->fullName))
        return false;
    wxLogMessage(_("The album folder '%s' is gone: the album is offline and keeps its catalog"), album->fullName);
    Folder::SetOnlineState(album->id, false);
    return true;
}

// The directories of the tree below dir that the toolkit's AddTree watches
// (hidden ones left out), without following links, which the catalog does
// not follow either. The toolkit found them by a stat of every file in the
// tree, on the main thread: a second at 100k photos.
void ListWatchedTree(const wxString& dir, std::vector<wxString>& out)
{
    DIR* d = opendir(ToUtf8(dir).c_str());
    if (!d)
        return;
    std::vector<wxString> children;
    while (const dirent* entry = readdir(d)) {
        if (entry->d_name[0] == '.')
            continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = lstat((ToUtf8(dir) + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        const wxString name = isDir ? FromUtf8(entry->d_name) : wxString();
        if (!name.empty())
            children.push_back(Folder::JoinPath(dir, name));
    }
    closedir(d);
    for (const wxString& child : children) {
        out.push_back(child);
        ListWatchedTree(child, out);
    }
}

// The directory's device and inode, links followed as the kernel's watch follows them.
bool DirIdOf(const wxString& dir, std::pair<uint64_t, uint64_t>& id)
{
    struct stat st;
    if (stat(ToUtf8(dir).c_str(), &st) != 0)
        return false;
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool IsUnder(const wxString& path, const wxString& root)
{
    return path == root || path.StartsWith(Folder::JoinPath(root, wxString()));
}

// What a move keeps of a file, as the disk holds it: its modification time
// and size.
using DiskStamp = Folder::FileStat;

wxString NameOf(const wxString& path)
{
    wxString dir, name;
    Folder::SplitPath(path, dir, name);
    return name;
}

// What the catalog holds of the file at out.path, looked up once.
void LookUp(FSWatcher::MoveOut& out, const char* func)
{
    if (out.row != FSWatcher::MoveOut::Unread)
        return;
    wxString dir, name;
    Folder::SplitPath(out.path, dir, name);
    const char* sql = Folder::kFileRowSql;
    try {
        const int64_t id = Folder::LookupFileRow(dir, name, out.modification);
        if (id <= 0) {
            out.row = FSWatcher::MoveOut::Absent;
            return;
        }
        sql = "select modificationNs,(select value from FileProperty where fileId=FileInfo.id and typeId=2) from "
              "FileInfo where id=?;";
        CppSQLite3Statement stmt = GetDb().cachedStatement(sql);
        stmt.bindInt64(1, id);
        CppSQLite3Query q = stmt.execQuery();
        out.hasSize = !q.eof() && !q.fieldIsNull(1);
        if (out.hasSize)
            out.size = q.getInt64Field(1);
        if (!q.eof() && !q.fieldIsNull(0))
            out.nanoseconds = q.getInt64Field(0);
        out.row = FSWatcher::MoveOut::Known;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, func);
        out.row = FSWatcher::MoveOut::Unreadable;
    }
}

// Whether the file on disk may be the catalog's file of the move-out, moved:
// a move keeps its modification time and its size (where the catalog holds
// it). A catalog error says yes: the move that follows fails the same way and
// is tried again.
bool MayBe(const FSWatcher::MoveOut& out, const DiskStamp& disk)
{
    return out.row == FSWatcher::MoveOut::Unreadable ||
           (out.row == FSWatcher::MoveOut::Known && out.modification == disk.seconds &&
            (!out.hasSize || out.size == disk.size));
}

// Of the candidates (each a file that the one named `name`, of the
// modification nanoseconds `nanoseconds` (-1: not known), may be), the one it
// is. Copies of one photo have the same size and often the same second: the
// one of the same name; else the one whose time is the same to the
// nanosecond, which a move keeps and the catalog stores beside the second.
// -1 when none is left, or more than one (a true tie).
template <class NameOfCandidate, class NanosecondsOf>
int Choose(const std::vector<size_t>& candidates, const wxString& name, int64_t nanoseconds,
           NameOfCandidate nameOf, NanosecondsOf nanosecondsOf)
{
    std::vector<size_t> left = candidates;
    if (left.size() > 1) {
        std::vector<size_t> named;
        for (size_t c : left)
            if (nameOf(c) == name)
                named.push_back(c);
        if (!named.empty())
            left.swap(named);
    }
    if (left.size() > 1) {
        std::vector<size_t> timed;
        for (size_t c : left)
            if (nanoseconds >= 0 && nanosecondsOf(c) == nanoseconds)
                timed.push_back(c);
        left.swap(timed);
    }
    return left.size() == 1 ? static_cast<int>(left.front()) : -1;
}

// The move-out that the file at path is, of those it may be; -1 for none, or a tie.
int ChooseMoveOut(const std::vector<FSWatcher::MoveOut>& outs, const std::vector<size_t>& candidates,
                  const wxString& path, const DiskStamp& disk)
{
    return Choose(
        candidates, NameOf(path), disk.nanoseconds, [&](size_t i) { return NameOf(outs[i].path); },
        [&](size_t i) { return outs[i].nanoseconds; });
}

// Whether the file at onDisk is the catalog's file at catalogued, unchanged;
// false when there is no file at onDisk.
bool SameFile(const wxString& catalogued, const wxString& onDisk)
{
    DiskStamp disk;
    if (!Folder::StatFile(onDisk, disk))
        return false;
    FSWatcher::MoveOut row;
    row.path = catalogued;
    LookUp(row, "SameFile");
    return MayBe(row, disk);
}

// Whether a file is at the catalogued photo's path again, so that the photo's
// removal must not be applied: put back (moved out and back, renamed away and
// back), or written anew by a program that first renames the old file aside
// (exiftool keeps it as "_original"). That file is the photo: it keeps its
// row and pending edits, and is read again when it differs from what the
// catalog read. A catalog error says yes: nothing is lost, and the failure
// has the event tried again.
bool BackAtItsPath(const wxString& path)
{
    DiskStamp disk;
    if (!Folder::StatFile(path, disk))
        return false;
    FSWatcher::MoveOut row;
    row.path = path;
    LookUp(row, "FSWatcher::Apply");
    if (row.row != FSWatcher::MoveOut::Known)
        return row.row == FSWatcher::MoveOut::Unreadable;
    if (MayBe(row, disk) && (row.nanoseconds < 0 || row.nanoseconds == disk.nanoseconds))
        return true;
    // Another content, maybe of the same second and size: the reader must
    // not take it for the one it read.
    try {
        TransactionLocker locker;
        Folder::ForgetModification(path);
        Folder::RequestFileRead(path);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, "update FileInfo set modification=0", "FSWatcher::Apply");
    }
    return true;
}

// The image files below dir, hidden folders left out.
void ListImagesUnder(const wxString& dir, std::vector<wxString>& out)
{
    DIR* d = opendir(ToUtf8(dir).c_str());
    if (!d)
        return;
    std::vector<wxString> children;
    while (const dirent* entry = readdir(d)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const wxString path = Folder::JoinPath(dir, FromUtf8(entry->d_name));
        struct stat st;
        if (lstat(ToUtf8(path).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (entry->d_name[0] != '.')
                children.push_back(path);
        } else if (S_ISREG(st.st_mode) && Folder::IsSupportedExtension(Folder::GetExtension(path))) {
            out.push_back(path);
        }
    }
    closedir(d);
    for (const wxString& child : children)
        ListImagesUnder(child, out);
}

// Whether the directory at newPath is the catalog's folder at oldPath moved:
// it holds one of the folder's files, unchanged, at the same place below it
// (or the folder holds no file to tell).
bool MovedTree(const wxString& oldPath, const wxString& newPath)
{
    const FolderPtr folder = Folder::GetFolder(oldPath);
    if (!folder)
        return true;
    std::set<wxString> files;
    Folder::GetFiles(folder->id, files, true);
    const wxString prefix = Folder::JoinPath(oldPath, wxString());
    bool any = false;
    for (const wxString& file : files) {
        if (!file.StartsWith(prefix))
            continue;
        any = true;
        if (SameFile(file, Folder::JoinPath(newPath, file.Mid(prefix.length()))))
            return true;
    }
    return !any;
}

int64_t CatalogueChain(const wxString& dir)
{
    if (const FolderPtr folder = Folder::GetFolder(dir))
        return folder->id;
    wxString parent, name;
    Folder::SplitPath(dir, parent, name);
    if (parent.empty() || parent == dir || CatalogueChain(parent) < 0)
        return -1;
    return Folder::AddFolderByPath(dir);
}

// The catalog folder of a directory in an online album, catalogued first when
// it is not, with any parent directories that are not either (a tree made and
// renamed at once); -1 when no online album holds it.
int64_t CatalogueFolders(const wxString& dir)
{
    const FolderPtr album = AlbumOf(dir);
    if (!album || !album->onLine)
        return -1;
    return CatalogueChain(dir);
}

void DropMoveOut(std::vector<FSWatcher::MoveOut>& movesOut, const wxString& path, bool isDir)
{
    movesOut.erase(std::remove_if(movesOut.begin(), movesOut.end(),
                                  [&](const FSWatcher::MoveOut& m) { return m.path == path && m.isDir == isDir; }),
                   movesOut.end());
}

// Photos whose loss the user was told of, by path.
std::mutex lossMutex;
std::set<wxString> toldLosses;

void LossOver(const wxString& path)
{
    std::lock_guard<std::mutex> lock(lossMutex);
    toldLosses.erase(path);
}

}  // namespace

FSEvent::FSEvent(const wxString& path_, const wxString& newPath_, bool isDir_, int changeType_)
    : path(path_), newPath(newPath_), isDir(isDir_), changeType(changeType_), time(GetTimeMs())
{
}

FSEvent::~FSEvent() = default;

FSWatcher::FSWatcher() : wxThread(wxTHREAD_JOINABLE) {}

FSWatcher::~FSWatcher()
{
    wxLogDebug("%s %lu", "FSWatcher::~FSWatcher", static_cast<unsigned long>(GetId()));
    if (DbPool::Exists())
        DbPool::Instance()->Release(GetId());
    if (watcher) {
        Unbind(wxEVT_FSWATCHER, &FSWatcher::OnFileSystemEvent, this);
        watcher.reset();
    }
}

wxThread::ExitCode FSWatcher::Entry()
{
    wxLogDebug("%s %lu", "FSWatcher::Entry", static_cast<unsigned long>(GetId()));
    while (!TestDestroy()) {
        Sleep(kRoundMs);
        ProcessEvents();
        UpdateWatches();
    }
    return 0;
}

void FSWatcher::OnFileSystemEvent(wxFileSystemWatcherEvent& e)
{
    int type = e.GetChangeType();
    if (type & (wxFSW_EVENT_WARNING | wxFSW_EVENT_ERROR)) {
        wxLogDebug("%s: %s", "FSWatcher::OnFileSystemEvent", e.GetErrorDescription());
        // The kernel dropped notifications, or one came for a watch the
        // toolkit does not know: the watches and the catalog may both have
        // lost track of the disk. One round of repair serves a whole burst.
        const wxFSWWarningType warning = e.GetWarningType();
        if ((type & wxFSW_EVENT_WARNING) && (warning == wxFSW_WARNING_OVERFLOW || warning == wxFSW_WARNING_GENERAL)) {
            bool pending = false;
            {
                wxMutexLocker lock(mutex);
                pending = syncs.count(wxString()) > 0;
            }
            if (!pending)
                RewatchAlbums();
            RequestSync(wxString());
        }
        return;
    }
    // Directories are named with a closing "/".
    const wxString path = Folder::NormalizePath(e.GetPath().GetFullPath());
    const wxString newPath =
        type == wxFSW_EVENT_RENAME ? Folder::NormalizePath(e.GetNewPath().GetFullPath()) : wxString();

    bool isDir = false;
    if (type == wxFSW_EVENT_DELETE) {
        // Gone from disk: the catalog decides, or a queued event for a
        // directory made so recently that the catalog has not seen it.
        isDir = Folder::FolderExists(path);
        if (!isDir) {
            wxMutexLocker lock(mutex);
            isDir = index.count(Key(path, wxString(), true)) > 0;
        }
    } else if (type == wxFSW_EVENT_RENAME && path == newPath) {
        // A move with one end outside the watched trees: a move in when
        // the path is there now, a move out when it is not. The toolkit
        // pairs the two halves of a rename within one read of the kernel's
        // queue only: a directory that moves in may be the other half of a
        // move out that ended the read before, still queued.
        if (IsRealDirectory(path)) {
            if (watcher && !IsWatchedPath(path))
                WatchTree(*watcher, path);
            if (!PairMoveIn(path, true))
                AddEvent(FSEvent(path, wxString(), true, wxFSW_EVENT_CREATE));
        } else if (PathExists(path)) {
            if (!PairMoveIn(path, false))
                AddEvent(FSEvent(path, wxString(), false, wxFSW_EVENT_MODIFY));
        } else {
            bool wasDir = Folder::FolderExists(path);
            if (!wasDir) {
                wxMutexLocker lock(mutex);
                wasDir = index.count(Key(path, wxString(), true)) > 0;
            }
            if (wasDir && watcher)
                RemoveWatchesUnder(path);
            FSEvent out(path, wxString(), wasDir, wxFSW_EVENT_DELETE);
            out.movedOut = true;
            AddEvent(out);
        }
        return;
    } else if (type == wxFSW_EVENT_RENAME) {
        // A directory renamed again before this notice arrived is not at its
        // new path any more; its watches still tell what it was.
        isDir = IsRealDirectory(newPath) || (watcher && IsWatchedPath(path));
    } else {
        isDir = IsRealDirectory(path);
    }

    // A new link to a photo gets no modification of its own.
    if (type == wxFSW_EVENT_CREATE && !isDir && IsSymlink(path))
        type = wxFSW_EVENT_MODIFY;
    // A folder's own change says nothing of what it holds: had it replaced
    // the folder's queued creation (tar gives a folder its mode and time
    // after its files), the folder and its photos would never be catalogued.
    if ((type == wxFSW_EVENT_ATTRIB || type == wxFSW_EVENT_MODIFY) && isDir)
        return;
    // `cp -p`, chmod and touch end with an attribute change; had it replaced
    // the queued modification, the new content would never be read.
    if (type == wxFSW_EVENT_ATTRIB)
        type = wxFSW_EVENT_MODIFY;
    // Anything else would only replace a real change by nothing.
    if (type != wxFSW_EVENT_CREATE && type != wxFSW_EVENT_DELETE && type != wxFSW_EVENT_RENAME &&
        type != wxFSW_EVENT_MODIFY)
        return;

    // The watches of a renamed tree keep reporting the old paths: watch it
    // again under the new one. A tree that had no watches yet (made and
    // renamed at once) is watched too.
    if (type == wxFSW_EVENT_RENAME && isDir && watcher) {
        RemoveWatchesUnder(path);
        if (IsRealDirectory(newPath) && !IsWatchedPath(newPath))
            WatchTree(*watcher, newPath);
    }
    AddEvent(FSEvent(path, newPath, isDir, type));
}

void FSWatcher::AddEvent(const FSEvent& event)
{
    wxMutexLocker lock(mutex);
    const Key key(event.path, event.newPath, event.isDir);
    auto found = index.find(key);
    if (found != index.end()) {
        if (found->second->movedOut)
            DropMoveOut(movesOut, event.path, event.isDir);
        events.erase(found->second);
        index.erase(found);
    }
    events.push_back(event);
    index.emplace(key, std::prev(events.end()));
    if (event.movedOut) {
        MoveOut out;
        out.path = event.path;
        out.isDir = event.isDir;
        movesOut.push_back(out);
    }
    for (auto& sync : syncs)
        if (sync.first.empty() || IsUnder(event.path, sync.first) ||
            (!event.newPath.empty() && IsUnder(event.newPath, sync.first)))
            sync.second = std::max(sync.second, event.time);
}

void FSWatcher::PruneMovesOut()
{
    movesOut.erase(std::remove_if(movesOut.begin(), movesOut.end(),
                                  [this](const MoveOut& m) {
                                      const auto found = index.find(Key(m.path, wxString(), m.isDir));
                                      return found == index.end() || !found->second->movedOut;
                                  }),
                   movesOut.end());
}

void FSWatcher::JoinMoveOut(std::list<FSEvent>::iterator at, const wxString& newPath)
{
    // In the deletion's place, so that what was notified after the move out
    // is applied after the rename.
    const wxString from = at->path;
    const bool isDir = at->isDir;
    DropMoveOut(movesOut, from, isDir);
    index.erase(Key(from, wxString(), isDir));
    at->newPath = newPath;
    at->changeType = wxFSW_EVENT_RENAME;
    at->movedOut = false;
    at->joined = true;
    const Key key(from, newPath, isDir);
    const auto same = index.find(key);
    if (same != index.end()) {
        events.erase(same->second);
        index.erase(same);
    }
    index.emplace(key, at);
    const int64_t now = GetTimeMs();
    for (auto& sync : syncs)
        if (sync.first.empty() || IsUnder(newPath, sync.first))
            sync.second = std::max(sync.second, now);
}

void FSWatcher::KeepRows(const std::vector<MoveOut>& looked)
{
    for (const MoveOut& l : looked)
        for (MoveOut& m : movesOut)
            if (m.path == l.path && m.isDir == l.isDir && m.row == MoveOut::Unread)
                m = l;
}

bool FSWatcher::PairMoveIn(const wxString& path, bool isDir)
{
    std::vector<MoveOut> outs;
    {
        wxMutexLocker lock(mutex);
        PruneMovesOut();
        // Moved out and back (a cut and paste out of the album and back):
        // nothing happened to it; a change on the way is read as any other.
        const auto own = index.find(Key(path, wxString(), isDir));
        if (own != index.end() && own->second->movedOut) {
            DropMoveOut(movesOut, path, isDir);
            events.erase(own->second);
            index.erase(own);
            return false;
        }
        if (isDir) {
            // The kernel queues the two halves of a rename one after the
            // other: the latest move out is this one's, or none is.
            if (movesOut.empty() || !movesOut.back().isDir)
                return false;
            JoinMoveOut(index.find(Key(movesOut.back().path, wxString(), true))->second, path);
            return true;
        }
        for (const MoveOut& m : movesOut)
            if (!m.isDir)
                outs.push_back(m);
    }
    if (outs.empty())
        return false;
    // Several photos moved out at once come back in any order: a move in is
    // the rename of the one that it is, by what the catalog holds. The
    // catalog is read outside the mutex.
    DiskStamp disk;
    if (!Folder::StatFile(path, disk))
        return false;
    // The photo catalogued here is here still (its move out was notified
    // after it came back): it is nobody's rename.
    if (SameFile(path, path))
        return false;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < outs.size(); ++i) {
        LookUp(outs[i], "FSWatcher::PairMoveIn");
        if (MayBe(outs[i], disk))
            candidates.push_back(i);
    }
    const int chosen = ChooseMoveOut(outs, candidates, path, disk);
    wxMutexLocker lock(mutex);
    KeepRows(outs);
    if (chosen < 0)
        return false;
    const auto found = index.find(Key(outs[static_cast<size_t>(chosen)].path, wxString(), false));
    if (found == index.end() || !found->second->movedOut)
        return false;
    JoinMoveOut(found->second, path);
    return true;
}

void FSWatcher::ClaimMovedIn(const wxString& dir)
{
    std::vector<MoveOut> outs;
    std::set<wxString> claimed;
    {
        wxMutexLocker lock(mutex);
        PruneMovesOut();
        for (const MoveOut& m : movesOut)
            if (!m.isDir)
                outs.push_back(m);
        if (outs.empty())
            return;
        for (const FSEvent& e : events)
            if (!e.newPath.empty())
                claimed.insert(e.newPath);
    }
    std::vector<wxString> files;
    ListImagesUnder(dir, files);
    // Each file with the move out that it is, when that move out is this file
    // of all the files that it may be: copies of one photo moved in at once
    // may each be any of them.
    struct MovedIn {
        wxString path;
        DiskStamp disk;
        std::vector<size_t> outs;  // that it may be
    };
    std::vector<MovedIn> in;
    std::vector<std::vector<size_t>> mayBeIn(outs.size());
    for (const wxString& file : files) {
        MovedIn m;
        m.path = file;
        if (claimed.count(file) || Folder::GetFileId(file) > 0 || !Folder::StatFile(file, m.disk))
            continue;
        for (size_t i = 0; i < outs.size(); ++i) {
            LookUp(outs[i], "FSWatcher::ClaimMovedIn");
            if (MayBe(outs[i], m.disk)) {
                m.outs.push_back(i);
                mayBeIn[i].push_back(in.size());
            }
        }
        in.push_back(std::move(m));
    }
    std::vector<std::pair<wxString, size_t>> pairs;
    for (size_t k = 0; k < in.size(); ++k) {
        const int i = ChooseMoveOut(outs, in[k].outs, in[k].path, in[k].disk);
        if (i < 0)
            continue;
        const MoveOut& out = outs[static_cast<size_t>(i)];
        const int back = Choose(
            mayBeIn[static_cast<size_t>(i)], NameOf(out.path), out.nanoseconds,
            [&](size_t j) { return NameOf(in[j].path); }, [&](size_t j) { return in[j].disk.nanoseconds; });
        if (back == static_cast<int>(k))
            pairs.emplace_back(in[k].path, static_cast<size_t>(i));
    }
    wxMutexLocker lock(mutex);
    KeepRows(outs);
    for (const auto& [file, i] : pairs) {
        const auto found = index.find(Key(outs[i].path, wxString(), false));
        if (found != index.end() && found->second->movedOut)
            JoinMoveOut(found->second, file);
    }
}

void FSWatcher::Requeue(const FSEvent& event)
{
    wxMutexLocker lock(mutex);
    const Key key(event.path, event.newPath, event.isDir);
    if (index.count(key))
        return;
    events.push_front(event);
    index.emplace(key, events.begin());
    if (event.movedOut) {
        MoveOut out;
        out.path = event.path;
        out.isDir = event.isDir;
        movesOut.insert(movesOut.begin(), out);
    }
}

void FSWatcher::RequestSync(const wxString& path)
{
    wxMutexLocker lock(mutex);
    syncs[path] = GetTimeMs();
}

void FSWatcher::ProcessEvents()
{
    // The catalog could not take a change a moment ago (another program
    // holds it, past the busy wait; a full disk): the round's sleep is the
    // pause, and nothing overtakes the change meanwhile. Applied out of
    // order, a synchronisation would take a renamed folder that the catalog
    // still knows by its old name for a deleted one, with its pending edits.
    if (GetTimeMs() < retryAt)
        return;
    const auto hold = [this](int code) {
        wxLogDebug("%s: the catalog is not writable (%d); tried again in %d ms", "FSWatcher::ProcessEvents", code,
                   kRetryMs);
        retryAt = GetTimeMs() + kRetryMs;
    };
    // The failure of the first try was logged, and shown; its repeats while
    // the catalog stays held are not (on a worker thread the log is the
    // thread's own).
    const auto quiet = [this](std::optional<wxLogNull>& null) {
        if (retryAt != 0 && !wxThread::IsMain())
            null.emplace();
    };
    for (;;) {
        std::optional<FSEvent> next;
        {
            wxMutexLocker lock(mutex);
            if (events.empty())
                break;
            // Taken under the mutex: a notification that came while the
            // events before it were applied is not older than this (as one
            // taken once a round would have it), and waits its time.
            const int64_t now = GetTimeMs();
            const FSEvent& first = events.front();
            if (static_cast<uint64_t>(now - first.time) <= static_cast<uint64_t>(kSettleMs))
                break;
            next.emplace(first);
            index.erase(Key(first.path, first.newPath, first.isDir));
            if (first.movedOut)
                DropMoveOut(movesOut, first.path, first.isDir);
            events.pop_front();
        }
        // Each step of Apply logs its own failure and goes on; the failure
        // that counts is the one left by this event.
        TakeStorageFailure();
        {
            std::optional<wxLogNull> null;
            quiet(null);
            Apply(*next);
        }
        TellEditsGone(editsGone);
        editsGone.clear();
        if (const int code = TakeStorageFailure()) {
            Requeue(*next);
            hold(code);
            return;
        }
        retryAt = 0;
    }
    // After the events, which may ask for more; the time is taken under the
    // mutex, so no notification is younger than it.
    for (;;) {
        std::optional<wxString> path;
        {
            wxMutexLocker lock(mutex);
            const int64_t later = GetTimeMs();
            for (auto it = syncs.begin(); it != syncs.end(); ++it) {
                if (static_cast<uint64_t>(later - it->second) > static_cast<uint64_t>(kSettleMs)) {
                    path = it->first;
                    syncs.erase(it);
                    break;
                }
            }
        }
        if (!path)
            return;
        TakeStorageFailure();
        {
            std::optional<wxLogNull> null;
            quiet(null);
            Synchronise(*path);
        }
        TellEditsGone(editsGone);
        editsGone.clear();
        if (const int code = TakeStorageFailure()) {
            // The whole tree again: what was done stays, the rest is found
            // again. A newer request keeps its own time.
            {
                wxMutexLocker lock(mutex);
                syncs.emplace(*path, 0);
            }
            hold(code);
            return;
        }
        retryAt = 0;
    }
}

void FSWatcher::Synchronise(const wxString& path)
{
    wxLogDebug("%s(%s)", "FSWatcher::Synchronise", path);
    // ProcessEvents may also run on a thread that is not this one.
    const auto stop = [this] { return wxThread::This() == this && TestDestroy(); };
    if (path.empty()) {
        SyncFolderTree(1, stop, &editsGone);
        return;
    }
    // Renamed or removed again meanwhile: that change asks for its own.
    if (!IsRealDirectory(path))
        return;
    const int64_t id = CatalogueFolders(path);
    if (id > 0)
        SyncFolderTree(id, stop, &editsGone);
}

void FSWatcher::Apply(const FSEvent& event)
{
    if (event.isDir) {
        switch (event.changeType) {
        case wxFSW_EVENT_CREATE:
            // Made or moved in: what it holds may never be notified. Photos
            // moved into it before it was watched left a move out only.
            if (IsRealDirectory(event.path) && CatalogueFolders(event.path) > 0) {
                ClaimMovedIn(event.path);
                RequestSync(event.path);
            }
            break;
        case wxFSW_EVENT_DELETE:
            // A tree renamed away also reports its old path as deleted.
            if (Folder::FolderExists(event.path) && !AlbumVanished(event.path))
                Folder::DeleteFolder(event.path, &editsGone);
            break;
        case wxFSW_EVENT_RENAME: {
            // A folder moved out and another moved in at once look like one
            // rename: the edits of the one must not pass to the other's
            // photos of the same names.
            if (event.joined && !MovedTree(event.path, event.newPath)) {
                Apply(FSEvent(event.path, wxString(), true, wxFSW_EVENT_DELETE));
                Apply(FSEvent(event.newPath, wxString(), true, wxFSW_EVENT_CREATE));
                break;
            }
            // Moved below a folder made in the same burst: that one is
            // catalogued first, so that the move takes the folder under it.
            wxString parent, name;
            Folder::SplitPath(event.newPath, parent, name);
            const bool parentKnown = Folder::FolderExists(parent);
            if (!parentKnown && IsRealDirectory(parent))
                CatalogueFolders(parent);
            Folder::RenameFolder(event.path, event.newPath);
            // Changes inside the tree around the rename were notified under
            // the old path or not at all.
            RequestSync(parentKnown ? event.newPath : parent);
            break;
        }
        default:
            break;
        }
        return;
    }
    switch (event.changeType) {
    case wxFSW_EVENT_DELETE:
        // At its path again before its removal is applied: it is there.
        if (BackAtItsPath(event.path)) {
            LossOver(event.path);
            break;
        }
        if (Folder::IsSupportedExtension(Folder::GetExtension(event.path)) && !AlbumVanished(event.path) &&
            Folder::DeleteFileW(event.path))
            editsGone.push_back(event.path);
        break;
    case wxFSW_EVENT_RENAME:
        ApplyFileRename(event);
        break;
    case wxFSW_EVENT_MODIFY:
        if (PathExists(event.path))
            LossOver(event.path);
        if (Folder::IsFileChanged(event.path))
            Folder::RequestFileRead(event.path);
        break;
    default:
        break;
    }
}

void FSWatcher::ApplyFileRename(const FSEvent& event)
{
    // Halves joined by the watcher: the file may have changed since they were
    // joined, and a photo moved out and another moved in at once must not be
    // taken for one, nor given its edits.
    wxString dir, name;
    Folder::SplitPath(event.newPath, dir, name);
    if (Folder::IsSupportedExtension(Folder::GetExtension(event.newPath)) &&
        (!event.joined || SameFile(event.path, event.newPath)) && !AlbumVanished(event.path) &&
        CatalogueFolders(dir) > 0) {
        bool replacedEdits = false;
        const int64_t id = Folder::RenameFile(event.path, event.newPath, &replacedEdits);
        if (id == -2)
            return;  // tried again, whole
        if (id > 0) {
            LossOver(event.path);
            LossOver(event.newPath);
            if (replacedEdits)
                editsGone.push_back(event.newPath);
            // Changed on the way (written, then moved): read it again.
            if (Folder::IsFileChanged(event.newPath))
                Folder::RequestFileRead(event.newPath);
            return;
        }
    }
    // Not catalogued, or gone from every album (or from the photos).
    Apply(FSEvent(event.path, wxString(), false, wxFSW_EVENT_DELETE));
    Apply(FSEvent(event.newPath, wxString(), false, wxFSW_EVENT_MODIFY));
}

void FSWatcher::UpdateWatches()
{
    std::vector<FolderPtr> albums;
    Folder::GetChildren(1, albums, false);
    std::set<wxString> roots;
    for (const FolderPtr& album : albums)
        if (album && album->onLine)
            roots.insert(album->fullName);
    if (!resendRoots.exchange(false) && roots == sentRoots)
        return;
    sentRoots = roots;
    CallAfter([this, roots]() { ApplyWatches(roots); });
}

void FSWatcher::ApplyWatches(const std::set<wxString>& roots)
{
    if (!watcher) {
        if (roots.empty())
            return;
        // The toolkit's watcher needs the running main loop; pending events
        // handled by a yield before it starts must not create it.
        if (!wxEventLoopBase::GetActive()) {
            resendRoots = true;
            return;
        }
        watcher.reset(new wxFileSystemWatcher());
        watcher->SetOwner(this);
        Bind(wxEVT_FSWATCHER, &FSWatcher::OnFileSystemEvent, this);
    }
    for (const wxString& root : roots) {
        if (watched.count(root))
            continue;
        // Not checked: an album that cannot be watched is not tried again
        // while it stays online.
        watched.insert(root);
        WatchTree(*watcher, root);
    }
    for (auto it = watched.begin(); it != watched.end();) {
        if (roots.count(*it)) {
            ++it;
            continue;
        }
        RemoveWatchesUnder(*it);
        it = watched.erase(it);
    }
}

// The tree at root watched as the toolkit's AddTree watches it: each
// directory as part of a tree, so that directories made in it later are
// watched by the toolkit too. The kernel has one watch per directory: one
// reached again under another path (an album through a link, a bind mount)
// is left to the watch it has, which the toolkit would refuse with an
// assertion.
void FSWatcher::WatchTree(wxFileSystemWatcher& to, const wxString& root)
{
    if (!Folder::DirExists(root))
        return;
    // What is watched now, by directory; the toolkit adds the directories
    // made in a tree itself, and those are looked up once.
    std::map<wxString, DirId> now;
    std::map<DirId, wxString> owners;
    wxArrayString paths;
    to.GetWatchedPaths(&paths);
    for (const wxString& p : paths) {
        DirId id;
        const auto known = watchIds.find(p);
        if (known != watchIds.end())
            id = known->second;
        else if (!DirIdOf(p, id))
            continue;
        now.emplace(p, id);
        owners.emplace(id, p);
    }
    watchIds.swap(now);
    std::vector<wxString> dirs{root};
    ListWatchedTree(root, dirs);
    for (const wxString& dir : dirs) {
        DirId id;
        if (!DirIdOf(dir, id))
            continue;
        // A watched directory deleted since may have left its inode number
        // to this one.
        const auto owner = owners.find(id);
        DirId ownerNow;
        if (owner != owners.end() && DirIdOf(owner->second, ownerNow) && ownerNow == id) {
            wxLogDebug("%s: %s is watched as %s", "FSWatcher::WatchTree", dir, owner->second);
            continue;
        }
        const wxFileName name = wxFileName::DirName(dir);
        if (to.AddAny(name, kWatchMask, wxFSWPath_Tree)) {
            owners[id] = name.GetFullPath();
            watchIds[name.GetFullPath()] = id;
        }
    }
}

void FSWatcher::RewatchAlbums()
{
    if (!watcher)
        return;
    for (const wxString& album : watched) {
        RemoveWatchesUnder(album);
        if (IsRealDirectory(album))
            WatchTree(*watcher, album);
    }
}

int FSWatcher::RemoveWatchesUnder(const wxString& path)
{
    if (!watcher)
        return 0;
    // By the watched list, not by the disk: the tree may be gone or renamed.
    // Removing a path that is not watched is an assertion of the toolkit.
    const wxString prefix = Folder::JoinPath(path, wxString());
    wxArrayString paths;
    watcher->GetWatchedPaths(&paths);
    int removed = 0;
    for (const wxString& p : paths) {
        if (p.StartsWith(prefix)) {
            watcher->Remove(wxFileName::DirName(p));
            ++removed;
        }
    }
    return removed;
}

bool FSWatcher::IsWatchedPath(const wxString& dir) const
{
    const wxString withSlash = Folder::JoinPath(dir, wxString());
    for (const wxString& p : GetWatchedPaths())
        if (p == withSlash)
            return true;
    return false;
}

bool FSWatcher::FirstToTellLoss(const wxString& path)
{
    std::lock_guard<std::mutex> lock(lossMutex);
    return toldLosses.insert(path).second;
}

void FSWatcher::TellEditsGone(const std::vector<wxString>& photos)
{
    for (const wxString& photo : photos)
        if (FirstToTellLoss(photo))
            wxLogWarning(_("'%s' was removed from disk; its unsaved changes are gone"), photo);
}

std::vector<FSEvent> FSWatcher::GetQueuedEvents()
{
    wxMutexLocker lock(mutex);
    return std::vector<FSEvent>(events.begin(), events.end());
}

std::vector<wxString> FSWatcher::GetWatchedPaths() const
{
    std::vector<wxString> out;
    if (!watcher)
        return out;
    wxArrayString paths;
    watcher->GetWatchedPaths(&paths);
    out.assign(paths.begin(), paths.end());
    return out;
}
