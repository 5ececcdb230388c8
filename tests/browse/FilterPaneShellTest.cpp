// The filter pane inside the program's main window: the statistics of the
// viewed files with the makes opened, and a chosen make narrowing the view.
#include "PaneTestUtil.h"

#include <app/MainFrame.h>
#include <app/TheApp.h>
#include <browse/FilterTree.h>
#include <catalog/Events.h>
#include <query/Hawk.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/stattext.h>

#include <vector>

using namespace pane_test;
using namespace query_test;
using testing_support::PumpEventsFor;

namespace {

TEST(FilterPaneShellTest, TheChosenMakeNarrowsTheViewOfTheMainWindow)
{
    testing_support::ShellSession shell;
    PumpEventsFor(200);
    LoadPhotoCatalog();
    // What the album tree does when the root album is chosen.
    Hawk::Instance()->SetFolders({1}, true);
    PumpEventsFor(200);
    auto* tree = dynamic_cast<FilterTree*>(shell.Find(ID_FILTER_TREE));
    ASSERT_TRUE(tree);
    const wxTreeItemId make = OpenPath(tree, {"Camera", "Make"});
    ASSERT_TRUE(make.IsOk());
    const wxTreeItemId canon = ChildNamed(tree, make, "Canon");
    ASSERT_TRUE(canon.IsOk());
    EXPECT_EQ(tree->GetItemText(make), "Make (27)");
    EXPECT_EQ(tree->GetItemText(canon), "Canon (9)");
    EXPECT_EQ(tree->GetItemText(ChildNamed(tree, make, "Sony")), "Sony  (9)");
    tree->SelectItem(canon);
    tree->SetFocusedItem(canon);
    PumpEventsFor(300);
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), PhotosWhere([](int id) { return id % 4 == 1; }));
    EXPECT_FALSE(testing_support::SaveScreenshot(shell.Frame(), "main-window-make-canon").empty());
}

TEST(FilterPaneShellTest, TheChineseInterfaceTranslatesBothPanes)
{
    WriteLanguageConfig(kLanguageChineseSimplified);
    wxLocale locale;
    testing_support::ShellSession shell(&locale);
    LoadPhotoCatalog();
    Hawk::Instance()->SetFolders({1}, true);
    PumpEventsFor(200);
    std::vector<wxString> titles;
    for (int pane : {ID_SEARCH_PANE, ID_FILTER_PANE}) {
        auto* title = dynamic_cast<wxStaticText*>(shell.Find(pane)->FindWindow("staticText"));
        ASSERT_TRUE(title);
        titles.push_back(title->GetLabel());
    }
    EXPECT_EQ(titles, (std::vector<wxString>{wxString::FromUTF8("搜索"), wxString::FromUTF8("过滤器")}));
    auto* kept = dynamic_cast<StaticFilterTree*>(shell.Find(ID_STATIC_FILTER_TREE));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetItemText(kept->GetRootItem()), wxString::FromUTF8("过滤器"));

    auto* tree = dynamic_cast<FilterTree*>(shell.Find(ID_FILTER_TREE));
    ASSERT_TRUE(tree);
    const wxTreeItemId make = OpenPath(tree, {"相机", "制造商"});
    ASSERT_TRUE(make.IsOk());
    EXPECT_EQ(tree->GetItemText(make), wxString::FromUTF8("制造商 (27)"));
    const wxTreeItemId date = OpenPath(tree, {"文件", "拍摄时间"});
    ASSERT_TRUE(date.IsOk());
    EXPECT_TRUE(ChildNamed(tree, date, "年").IsOk());
    EXPECT_FALSE(testing_support::SaveScreenshot(shell.Frame(), "main-window-filter-pane-zh").empty());
}

}  // namespace
