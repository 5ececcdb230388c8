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
