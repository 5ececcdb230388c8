// The filter pane inside the program's main window: the statistics of the
// viewed files with the makes opened, and a chosen make narrowing the view.
#include "PaneTestUtil.h"

#include <app/MainFrame.h>
#include <browse/FilterTree.h>
#include <catalog/Events.h>
#include <query/Hawk.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

using namespace pane_test;
using namespace query_test;
using testing_support::PumpEventsFor;

namespace {

wxTreeItemId ChildNamed(FilterTree* tree, const wxTreeItemId& parent, const char* name)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(parent, cookie); c.IsOk(); c = tree->GetNextChild(parent, cookie))
        if (tree->NodeOf(c) && tree->NodeOf(c)->GetName() == name)
            return c;
    return wxTreeItemId();
}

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
    const wxTreeItemId camera = ChildNamed(tree, tree->GetRootItem(), "Camera");
    ASSERT_TRUE(camera.IsOk());
    tree->Expand(camera);
    const wxTreeItemId make = ChildNamed(tree, camera, "Make");
    ASSERT_TRUE(make.IsOk());
    tree->Expand(make);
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

}  // namespace
