// The property panel: the header for the published selection, and which page
// rebuilds on a file-selected event and on a page switch.
#include "PanelTestUtil.h"

#include <editing/AutoCompleteCombo.h>
#include <editing/PageKeyword.h>
#include <editing/PageMeta.h>
#include <editing/PropertyPanel.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

using panel_test::AddFile;
// Each test gets a fresh catalog and a shown 420 by 800 frame filled by the panel.
class PropertyPanelTest : public panel_test::PanelTest {};
using testing_support::LogCapture;

namespace {

TEST_F(PropertyPanelTest, BuildsHeaderAndTwoPages)
{
    // Before any selection the panel has no current file (-1) and an empty header, and the Meta
    // Data page is shown first.
    EXPECT_EQ(panel->GetId(), 6013);
    EXPECT_EQ(panel->GetName(), "panel");
    EXPECT_EQ(panel->GetCurrentFileId(), -1);
    EXPECT_EQ(panel->GetHeader()->GetLabel(), "");
    wxNotebook* book = panel->GetNotebook();
    ASSERT_EQ(book->GetPageCount(), 2u);
    EXPECT_EQ(book->GetPageText(0), "Meta Data");
    EXPECT_EQ(book->GetPageText(1), "Keywords");
    EXPECT_EQ(book->GetSelection(), 0);
    EXPECT_EQ(book->GetPage(0), static_cast<wxWindow*>(panel->GetPageMeta()));
}

TEST_F(PropertyPanelTest, HeaderNamesTheFileOrCountsTheSelection)
{
    const int64_t a = AddFile("a.jpg");
    const int64_t b = AddFile("b.jpg");
    const int64_t c = AddFile("c d.jpg");
    // Exactly one selected file is named in the header; any other count, 0 and 2 included, reads
    // "For N files". The current id always follows the event.
    struct Case {
        std::vector<int64_t> selected;
        int64_t current;
        const char* header;
    } cases[] = {
        {{c}, c, "File 'c d.jpg'"},
        {{a, b, c}, b, "For 3 files"},
        {{}, -1, "For 0 files"},
        {{a, b}, a, "For 2 files"},
        // A selected id without a FileInfo row names no file.
        {{999}, 999, "File ''"},
    };
    // The cases run in sequence on the same panel, so each one has to replace the header left by
    // the one before.
    for (const Case& cs : cases) {
        SelectFiles(cs.selected, cs.current);
        EXPECT_EQ(panel->GetHeader()->GetLabel(), cs.header);
        EXPECT_EQ(panel->GetCurrentFileId(), cs.current);
    }
}

TEST_F(PropertyPanelTest, FailedCountKeepsHeaderAndStillRebuildsThePage)
{
    const int64_t a = AddFile("a.jpg", {{39, "Canon"}});
    const int64_t b = AddFile("b.jpg", {{39, "Nikon"}});
    SelectFiles({a}, a);
    ASSERT_EQ(panel->GetHeader()->GetLabel(), "File 'a.jpg'");
    LogCapture log;
    // Dropping FileSelect makes the panel's count query fail. One error is logged that names the
    // query and OnUpdateFiles, and the header stays "File 'a.jpg'". The current id still moves to
    // b, and the meta page shows b's Make, Nikon.
    GetDb().execDML("drop table FileSelect;");
    SendFileSelected(b);
    EXPECT_EQ(panel->GetHeader()->GetLabel(), "File 'a.jpg'");
    EXPECT_EQ(panel->GetCurrentFileId(), b);
    EXPECT_EQ(log.Count("select count(*) from FileSelect) PropertyPanel::OnUpdateFiles:"), 1);
    wxPGProperty* make = panel->GetPageMeta()->GetPropertyByName("Make");
    ASSERT_TRUE(make);
    EXPECT_EQ(make->GetValueAsString(), "Nikon");
}

// Real keys, with the desktop's window manager: Ctrl+PageDown and Ctrl+Tab
// show the next page, Ctrl+PageUp and Ctrl+Shift+Tab the one before, round
// the ends, from any control of the panel; the keyboard goes to the page
// shown (the grid, or the keyword field), which is rebuilt for the selection.
TEST_F(PropertyPanelTest, CtrlPageDownAndCtrlTabSwitchThePagesAndTheKeyboardGoesAlong)
{
    // Simulated keys need a running window manager to deliver focus and keystrokes; without one
    // the test stops here.
    testing_support::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    const int64_t a = AddFile("a.jpg", {{43, "Alpha"}, {47, "Sea"}});
    SelectFiles({a}, a);
    wxNotebook* book = panel->GetNotebook();
    PageMeta* meta = panel->GetPageMeta();
    PageKeyword* keywords = panel->GetPageKeyword();
    struct Case {
        int from;
        wxWindow* focus;
        int key, modifiers;
        int to;
        wxWindow* focused;
    } cases[] = {
        {0, meta, WXK_PAGEDOWN, wxMOD_CONTROL, 1, keywords->GetKeywordField()},
        {1, keywords->GetKeywordField(), WXK_PAGEUP, wxMOD_CONTROL, 0, meta},
        {0, meta, WXK_TAB, wxMOD_CONTROL, 1, keywords->GetKeywordField()},
        {1, keywords->GetKeywordList(), WXK_TAB, wxMOD_CONTROL, 0, meta},
        {0, meta, WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT, 1, keywords->GetKeywordField()},
        {1, keywords->FindWindow(ID_KEYWORD_REPLACE), WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT, 0, meta},
        // Round the end.
        {1, keywords->GetHotList(), WXK_PAGEDOWN, wxMOD_CONTROL, 0, meta},
        {0, meta, WXK_PAGEUP, wxMOD_CONTROL, 1, keywords->GetKeywordField()},
    };
    wxUIActionSimulator sim;
    // True when the focused window is outer or any descendant of it, so focus on an inner child of
    // the grid or field still counts.
    const auto holds = [](wxWindow* outer) {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
            if (w == outer)
                return true;
        return false;
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.from << " " << cs.key << " " << cs.modifiers);
        // Each case sets its start page, clears the keyword list and focuses the named control.
        // The item count checked below can then only come from a rebuild caused by this switch.
        book->SetSelection(size_t(cs.from));
        keywords->GetKeywordList()->DeleteAllItems();
        ASSERT_TRUE(testing_support::WindowManager::Focus(cs.focus));
        sim.Char(cs.key, cs.modifiers);
        // Both waits pump events for up to 5000 ms, since the page change and the focus change
        // arrive asynchronously.
        EXPECT_TRUE(testing_support::PumpEventsUntil([&] { return book->GetSelection() == cs.to; }, 5000));
        EXPECT_TRUE(testing_support::PumpEventsUntil([&] { return holds(cs.focused); }, 5000));
        // Showing the keywords page rebuilds its list for file a, which then holds one item.
        if (cs.to == 1) {
            EXPECT_EQ(keywords->GetKeywordList()->GetItemCount(), 1);
        }
    }
}

}  // namespace
