#pragma once
// The middle column: a tool bar (view mode, thumbnail size, sort field and
// direction, export) above the thumbnail grid or the report list, which share
// one ViewData. Re-fetches the viewed list after every query-engine run,
// carries the edit and file commands of the main frame's menus to the view on
// display, and on a 500 ms timer publishes the selection and the status line.

#include "ViewData.h"

#include <catalog/Events.h>

#include <wx/panel.h>
#include <wx/timer.h>

#include <vector>

class ThumbView;
class ReportView;
class View;
class wxToolBar;
class wxBoxSizer;
class wxUpdateUIEvent;

class ViewPanel : public wxPanel {
public:
    explicit ViewPanel(wxWindow* parent);
    ~ViewPanel() override;

    void SetViewMode(int m);
    // The status line as the timer sends it to the main frame; with the
    // number of saves that ended (done or failed).
    wxString BuildStatusText(long* savesEnded = nullptr);
    // Writes the selected files' properties to the file; false, after a
    // message, when it cannot be opened.
    bool ExportSelected(const wxString& path);

    wxWindow* currentView = nullptr;
    ThumbView* thumbView = nullptr;
    ReportView* reportView = nullptr;
    int mode = 0;
    ViewDataPtr viewData;
    wxTimer timer;

    View* CurrentView();
    wxToolBar* GetToolBar() const { return toolbar; }
    // What Tab goes through in the panel: the view, then the tool bar's
    // controls from left to right.
    std::vector<wxWindow*> KeyStops() const;

private:
    void BuildToolBar();
    void BindHandlers();
    void UnbindHandlers();
    // Fetches the current source's list in its sort order and shows it. With
    // refresh (the same query run again) the selection, focus and scroll
    // place stay on the files still listed; else the selection empties.
    void ReloadList(bool refresh = false);
    void SetSortDirection(bool ascending);
    wxWindow* MainFrame() const;

    void OnThumbView(wxCommandEvent& event);
    void OnReportView(wxCommandEvent& event);
    void OnThumbSize(wxScrollEvent& event);
    void OnSortChange(wxCommandEvent& event);
    void OnSortAsc(wxCommandEvent& event);
    void OnSortDesc(wxCommandEvent& event);
    void OnMarkView(wxCommandEvent& event);
    void OnExport(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);
    void OnSelectAll(wxCommandEvent& event);
    void OnInvertSelection(wxCommandEvent& event);
    void OnRevert(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnSaveAll(wxCommandEvent& event);
    void OnUpdate(wxCommandEvent& event);
    // Files stored by the readers: their rows on screen and the property
    // panel, when it shows one of them, take the new values.
    void OnFilesRead(CustomEvent<FileNames>& event);
    void OnTimer(wxTimerEvent& event);
    void OnViewShown(wxShowEvent& event);
    void UpdateStatusBar();

    void OnUpdateThumbView(wxUpdateUIEvent& event);
    void OnUpdateReportView(wxUpdateUIEvent& event);
    void OnUpdateThumbSize(wxUpdateUIEvent& event);
    void OnUpdateSortField(wxUpdateUIEvent& event);
    void OnUpdateSortAsc(wxUpdateUIEvent& event);
    void OnUpdateSortDesc(wxUpdateUIEvent& event);
    void OnUpdateMarkView(wxUpdateUIEvent& event);
    void OnUpdateExport(wxUpdateUIEvent& event);
    void OnUpdateCustomize(wxUpdateUIEvent& event);
    void OnUpdateCopy(wxUpdateUIEvent& event);
    void OnUpdateSaveRevert(wxUpdateUIEvent& event);
    void OnUpdateSaveAll(wxUpdateUIEvent& event);

    wxToolBar* toolbar = nullptr;
    std::vector<wxWindow*> keyStops;
    wxBoxSizer* sizer = nullptr;
    wxWindow* frame = nullptr;
    long savesEnded = 0;
};
