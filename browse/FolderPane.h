#pragma once
// The album pane: a tool bar over the album tree. The pane can collapse to
// its tool bar, giving its height to the panes below.
#include <wx/panel.h>

class FolderTree;
class wxToolBar;

class FolderPane : public wxPanel {
public:
    explicit FolderPane(wxWindow* parent);
    ~FolderPane() override;

    FolderTree* GetTree() const { return tree; }
    bool IsExpanded() const { return expanded; }

    // The tool bar's height; the browse panel's minimum for the pane.
    int toolbarHeight = 24;

private:
    void OnExpandCollapse(wxCommandEvent& event);
    void OnUpdateExpandCollapse(wxUpdateUIEvent& event);

    bool expanded = true;
    wxSize savedSize;  // of the sash window, while folded
    wxToolBar* toolbar = nullptr;
    FolderTree* tree = nullptr;
};
