#include "BrowsePanel.h"

#include "FilterPane.h"
#include "FolderPane.h"
#include "SearchPane.h"

#include <catalog/Events.h>

#include <wx/dc.h>
#include <wx/laywin.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <utility>
#include <vector>

void DrawPaneFrame(wxDC& dc, const wxRect& r)
{
    const int w = kPaneFrameWidth;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
    dc.DrawRectangle(r.x - w, r.y - w, r.width + 2 * w, w);
    dc.DrawRectangle(r.x - w, r.GetBottom() + 1, r.width + 2 * w, w);
    dc.DrawRectangle(r.x - w, r.y, w, r.height);
    dc.DrawRectangle(r.GetRight() + 1, r.y, w, r.height);
}

namespace {

wxSashLayoutWindow* MakeSashWindow(wxWindow* parent, int id, wxLayoutAlignment alignment, bool sash)
{
    wxSashLayoutWindow* window = new wxSashLayoutWindow(parent, id, wxDefaultPosition, wxDefaultSize,
                                                        wxSW_3D | wxCLIP_CHILDREN, "layoutWindow");
    window->SetDefaultSize(wxSize(-1, 200));
    window->SetExtraBorderSize(kPaneFrameWidth);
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

// The least height of a sash window as its pane is now: a folded pane's tool
// bar, or an unfolded pane's least height, which shows a row of its list.
int ShownLeastHeight(wxSashLayoutWindow* window)
{
    int least = window->GetMinimumSizeY();
    if (wxWindow* pane = window->GetChildren().empty() ? nullptr : window->GetChildren().front()) {
        int content = pane->GetMinSize().GetHeight();
        if (content <= 0 && pane->GetSizer())
            content = pane->GetSizer()->CalcMin().GetHeight();
        if (content > 0)
            least = std::max(least, LeastHeight(window, content));
    }
    return least;
}

// The height a sash window asks for (the toolkit keeps it without a getter).
wxSize DefaultSize(wxSashLayoutWindow* window)
{
    wxQueryLayoutInfoEvent query(window->GetId());
    query.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(query);
    return query.GetSize();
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
    filters->SetMinimumSizeY(filterPane->leastHeight + 2 * kPaneFrameWidth);

    Bind(wxEVT_SIZE, &BrowsePanel::OnSize, this);
    Bind(wxEVT_SASH_DRAGGED, &BrowsePanel::OnSashDrag, this, wxID_ANY);
}

void BrowsePanel::LayoutPanes() { LayoutSashWindows(this); }

void BrowsePanel::LayoutSashWindows(wxWindow* panel)
{
    // The last shown sash window receives the space the others leave. In a
    // short panel the others give up height for this layout, the nearest one
    // first and none below its least height, so the last keeps its own least
    // height: a list squeezed below its scroll bar makes GTK complain. Their
    // heights come back once there is room again.
    std::vector<wxSashLayoutWindow*> shown;
    for (wxWindow* child : panel->GetChildren())
        if (auto* window = wxDynamicCast(child, wxSashLayoutWindow); window && window->IsShown())
            shown.push_back(window);
    std::vector<std::pair<wxSashLayoutWindow*, wxSize>> wanted;
    if (shown.size() > 1) {
        int missing = ShownLeastHeight(shown.back()) - panel->GetClientSize().GetHeight();
        for (size_t i = 0; i + 1 < shown.size(); ++i)
            missing += DefaultSize(shown[i]).GetHeight();
        for (size_t i = shown.size() - 1; i-- > 0 && missing > 0;) {
            const wxSize size = DefaultSize(shown[i]);
            const int give = std::min(missing, size.GetHeight() - ShownLeastHeight(shown[i]));
            if (give <= 0)
                continue;
            wanted.emplace_back(shown[i], size);
            shown[i]->SetDefaultSize(wxSize(size.GetWidth(), size.GetHeight() - give));
            missing -= give;
        }
    }
    wxLayoutAlgorithm().LayoutWindow(panel);
    for (const auto& [window, size] : wanted)
        window->SetDefaultSize(size);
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
