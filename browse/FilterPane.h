#pragma once
// The bottom pane of the browse panel: the kept filters above the statistics
// of the viewed files, and the export of the complete statistics.
#include <wx/panel.h>

class wxSashEvent;
class FilterTree;
class StaticFilterTree;

class FilterPane : public wxPanel {
public:
    explicit FilterPane(wxWindow* parent);
    ~FilterPane() override;

    // The tool bar's height.
    int toolbarHeight = 24;
    // The tool bar and both trees at their least heights: the least height
    // of the pane's sash window.
    int leastHeight = 24;
    StaticFilterTree* staticFilterTree = nullptr;
    FilterTree* filterTree = nullptr;

private:
    void OnSize(wxSizeEvent& event);
    void OnSashDrag(wxSashEvent& event);
    void OnExportStats(wxCommandEvent& event);
};
