// The main window in a real display: its columns, remembered placement and
// widths, the close question and the program-wide commands.
#include <MainFrame.h>
#include <TheApp.h>
#include <browse/BrowsePanel.h>
#include <browse/FolderPane.h>
#include <browse/FilterPane.h>
#include <browse/FilterTree.h>
#include <browse/FolderTree.h>
#include <browse/SearchPane.h>
#include <browse/ViewPanel.h>
#include <catalog/Database.h>
#include <catalog/Events.h>
#include <catalog/Paths.h>
#include <catalog/Settings.h>
#include <catalog/Utils.h>
#include <editing/PropertyPanel.h>
#include <resources/Icons.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/laywin.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/srchctrl.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

wxString PlacementKey(const char* name) { return wxString(MainFrame::kPlacementPath) + "/" + name; }

wxRect ColumnRect(ShellSession& shell, int id)
{
    wxWindow* w = shell.Find(id);
    return w ? w->GetRect() : wxRect();
}

void DragSash(ShellSession& shell, int id, int width, wxSashDragStatus status = wxSASH_STATUS_OK)
{
    wxWindow* sash = shell.Find(id);
    ASSERT_NE(sash, nullptr);
    wxSashEvent event(id, wxSASH_RIGHT);
    event.SetEventObject(sash);
    event.SetDragStatus(status);
    event.SetDragRect(wxRect(sash->GetPosition(), wxSize(width, sash->GetSize().y)));
    shell.Frame()->GetEventHandler()->ProcessEvent(event);
    PumpEventsFor(50);
}

}  // namespace

TEST(MainFrame, FirstStartPlacesFrameAndColumnsAtTheirDefaults)
{
    ShellSession shell;
    MainFrame* frame = shell.Frame();
    EXPECT_EQ(frame->GetId(), ID_MAIN_FRAME);
    EXPECT_EQ(frame->GetTitle(), "Vistrel");
    // Nothing remembered: the default size in the middle of the work area.
    const wxRect area = wxDisplay(0u).GetClientArea();
    EXPECT_EQ(frame->GetSize(), wxSize(1000, 800));
    EXPECT_EQ(frame->GetPosition(), wxPoint(area.x + (area.width - 1000) / 2, area.y + (area.height - 800) / 2));

    const int clientWidth = frame->GetClientSize().x;
    EXPECT_EQ(ColumnRect(shell, ID_SASH_BROWSE), wxRect(0, 0, 200, frame->GetClientSize().y));
    EXPECT_EQ(ColumnRect(shell, ID_SASH_VIEW).GetLeft(), 200);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_VIEW).width, 500);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_PROPERTY).GetLeft(), 700);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_PROPERTY).width, clientWidth - 700);

    // The window tree: each panel directly in its sash window, each sash window in the frame.
    const std::pair<int, int> tree[] = {
        {ID_BROWSE_PANEL, ID_SASH_BROWSE}, {ID_VIEW_PANEL, ID_SASH_VIEW}, {ID_PROPERTY_PANEL, ID_SASH_PROPERTY},
        {ID_FOLDER_PANE, ID_SASH_FOLDER_PANE}, {ID_SEARCH_PANE, ID_SASH_SEARCH_PANE},
        {ID_FILTER_PANE, ID_SASH_FILTER_PANE}};
    for (const auto& [child, parent] : tree) {
        wxWindow* w = shell.Find(child);
        ASSERT_NE(w, nullptr) << child;
        EXPECT_EQ(w->GetParent()->GetId(), parent) << child;
    }
    for (int sash : {ID_SASH_BROWSE, ID_SASH_VIEW, ID_SASH_PROPERTY})
        EXPECT_EQ(shell.Find(sash)->GetParent(), frame);
    EXPECT_EQ(frame->GetStatusBar()->GetName(), "status_line");
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 1);
}

TEST(MainFrame, MenusCarryTheCommandsUnderTheirIds)
{
    ShellSession shell;
    wxMenuBar* bar = shell.Frame()->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Edit");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Help");
    const std::pair<int, const char*> items[] = {
        {ID_ADD_ALBUM, "&Add Album...\tCtrl+B"}, {ID_DELETE_ALBUM, "&Delete Album\tCtrl+D"},
        {ID_REVERT_TO_SAVED, "&Revert to Saved\tCtrl+R"}, {wxID_SAVE, "&Save\tCtrl+S"},
        {ID_SAVE_ALL, "&Save All\tCtrl+Shift+S"}, {wxID_COPY, "&Copy\tCtrl+C"},
        {wxID_SELECTALL, "Select &All\tCtrl+A"}, {ID_INVERT_SELECTION, "&Invert Selection\tCtrl+I"},
        {ID_PREFERENCES, "&Preferences...\tCtrl+P"}, {ID_LANGUAGE_ENGLISH, "English"},
        {ID_LANGUAGE_CHINESE, "简体中文"}, {wxID_HELP, "&Help...\tF1"}, {wxID_ABOUT, "&About..."}};
    for (const auto& [id, text] : items) {
        wxMenuItem* item = bar->FindItem(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->GetItemLabel(), wxString::FromUTF8(text)) << id;
        if (id >= ID_ADD_ALBUM) {
            EXPECT_TRUE(item->GetHelp().empty()) << id;
        }
    }
    // The stock items' own help strings never reach the status line.
    EXPECT_EQ(shell.Frame()->GetStatusBarPane(), -1);
    EXPECT_TRUE(bar->FindItem(ID_LANGUAGE_ENGLISH)->IsRadio());
    EXPECT_TRUE(bar->FindItem(ID_LANGUAGE_CHINESE)->IsRadio());
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 7u);
    EXPECT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 7u);
}

TEST(MainFrame, StoredPlacementAndWidthsAreUsedAndDraggedWidthsStored)
{
    WriteConfigLong(PlacementKey("x"), 30);
    WriteConfigLong(PlacementKey("y"), 40);
    WriteConfigLong(PlacementKey("w"), 900);
    WriteConfigLong(PlacementKey("h"), 700);
    WriteConfigLong(PlacementKey("BrowsePanel"), 250);
    WriteConfigLong(PlacementKey("ViewPanel"), 300);
    WriteConfigLong(PlacementKey("PropertyPanel"), 50);  // only a default: the right column takes the rest
    {
        ShellSession shell;
        EXPECT_EQ(shell.Frame()->GetPosition(), wxPoint(30, 40));
        EXPECT_EQ(shell.Frame()->GetSize(), wxSize(900, 700));
        EXPECT_EQ(ColumnRect(shell, ID_SASH_BROWSE).width, 250);
        EXPECT_EQ(ColumnRect(shell, ID_SASH_VIEW).width, 300);
        const int clientWidth = shell.Frame()->GetClientSize().x;
        EXPECT_EQ(ColumnRect(shell, ID_SASH_PROPERTY).width, clientWidth - 550);

        // Widening the left column by 50 narrows the middle one by as much.
        DragSash(shell, ID_SASH_BROWSE, 300);
        EXPECT_EQ(ColumnRect(shell, ID_SASH_BROWSE).width, 300);
        EXPECT_EQ(ColumnRect(shell, ID_SASH_VIEW).width, 250);
        EXPECT_EQ(ColumnRect(shell, ID_SASH_PROPERTY).GetLeft(), 550);
        // A drag out of range changes nothing.
        DragSash(shell, ID_SASH_BROWSE, 100, wxSASH_STATUS_OUT_OF_RANGE);
        EXPECT_EQ(ColumnRect(shell, ID_SASH_BROWSE).width, 300);
        // The middle sash moves only the middle column's right edge.
        DragSash(shell, ID_SASH_VIEW, 280);
        EXPECT_EQ(ColumnRect(shell, ID_SASH_BROWSE).width, 300);
        EXPECT_EQ(ColumnRect(shell, ID_SASH_VIEW).width, 280);
        EXPECT_EQ(ColumnRect(shell, ID_SASH_PROPERTY).GetLeft(), 580);
        shell.Frame()->Move(60, 70);
        PumpEventsFor(100);
        EXPECT_TRUE(shell.Close());
    }
    EXPECT_EQ(ReadConfigLong(PlacementKey("x"), -1), 60);
    EXPECT_EQ(ReadConfigLong(PlacementKey("y"), -1), 70);
    EXPECT_EQ(ReadConfigLong(PlacementKey("BrowsePanel"), -1), 300);
    EXPECT_EQ(ReadConfigLong(PlacementKey("ViewPanel"), -1), 280);
    ShellSession again;
    EXPECT_EQ(again.Frame()->GetPosition(), wxPoint(60, 70));
    EXPECT_EQ(ColumnRect(again, ID_SASH_BROWSE).width, 300);
    EXPECT_EQ(ColumnRect(again, ID_SASH_VIEW).width, 280);
}

TEST(MainFrame, StoredPlacementOutsideTheScreenIsFittedIntoItsWorkArea)
{
    struct Case {
        const char* what;
        long x, y, w, h, browse, view;
    };
    const Case cases[] = {
        {"huge frame", 0, 0, 100000, 100000, 200, 500},
        {"columns wider than the frame", 10, 10, 900, 700, 2000, 3000},
        {"negative widths", 0, 0, 1000, 800, -50, -300},
        {"off the screen", -5000, 90000, 600, 400, 200, 200},
        {"tiny frame", 0, 0, 1, 1, 200, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::pair<const char*, long> values[] = {{"x", c.x}, {"y", c.y}, {"w", c.w}, {"h", c.h},
                                                       {"BrowsePanel", c.browse}, {"ViewPanel", c.view}};
        for (const auto& [key, value] : values)
            WriteConfigLong(PlacementKey(key), value);
        for (int round = 0; round < 2; ++round) {
            // The second start reads what the first one stored.
            SCOPED_TRACE(round);
            ShellSession shell;
            MainFrame* frame = shell.Frame();
            const wxRect area = wxDisplay(0u).GetClientArea();
            EXPECT_TRUE(area.Contains(frame->GetRect())) << frame->GetRect().x << "," << frame->GetRect().y << " "
                                                         << frame->GetRect().width << "x" << frame->GetRect().height;
            EXPECT_GE(frame->GetSize().x, 200);
            EXPECT_GE(frame->GetSize().y, 200);
            const int client = frame->GetClientSize().x;
            const wxRect browse = ColumnRect(shell, ID_SASH_BROWSE);
            const wxRect view = ColumnRect(shell, ID_SASH_VIEW);
            const wxRect property = ColumnRect(shell, ID_SASH_PROPERTY);
            // Each column shows at least its tool bar's first tools.
            EXPECT_GE(browse.width, 80);
            EXPECT_GE(view.width, 80);
            EXPECT_GE(property.width, 80);
            EXPECT_EQ(view.GetLeft(), browse.GetRight() + 1);
            EXPECT_EQ(property.GetLeft(), view.GetRight() + 1);
            EXPECT_EQ(property.GetRight(), client - 1);
            shell.Stop();
        }
    }
}

// As the desktop shows it, a window manager deciding where a window goes
// that asks for no place: the first start's window, and a remembered place
// that no screen holds any more (a smaller monitor), lie inside the work
// area, the first one in its middle.
TEST(MainFrame, UnderAWindowManagerTheWindowLiesInsideTheWorkArea)
{
    struct Case {
        const char* what;
        bool stored;
        long x, y, w, h;
    };
    // The first start first: every later start finds a remembered place.
    const Case cases[] = {
        {"first start", false, 0, 0, 0, 0},
        {"off the screen", true, -5000, 90000, 600, 500},
        {"larger than the screen", true, 0, 0, 100000, 100000},
        {"from a larger monitor", true, 1500, 1100, 1600, 1200},
    };
    {
        ConfigAccess config;
        config->DeleteGroup(MainFrame::kPlacementPath);
        config.MarkWritten();
    }
    WindowManager wm;
    ASSERT_TRUE(wm.Running());
    const wxRect area = wxDisplay(0u).GetClientArea();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored) {
            const std::pair<const char*, long> values[] = {{"x", c.x}, {"y", c.y}, {"w", c.w}, {"h", c.h}};
            for (const auto& [key, value] : values)
                WriteConfigLong(PlacementKey(key), value);
        }
        ShellSession shell;
        MainFrame* frame = shell.Frame();
        // The menu bar shows once the manager has framed the window.
        ASSERT_TRUE(PumpEventsUntil([&] { return frame->GetMenuBar()->IsShown(); }, 10000));
        const auto placed = [&] {
            const wxRect r = frame->GetRect();
            const int left = r.x - area.x, right = area.GetRight() - r.GetRight();
            const int top = r.y - area.y, bottom = area.GetBottom() - r.GetBottom();
            return area.Contains(r) && (c.stored || (std::abs(left - right) <= 2 && std::abs(top - bottom) <= 2));
        };
        const bool inside = PumpEventsUntil(placed, 5000);
        const wxRect r = frame->GetRect();
        EXPECT_TRUE(inside) << r.x << "," << r.y << " " << r.width << "x" << r.height << " in " << area.x << ","
                            << area.y << " " << area.width << "x" << area.height;
        if (!c.stored) {
            SaveScreenshot(nullptr, "first-start-window");
            EXPECT_EQ(r.GetSize(), wxSize(1000, 800));
        }
        shell.Stop();
    }
}

namespace {

// What the screen shows now, as an image. GTK hands every screen DC the same
// cairo surface of the root window, and cairo keeps its first read: marked
// changed, the surface is read afresh. (Looked up at run time: the test links
// no cairo of its own.)
wxImage GrabScreen()
{
    using GetTarget = void* (*)(void*);
    using MarkDirty = void (*)(void*);
    static const auto getTarget = reinterpret_cast<GetTarget>(dlsym(RTLD_DEFAULT, "cairo_get_target"));
    static const auto markDirty = reinterpret_cast<MarkDirty>(dlsym(RTLD_DEFAULT, "cairo_surface_mark_dirty"));
    int width = 0, height = 0;
    wxDisplaySize(&width, &height);
    wxBitmap bitmap(width, height, 24);
    {
        wxScreenDC screen;
        wxGraphicsContext* context = screen.GetGraphicsContext();
        if (getTarget && markDirty && context && context->GetNativeContext())
            if (void* surface = getTarget(context->GetNativeContext()))
                markDirty(surface);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, width, height, &screen, 0, 0);
    }
    return bitmap.ConvertToImage();
}

// How many pixels of the colour lie side by side outwards from the middle of
// each side of the rectangle (screen coordinates): top, right, bottom, left.
std::vector<int> FrameWidths(const wxImage& image, const wxRect& r, const wxColour& colour)
{
    const auto is = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight() &&
               image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
               image.GetBlue(x, y) == colour.Blue();
    };
    const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const struct {
        int x, y, dx, dy;
    } sides[] = {
        {cx, r.y - 1, 0, -1}, {r.GetRight() + 1, cy, 1, 0}, {cx, r.GetBottom() + 1, 0, 1}, {r.x - 1, cy, -1, 0}};
    std::vector<int> widths;
    for (const auto& side : sides) {
        int n = 0;
        while (n < 20 && is(side.x + n * side.dx, side.y + n * side.dy))
            ++n;
        widths.push_back(n);
    }
    return widths;
}

}  // namespace

// The pane with the focus wears its frame equally wide on every side, next to
// a sash as elsewhere; the pane that had it before wears none any more.
TEST(MainFrame, FocusFrameIsEquallyWideOnEverySide)
{
    WindowManager wm;
    ASSERT_TRUE(wm.Running());
    ShellSession shell;
    ASSERT_TRUE(WindowManager::Focus(shell.Frame()));
    auto* folders = static_cast<FolderPane*>(shell.Find(ID_FOLDER_PANE));
    auto* search = static_cast<SearchPane*>(shell.Find(ID_SEARCH_PANE));
    auto* filters = static_cast<FilterPane*>(shell.Find(ID_FILTER_PANE));
    auto* view = static_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
    auto* properties = static_cast<PropertyPanel*>(shell.Find(ID_PROPERTY_PANEL));
    ASSERT_TRUE(folders && search && filters && view && properties);
    struct Case {
        const char* what;
        wxWindow* pane;
        wxWindow* focus;
    };
    // Away from the album tree, which has the focus from the start, and back.
    const Case cases[] = {
        {"view", view, view->currentView},
        {"properties", properties, properties->GetNotebook()->GetCurrentPage()},
        {"search", search, search->searchCtrl},
        {"statistics", filters, filters->filterTree},
        {"albums", folders, folders->GetTree()},
    };
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const std::vector<int> framed(4, kPaneFrameWidth), plain(4, 0);
    const wxWindow* before = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WindowManager::Focus(c.focus));
        // Read where the pane is now: the window manager may still move the window.
        const bool drawn = PumpEventsUntil(
            [&] { return FrameWidths(GrabScreen(), c.pane->GetScreenRect(), highlight) == framed; }, 10000);
        const wxImage screen = GrabScreen();
        const std::vector<int> widths = FrameWidths(screen, c.pane->GetScreenRect(), highlight);
        EXPECT_TRUE(drawn) << "top " << widths[0] << ", right " << widths[1] << ", bottom " << widths[2] << ", left "
                           << widths[3];
        if (before) {
            EXPECT_EQ(FrameWidths(screen, before->GetScreenRect(), highlight), plain);
        }
        SaveScreenshot(shell.Frame(), wxString("focus-frame-") + c.what);
        before = c.pane;
    }
}

namespace {

// Drags the sash window's right-edge sash with the real pointer to that
// screen x and lets the frame lay out.
void PointerDragSash(wxWindow* sash, int screenX)
{
    wxUIActionSimulator sim;
    wxPoint start;
    const int before = sash->GetSize().x;
    // The last drag's layout reaches the server first: the press must land on
    // this sash, where the server has it now.
    EXPECT_TRUE(PumpEventsUntil([&] {
        const wxRect rect = sash->GetScreenRect();
        start = wxPoint(rect.GetRight() - 2, rect.y + rect.height / 2);
        sim.MouseMove(start);
        PumpEventsFor(30);
        wxPoint at;
        return wxFindWindowAtPointer(at) == sash;
    }));
    sim.MouseDown();
    // The sash holds the pointer from the press: the release far outside still comes to it.
    EXPECT_TRUE(PumpEventsUntil([&] { return wxWindow::GetCapture() == sash; }));
    // Each step reaches the server before the next, the release last.
    for (int step = 1; step <= 4; ++step) {
        const wxPoint to(start.x + (screenX - start.x) * step / 4, start.y);
        sim.MouseMove(to);
        EXPECT_TRUE(PumpEventsUntil([&] { return wxGetMousePosition() == to; }));
        PumpEventsFor(40);
    }
    sim.MouseUp();
    PumpEventsUntil([&] { return sash->GetSize().x != before; });
    PumpEventsFor(100);
}

}  // namespace

TEST(MainFrame, PointerDragsOfTheSashesPastTheirEndsKeepEveryColumnAtItsMinimum)
{
    const int kMinWidth = 150;  // the narrowest a column starts, too
    WriteConfigLong(PlacementKey("x"), 0);
    WriteConfigLong(PlacementKey("y"), 0);
    WriteConfigLong(PlacementKey("w"), 1000);
    WriteConfigLong(PlacementKey("h"), 700);
    WriteConfigLong(PlacementKey("BrowsePanel"), 200);
    WriteConfigLong(PlacementKey("ViewPanel"), 500);
    WindowManager wm;
    ASSERT_TRUE(wm.Running());
    StderrCapture log;
    ASSERT_TRUE(log.Active());
    ShellSession shell;
    ASSERT_TRUE(WindowManager::Focus(shell.Frame()));
    wxWindow* browse = shell.Find(ID_SASH_BROWSE);
    wxWindow* view = shell.Find(ID_SASH_VIEW);
    wxWindow* property = shell.Find(ID_SASH_PROPERTY);
    ASSERT_TRUE(browse && view && property);
    // The toolkit learns the frame's size from the server some time after
    // showing it (first the least size): the drags' ends are reckoned from it.
    ASSERT_TRUE(PumpEventsUntil([&] { return shell.Frame()->GetRect() == wxRect(0, 0, 1000, 700); }, 10000))
        << shell.Frame()->GetRect().width << "x" << shell.Frame()->GetRect().height;
    // The window manager places the frame in its own time.
    const auto farRight = [&] {
        return std::min(shell.Frame()->GetScreenRect().GetRight() + 200, wxDisplay(0u).GetGeometry().GetRight());
    };

    struct Drag {
        const char* what;
        wxWindow* sash;
        bool right;         // past the frame's right edge, else onto the column's own left edge
        wxWindow* minimal;  // the column then at its minimum
    };
    const Drag drags[] = {
        {"left sash to the right", browse, true, view},
        {"middle sash to the right", view, true, property},
        {"middle sash to the left", view, false, view},
        {"left sash to the left", browse, false, browse},
        {"left sash to the right again", browse, true, view},
    };
    for (const Drag& drag : drags) {
        SCOPED_TRACE(drag.what);
        PointerDragSash(drag.sash, drag.right ? farRight() : drag.sash->GetScreenPosition().x + 1);
        EXPECT_EQ(drag.minimal->GetSize().x, kMinWidth);
        const wxRect b = browse->GetRect(), v = view->GetRect(), p = property->GetRect();
        EXPECT_GE(b.width, kMinWidth);
        EXPECT_GE(v.width, kMinWidth);
        EXPECT_GE(p.width, kMinWidth);
        // Side by side, none over another, all inside the frame.
        EXPECT_EQ(b.x, 0);
        EXPECT_EQ(v.x, b.GetRight() + 1);
        EXPECT_EQ(p.x, v.GetRight() + 1);
        EXPECT_EQ(p.GetRight(), shell.Frame()->GetClientSize().x - 1);
        for (wxWindow* column : {browse, view, property})
            for (wxWindow* child : column->GetChildren())
                EXPECT_GT(child->GetSize().x, 0) << child->GetName();
    }
    EXPECT_TRUE(shell.Close());
    const std::string text = log.Text();
    EXPECT_EQ(text.find("-CRITICAL"), std::string::npos) << text;
}

TEST(MainFrame, CloseWithPendingChangesAsksWithTheCount)
{
    ShellSession shell;
    GetDb().execDML("insert into FileChange (fileId, typeId) values (1, 43), (1, 44), (2, 43), (3, 47);");
    {
        ModalAnswerer no(wxID_NO);
        EXPECT_FALSE(shell.Close());
        ASSERT_EQ(no.Messages().size(), 1u);
        EXPECT_EQ(no.Messages()[0], "Please confirm|3 files have not been saved...\nYou can also save them next "
                                    "time.\n\ncontinue closing?");
        EXPECT_TRUE(shell.Frame()->IsShown());
    }
    {
        ModalAnswerer yes(wxID_YES);
        EXPECT_TRUE(shell.Close());
        EXPECT_EQ(yes.Messages().size(), 1u);
    }
    shell.Stop();
    // The edits stay for the next run.
    CppSQLite3DB check;
    check.open(ToUtf8(GetCatalogFileName()));
    EXPECT_EQ(check.execScalar("select count(distinct fileId) from FileChange;"), 3);
}

TEST(MainFrame, CloseQuestionClosesOnlyOnAnExplicitYes)
{
    ShellSession shell;
    GetDb().execDML("insert into FileChange (fileId, typeId) values (1, 43);");
    {
        // What Escape or the question's close box answer.
        ModalAnswerer cancel(wxID_CANCEL);
        EXPECT_FALSE(shell.Close());
        EXPECT_EQ(cancel.Messages().size(), 1u);
        ASSERT_NE(shell.Frame(), nullptr);
        EXPECT_TRUE(shell.Frame()->IsShown());
    }
    ModalAnswerer yes(wxID_YES);
    EXPECT_TRUE(shell.Close());
}

TEST(MainFrame, CloseClosesAtOnceWhenThereIsNothingToAsk)
{
    // No pending changes; pending changes but a close that cannot be vetoed;
    // a count that fails (logged, taken as 0).
    enum Case { NothingPending, Forced, CountFails };
    for (Case c : {NothingPending, Forced, CountFails}) {
        SCOPED_TRACE(c);
        ShellSession shell;
        if (c != NothingPending)
            GetDb().execDML("insert into FileChange (fileId, typeId) values (1, 43);");
        if (c == CountFails)
            GetDb().execDML("alter table FileChange rename to FileChangeAway;");
        LogCapture log;
        ModalAnswerer answer(wxID_NO);
        wxWeakRef<wxWindow> frame(shell.Frame());
        shell.Frame()->Close(c == Forced);
        EXPECT_TRUE(PumpEventsUntil([&] { return !frame; }, 3000));
        EXPECT_TRUE(answer.Messages().empty());
        EXPECT_EQ(log.Count("FileChange", wxLOG_Error) > 0, c == CountFails);
        if (c == CountFails)
            GetDb().execDML("alter table FileChangeAway rename to FileChange;");
    }
}

TEST(MainFrame, StatusTextEventFillsTheStatusLine)
{
    ShellSession shell;
    // The view panel's own status line would replace the texts on its next tick.
    dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL))->timer.Stop();
    for (const char* text : {"12 files", ""}) {
        wxCommandEvent* event = new wxCommandEvent(EVT_STATUS_TEXT);
        event->SetString(text);
        wxQueueEvent(shell.Frame(), event);
        PumpEventsFor(50);
        EXPECT_EQ(shell.Frame()->GetStatusBar()->GetStatusText(0), text);
    }
}

// Outside tools (the window benchmark) time the program's answers by its
// status line: each change, once, in UTF-8, stamped within the send and the show.
TEST(MainFrame, StatusLineChangesGoWithTheirTimesToTheNamedEventLog)
{
    const std::string path = ToUtf8(wxGetHomeDir()) + "/events.log";
    setenv("VISTREL_EVENT_LOG", path.c_str(), 1);
    ShellSession shell;
    dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL))->timer.Stop();
    PumpEventsFor(50);
    const auto nowUs = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const long long before = nowUs();
    for (const char* text : {"12 files", "12 files", "(0/3) | Read: 'caf\xC3\xA9.jpg'", "12 files"}) {
        wxCommandEvent* event = new wxCommandEvent(EVT_STATUS_TEXT);
        event->SetString(wxString::FromUTF8(text));
        wxQueueEvent(shell.Frame(), event);
        PumpEventsFor(50);
    }
    const long long after = nowUs();

    std::ifstream in(path);
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const long long at = std::stoll(line.substr(0, space));
        if (at < before)
            continue;  // the session's own start
        EXPECT_LE(at, after) << line;
        texts.push_back(line.substr(space + 1));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"12 files", "(0/3) | Read: 'caf\xC3\xA9.jpg'", "12 files"}));
    unsetenv("VISTREL_EVENT_LOG");
}

TEST(BrowsePanel, FilterPaneTakesTheHeightTheOthersLeave)
{
    ShellSession shell;
    wxWindow* panel = shell.Find(ID_BROWSE_PANEL);
    const int height = panel->GetClientSize().y;
    EXPECT_EQ(ColumnRect(shell, ID_SASH_FOLDER_PANE), wxRect(0, 0, panel->GetClientSize().x, 200));
    EXPECT_EQ(ColumnRect(shell, ID_SASH_SEARCH_PANE).GetTop(), 200);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_SEARCH_PANE).height, 200);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_FILTER_PANE).GetTop(), 400);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_FILTER_PANE).height, height - 400);

    // A shorter window shrinks only the filter pane.
    shell.Frame()->SetSize(1000, 700);
    PumpEventsFor(100);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_FOLDER_PANE).height, 200);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_SEARCH_PANE).height, 200);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_FILTER_PANE).height, panel->GetClientSize().y - 400);

    // Dragging the album pane's sash resizes it; out-of-range drags are ignored.
    wxSashLayoutWindow* folders = wxDynamicCast(shell.Find(ID_SASH_FOLDER_PANE), wxSashLayoutWindow);
    ASSERT_NE(folders, nullptr);
    const FolderPane* folderPane = dynamic_cast<FolderPane*>(shell.Find(ID_FOLDER_PANE));
    ASSERT_NE(folderPane, nullptr);
    // The least height holds the whole tool bar in the focus frame above the window's bottom sash.
    EXPECT_EQ(folders->GetMinimumSizeY(),
              folderPane->toolbarHeight + 2 * folders->GetExtraBorderSize() + folders->GetDefaultBorderSize());
    EXPECT_GE(folderPane->toolbarHeight, 16);
    for (const auto& [status, dragged, expected] :
         {std::tuple{wxSASH_STATUS_OK, 120, 120}, std::tuple{wxSASH_STATUS_OUT_OF_RANGE, 10, 120}}) {
        wxSashEvent event(ID_SASH_FOLDER_PANE, wxSASH_BOTTOM);
        event.SetEventObject(folders);
        event.SetDragStatus(status);
        event.SetDragRect(wxRect(0, 0, folders->GetSize().x, dragged));
        folders->GetEventHandler()->ProcessEvent(event);
        PumpEventsFor(50);
        EXPECT_EQ(ColumnRect(shell, ID_SASH_FOLDER_PANE).height, expected);
        EXPECT_EQ(ColumnRect(shell, ID_SASH_SEARCH_PANE).GetTop(), expected);
    }
}

TEST(MainFrame, ScreenshotShowsTheThreeColumnsAtTheStoredWidths)
{
    WriteConfigLong(PlacementKey("BrowsePanel"), 300);
    WriteConfigLong(PlacementKey("ViewPanel"), 350);
    ShellSession shell;
    MainFrame* frame = shell.Frame();
    const wxString file = SaveScreenshot(frame, "main-window");
    ASSERT_FALSE(file.empty());
    wxImage shot(file, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk());
    ASSERT_EQ(shot.GetSize(), frame->GetSize());

    // A column's sash is a strip of one colour from the top of the client area
    // to the bottom, unlike the panes' contents; it ends at the column's width.
    const wxPoint client = frame->ClientToScreen(wxPoint(0, 0)) - frame->GetScreenPosition();
    const int top = client.y + 2, bottom = client.y + frame->GetClientSize().y - 3;
    auto rgb = [&](int x, int y) { return (shot.GetRed(x, y) << 16) | (shot.GetGreen(x, y) << 8) | shot.GetBlue(x, y); };
    const int background = rgb(client.x + 150, (top + bottom) / 2 - 120);
    auto sashEndsAt = [&](int edge) {
        for (int x = client.x + edge - 8; x <= client.x + edge; ++x) {
            const int colour = rgb(x, top);
            if (colour == background)
                continue;
            bool uniform = true;
            for (int y = top; y <= bottom && uniform; ++y)
                uniform = rgb(x, y) == colour;
            if (uniform)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(sashEndsAt(300));
    EXPECT_TRUE(sashEndsAt(650));
    EXPECT_FALSE(sashEndsAt(200));  // the default widths are not in use
    EXPECT_FALSE(sashEndsAt(700));
    EXPECT_EQ(ColumnRect(shell, ID_SASH_BROWSE).width, 300);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_VIEW).GetLeft(), 300);
    EXPECT_EQ(ColumnRect(shell, ID_SASH_PROPERTY).GetLeft(), 650);
}

TEST(Icons, EveryNamedIconLoadsAndTheFrameCarriesOne)
{
    for (const char* name :
         {"IDR_ADD_ALBUM", "IDR_ALBUM_NORMAL", "IDR_ALBUM_OFFLINE", "IDR_CABINATE", "IDR_CHANGE_MARK", "IDR_COL_DEF",
          "IDR_DELETE_ALBUM", "IDR_FOLDER", "IDR_FOLDER_RECURSIVE", "IDR_LOCK", "IDR_PHOTO_REPORT", "IDR_PHOTO_THUMB",
          "IDR_SAVE_TO_FILE", "IDR_SORT_ASC", "IDR_SORT_DESC", "IDR_WINDOW"}) {
        const wxBitmap icon = LoadIconResource(name);
        ASSERT_TRUE(icon.IsOk()) << name;
        EXPECT_EQ(icon.GetSize(), wxSize(16, 16)) << name;
    }
    EXPECT_EQ(LoadIconResource("IDR_FRAME").GetSize(), wxSize(32, 32));
    EXPECT_FALSE(LoadIconResource("IDR_NO_SUCH_ICON").IsOk());
    ShellSession shell;
    EXPECT_TRUE(shell.Frame()->GetIcon().IsOk());
}
