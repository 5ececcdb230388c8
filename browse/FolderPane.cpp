/*
 * Builds the album pane: a tool bar above a FolderTree, stacked in a vertical sizer. The
 * Expand/Collapse check tool flips `expanded`. Folding hides the tree, drops the minimum height,
 * and shrinks the enclosing sash window to the tool bar. Unfolding restores the size saved at
 * folding. After either change, the owning BrowsePanel lays out its panes again. The update-UI
 * handler keeps the tool's check mark in step with `expanded`.
 */
#include "FolderPane.h"

#include "BrowsePanel.h"
#include "FolderTree.h"

#include <catalog/Events.h>
#include <resources/Icons.h>

#include <wx/intl.h>
#include <wx/laywin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

namespace {

// Least height while the tree shows; folding clears it so Fit can shrink the pane to its tool bar.
const int kMinHeight = 100;

}  // namespace

FolderPane::FolderPane(wxWindow* parent)
    : wxPanel(parent, ID_FOLDER_PANE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel")
{
    toolbar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL, "toolbar");
    toolbar->SetToolBitmapSize(wxSize(16, 16));
    toolbar->AddCheckTool(ID_EXPAND_COLLAPSE, wxString(), LoadIconResource("IDR_WINDOW"), wxNullBitmap,
                          _("Expand/Collapse"));
    toolbar->AddStretchableSpace();
    toolbar->AddTool(ID_ADD_ALBUM, wxString(), LoadIconResource("IDR_ADD_ALBUM"), _("Add Album"));
    toolbar->AddTool(ID_DELETE_ALBUM, wxString(), LoadIconResource("IDR_DELETE_ALBUM"), _("Delete Album"));
    toolbar->AddCheckTool(ID_INCLUDE_SUBFOLDERS, wxString(), LoadIconResource("IDR_FOLDER_RECURSIVE"), wxNullBitmap,
                          "include subfolders");
    toolbar->AddSeparator();
    toolbar->AddControl(new wxStaticText(toolbar, wxID_ANY, _("Folder"), wxDefaultPosition, wxDefaultSize, 0,
                                         "staticText"));
    toolbar->Realize();
    // Measured after Realize, once the tools are placed, so the height covers them all.
    toolbarHeight = toolbar->GetBestSize().GetHeight();

    tree = new FolderTree(this);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(toolbar, 0, wxEXPAND);
    sizer->Add(tree, 1, wxEXPAND);
    SetSizer(sizer);
    SetMinSize(wxSize(-1, kMinHeight));

    Bind(wxEVT_TOOL, &FolderPane::OnExpandCollapse, this, ID_EXPAND_COLLAPSE);
    Bind(wxEVT_UPDATE_UI, &FolderPane::OnUpdateExpandCollapse, this, ID_EXPAND_COLLAPSE);
}

FolderPane::~FolderPane()
{
    Unbind(wxEVT_TOOL, &FolderPane::OnExpandCollapse, this, ID_EXPAND_COLLAPSE);
    Unbind(wxEVT_UPDATE_UI, &FolderPane::OnUpdateExpandCollapse, this, ID_EXPAND_COLLAPSE);
}

void FolderPane::OnExpandCollapse(wxCommandEvent&)
{
    expanded = !expanded;
    // Null when the pane does not sit in a sash layout window; then only the pane's own sizer
    // changes.
    wxSashLayoutWindow* sash = wxDynamicCast(GetParent(), wxSashLayoutWindow);
    if (expanded) {
        GetSizer()->Show(tree);
        SetMinSize(wxSize(-1, kMinHeight));
        Fit();
        if (sash) {
            // savedSize is always set here, since `expanded` starts true and folding comes first.
            sash->SetDefaultSize(savedSize);
            sash->SetSashVisible(wxSASH_BOTTOM, true);
        }
    } else {
        // The sash window's size, which holds the pane's and its border and
        // sash: restored as it was.
        savedSize = sash ? sash->GetSize() : GetSize();
        GetSizer()->Hide(tree);
        // The least height is the tree's; folded, the tool bar alone shows.
        SetMinSize(wxDefaultSize);
        Fit();
        if (sash) {
            // Without its sash the window is as high as the pane and its frame.
            sash->SetSashVisible(wxSASH_BOTTOM, false);
            // For example, a 200x30 folded pane with an extra border of 3 gives a default size of
            // 200x36.
            sash->SetDefaultSize(GetSize() + wxSize(0, 2 * sash->GetExtraBorderSize()));
        }
    }
    if (!sash)
        return;
    // Without the relayout, the panes below would not take the freed height or give it back.
    sash->Fit();
    if (BrowsePanel* panel = dynamic_cast<BrowsePanel*>(sash->GetParent()))
        panel->LayoutPanes();
}

// Ties the tool's check mark to the pane's state, whatever changed it.
void FolderPane::OnUpdateExpandCollapse(wxUpdateUIEvent& event) { event.Check(expanded); }
