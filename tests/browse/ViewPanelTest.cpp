// The view panel: stored settings, view mode, re-fetch and sort of the list,
// the status line and the export of the selected files.
#include "ViewTestUtil.h"

#include <browse/ReportView.h>
#include <browse/ToolButton.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <catalog/Settings.h>
#include <metadata/Properties.h>
#include <query/Hawk.h>
#include <support/TestSupport.h>
#include <workers/ImagePool.h>

#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/toolbar.h>

using namespace view_test;
using namespace metaio_test;
using testing_support::FileExists;
using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;
using testing_support::ReadFile;

namespace {

class PanelTest : public ViewPanelTest {
public:
    // A new panel in place of the fixture's, reading the stored settings.
    void RecreatePanel(const std::function<void()>& between = {})
    {
        panel->Destroy();
        if (between)
            between();
        panel = new ViewPanel(middle);
        middle->GetSizer()->Add(panel, 1, wxEXPAND);
        middle->Layout();
        PumpEventsFor(50);
    }
    void Tool(int id, bool checked = true)
    {
        wxCommandEvent event(wxEVT_TOOL, id);
        event.SetInt(checked);
        event.SetEventObject(panel->GetToolBar());
        panel->GetToolBar()->GetEventHandler()->ProcessEvent(event);
    }
    wxUpdateUIEvent ToolState(int id)
    {
        wxUpdateUIEvent event(id);
        event.SetEventObject(panel->GetToolBar());
        panel->GetToolBar()->GetEventHandler()->ProcessEvent(event);
        return event;
    }
    // An album of kFiles, enough for both views to scroll, per case of the
    // table, in the thumbnail (0) or report view (1).
    static constexpr int kFiles = 45;
    void RefreshCases(int mode);
    void PlaceCases(int mode);
    // Where each file on screen is drawn: the top-left corner of its cell or
    // row in the view's client area, by file id.
    std::map<int64_t, wxPoint> OnScreen(int mode)
    {
        std::map<int64_t, wxPoint> at;
        const wxRect client(panel->currentView->GetClientSize());
        for (int i = 0; i < Data().Size(); ++i) {
            wxRect r;
            if (mode == 0)
                r = wxRect(Thumb()->CalcScrolledPosition(Thumb()->CellPosition(i)),
                           wxSize(g_thumbSize + 2, g_thumbSize + 2));
            else if (!panel->reportView->GetItemRect(i, r))
                continue;
            if (r.Intersects(client))
                at[Data().GetFileId(i)] = r.GetPosition();
        }
        return at;
    }
    void SetMake(int64_t fileId, const std::string& make)
    {
        Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(fileId) + ",39,'" + make +
             "');");
    }
};

// Cancels the file selector of an export and answers its message boxes.
class ExportAnswer : public wxModalDialogHook {
public:
    ExportAnswer() { Register(); }
    ~ExportAnswer() override { Unregister(); }
    int Enter(wxDialog* dialog) override
    {
        if (wxFileDialog* files = dynamic_cast<wxFileDialog*>(dialog)) {
            ++selectors;
            title = files->GetMessage();
            folder = files->GetDirectory();
            return wxID_CANCEL;
        }
        if (wxMessageDialog* box = dynamic_cast<wxMessageDialog*>(dialog))
            messages.push_back(box->GetTitle() + "|" + box->GetMessage());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

    int selectors = 0;
    wxString title;
    wxString folder;
    std::vector<wxString> messages;
};

}  // namespace

TEST_F(PanelTest, StoredThumbnailSizeAndModeAreReadWithTheirLimits)
{
    struct Case {
        long size, mode;
        int expectSize, expectMode;
    };
    const Case cases[] = {{63, 2, 120, 0}, {1025, -1, 120, 0}, {64, 1, 64, 1}, {1024, 0, 1024, 0}, {300, 1, 300, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << "/" << c.mode);
        RecreatePanel([&] {
            WriteConfigLong("/unconfigurable/last/View/ThumbSize", c.size);
            WriteConfigLong("/unconfigurable/last/View/Mode", c.mode);
        });
        EXPECT_EQ(g_thumbSize, c.expectSize);
        EXPECT_EQ(panel->mode, c.expectMode);
        EXPECT_EQ(panel->currentView, c.expectMode ? static_cast<wxWindow*>(panel->reportView)
                                                   : static_cast<wxWindow*>(panel->thumbView));
        EXPECT_NE(panel->thumbView->IsShown(), c.expectMode == 1);
        EXPECT_EQ(panel->reportView->IsShown(), c.expectMode == 1);
    }
    // Written back when the panel goes.
    g_thumbSize = 200;
    panel->SetViewMode(1);
    RecreatePanel();
    EXPECT_EQ(ReadConfigLong("/unconfigurable/last/View/ThumbSize", 0), 200);
    EXPECT_EQ(ReadConfigLong("/unconfigurable/last/View/Mode", 0), 1);
}

TEST_F(PanelTest, ViewModeToolsSwitchTheViewAndTheirStates)
{
    LoadAlbum(3);
    EXPECT_TRUE(ToolState(ID_THUMB_MODE).GetChecked());
    EXPECT_TRUE(ToolState(ID_THUMB_SIZE).GetEnabled());
    EXPECT_FALSE(ToolState(ID_CUSTOMIZE).GetEnabled());
    Tool(ID_REPORT_MODE);
    PumpEventsFor(50);
    EXPECT_EQ(panel->mode, 1);
    EXPECT_TRUE(panel->reportView->IsShown());
    EXPECT_FALSE(panel->thumbView->IsShown());
    EXPECT_EQ(panel->GetSizer()->GetItem(panel->reportView) != nullptr, true);
    EXPECT_EQ(panel->GetSizer()->GetItem(panel->thumbView), nullptr);
    EXPECT_EQ(panel->reportView->GetItemCount(), 3) << "shown again, the view takes over the list";
    EXPECT_TRUE(ToolState(ID_REPORT_MODE).GetChecked());
    EXPECT_FALSE(ToolState(ID_THUMB_MODE).GetChecked());
    EXPECT_FALSE(ToolState(ID_THUMB_SIZE).GetEnabled());
    EXPECT_TRUE(ToolState(ID_CUSTOMIZE).GetEnabled());
    // The active mode's tool again changes nothing.
    Tool(ID_REPORT_MODE);
    EXPECT_EQ(panel->currentView, panel->reportView);
    Tool(ID_THUMB_MODE);
    EXPECT_EQ(panel->currentView, panel->thumbView);
    EXPECT_TRUE(panel->thumbView->IsShown());

    // The slider sets the thumbnail size once a move ends.
    wxSlider* slider = wxDynamicCast(panel->FindWindow(ID_THUMB_SIZE), wxSlider);
    ASSERT_NE(slider, nullptr);
    slider->SetValue(300);
    wxScrollEvent changed(wxEVT_SCROLL_CHANGED, ID_THUMB_SIZE, 300);
    changed.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(changed);
    EXPECT_EQ(g_thumbSize, 300);
    EXPECT_EQ(panel->thumbView->GetCols(), panel->thumbView->GetClientSize().GetWidth() / 304);
}

TEST_F(PanelTest, SortFieldAndDirectionRefetchTheListAndEmptyTheSelection)
{
    LoadAlbum(5);
    const std::vector<int64_t> byName = Data().fileIds[0];
    SetMake(byName[0], "Nikon");
    SetMake(byName[1], "Canon");
    SetMake(byName[3], "Leica");
    SetState({1, 2}, 3, 1);
    Data().firstVisible[0] = 0;

    wxComboBox* combo = wxDynamicCast(panel->FindWindow(ID_SORT_FIELD), wxComboBox);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), Properties::GetNames().size());
    wxCommandEvent choose(wxEVT_COMBOBOX, ID_SORT_FIELD);
    choose.SetString("Make");
    choose.SetEventObject(combo);
    combo->GetEventHandler()->ProcessEvent(choose);
    EXPECT_EQ(Data().orderBy[0], "Make");
    // Without the field first, then by value.
    EXPECT_EQ(Data().fileIds[0], (std::vector<int64_t>{byName[2], byName[4], byName[1], byName[3], byName[0]}));
    EXPECT_TRUE(Data().Selects().empty());
    EXPECT_TRUE(Data().selectChanged);
    EXPECT_EQ(Data().firstVisible[0], -1);
    EXPECT_EQ(Data().lastVisible[0], -1);
    EXPECT_EQ(Data().Focus(), 3);
    EXPECT_EQ(Data().Anchor(), 1);

    SetState({0}, 0, 0);
    Tool(ID_SORT_DESC);
    EXPECT_FALSE(Data().orderAsc[0]);
    EXPECT_EQ(Data().fileIds[0], (std::vector<int64_t>{byName[0], byName[3], byName[1], byName[2], byName[4]}));
    EXPECT_TRUE(Data().Selects().empty());
    EXPECT_TRUE(ToolState(ID_SORT_DESC).GetChecked());
    EXPECT_FALSE(ToolState(ID_SORT_ASC).GetChecked());
    Tool(ID_SORT_ASC);
    EXPECT_TRUE(Data().orderAsc[0]);

    // The combo follows the sort field, found without regard to case.
    Data().orderBy[0] = "file size";
    ToolState(ID_SORT_FIELD);
    EXPECT_EQ(combo->GetStringSelection(), "File Size");
}

// The tool bar's tools are controls that the keyboard reaches: Tab goes from
// the view through them, and Space or Enter acts as the tool's click.
TEST_F(PanelTest, ToolBarButtonsAreKeyStopsThatKeysClick)
{
    LoadAlbum(3);
    const auto byId = [&](int id) { return panel->GetToolBar()->FindWindow(id); };
    const std::vector<wxWindow*> stops = panel->KeyStops();
    const std::vector<wxWindow*> expected{panel->currentView,  byId(ID_THUMB_MODE), byId(ID_REPORT_MODE),
                                          byId(ID_THUMB_SIZE), byId(ID_SORT_FIELD), byId(ID_SORT_ASC),
                                          byId(ID_SORT_DESC),  byId(ID_CUSTOMIZE),  byId(ID_EXPORT)};
    EXPECT_EQ(stops, expected);
    for (wxWindow* stop : stops)
        EXPECT_NE(stop, nullptr);
    const auto press = [](wxWindow* window, int key) {
        wxKeyEvent down(wxEVT_KEY_DOWN);
        down.m_keyCode = key;
        down.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(down);
        wxTheApp->ProcessIdle();
    };
    const auto checked = [&](int id) { return static_cast<ToolButton*>(byId(id))->IsChecked(); };
    PumpEventsFor(50);
    EXPECT_TRUE(checked(ID_THUMB_MODE));
    EXPECT_FALSE(checked(ID_REPORT_MODE));
    EXPECT_TRUE(checked(ID_SORT_ASC));
    EXPECT_FALSE(byId(ID_CUSTOMIZE)->IsEnabled()) << "greyed in the thumbnail view";

    const std::vector<int64_t> ascending = Data().fileIds[0];
    press(byId(ID_SORT_DESC), WXK_SPACE);
    EXPECT_FALSE(Data().orderAsc[0]);
    EXPECT_EQ(Data().fileIds[0], std::vector<int64_t>(ascending.rbegin(), ascending.rend()));
    EXPECT_TRUE(checked(ID_SORT_DESC));
    EXPECT_FALSE(checked(ID_SORT_ASC));
    // A radio button clicked again stays chosen.
    press(byId(ID_SORT_DESC), WXK_RETURN);
    EXPECT_FALSE(Data().orderAsc[0]);
    EXPECT_TRUE(checked(ID_SORT_DESC));
    press(byId(ID_SORT_ASC), WXK_NUMPAD_ENTER);
    EXPECT_TRUE(Data().orderAsc[0]);

    // A greyed button takes no key; other keys pass on.
    bool customized = false;
    panel->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { customized = true; e.Skip(); }, ID_CUSTOMIZE);
    press(byId(ID_CUSTOMIZE), WXK_SPACE);
    EXPECT_FALSE(customized);
    press(byId(ID_REPORT_MODE), 'A');
    EXPECT_EQ(panel->mode, 0);
    press(byId(ID_REPORT_MODE), WXK_SPACE);
    EXPECT_EQ(panel->mode, 1);
    EXPECT_TRUE(checked(ID_REPORT_MODE));
    EXPECT_FALSE(checked(ID_THUMB_MODE));
    EXPECT_TRUE(byId(ID_CUSTOMIZE)->IsEnabled());
    EXPECT_FALSE(byId(ID_THUMB_SIZE)->IsEnabled());
    EXPECT_EQ(panel->KeyStops().front(), panel->reportView);
}

// A tool button that greys out while it has the focus hands the focus on
// (GTK would leave no control focused, and the next keys would go nowhere):
// Export, the last, to Columns before it when Select All and Invert Selection
// empty the selection; Columns, when the view turns to thumbnails, to the
// view shown, which takes the keyboard.
TEST_F(PanelTest, AToolButtonGreyingWhileFocusedHandsTheFocusOn)
{
    LoadAlbum(3);
    const auto byId = [&](int id) { return panel->GetToolBar()->FindWindow(id); };
    struct Case {
        const char* what;
        int button;
        std::function<void()> greying;
        std::function<wxWindow*()> next;
    };
    const Case cases[] = {
        {"Columns", ID_CUSTOMIZE, [&] { Tool(ID_THUMB_MODE); }, [&] { return panel->currentView; }},
        {"Export", ID_EXPORT,
         [&] {
             MenuCommand(wxID_SELECTALL);
             MenuCommand(ID_INVERT_SELECTION);
         },
         [&] { return byId(ID_CUSTOMIZE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tool(ID_REPORT_MODE);
        SetState({0, 1}, 1, 0);
        wxWindow* button = byId(c.button);
        ASSERT_TRUE(PumpEventsUntil([&] { return button->IsEnabled() && byId(ID_EXPORT)->IsEnabled(); }));
        button->SetFocus();
        ASSERT_TRUE(PumpEventsUntil([&] { return wxWindow::FindFocus() == button; }));
        c.greying();
        ASSERT_TRUE(PumpEventsUntil([&] { return !button->IsEnabled(); }));
        PumpEventsFor(100);
        EXPECT_EQ(wxWindow::FindFocus(), c.next());
    }
}

TEST_F(PanelTest, MarkedListAndQueryUpdatesChooseTheSource)
{
    LoadAlbum(4);
    wxCommandEvent mark(wxEVT_MENU, ID_MARKED_LIST);
    mark.SetInt(1);
    mark.SetEventObject(panel->GetToolBar());
    panel->GetToolBar()->GetEventHandler()->ProcessEvent(mark);
    EXPECT_EQ(Data().currentSource, 1);
    EXPECT_EQ(Data().Size(), 0);
    EXPECT_TRUE(ToolState(ID_MARKED_LIST).GetChecked());
    // The marked list is never filled; the next query run shows the filtered list again.
    Hawk::Instance()->SetFolders({folderId}, true);
    ASSERT_TRUE(PumpEventsUntil([&] { return Data().currentSource == 0 && Data().Size() == 4; }));
}

// The query run again while an album is read (as the album tree does when
// reads land in the chosen folders): files come and go around what the user
// chose.
void PanelTest::RefreshCases(int mode)
{
    struct Case {
        const char* name;
        std::set<int> selection;
        int focus;
        int first;  // the first item on screen
        std::vector<int> removed;
        int added;  // files named before the album's, so above everything
        std::set<std::string> expectSelected;
        std::string expectFocus;  // the focused file, or "#n" for index n
        std::string expectFirst;  // likewise; each at the start of a thumbnail row
        bool expectPublished;
        std::string expectShown;  // the file the property panel is sent, "" for -1
    };
    const std::vector<Case> cases = {
        {"the same list", {4, 5}, 8, 6, {}, 0, {"p04", "p05"}, "p08", "p06", false, ""},
        {"files added above a focus on screen", {7, 8}, 8, 6, {}, 3, {"p07", "p08"}, "p08", "p06", false, ""},
        {"files added above, the focus off screen", {1}, 1, 6, {}, 3, {"p01"}, "p01", "p06", false, ""},
        {"an unselected focus follows its file", {1}, 7, 6, {}, 3, {"p01"}, "p07", "p06", false, ""},
        {"files that were not selected left", {4, 13}, 13, 12, {0, 2, 7}, 0, {"p04", "p13"}, "p13", "p12", false, ""},
        {"some selected files left", {4, 5, 9}, 9, 6, {5, 9}, 4, {"p04"}, "#9", "p06", true, "p04"},
        {"all selected files left", {2, 3}, 3, 6, {2, 3, 4}, 0, {}, "#3", "p06", true, ""},
    };
    int updates = 0;
    panel->Bind(EVT_HAWK_UPDATED, [&](wxCommandEvent& e) {
        ++updates;
        e.Skip();
    });
    g_thumbSize = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (mode ? "report view: " : "thumbnail view: ") << c.name);
        panel->SetViewMode(mode);
        const std::vector<std::string> files = LoadAlbum(kFiles);
        // Not the list of the case before, of the same length.
        ASSERT_TRUE(
            PumpEventsUntil([&] { return Data().Size() == kFiles && Data().GetFileId(0) == FileId(files[0]); }));
        if (mode == 0) {
            ASSERT_EQ(Thumb()->GetCols(), 3) << "the cases assume 3 columns";
        }
        fileSelected.clear();
        SetState(c.selection, c.focus, c.focus);
        Data().MarkSelectChanged();
        // On screen from the first item, as the user scrolled.
        if (mode == 0) {
            Thumb()->Scroll(0, (Thumb()->CellPosition(c.first).y + 9) / 10);
            ASSERT_TRUE(PumpEventsUntil([&] { return Data().firstVisible[0] == c.first; }));
        } else {
            panel->reportView->EnsureVisible(kFiles - 1);
            panel->reportView->EnsureVisible(c.first);
            ASSERT_EQ(panel->reportView->GetTopItem(), c.first);
        }
        ASSERT_TRUE(PumpEventsUntil([&] { return !Data().selectChanged && !fileSelected.empty(); }));
        fileSelected.clear();

        for (int k : c.removed)
            Folder::DeleteFileW(FromUtf8(files[static_cast<size_t>(k)]));
        for (int k = 0; k < c.added; ++k) {
            const std::string added = albumDir + "/a" + std::to_string(k) + ".jpg";
            MakePhoto(added, 64, 48, 10);
            ASSERT_GT(CatalogueFile(added, folderId), 0);
        }
        const int before = updates;
        Hawk::Instance()->SetFolders({folderId}, true);
        ASSERT_TRUE(PumpEventsUntil([&] { return updates > before; }));
        ASSERT_EQ(Data().Size(), kFiles - static_cast<int>(c.removed.size()) + c.added);

        const auto nameOf = [&](int index) {
            const wxString full = Folder::GetFileFromId(Data().GetFileId(index));
            return ToUtf8(full.AfterLast('/').BeforeLast('.'));
        };
        const auto indexOf = [&](const std::string& name) {
            if (name[0] == '#')
                return std::stoi(name.substr(1));
            for (int i = 0; i < Data().Size(); ++i)
                if (nameOf(i) == name)
                    return i;
            return -2;
        };
        std::set<std::string> selected;
        for (int i : Data().Selects())
            selected.insert(nameOf(i));
        EXPECT_EQ(selected, c.expectSelected);
        EXPECT_EQ(Data().Focus(), indexOf(c.expectFocus));
        const int first = indexOf(c.expectFirst);
        EXPECT_EQ(Data().firstVisible[0], first);
        // Where the view is on screen.
        PumpEventsFor(50);
        if (mode == 0) {
            int top = 0, bottom = 0;
            Thumb()->GetVisibleRange(top, bottom);
            EXPECT_EQ(top / Thumb()->GetCols(), first / Thumb()->GetCols());
        } else {
            EXPECT_EQ(panel->reportView->GetTopItem(), first);
        }

        // The catalog and the property panel hold the selection kept.
        std::set<int64_t> expectIds;
        for (int i : Data().Selects())
            expectIds.insert(Data().GetFileId(i));
        if (c.expectPublished)
            ASSERT_TRUE(PumpEventsUntil([&] { return !fileSelected.empty(); }));
        else
            PumpEventsFor(600);  // a tick of the timer
        EXPECT_FALSE(Data().selectChanged);
        const std::vector<int64_t> published = FileSelectIds();
        EXPECT_EQ(std::set<int64_t>(published.begin(), published.end()), expectIds);
        if (c.expectPublished) {
            ASSERT_EQ(fileSelected.size(), 1u);
            EXPECT_EQ(fileSelected[0], c.expectShown.empty() ? -1 : Data().GetFileId(indexOf(c.expectShown)));
        } else {
            EXPECT_TRUE(fileSelected.empty()) << "the property panel is not rebuilt for the same selection";
        }
        fileSelected.clear();
    }
}

TEST_F(PanelTest, AQueryRunAgainKeepsTheThumbnailSelectionFocusAndScrollOnTheFilesStillListed)
{
    RefreshCases(0);
}

TEST_F(PanelTest, AQueryRunAgainKeepsTheReportSelectionFocusAndScrollOnTheFilesStillListed)
{
    RefreshCases(1);
}

// An album read while the user looks at the middle of the list: files come
// in above (and below) what is on screen, one refresh after another.
void PanelTest::PlaceCases(int mode)
{
    struct Refresh {
        int rowsAbove;   // whole rows of the view (a row of cells, a line)
        int filesAbove;  // and single files, named before every other
        int filesBelow;  // named after every other
    };
    struct Case {
        const char* name;
        bool focusOnScreen;
        int intoRow;  // pixels the view is scrolled into its top row (a thumbnail row's)
        std::vector<Refresh> refreshes;
        // Only the focused file keeps its place: the cells after it move on
        // in the grid when the files added fill no whole row.
        bool onlyFocusInGrid;
    };
    const std::vector<Case> cases = {
        {"a row above, the focus off screen", false, 0, {{1, 0, 0}}, false},
        {"a row above in each of five refreshes, the view partway into a row", true, 37,
         {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, false},
        {"the same with the focus off screen", false, 37, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, false},
        {"rows above and files below at once", true, 0, {{2, 0, 5}, {1, 0, 3}}, false},
        {"single files above, the focus on screen", true, 0, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}, true},
    };
    int updates = 0;
    panel->Bind(EVT_HAWK_UPDATED, [&](wxCommandEvent& e) {
        ++updates;
        e.Skip();
    });
    panel->SetViewMode(mode);
    g_thumbSize = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (mode ? "report view: " : "thumbnail view: ") << c.name);
        const std::vector<std::string> files = LoadAlbum(kFiles);
        ASSERT_TRUE(
            PumpEventsUntil([&] { return Data().Size() == kFiles && Data().GetFileId(0) == FileId(files[0]); }));
        int perRow = 1, topRow = 4;
        if (mode == 0) {
            // A row pitch that the 10-pixel scroll unit cannot follow exactly
            // (the gaps take the width the cells leave, so the pitch moves
            // by about a quarter of the edge's steps).
            for (g_thumbSize = 300; g_thumbSize > 250; --g_thumbSize) {
                Thumb()->RefreshView();
                const int pitch = Thumb()->CellPosition(Thumb()->GetCols()).y - Thumb()->CellPosition(0).y;
                if (Thumb()->GetCols() == 3 && pitch % 10 >= 3 && pitch % 10 <= 7)
                    break;
            }
            ASSERT_GT(g_thumbSize, 250);
            perRow = Thumb()->GetCols();
            ASSERT_EQ(perRow, 3) << "the cases assume 3 columns";
            Thumb()->Scroll(0, (Thumb()->CellPosition(topRow * perRow).y + c.intoRow + 9) / 10);
            ASSERT_TRUE(PumpEventsUntil([&] { return Data().firstVisible[0] == topRow * perRow; }));
        } else {
            // Lines scroll whole: the report view is never partway into one.
            panel->reportView->EnsureVisible(kFiles - 1);
            panel->reportView->EnsureVisible(topRow);
            ASSERT_EQ(panel->reportView->GetTopItem(), topRow);
        }
        const int focus = c.focusOnScreen ? (topRow + 1) * perRow + 1 : 0;
        SetState({focus}, focus, focus);
        const int64_t focusId = Data().GetFileId(focus);
        PumpEventsFor(50);
        const std::map<int64_t, wxPoint> before = OnScreen(mode);
        ASSERT_GT(before.size(), 3u);
        ASSERT_EQ(before.count(focusId), c.focusOnScreen ? 1u : 0u);

        int added = 0, size = kFiles;
        // Files above sort before every earlier one ("a999", "a998", ...),
        // files below after ("z000", ...).
        const auto add = [&](bool above) {
            char name[32];
            snprintf(name, sizeof name, "/%c%03d.jpg", above ? 'a' : 'z', above ? 999 - added : added);
            ++added;
            MakePhoto(albumDir + name, 64, 48, 10);
            ASSERT_GT(CatalogueFile(albumDir + name, folderId), 0);
        };
        for (const Refresh& r : c.refreshes) {
            const int above = r.rowsAbove * perRow + r.filesAbove;
            for (int k = 0; k < above; ++k)
                add(true);
            for (int k = 0; k < r.filesBelow; ++k)
                add(false);
            size += above + r.filesBelow;
            const int was = updates;
            Hawk::Instance()->SetFolders({folderId}, true);
            ASSERT_TRUE(PumpEventsUntil([&] { return updates > was; }));
            ASSERT_EQ(Data().Size(), size);
            PumpEventsFor(50);
        }
        EXPECT_EQ(Data().GetFileId(Data().Focus()), focusId) << "the focus follows its file";
        EXPECT_EQ(Data().Selects(), std::set<int>{Data().Focus()});

        const std::map<int64_t, wxPoint> after = OnScreen(mode);
        // The scroll unit of the grid is 10 pixels: a place within less than one.
        const int slack = mode == 0 ? 9 : 0;
        for (const auto& [id, at] : before) {
            if (c.onlyFocusInGrid && mode == 0 && id != focusId)
                continue;
            const auto now = after.find(id);
            if (now == after.end()) {
                ADD_FAILURE() << "file " << id << " left the screen, from " << at.x << "," << at.y;
                continue;
            }
            EXPECT_NEAR(now->second.y, at.y, slack) << "file " << id << (id == focusId ? " (the focus)" : "");
            if (!c.onlyFocusInGrid) {
                EXPECT_EQ(now->second.x, at.x) << "file " << id;
            }
        }
    }
}

TEST_F(PanelTest, RowsAddedAboveKeepTheThumbnailsOnScreenInPlace) { PlaceCases(0); }

TEST_F(PanelTest, RowsAddedAboveKeepTheReportRowsOnScreenInPlace) { PlaceCases(1); }

TEST_F(PanelTest, StatusLineCountsBothQueues)
{
    LoadAlbum(5);
    SetState({}, -1, 0);
    EXPECT_EQ(panel->BuildStatusText(), "(0/5) | Read:, 0 remaining, 0 done, 0 failed | Save:, 0 remaining, 0 done, 0 failed");

    const std::pair<const char*, int> reads[] = {{"/a/q1.jpg", 1}, {"/a/q2.jpg", 2}, {"/a/run ning.jpg", 3},
                                                 {"/a/d1.jpg", 4}, {"/a/d2.jpg", 4}, {"/a/f.jpg", 5},
                                                 {"/a/odd.jpg", 9}};
    for (const auto& r : reads)
        Exec(std::string("insert into FileRead (fullName,status,time) values ('") + r.first + "'," +
             std::to_string(r.second) + ",0);");
    // Neither done nor waiting: no status, or one the queue never gives.
    Exec("insert into FileRead (fullName,status,time) values ('/a/none.jpg',null,0),('/a/zero.jpg',0,0);");
    const std::vector<int64_t>& ids = Data().fileIds[0];
    const std::pair<int64_t, int> saves[] = {{ids[0], 1}, {ids[1], 3}, {ids[2], 4}, {ids[3], 5}, {ids[4], 5}};
    for (const auto& s : saves)
        Exec("insert into FileSave (fileId,status,time) values (" + std::to_string(s.first) + "," +
             std::to_string(s.second) + ",0);");
    SetState({1, 4}, 4, 1);
    const wxString expected =
        "(2/5) | Read:'run ning.jpg', 2 remaining, 2 done, 1 failed | Save:'p01.jpg', 1 remaining, 1 done, 2 failed";
    EXPECT_EQ(panel->BuildStatusText(), expected);
    // The timer sends it to the main frame on every tick.
    statusTexts.clear();
    ASSERT_TRUE(PumpEventsUntil([&] { return statusTexts.size() >= 2; }, 3000));
    EXPECT_EQ(statusTexts.back(), expected);
}

TEST_F(PanelTest, ExportWritesTheSelectedFilesAsDelimitedUtf8LinesWithCrLf)
{
    LoadAlbum(4);
    const std::vector<int64_t>& ids = Data().fileIds[0];
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(ids[1]) +
         ",43,'Sea|side caf\xc3\xa9');");
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(ids[3]) + ",43,'two\nlines');");
    SetState({1, 2, 3}, 1, 1);
    EXPECT_TRUE(ToolState(ID_EXPORT).GetEnabled());

    // The tool asks for the file in the folder of the last export; cancelled, it writes nothing.
    WriteConfigString("/unconfigurable/last/export_path", "/nowhere/else");
    {
        ExportAnswer cancel;
        Tool(ID_EXPORT);
        EXPECT_EQ(cancel.selectors, 1);
        EXPECT_EQ(cancel.title, "Export Selected to File");
        EXPECT_EQ(cancel.folder, "/nowhere/else");
        EXPECT_EQ(ReadConfigString("/unconfigurable/last/export_path", ""), "/nowhere/else");
    }
    // A file that cannot be opened: a message, the folder not stored.
    const std::string dir = MakeTempDir("export");
    {
        ExportAnswer bad;
        EXPECT_FALSE(panel->ExportSelected(FromUtf8(dir + "/missing/x.txt")));
        EXPECT_EQ(bad.messages, std::vector<wxString>{"Message|Failed to open file"});
        EXPECT_EQ(ReadConfigString("/unconfigurable/last/export_path", ""), "/nowhere/else");
    }
    // The chosen file, as the selector hands it over.
    const std::string out = dir + "/selected.txt";
    ASSERT_TRUE(panel->ExportSelected(FromUtf8(out)));
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/export_path", ""), FromUtf8(dir));

    const std::string bytes = ReadFile(out);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_NE(bytes.substr(0, 3), "\xef\xbb\xbf") << "no byte-order mark";
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
        if (bytes[k] == '\n') {
            ASSERT_GT(k, 0u);
            EXPECT_EQ(bytes[k - 1], '\r') << "bare line feed at " << k;
            lines.push_back(bytes.substr(start, k - 1 - start));
            start = k + 1;
        }
    }
    EXPECT_EQ(start, bytes.size()) << "the last line ends with CR LF";
    // Header, three files, and the line break inside the last title.
    ASSERT_EQ(lines.size(), 5u);
    std::string header;
    for (const wxString& n : Properties::GetNames())
        header += (header.empty() ? "" : "|") + ToUtf8(n);
    EXPECT_EQ(lines[0], header);
    const size_t fields = Properties::GetNames().size();
    auto count = [](const std::string& line) { return static_cast<size_t>(std::count(line.begin(), line.end(), '|')) + 1; };
    EXPECT_EQ(lines[1].substr(0, 8), "p01.jpg|");
    EXPECT_NE(lines[1].find("|Sea|side caf\xc3\xa9|"), std::string::npos);
    EXPECT_EQ(count(lines[1]), fields + 1) << "a value with the delimiter adds a column";
    EXPECT_EQ(lines[2].substr(0, 8), "p02.jpg|");
    EXPECT_EQ(count(lines[2]), fields);
    EXPECT_EQ(lines[3].substr(0, 8), "p03.jpg|");
    EXPECT_EQ(lines[3].substr(lines[3].size() - 4), "|two");
    EXPECT_EQ(lines[4].substr(0, 6), "lines|");
}

TEST_F(PanelTest, ExportWritesOneCrLfForEachLineBreakInsideAValue)
{
    struct Case {
        const char* title;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"a\r\nb", "a\r\nb"},
        {"a\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\r\n\r\nb\n", "a\r\n\r\nb\r\n"},
    };
    LoadAlbum(static_cast<int>(cases.size()));
    const std::vector<int64_t>& ids = Data().fileIds[0];
    for (size_t k = 0; k < cases.size(); ++k)
        Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(ids[k]) + ",43,'" +
             cases[k].title + "');");
    const std::string dir = MakeTempDir("export");
    for (size_t k = 0; k < cases.size(); ++k) {
        SetState({static_cast<int>(k)}, static_cast<int>(k), static_cast<int>(k));
        const std::string out = dir + "/one.txt";
        ASSERT_TRUE(panel->ExportSelected(FromUtf8(out)));
        const std::string bytes = ReadFile(out);
        const std::string value = std::string("|") + cases[k].written + "|";
        EXPECT_NE(bytes.find(value), std::string::npos) << k << ": " << bytes;
        EXPECT_EQ(bytes.find("\r\r"), std::string::npos) << k;
    }
}
