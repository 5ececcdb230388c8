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
#include <vector>

// A directory itself, not a link to one.
bool IsRealDirectory(const wxString& full);

// Synchronises the catalog folder and every folder below it with the disk, on
// the calling thread (folder id 1: every album). `stop` is asked between
// folders; false when it ended the work early (what was done stays done).
// *droppedEdits (optional) gets the files forgotten with pending changes, by
// full path, each once its deletion is committed.
bool SyncFolderTree(int64_t folderId, const std::function<bool()>& stop,
                    std::vector<wxString>* droppedEdits = nullptr);

class ThreadSyncFolder : public wxThread {
public:
    // folderId 1 synchronises every album.
    ThreadSyncFolder(int64_t folderId, wxEvtHandler* owner);
    ~ThreadSyncFolder() override;

    int64_t GetFolderId() const { return m_folderId; }
    // The files whose pending changes went with them, for the owner to tell
    // once the done event came (the thread no longer writes it then).
    const std::vector<wxString>& GetDroppedEdits() const { return m_droppedEdits; }

protected:
    ExitCode Entry() override;

private:
    int64_t m_folderId;
    wxEvtHandler* m_owner;
    std::vector<wxString> m_droppedEdits;
};
