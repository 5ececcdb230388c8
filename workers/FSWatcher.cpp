#include "FSWatcher.h"

#include "catalog/Database.h"
#include "catalog/Folder.h"
#include "catalog/Utils.h"

#include <wx/filename.h>
#include <wx/fswatcher.h>
#include <wx/evtloop.h>
#include <wx/log.h>

#include <optional>

namespace {

// Reads (ACCESS) are not asked for: inotify reports every one of them, and a
// tree being read would flood the queue.
const int kWatchMask = wxFSW_EVENT_CREATE | wxFSW_EVENT_DELETE | wxFSW_EVENT_RENAME | wxFSW_EVENT_MODIFY |
                       wxFSW_EVENT_ATTRIB | wxFSW_EVENT_WARNING | wxFSW_EVENT_ERROR;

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
    } else if (type == wxFSW_EVENT_RENAME) {
        isDir = Folder::DirExists(newPath);
    } else {
        isDir = Folder::DirExists(path);
    }

    // `cp -p`, chmod and touch end with an attribute change; had it replaced
    // the queued modification, the new content would never be read.
    if (type == wxFSW_EVENT_ATTRIB) {
        if (isDir)
            return;
        type = wxFSW_EVENT_MODIFY;
    }
    // Anything else would only replace a real change by nothing.
    if (type != wxFSW_EVENT_CREATE && type != wxFSW_EVENT_DELETE && type != wxFSW_EVENT_RENAME &&
        type != wxFSW_EVENT_MODIFY)
        return;

    if (type == wxFSW_EVENT_RENAME && !isDir) {
        AddEvent(FSEvent(path, wxString(), false, wxFSW_EVENT_DELETE));
        AddEvent(FSEvent(newPath, wxString(), false, wxFSW_EVENT_MODIFY));
        return;
    }
    // The watches of a renamed tree keep reporting the old paths: watch it
    // again under the new one.
    if (type == wxFSW_EVENT_RENAME && watcher && RemoveWatchesUnder(path) > 0)
        watcher->AddTree(wxFileName::DirName(newPath), kWatchMask);
    AddEvent(FSEvent(path, newPath, isDir, type));
}

void FSWatcher::AddEvent(const FSEvent& event)
{
    wxMutexLocker lock(mutex);
    const Key key(event.path, event.newPath, event.isDir);
    auto found = index.find(key);
    if (found != index.end()) {
        events.erase(found->second);
        index.erase(found);
    }
    events.push_back(event);
    index.emplace(key, std::prev(events.end()));
}

void FSWatcher::ProcessEvents()
{
    const int64_t now = GetTimeMs();
    for (;;) {
        std::optional<FSEvent> next;
        {
            wxMutexLocker lock(mutex);
            if (events.empty())
                return;
            const FSEvent& first = events.front();
            if (static_cast<uint64_t>(now - first.time) <= static_cast<uint64_t>(kSettleMs))
                return;
            next.emplace(first);
            index.erase(Key(first.path, first.newPath, first.isDir));
            events.pop_front();
        }
        Apply(*next);
    }
}

void FSWatcher::Apply(const FSEvent& event)
{
    if (event.isDir) {
        switch (event.changeType) {
        case wxFSW_EVENT_CREATE:
            Folder::AddFolderByPath(event.path);
            break;
        case wxFSW_EVENT_DELETE:
            // A tree renamed away also reports its old path as deleted.
            if (Folder::FolderExists(event.path))
                Folder::DeleteFolder(event.path);
            break;
        case wxFSW_EVENT_RENAME:
            Folder::RenameFolder(event.path, event.newPath);
            break;
        default:
            break;
        }
        return;
    }
    switch (event.changeType) {
    case wxFSW_EVENT_DELETE:
        if (Folder::IsSupportedExtension(Folder::GetExtension(event.path)))
            Folder::DeleteFileW(event.path);
        break;
    case wxFSW_EVENT_MODIFY:
        if (Folder::IsFileChanged(event.path))
            Folder::RequestFileRead(event.path);
        break;
    default:
        break;
    }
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
        watcher->AddTree(wxFileName::DirName(root), kWatchMask);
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
