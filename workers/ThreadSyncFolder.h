#pragma once
// One synchronisation of a catalog folder tree with the disk, on its own
// thread: vanished files and folders leave the catalog, new ones are added,
// new and modified files are queued for reading, and unchanged files get
// their read-only flag refreshed. When it ends (or is stopped) the owner
// receives EVT_SYNC_FOLDER_DONE with this thread as client data.

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <cstdint>
#include <set>

struct stat;

enum class Listing { Listed, Gone, Unreadable };

// The photo files (see IsPhotoFile) and the sub-directories of dir, hidden
// ones included, as full paths; `entries` counts everything the directory
// holds and `skipped` the names that are not UTF-8 (the catalog cannot keep
// them). Links to directories are not followed: a link loop must not
// catalogue the tree again and again.
Listing ListDirectory(const wxString& dir, std::set<wxString>& files, std::set<wxString>& dirs, size_t& entries,
                      size_t& skipped);
// A regular file, or a link to one, with a supported extension. `linkInfo`
// is the path's lstat when the caller has it.
bool IsPhotoFile(const wxString& full, const struct stat* linkInfo = nullptr);
// A directory itself, not a link to one.
bool IsRealDirectory(const wxString& full);

class ThreadSyncFolder : public wxThread {
public:
    // folderId 1 synchronises every album.
    ThreadSyncFolder(int64_t folderId, wxEvtHandler* owner);
    ~ThreadSyncFolder() override;

    int64_t GetFolderId() const { return m_folderId; }

protected:
    ExitCode Entry() override;

private:
    // Throws the int 1 when the thread is asked to stop.
    void Sync(int64_t id);
    void SyncFiles(int64_t id, const std::set<wxString>& onDisk);
    void SyncSubfolders(int64_t id, const std::set<wxString>& onDisk);

    int64_t m_folderId;
    wxEvtHandler* m_owner;
};
