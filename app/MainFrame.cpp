#include "MainFrame.h"

#include "PaneRing.h"
#include "PreferencesDialog.h"

#include <browse/BrowsePanel.h>
#include <browse/ViewPanel.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <catalog/MessageBox.h>
#include <catalog/Settings.h>
#include <catalog/Utils.h>
#include <editing/PropertyPanel.h>
#include <resources/Icons.h>

#include <wx/display.h>
#include <wx/laywin.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

const char* const MainFrame::kPlacementPath = "/unconfigurable/last/placement/mainframe";

namespace {

wxString Key(const char* name) { return wxString(MainFrame::kPlacementPath) + "/" + name; }

// The three columns: sash window id, width key and default width.
struct Column {
    int sashId;
    const char* key;
    long defaultWidth;
};
const Column kColumns[] = {
    {ID_SASH_BROWSE, "BrowsePanel", 200},
    {ID_SASH_VIEW, "ViewPanel", 500},
    {ID_SASH_PROPERTY, "PropertyPanel", 200},
};

// The narrowest a column starts or is dragged to: its tool bar's first tools
// still show, and no panel inside gets a negative width from the toolkit.
constexpr long kMinColumnWidth = 150;
constexpr long kMinFrameWidth = 3 * kMinColumnWidth + 40;
// The left column's three panes unfolded, each with a row of its list.
constexpr long kMinFrameHeight = 480;

long Clamp(long value, long low, long high) { return std::max(low, std::min(value, high)); }

// The stored place, moved and shrunk into the work area of the display it is
// on (the first display when it is on none); a place inside stays as it is.
wxRect FitIntoWorkArea(long x, long y, long w, long h)
{
    int index = wxDisplay::GetFromPoint(wxPoint(int(Clamp(x, -100000, 100000)), int(Clamp(y, -100000, 100000))));
    if (index == wxNOT_FOUND)
        index = 0;
    const wxRect area = wxDisplay(unsigned(index)).GetClientArea();
    const long width = Clamp(w, std::min<long>(kMinFrameWidth, area.width), area.width);
    const long height = Clamp(h, std::min<long>(kMinFrameHeight, area.height), area.height);
    const long left = Clamp(x, area.x, area.x + area.width - width);
    const long top = Clamp(y, area.y, area.y + area.height - height);
    return wxRect(int(left), int(top), int(width), int(height));
}

// A first start: the default size, as far as the primary display's work area
// has room for it, in the middle of that area.
wxRect CentredInWorkArea(long w, long h)
{
    const wxRect area = wxDisplay().GetClientArea();
    const long width = Clamp(w, std::min<long>(kMinFrameWidth, area.width), area.width);
    const long height = Clamp(h, std::min<long>(kMinFrameHeight, area.height), area.height);
    return wxRect(int(area.x + (area.width - width) / 2), int(area.y + (area.height - height) / 2), int(width),
                  int(height));
}

// The toolkit's bar paints a new text at once (Update), and with it every
// widget of the frame that waits for GTK to give it its new size: GTK warns
// of a search box drawn at a negative size. The next drawing shows the text.
class StatusLine : public wxStatusBar {
public:
    explicit StatusLine(wxWindow* parent) : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE, "status_line") {}

protected:
    void DoUpdateStatusText(int field) override
    {
        wxRect rect;
        if (GetFieldRect(field, rect) && rect.width > 0 && rect.height > 0)
            RefreshRect(rect);
    }
};

}  // namespace

MainFrame::MainFrame()
    : wxFrame(nullptr, ID_MAIN_FRAME, "Vistrel", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame")
{
    ConfigAccess config;
    const wxIcon icon = LoadIconResourceAsIcon("IDR_FRAME");
    if (icon.IsOk())
        SetIcon(icon);
    // Without a remembered place the window manager would choose one, which
    // need not leave the whole window on the screen. (Asked before the reads,
    // which store the defaults they give.)
    const bool remembered = config->HasEntry(Key("x")) && config->HasEntry(Key("y"));
    const long h = config->ReadLong(Key("h"), 800);
    const long w = config->ReadLong(Key("w"), 1000);
    const long y = config->ReadLong(Key("y"), 0);
    const long x = config->ReadLong(Key("x"), 0);
    const wxRect placement = remembered ? FitIntoWorkArea(x, y, w, h) : CentredInWorkArea(w, h);
    SetSize(placement.x, placement.y, placement.width, placement.height, wxSIZE_AUTO);
    m_placement = placement;
    // Nor can the user make it smaller than a start would.
    const int display = wxDisplay::GetFromPoint(placement.GetTopLeft());
    const wxRect area = wxDisplay(unsigned(display == wxNOT_FOUND ? 0 : display)).GetClientArea();
    SetMinSize(wxSize(int(std::min<long>(kMinFrameWidth, area.width)), int(std::min<long>(kMinFrameHeight, area.height))));

    BuildMenus();
    SetStatusBar(new StatusLine(this));
    BuildColumns(*config);
    m_paneRing = std::make_unique<PaneRing>(this);

    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
    Bind(wxEVT_SIZE, &MainFrame::OnSize, this);
    Bind(wxEVT_SASH_DRAGGED, &MainFrame::OnSashDrag, this, wxID_ANY);
    Bind(wxEVT_MENU, &MainFrame::OnPreferences, this, ID_PREFERENCES);
    Bind(EVT_STATUS_TEXT, &MainFrame::OnStatusText, this);
}

MainFrame::~MainFrame()
{
    Unbind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
    Unbind(wxEVT_MENU, &MainFrame::OnPreferences, this, ID_PREFERENCES);
    Unbind(EVT_STATUS_TEXT, &MainFrame::OnStatusText, this);
    m_paneRing.reset();
    StorePlacement();
}

bool MainFrame::Show(bool show)
{
    // Under a window manager the toolkit shows the frame only once the manager
    // has told its border sizes, and first lays that show out at 2x1 pixels:
    // less than the menu bar's least width (a Gtk-CRITICAL from
    // gtk_distribute_natural_allocation). The bar stays hidden until then.
    wxMenuBar* bar = GetMenuBar();
    const bool hold = show && m_deferShow && bar && bar->IsShown();
    if (hold)
        bar->Show(false);
    const bool done = wxFrame::Show(show);
    if (hold) {
        if (m_deferShow)
            Bind(wxEVT_IDLE, &MainFrame::OnIdleShowMenuBar, this);
        else
            bar->Show(true);
    }
    // The toolkit has made the window now and maps it once the manager has
    // told the border sizes, without the place set before (for the corner,
    // where it believes the window already is, it asks for none at all). The
    // manager's own rule would place it, and the move back would be seen as a
    // jump: asked for again now, away and back, the place goes with the map.
    if (show && m_deferShow) {
        const wxPoint at = m_placement.GetTopLeft();
        Move(at.x + 1, at.y);
        Move(at);
    }
    // The window manager places the window once it has framed it.
    if (show && m_deferShow)
        Bind(wxEVT_MOVE, &MainFrame::OnFirstMove, this);
    return done;
}

void MainFrame::OnIdleShowMenuBar(wxIdleEvent& event)
{
    event.Skip();
    if (m_deferShow)
        return;
    Unbind(wxEVT_IDLE, &MainFrame::OnIdleShowMenuBar, this);
    if (wxMenuBar* bar = GetMenuBar())
        bar->Show(true);
}

void MainFrame::OnFirstMove(wxMoveEvent& event)
{
    event.Skip();
    // Until the window manager has framed the window, the moves are the toolkit's.
    if (m_deferShow || !IsShownOnScreen())
        return;
    Unbind(wxEVT_MOVE, &MainFrame::OnFirstMove, this);
    // A manager that places new windows by a rule of its own (openbox puts the
    // first one in the corner) loses the place asked for while the toolkit
    // waited for the frame's sizes: it is asked for once more.
    if (GetPosition() != m_placement.GetTopLeft())
        CallAfter([this] { SetSize(m_placement); });
}

void MainFrame::BuildMenus()
{
    wxMenuBar* bar = new wxMenuBar;
    SetMenuBar(bar);

    // Each menu joins the bar before its items are added.
    wxMenu* file = new wxMenu;
    bar->Append(file, _("&File"));
    file->Append(ID_ADD_ALBUM, _("&Add Album...\tCtrl+B"));
    file->Append(ID_DELETE_ALBUM, _("&Delete Album\tCtrl+D"));
    file->AppendSeparator();
    file->Append(ID_REVERT_TO_SAVED, _("&Revert to Saved\tCtrl+R"));
    file->AppendSeparator();
    file->Append(wxID_SAVE, _("&Save\tCtrl+S"));
    file->Append(ID_SAVE_ALL, _("&Save All\tCtrl+Shift+S"));

    wxMenu* edit = new wxMenu;
    bar->Append(edit, _("&Edit"));
    edit->Append(wxID_COPY, _("&Copy\tCtrl+C"));
    edit->AppendSeparator();
    edit->Append(wxID_SELECTALL, _("Select &All\tCtrl+A"));
    edit->Append(ID_INVERT_SELECTION, _("&Invert Selection\tCtrl+I"));
    edit->AppendSeparator();
    edit->Append(ID_PREFERENCES, _("&Preferences...\tCtrl+P"));
    wxMenu* language = new wxMenu;
    edit->AppendSubMenu(language, _("&Language"));
    // The language names stay in their own language.
    language->AppendRadioItem(ID_LANGUAGE_ENGLISH, "English");
    language->AppendRadioItem(ID_LANGUAGE_CHINESE, wxString::FromUTF8("简体中文"));

    wxMenu* help = new wxMenu;
    bar->Append(help, _("&Help"));
    help->Append(wxID_HELP, _("&Help...\tF1"));
    help->Append(wxID_ABOUT, _("&About..."));

    // Our items have no help strings; the toolkit gives its stock items one
    // of its own, which must not overwrite the status line.
    SetStatusBarPane(-1);
}

void MainFrame::BuildColumns(wxConfigBase& config)
{
    // Each left column between its minimum and what the frame leaves for the
    // columns to its right at their minimum; the right column takes the rest.
    const long client = GetClientSize().x;
    long left = 0;
    for (const Column& column : kColumns) {
        wxSashLayoutWindow* sash =
            new wxSashLayoutWindow(this, column.sashId, wxDefaultPosition, wxDefaultSize, wxSW_3D | wxCLIP_CHILDREN,
                                   "layoutWindow");
        long width = config.ReadLong(Key(column.key), column.defaultWidth);
        if (column.sashId != ID_SASH_PROPERTY) {
            const long columnsRight = column.sashId == ID_SASH_BROWSE ? 2 : 1;
            const long room = client - left - columnsRight * kMinColumnWidth;
            width = Clamp(width, kMinColumnWidth, std::max(kMinColumnWidth, room));
            left += width;
        }
        sash->SetDefaultSize(wxSize(int(width), -1));
        // The drag line stops there too.
        sash->SetMinimumSizeX(int(kMinColumnWidth));
        sash->SetOrientation(wxLAYOUT_VERTICAL);
        if (column.sashId != ID_SASH_BROWSE)
            sash->SetExtraBorderSize(kPaneFrameWidth);
        if (column.sashId == ID_SASH_PROPERTY) {
            sash->SetAlignment(wxLAYOUT_RIGHT);
            new PropertyPanel(sash);
        } else {
            sash->SetAlignment(wxLAYOUT_LEFT);
            sash->SetSashVisible(wxSASH_RIGHT, true);
            if (column.sashId == ID_SASH_BROWSE)
                new BrowsePanel(sash);
            else
                new ViewPanel(sash);
        }
    }
}

void MainFrame::LayoutColumns()
{
    // The last sash window (the property column) takes what the others leave.
    wxLayoutAlgorithm().LayoutFrame(this);
    Refresh(true);
}

void MainFrame::OnSize(wxSizeEvent&) { LayoutColumns(); }

void MainFrame::OnSashDrag(wxSashEvent& event)
{
    if (event.GetDragStatus() == wxSASH_STATUS_OUT_OF_RANGE)
        return;
    wxSashLayoutWindow* sash = wxDynamicCast(FindWindowById(event.GetId()), wxSashLayoutWindow);
    if (!sash)
        return;
    wxWindow* browse = FindWindowById(ID_SASH_BROWSE);
    wxSashLayoutWindow* middle = wxDynamicCast(FindWindowById(ID_SASH_VIEW), wxSashLayoutWindow);
    if (!browse || !middle)
        return;
    const wxRect drag = event.GetDragRect();
    const long browseWidth = browse->GetSize().x;
    const long middleWidth = middle->GetSize().x;
    if (event.GetId() == ID_SASH_BROWSE) {
        // Widening the left column narrows the middle one: the right column
        // stays put, and the middle one keeps its minimum.
        const long width = Clamp(drag.width, kMinColumnWidth,
                                 std::max(kMinColumnWidth, browseWidth + middleWidth - kMinColumnWidth));
        sash->SetDefaultSize(wxSize(int(width), drag.height));
        middle->SetDefaultSize(wxSize(int(browseWidth + middleWidth - width), middle->GetSize().y));
    } else if (event.GetId() == ID_SASH_VIEW) {
        // The right column keeps its minimum of what the frame leaves.
        const long room = GetClientSize().x - browseWidth - kMinColumnWidth;
        const long width = Clamp(drag.width, kMinColumnWidth, std::max(kMinColumnWidth, room));
        sash->SetDefaultSize(wxSize(int(width), drag.height));
    } else {
        sash->SetDefaultSize(drag.GetSize());
    }
    LayoutColumns();
}

void MainFrame::OnClose(wxCloseEvent& event)
{
    const int pending = Folder::GetFileChangeNum();
    if (event.CanVeto() && pending > 0) {
        const wxString question = wxString::Format(
            _("%d files have not been saved...\nYou can also save them next time.\n\ncontinue closing?"), pending);
        // Escape and the question's close box answer neither: only Yes closes.
        if (ShowMessageBox(question, _("Please confirm"), wxYES_NO | wxICON_QUESTION, this) != wxYES) {
            event.Veto();
            return;
        }
    }
    Destroy();
}

void MainFrame::OnPreferences(wxCommandEvent&)
{
    PreferencesDialog dialog(this);
    dialog.ShowModal();
}

namespace {

// VISTREL_EVENT_LOG names a file that gets a line "<microseconds since the
// epoch> <text>" for each new status line: tools outside the program (the
// window benchmark) time its answers by it.
void LogStatusChange(const wxString& text)
{
    static FILE* log = [] {
        const char* path = std::getenv("VISTREL_EVENT_LOG");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    if (!log)
        return;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::fprintf(log, "%lld %s\n", static_cast<long long>(us), ToUtf8(text).c_str());
    std::fflush(log);
}

}  // namespace

void MainFrame::OnStatusText(wxCommandEvent& event)
{
    // While the frame is laid out at 2x1 pixels (the held-back first show),
    // a field of the bar would be invalidated with a negative width
    // (pixman's "Invalid rectangle"): the text waits for a real size.
    if (StatusHeld()) {
        if (!m_statusHeld)
            Bind(wxEVT_IDLE, &MainFrame::OnIdleShowStatus, this);
        m_statusHeld = true;
        m_heldStatus = event.GetString();
        return;
    }
    ShowStatus(event.GetString());
}

void MainFrame::OnIdleShowStatus(wxIdleEvent& event)
{
    event.Skip();
    if (StatusHeld())
        return;
    Unbind(wxEVT_IDLE, &MainFrame::OnIdleShowStatus, this);
    m_statusHeld = false;
    ShowStatus(m_heldStatus);
}

bool MainFrame::StatusHeld()
{
    if (!IsShown())
        return false;
    if (m_deferShow)
        return true;
    // Also after it, until the toolkit's first real layout reaches the bar.
    wxStatusBar* bar = GetStatusBar();
    wxRect field;
    return bar && bar->GetFieldRect(0, field) && (field.width <= 0 || field.height <= 0);
}

void MainFrame::ShowStatus(const wxString& text)
{
    const wxStatusBar* bar = GetStatusBar();
    if (bar && text != bar->GetStatusText(0))
        LogStatusChange(text);
    SetStatusText(text, 0);
}

void MainFrame::StorePlacement()
{
    ConfigAccess config;
    const wxPoint pos = GetPosition();
    const wxSize size = GetSize();
    config->Write(Key("x"), long(pos.x));
    config->Write(Key("y"), long(pos.y));
    config->Write(Key("w"), long(size.x));
    config->Write(Key("h"), long(size.y));
    // The widths of the sash windows, which the next start gives them again
    // (a panel is narrower than its sash window by the sash and border).
    for (const Column& column : kColumns)
        if (wxWindow* sash = FindWindow(column.sashId))
            config->Write(Key(column.key), long(sash->GetSize().x));
    config.MarkWritten();
}
