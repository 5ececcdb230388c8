#pragma once
// The left column: the album pane, the search pane and the filter pane stacked
// in sash windows whose heights the user drags; the filter pane takes the rest.
#include <wx/panel.h>

class wxDC;
class wxSashEvent;
class wxRect;

// The least height of a pane's list: a row and its scroll bar (GTK complains
// of a scroll bar squeezed below its own height).
constexpr int kLeastListHeight = 48;
// The frame round each pane (its sash window's extra border) that shows,
// in the highlight colour, the pane with the keyboard focus.
constexpr int kPaneFrameWidth = 3;
// Draws that frame just outside the rectangle (in the DC's coordinates).
void DrawPaneFrame(wxDC& dc, const wxRect& r);

class BrowsePanel : public wxPanel {
public:
    explicit BrowsePanel(wxWindow* parent);

    // Lays out the sash windows again (after one was collapsed or expanded).
    void LayoutPanes();

    // The size and sash-drag handling of a panel that stacks sash layout
    // windows; the filter pane uses the same.
    static void LayoutSashWindows(wxWindow* panel);
    static void HandleSashDrag(wxWindow* panel, wxSashEvent& event);

private:
    void OnSize(wxSizeEvent& event);
    void OnSashDrag(wxSashEvent& event);
};
