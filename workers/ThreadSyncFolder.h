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
#include <functional>
#include <set>

// A directory itself, not a link to one.
bool IsRealDirectory(const wxString& full);

// Synchronises the catalog folder and every folder below it with the disk, on
// the calling thread (folder id 1: every album). `stop` is asked between
// folders; false when it ended the work early (what was done stays done).
bool SyncFolderTree(int64_t folderId, const std::function<bool()>& stop);

class ThreadSyncFolder : public wxThread {
public:
    // folderId 1 synchronises every album.
    ThreadSyncFolder(int64_t folderId, wxEvtHandler* owner);
    ~ThreadSyncFolder() override;

    int64_t GetFolderId() const { return m_folderId; }

protected:
    ExitCode Entry() override;

private:
    int64_t m_folderId;
    wxEvtHandler* m_owner;
};
