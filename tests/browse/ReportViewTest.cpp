// The report list in a real window on a real catalog: cell texts from the
// catalog, the change mark, sorting by a heading click, the columns stored
// between runs, the rearrange dialog, the row colours and the keys.
#include "ReportTestUtil.h"
#include "ViewTestUtil.h"

#include <browse/ReportView.h>
#include <catalog/Events.h>
#include <catalog/Settings.h>
#include <editing/PropertyPool.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/rearrangectrl.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

using namespace view_test;
using namespace metaio_test;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

namespace {

constexpr int kMake = 39;
constexpr int kTitle = 43;

// Reaches the list's protected row-colour callback.
struct AttrAccess : ReportView {
    using ReportView::OnGetItemAttr;
};

ColOrder Cols(std::initializer_list<std::pair<const char*, bool>> list, int width = 90)
{
    ColOrder order;
    for (const auto& [name, shown] : list) {
        ColOrderItem item;
        item.name = name;
        item.width = width;
        item.shown = shown;
        order.push_back(item);
    }
    return order;
}

std::vector<wxString> Names(const ColOrder& order, bool shownOnly)
{
    std::vector<wxString> names;
    for (const ColOrderItem& c : order)
        if (c.shown || !shownOnly)
            names.push_back(c.name);
    return names;
}

class ReportViewTest : public ViewPanelTest {
public:
    void SetUp() override
    {
        StoreReportCols({{"File Name", 90, true}, {"Make", 90, true}, {"Title", 90, true}});
        ViewPanelTest::SetUp();
        panel->SetViewMode(1);
        PumpEventsFor(50);
    }
    ReportView* Report() { return panel->reportView; }

    // Three photos: p00 "Nikon", p01 "Canon", p02 without a make.
    void LoadMakes()
    {
        files = LoadAlbum(3);
        Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(FileId(files[0])) + "," +
             std::to_string(kMake) + ",'Nikon');");
        Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(FileId(files[1])) + "," +
             std::to_string(kMake) + ",'Canon');");
        Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(FileId(files[1])) + "," +
             std::to_string(kTitle) + ",'Harbour ''at'' dawn');");
        Report()->RefreshView();
        PropertyPool::GetStopWatch().Start(1000);  // the next read starts afresh
    }
    wxString Cell(int row, int column)
    {
        PropertyPool::GetStopWatch().Start(1000);
        return Report()->GetItemText(row, column);
    }
    std::vector<wxString> Column(int column)
    {
        std::vector<wxString> texts;
        for (int i = 0; i < Data().Size(); ++i)
            texts.push_back(Cell(i, column));
        return texts;
    }
    void HeadingClick(int column)
    {
        wxListEvent event(wxEVT_LIST_COL_CLICK, ID_REPORT_VIEW);
        event.m_col = column;
        event.SetEventObject(Report());
        Report()->GetEventHandler()->ProcessEvent(event);
    }
    void Char(int keyCode, bool shift = false)
    {
        wxKeyEvent event(wxEVT_CHAR);
        event.m_keyCode = keyCode;
        event.SetShiftDown(shift);
        event.SetEventObject(Report());
        Report()->GetEventHandler()->ProcessEvent(event);
    }
    // The list's inner window, which receives the mouse.
    wxWindow* Rows()
    {
        // The other child is the heading row, less high.
        wxWindow* rows = nullptr;
        for (wxWindow* child : Report()->GetChildren())
            if (!rows || child->GetSize().GetHeight() > rows->GetSize().GetHeight())
                rows = child;
        return rows;
    }
    // A point of row index, as the inner window reports it.
    wxPoint RowPoint(int index)
    {
        for (int y = 0; y < 400; ++y)
            if (Report()->HitTest(20, y) == index)
                return wxPoint(20, y + 2);
        return wxPoint(-1, -1);
    }

    std::vector<std::string> files;
};

TEST_F(ReportViewTest, CellsShowTheFieldsOfEachFileAndMarkPendingChanges)
{
    LoadMakes();
    ASSERT_EQ(Report()->GetColumnCount(), 3);
    EXPECT_EQ(Report()->GetItemCount(), 3);
    EXPECT_EQ(Report()->GetColName(1), "Make");
    const int row1 = static_cast<int>(std::find(Data().fileIds[0].begin(), Data().fileIds[0].end(), FileId(files[1])) -
                                      Data().fileIds[0].begin());
    EXPECT_EQ(Cell(row1, 0), "p01.jpg");
    EXPECT_EQ(Cell(row1, 1), "Canon");
    EXPECT_EQ(Cell(row1, 2), "Harbour 'at' dawn");
    const int row2 = row1 == 2 ? 0 : 2;
    EXPECT_EQ(Cell(row2, 1), "");

    // A pending change marks column 0, whatever field it holds.
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(FileId(files[1])) + ",43);");
    EXPECT_EQ(Cell(row1, 0), "* p01.jpg");
    EXPECT_EQ(Cell(row1, 1), "Canon");
    Report()->BuildCols(Cols({{"Make", true}, {"File Name", true}}));
    EXPECT_EQ(Cell(row1, 0), "* Canon");
    EXPECT_EQ(Cell(row1, 1), "p01.jpg");
    Exec("delete from FileChange;");
    EXPECT_EQ(Cell(row1, 0), "Canon");
}

TEST_F(ReportViewTest, AHeadingClickSortsAscendingThenDescendingAndEmptiesTheSelection)
{
    LoadMakes();
    SetState({0, 2}, 1, 1);
    HeadingClick(1);  // Make
    EXPECT_EQ(Data().orderBy[0], "Make");
    EXPECT_TRUE(Data().orderAsc[0]);
    // Files without the field come first when ascending.
    EXPECT_EQ(Column(1), (std::vector<wxString>{"", "Canon", "Nikon"}));
    EXPECT_TRUE(Data().Selects().empty());
    EXPECT_EQ(Data().firstVisible[0], -1);
    EXPECT_EQ(Data().Focus(), 1);  // focus and anchor stay

    HeadingClick(1);
    EXPECT_FALSE(Data().orderAsc[0]);
    EXPECT_EQ(Column(1), (std::vector<wxString>{"Nikon", "Canon", ""}));

    // Another heading sorts ascending on it.
    HeadingClick(0);
    EXPECT_EQ(Data().orderBy[0], "File Name");
    EXPECT_TRUE(Data().orderAsc[0]);
    EXPECT_EQ(Column(0), (std::vector<wxString>{"p00.jpg", "p01.jpg", "p02.jpg"}));

    // A click beside the columns does nothing.
    HeadingClick(-1);
    EXPECT_EQ(Data().orderBy[0], "File Name");
    EXPECT_TRUE(Data().orderAsc[0]);

    // "Order" on the heading menu sorts by the column it was opened on.
    std::unique_ptr<wxMenu> menu(Report()->MakeColMenu(1));
    ASSERT_NE(menu->FindItem(ID_ORDER), nullptr);
    wxCommandEvent order(wxEVT_MENU, ID_ORDER);
    Report()->GetEventHandler()->ProcessEvent(order);
    EXPECT_EQ(Data().orderBy[0], "Make");
    std::unique_ptr<wxMenu> beside(Report()->MakeColMenu(-1));
    EXPECT_EQ(beside->FindItem(ID_ORDER), nullptr);
    EXPECT_NE(beside->FindItem(ID_CUSTOMIZE), nullptr);
}

TEST_F(ReportViewTest, StoredColumnsComeBackWithTheirWidthsAndOrder)
{
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, int, bool>> stored;
        std::vector<wxString> shown;  // headings in display order
        std::vector<int> widths;      // of the first shown columns (-1: any)
    };
    const std::vector<Case> cases = {
        {"two stored, the rest appended hidden", {{"Width", 70, true}, {"File Name", 150, true}}, {"Width", "File Name"},
         {70, 150}},
        {"a stored hidden entry stays hidden", {{"Make", 80, true}, {"Model", 60, false}}, {"Make"}, {80}},
        {"an unknown name is dropped", {{"Nonsense", 50, true}, {"Title", 110, true}}, {"Title"}, {110}},
        {"the same field twice counts once", {{"Title", 100, true}, {"Title", 40, true}}, {"Title"}, {100}},
        // Nothing matches: every field shows rather than no column at all.
        {"no stored name matches", {{"Nonsense", 50, true}, {"Other", 60, true}}, Properties::GetNames(), {-1}},
    };
    for (const Case& c : cases) {
        StoreReportCols(c.stored);
        ReportView* view = new ReportView(middle, panel->viewData);
        EXPECT_EQ(Names(view->GetColumnOrder(), false).size(), Properties::GetNames().size()) << c.what;
        std::vector<wxString> headings;
        for (int k = 0; k < view->GetColumnCount(); ++k)
            headings.push_back(view->GetColName(k));
        EXPECT_EQ(headings, c.shown) << c.what;
        for (size_t k = 0; k < c.widths.size() && k < headings.size(); ++k)
            if (c.widths[k] >= 0) {
                EXPECT_EQ(view->GetColumnWidth(static_cast<int>(k)), c.widths[k]) << c.what;
            }
        view->Destroy();
        PumpEventsFor(10);
    }

    // What is on display at close comes back at the next start: the shown
    // columns first, with their widths, then the hidden ones as they were.
    StoreReportCols({{"Make", 80, true}, {"Model", 60, false}});
    ReportView* view = new ReportView(middle, panel->viewData);
    view->BuildCols(Cols({{"Title", true}, {"Make", true}}));
    view->SetColumnWidth(0, 133);
    view->SetColumnWidth(1, 77);
    delete view;
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/cols/col0/name", ""), "Title");
    EXPECT_EQ(ReadConfigLong("/unconfigurable/last/cols/col0/width", 0), 133);
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/cols/col2/name", ""), "Model");
    EXPECT_EQ(ReadConfigLong("/unconfigurable/last/cols/col2/shown", 1), 0);
    EXPECT_EQ(ReadConfigLong("/unconfigurable/last/cols/num", 0), static_cast<long>(Properties::GetNames().size()));
    view = new ReportView(middle, panel->viewData);
    ASSERT_EQ(view->GetColumnCount(), 2);
    EXPECT_EQ(view->GetColName(0), "Title");
    EXPECT_EQ(view->GetColumnWidth(0), 133);
    EXPECT_EQ(view->GetColName(1), "Make");
    EXPECT_EQ(view->GetColumnWidth(1), 77);
    EXPECT_EQ(view->GetColumnOrder()[2].name, "Model");
    EXPECT_FALSE(view->GetColumnOrder()[2].shown);
    delete view;
}

TEST_F(ReportViewTest, TheFirstStartShowsEveryFieldFittedToItsHeading)
{
    {
        ConfigAccess config;
        config->DeleteGroup("/unconfigurable/last/cols");
    }
    const ColOrder order = ReportView::LoadCols();
    EXPECT_EQ(Names(order, true), Properties::GetNames());
    for (const ColOrderItem& c : order)
        EXPECT_EQ(c.width, wxLIST_AUTOSIZE_USEHEADER) << c.name;
    std::unique_ptr<ReportView> view(new ReportView(middle, panel->viewData));
    EXPECT_EQ(view->GetColumnCount(), static_cast<int>(Properties::GetNames().size()));
}

TEST_F(ReportViewTest, TheRearrangeDialogReordersAndHidesColumnsOnlyWithOk)
{
    LoadMakes();
    Report()->SetColumnWidth(1, 123);
    for (int answer : {wxID_CANCEL, wxID_OK}) {
        wxString title, name;
        testing_support::ModalAnswerer hook([&](wxDialog* dialog) -> int {
            title = dialog->GetTitle();
            name = dialog->GetName();
            wxRearrangeDialog* rearrange = dynamic_cast<wxRearrangeDialog*>(dialog);
            if (!rearrange)
                return wxID_CANCEL;
            wxRearrangeList* list = rearrange->GetList();
            // Shown first, in display order: File Name, Make, Title, then the rest unchecked.
            EXPECT_EQ(list->GetString(1), "Make");
            EXPECT_TRUE(list->IsChecked(2));
            EXPECT_FALSE(list->IsChecked(3));
            list->SetSelection(1);
            list->MoveCurrentUp();  // Make, File Name, Title
            list->Check(2, false);  // hide Title
            list->Check(3, true);   // show the first hidden one
            return answer;
        });
        wxCommandEvent customize(wxEVT_MENU, ID_CUSTOMIZE);
        // The view panel's tool bar reaches the view through the panel.
        panel->GetEventHandler()->ProcessEvent(customize);
        EXPECT_EQ(title, "Sort the items in order of preference");
        EXPECT_EQ(name, "wxRearrangeDlg");
        if (answer == wxID_CANCEL) {
            EXPECT_EQ(Report()->GetColumnCount(), 3);
            EXPECT_EQ(Report()->GetColName(0), "File Name");
        }
    }
    const wxString fourth = Report()->GetColumnOrder()[3].name;
    ASSERT_EQ(Report()->GetColumnCount(), 3);
    EXPECT_EQ(Report()->GetColName(0), "Make");
    EXPECT_EQ(Report()->GetColumnWidth(0), 123);
    EXPECT_EQ(Report()->GetColName(1), "File Name");
    EXPECT_EQ(Report()->GetColName(2), fourth);
    EXPECT_FALSE(Report()->GetColumnOrder()[2].shown);
    EXPECT_EQ(Report()->GetColumnOrder()[2].name, "Title");
}

TEST_F(ReportViewTest, RowColoursFollowTheSharedSelectionAndFocus)
{
    LoadMakes();
    SetState({1, 2}, 2, 1);
    auto attr = [&](long item) { return (Report()->*(&AttrAccess::OnGetItemAttr))(item); };
    const wxColour red(255, 0, 0);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    EXPECT_EQ(attr(0), nullptr);
    ASSERT_NE(attr(1), nullptr);
    EXPECT_EQ(attr(1)->GetTextColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    EXPECT_EQ(attr(1)->GetBackgroundColour(), highlight);
    ASSERT_NE(attr(2), nullptr);
    EXPECT_EQ(attr(2)->GetTextColour(), red);
    EXPECT_EQ(attr(2)->GetBackgroundColour(), highlight);
    SetState({}, 0, 0);
    ASSERT_NE(attr(0), nullptr);
    EXPECT_EQ(attr(0)->GetTextColour(), red);
    EXPECT_FALSE(attr(0)->HasBackgroundColour());
}

TEST_F(ReportViewTest, ClicksOnRowsAndKeysMoveTheSharedSelection)
{
    LoadAlbum(4);
    PumpEventsFor(100);
    wxWindow* rows = Rows();
    ASSERT_NE(rows, nullptr);
    const wxPoint p = RowPoint(2);
    ASSERT_GE(p.y, 0);
    // A click on the list's inner window reaches the shared selection logic.
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent event(type);
        event.SetPosition(p);
        event.SetLeftDown(type == wxEVT_LEFT_DOWN);
        event.SetEventObject(rows);
        rows->GetEventHandler()->ProcessEvent(event);
    }
    EXPECT_EQ(Data().Selects(), std::set<int>{2});
    EXPECT_EQ(Data().Focus(), 2);

    Char(WXK_DOWN, true);
    EXPECT_EQ(Data().Focus(), 3);
    EXPECT_EQ(Data().Selects(), (std::set<int>{2, 3}));
    Char(WXK_HOME);
    EXPECT_EQ(Data().Focus(), 0);
    EXPECT_EQ(Data().Selects(), std::set<int>{0});
    // Left and Right do not move the focus in this view.
    Char(WXK_RIGHT);
    Char(WXK_LEFT);
    EXPECT_EQ(Data().Focus(), 0);
    Char(WXK_END);
    EXPECT_EQ(Data().Focus(), 3);
    Char(WXK_SPACE, false);
    EXPECT_EQ(Data().Focus(), 3);

    // The selection is published as from the thumbnails.
    ASSERT_TRUE(PumpEventsUntil([&] { return FileSelectIds() == Data().GetSelectedIds(); }, 3000));
}

TEST_F(ReportViewTest, TypedCharactersNeverSelectARowTheProgramDoesNotHold)
{
    // Real keys through the X server to the list the window manager focused.
    testing_support::WindowManager wm;
    ASSERT_TRUE(wm.Running());
    files = LoadAlbum(12);
    PumpEventsFor(100);
    SetState({2}, 2, 2);
    // Published as a click would publish it: the check below must not hang on
    // whether the view's timer ran before or after the state was set.
    Data().selectChanged = true;
    Data().selectWatch.Start();
    Report()->RefreshView();
    ASSERT_TRUE(testing_support::WindowManager::Focus(Report()));
    wxUIActionSimulator sim;
    // "p" starts every file name, "1" the eleventh's number; Insert is the
    // native list's own selection key.
    for (int key : {int('p'), int('1'), int('P'), int(WXK_INSERT)}) {
        SCOPED_TRACE(key);
        sim.Char(key, key == 'P' ? wxMOD_SHIFT : wxMOD_NONE);
        PumpEventsFor(150);
        EXPECT_EQ(Data().Selects(), std::set<int>{2});
        EXPECT_EQ(Data().Focus(), 2);
        EXPECT_EQ(Report()->GetSelectedItemCount(), 0);
        EXPECT_EQ(Report()->GetFirstSelected(), -1);
        EXPECT_EQ(Report()->GetFocusedItem(), 2);
    }
    EXPECT_TRUE(testing_support::SaveScreenshot(frame, "report-after-typing").size() > 0);
    ASSERT_TRUE(PumpEventsUntil([&] { return FileSelectIds() == std::vector<int64_t>{FileId(files[2])}; }, 3000));
    // The view's own keys still move the program's selection.
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(PumpEventsUntil([&] { return Data().Selects() == std::set<int>{3}; }, 3000));
    EXPECT_EQ(Data().Focus(), 3);
    EXPECT_EQ(Report()->GetSelectedItemCount(), 0);
    EXPECT_EQ(Report()->GetFocusedItem(), 3);
}

}  // namespace
