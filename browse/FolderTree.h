#pragma once
// The album tree: the catalog's folders under "All", the albums the user added
// and their sub-folders. Choosing items sets the folders of the query engine.
// The tree owns the synchronisation threads it starts and the file-system
// watcher; it follows FolderList by polling its change flag and checks on
// idle whether each album's folder can be reached.
#include "TreeCtrl.h"

#include <catalog/Folder.h>

#include <wx/dnd.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

class FSWatcher;

// How often the view may follow reads that land in the chosen folders. Each
// follow recomputes the whole view; at 100k files that is a large part of a
// second on the GUI thread, so a follow waits until its last cost is at most
// a tenth of the time since, and never comes sooner than a second after it.
class FollowPace {
public:
    static constexpr int64_t kMinGapMs = 1000;
    static constexpr int64_t kCostShare = 10;

    bool Due(int64_t nowMs) const { return nowMs >= m_nextMs; }
    // A follow that began at `startMs` and whose work ended at `endMs`.
    void Followed(int64_t startMs, int64_t endMs)
    {
        const int64_t cost = endMs > startMs ? endMs - startMs : 0;
        m_nextMs = startMs + std::max(kMinGapMs, cost * kCostShare);
    }

private:
    int64_t m_nextMs = 0;
};
class ThreadSyncFolder;

class FolderTree : public TreeCtrl {
public:
    explicit FolderTree(wxWindow* parent);
    ~FolderTree() override;

    // Brings every item whose ancestors are expanded in step with the catalog;
    // the view follows when the chosen folders' counts changed, or when files
    // left the catalog (filesGone) whatever the counts.
    void Rebuild(bool filesGone = false);
    // Makes the directory an album and starts its synchronisation; a folder
    // the catalog already holds, or one inside an album, is refused.
    void AddAlbumFolder(const wxString& path);
    // The selected item when exactly one is selected.
    wxTreeItemId GetCurrentItem() const;
    FolderPtr GetItemFolder(const wxTreeItemId& item) const;
    // Depth first from start, parent before children.
    wxTreeItemId FindItem(const wxTreeItemId& start, int64_t folderId) const;
    static int GetFolderImage(const Folder& folder);

    bool IncludesSubfolders() const { return includeSubfolders; }
    size_t RunningSyncs() const { return syncThreads.size(); }
    FSWatcher* GetWatcher() const { return watcher; }

private:
    // Binds (or unbinds) the handlers on the main window and on the tree.
    void BindHandlers(bool onMainWindow, bool onTree, bool bind = true);
    void SyncItem(const wxTreeItemId& item);
    // Id and shown picture count of each selected folder.
    std::vector<std::pair<int64_t, int32_t>> SelectedCounts() const;
    void ApplySelection();
    // Files read into (or gone from) the chosen folders: the view is
    // recomputed when its pace allows (see FollowPace).
    void FollowWhenDue();
    void StartSync(int64_t folderId);
    // Tells the photos whose pending edits a synchronisation dropped once the
    // main window is active, or at the latest at the third poll (tick) after
    // they came: a box shown before the desktop has taken in the window can
    // end up beneath it, out of sight, with the program waiting for it.
    void TellEditsGoneWhenShown(bool tick);
    // The directory chooser of Add and Connect Album; remembers the choice.
    bool ChooseFolder(wxString& path);
    bool IsAlbum(const FolderPtr& folder) const { return folder && folder->parent == 1; }

    void OnAddAlbum(wxCommandEvent& event);
    void OnDeleteAlbum(wxCommandEvent& event);
    void OnUpdateDeleteAlbum(wxUpdateUIEvent& event);
    void OnIncludeSubfolders(wxCommandEvent& event);
    void OnUpdateIncludeSubfolders(wxUpdateUIEvent& event);
    void OnConnectAlbum(wxCommandEvent& event);
    void OnOpenInExplorer(wxCommandEvent& event);
    void OnItemExpanded(wxTreeEvent& event);
    void OnItemCollapsed(wxTreeEvent& event);
    void OnSelChanged(wxTreeEvent& event);
    void OnItemMenu(wxTreeEvent& event);
    void OnSyncFolder(wxCommandEvent& event);
    void OnSelectFolder(wxCommandEvent& event);
    void OnSyncFinished(wxCommandEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnTimer(wxTimerEvent& event);

    bool includeSubfolders = true;
    std::list<ThreadSyncFolder*> syncThreads;
    FSWatcher* watcher = nullptr;
    wxTimer pollTimer;
    FollowPace followPace;
    bool followPending = false;
    // A follow's cost counts until the GUI is idle again: the view's reload
    // and the statistics run from events it posts.
    bool followMeasured = false;
    int64_t followStartMs = 0;
    wxStopWatch idleWatch;
    bool idleWatchStarted = false;
    // Dropped by finished synchronisations, not told yet; polls waited.
    std::vector<wxString> editsGone;
    int editsGoneTicks = 0;
    // Where 6022, 6023 and 6030 are bound: the main window.
    wxWindow* mainWindow = nullptr;
};

// Folders dropped on the tree become albums; dropped files are ignored.
class DropTargetFolderTree : public wxFileDropTarget {
public:
    explicit DropTargetFolderTree(FolderTree* tree) : m_tree(tree) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& paths) override;

private:
    FolderTree* m_tree;
};
