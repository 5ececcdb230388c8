// The search pane in a real window over a real catalog: the text goes to the
// query engine as it is meant (quotes, '%' and '_' are plain characters), the
// field list shows the fields holding it with their counts, a chosen field
// narrows the result, and a new text starts over in every field.
#include "PaneTestUtil.h"

#include <browse/FolderPane.h>
#include <catalog/Events.h>
#include <catalog/TypeNames.h>
#include <query/Hawk.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/srchctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

using namespace pane_test;
using namespace query_test;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

namespace {

class SearchPaneTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        ShowPhotoCatalog();
        list = dynamic_cast<wxListCtrl*>(frame->FindWindow(ID_SEARCH_TEXT_LIST));
        ASSERT_TRUE(list);
        const auto count = [this](wxCommandEvent& e) {
            ++searches;
            e.Skip();
        };
        searchPane->Bind(wxEVT_SEARCH, count);
        searchPane->Bind(wxEVT_TEXT_ENTER, count);
    }
    // Types the text and runs the search. Events, not keys: a key sent
    // through the X server could reach another test's window.
    void Search(const wxString& text)
    {
        Hawk::Instance()->dirtySearchText = false;
        const int before = searches;
        RunSearch(searchPane, text);
        ASSERT_TRUE(PumpEventsUntil([&] { return Hawk::Instance()->dirtySearchText; }));
        Settle();
        EXPECT_EQ(searches, before + 1);
        EXPECT_TRUE(searchPane->searchActive);
    }
    void Cancel()
    {
        wxCommandEvent event(wxEVT_SEARCH_CANCEL, searchPane->searchCtrl->GetId());
        event.SetEventObject(searchPane->searchCtrl);
        searchPane->searchCtrl->GetEventHandler()->ProcessEvent(event);
        Settle();
    }
    std::vector<std::string> Items() const
    {
        std::vector<std::string> items;
        for (long i = 0; i < list->GetItemCount(); ++i)
            items.push_back(ToUtf8(list->GetItemText(i)));
        return items;
    }
    long ItemOf(int typeId) const
    {
        for (long i = 0; i < list->GetItemCount(); ++i)
            if (static_cast<int>(list->GetItemData(i)) == typeId)
                return i;
        return -1;
    }
    void Pick(int typeId, bool on = true)
    {
        const long item = ItemOf(typeId);
        ASSERT_NE(item, -1) << typeId;
        list->SetItemState(item, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
    static std::string Item(int typeId, int count)
    {
        return ToUtf8(NameFromTypeId(typeId)) + " (" + std::to_string(count) + ")";
    }

    wxListCtrl* list = nullptr;
    int searches = 0;
    const Ids obrien = PhotosWhere([](int id) { return id % 5 == 0 || id == 7 || id == 12; });
};

TEST_F(SearchPaneTest, AQuoteInTheTextFindsTheFilesThatHoldItAndTheListCountsThem)
{
    Search("  O'Brien\t");
    EXPECT_EQ(Hawk::Instance()->searchText, "O'Brien") << "ASCII blanks trimmed";
    EXPECT_EQ(searchPane->searchCtrl->GetValue(), "  O'Brien\t") << "the control keeps what was typed";
    EXPECT_EQ(ViewFiles(), obrien) << "ASCII case is ignored: o'brien counts";
    EXPECT_EQ(Items(), (std::vector<std::string>{Item(43, 1), Item(46, 1), Item(47, 7)}));
    EXPECT_EQ(list->GetSelectedItemCount(), 0);
    // The statistics count the searched files.
    EXPECT_EQ(LabelCount(tree->GetItemText(Open({"Camera", "Make"}))), 7);

    // A chosen field narrows the result; another one joins it; none is every field.
    Pick(47);
    EXPECT_EQ(Hawk::Instance()->searchTypeIds, (std::vector<int32_t>{47}));
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 5 == 0; }));
    Pick(43);
    EXPECT_EQ(Hawk::Instance()->searchTypeIds, (std::vector<int32_t>{43, 47}));
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 5 == 0 || id == 7; }));
    Settle();
    EXPECT_EQ(Items().size(), 3u) << "choosing fields does not refill the list";
    EXPECT_EQ(list->GetSelectedItemCount(), 2);
    Pick(43, false);
    Pick(47, false);
    EXPECT_TRUE(Hawk::Instance()->searchTypeIds.empty());
    EXPECT_EQ(ViewFiles(), obrien);
}

TEST_F(SearchPaneTest, PercentAndUnderscoreAreTheCharactersThemselves)
{
    struct Case {
        const char* text;
        Ids files;
    };
    const Case cases[] = {
        {"50%", {8}},
        {"0% o", {8}},
        {"a_b", {10}},
        {"_b t", {10}},
        {"%", {8}},
        {"_", {10}},
        {"50\\", {}},
    };
    for (const Case& c : cases) {
        Search(c.text);
        EXPECT_EQ(ViewFiles(), c.files) << c.text;
        if (!c.files.empty()) {
            EXPECT_EQ(Items(), std::vector<std::string>{Item(43, 1)}) << c.text;
        }
    }
}

TEST_F(SearchPaneTest, ANewTextIsSearchedInEveryFieldAgain)
{
    Search("O'Brien");
    Pick(43);
    EXPECT_EQ(ViewFiles(), (Ids{7}));
    // The field chosen for the old text does not hold the new one.
    Search("Paris");
    EXPECT_TRUE(Hawk::Instance()->searchTypeIds.empty());
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 3 == 0; }));
    EXPECT_EQ(Items(), std::vector<std::string>{Item(47, 12)});
    EXPECT_EQ(list->GetSelectedItemCount(), 0);
}

TEST_F(SearchPaneTest, CancelShowsEveryFileAgainAndOnlyAfterASearch)
{
    const Ids all = PhotosWhere([](int) { return true; });
    Hawk::Instance()->dirtySearchText = false;
    Cancel();
    EXPECT_FALSE(searchPane->searchActive);
    EXPECT_FALSE(Hawk::Instance()->dirtySearchText) << "a cancel before any search leaves the engine";

    Search("   ");
    EXPECT_TRUE(searchPane->searchActive) << "a blank text is a search too";
    EXPECT_EQ(Hawk::Instance()->searchText, "");
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(ViewFiles(), all);

    Search("Paris");
    EXPECT_EQ(ViewFiles().size(), 12u);
    Cancel();
    EXPECT_FALSE(searchPane->searchActive);
    EXPECT_EQ(searchPane->searchCtrl->GetValue(), "");
    EXPECT_EQ(Hawk::Instance()->searchText, "");
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(ViewFiles(), all);

    // A second cancel runs nothing.
    Hawk::Instance()->dirtySearchText = false;
    Cancel();
    EXPECT_FALSE(Hawk::Instance()->dirtySearchText);
}

TEST_F(SearchPaneTest, EnterRunsTheTypedSearchOnceAndInAnEmptyBoxShowsEveryFileAgain)
{
    // Real keys through the X server into the box the window manager focused.
    testing_support::WindowManager wm;
    ASSERT_TRUE(wm.Running());
    const Ids all = PhotosWhere([](int) { return true; });
    int runs = 0;
    // Each run of the query engine over a new text refreshes the statistics.
    tree->Bind(EVT_HAWK_UPDATED, [&](wxCommandEvent& e) {
        ++runs;
        e.Skip();
    });
    ASSERT_TRUE(testing_support::WindowManager::Focus(searchPane->searchCtrl));
    wxUIActionSimulator sim;
    sim.Text("Paris");
    ASSERT_TRUE(PumpEventsUntil([&] { return searchPane->searchCtrl->GetValue() == "Paris"; }));
    Settle();
    runs = 0;
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(PumpEventsUntil([&] { return Hawk::Instance()->searchText == "Paris"; }));
    Settle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 3 == 0; }));
    EXPECT_TRUE(searchPane->searchActive);

    // The text removed with keys, then Enter: as the box's cancel icon.
    sim.Char('a', wxMOD_CONTROL);
    sim.Char(WXK_BACK);
    ASSERT_TRUE(PumpEventsUntil([&] { return searchPane->searchCtrl->IsEmpty(); }));
    Settle();
    EXPECT_EQ(Hawk::Instance()->searchText, "Paris") << "emptying the box alone searches nothing";
    runs = 0;
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(PumpEventsUntil([&] { return Hawk::Instance()->searchText.empty(); }));
    Settle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ViewFiles(), all);
    EXPECT_FALSE(searchPane->searchActive);
    EXPECT_TRUE(Items().empty());
    // Once more on the empty box: nothing left to clear.
    runs = 0;
    sim.Char(WXK_RETURN);
    Settle();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(ViewFiles(), all);
}

TEST_F(SearchPaneTest, FoldingKeepsTheToolBarAndUnfoldingRestoresTheSize)
{
    frame->SendSizeEvent();
    Settle();
    const wxSize before = searchPane->GetSize();
    ASSERT_GT(before.GetHeight(), searchPane->toolbarHeight);
    wxCommandEvent toggle(wxEVT_TOOL, ID_EXPAND_COLLAPSE);
    searchPane->GetEventHandler()->ProcessEvent(toggle);
    Settle();
    EXPECT_FALSE(searchPane->expanded);
    EXPECT_FALSE(searchPane->searchCtrl->IsShown());
    EXPECT_LT(searchPane->GetSize().GetHeight(), before.GetHeight() / 2);
    EXPECT_FALSE(searchSash->GetSashVisible(wxSASH_BOTTOM));
    wxUpdateUIEvent update(ID_EXPAND_COLLAPSE);
    searchPane->GetEventHandler()->ProcessEvent(update);
    EXPECT_FALSE(update.GetChecked());

    searchPane->GetEventHandler()->ProcessEvent(toggle);
    Settle();
    EXPECT_TRUE(searchPane->expanded);
    EXPECT_TRUE(searchPane->searchCtrl->IsShown());
    EXPECT_EQ(searchPane->GetSize(), before);
    // Again: the pane does not shrink fold by fold.
    searchPane->GetEventHandler()->ProcessEvent(toggle);
    searchPane->GetEventHandler()->ProcessEvent(toggle);
    Settle();
    EXPECT_EQ(searchPane->GetSize(), before);
    EXPECT_TRUE(searchSash->GetSashVisible(wxSASH_BOTTOM));
    wxUpdateUIEvent again(ID_EXPAND_COLLAPSE);
    searchPane->GetEventHandler()->ProcessEvent(again);
    EXPECT_TRUE(again.GetChecked());
}

// The browse panel's sashes and the album pane's fold, driven by the real
// pointer under a window manager.
class BrowsePanelTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        ASSERT_TRUE(wm.Running());
        folderSash = dynamic_cast<wxSashLayoutWindow*>(frame->FindWindow(ID_SASH_FOLDER_PANE));
        folderPane = dynamic_cast<FolderPane*>(frame->FindWindow(ID_FOLDER_PANE));
        ASSERT_TRUE(folderSash && folderPane);
        frame->Raise();
        Settle();
    }
    static wxWindow* ToolBarOf(wxWindow* pane)
    {
        for (wxWindow* child : pane->GetChildren())
            if (wxDynamicCast(child, wxToolBar))
                return child;
        return nullptr;
    }
    // Presses the left button at one screen point and lets it go at another.
    void Drag(const wxPoint& from, const wxPoint& to)
    {
        sim.MouseMove(from);
        PumpEventsFor(100);
        sim.MouseDown();
        PumpEventsFor(100);
        sim.MouseMove((from + to) / 2);
        PumpEventsFor(100);
        sim.MouseMove(to);
        PumpEventsFor(100);
        sim.MouseUp();
        Settle();
    }
    void ClickAt(const wxPoint& at)
    {
        // The press lands where the toolkit has seen the pointer arrive.
        EXPECT_TRUE(PumpEventsUntil([&] {
            sim.MouseMove(at);
            PumpEventsFor(30);
            wxPoint pointer;
            const wxWindow* under = wxFindWindowAtPointer(pointer);
            return under && under->GetScreenRect().Contains(at);
        }));
        PumpEventsFor(100);
        sim.MouseClick();
        Settle();
    }

    testing_support::WindowManager wm;
    wxUIActionSimulator sim;
    wxSashLayoutWindow* folderSash = nullptr;
    FolderPane* folderPane = nullptr;
};

TEST_F(BrowsePanelTest, ASashDraggedUpStopsWhereThePanesWholeToolBarShows)
{
    struct Case {
        const char* name;
        wxSashLayoutWindow* sash;
        wxWindow* pane;
    };
    for (const Case& c : {Case{"album", folderSash, folderPane}, Case{"search", searchSash, searchPane}}) {
        SCOPED_TRACE(c.name);
        wxWindow* toolbar = ToolBarOf(c.pane);
        ASSERT_NE(toolbar, nullptr);
        const int toolbarHeight = toolbar->GetSize().GetHeight();
        ASSERT_GT(toolbarHeight, 20);
        const wxRect before = c.sash->GetScreenRect();
        ASSERT_GT(before.GetHeight(), 100);
        // From the sash at the window's bottom edge to just below its top.
        Drag(wxPoint(before.GetX() + before.GetWidth() / 2, before.GetBottom() - 1),
             wxPoint(before.GetX() + before.GetWidth() / 2, before.GetTop() + 4));
        ASSERT_TRUE(PumpEventsUntil([&] { return c.sash->GetSize().GetHeight() < before.GetHeight(); }));
        EXPECT_EQ(c.pane->GetSize().GetHeight(), toolbarHeight);
        EXPECT_EQ(toolbar->GetSize().GetHeight(), toolbarHeight);
        EXPECT_EQ(toolbar->GetPosition().y, 0);
        // Below it, the next pane starts where this window ends; the pane
        // sits inside the window's focus frame.
        EXPECT_EQ(c.pane->GetScreenRect().GetTop(), before.GetTop() + kPaneFrameWidth);
    }
}

TEST_F(BrowsePanelTest, TheAlbumPaneFoldsToItsToolBarAndUnfoldsToItsSize)
{
    wxWindow* toolbar = ToolBarOf(folderPane);
    ASSERT_NE(toolbar, nullptr);
    const int toolbarHeight = toolbar->GetSize().GetHeight();
    const wxSize sashBefore = folderSash->GetSize();
    const wxSize paneBefore = folderPane->GetSize();
    const int searchTop = searchSash->GetScreenRect().GetTop();
    // The Expand/Collapse tool is the tool bar's first.
    const wxPoint tool = toolbar->ClientToScreen(wxPoint(toolbarHeight / 2, toolbarHeight / 2));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ClickAt(tool);
        ASSERT_TRUE(PumpEventsUntil([&] { return !folderPane->IsExpanded(); }));
        // The tool bar in the window's focus frame.
        const int folded = toolbarHeight + 2 * kPaneFrameWidth;
        EXPECT_EQ(folderSash->GetSize().GetHeight(), folded);
        EXPECT_EQ(folderPane->GetSize().GetHeight(), toolbarHeight);
        EXPECT_FALSE(folderSash->GetSashVisible(wxSASH_BOTTOM));
        // The search pane moves up by what the album pane gave.
        EXPECT_EQ(searchSash->GetScreenRect().GetTop(), searchTop - (sashBefore.GetHeight() - folded));

        ClickAt(tool);
        ASSERT_TRUE(PumpEventsUntil([&] { return folderPane->IsExpanded(); }));
        EXPECT_EQ(folderSash->GetSize(), sashBefore);
        EXPECT_EQ(folderPane->GetSize(), paneBefore);
        EXPECT_TRUE(folderSash->GetSashVisible(wxSASH_BOTTOM));
        EXPECT_EQ(searchSash->GetScreenRect().GetTop(), searchTop);
    }
}

}  // namespace
