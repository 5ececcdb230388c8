#pragma once
// The middle pane of the browse panel: a free-text search over the metadata
// of the files in the chosen folders, and the list of the fields that hold
// the text, which narrows the search to the fields chosen in it.
#include <wx/listctrl.h>
#include <wx/panel.h>

class wxSearchCtrl;
class wxToolBar;

class SearchTextList : public wxListCtrl {
public:
    explicit SearchTextList(wxWindow* parent);
    ~SearchTextList() override;

private:
    void OnUpdate(wxCommandEvent& event);
    void OnSelectionChanged(wxListEvent& event);

    bool m_refilling = false;
};

class SearchPane : public wxPanel {
public:
    explicit SearchPane(wxWindow* parent);
    ~SearchPane() override;

    wxSearchCtrl* searchCtrl = nullptr;
    bool expanded = true;
    int savedWidth = 0;
    int savedHeight = 0;
    bool searchActive = false;
    // The tool bar's height: the least height of the pane's sash window.
    int toolbarHeight = 24;

private:
    void OnExpandCollapse(wxCommandEvent& event);
    void OnUpdateExpandCollapse(wxUpdateUIEvent& event);
    void OnSearch(wxCommandEvent& event);
    void OnTextEnter(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    // What the box's cancel icon does: every file shows again.
    void ClearSearch();

    SearchTextList* m_list = nullptr;
    wxToolBar* m_toolbar = nullptr;
    wxSize m_sashExtra;
};
