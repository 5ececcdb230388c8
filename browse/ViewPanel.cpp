/*
 * Builds the panel that links the main frame's menus, the query engine and the two views that
 * share one ViewData. The constructor restores the thumbnail size and the mode from the
 * configuration and builds the tool bar. It then creates both views, puts only the current one in
 * the sizer, and binds its handlers on the tool bar, the frame and itself; the destructor removes
 * the bindings and writes the two settings back. A query-engine update reloads the list for the
 * source it names, and a sort change reloads it with the selection cleared. The 500 ms timer syncs
 * the selection and queues the status text, built from the read and save queue tables, to the
 * frame; export writes the selected files' properties as delimited UTF-8 text.
 */
#include "ViewPanel.h"

#include "ReportView.h"
#include "ThumbView.h"
#include "ToolButton.h"

#include <catalog/Database.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <catalog/MessageBox.h>
#include <catalog/Settings.h>
#include <editing/PropertyPool.h>
#include <metadata/Properties.h>
#include <query/Hawk.h>
#include <resources/Icons.h>
#include <workers/ImagePool.h>

#include <wx/stream.h>
#include <wx/busyinfo.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stopwatch.h>
#include <wx/toolbar.h>
#include <wx/txtstrm.h>
#include <wx/wfstream.h>

#include <functional>
#include <set>

namespace {

// Holds the folder of the last file exported to. It is written only after that file opened, and
// read as the save dialog's starting folder.
const char* const KEY_EXPORT_PATH = "/unconfigurable/last/export_path";

// Accepts 64 to 1024, the slider's range, and turns anything else into the default 120: a stored
// 50 or 5000 becomes 120, while 200 stays 200.
int ThumbSizeFrom(long value) { return value < 64 || value > 1024 ? 120 : static_cast<int>(value); }

// Queue entries by status: 1 and 2 remaining, 3 running, 4 done, 5 failed.
struct QueueCounts {
    // Running entries are counted but QueueText does not print them; the running file's name
    // stands for them.
    long remaining = 0, running = 0, done = 0, failed = 0;
    // Statuses outside 1 to 5 are dropped, so such entries land in no count.
    void Add(int status, long n)
    {
        switch (status) {
        case 1:
        case 2:
            remaining += n;
            break;
        case 3:
            running += n;
            break;
        case 4:
            done += n;
            break;
        case 5:
            failed += n;
            break;
        default:
            break;
        }
    }
};

// Counts a queue and names its running file; failures are logged, what was
// gathered before them stays. Done entries are most of a large queue: they
// are the whole count (which SQLite reads from the index's pages) less the
// others, found through the status index, so that the status line does not
// step over every finished entry twice a second.
void ReadQueue(const wxString& table, const char* nameSql, bool nameIsPath, QueueCounts& counts, wxString& name)
{
    // sql always holds the statement about to run, so the catch below logs the one that failed.
    wxString sql = "select count(*) from " + table + ";";
    try {
        CppSQLite3DB& db = GetDb();
        const int64_t total = db.execScalar(sql);
        int64_t others = 0;
        // Two ranges around 4 let the status index skip the done entries. Example: a total of 1000
        // with 3 at status 1, 1 at status 3 and 2 at status 5 gives others 6 and done 994. An
        // entry with a status such as 0 or 6 is subtracted from done yet added to no count.
        sql = "select status, count(*) from " + table + " where status<4 group by status union all " +
              "select status, count(*) from " + table + " where status>4 group by status;";
        {
            CppSQLite3Query q = db.execQuery(sql);
            for (; !q.eof(); q.nextRow()) {
                const int64_t n = q.getInt64Field(1);
                counts.Add(q.getIntField(0), static_cast<long>(n));
                others += n;
            }
        }
        // NULL fails both comparisons above, so those rows are counted apart to keep them out of
        // done.
        sql = "select count(*) from " + table + " where status is null;";
        others += db.execScalar(sql);
        counts.Add(4, static_cast<long>(total - others));
        sql = nameSql;
        CppSQLite3Query q = db.execQuery(sql);
        // No running entry, or a NULL name, leaves name as the caller passed it. A path is cut to
        // its file name, so a path ending in a.jpg gives a.jpg.
        if (!q.eof() && !q.fieldIsNull(0))
            name = nameIsPath ? wxFileName(q.getWxStringField(0)).GetFullName() : q.getWxStringField(0);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "ViewPanel::UpdateStatusBar");
    }
}

// The stream writes CR LF for each line feed: a value's own CR LF or lone CR
// must reach it as one line feed.
wxString OneLineFeedPerBreak(wxString text)
{
    // CR LF goes first: replacing lone CR first would turn each CR LF into two line feeds.
    text.Replace("\r\n", "\n");
    text.Replace("\r", "\n");
    return text;
}

wxString QueueText(const wxString& label, const wxString& name, const QueueCounts& c)
{
    // Example: label Read:, name a.jpg and counts 3, 10 and 1 give Read:'a.jpg', 3 remaining, 10
    // done, 1 failed. With no name the comma follows the label directly.
    wxString text = label;
    if (!name.empty())
        text << "'" << name << "'";
    text << ", " << c.remaining << _(" remaining, ") << c.done << _(" done, ") << c.failed << _(" failed");
    return text;
}

}  // namespace

ViewPanel::ViewPanel(wxWindow* parent)
    : wxPanel(parent, ID_VIEW_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    // Created before the views, which both take this same ViewData.
    viewData = std::make_shared<ViewData>();
    {
        ConfigAccess config;
        // Clamped like the slider's values, so a damaged setting still gives a usable size.
        g_thumbSize = ThumbSizeFrom(config->ReadLong(wxString(KEY_LAST_VIEW) + "/ThumbSize", 120));
        const long m = config->ReadLong(wxString(KEY_LAST_VIEW) + "/Mode", 0);
        // Any stored mode other than 1 falls back to the thumbnail grid.
        mode = m == 1 ? 1 : 0;
    }
    BuildToolBar();
    // Both views are built once; SetViewMode only hides, shows and swaps them in the sizer.
    thumbView = new ThumbView(this, viewData);
    reportView = new ReportView(this, viewData);
    if (mode == 1) {
        currentView = reportView;
        thumbView->Hide();
    } else {
        currentView = thumbView;
        reportView->Hide();
    }
    // Only the current view is in the sizer; SetViewMode swaps the hidden one in.
    sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(toolbar, 0, wxEXPAND);
    sizer->Add(currentView, 1, wxEXPAND);
    SetSizer(sizer);

    // Needed before BindHandlers, which binds the menu commands on this window and skips them when
    // it is null.
    frame = MainFrame();
    BindHandlers();
    // Started last, so the first tick finds the views, the tool bar and the bindings in place.
    timer.SetOwner(this);
    timer.Start(500);
}

ViewPanel::~ViewPanel()
{
    wxLogDebug("%s", "ViewPanel::~ViewPanel");
    // The timer and the handlers go first, so no tick or event reaches the panel while it is torn
    // down.
    timer.Stop();
    UnbindHandlers();
    {
        // Saves the size and mode for the next constructor to read.
        ConfigAccess config;
        config->Write(wxString(KEY_LAST_VIEW) + "/ThumbSize", static_cast<long>(g_thumbSize));
        config->Write(wxString(KEY_LAST_VIEW) + "/Mode", static_cast<long>(mode));
        config.MarkWritten();
    }
    viewData.reset();
}

wxWindow* ViewPanel::MainFrame() const
{
    // Answers the grandparent when there is one, else the parent. It is null only for a panel
    // without a parent; then no frame commands are bound and no status text is sent.
    wxWindow* parent = GetParent();
    if (parent && parent->GetParent())
        return parent->GetParent();
    return parent;
}

// Null when the shown window does not derive from View.
View* ViewPanel::CurrentView() { return dynamic_cast<View*>(currentView); }

void ViewPanel::BuildToolBar()
{
    toolbar = new KeyToolBar(this, wxID_ANY, wxDefaultPosition, wxSize(80, -1), wxTB_HORIZONTAL | wxTB_FLAT,
                             "toolbar");
    // The tools are buttons that the keyboard reaches (the toolkit's tools
    // take no focus); a click reaches the tool bar as the tool's would.
    const auto addButton = [this](int id, const char* icon, const wxString& help, ToolButton::Kind kind) {
        // Each icon is loaded from the resources on every call, not through ViewIcon's cache.
        auto* button = new ToolButton(toolbar, id, LoadIconResource(icon), help, kind);
        toolbar->AddControl(button);
        toolbar->SetToolShortHelp(id, help);
        // keyStops grows in the order the controls are added, which is the Tab order that KeyStops
        // returns.
        keyStops.push_back(button);
    };
    addButton(ID_THUMB_MODE, "IDR_PHOTO_THUMB", _("Thumbnail View"), ToolButton::kRadio);
    addButton(ID_REPORT_MODE, "IDR_PHOTO_REPORT", _("Report View"), ToolButton::kRadio);
    toolbar->AddSeparator();
    // The slider sits in a ToolFocusFrame, but the key stop is the slider itself.
    auto* sliderFrame = new ToolFocusFrame(toolbar);
    // Starts at the clamped size; its range of 64 to 1024 matches ThumbSizeFrom's bounds.
    wxSlider* slider = new wxSlider(sliderFrame, ID_THUMB_SIZE, g_thumbSize, 64, 1024, wxDefaultPosition,
                                    wxSize(90, -1), wxSL_HORIZONTAL, wxDefaultValidator, "slider");
    sliderFrame->Hold(slider);
    toolbar->AddControl(sliderFrame);
    keyStops.push_back(slider);
    toolbar->AddSeparator();
    wxArrayString names;
    // The sort choices are the property names, in Properties' order; OnUpdateSortField selects the
    // current one.
    for (const wxString& n : Properties::GetNames())
        names.Add(n);
    // Read-only, so only a listed name can reach OnSortChange.
    wxComboBox* combo = new wxComboBox(toolbar, ID_SORT_FIELD, "", wxDefaultPosition, wxSize(130, -1), names,
                                       wxCB_READONLY | wxCB_DROPDOWN, wxDefaultValidator, "comboBox");
    toolbar->AddControl(combo);
    toolbar->SetToolShortHelp(ID_SORT_FIELD, _("Sort"));
    combo->SetToolTip(_("Sort"));
    keyStops.push_back(combo);
    addButton(ID_SORT_ASC, "IDR_SORT_ASC", _("Sort Ascending"), ToolButton::kRadio);
    addButton(ID_SORT_DESC, "IDR_SORT_DESC", _("Sort Descending"), ToolButton::kRadio);
    addButton(ID_CUSTOMIZE, "IDR_COL_DEF", _("Customize..."), ToolButton::kNormal);
    toolbar->AddSeparator();
    addButton(ID_EXPORT, "IDR_SAVE_TO_FILE", _("Export Selected to File"), ToolButton::kNormal);
    // Lays out all tools once every control has been added.
    toolbar->Realize();
}

std::vector<wxWindow*> ViewPanel::KeyStops() const
{
    // The view comes first. currentView is read on each call, so swapping views changes this first
    // entry.
    std::vector<wxWindow*> stops{currentView};
    stops.insert(stops.end(), keyStops.begin(), keyStops.end());
    return stops;
}

void ViewPanel::BindHandlers()
{
    // Handlers are bound on the tool bar, where its controls' events arrive, each filtered by its
    // id.
    toolbar->Bind(wxEVT_TOOL, &ViewPanel::OnThumbView, this, ID_THUMB_MODE);
    toolbar->Bind(wxEVT_TOOL, &ViewPanel::OnReportView, this, ID_REPORT_MODE);
    // Only the end of a slider change resizes the thumbnails, not every intermediate drag
    // position.
    toolbar->Bind(wxEVT_SCROLL_CHANGED, &ViewPanel::OnThumbSize, this, ID_THUMB_SIZE);
    toolbar->Bind(wxEVT_COMBOBOX, &ViewPanel::OnSortChange, this, ID_SORT_FIELD);
    toolbar->Bind(wxEVT_TOOL, &ViewPanel::OnSortAsc, this, ID_SORT_ASC);
    toolbar->Bind(wxEVT_TOOL, &ViewPanel::OnSortDesc, this, ID_SORT_DESC);
    toolbar->Bind(wxEVT_COMMAND_MENU_SELECTED, &ViewPanel::OnMarkView, this, ID_MARKED_LIST);
    toolbar->Bind(wxEVT_TOOL, &ViewPanel::OnExport, this, ID_EXPORT);
    // Update-UI handlers keep check marks and enabled states in step with the mode, the source and
    // the selection.
    toolbar->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateThumbView, this, ID_THUMB_MODE);
    toolbar->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateReportView, this, ID_REPORT_MODE);
    toolbar->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateThumbSize, this, ID_THUMB_SIZE);
    toolbar->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateSortField, this, ID_SORT_FIELD);
    toolbar->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateSortAsc, this, ID_SORT_ASC);
    toolbar->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateSortDesc, this, ID_SORT_DESC);
    toolbar->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateMarkView, this, ID_MARKED_LIST);
    toolbar->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateExport, this, ID_EXPORT);
    toolbar->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateCustomize, this, ID_CUSTOMIZE);
    // Menu commands are bound on the frame, so the frame's Copy, Select All, Save and similar
    // items reach this panel.
    if (frame) {
        frame->Bind(wxEVT_MENU, &ViewPanel::OnCopy, this, wxID_COPY);
        frame->Bind(wxEVT_MENU, &ViewPanel::OnSelectAll, this, wxID_SELECTALL);
        frame->Bind(wxEVT_MENU, &ViewPanel::OnInvertSelection, this, ID_INVERT_SELECTION);
        frame->Bind(wxEVT_MENU, &ViewPanel::OnRevert, this, ID_REVERT_TO_SAVED);
        frame->Bind(wxEVT_MENU, &ViewPanel::OnSave, this, wxID_SAVE);
        frame->Bind(wxEVT_MENU, &ViewPanel::OnSaveAll, this, ID_SAVE_ALL);
        frame->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateCopy, this, wxID_COPY);
        frame->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateSaveRevert, this, ID_REVERT_TO_SAVED);
        frame->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateSaveRevert, this, wxID_SAVE);
        frame->Bind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateSaveAll, this, ID_SAVE_ALL);
    }
    // EVT_HAWK_UPDATED carries in its int the source to show; see OnUpdate.
    Bind(EVT_HAWK_UPDATED, &ViewPanel::OnUpdate, this);
    Bind(EVT_FILES_READ, &ViewPanel::OnFilesRead, this);
    AddReadListener(this);
    Bind(wxEVT_TIMER, &ViewPanel::OnTimer, this);
    // Both views report their own show events, so a view switch lands in OnViewShown whichever
    // view appears.
    thumbView->Bind(wxEVT_SHOW, &ViewPanel::OnViewShown, this);
    reportView->Bind(wxEVT_SHOW, &ViewPanel::OnViewShown, this);
}

void ViewPanel::UnbindHandlers()
{
    RemoveReadListener(this);
    Unbind(EVT_FILES_READ, &ViewPanel::OnFilesRead, this);
    Unbind(EVT_HAWK_UPDATED, &ViewPanel::OnUpdate, this);
    Unbind(wxEVT_TIMER, &ViewPanel::OnTimer, this);
    // The frame outlives the panel: its commands must not reach a dead one.
    if (frame) {
        frame->Unbind(wxEVT_MENU, &ViewPanel::OnCopy, this, wxID_COPY);
        frame->Unbind(wxEVT_MENU, &ViewPanel::OnSelectAll, this, wxID_SELECTALL);
        frame->Unbind(wxEVT_MENU, &ViewPanel::OnInvertSelection, this, ID_INVERT_SELECTION);
        frame->Unbind(wxEVT_MENU, &ViewPanel::OnRevert, this, ID_REVERT_TO_SAVED);
        frame->Unbind(wxEVT_MENU, &ViewPanel::OnSave, this, wxID_SAVE);
        frame->Unbind(wxEVT_MENU, &ViewPanel::OnSaveAll, this, ID_SAVE_ALL);
        frame->Unbind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateCopy, this, wxID_COPY);
        frame->Unbind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateSaveRevert, this, ID_REVERT_TO_SAVED);
        frame->Unbind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateSaveRevert, this, wxID_SAVE);
        frame->Unbind(wxEVT_UPDATE_UI, &ViewPanel::OnUpdateSaveAll, this, ID_SAVE_ALL);
    }
}

// ---- view mode and size

void ViewPanel::SetViewMode(int m)
{
    wxLogDebug("%s", "ViewPanel::SetViewMode");
    // Same mode: nothing is hidden, swapped or refreshed.
    if (m == mode)
        return;
    mode = m;
    wxWindow* old = currentView;
    // Any mode but 1 shows the thumbnail grid.
    currentView = mode == 1 ? static_cast<wxWindow*>(reportView) : static_cast<wxWindow*>(thumbView);
    // Hidden before the swap. The Show below raises the show event that focuses and refreshes the
    // new view in OnViewShown.
    old->Hide();
    sizer->Replace(old, currentView);
    currentView->Show();
    // Places the new view where the old one was.
    Layout();
}

void ViewPanel::OnViewShown(wxShowEvent& event)
{
    wxLogDebug("%s", "ViewPanel::OnViewShown");
    // Skipped first so the view's own handling of the event still runs.
    event.Skip();
    // Hiding a view also sends this event; only a view being shown takes focus and redraws.
    if (event.IsShown() && currentView) {
        currentView->SetFocus();
        CurrentView()->RefreshView();
    }
}

void ViewPanel::OnThumbView(wxCommandEvent&) { SetViewMode(0); }
void ViewPanel::OnReportView(wxCommandEvent&) { SetViewMode(1); }

void ViewPanel::OnThumbSize(wxScrollEvent& event)
{
    // Clamped as at startup; the destructor saves this value.
    g_thumbSize = ThumbSizeFrom(event.GetPosition());
    wxLogDebug("%s(%d)", "ViewPanel::OnThumbSize", g_thumbSize);
    CurrentView()->RefreshView();
}

// ---- the viewed list

void ViewPanel::ReloadList(bool refresh)
{
    ViewData& d = *viewData;
    // Each source keeps its own sort field and direction, indexed by the source.
    const int s = d.currentSource;
    // The sort field's name is turned into a property type id for the query engine.
    std::vector<int64_t> ids =
        Hawk::Instance()->GetViewFiles(Properties::TypeIdFromName(d.orderBy[s]), s, d.orderAsc[s]);
    if (refresh)
        d.RefreshFileIds(s, std::move(ids));
    else
        d.SetFileIds(s, std::move(ids));
}

void ViewPanel::OnUpdate(wxCommandEvent& event)
{
    wxLogDebug("%s", "ViewPanel::OnUpdate");
    // The event's int names the source to show; out-of-range values fall back to 0 below.
    const int source = event.GetInt();
    // The view's range on screen now, for the refresh to keep the view's
    // place: the grid's as noted at its last drawing may be older than the
    // last refresh's scrolling.
    const int shown = viewData->currentSource;
    // Saved under the source shown before this event, which may differ from the one switched to.
    // Example: top item 40 with 25 rows per page records 40 to 64.
    if (currentView == reportView && reportView->GetItemCount() > 0) {
        const int top = static_cast<int>(reportView->GetTopItem());
        viewData->firstVisible[shown] = top;
        viewData->lastVisible[shown] = top + reportView->GetCountPerPage() - 1;
    } else if (currentView == thumbView && thumbView->GetCols() > 0 && viewData->Size() > 0) {
        thumbView->GetVisibleRange(viewData->firstVisible[shown], viewData->lastVisible[shown]);
    }
    viewData->currentSource = source >= 0 && source < ViewData::kSources ? source : 0;
    // Times only the query and the list update, logged in milliseconds.
    wxStopWatch watch;
    // The query run again, as the album tree does while an album is read:
    // what the user chose in the list stays chosen where it is still listed.
    ReloadList(true);
    wxLogDebug("GetViewFiles %d(ms)", static_cast<int>(watch.Time()));
    CurrentView()->RefreshView();
    // The new count is shown with the view, not at the next tick.
    UpdateStatusBar();
}

void ViewPanel::OnFilesRead(CustomEvent<FileNames>& event)
{
    // A set, so a file named twice in the event is refreshed once.
    std::set<int64_t> ids;
    for (const wxString& name : event.GetValue()) {
        const int64_t id = Folder::GetFileId(name);
        // Names without an id above 0 are left out; when none is left, nothing is refreshed.
        if (id > 0)
            ids.insert(id);
    }
    if (ids.empty())
        return;
    // Only these files: the drawing of the rest keeps what it has.
    PropertyPool::Instance()->Forget(ids);
    // When the shown window is not a View, only the redraw is skipped; the cache and the selection
    // are still updated.
    if (View* view = CurrentView())
        view->RefreshFiles(ids);
    viewData->RetellSelection(ids);
}

void ViewPanel::OnSortChange(wxCommandEvent& event)
{
    wxLogDebug("%s", "ViewPanel::OnSortChange");
    // Stored for the current source only; the other source keeps its order.
    viewData->orderBy[viewData->currentSource] = event.GetString();
    // Without refresh, so a new sort field clears the selection.
    ReloadList();
    CurrentView()->RefreshView();
}

void ViewPanel::OnSortAsc(wxCommandEvent&)
{
    wxLogDebug("%s", "ViewPanel::OnSortAsc");
    SetSortDirection(true);
}

void ViewPanel::OnSortDesc(wxCommandEvent&)
{
    wxLogDebug("%s", "ViewPanel::OnSortDesc");
    SetSortDirection(false);
}

void ViewPanel::SetSortDirection(bool ascending)
{
    // Like a sort-field change, a direction change clears the selection.
    viewData->orderAsc[viewData->currentSource] = ascending;
    ReloadList();
    CurrentView()->RefreshView();
}

void ViewPanel::OnMarkView(wxCommandEvent& event)
{
    wxLogDebug("%s", "ViewPanel::OnMarkView");
    // Checked shows source 1 and unchecked goes back to source 0; no query is run here.
    viewData->currentSource = event.IsChecked() ? 1 : 0;
    viewData->MarkSelectChanged();
    CurrentView()->RefreshView();
}

// ---- menu commands

void ViewPanel::OnCopy(wxCommandEvent&) { CurrentView()->Copy(); }
void ViewPanel::OnSelectAll(wxCommandEvent&) { CurrentView()->SelectAll(); }
void ViewPanel::OnInvertSelection(wxCommandEvent&) { CurrentView()->InvertSelection(); }
void ViewPanel::OnRevert(wxCommandEvent&) { CurrentView()->OnRevert(); }
void ViewPanel::OnSave(wxCommandEvent&) { CurrentView()->OnSave(); }
void ViewPanel::OnSaveAll(wxCommandEvent&) { View::SaveAll(); }

// ---- update-UI

void ViewPanel::OnUpdateThumbView(wxUpdateUIEvent& event) { event.Check(mode == 0); }
void ViewPanel::OnUpdateReportView(wxUpdateUIEvent& event) { event.Check(mode == 1); }
// The size slider is usable only while the thumbnail grid is shown.
void ViewPanel::OnUpdateThumbSize(wxUpdateUIEvent& event) { event.Enable(currentView == thumbView); }
void ViewPanel::OnUpdateSortAsc(wxUpdateUIEvent& event) { event.Check(viewData->orderAsc[viewData->currentSource]); }
void ViewPanel::OnUpdateSortDesc(wxUpdateUIEvent& event) { event.Check(!viewData->orderAsc[viewData->currentSource]); }
void ViewPanel::OnUpdateMarkView(wxUpdateUIEvent& event) { event.Check(viewData->currentSource == 1); }
void ViewPanel::OnUpdateExport(wxUpdateUIEvent& event) { event.Enable(!viewData->Selects().empty()); }
void ViewPanel::OnUpdateCustomize(wxUpdateUIEvent& event) { event.Enable(mode == 1); }
void ViewPanel::OnUpdateCopy(wxUpdateUIEvent& event) { event.Enable(!viewData->Selects().empty()); }
// Save and Revert share one rule: the selection holds unsaved changes.
void ViewPanel::OnUpdateSaveRevert(wxUpdateUIEvent& event) { event.Enable(CurrentView()->SelectsHaveChange()); }
// Save All ignores the selection: any changed file enables it.
void ViewPanel::OnUpdateSaveAll(wxUpdateUIEvent& event) { event.Enable(Folder::GetFileChangeNum() > 0); }

void ViewPanel::OnUpdateSortField(wxUpdateUIEvent&)
{
    // Looked up by id on each update, since BuildToolBar keeps no pointer to the combo.
    wxComboBox* combo = wxDynamicCast(FindWindow(ID_SORT_FIELD), wxComboBox);
    if (!combo)
        return;
    const wxString& orderBy = viewData->orderBy[viewData->currentSource];
    // Already showing the field: nothing is set, which keeps the frequent update-UI calls cheap.
    if (combo->GetStringSelection() == orderBy)
        return;
    // Case-insensitive match. A stored field that is no longer listed leaves the selection as it
    // is.
    for (unsigned k = 0; k < combo->GetCount(); ++k) {
        if (combo->GetString(k).IsSameAs(orderBy, false)) {
            combo->SetSelection(static_cast<int>(k));
            return;
        }
    }
}

// ---- timer and status line

void ViewPanel::OnTimer(wxTimerEvent&)
{
    // Reverted files read again, or a photo renamed on disk (it keeps its
    // place): their values and names reach the view and the property panel,
    // which rebuilds for the same selection.
    if (viewData->AwaitedReadsEnded() || Folder::TableUpdated("FileInfo")) {
        viewData->selectChanged = true;
        if (currentView)
            currentView->Refresh();
    }
    // Runs on every tick, whatever the branch above decided.
    viewData->SyncFileSelect();
    UpdateStatusBar();
}

wxString ViewPanel::BuildStatusText(long* savesEnded)
{
    QueueCounts reads, saves;
    wxString readName, saveName;
    // The read queue stores full paths, which ReadQueue cuts to file names.
    ReadQueue("FileRead", "select fullName from FileRead where status=3;", true, reads, readName);
    // The save queue holds file ids, so the name comes from FileInfo for the first running save.
    ReadQueue("FileSave",
              "select name from FileInfo where id in (select fileId from FileSave where status =3 limit 1)", false,
              saves, saveName);
    wxString text;
    // Example: 2 selected of 150 listed gives (2/150) | Read:'a.jpg', 3 remaining, 10 done, 1
    // failed | Save:, 0 remaining, 5 done, 0 failed.
    text << "(" << viewData->Selects().size() << "/" << viewData->Size() << ") | ";
    text << QueueText(_("Read:"), readName, reads) << " | " << QueueText(_("Save:"), saveName, saves);
    // Done plus failed, so a save that fails also counts as ended.
    if (savesEnded)
        *savesEnded = saves.done + saves.failed;
    return text;
}

void ViewPanel::UpdateStatusBar()
{
    // Without a frame, no text is sent and savesEnded is not tracked.
    if (!frame)
        return;
    long ended = 0;
    // wxQueueEvent takes ownership of the heap event, and the frame handles it later, outside this
    // tick.
    wxCommandEvent* event = new wxCommandEvent(EVT_STATUS_TEXT, 0);
    event->SetString(BuildStatusText(&ended));
    wxQueueEvent(frame, event);
    // A save that ended took the change marks of its files (or kept them):
    // the view draws them again.
    if (ended != savesEnded) {
        savesEnded = ended;
        if (currentView)
            currentView->Refresh();
    }
}

// ---- export

void ViewPanel::OnExport(wxCommandEvent&)
{
    // Empty until a first export, leaving the dialog's starting folder to the toolkit.
    const wxString folder = ReadConfigString(KEY_EXPORT_PATH, "");
    const wxString path = wxFileSelector(_("Export Selected to File"), folder, "", "", "*.*",
                                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
    // An empty path means the dialog was cancelled.
    if (!path.empty())
        ExportSelected(path);
}

bool ViewPanel::ExportSelected(const wxString& path)
{
    wxFFileOutputStream file(path);
    // On failure the stored folder stays unchanged.
    if (!file.IsOk()) {
        ShowMessageBox(_("Failed to open file"), "Message", wxOK | wxCENTRE, nullptr);
        return false;
    }
    // Only the folder is kept, for the next dialog.
    WriteConfigString(KEY_EXPORT_PATH, wxFileName(path).GetPath());
    // Shown until the function returns.
    wxBusyInfo busy(_("Exporting..."));
    wxBufferedOutputStream buffered(file);
    // UTF-8 without byte-order mark, CR LF line ends (also inside values).
    wxTextOutputStream out(buffered, wxEOL_DOS, wxConvUTF8);
    // Read once for the whole export.
    const wxString delimiter = GetExportDelimiter();
    const std::vector<wxString>& names = Properties::GetNames();
    // Writes one cell per property name, with the delimiter between cells and a line feed after
    // the last, which the stream writes as CR LF. Example: names a, b and c give a, delimiter, b,
    // delimiter, c, line end.
    auto writeLine = [&](const std::function<wxString(const wxString&)>& cell) {
        for (size_t k = 0; k < names.size(); ++k)
            out << cell(names[k]) << (k + 1 < names.size() ? delimiter : wxString("\n"));
    };
    // Header row: the property names themselves.
    writeLine([](const wxString& name) { return name; });
    for (int index : viewData->Selects()) {
        // Selected indexes outside the list are skipped, so the file may have fewer rows than
        // there are selections.
        if (index < 0 || index >= viewData->Size())
            continue;
        // A fresh Properties object per row, read from the database by file id.
        const PropertiesPtr props = MakeProperties();
        props->ReadDb(viewData->GetFileId(index));
        writeLine([&](const wxString& name) {
            const std::shared_ptr<Property> p = props->Find(name);
            // A property the file lacks leaves its cell empty.
            return p ? OneLineFeedPerBreak(p->value->displayText) : wxString();
        });
    }
    // Flushed and closed in order: the text stream, then the buffer, then the file, so every
    // buffered byte reaches the file before it closes.
    out.Flush();
    buffered.Close();
    file.Close();
    return true;
}
