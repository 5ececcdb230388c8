// The preferences dialog by keyboard, with real keys under the desktop's
// window manager: where the focus is on open, Enter in a value field, Delete
// in a value list, the focus of a button that greys out, and what OK does
// with a value still typed in a field.
#include "PrefTestUtil.h"

#include <catalog/Events.h>
#include <catalog/Settings.h>
#include <metadata/ConfigSegment.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/propdlg.h>
#include <wx/textctrl.h>
#include <wx/treebook.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <algorithm>

using namespace pref_test;
using testing_support::PumpEventsUntil;
using testing_support::WindowManager;

namespace {

class PreferencesKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(manager.Running());
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(0, 0), wxSize(400, 300));
        frame->Show();
        // The owner has the keyboard, as the main window has when Ctrl+P opens the dialog.
        ASSERT_TRUE(WindowManager::Focus(frame));
    }
    void TearDown() override { frame->Destroy(); }

    bool Run(const Script& script, int button = wxID_OK) { return RunPreferences(frame, script, button); }

    static wxTreebook* Book(Shown& shown)
    {
        return dynamic_cast<wxTreebook*>(dynamic_cast<wxPropertySheetDialog*>(shown.Dialog())->GetBookCtrl());
    }
    // Shows the page with that title.
    static void Choose(Shown& shown, const wxString& title)
    {
        wxTreebook* book = Book(shown);
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            if (book->GetPageText(i) == title)
                book->SetSelection(i);
    }
    static bool Focused(const wxWindow* window)
    {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
            if (w == window)
                return true;
        return false;
    }
    static bool Lists(wxListCtrl* list, const wxString& text)
    {
        const std::vector<wxString> items = Items(list);
        return std::find(items.begin(), items.end(), text) != items.end();
    }
    static std::vector<long> StoredIso()
    {
        ConfigSegmentIso iso;
        iso.Load();
        std::vector<long> values;
        for (const auto& v : iso.values)
            values.push_back(v.ToVal());
        return values;
    }

    WindowManager manager;
    wxUIActionSimulator sim;
    wxFrame* frame = nullptr;
};

// The dialog opens with the keyboard on the page tree: Down at once goes to
// the next page, Up back.
TEST_F(PreferencesKeysTest, TheDialogOpensWithTheKeyboardOnThePageTree)
{
    ASSERT_TRUE(Run([&](Shown& shown) {
        wxTreebook* book = Book(shown);
        ASSERT_TRUE(PumpEventsUntil([&] { return Focused(book->GetTreeCtrl()); }, 10000))
            << "the focus is on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName() : "nothing");
        EXPECT_EQ(book->GetSelection(), 0);
        sim.Char(WXK_DOWN);
        EXPECT_TRUE(PumpEventsUntil([&] { return book->GetSelection() == 1; }, 10000));
        sim.Char(WXK_UP);
        EXPECT_TRUE(PumpEventsUntil([&] { return book->GetSelection() == 0; }, 10000));
    }, wxID_CANCEL));
}

// Enter in a value field adds the value and keeps the dialog open; Delete in
// the list deletes the chosen values; the Delete button pressed by Space
// greys out and the focus goes on to the page's field, so the next typing
// lands there. On the ISO and the File Types page.
TEST_F(PreferencesKeysTest, EnterAddsDeleteDeletesAndAGreyedButtonHandsTheFocusToTheField)
{
    struct Case {
        const char* page;
        const char* typed;
        const char* added;
        const char* first;
        const char* last;
        const char* next;
        const char* nextAdded;
    };
    const Case cases[] = {
        {"ISO", "300", "300", "100", "12800", "640", "640"},
        {"File Types", "*.webp", "*.WEBP", "*.3FR", "*.X3F", "*.heic", "*.HEIC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(Run([&](Shown& shown) {
            Choose(shown, c.page);
            wxWindow* page = shown.Page(c.page);
            wxListCtrl* list = List(page);
            wxTextCtrl* field = Text(page);
            wxWindow* remove = page->FindWindow(ID_PREF_DELETE);
            const int count = list->GetItemCount();

            ASSERT_TRUE(WindowManager::Focus(field));
            sim.Text(c.typed);
            ASSERT_TRUE(PumpEventsUntil([&] { return field->GetValue() == c.typed; }, 10000));
            sim.Char(WXK_RETURN);
            EXPECT_TRUE(PumpEventsUntil([&] { return Lists(list, c.added); }, 10000));
            testing_support::PumpEventsFor(300);
            EXPECT_TRUE(shown.Dialog()->IsShown()) << "Enter closed the dialog";

            SelectItems(list, {c.first, c.last});
            ASSERT_TRUE(WindowManager::Focus(list));
            sim.Char(WXK_DELETE);
            EXPECT_TRUE(PumpEventsUntil([&] { return !Lists(list, c.first) && !Lists(list, c.last); }, 10000));
            EXPECT_EQ(list->GetItemCount(), count - 1) << "one added, two deleted";
            EXPECT_TRUE(Focused(list));

            SelectItems(list, {c.added});
            ASSERT_TRUE(Enabled(page, ID_PREF_DELETE));
            ASSERT_TRUE(WindowManager::Focus(remove));
            sim.Char(' ');
            EXPECT_TRUE(PumpEventsUntil([&] { return !Lists(list, c.added) && !Enabled(page, ID_PREF_DELETE); },
                                        10000));
            EXPECT_TRUE(PumpEventsUntil([&] { return Focused(field); }, 10000));
            field->SelectAll();
            sim.Text(c.next);
            sim.Char(WXK_RETURN);
            EXPECT_TRUE(PumpEventsUntil([&] { return Lists(list, c.nextAdded); }, 10000));
            EXPECT_EQ(Book(shown)->GetCurrentPage(), page) << "the typing went to the page tree";
        }));
    }
    EXPECT_EQ(StoredIso(), (std::vector<long>{200, 400, 640, 800, 1600, 3200, 6400}));
    const wxString exts = ReadConfigString("/preferences/extensions/exts", "");
    EXPECT_TRUE(exts.Contains("*.HEIC;"));
    EXPECT_FALSE(exts.Contains("*.WEBP")) << exts;
    EXPECT_FALSE(exts.Contains("*.3FR")) << exts;
}

// OK adds a value still typed in a field as Add would; a text that is no
// value keeps the dialog open with a word, and nothing is written until it
// is mended. A value added and then deleted does not come back with OK; a
// field of spaces is nothing typed.
TEST_F(PreferencesKeysTest, OkAddsWhatIsStillTypedAndTellsOfTextThatIsNoValue)
{
    ASSERT_TRUE(Run([&](Shown& shown) {
        Type(Text(shown.Page("ISO")), "250");
        Type(Text(shown.Page("File Types")), " *.heic");
        wxWindow* size = shown.Page("File Size");
        Type(Text(size), "3 TB");
        {
            testing_support::ModalAnswerer answer(wxID_OK);
            EXPECT_TRUE(Press(shown.Dialog(), wxID_OK));
            EXPECT_EQ(answer.Messages(),
                      std::vector<wxString>{
                          "Message|'3 TB' is not a valid File Size value and was not added. Correct it or clear "
                          "the field."});
        }
        testing_support::PumpEventsFor(200);
        EXPECT_TRUE(shown.Dialog()->IsModal()) << "the dialog closed";
        EXPECT_EQ(Book(shown)->GetCurrentPage(), size) << "the page of the text is shown";
        ConfigAccess config;
        EXPECT_FALSE(config->HasEntry("/preferences/segments/Iso/count")) << "written before OK";
        EXPECT_TRUE(Lists(List(shown.Page("File Types")), "*.HEIC"));
        Type(Text(size), "");
    }));
    EXPECT_EQ(StoredIso(), (std::vector<long>{100, 200, 250, 400, 800, 1600, 3200, 6400, 12800}));
    EXPECT_TRUE(ReadConfigString("/preferences/extensions/exts", "").Contains("*.HEIC;"));
    EXPECT_EQ(ReadConfigLong("/preferences/segments/FileSize/count", 0), 5);

    ASSERT_TRUE(Run([&](Shown& shown) {
        wxWindow* iso = shown.Page("ISO");
        Type(Text(iso), "250");
        ASSERT_TRUE(Press(iso, ID_PREF_ADD));
        SelectItems(List(iso), {"250"});
        ASSERT_TRUE(Press(iso, ID_PREF_DELETE));
        EXPECT_EQ(Text(iso)->GetValue(), "250");
        Type(Text(shown.Page("File Types")), "   ");
        testing_support::ModalAnswerer none(wxID_OK);
        EXPECT_TRUE(Press(shown.Dialog(), wxID_OK));
        EXPECT_TRUE(none.Messages().empty());
    }));
    EXPECT_EQ(StoredIso(), (std::vector<long>{100, 200, 400, 800, 1600, 3200, 6400, 12800}));
}

}  // namespace
