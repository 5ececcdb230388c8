// Selection by mouse and keys on the thumbnail grid, and its publication to
// FileSelect and the property panel.
#include "ViewTestUtil.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <catalog/Settings.h>
#include <support/TestSupport.h>
#include <workers/ImagePool.h>

#include <gtest/gtest.h>

#include <functional>

using namespace view_test;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

namespace {

// Adds nothing to ViewPanelTest; the tests below get its real frame, view panel and catalog under
// one group name.
class SelectionTest : public ViewPanelTest {};

// One row of the rule table: the selection, focus and anchor written into the view before the
// action, the action itself, and the three values expected after it. Indices are positions in the
// view's list, 0 to 19 in the first test; values past 19 appear only as focus or anchor, for a
// list a reload left shorter.
struct Case {
    const char* name;
    std::set<int> selection;
    int focus;
    // Where a shift range starts: shift click on 3 with anchor 7 selects 3 to 7, moves the focus
    // to 3 and leaves the anchor at 7.
    int anchor;
    std::function<void(SelectionTest&)> act;
    std::set<int> expectSelection;
    int expectFocus;
    int expectAnchor;
};

}  // namespace

TEST_F(SelectionTest, MouseAndKeysFollowTheSelectionRules)
{
    // Twenty items on eight columns make rows 0-7, 8-15 and the short row 16-19, which the arrow
    // and edge rows rely on.
    LoadAlbum(20);
    // Vertical moves are plus or minus 8: down from 2 lands on 10, down from 15 would be 23 and is
    // clamped to 19, up from 3 would be -5 and is clamped to 0.
    ASSERT_EQ(Thumb()->GetCols(), 8) << "the cases assume 8 columns";
    using T = SelectionTest;
    // Worked rows: shift down with anchor and focus at 1 moves the focus to 9 and selects 1
    // through 9; shift space with focus 17 and anchor 30 clamps the range to 17-19 and keeps
    // anchor 30. Left releases beside the cells clear the selection even with ctrl or shift,
    // keeping focus and anchor; a right release there keeps it when ctrl is held. A ctrl click
    // that removes item 4 still moves focus and anchor onto 4.
    const std::vector<Case> cases = {
        {"plain click on an unselected item", {2, 3}, 3, 2, [](T& t) { t.Click(5); }, {5}, 5, 5},
        {"plain press on a selected item keeps the group", {2, 3, 4}, 2, 2,
         [](T& t) { t.Mouse(wxEVT_LEFT_DOWN, 3); }, {2, 3, 4}, 3, 3},
        {"plain release on a selected item narrows", {2, 3, 4}, 2, 2, [](T& t) { t.Click(3); }, {3}, 3, 3},
        {"shift click selects from the anchor", {7}, 7, 7, [](T& t) { t.Click(3, false, true); }, {3, 4, 5, 6, 7}, 3,
         7},
        {"ctrl press alone changes nothing", {1}, 1, 1, [](T& t) { t.Mouse(wxEVT_LEFT_DOWN, 4, true); }, {1}, 1, 1},
        {"ctrl click adds", {1}, 1, 1, [](T& t) { t.Click(4, true); }, {1, 4}, 4, 4},
        {"ctrl click on a selected item removes it", {1, 4}, 4, 1, [](T& t) { t.Click(4, true); }, {1}, 4, 4},
        {"ctrl shift click on an unselected item selects the range", {0}, 0, 2,
         [](T& t) { t.Click(5, true, true); }, {2, 3, 4, 5}, 5, 2},
        {"ctrl shift click on a selected item moves the focus", {2, 3, 4}, 2, 2,
         [](T& t) { t.Click(3, true, true); }, {2, 3, 4}, 3, 2},
        {"press beside the items changes nothing", {1, 2}, 2, 1, [](T& t) { t.Mouse(wxEVT_LEFT_DOWN, -1); }, {1, 2},
         2, 1},
        {"release beside the items clears, also with ctrl", {1, 2}, 2, 1,
         [](T& t) { t.Mouse(wxEVT_LEFT_UP, -1, true); }, {}, 2, 1},
        {"release beside the items clears, also with shift", {1, 2}, 2, 1,
         [](T& t) { t.Mouse(wxEVT_LEFT_UP, -1, false, true); }, {}, 2, 1},
        {"right press on an unselected item", {1, 2}, 2, 1, [](T& t) { t.Mouse(wxEVT_RIGHT_DOWN, 5); }, {5}, 5, 1},
        {"right press on a selected item", {1, 2}, 2, 2, [](T& t) { t.Mouse(wxEVT_RIGHT_DOWN, 1); }, {1, 2}, 1, 1},
        {"right press with ctrl changes nothing", {1, 2}, 2, 2, [](T& t) { t.Mouse(wxEVT_RIGHT_DOWN, 6, true); },
         {1, 2}, 2, 2},
        {"right release beside the items clears", {1, 2}, 2, 1, [](T& t) { t.Mouse(wxEVT_RIGHT_UP, -1); }, {}, 2, 1},
        {"right release beside with ctrl keeps", {1, 2}, 2, 1, [](T& t) { t.Mouse(wxEVT_RIGHT_UP, -1, true); },
         {1, 2}, 2, 1},
        {"right arrow", {2}, 2, 2, [](T& t) { t.Key(WXK_RIGHT); }, {3}, 3, 3},
        {"left arrow", {2}, 2, 2, [](T& t) { t.Key(WXK_LEFT); }, {1}, 1, 1},
        {"down arrow moves one row", {2}, 2, 2, [](T& t) { t.Key(WXK_DOWN); }, {10}, 10, 10},
        {"shift down selects from the anchor", {1}, 1, 1, [](T& t) { t.Key(WXK_DOWN, true); },
         {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, 1},
        {"ctrl right moves the focus only", {1}, 1, 1, [](T& t) { t.Key(WXK_RIGHT, false, true); }, {1}, 2, 1},
        {"up on the first row stops at the first item", {3}, 3, 3, [](T& t) { t.Key(WXK_UP); }, {0}, 0, 0},
        {"down on the last row stops at the last item", {15}, 15, 15, [](T& t) { t.Key(WXK_DOWN); }, {19}, 19, 19},
        {"home", {5}, 5, 5, [](T& t) { t.Key(WXK_HOME); }, {0}, 0, 0},
        {"end", {5}, 5, 5, [](T& t) { t.Key(WXK_END); }, {19}, 19, 19},
        {"space adds the focused item", {1}, 2, 1, [](T& t) { t.Key(WXK_SPACE); }, {1, 2}, 2, 1},
        {"space removes the focused item", {1, 2}, 2, 1, [](T& t) { t.Key(WXK_SPACE); }, {1}, 2, 1},
        {"shift space selects anchor to focus", {}, 4, 1, [](T& t) { t.Key(WXK_SPACE, true); }, {1, 2, 3, 4}, 4, 1},
        {"a focus left outside the list by a reload is not selected", {}, 25, 25,
         [](T& t) { t.Key(WXK_SPACE); }, {}, 25, 25},
        {"a shift range from an anchor outside the list stops at the end", {}, 17, 30,
         [](T& t) { t.Key(WXK_SPACE, true); }, {17, 18, 19}, 17, 30},
        {"select all", {3}, 5, 3, [](T& t) { t.MenuCommand(wxID_SELECTALL); },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 0, 3},
        {"invert", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5, 3, [](T& t) { t.MenuCommand(ID_INVERT_SELECTION); },
         {11, 12, 13, 14, 15, 16, 17, 18, 19}, 5, 3},
    };
    for (const Case& c : cases) {
        // Tags every failing expectation with the row's name.
        SCOPED_TRACE(c.name);
        // SetState rewrites only selection, focus and anchor; nothing else in the view is reset
        // between rows.
        SetState(c.selection, c.focus, c.anchor);
        c.act(*this);
        // Selects() is compared as a std::set, so only membership counts.
        EXPECT_EQ(Data().Selects(), c.expectSelection);
        EXPECT_EQ(Data().Focus(), c.expectFocus);
        EXPECT_EQ(Data().Anchor(), c.expectAnchor);
    }
}

TEST_F(SelectionTest, KeysAndContextMenuOnAnEmptyListDoNothing)
{
    LoadAlbum(0);
    // Focus -1 and anchor 0 on a list with no items; each key is then pressed plain and with
    // shift, and the selection must stay empty with the focus at -1.
    SetState({}, -1, 0);
    for (int key : {WXK_SPACE, WXK_RIGHT, WXK_DOWN, WXK_END, WXK_HOME, WXK_PAGEDOWN}) {
        Key(key);
        Key(key, true);
    }
    EXPECT_TRUE(Data().Selects().empty());
    EXPECT_EQ(Data().Focus(), -1);
    // The keyboard's context menu (no position, the window's id).
    wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, ID_THUMB_VIEW, wxDefaultPosition);
    menu.SetEventObject(Thumb());
    // Nothing is checked after it; its processing only has to return.
    Thumb()->GetEventHandler()->ProcessEvent(menu);
    // A focus kept from a longer list is no index of the empty one.
    SetState({}, 7, 3);
    // Space would select the focus and shift space the range 3-7, and neither exists in the empty
    // list.
    Key(WXK_SPACE);
    Key(WXK_SPACE, true);
    EXPECT_TRUE(Data().Selects().empty());
}

TEST_F(SelectionTest, ABurstOfClicksIsPublishedOnceAfterItGoesQuiet)
{
    const std::vector<std::string> files = LoadAlbum(8);
    // Let the reload's own publication pass first.
    ASSERT_TRUE(PumpEventsUntil([&] { return !fileSelected.empty(); }, 3000));
    // The reload's publication carries -1, the value also sent for an empty selection below.
    EXPECT_EQ(fileSelected, std::vector<int64_t>{-1});
    // Cleared so the later checks see only what the clicks publish.
    fileSelected.clear();

    // The panel's ticks are given by hand, each right after a click, so that
    // a slow machine cannot stretch the 50 ms between the clicks into a pause.
    panel->timer.Stop();
    // Clicks are aimed at cell centres, so this waits until the layout puts cell 4 under its
    // centre.
    ASSERT_TRUE(PumpEventsUntil([&] { return Thumb()->HitTest(CellCentre(4).x, CellCentre(4).y) == 4; }));
    for (int i : {0, 1, 2, 3, 4}) {
        // Plain clicks on 0, 1 and 2 each narrow to the clicked item; ctrl clicks on 3 and 4 add
        // them, ending with {2, 3, 4} and focus 4.
        Click(i, i >= 3);
        EXPECT_EQ(Data().Focus(), i);
        // Stands in for the stopped panel tick; 50 ms after a click the change is still inside its
        // burst, so nothing may reach the property panel or FileSelect.
        Data().SyncFileSelect();
        PumpEventsFor(50);
        EXPECT_TRUE(fileSelected.empty()) << "published during the burst, after click " << i;
        EXPECT_TRUE(FileSelectIds().empty());
    }
    // A pause over twice the gap between the clicks, which the next sync must treat as quiet.
    wxMilliSleep(110);
    Data().SyncFileSelect();
    // The second sync finds nothing new, so the one publication is not repeated; the 100 ms pump
    // below gives a duplicate time to show up.
    Data().SyncFileSelect();
    ASSERT_TRUE(PumpEventsUntil([&] { return !fileSelected.empty(); }, 3000));
    PumpEventsFor(100);
    // Once, with the state after the fifth click: 2, 3 and 4 selected, 4 focused.
    EXPECT_EQ(fileSelected, std::vector<int64_t>{Data().GetFileId(4)});
    EXPECT_EQ(FileSelectIds(), (std::vector<int64_t>{Data().GetFileId(2), Data().GetFileId(3), Data().GetFileId(4)}));
    // The panel's own 500 ms tick takes over again, so the later checks only wait for the
    // publication.
    panel->timer.Start(500);

    // Deselecting the focused item sends the lowest selected one instead.
    fileSelected.clear();
    // Ctrl click on the focused 4 removes it, leaving {2, 3}; the focus stays on the now
    // unselected 4, hence 2 is sent.
    Click(4, true);
    ASSERT_TRUE(PumpEventsUntil([&] { return !fileSelected.empty(); }, 3000));
    EXPECT_EQ(fileSelected, std::vector<int64_t>{Data().GetFileId(2)});
    // An empty selection empties the table and sends -1.
    fileSelected.clear();
    // A left release beside the cells clears the selection, as in the rule table.
    Mouse(wxEVT_LEFT_UP, -1);
    ASSERT_TRUE(PumpEventsUntil([&] { return !fileSelected.empty(); }, 3000));
    EXPECT_EQ(fileSelected, std::vector<int64_t>{-1});
    EXPECT_TRUE(FileSelectIds().empty());
}

TEST_F(SelectionTest, AFileForgottenWhileSelectedIsNotPublishedAgain)
{
    LoadAlbum(3);
    ASSERT_TRUE(PumpEventsUntil([&] { return !fileSelected.empty(); }, 3000));
    panel->timer.Stop();
    // Needs a non-empty selection, as its lowest item becomes focus and anchor. SetState does not
    // mark the selection changed, so the next call is what makes the sync publish after the quiet
    // time.
    const auto publish = [&](const std::set<int>& selection) {
        SetState(selection, *selection.begin(), *selection.begin());
        Data().MarkSelectChanged();
        wxMilliSleep(110);
        Data().SyncFileSelect();
    };
    publish({0, 1, 2});
    ASSERT_EQ(FileSelectIds().size(), 3u);
    // The file with the largest id: the next file catalogued takes its id.
    int gone = 0;
    // Picks the index with the largest file id of the three.
    for (int i = 1; i < 3; ++i)
        if (Data().GetFileId(i) > Data().GetFileId(gone))
            gone = i;
    const int64_t goneId = Data().GetFileId(gone);
    // The three indices sum to 3, so gone 2 gives kept 0 and other 1, and gone 0 gives kept 1 and
    // other 2; the expected rows stay in index order.
    const int kept = gone == 0 ? 1 : 0;
    const int other = 3 - gone - kept;
    // Deleting the file from the catalog is expected to drop its row from FileSelect at once, with
    // no new publication.
    Folder::DeleteFileW(Folder::GetFileFromId(goneId));
    EXPECT_EQ(FileSelectIds(), (std::vector<int64_t>{Data().GetFileId(kept), Data().GetFileId(other)}));

    // Until its next reload the view still lists the file; a new selection
    // that includes it, or a copy, publishes only the files still catalogued.
    ASSERT_EQ(Data().Size(), 3);
    // The view still lists the deleted file at index gone, but only kept reaches FileSelect.
    publish({kept, gone});
    EXPECT_EQ(FileSelectIds(), std::vector<int64_t>{Data().GetFileId(kept)});
    SetState({0, 1, 2}, 0, 0);
    // A copy command also rewrites FileSelect from the selection, leaving the deleted id out.
    MenuCommand(wxID_COPY);
    EXPECT_EQ(FileSelectIds(), (std::vector<int64_t>{Data().GetFileId(kept), Data().GetFileId(other)}));
    panel->timer.Start(500);
}

TEST_F(SelectionTest, StoredViewStateIsReadWithItsRules)
{
    // Destroys the frame and view before the stored values are written; frame is nulled so
    // TearDown does not destroy it again.
    frame->Destroy();
    PumpEventsUntil([] { return wxTopLevelWindows.IsEmpty(); });
    frame = nullptr;
    {
        ConfigAccess config;
        // A stored source of 5 is read back as 0, while the sort settings stored for source 1 are
        // kept.
        config->Write("/unconfigurable/last/View/CurrentViewDataSource", 5L);
        config->Write("/unconfigurable/last/View/DataSouce1/OrderBy", "Make");
        config->Write("/unconfigurable/last/View/DataSouce1/OrderAsc", 0L);
        config.MarkWritten();
    }
    {
        // The constructor reads the stored values: source 0 has none and gets the defaults,
        // ascending by file name.
        ViewData data;
        EXPECT_EQ(data.currentSource, 0);
        EXPECT_EQ(data.orderBy[0], "File Name");
        EXPECT_TRUE(data.orderAsc[0]);
        EXPECT_EQ(data.orderBy[1], "Make");
        EXPECT_FALSE(data.orderAsc[1]);
        // These changes are written when data goes out of scope, and the next ViewData reads them
        // back.
        data.currentSource = 1;
        data.orderAsc[0] = false;
    }
    ViewData again;
    EXPECT_EQ(again.currentSource, 1);
    EXPECT_FALSE(again.orderAsc[0]);
}
