// The filter pane inside the program's main window: the statistics of the
// viewed files with the makes opened, and a chosen make narrowing the view.
#include "PaneTestUtil.h"

#include <app/MainFrame.h>
#include <app/TheApp.h>
#include <browse/FilterTree.h>
#include <browse/ViewPanel.h>
#include <catalog/Events.h>
#include <query/Hawk.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>

#include <vector>

using namespace pane_test;
using namespace query_test;
using testing_support::PumpEventsFor;

namespace {

// Waits until the view panel shows exactly these files.
::testing::AssertionResult ViewShows(ViewPanel* view, const Ids& files)
{
    // Keeps pumping events and re-testing the condition, because the view panel fills its file
    // list only after the filter result reaches it.
    const bool shown = testing_support::PumpEventsUntil([&] {
        // Only the first row of the panel's file ids is compared.
        const std::vector<int64_t>& ids = view->viewData->fileIds[0];
        // The counts are compared first, and the contents are compared only when the counts match.
        return ids.size() == files.size() && Ids(ids.begin(), ids.end()) == files;
    });
    if (shown)
        return ::testing::AssertionSuccess();
    // The failure message gives how many files the view does show, which tells an empty view from
    // a partly narrowed one.
    return ::testing::AssertionFailure() << view->viewData->fileIds[0].size() << " files shown";
}

// Canon is the make of every photo whose id leaves 1 when divided by four; this test checks the
// counts in the tree, the engine's filtered table and the files the view panel finally shows.
TEST(FilterPaneShellTest, TheChosenMakeNarrowsTheViewOfTheMainWindow)
{
    testing_support::ShellSession shell;
    // A short event pump lets the main window finish its first layout before the catalog is shown.
    PumpEventsFor(200);
    ShowPhotoCatalog(testing_support::MakeTempDir("photos"), true);
    auto* tree = dynamic_cast<FilterTree*>(shell.Find(ID_FILTER_TREE));
    ASSERT_TRUE(tree);
    const wxTreeItemId make = OpenPath(tree, {"Camera", "Make"});
    ASSERT_TRUE(make.IsOk());
    const wxTreeItemId canon = ChildNamed(tree, make, "Canon");
    ASSERT_TRUE(canon.IsOk());
    // The field counts 27 files, although each of the four value items holds 9, because the "-"
    // item of files with no make is left out of the field's total.
    EXPECT_EQ(tree->GetItemText(make), "Make (27)");
    EXPECT_EQ(tree->GetItemText(canon), "Canon (9)");
    // "Sony" is one letter shorter than "Canon", so its label gets one pad space before the usual
    // separator.
    EXPECT_EQ(tree->GetItemText(ChildNamed(tree, make, "Sony")), "Sony  (9)");
    tree->SelectItem(canon);
    tree->SetFocusedItem(canon);
    // Selecting the item starts the filter pipeline; the pump gives it time to write the filtered
    // table.
    PumpEventsFor(300);
    const Ids canonFiles = PhotosWhere([](int id) { return id % 4 == 1; });
    // The engine's filtered table is checked before the panel, so a failure shows which of the two
    // fell behind.
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), canonFiles);
    // The view follows the engine: it shows the Canon photos and no other.
    auto* view = dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
    ASSERT_TRUE(view);
    EXPECT_TRUE(ViewShows(view, canonFiles));
    PumpEventsFor(1500);  // thumbnails load in the background
    // SaveScreenshot returns the path it wrote, so an empty result means no image was saved.
    EXPECT_FALSE(testing_support::SaveScreenshot(shell.Frame(), "main-window-make-canon").empty());
}

TEST(FilterPaneShellTest, ASearchListsItsFieldsAndAChosenFieldNarrowsTheView)
{
    testing_support::ShellSession shell;
    PumpEventsFor(200);
    ShowPhotoCatalog(testing_support::MakeTempDir("photos"), true);
    auto* pane = dynamic_cast<SearchPane*>(shell.Find(ID_SEARCH_PANE));
    auto* list = dynamic_cast<wxListCtrl*>(shell.Find(ID_SEARCH_TEXT_LIST));
    auto* view = dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
    ASSERT_TRUE(pane && list && view);
    // The search term holds an apostrophe.
    RunSearch(pane, "O'Brien");
    // The search pane fills its list asynchronously, so the test waits for its three rows before
    // reading them.
    ASSERT_TRUE(testing_support::PumpEventsUntil([&] { return list->GetItemCount() == 3; }));
    EXPECT_EQ(list->GetItemText(2), "Key Words (7)");
    // Setting the selected state programmatically raises the list's selection event, which is what
    // narrows the view.
    list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_TRUE(ViewShows(view, PhotosWhere([](int id) { return id % 5 == 0; })));
    PumpEventsFor(1500);
    EXPECT_FALSE(testing_support::SaveScreenshot(shell.Frame(), "main-window-search").empty());
}

TEST(FilterPaneShellTest, TheChineseInterfaceTranslatesBothPanes)
{
    // The language is written to the configuration before the session starts, so the main window
    // is built in Chinese from the start.
    WriteLanguageConfig(kLanguageChineseSimplified);
    // The locale is declared before the session, so it is destroyed after the windows that use its
    // translations.
    wxLocale locale;
    testing_support::ShellSession shell(&locale);
    ShowPhotoCatalog();
    std::vector<wxString> titles;
    for (int pane : {ID_SEARCH_PANE, ID_FILTER_PANE}) {
        // Each pane's title is found by its window name below the pane.
        auto* title = dynamic_cast<wxStaticText*>(shell.Find(pane)->FindWindow("staticText"));
        ASSERT_TRUE(title);
        titles.push_back(title->GetLabel());
    }
    EXPECT_EQ(titles, (std::vector<wxString>{wxString::FromUTF8("搜索"), wxString::FromUTF8("过滤器")}));
    // The kept filter tree's root is translated too.
    auto* kept = dynamic_cast<StaticFilterTree*>(shell.Find(ID_STATIC_FILTER_TREE));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetItemText(kept->GetRootItem()), wxString::FromUTF8("过滤器"));

    auto* tree = dynamic_cast<FilterTree*>(shell.Find(ID_FILTER_TREE));
    ASSERT_TRUE(tree);
    // OpenPath matches item text, so the path has to be given in the translated names.
    const wxTreeItemId make = OpenPath(tree, {"相机", "制造商"});
    ASSERT_TRUE(make.IsOk());
    EXPECT_EQ(tree->GetItemText(make), wxString::FromUTF8("制造商 (27)"));
    const wxTreeItemId date = OpenPath(tree, {"文件", "拍摄时间"});
    ASSERT_TRUE(date.IsOk());
    EXPECT_TRUE(ChildNamed(tree, date, "年").IsOk());
    EXPECT_FALSE(testing_support::SaveScreenshot(shell.Frame(), "main-window-filter-pane-zh").empty());
}

}  // namespace
