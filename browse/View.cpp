/*
 * Turns mouse and key input on a view of files into selection changes on the shared ViewData, and
 * turns menu choices into file commands. Each selection step collects the indices whose look
 * changed into a dirty set, which the view then repaints through RefreshItems. Indices come from
 * the view's HitTest. Commands that act on files first publish the selection, then read the file
 * names back through Folder. Save and revert find the selected files that have changes by joining
 * a temporary table of selected ids with FileChange inside a transaction. ViewWindow casts the
 * object to a wxWindow, so a view must also be one, as ThumbView is.
 */
#include "View.h"

#include "DesktopShell.h"
#include "ShellContextMenu.h"

#include <catalog/Database.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>

#include <wx/busyinfo.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/richmsgdlg.h>
#include <wx/window.h>

#include <algorithm>
#include <memory>

// Read by SaveAll; the dialog's checkbox clears it.
bool g_confirmSaveAll = true;

namespace {

// The cast makes %lld match whatever type int64_t is defined as.
wxString Num(int64_t v) { return wxString::Format("%lld", static_cast<long long>(v)); }

}  // namespace

View::View(ViewDataPtr data_) : data(std::move(data_)) {}

View::~View() = default;

wxWindow* View::ViewWindow() { return dynamic_cast<wxWindow*>(this); }

void View::BindViewEvents(bool bind)
{
    wxWindow* window = ViewWindow();
    // A single table serves both Bind and Unbind, so unbinding passes exactly the same type,
    // handler and object that binding did.
    const std::pair<wxEventTypeTag<wxMouseEvent>, void (View::*)(wxMouseEvent&)> mouse[] = {
        {wxEVT_LEFT_DOWN, &View::OnLeftDown},   {wxEVT_LEFT_UP, &View::OnLeftUp},
        {wxEVT_RIGHT_DOWN, &View::OnRightDown}, {wxEVT_RIGHT_UP, &View::OnRightUp},
        {wxEVT_LEFT_DCLICK, &View::OnLeftDClick}, {wxEVT_MOTION, &View::OnMotion},
    };
    for (const auto& [type, handler] : mouse) {
        if (bind)
            window->Bind(type, handler, this);
        else
            window->Unbind(type, handler, this);
    }
    if (bind)
        window->Bind(wxEVT_CONTEXT_MENU, &View::OnContextMenu, this);
    else
        window->Unbind(wxEVT_CONTEXT_MENU, &View::OnContextMenu, this);
}

void View::RefreshFiles(const std::set<int64_t>& fileIds)
{
    // Starting with last at -1 makes the loop run zero times if ShownRange leaves the range unset.
    int first = 0, last = -1;
    ShownRange(first, last);
    std::set<int> items;
    // Clipped to the list: shown 10..20 with 15 items checks 10..14.
    for (int i = std::max(first, 0); i <= last && i < data->Size(); ++i)
        if (fileIds.count(data->GetFileId(i)))
            items.insert(i);
    if (!items.empty())
        RefreshItems(items);
}

// ---- selection

void View::ClearInto(std::set<int>& dirty)
{
    // The old selection is marked dirty before it is cleared, so those cells repaint as
    // unselected.
    dirty.insert(data->Selects().begin(), data->Selects().end());
    data->ClearSelection();
}

void View::SelectRange(int a, int b, std::set<int>& dirty)
{
    ClearInto(dirty);
    int lo = std::min(a, b), hi = std::max(a, b);
    // Focus and anchor may lie outside a list that was replaced meanwhile.
    lo = std::max(lo, 0);
    // With anchor 8, a click on 3 and a list of 5 items, lo is 3 and hi is 4.
    hi = std::min(hi, data->Size() - 1);
    for (int k = lo; k <= hi; ++k) {
        data->Select(k);
        dirty.insert(k);
    }
}

void View::SelectOnly(int i, std::set<int>& dirty)
{
    ClearInto(dirty);
    data->Select(i);
    dirty.insert(i);
}

void View::ActOnLeftClick(Click when, int i, bool ctrl, bool shift, std::set<int>& dirty)
{
    // Read before any change, because the press and release branches depend on the state before
    // the click.
    const bool selected = data->IsSelected(i);
    int& focus = data->Focus();
    int& anchor = data->Anchor();
    // Both the old focus and the new one are repainted.
    auto moveFocus = [&] {
        dirty.insert(focus);
        dirty.insert(i);
        focus = i;
    };
    if (when == Click::Press) {
        if (!ctrl && !shift) {
            moveFocus();
            anchor = i;
            if (!selected)
                SelectOnly(i, dirty);
            // A selected item keeps the group selected, so it can be dragged.
        } else if (shift && (!ctrl || !selected)) {
            moveFocus();
            SelectRange(anchor, i, dirty);
        } else if (ctrl && shift) {
            moveFocus();
        }
        // ctrl alone acts on release.
        return;
    }
    // A plain release on a selected item narrows the selection to it; a drag would have started
    // before the release came.
    if (!ctrl && !shift) {
        if (selected) {
            dirty.insert(i);
            SelectOnly(i, dirty);
        }
    } else if (ctrl && !shift) {
        anchor = i;
        moveFocus();
        if (selected)
            data->Deselect(i);
        else
            data->Select(i);
    }
}

void View::OnLeftDown(wxMouseEvent& event)
{
    // Disarmed on every press; armed again only when the pressed item ends up selected.
    dragArmed = false;
    // Takes the focus even for a click on empty space, so the keys reach the view.
    ViewWindow()->SetFocus();
    const int i = HitTest(event.GetX(), event.GetY());
    if (i < 0)
        return;
    std::set<int> dirty;
    ActOnLeftClick(Click::Press, i, event.ControlDown(), event.ShiftDown(), dirty);
    RefreshItems(dirty);
    dragArmed = data->IsSelected(i);
}

void View::OnLeftUp(wxMouseEvent& event)
{
    const int i = HitTest(event.GetX(), event.GetY());
    std::set<int> dirty;
    // A release over empty space clears the selection.
    if (i < 0)
        ClearInto(dirty);
    else
        ActOnLeftClick(Click::Release, i, event.ControlDown(), event.ShiftDown(), dirty);
    RefreshItems(dirty);
}

void View::OnMotion(wxMouseEvent& event)
{
    if (!event.Dragging() || !dragArmed)
        return;
    // At most one drag per press.
    dragArmed = false;
    const int i = HitTest(event.GetX(), event.GetY());
    // The drag starts only if the pointer is over a selected item at its first drag motion.
    if (i < 0 || !data->IsSelected(i) || data->Selects().empty())
        return;
    const std::vector<wxString> names = PublishAndGetNames();
    if (names.empty())
        return;
    wxFileDataObject files;
    for (const wxString& n : names)
        files.AddFile(n);
    DoDragFiles(files);
}

void View::DoDragFiles(wxFileDataObject& files)
{
    wxDropSource source(files, ViewWindow());
    source.DoDragDrop(wxDrag_CopyOnly);
}

void View::OnRightDown(wxMouseEvent& event)
{
    ViewWindow()->SetFocus();
    const int i = HitTest(event.GetX(), event.GetY());
    if (i < 0 || event.ControlDown() || event.ShiftDown())
        return;
    std::set<int> dirty{i, data->Focus()};
    // A right click on a selected item keeps the group for the menu; on an unselected item it
    // selects only that item.
    if (data->IsSelected(i)) {
        data->Focus() = i;
        data->Anchor() = i;
    } else {
        SelectOnly(i, dirty);
        data->Focus() = i;
    }
    RefreshItems(dirty);
}

void View::OnRightUp(wxMouseEvent& event)
{
    const int i = HitTest(event.GetX(), event.GetY());
    // With Ctrl held the selection stays; otherwise a release over empty space clears it.
    if (!event.ControlDown()) {
        std::set<int> dirty;
        if (i < 0)
            ClearInto(dirty);
        RefreshItems(dirty);
    }
    wxWindow* window = ViewWindow();
    // Queued, so the menu opens after this handler returns; the event id carries the hit index, -1
    // over empty space.
    wxContextMenuEvent menuEvent(wxEVT_CONTEXT_MENU, i, window->ClientToScreen(event.GetPosition()));
    menuEvent.SetEventObject(window);
    window->GetEventHandler()->AddPendingEvent(menuEvent);
}

void View::OnLeftDClick(wxMouseEvent& event)
{
    const int i = HitTest(event.GetX(), event.GetY());
    if (i >= 0)
        OpenFile(i);
}

void View::HandleNavigationKey(wxKeyEvent& event, int rowStep, int pageStep, bool horizontal)
{
    const bool shift = event.ShiftDown(), ctrl = event.ControlDown();
    const int focus = data->Focus();
    const int key = event.GetKeyCode();
    int target = 0;
    if (key == WXK_SPACE) {
        ToggleSelection(shift);
        return;
    }
    // In a grid of 5 columns, rowStep is 5, so Down from 7 targets 12; MoveFocus clamps the result
    // to the list.
    if (key == WXK_END)
        target = data->Size() - 1;
    else if (key == WXK_HOME)
        target = 0;
    else if (horizontal && (key == WXK_LEFT || key == WXK_RIGHT))
        target = focus + (key == WXK_LEFT ? -1 : 1);
    else if (key == WXK_UP || key == WXK_DOWN)
        target = focus + (key == WXK_UP ? -rowStep : rowStep);
    else if (key == WXK_PAGEUP || key == WXK_PAGEDOWN)
        target = focus + (key == WXK_PAGEUP ? -pageStep : pageStep);
    else {
        event.Skip();
        return;
    }
    MoveFocus(target, shift, ctrl);
}

void View::MoveFocus(int target, bool shift, bool ctrl)
{
    // With 10 items a target of 14 becomes 9; with 0 items both bounds give -1.
    target = std::min(std::max(target, 0), data->Size() - 1);
    // An empty list has no target.
    if (target < 0)
        return;
    int& focus = data->Focus();
    std::set<int> dirty{focus, target};
    // Shift extends the selection from the anchor; Ctrl alone moves only the focus; with neither,
    // the target becomes the only selection and the new anchor.
    if (shift) {
        SelectRange(data->Anchor(), target, dirty);
    } else if (!ctrl) {
        SelectOnly(target, dirty);
        data->Anchor() = target;
    }
    focus = target;
    MakeVisible(target);
    RefreshItems(dirty);
}

void View::ToggleSelection(bool shift)
{
    const int focus = data->Focus();
    // A focus that InList rejects, as after the list was replaced, does nothing.
    if (!InList(focus))
        return;
    std::set<int> dirty;
    if (shift) {
        SelectRange(data->Anchor(), focus, dirty);
    } else {
        dirty.insert(focus);
        if (data->IsSelected(focus))
            data->Deselect(focus);
        else
            data->Select(focus);
    }
    RefreshItems(dirty);
}

void View::SelectAll()
{
    data->ClearSelection();
    for (int k = 0; k < data->Size(); ++k)
        data->Selects().insert(k);
    data->MarkSelectChanged();
    data->Focus() = 0;
    RefreshVisible();
}

void View::InvertSelection()
{
    std::set<int>& sel = data->Selects();
    std::set<int> inverted;
    for (int k = 0; k < data->Size(); ++k)
        if (!sel.count(k))
            inverted.insert(inverted.end(), k);
    sel.swap(inverted);
    data->MarkSelectChanged();
    RefreshVisible();
}

// ---- commands

std::vector<wxString> View::PublishAndGetNames()
{
    std::vector<wxString> names;
    // Not the files of an earlier selection: the action does nothing.
    if (!data->PublishSelection())
        return names;
    Folder::GetSelects(names);
    return names;
}

void View::Copy()
{
    if (data->Selects().empty())
        return;
    wxBusyInfo busy(_("Copying..."));
    const std::vector<wxString> names = PublishAndGetNames();
    if (names.empty())
        return;
    std::unique_ptr<wxFileDataObject> files(new wxFileDataObject);
    // The GTK file managers paste files only from their own format: "copy",
    // then one URI a line.
    wxString copied = "copy";
    for (const wxString& n : names) {
        files->AddFile(n);
        copied << "\n" << wxFileSystem::FileNameToURL(wxFileName(n));
    }
    // The custom format takes raw UTF-8 bytes.
    const wxScopedCharBuffer bytes = copied.utf8_str();
    std::unique_ptr<wxCustomDataObject> gnome(new wxCustomDataObject(wxDataFormat("x-special/gnome-copied-files")));
    gnome->SetData(bytes.length(), bytes.data());
    std::unique_ptr<wxDataObjectComposite> both(new wxDataObjectComposite);
    // The file list is the preferred format of the composite.
    both->Add(files.release(), true);
    both->Add(gnome.release());
    // The clipboard takes ownership of the composite; if Open fails, the unique_ptr deletes it.
    if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(both.release());
        wxTheClipboard->Close();
    }
}

wxPoint View::KeyboardMenuPoint(int index)
{
    // The centre of the item's visible part: rect (0,-40,100,100) in a 500x400 client is shown as
    // (0,0,100,60), giving (50,30). A hidden item gives (0,0).
    const wxRect shown = ItemRect(index).Intersect(wxRect(ViewWindow()->GetClientSize()));
    if (shown.IsEmpty())
        return wxPoint(0, 0);
    return wxPoint(shown.x + shown.width / 2, shown.y + shown.height / 2);
}

void View::OpenFile(int index)
{
    if (!InList(index))
        return;
    // An empty name means the id did not resolve, and nothing is opened.
    const wxString name = Folder::GetFileFromId(data->GetFileId(index));
    if (!name.empty())
        OpenWithDefaultApplication(name);
}

std::vector<int64_t> View::ChangedSelectedIds(wxString& sql)
{
    TempTable temp;
    InsertTempData(temp.GetName(), data->GetSelectedIds());
    // distinct, because FileChange can hold several rows for a file; sql is left for the caller's
    // error log.
    sql = "select distinct(fileId) from " + temp.GetName() + " inner join FileChange using(fileId);";
    std::vector<int64_t> ids;
    CppSQLite3Query q = GetDb().execQuery(sql);
    for (; !q.eof(); q.nextRow())
        ids.push_back(q.getInt64Field(0));
    return ids;
}

bool View::SelectsHaveChange()
{
    if (data->Selects().empty())
        return false;
    wxString sql;
    try {
        TransactionLocker locker;
        TempTable temp;
        InsertTempData(temp.GetName(), data->GetSelectedIds());
        sql = "select count(*) from " + temp.GetName() + " inner join FileChange using(fileId);";
        // One matching row is enough.
        return GetDb().execScalar(sql) >= 1;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "View::SelectsHaveChange");
    }
    return false;
}

void View::OnRevert()
{
    if (data->Selects().empty())
        return;
    wxString sql;
    std::vector<wxString> reread;
    try {
        TransactionLocker locker;
        for (int64_t id : ChangedSelectedIds(sql)) {
            sql = "select path,name from FileInfo where id=" + Num(id);
            wxString fullName;
            {
                CppSQLite3Query q = GetDb().execQuery(sql);
                // A file with no FileInfo row is skipped.
                if (q.eof())
                    continue;
                fullName = Folder::JoinPath(q.getWxStringField(0), q.getWxStringField(1));
            }
            // Without a queued re-read nothing would ever replace the edited
            // values: the file keeps its pending changes.
            if (!Folder::RequestFileRead(fullName))
                continue;
            sql = "delete from FileChange where fileId=" + Num(id);
            GetDb().execDML(sql);
            // Clearing modification along with the FileChange rows removes the change mark.
            sql = "update FileInfo set modification=0 where id=" + Num(id);
            GetDb().execDML(sql);
            reread.push_back(fullName);
        }
        // Committed only after every file; an exception skips the commit.
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "View::OnRevert");
        reread.clear();  // rolled back: nothing was reverted
        TellChangeRefused(e);
    }
    if (reread.empty())
        return;
    // The change marks go now; the values shown follow when the reads end
    // (the view panel's timer asks).
    data->AwaitReads(reread);
    data->MarkSelectChanged();
    ViewWindow()->Refresh();
}

void View::OnSave()
{
    if (data->Selects().empty())
        return;
    wxString sql;
    try {
        TransactionLocker locker;
        for (int64_t id : ChangedSelectedIds(sql))
            Folder::RequestFileSave(id);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "View::OnSave");
        TellChangeRefused(e);
    }
}

void View::ConfirmSaveAll()
{
    const int n = Folder::GetFileChangeNum();
    wxRichMessageDialog dialog(
        nullptr,
        wxString::Format(_("%d file(s) to be saved.\nProgress will be shown at the bottom\n\nContinue?"), n),
        "Message", wxYES_NO | wxCENTRE);
    dialog.ShowCheckBox(_("Do not tell me again"));
    // The toolkit's own dialog takes Escape and the close box for its
    // affirmative button, which here is Yes.
    dialog.SetEscapeId(wxID_NO);
    const int answer = dialog.ShowModal();
    // The checkbox is stored whatever the answer, No included.
    g_confirmSaveAll = !dialog.IsCheckBoxChecked();
    // Any answer but an explicit Yes saves nothing.
    if (answer == wxID_YES)
        Folder::SaveAll();
}

void View::SaveAll()
{
    if (g_confirmSaveAll)
        ConfirmSaveAll();
    else
        Folder::SaveAll();
}

void View::OnContextMenu(wxContextMenuEvent& event)
{
    // For a click, the id carries the index that OnRightUp hit-tested.
    int index = event.GetId();
    // From the keyboard (menu key, Shift+F10) the event carries the window's
    // id and no position: the menu is for the focused item and opens there,
    // not wherever the pointer happens to be. A click's opens at the pointer.
    const bool fromKeyboard = event.GetPosition() == wxDefaultPosition;
    if (fromKeyboard)
        index = data->Focus();
    if (!InList(index))
        return;
    const wxString fullName = Folder::GetFileFromId(data->GetFileId(index));
    if (fullName.empty())
        return;
    CShellContextMenu shellMenu;
    shellMenu.SetPath(fullName);
    wxMenu menu;
    menu.Append(ID_OPEN_IN_EXPLORER, _("Open in File Manager"));
    menu.Append(ID_COPY_FULL_NAME, _("Copy Full Name to Clipboard"));
    menu.AppendSeparator();
    // The menu opens on the window that sent the event, which may differ from the view.
    wxWindow* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!window)
        window = ViewWindow();
    wxPoint at = wxDefaultPosition;
    if (fromKeyboard)
        at = window->ScreenToClient(ViewWindow()->ClientToScreen(KeyboardMenuPoint(index)));
    const int chosen = shellMenu.Popup(&menu, window, at);
    if (chosen == ID_OPEN_IN_EXPLORER) {
        ShowInFileManager(fullName);
    } else if (chosen == ID_COPY_FULL_NAME) {
        if (wxTheClipboard->Open()) {
            wxTheClipboard->SetData(new wxTextDataObject(fullName));
            wxTheClipboard->Close();
        }
    }
}
