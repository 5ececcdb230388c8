#include "BrowsePanel.h"

#include "FilterPane.h"
#include "FolderPane.h"
#include "SearchPane.h"

#include <catalog/Events.h>

#include <wx/laywin.h>

namespace {

wxSashLayoutWindow* MakeSashWindow(wxWindow* parent, int id, wxLayoutAlignment alignment, bool sash)
{
    wxSashLayoutWindow* window = new wxSashLayoutWindow(parent, id, wxDefaultPosition, wxDefaultSize,
                                                        wxSW_3D | wxCLIP_CHILDREN, "layoutWindow");
    window->SetDefaultSize(wxSize(-1, 200));
    window->SetOrientation(wxLAYOUT_HORIZONTAL);
    window->SetAlignment(alignment);
    if (sash)
        window->SetSashVisible(wxSASH_BOTTOM, true);
    return window;
}

// The least height of a sash window that shows its pane's whole tool bar: the
// window's border and its sash take their part of the height on top.
int LeastHeight(wxSashLayoutWindow* window, int toolbarHeight)
{
    int extra = window->GetSize().GetHeight() - window->GetClientSize().GetHeight() + 2 * window->GetExtraBorderSize();
    for (wxSashEdgePosition edge : {wxSASH_TOP, wxSASH_BOTTOM})
        if (window->GetSashVisible(edge))
            extra += window->GetDefaultBorderSize();
    return toolbarHeight + extra;
}

}  // namespace

BrowsePanel::BrowsePanel(wxWindow* parent)
    : wxPanel(parent, ID_BROWSE_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    wxSashLayoutWindow* folders = MakeSashWindow(this, ID_SASH_FOLDER_PANE, wxLAYOUT_TOP, true);
    FolderPane* folderPane = new FolderPane(folders);
    folders->SetMinimumSizeY(LeastHeight(folders, folderPane->toolbarHeight));

    wxSashLayoutWindow* search = MakeSashWindow(this, ID_SASH_SEARCH_PANE, wxLAYOUT_TOP, true);
    SearchPane* searchPane = new SearchPane(search);
    search->SetMinimumSizeY(LeastHeight(search, searchPane->toolbarHeight));

    wxSashLayoutWindow* filters = MakeSashWindow(this, ID_SASH_FILTER_PANE, wxLAYOUT_BOTTOM, false);
    FilterPane* filterPane = new FilterPane(filters);
    filters->SetMinimumSizeY(filterPane->toolbarHeight);

    Bind(wxEVT_SIZE, &BrowsePanel::OnSize, this);
    Bind(wxEVT_SASH_DRAGGED, &BrowsePanel::OnSashDrag, this, wxID_ANY);
}

void BrowsePanel::LayoutPanes() { LayoutSashWindows(this); }

void BrowsePanel::LayoutSashWindows(wxWindow* panel)
{
    // The last shown sash window receives the space the others leave.
    wxLayoutAlgorithm().LayoutWindow(panel);
    panel->Refresh();
}

void BrowsePanel::HandleSashDrag(wxWindow* panel, wxSashEvent& event)
{
    if (event.GetDragStatus() == wxSASH_STATUS_OUT_OF_RANGE)
        return;
    if (wxSashLayoutWindow* window = wxDynamicCast(event.GetEventObject(), wxSashLayoutWindow))
        window->SetDefaultSize(event.GetDragRect().GetSize());
    LayoutSashWindows(panel);
}

void BrowsePanel::OnSize(wxSizeEvent&) { LayoutSashWindows(this); }

void BrowsePanel::OnSashDrag(wxSashEvent& event) { HandleSashDrag(this, event); }
