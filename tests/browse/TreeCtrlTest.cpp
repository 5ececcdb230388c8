// The tree-control base in a real window: selection changes made by code
// reach the selection handler like a user's, once each.
#include "browse/TreeCtrl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <memory>
#include <cstdio>
#include <string>
#include <vector>

using testing_support::PumpEventsFor;

namespace {

class TreeCtrlTest : public ::testing::Test {
protected:
    struct Seen {
        wxEventType type;
        size_t selected;       // selections at the time of the event
        bool itemOk;
        bool victimAlive;      // the item being deleted still existed
    };

    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "tree", wxDefaultPosition, wxSize(300, 400));
        tree = new TreeCtrl(frame, wxID_ANY);
        root = tree->AddRoot("root");
        a = tree->AppendItem(root, "a");
        a1 = tree->AppendItem(a, "a1");
        b = tree->AppendItem(root, "b");
        tree->ExpandAll();
        frame->Show();
        PumpEventsFor(100);
        auto record = [this](wxTreeEvent& e) {
            wxArrayTreeItemIds sel;
            seen.push_back({e.GetEventType(), tree->GetSelections(sel), e.GetItem().IsOk(),
                            victim.IsOk() && tree->GetChildrenCount(root, true) == 3});
            e.Skip();
        };
        tree->Bind(wxEVT_TREE_SEL_CHANGED, record);
        tree->Bind(wxEVT_TREE_SEL_CHANGING, record);
    }
    void TearDown() override { frame->Destroy(); PumpEventsFor(10); }

    int Count(wxEventType type) const
    {
        int n = 0;
        for (const Seen& s : seen)
            n += s.type == type;
        return n;
    }
    size_t Selected() const
    {
        wxArrayTreeItemIds sel;
        return tree->GetSelections(sel);
    }

    wxFrame* frame = nullptr;
    TreeCtrl* tree = nullptr;
    wxTreeItemId root, a, a1, b, victim;
    std::vector<Seen> seen;
};

TEST_F(TreeCtrlTest, DeletingASubtreeThatHoldsTheSelectionReportsTheEmptySelectionOnceBeforeTheItemGoes)
{
    // A focused item, as after a user's click; the selection lies below the victim.
    tree->SelectItem(b);
    tree->SelectItem(a1);
    tree->SetFocusedItem(b);
    ASSERT_EQ(Selected(), 2u);
    seen.clear();
    victim = a;
    tree->Delete(a);
    PumpEventsFor(50);

    ASSERT_EQ(Count(wxEVT_TREE_SEL_CHANGED), 1);
    for (const Seen& s : seen) {
        if (s.type != wxEVT_TREE_SEL_CHANGED)
            continue;
        EXPECT_EQ(s.selected, 0u);
        EXPECT_TRUE(s.victimAlive);
    }
    EXPECT_EQ(Selected(), 0u);
    EXPECT_EQ(tree->GetChildrenCount(root, true), 1u);
}

// The toolkit's own UnselectAll: the generic tree on GTK reports nothing,
// which is why the base reports the cleared selection itself.
TEST_F(TreeCtrlTest, TheToolkitsUnselectAllIsCountedNotAssumed)
{
    tree->SelectItem(a1);
    tree->SetFocusedItem(a1);
    seen.clear();
    tree->wxTreeCtrl::UnselectAll();
    PumpEventsFor(20);
    const int byToolkit = Count(wxEVT_TREE_SEL_CHANGED);
    EXPECT_LE(byToolkit, 1);
    std::printf("toolkit's UnselectAll sent %d selection-changed event(s)\n", byToolkit);

    tree->SelectItem(a1);
    seen.clear();
    victim = a;
    tree->Delete(a);
    EXPECT_EQ(Count(wxEVT_TREE_SEL_CHANGED), 1);
}

TEST_F(TreeCtrlTest, DeletingASubtreeWithoutSelectionSendsNoEvent)
{
    tree->SelectItem(b);
    seen.clear();
    tree->Delete(a);
    PumpEventsFor(50);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Selected(), 1u);
    EXPECT_TRUE(tree->IsSelected(b));
}

TEST_F(TreeCtrlTest, SelectingInCodeRunsTheHandlerOnceWhetherOrNotTheSelectionChanges)
{
    struct Case {
        const char* what;
        bool preselect;
    } cases[] = {{"already selected", true}, {"not yet selected", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree->UnselectAll();
        if (c.preselect)
            tree->SelectItem(a);
        PumpEventsFor(20);
        seen.clear();
        tree->SelectItem(a);
        PumpEventsFor(20);
        EXPECT_EQ(Count(wxEVT_TREE_SEL_CHANGED), 1);
        EXPECT_TRUE(tree->IsSelected(a));
    }
    // Invalid items and unselecting an unselected item change nothing.
    seen.clear();
    tree->SelectItem(wxTreeItemId());
    tree->SelectItem(b, false);
    PumpEventsFor(20);
    EXPECT_EQ(Count(wxEVT_TREE_SEL_CHANGED), 0);
}

TEST_F(TreeCtrlTest, SubtreeSelectionLooksAtEveryDescendant)
{
    EXPECT_FALSE(tree->IsSubtreeSelected(wxTreeItemId()));
    EXPECT_FALSE(tree->IsSubtreeSelected(root));
    tree->SelectItem(a1);
    EXPECT_TRUE(tree->IsSubtreeSelected(root));
    EXPECT_TRUE(tree->IsSubtreeSelected(a));
    EXPECT_TRUE(tree->IsSubtreeSelected(a1));
    EXPECT_FALSE(tree->IsSubtreeSelected(b));
}

// A key as the toolkit delivers it: the key-down, then the character unless
// the key-down was taken.
void Press(wxWindow* window, int key)
{
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
    down.SetEventObject(window);
    if (window->GetEventHandler()->ProcessEvent(down))
        return;
    wxKeyEvent typed(wxEVT_CHAR);
    typed.m_keyCode = key;
    typed.m_uniChar = static_cast<wxChar>(key >= ' ' && key < 127 ? key : WXK_NONE);
    typed.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(typed);
}

void GiveFocus(wxWindow* window)
{
    wxFocusEvent focus(wxEVT_SET_FOCUS, window->GetId());
    focus.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(focus);
}

// A tree as the program's panes build them: "apple" (with a child not yet
// shown), "banana" and "cherry" under a root that is hidden, as in the
// statistics tree, or shown, as in the kept filters.
class TreeKeysTest : public ::testing::Test {
protected:
    // A new tree in a new window, in place of any earlier one.
    void Build(bool rootHidden)
    {
        if (frame)
            frame->Destroy();
        selChanged = 0;
        activated.clear();
        frame = new wxFrame(nullptr, wxID_ANY, "tree", wxDefaultPosition, wxSize(300, 400));
        tree = new TreeCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE | (rootHidden ? wxTR_HIDE_ROOT : 0));
        root = tree->AddRoot("root");
        apple = tree->AppendItem(root, "apple");
        tree->AppendItem(apple, "apple pie");
        banana = tree->AppendItem(root, "banana");
        cherry = tree->AppendItem(root, "cherry");
        if (!rootHidden)
            tree->Expand(root);
        frame->Show();
        PumpEventsFor(100);
        tree->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& e) {
            ++selChanged;
            e.Skip();
        });
        tree->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent& e) {
            activated.push_back(tree->GetItemText(e.GetItem()));
            e.Skip();
        });
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        PumpEventsFor(10);
    }
    std::vector<wxString> Selected() const
    {
        wxArrayTreeItemIds ids;
        tree->GetSelections(ids);
        std::vector<wxString> texts;
        for (size_t k = 0; k < ids.size(); ++k)
            texts.push_back(tree->GetItemText(ids[k]));
        return texts;
    }

    wxFrame* frame = nullptr;
    TreeCtrl* tree = nullptr;
    wxTreeItemId root, apple, banana, cherry;
    int selChanged = 0;
    std::vector<wxString> activated;
};

TEST_F(TreeKeysTest, ATreeGivenTheFocusAnswersKeysAtOnceWithoutChoosingAnything)
{
    struct Case {
        const char* what;
        bool rootHidden;
        std::vector<int> keys;
        std::vector<wxString> selected;
        std::vector<wxString> activated;
        bool appleOpen;
    };
    const std::vector<Case> cases = {
        {"Down", true, {WXK_DOWN}, {"banana"}, {}, false},
        {"Down below a root on show", false, {WXK_DOWN}, {"apple"}, {}, false},
        {"End", true, {WXK_END}, {"cherry"}, {}, false},
        {"End, then Home", true, {WXK_END, WXK_HOME}, {"apple"}, {}, false},
        {"a letter", true, {'c'}, {"cherry"}, {}, false},
        {"Enter", true, {WXK_RETURN}, {}, {"apple"}, false},
        {"Right", true, {WXK_RIGHT}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.rootHidden);
        GiveFocus(tree);
        PumpEventsFor(20);
        // The focus alone chooses nothing: no filter, no album.
        EXPECT_EQ(tree->GetFocusedItem(), c.rootHidden ? apple : root);
        EXPECT_TRUE(Selected().empty());
        EXPECT_EQ(selChanged, 0);
        for (int key : c.keys)
            Press(tree, key);
        PumpEventsFor(20);
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(activated, c.activated);
        EXPECT_EQ(tree->IsExpanded(apple), c.appleOpen);
    }
    // A current item stays; an empty tree has none to make.
    Build(true);
    tree->SelectItem(cherry);
    GiveFocus(tree);
    EXPECT_EQ(tree->GetFocusedItem(), cherry);
    EXPECT_EQ(Selected(), std::vector<wxString>{"cherry"});
    tree->DeleteChildren(root);
    PumpEventsFor(20);
    GiveFocus(tree);
    Press(tree, WXK_DOWN);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(TreeKeysTest, TheCurrentItemGoneWhileFocusedTheKeysStillAct)
{
    Build(true);
    GiveFocus(tree);
    Press(tree, WXK_DOWN);
    ASSERT_EQ(Selected(), std::vector<wxString>{"banana"});
    // As a recount does: the current item deleted under the keyboard.
    tree->Delete(banana);
    PumpEventsFor(20);
    Press(tree, WXK_END);
    EXPECT_EQ(Selected(), std::vector<wxString>{"cherry"});
}

// A chosen item that the keys moved to lies inside the window: the tree of
// multiple selection scrolls to it as a single-selection tree does.
TEST_F(TreeKeysTest, AnItemChosenByTheKeysComesIntoView)
{
    struct Case {
        const char* what;
        std::vector<int> keys;
        wxString chosen;
    };
    const std::vector<Case> cases = {
        // From "apple", current after the focus: banana, cherry, item 0 ...
        {"Down past the bottom", std::vector<int>(30, WXK_DOWN), "item 27"},
        {"End", {WXK_END}, "item 59"},
        {"End, then Home", {WXK_END, WXK_HOME}, "apple"},
        {"End, then Up twice", {WXK_END, WXK_UP, WXK_UP}, "item 57"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(true);
        for (int k = 0; k < 60; ++k)
            tree->AppendItem(root, wxString::Format("item %d", k));
        frame->SetClientSize(300, 150);
        PumpEventsFor(50);
        GiveFocus(tree);
        for (int key : c.keys)
            Press(tree, key);
        PumpEventsFor(50);
        const std::vector<wxString> selected = Selected();
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_EQ(selected[0], c.chosen);
        wxArrayTreeItemIds ids;
        tree->GetSelections(ids);
        wxRect row;
        ASSERT_TRUE(tree->GetBoundingRect(ids[0], row));
        const wxRect client(tree->GetClientSize());
        EXPECT_TRUE(client.Contains(row.GetTopLeft()) && client.Contains(row.GetBottomLeft()))
            << selected[0] << " at y " << row.y << ".." << row.GetBottom() << ", the window 0.." << client.GetBottom();
    }
}

}  // namespace
