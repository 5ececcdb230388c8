/*
 * Builds the filter pane from three top-aligned sash layout windows, stacked in order of creation.
 * The first holds a tool bar with the export button, the second the kept-filter tree with a
 * draggable bottom sash, and the third the statistics tree. Sizing and sash drags go to
 * BrowsePanel's shared helpers. The constructor sets toolbarHeight and leastHeight for the panel
 * that holds this pane. Export asks for a file, remembers its folder, and writes a freshly read
 * statistics tree as tab-indented lines.
 */
#include "FilterPane.h"

#include "BrowsePanel.h"
#include "FilterTree.h"

#include <catalog/Database.h>
#include <catalog/Events.h>
#include <catalog/MessageBox.h>
#include <catalog/Settings.h>
#include <query/StatsTree.h>
#include <resources/Icons.h>

#include <wx/busyinfo.h>
#include <wx/ffile.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/laywin.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include <exception>

namespace {

const char* const KEY_EXPORT_PATH = "/unconfigurable/last/export_path";

// For a horizontal layout window only the height of defaultSize is used; the width comes from the
// parent.
wxSashLayoutWindow* NewLayoutWindow(wxWindow* parent, wxWindowID id, const wxSize& defaultSize)
{
    auto* sash = new wxSashLayoutWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxSW_3D | wxCLIP_CHILDREN,
                                        "layoutWindow");
    sash->SetOrientation(wxLAYOUT_HORIZONTAL);
    sash->SetAlignment(wxLAYOUT_TOP);
    sash->SetDefaultSize(defaultSize);
    return sash;
}

// One line per node of a fresh tree read completely: TABs by depth, the
// label, LF; UTF-8 without BOM. Write errors are not reported.
void WriteStats(wxFFile& file)
{
    // The locker is held while the whole tree is visited, so all reads share one transaction; it
    // is released before the file is flushed.
    const std::shared_ptr<StatsTree> tree = StatsTree::Create();
    try {
        TransactionLocker locker;
        // Depth starts at 0 for the root; a node at depth 2 labelled x writes "\t\tx\n".
        tree->Visit(TABLE_AFTER_STATIC_FILTER, 0, [&file](int depth, Stats* node) {
            const std::string line = std::string(static_cast<size_t>(depth), '\t') + ToUtf8(node->GetLabel()) + "\n";
            file.Write(line.data(), line.size());
        });
    } catch (const std::exception& e) {
        LOG_DIAGNOSTIC("%s (%s) %s:%d", FromUtf8(e.what()), wxString(), "FilterPane::OnExportStats", __LINE__);
    }
    file.Flush();
    file.Close();
}

}  // namespace

FilterPane::FilterPane(wxWindow* parent)
    : wxPanel(parent, ID_FILTER_PANE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel")
{
    wxSashLayoutWindow* top = NewLayoutWindow(this, wxID_ANY, wxDefaultSize);
    auto* toolbar = new wxToolBar(top, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL, "toolbar");
    toolbar->AddStretchableSpace();
    toolbar->AddTool(ID_EXPORT, wxString(), LoadIconResource("IDR_SAVE_TO_FILE"), _("Export Stats to File"));
    toolbar->AddSeparator();
    toolbar->AddControl(
        new wxStaticText(toolbar, wxID_ANY, _("Filter"), wxDefaultPosition, wxDefaultSize, 0, "staticText"));
    toolbar->Realize();
    // The sash window's border comes on top of the tool bar.
    const wxSize border = top->GetSize() - top->GetClientSize();
    const wxSize toolbarSize = toolbar->GetBestSize() + border;
    top->SetDefaultSize(toolbarSize);
    toolbarHeight = toolbarSize.GetHeight();
    top->SetMinimumSizeY(toolbarHeight);

    wxSashLayoutWindow* middle = NewLayoutWindow(this, ID_SASH_STATIC_FILTER, wxSize(-1, 50));
    middle->SetSashVisible(wxSASH_BOTTOM, true);
    middle->SetMinimumSizeY(kLeastListHeight);
    staticFilterTree = new StaticFilterTree(middle);

    wxSashLayoutWindow* bottom = NewLayoutWindow(this, ID_SASH_FILTER_TREE, wxSize(-1, 250));
    bottom->SetMinimumSizeY(kLeastListHeight);
    filterTree = new FilterTree(bottom);
    // With a 30-pixel tool bar this is 30 + 2 * 48 = 126.
    leastHeight = toolbarHeight + 2 * kLeastListHeight;
    SetMinSize(wxSize(-1, leastHeight));

    Bind(wxEVT_SIZE, &FilterPane::OnSize, this);
    Bind(wxEVT_SASH_DRAGGED, &FilterPane::OnSashDrag, this);
    Bind(wxEVT_TOOL, &FilterPane::OnExportStats, this, ID_EXPORT);
}

FilterPane::~FilterPane()
{
    Unbind(wxEVT_SIZE, &FilterPane::OnSize, this);
    Unbind(wxEVT_SASH_DRAGGED, &FilterPane::OnSashDrag, this);
    Unbind(wxEVT_TOOL, &FilterPane::OnExportStats, this, ID_EXPORT);
}

// Both handlers use the same layout and drag code as the browse panel, so the two levels of panes
// behave alike.
void FilterPane::OnSize(wxSizeEvent&) { BrowsePanel::LayoutSashWindows(this); }

void FilterPane::OnSashDrag(wxSashEvent& event) { BrowsePanel::HandleSashDrag(this, event); }

void FilterPane::OnExportStats(wxCommandEvent&)
{
    const wxString folder = ReadConfigString(KEY_EXPORT_PATH, wxString());
    const wxString path = wxFileSelector(_("Export Stats to File"), folder, wxString(), wxString(), "*.*",
                                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
    // An empty path means the dialog was cancelled.
    if (path.empty())
        return;
    wxFFile file;
    {
        wxLogNull quiet;  // the message below says it
        file.Open(path, "wb");
    }
    if (!file.IsOpened()) {
        ShowMessageBox(_("Failed to open file"), "Message", wxOK | wxCENTRE, this);
        return;
    }
    // The folder is stored only after the file has opened, so a path that could not be written is
    // not remembered.
    WriteConfigString(KEY_EXPORT_PATH, wxFileName(path).GetPath(wxPATH_GET_VOLUME));
    // The busy message stays until busy goes out of scope, after WriteStats returns.
    wxBusyInfo busy(_("Exporting..."));
    WriteStats(file);
}
