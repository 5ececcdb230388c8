#include "FolderTree.h"

#include "DesktopShell.h"
#include "FolderChooser.h"

#include <catalog/Events.h>
#include <catalog/MessageBox.h>
#include <resources/Icons.h>
#include <catalog/Settings.h>
#include <query/Hawk.h>
#include <workers/FSWatcher.h>
#include <workers/ThreadSyncFolder.h>

#include <wx/busyinfo.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <vector>

namespace {

// The follow's pace must not jump with the wall clock.
int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

using FolderData = TreeItemData<FolderPtr>;

const char* const KEY_LAST_ADD_FOLDER = "/unconfigurable/last/addfolder";

enum { IMAGE_ROOT, IMAGE_ALBUM, IMAGE_ALBUM_OFFLINE, IMAGE_FOLDER };

// The same catalog row as far as the tree's items go: the texts exactly.
bool SameFolder(const Folder& a, const Folder& b)
{
    return a.id == b.id && a.name == b.name && a.fullName == b.fullName && a.parent == b.parent;
}

// Copies the row into the item's folder object, which stays the same object.
void CopyRow(Folder& into, const Folder& row)
{
    into.id = row.id;
    into.parent = row.parent;
    into.name = row.name;
    into.fullName = row.fullName;
    into.picNumThis = row.picNumThis;
    into.picNumAll = row.picNumAll;
    into.onLine = row.onLine;
}

// An album is reachable when its folder exists and can be listed: an
// unreadable folder must not look empty to anyone.
bool IsReachable(const wxString& path)
{
    if (!Folder::DirExists(path))
        return false;
    DIR* dir = opendir(ToUtf8(path).c_str());
    if (!dir)
        return false;
    closedir(dir);
    return true;
}

bool SameIds(const std::vector<std::pair<int64_t, int32_t>>& a, const std::vector<std::pair<int64_t, int32_t>>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.first == y.first; });
}

// Whether path lies strictly inside dir.
bool IsInside(const wxString& path, const wxString& dir)
{
    return path.StartsWith(Folder::JoinPath(dir, wxString())) && path.length() > dir.length() + 1;
}

bool Overlap(const wxString& a, const wxString& b) { return a == b || IsInside(a, b) || IsInside(b, a); }

// The folder's path with its links resolved; as given when that fails (an
// offline album, a name that is not UTF-8).
wxString RealPathOf(const wxString& path)
{
    char* real = realpath(ToUtf8(path).c_str(), nullptr);
    if (!real)
        return path;
    const wxString out = FromUtf8(real);
    free(real);
    return out.empty() ? path : out;
}

// Whether an album at `full` would overlap the catalog: the folder is
// catalogued, lies inside an album or holds one. The album `except` (the one
// being connected) is left out of the comparison. Compared as written (the
// catalog finds an event's album by its path) and with links resolved: a
// folder reached through a link is still the same folder on disk.
bool OverlapsCatalog(const wxString& full, int64_t except = -1)
{
    if (Folder::GetFolder(full))
        return true;
    const wxString real = RealPathOf(full);
    std::vector<FolderPtr> albums;
    Folder::GetChildren(1, albums);
    for (const FolderPtr& album : albums)
        if (album && album->id != except &&
            (Overlap(full, album->fullName) || Overlap(real, RealPathOf(album->fullName))))
            return true;
    return false;
}

}  // namespace

FolderTree::FolderTree(wxWindow* parent)
    : TreeCtrl(parent, ID_FOLDER_TREE, wxDefaultPosition, wxDefaultSize,
               wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE)
{
    SetName("treeCtrl");
    wxImageList* images = new wxImageList(16, 16, true);
    for (const char* name : {"IDR_CABINATE", "IDR_ALBUM_NORMAL", "IDR_ALBUM_OFFLINE", "IDR_FOLDER"})
        images->Add(LoadIconResource(name));
    AssignImageList(images);

    // Commands of the tool bar, the File menu and the context menu reach the
    // main window by propagation; the handlers sit there.
    mainWindow = wxGetTopLevelParent(this);
    BindHandlers(true, false);
    Rebuild();
    BindHandlers(false, true);

    // SetOwner gives the timer a new id: bound after it.
    pollTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &FolderTree::OnTimer, this, pollTimer.GetId());
    pollTimer.Start(1000);

    // The watcher makes the toolkit's watcher itself once the main loop runs.
    watcher = new FSWatcher();
    if (watcher->Create() != wxTHREAD_NO_ERROR || watcher->Run() != wxTHREAD_NO_ERROR) {
        LOG_DIAGNOSTIC("%s: cannot start the file-system watcher", "FolderTree::FolderTree");
        delete watcher;
        watcher = nullptr;
    }
    SetDropTarget(new DropTargetFolderTree(this));
}

FolderTree::~FolderTree()
{
    BindHandlers(true, true, false);
    Unbind(wxEVT_TIMER, &FolderTree::OnTimer, this, pollTimer.GetId());

    // The catalog closes after the window tree: every thread that may still
    // write to it ends first.
    for (ThreadSyncFolder* thread : syncThreads) {
        thread->Delete(nullptr, wxTHREAD_WAIT_YIELD);
        const std::vector<wxString>& dropped = thread->GetDroppedEdits();
        editsGone.insert(editsGone.end(), dropped.begin(), dropped.end());
        delete thread;
    }
    // No box can be answered now; standard error keeps them.
    for (const wxString& photo : editsGone)
        LOG_DIAGNOSTIC_WARNING("%s: the pending changes of '%s', gone from disk, were dropped",
                               "FolderTree::~FolderTree", photo);
    syncThreads.clear();
    if (watcher) {
        watcher->Delete(nullptr, wxTHREAD_WAIT_YIELD);
        delete watcher;
        watcher = nullptr;
    }
    wxLogDebug("FolderTree::~FolderTree");
    pollTimer.Stop();
}

void FolderTree::BindHandlers(bool onMainWindow, bool onTree, bool bind)
{
    auto handle = [bind](wxEvtHandler* on, const auto& type, auto method, FolderTree* tree, int id = wxID_ANY) {
        if (bind)
            on->Bind(type, method, tree, id);
        else
            on->Unbind(type, method, tree, id);
    };
    if (onMainWindow && mainWindow) {
        handle(mainWindow, wxEVT_MENU, &FolderTree::OnAddAlbum, this, ID_ADD_ALBUM);
        handle(mainWindow, wxEVT_MENU, &FolderTree::OnDeleteAlbum, this, ID_DELETE_ALBUM);
        handle(mainWindow, wxEVT_UPDATE_UI, &FolderTree::OnUpdateDeleteAlbum, this, ID_DELETE_ALBUM);
        handle(mainWindow, wxEVT_MENU, &FolderTree::OnIncludeSubfolders, this, ID_INCLUDE_SUBFOLDERS);
        handle(mainWindow, wxEVT_UPDATE_UI, &FolderTree::OnUpdateIncludeSubfolders, this, ID_INCLUDE_SUBFOLDERS);
    }
    if (!onTree)
        return;
    handle(this, wxEVT_MENU, &FolderTree::OnConnectAlbum, this, ID_CONNECT_ALBUM);
    handle(this, wxEVT_MENU, &FolderTree::OnOpenInExplorer, this, ID_OPEN_IN_EXPLORER);
    handle(this, wxEVT_TREE_ITEM_EXPANDED, &FolderTree::OnItemExpanded, this);
    handle(this, wxEVT_TREE_ITEM_COLLAPSED, &FolderTree::OnItemCollapsed, this);
    handle(this, wxEVT_TREE_SEL_CHANGED, &FolderTree::OnSelChanged, this);
    handle(this, wxEVT_TREE_ITEM_MENU, &FolderTree::OnItemMenu, this);
    handle(this, EVT_SYNC_FOLDER, &FolderTree::OnSyncFolder, this);
    handle(this, EVT_SELECT_FOLDER, &FolderTree::OnSelectFolder, this);
    handle(this, EVT_SYNC_FOLDER_DONE, &FolderTree::OnSyncFinished, this);
    handle(this, wxEVT_IDLE, &FolderTree::OnIdle, this);
}

int FolderTree::GetFolderImage(const Folder& folder)
{
    if (folder.id == 1)
        return IMAGE_ROOT;
    if (folder.parent != 1)
        return IMAGE_FOLDER;
    return folder.onLine ? IMAGE_ALBUM : IMAGE_ALBUM_OFFLINE;
}

FolderPtr FolderTree::GetItemFolder(const wxTreeItemId& item) const
{
    if (!item.IsOk())
        return FolderPtr();
    const FolderData* data = dynamic_cast<const FolderData*>(GetItemData(item));
    return data ? data->GetData() : FolderPtr();
}

wxTreeItemId FolderTree::GetCurrentItem() const
{
    wxArrayTreeItemIds selections;
    if (GetSelections(selections) != 1)
        return wxTreeItemId();
    return selections[0];
}

wxTreeItemId FolderTree::FindItem(const wxTreeItemId& start, int64_t folderId) const
{
    if (!start.IsOk())
        return wxTreeItemId();
    const FolderPtr folder = GetItemFolder(start);
    if (folder && folder->id == folderId)
        return start;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(start, cookie); child.IsOk(); child = GetNextChild(start, cookie)) {
        const wxTreeItemId found = FindItem(child, folderId);
        if (found.IsOk())
            return found;
    }
    return wxTreeItemId();
}

std::vector<std::pair<int64_t, int32_t>> FolderTree::SelectedCounts() const
{
    std::vector<std::pair<int64_t, int32_t>> out;
    wxArrayTreeItemIds selections;
    GetSelections(selections);
    for (const wxTreeItemId item : selections)
        if (const FolderPtr folder = GetItemFolder(item))
            out.emplace_back(folder->id, includeSubfolders ? folder->picNumAll : folder->picNumThis);
    return out;
}

void FolderTree::Rebuild(bool filesGone)
{
    const FolderPtr root = Folder::Create(1);
    if (!root)
        return;
    const auto before = SelectedCounts();
    wxTreeItemId rootItem = GetRootItem();
    if (!rootItem.IsOk()) {
        rootItem = AddRoot(wxString(), GetFolderImage(*root), -1);
    } else {
        delete GetItemData(rootItem);
        SetItemData(rootItem, nullptr);
    }
    SetItemData(rootItem, new FolderData(root));
    SetItemText(rootItem, root->GetLabel(includeSubfolders));
    SyncItem(rootItem);
    // Files read into (or gone from) the chosen folders: the view follows.
    // A changed choice has run the query through its own selection event.
    const auto after = SelectedCounts();
    if ((after != before || filesGone) && !after.empty() && SameIds(after, before)) {
        followPending = true;
        FollowWhenDue();
    }
}

void FolderTree::FollowWhenDue()
{
    if (!followPending || followMeasured || !followPace.Due(SteadyMs()))
        return;
    ApplySelection();
}

void FolderTree::SyncItem(const wxTreeItemId& item)
{
    // Not the toolkit's IsVisible: that also asks whether the row lies in the
    // scrolled part on screen, which depends on the window's size at this
    // moment, and nothing synchronises again when the user scrolls or the
    // window grows. A folder scrolled away would come back without its
    // sub-folders and without its expand button.
    if (!IsOpenedTo(item)) {
        DeleteChildren(item);
        return;
    }
    const FolderPtr folder = GetItemFolder(item);
    if (!folder)
        return;
    // A row that is gone (expand or collapse of a stale item) leaves the item
    // as it is; the parent's next synchronisation removes it.
    const FolderPtr fresh = Folder::Create(folder->id);
    if (!fresh)
        return;
    CopyRow(*folder, *fresh);
    SetItemText(item, folder->GetLabel(includeSubfolders));
    if (IsAlbum(fresh)) {
        SetItemImage(item, GetFolderImage(*fresh));
        if (!fresh->onLine) {
            DeleteChildren(item);
            return;
        }
    }

    std::vector<FolderPtr> rows;
    Folder::GetChildren(folder->id, rows);
    rows.erase(std::remove(rows.begin(), rows.end(), FolderPtr()), rows.end());
    auto findRow = [&rows](const Folder& f) {
        return std::find_if(rows.begin(), rows.end(), [&f](const FolderPtr& r) { return SameFolder(*r, f); });
    };

    // Items whose row is gone or changed go; the others follow their rows.
    wxTreeItemIdValue cookie;
    wxTreeItemId child = GetFirstChild(item, cookie);
    while (child.IsOk()) {
        const wxTreeItemId next = GetNextSibling(child);
        const FolderPtr childFolder = GetItemFolder(child);
        auto row = childFolder ? findRow(*childFolder) : rows.end();
        if (row != rows.end()) {
            CopyRow(*childFolder, **row);
            SetItemText(child, childFolder->GetLabel(includeSubfolders));
            SyncItem(child);
        } else {
            Delete(child);
        }
        child = next;
    }

    // Rows without an item are appended.
    for (const FolderPtr& row : rows) {
        wxTreeItemId existing;
        for (child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie)) {
            const FolderPtr childFolder = GetItemFolder(child);
            if (childFolder && SameFolder(*childFolder, *row)) {
                existing = child;
                break;
            }
        }
        if (existing.IsOk()) {
            CopyRow(*GetItemFolder(existing), *row);
            SetItemText(existing, row->GetLabel(includeSubfolders));
            continue;
        }
        const wxTreeItemId added =
            AppendItem(item, row->GetLabel(includeSubfolders), GetFolderImage(*row), -1, new FolderData(row));
        SyncItem(added);
    }
}

void FolderTree::ApplySelection()
{
    followPending = false;
    followMeasured = true;
    followStartMs = SteadyMs();
    std::vector<int64_t> ids;
    wxArrayTreeItemIds selections;
    GetSelections(selections);
    for (const wxTreeItemId item : selections)
        if (const FolderPtr folder = GetItemFolder(item))
            ids.push_back(folder->id);
    Hawk::Instance()->SetFolders(ids, includeSubfolders);
}

void FolderTree::StartSync(int64_t folderId)
{
    ThreadSyncFolder* thread = new ThreadSyncFolder(folderId, this);
    if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) {
        LOG_DIAGNOSTIC("%s: cannot start the synchronisation of folder %lld", "FolderTree::StartSync",
                   static_cast<long long>(folderId));
        delete thread;
        return;
    }
    syncThreads.push_back(thread);
}

void FolderTree::AddAlbumFolder(const wxString& path)
{
    const wxString full = Folder::NormalizePath(path);
    // Checked before the catalog is touched: adding a catalogued folder would
    // move it under the root although the user is told it was refused.
    if (OverlapsCatalog(full)) {
        ShowMessageBox(wxString::Format(_("The folder '%s' already existed."), full), "Message", wxOK | wxCENTRE, this);
        return;
    }
    const int64_t id = Folder::AddFolder(wxFileName::DirName(full), 1);
    if (id < 0)
        return;  // logged by the catalog
    StartSync(id);
}

bool FolderTree::ChooseFolder(wxString& path)
{
    const wxString last = ReadConfigString(KEY_LAST_ADD_FOLDER, wxString());
    FolderChooser dialog(this, _("Choose folder"), last);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    path = dialog.GetPath();
    if (path.empty())
        return false;
    WriteConfigString(KEY_LAST_ADD_FOLDER, path);
    return true;
}

void FolderTree::OnAddAlbum(wxCommandEvent&)
{
    wxString path;
    if (ChooseFolder(path))
        AddAlbumFolder(path);
}

void FolderTree::OnDeleteAlbum(wxCommandEvent&)
{
    const FolderPtr album = GetItemFolder(GetCurrentItem());
    if (!IsAlbum(album))
        return;
    const int pending = Folder::GetFileChangeNum(album->id);
    if (pending > 0) {
        wxMessageDialog question(this,
                                 wxString::Format(_("%d files have not been saved...\ncontinue removing?"), pending),
                                 _("Please confirm"), wxYES_NO | wxICON_QUESTION);
        // Only an explicit Yes removes the album; Escape and closing keep it.
        if (question.ShowModal() != wxID_YES)
            return;
    }
    wxBusyInfo busy(_("Deleting Album..."), this);
    Folder::DeleteFolder(album->id);
    Rebuild();
}

void FolderTree::OnUpdateDeleteAlbum(wxUpdateUIEvent& event) { event.Enable(IsAlbum(GetItemFolder(GetCurrentItem()))); }

void FolderTree::OnIncludeSubfolders(wxCommandEvent&)
{
    includeSubfolders = !includeSubfolders;
    Rebuild();
    ApplySelection();
}

void FolderTree::OnUpdateIncludeSubfolders(wxUpdateUIEvent& event) { event.Check(includeSubfolders); }

void FolderTree::OnConnectAlbum(wxCommandEvent&)
{
    const FolderPtr album = GetItemFolder(GetCurrentItem());
    if (!IsAlbum(album) || album->onLine)
        return;
    wxString path;
    if (!ChooseFolder(path))
        return;
    path = Folder::NormalizePath(path);
    if (path == album->fullName)
        return;
    // Two overlapping albums would list files twice, and the next start's
    // synchronisation would drop one album's rows.
    if (OverlapsCatalog(path, album->id)) {
        ShowMessageBox(_("The folder has been connected to other album"), "Message", wxOK | wxCENTRE, this);
        return;
    }
    Folder::ChangeFolder(album->id, wxFileName::DirName(path));
}

void FolderTree::OnOpenInExplorer(wxCommandEvent&)
{
    const FolderPtr folder = GetItemFolder(GetCurrentItem());
    if (!folder || folder->id == 1 || (IsAlbum(folder) && !folder->onLine))
        return;
    ShowInFileManager(folder->fullName);
}

void FolderTree::OnItemExpanded(wxTreeEvent& event)
{
    if (!event.GetItem().IsOk()) {
        LOG_DIAGNOSTIC_WARNING("Invalid item");
        return;
    }
    SyncItem(event.GetItem());
}

void FolderTree::OnItemCollapsed(wxTreeEvent& event)
{
    if (!event.GetItem().IsOk()) {
        LOG_DIAGNOSTIC_WARNING("Invalid item");
        return;
    }
    SyncItem(event.GetItem());
}

void FolderTree::OnSelChanged(wxTreeEvent&) { ApplySelection(); }

void FolderTree::OnItemMenu(wxTreeEvent& event)
{
    const FolderPtr folder = GetItemFolder(event.GetItem());
    if (!folder)
        return;
    wxMenu menu;
    if (folder->id == 1) {
        menu.Append(ID_ADD_ALBUM, _("&Add Album..."));
    } else if (IsAlbum(folder)) {
        menu.Append(ID_DELETE_ALBUM, _("&Delete Album"));
        if (folder->onLine)
            menu.Append(ID_OPEN_IN_EXPLORER, _("&Open in File Manager"));
        else
            menu.Append(ID_CONNECT_ALBUM, _("&Connect Album..."));
    } else {
        menu.Append(ID_OPEN_IN_EXPLORER, _("&Open in File Manager"));
    }
    PopupMenu(&menu);
}

void FolderTree::OnSyncFolder(wxCommandEvent& event)
{
    long long id = 0;
    if (!event.GetString().ToLongLong(&id))
        return;
    StartSync(id);
}

void FolderTree::OnSelectFolder(wxCommandEvent& event)
{
    long long id = 0;
    if (!event.GetString().ToLongLong(&id))
        return;
    const wxTreeItemId item = FindItem(GetRootItem(), id);
    if (!item.IsOk())
        return;
    EnsureVisible(item);
    SelectItem(item);
}

void FolderTree::OnSyncFinished(wxCommandEvent& event)
{
    auto it = std::find(syncThreads.begin(), syncThreads.end(), static_cast<ThreadSyncFolder*>(event.GetClientData()));
    if (it == syncThreads.end())
        return;
    ThreadSyncFolder* thread = *it;
    syncThreads.erase(it);
    thread->Delete(nullptr, wxTHREAD_WAIT_YIELD);
    const std::vector<wxString>& dropped = thread->GetDroppedEdits();
    editsGone.insert(editsGone.end(), dropped.begin(), dropped.end());
    delete thread;
    TellEditsGoneWhenShown(false);
}

void FolderTree::TellEditsGoneWhenShown(bool tick)
{
    if (editsGone.empty())
        return;
    auto* frame = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
    if (frame && frame->IsShown() && !frame->IsActive() && (!tick || ++editsGoneTicks < 3))
        return;
    // On the main thread, in one go: one box for all of them.
    FSWatcher::TellEditsGone(editsGone);
    editsGone.clear();
    editsGoneTicks = 0;
}

void FolderTree::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    TellEditsGoneWhenShown(false);
    if (followMeasured) {
        followMeasured = false;
        followPace.Followed(followStartMs, SteadyMs());
    }
    if (!idleWatchStarted) {
        idleWatchStarted = true;
        idleWatch.Start();
    }
    if (idleWatch.Time() <= 999)
        return;
    idleWatch.Start();
    std::vector<FolderPtr> albums;
    Folder::GetChildren(1, albums);
    bool changed = false;
    for (const FolderPtr& album : albums) {
        if (!album)
            continue;
        const bool reachable = IsReachable(album->fullName);
        if (reachable != album->onLine) {
            Folder::SetOnlineState(album->id, reachable);
            changed = true;
        }
    }
    if (changed)
        Rebuild();
}

void FolderTree::OnTimer(wxTimerEvent&)
{
    TellEditsGoneWhenShown(true);
    // Files gone and as many come (a photo renamed while the program was
    // closed, a removal and a copy in one round) leave every count as it was,
    // but not the list: it is made again.
    const bool filesGone = Folder::TableUpdated("FileGone");
    if (Folder::TableUpdated("FolderList"))
        Rebuild(filesGone);
    FollowWhenDue();
}

bool DropTargetFolderTree::OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths)
{
    bool taken = false;
    for (const wxString& path : paths) {
        if (!Folder::DirExists(path))
            continue;
        m_tree->AddAlbumFolder(path);
        taken = true;
    }
    return taken;
}
