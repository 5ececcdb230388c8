// The keywords page in a real property panel on a real catalog: the selected
// files' keywords and counts, Remove, Add (and the hot keywords), Replace with
// its options through the real dialog, and the completion offer.
#include "DialogTestUtil.h"
#include "PanelTestUtil.h"

#include <catalog/Events.h>
#include <editing/AutoCompleteCombo.h>
#include <editing/DlgAttrib.h>
#include <editing/PageKeyword.h>
#include <editing/PropertyPanel.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/popupwin.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

using editing_test::Click;
using editing_test::DialogScript;
using editing_test::UpdateUI;
using panel_test::AddFile;
using panel_test::CountRows;
using panel_test::Values;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

namespace {

// Property type under which each keyword is stored as its own FileProperty row; Changes below
// matches pending edits on the same number.
constexpr int kKeywords = 47;

// One row per word in the given order, duplicates kept, so a file can be given the same keyword
// twice as some tests need.
std::vector<std::pair<int, std::string>> Keywords(std::initializer_list<const char*> words)
{
    std::vector<std::pair<int, std::string>> rows;
    for (const char* w : words)
        rows.push_back({kKeywords, w});
    return rows;
}

// A multiset ignores row order but keeps repeats, so {"Sea", "Sea", "Dune"} still differs from
// {"Sea", "Dune"}.
std::multiset<std::string> KeywordSet(int64_t id)
{
    const std::vector<std::string> v = Values(id, kKeywords);
    return std::multiset<std::string>(v.begin(), v.end());
}

// Column 0 holds the keyword text and column 1 the number of selected files that have it.
std::vector<wxString> Items(wxListCtrl* list, int column = 0)
{
    std::vector<wxString> items;
    for (long n = 0; n < list->GetItemCount(); ++n)
        items.push_back(list->GetItemText(n, column));
    return items;
}

class PageKeywordTest : public panel_test::PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        panel->GetNotebook()->SetSelection(1);  // the page rebuilds when shown
        // Pumps briefly so the rebuild triggered by showing the page is done before a test starts.
        PumpEventsFor(20);
    }
    PageKeyword* Page() { return panel->GetPageKeyword(); }
    wxListCtrl* List() { return Page()->GetKeywordList(); }
    wxListCtrl* Hot() { return Page()->GetHotList(); }
    // Sets every row's selection, not just the named ones: rows whose text is missing from texts
    // are cleared, so an empty set chooses nothing.
    void Choose(wxListCtrl* list, const std::set<wxString>& texts)
    {
        for (long n = 0; n < list->GetItemCount(); ++n)
            list->SetItemState(n, texts.count(list->GetItemText(n)) ? wxLIST_STATE_SELECTED : 0,
                               wxLIST_STATE_SELECTED);
    }
    // Types the text into the keyword field and presses Add.
    void Add(const wxString& text)
    {
        Page()->GetKeywordField()->SetValue(text);
        // Runs the page's update-UI handlers so Add's enabled state follows the new text before
        // the click.
        UpdateUI(Page());
        Click(Page(), ID_KEYWORD_ADD);
    }
    bool Enabled(int id)
    {
        // Enabled states are refreshed by update-UI handling, so it is run before the state is
        // read.
        UpdateUI(Page());
        return Page()->FindWindow(id)->IsEnabled();
    }
    int Changes(int64_t id)
    {
        // Pending-edit rows for the file's keywords; the tests expect one row per changed file
        // however many of its keywords changed.
        return CountRows("select count(*) from FileChange where typeId=47 and fileId=" + std::to_string(id) + ";");
    }
};

TEST_F(PageKeywordTest, TheListCountsTheSelectedFilesKeywords)
{
    const int64_t a = AddFile("a.jpg", Keywords({"Sea", "Sun"}));
    const int64_t b = AddFile("b.jpg", Keywords({"Sea", "Trip:Rome"}));
    const int64_t c = AddFile("c.jpg", Keywords({"Sea"}));
    AddFile("d.jpg", Keywords({"Zoo", "Sun"}));
    SelectFiles({a, b, c}, a);
    // Only a, b and c count: Sea is in all three, Sun only in a since d is not selected, Trip:Rome
    // only in b.
    EXPECT_EQ(Items(List()), (std::vector<wxString>{"Sea", "Sun", "Trip:Rome"}));
    EXPECT_EQ(Items(List(), 1), (std::vector<wxString>{"3", "1", "1"}));
    // Completion offers every keyword of the catalog.
    EXPECT_EQ(std::vector<wxString>(Page()->GetKeywordField()->Candidates().begin(),
                                    Page()->GetKeywordField()->Candidates().end()),
              (std::vector<wxString>{"Sea", "Sun", "Trip:Rome", "Zoo"}));

    SelectFiles({}, -1);
    EXPECT_EQ(List()->GetItemCount(), 0);
    EXPECT_FALSE(Enabled(ID_KEYWORD_REMOVE));
    EXPECT_TRUE(Enabled(ID_KEYWORD_REPLACE));
}

TEST_F(PageKeywordTest, RemoveTakesTheChosenKeywordsFromEverySelectedFile)
{
    const int64_t a = AddFile("a.jpg", Keywords({"Sea", "Sun"}));
    const int64_t b = AddFile("b.jpg", Keywords({"Sea", "Dune"}));
    const int64_t c = AddFile("c.jpg", Keywords({"Sea"}));
    const int64_t d = AddFile("d.jpg", Keywords({"Sea"}));
    SelectFiles({a, b, c}, a);
    Choose(List(), {"Sea"});
    ASSERT_TRUE(Enabled(ID_KEYWORD_REMOVE));
    Click(Page(), ID_KEYWORD_REMOVE);
    EXPECT_EQ(KeywordSet(a), std::multiset<std::string>{"Sun"});
    EXPECT_EQ(KeywordSet(b), std::multiset<std::string>{"Dune"});
    EXPECT_TRUE(KeywordSet(c).empty());
    EXPECT_EQ(KeywordSet(d), std::multiset<std::string>{"Sea"});  // not selected
    for (int64_t id : {a, b, c})
        EXPECT_EQ(Changes(id), 1) << id;
    EXPECT_EQ(Changes(d), 0);
    // The item goes; the others keep their counts.
    EXPECT_EQ(Items(List()), (std::vector<wxString>{"Dune", "Sun"}));

    // Several chosen keywords go, each from every selected file.
    Choose(List(), {"Dune", "Sun"});
    Click(Page(), ID_KEYWORD_REMOVE);
    EXPECT_TRUE(KeywordSet(a).empty());
    EXPECT_TRUE(KeywordSet(b).empty());
    EXPECT_EQ(List()->GetItemCount(), 0);
}

TEST_F(PageKeywordTest, AddGivesTheKeywordOnlyToFilesThatLackItAndMakesItHot)
{
    const int64_t a = AddFile("a.jpg", Keywords({"Sea"}));
    const int64_t b = AddFile("b.jpg", Keywords({"sea"}));
    const int64_t c = AddFile("c.jpg");
    SelectFiles({a, b, c}, a);
    EXPECT_FALSE(Enabled(ID_KEYWORD_ADD));
    Page()->GetKeywordField()->SetValue(" \t ");
    EXPECT_FALSE(Enabled(ID_KEYWORD_ADD));  // white space only

    // The text is trimmed to "Sea" before use: a already has it and is not changed, while b
    // (holding only "sea") and c get it, so only b and c get a pending edit.
    Add("  Sea ");
    // Compared with case: the file holding "sea" gets "Sea" too.
    EXPECT_EQ(KeywordSet(a), std::multiset<std::string>{"Sea"});
    EXPECT_EQ(KeywordSet(b), (std::multiset<std::string>{"Sea", "sea"}));
    EXPECT_EQ(KeywordSet(c), std::multiset<std::string>{"Sea"});
    EXPECT_EQ(Changes(a), 0);
    EXPECT_EQ(Changes(b), 1);
    EXPECT_EQ(Changes(c), 1);
    EXPECT_EQ(Items(List()), (std::vector<wxString>{"Sea", "sea"}));
    // Sea is now in all three files, sea only in b.
    EXPECT_EQ(Items(List(), 1), (std::vector<wxString>{"3", "1"}));
    EXPECT_EQ(Items(Hot()), std::vector<wxString>{"Sea"});
    EXPECT_EQ(Page()->GetKeywordField()->GetValue(), "  Sea ");  // the field keeps its text

    // A second add changes no file; a quote is stored as typed.
    panel_test::Select({a, b, c});
    // Every selected file already holds Sea, so the second add must leave the keyword row count as
    // it was.
    const int before = CountRows("select count(*) from FileProperty where typeId=47;");
    Add("Sea");
    EXPECT_EQ(CountRows("select count(*) from FileProperty where typeId=47;"), before);
    Add("Bob's \"best\"");
    EXPECT_EQ(KeywordSet(c), (std::multiset<std::string>{"Bob's \"best\"", "Sea"}));
    // The hot list puts the newest keyword first.
    EXPECT_EQ(Items(Hot()), (std::vector<wxString>{"Bob's \"best\"", "Sea"}));

    // An empty selection changes no file but still records the hot keyword.
    SelectFiles({}, -1);
    Add("Lonely");
    EXPECT_EQ(CountRows("select count(*) from FileProperty where typeId=47 and value='Lonely';"), 0);
    EXPECT_EQ(Items(Hot()).front(), "Lonely");
}

// Real keys, with the desktop's window manager: Enter in the field adds what
// is typed, as Add does, and closes the offer; Delete on the keyword list
// removes the selected keywords from the selected files, as Remove does,
// while Delete in the field edits its text.
TEST_F(PageKeywordTest, EnterInTheFieldAddsAndDeleteInTheListRemoves)
{
    testing_support::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    const int64_t a = AddFile("a.jpg", Keywords({"Sea", "Sun"}));
    const int64_t b = AddFile("b.jpg", Keywords({"Sea"}));
    const int64_t c = AddFile("c.jpg", Keywords({"Sea", "Sand"}));
    SelectFiles({a, b}, a);
    AutoCompleteCombo* field = Page()->GetKeywordField();
    // Real key events go through the toolkit, so each effect is waited for by pumping rather than
    // checked at once.
    wxUIActionSimulator sim;
    ASSERT_TRUE(testing_support::WindowManager::Focus(field));
    // "San" is offered "Sand", of a file not selected.
    sim.Text("San");
    // Waits until both the text and the open offer are on screen, so the Return below lands while
    // the offer shows.
    ASSERT_TRUE(PumpEventsUntil([&] { return field->GetValue() == "San" && field->GetOfferPopup()->IsShown(); }));
    // Return adds the typed "San", not the offered "Sand", to a and b.
    sim.Char(WXK_RETURN);
    EXPECT_TRUE(PumpEventsUntil([&] { return KeywordSet(b).count("San") == 1; }));
    EXPECT_EQ(KeywordSet(a), (std::multiset<std::string>{"San", "Sea", "Sun"}));
    EXPECT_EQ(KeywordSet(c), (std::multiset<std::string>{"Sand", "Sea"}));
    EXPECT_EQ(Changes(a), 1);
    // c is not selected, so its Sand and Sea stay and it gets no pending edit.
    EXPECT_EQ(Changes(c), 0);
    EXPECT_EQ(Items(Hot()), std::vector<wxString>{"San"});
    EXPECT_EQ(Items(List()), (std::vector<wxString>{"San", "Sea", "Sun"}));
    EXPECT_TRUE(PumpEventsUntil([&] { return !field->GetOfferPopup()->IsShown(); }));
    EXPECT_TRUE(field->HasFocus());

    // Delete in the field is the field's.
    sim.Char(WXK_HOME);
    // Home puts the caret before the "S", so Delete turns "San" into "an" without touching any
    // file.
    sim.Char(WXK_DELETE);
    ASSERT_TRUE(PumpEventsUntil([&] { return field->GetValue() == "an"; }));
    EXPECT_EQ(KeywordSet(a), (std::multiset<std::string>{"San", "Sea", "Sun"}));

    // Delete on the list: the two chosen keywords go from both selected files.
    Choose(List(), {"Sea", "Sun"});
    // The list needs the keyboard focus for Delete to reach it instead of the field.
    ASSERT_TRUE(testing_support::WindowManager::Focus(List()));
    sim.Char(WXK_DELETE);
    EXPECT_TRUE(PumpEventsUntil([&] { return KeywordSet(a) == std::multiset<std::string>{"San"}; }));
    EXPECT_EQ(KeywordSet(b), std::multiset<std::string>{"San"});
    EXPECT_EQ(KeywordSet(c), (std::multiset<std::string>{"Sand", "Sea"}));
    EXPECT_EQ(Changes(c), 0);
    EXPECT_EQ(Items(List()), std::vector<wxString>{"San"});
}

TEST_F(PageKeywordTest, HotKeywordsKeepTheTwentyNewestNewestFirst)
{
    const int64_t a = AddFile("a.jpg");
    SelectFiles({a}, a);
    // All within a second or two: equal times keep the order of the adds.
    for (int k = 0; k < 25; ++k)
        Page()->AddHotKeyword(wxString::Format("k%02d", k));
    // The hot list is rebuilt from the stored table here, so the adds above appear.
    Page()->DoUpdate();
    std::vector<wxString> expected;
    // Newest first: k24 down to k05, twenty rows; k00 to k04, the oldest five, are gone.
    for (int k = 24; k >= 5; --k)
        expected.push_back(wxString::Format("k%02d", k));
    EXPECT_EQ(Items(Hot()), expected);
    // The table is trimmed too, not just the shown list.
    EXPECT_EQ(CountRows("select count(*) from HotKeywords;"), 20);

    // The same text in another case replaces its row and moves to the top.
    Page()->AddHotKeyword("K10");
    Page()->DoUpdate();
    EXPECT_EQ(Items(Hot()).front(), "K10");
    // LIKE in SQLite ignores ASCII case, so this one count covers k10 and K10 and shows the old
    // row was replaced, not joined.
    EXPECT_EQ(CountRows("select count(*) from HotKeywords where value like 'k10';"), 1);

    // An older time sorts below, whatever the insert order.
    GetDb().execDML("update HotKeywords set latest=latest-100 where value='K10';");
    Page()->DoUpdate();
    EXPECT_EQ(Items(Hot()).back(), "K10");

    // Hot Add gives the chosen ones to the selection.
    Choose(Hot(), {"k24", "k20"});
    ASSERT_TRUE(Enabled(ID_HOT_KEYWORD_ADD));
    Click(Page(), ID_HOT_KEYWORD_ADD);
    EXPECT_EQ(KeywordSet(a), (std::multiset<std::string>{"k20", "k24"}));
    // Both chosen keywords are added again and become the two newest; the test expects k20, the
    // lower of the two in the list, above k24.
    EXPECT_EQ(Items(Hot()).front(), "k20");
    EXPECT_EQ(Items(Hot())[1], "k24");
}

TEST_F(PageKeywordTest, ReplaceAppliesEachOptionToTheSelectedFilesKeywords)
{
    // One replace: the find and with texts, the flags passed to ReplaceCallback, a's expected
    // keywords afterwards, and how many files it changes.
    struct Case {
        const char* find;
        const char* with;
        int flags;
        std::multiset<std::string> a;  // from {"Sea view", "seaside", "Sea"}
        int count;
    };
    // Worked cases: with flags 1, Sea becomes Ocean in "Sea view" and "Sea" while "seaside" stays;
    // with 0 "seaside" becomes "Oceanside" too; the pattern a\w*$ turns "seaside" into "se!" and
    // "Sea" into "Se!"; Lake matches nothing, so 0 files change and no pending edit is made.
    const std::vector<Case> cases = {
        {"Sea", "Ocean", 1, {"Ocean view", "seaside", "Ocean"}, 1},
        {"Sea", "Ocean", 0, {"Ocean view", "Oceanside", "Ocean"}, 1},
        {"Sea", "Ocean", 1 | 2, {"Ocean view", "seaside", "Ocean"}, 1},
        {"sea", "Ocean", 2, {"Ocean view", "seaside", "Ocean"}, 1},
        {"S*", "X", 1 | 4, {"X view", "seaside", "X"}, 1},
        {"a\\w*$", "!", 1 | 8, {"Sea view", "se!", "Se!"}, 1},
        {"Lake", "Pond", 1, {"Sea view", "seaside", "Sea"}, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from empty tables, so keywords and pending edits left by the case
        // before cannot count.
        GetDb().execDML("delete from FileProperty; delete from FileInfo; delete from FileChange;");
        const int64_t a = AddFile("a.jpg", Keywords({"Sea view", "seaside", "Sea"}));
        // b is never selected and must keep its Sea whatever the case.
        const int64_t other = AddFile("b.jpg", Keywords({"Sea"}));
        panel_test::Select({a});
        // The return value is the number of files changed, which also equals a's pending-edit
        // rows.
        EXPECT_EQ(Page()->ReplaceCallback(c.find, c.with, c.flags), c.count) << c.find << " " << c.flags;
        EXPECT_EQ(KeywordSet(a), c.a) << c.find << " " << c.flags;
        EXPECT_EQ(KeywordSet(other), std::multiset<std::string>{"Sea"});
        EXPECT_EQ(Changes(a), c.count) << c.find;
        // The page was rebuilt after the replacement.
        std::vector<wxString> shown = Items(List());
        // Compared as a multiset because the list's order is not what is tested here.
        EXPECT_EQ(std::multiset<std::string>(shown.begin(), shown.end()), c.a) << c.find;
    }
}

TEST_F(PageKeywordTest, AReplaceLeavesNoEmptyKeywordAndNoKeywordTwice)
{
    const int64_t a = AddFile("a.jpg", Keywords({"Sea", "Ocean", "Sun"}));
    const int64_t b = AddFile("b.jpg", Keywords({"Sea", "Sea", "Dune"}));  // an earlier duplicate elsewhere
    const int64_t c = AddFile("c.jpg", Keywords({"Sun", "Sun"}));
    SelectFiles({a}, a);
    // Sea becomes Ocean, which a already has, so the two collapse into one Ocean and the list
    // shows Ocean and Sun once each.
    EXPECT_EQ(Page()->ReplaceCallback("Sea", "Ocean", 1), 1);
    EXPECT_EQ(KeywordSet(a), (std::multiset<std::string>{"Ocean", "Sun"}));
    EXPECT_EQ(Items(List(), 1), (std::vector<wxString>{"1", "1"}));

    SelectFiles({a, b}, a);
    // Replacing with empty text removes Sun from a instead of storing an empty keyword; b has no
    // Sun, so only one file changes.
    EXPECT_EQ(Page()->ReplaceCallback("Sun", "", 1), 1);
    EXPECT_EQ(KeywordSet(a), std::multiset<std::string>{"Ocean"});
    EXPECT_EQ(CountRows("select count(*) from FileProperty where typeId=47 and value='';"), 0);
    // A file the replace did not change is left as it was.
    EXPECT_EQ(KeywordSet(b), (std::multiset<std::string>{"Dune", "Sea", "Sea"}));
    // c is outside the selection and keeps its repeated Sun.
    EXPECT_EQ(KeywordSet(c), (std::multiset<std::string>{"Sun", "Sun"}));
}

TEST_F(PageKeywordTest, AReplaceCleansUpOnlyTheFilesItChanged)
{
    const int64_t a = AddFile("a.jpg", Keywords({"Ocean", "Sea", "Sun"}));
    // b starts with a duplicate Sea and an empty keyword, the kind a replace tidies in the files
    // it changes.
    const int64_t b = AddFile("b.jpg", Keywords({"Sea", "Sea", "", "Dune"}));
    // An earlier edit of b's keywords is still pending; this replace does not touch b.
    GetDb().execDML(("insert into FileChange (fileId,typeId) values (" + std::to_string(b) + ",47);").c_str());
    SelectFiles({a, b}, a);
    // Only a holds Ocean; in a the new Sea meets the old one and one is dropped, while b, though
    // selected and with a pending edit, keeps its empty keyword and both Sea rows.
    EXPECT_EQ(Page()->ReplaceCallback("Ocean", "Sea", 1), 1);
    EXPECT_EQ(KeywordSet(a), (std::multiset<std::string>{"Sea", "Sun"}));
    EXPECT_EQ(KeywordSet(b), (std::multiset<std::string>{"", "Dune", "Sea", "Sea"}));
}

TEST_F(PageKeywordTest, TheReplaceDialogStartsFromTheChosenKeywordAndCallsBackPerPress)
{
    const int64_t a = AddFile("a.jpg", Keywords({"Trip:Roma", "Sun"}));
    const int64_t b = AddFile("b.jpg", Keywords({"Trip:Roma"}));
    SelectFiles({a, b}, a);
    Choose(List(), {"Trip:Roma"});
    wxString initial, title, status;
    {
        DialogScript script([&](wxDialog* dialog) {
            auto* replace = dynamic_cast<DlgReplaceString*>(dialog);
            ASSERT_NE(replace, nullptr);
            title = replace->GetTitle();
            initial = replace->GetFindCtrl()->GetValue();
            replace->GetWithCtrl()->SetValue("Trip:Rome");
            UpdateUI(replace);
            // One Replace press replaces in both selected files, so the status read next mentions
            // 2; it is read before Cancel closes the dialog.
            Click(replace, wxID_REPLACE);
            status = replace->GetStatus()->GetLabel();
            Click(replace, wxID_CANCEL);
        });
        Click(Page(), ID_KEYWORD_REPLACE);
        // The script's scope ends here, before the second dialog is opened with its own script.
        EXPECT_EQ(script.shown, 1);
    }
    EXPECT_EQ(title, "Replace keyword");
    EXPECT_EQ(initial, "Trip:Roma");
    EXPECT_TRUE(status.Contains("2")) << status;
    EXPECT_EQ(KeywordSet(a), (std::multiset<std::string>{"Sun", "Trip:Rome"}));
    EXPECT_EQ(KeywordSet(b), std::multiset<std::string>{"Trip:Rome"});
    EXPECT_EQ(Items(List()), (std::vector<wxString>{"Sun", "Trip:Rome"}));

    // With nothing chosen the find text starts empty.
    Choose(List(), {});
    DialogScript empty([&](wxDialog* dialog) {
        initial = dynamic_cast<DlgReplaceString*>(dialog)->GetFindCtrl()->GetValue();
        Click(dialog, wxID_CANCEL);
    });
    Click(Page(), ID_KEYWORD_REPLACE);
    EXPECT_EQ(initial, "");
}

TEST_F(PageKeywordTest, TypingOffersTheCandidatesThatContainTheText)
{
    AutoCompleteCombo* field = Page()->GetKeywordField();
    // The catalog's candidates are replaced with exactly these three, so the matches below do not
    // depend on the fixture's files.
    field->Candidates() = wxArrayString();
    for (const char* c : {"Bar", "Car", "Tree"})
        field->Candidates().Add(c);
    struct Case {
        const char* typed;
        std::vector<wxString> offered;
    };
    // The offer lists matching candidates followed by the typed text itself: "ar" gives Bar, Car,
    // then "ar"; "AR" matches nothing and offers nothing; "" matches all three and adds the empty
    // text.
    const std::vector<Case> cases = {
        {"ar", {"Bar", "Car", "ar"}},
        {"AR", {}},  // case-sensitive
        {"Tr", {"Tree", "Tr"}},
        {"", {"Bar", "Car", "Tree", ""}},
    };
    for (const Case& c : cases) {
        field->SetValue(c.typed);
        EXPECT_EQ(std::vector<wxString>(field->Matches().begin(), field->Matches().end()), c.offered) << c.typed;
        EXPECT_EQ(field->IsOffering(), !c.offered.empty()) << c.typed;
        // Setting the value opens an offer but leaves the typed text as it was.
        EXPECT_EQ(field->GetValue(), c.typed);
        std::vector<wxString> items;
        // The combo's own items mirror the offer.
        for (unsigned k = 0; k < field->GetCount(); ++k)
            items.push_back(field->GetString(k));
        EXPECT_EQ(items, c.offered) << c.typed;
    }
}


TEST_F(PageKeywordTest, OneRealClickOnAddAddsTheTypedKeywordWhileItsOfferShows)
{
    const int64_t a = AddFile("a.jpg", Keywords({"Sea view", "Seaside"}));
    SelectFiles({a}, a);
    Page()->DoUpdate();
    AutoCompleteCombo* field = Page()->GetKeywordField();
    wxWindow* add = Page()->FindWindow(ID_KEYWORD_ADD);
    wxUIActionSimulator sim;
    // The same real click is tried twice, first without and then with a window manager running.
    for (const bool withWindowManager : {false, true}) {
        SCOPED_TRACE(withWindowManager);
        std::unique_ptr<testing_support::WindowManager> manager;
        if (withWindowManager) {
            manager = std::make_unique<testing_support::WindowManager>();
            ASSERT_TRUE(manager->Running());
            // Raised so the simulated clicks fall on this frame and not on a window above it.
            frame->Raise();
            PumpEventsFor(300);
        }
        // ChangeValue sends no text event, so clearing the field opens no offer.
        field->ChangeValue("");
        // Twenty pixels in from the field's left edge at half its height, inside the text area.
        sim.MouseMove(field->GetScreenRect().GetLeftTop() + wxPoint(20, field->GetSize().y / 2));
        PumpEventsFor(100);
        sim.MouseClick();
        ASSERT_TRUE(PumpEventsUntil([&] { return field->HasFocus(); }, 5000));
        sim.Text("Sea");
        // "Sea" is contained in both of a's keywords, so the offer opens.
        ASSERT_TRUE(PumpEventsUntil([&] { return field->GetValue() == "Sea" && field->IsOffering(); }, 5000));
        // The offer is on the screen when the user goes for Add.
        PumpEventsFor(300);
        UpdateUI(Page());
        ASSERT_TRUE(add->IsEnabled());
        sim.MouseMove(add->GetScreenRect().GetLeftTop() + add->GetSize() / 2);
        PumpEventsFor(100);
        sim.MouseClick();
        // A single click on Add must add Sea although the offer was showing when the pointer went
        // there.
        EXPECT_TRUE(PumpEventsUntil([&] { return KeywordSet(a).count("Sea") == 1; }, 5000));
        EXPECT_EQ(KeywordSet(a), (std::multiset<std::string>{"Sea", "Sea view", "Seaside"}));
        // The added keyword is removed and the page rebuilt so the second pass starts from a's
        // first keywords.
        GetDb().execDML("delete from FileProperty where typeId=47 and value='Sea';");
        Page()->DoUpdate();
    }
}

TEST_F(PageKeywordTest, TheOfferShowsUnderTheFieldAndAClickPicksFromIt)
{
    const int64_t a = AddFile("a.jpg", Keywords({"Sea view", "Seaside"}));
    SelectFiles({a}, a);
    Page()->DoUpdate();
    AutoCompleteCombo* field = Page()->GetKeywordField();
    wxUIActionSimulator sim;
    sim.MouseMove(field->GetScreenRect().GetLeftTop() + wxPoint(20, field->GetSize().y / 2));
    PumpEventsFor(100);
    sim.MouseClick();
    ASSERT_TRUE(PumpEventsUntil([&] { return field->HasFocus(); }, 5000));
    sim.Text("side");
    ASSERT_TRUE(PumpEventsUntil([&] { return field->GetOfferPopup() && field->GetOfferPopup()->IsShown(); }, 5000));
    auto* offer = field->GetOfferList();
    // Matching keeps case: "side" is in Seaside only, not in "Sea view", and the typed text
    // follows it.
    ASSERT_EQ(offer->GetCount(), 2u);
    EXPECT_EQ(offer->GetString(0), "Seaside");
    EXPECT_EQ(offer->GetString(1), "side");
    const wxRect under = field->GetScreenRect();
    // GetBottom is the field's last pixel row, so the offer begins on the very next row, with no
    // gap or overlap.
    EXPECT_EQ(field->GetOfferPopup()->GetScreenRect().GetTop(), under.GetBottom() + 1);
    // The keyboard stays in the field: typing goes on.
    sim.Text("s");
    // "sides" is in no keyword, so the offer closes while the keyboard stays with the field.
    EXPECT_TRUE(PumpEventsUntil([&] { return field->GetValue() == "sides"; }, 5000));
    EXPECT_FALSE(field->IsOffering());
    EXPECT_TRUE(PumpEventsUntil([&] { return !field->GetOfferPopup()->IsShown(); }, 5000));
    // Backspace brings the text back to "side", which reopens the offer.
    sim.Char(WXK_BACK);
    ASSERT_TRUE(PumpEventsUntil([&] { return field->GetOfferPopup()->IsShown(); }, 5000));
    PumpEventsFor(200);
    // A click on an offered keyword puts it in the field.
    const wxRect row = offer->GetScreenRect();
    // Half a character height plus four pixels down lands inside the first row, Seaside, at index
    // 0.
    sim.MouseMove(row.GetLeftTop() + wxPoint(20, offer->GetCharHeight() / 2 + 4));
    PumpEventsFor(100);
    sim.MouseClick();
    EXPECT_TRUE(PumpEventsUntil([&] { return field->GetValue() == "Seaside"; }, 5000));
    EXPECT_TRUE(PumpEventsUntil([&] { return !field->GetOfferPopup()->IsShown(); }, 5000));
}

// The rows that the offer's list shows, top to bottom, and how many pixels of
// each, as the list's own hit test finds them in its client area.
std::vector<std::pair<int, int>> ShownRows(wxWindow* list, const std::function<int(const wxPoint&)>& hitTest)
{
    std::vector<std::pair<int, int>> rows;
    // Each pixel row at x = 10 is hit-tested; runs of pixel rows on the same list row are
    // collapsed into one pair, and pixels on no row, such as gaps or borders, are skipped.
    for (int y = 0; y < list->GetClientSize().y; ++y) {
        const int row = hitTest(wxPoint(10, y));
        if (row == wxNOT_FOUND)
            continue;
        // A new pair starts whenever the hit row changes, so a row shown in full yields one pair
        // holding its whole height in pixels.
        if (rows.empty() || rows.back().first != row)
            rows.push_back({row, 0});
        ++rows.back().second;
    }
    return rows;
}

TEST_F(PageKeywordTest, TheOfferIsAsHighAsItsRowsAndScrollsPastItsLimit)
{
    testing_support::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    const int64_t a = AddFile("a.jpg", Keywords({"Sunrise", "Sunset", "Sea view", "Seaside", "Seal", "Seagull",
                                                 "Seafront promenade at dusk by the old lighthouse",
                                                 "Tram", "Tree", "Trip", "Trail", "Train", "Trout", "Truck",
                                                 "Trunk", "Trumpet", "Trowel", "Tray"}));
    SelectFiles({a}, a);
    Page()->DoUpdate();
    AutoCompleteCombo* field = Page()->GetKeywordField();
    auto* offer = field->GetOfferList();
    const auto hitTest = [offer](const wxPoint& point) { return offer->HitTest(point); };
    ASSERT_TRUE(testing_support::WindowManager::Focus(field));
    struct Case {
        const char* typed;
        int rows;  // the matches and the typed text
    };
    // Matches plus the typed text: Sunrise and Sunset give 3; Sea view, Seaside, Seal, Seagull and
    // the long Seafront keyword give 6; the eleven keywords starting with Tr give 12.
    const Case cases[] = {{"Sun", 3}, {"Sea", 6}, {"Tr", 12}};
    wxUIActionSimulator sim;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Catches the toolkit's warnings for this case alone so they can be searched below.
        testing_support::StderrCapture gtk;
        ASSERT_TRUE(gtk.Active());
        field->ChangeValue("");
        sim.Text(c.typed);
        ASSERT_TRUE(PumpEventsUntil([&] { return field->GetValue() == c.typed && field->GetOfferPopup()->IsShown(); },
                                    5000));
        PumpEventsFor(300);
        ASSERT_EQ(int(offer->GetCount()), c.rows);
        editing_test::Screenshot(frame, std::string("keyword-offer-") + c.typed);

        // Every shown row whole (a pixel or two aside, as the toolkit rounds)
        // and no room below the last; at most eight.
        std::vector<std::pair<int, int>> shown = ShownRows(offer, hitTest);
        // At most eight rows show: "Tr" with 12 rows shows 8 and must scroll, while the others
        // show all of theirs.
        const int visible = std::min(c.rows, 8);
        ASSERT_EQ(int(shown.size()), visible);
        int height = 0, total = 0;
        for (const auto& row : shown) {
            // The tallest slice is taken as a whole row's height; a row up to 2 pixels shorter
            // than it still counts as whole.
            height = std::max(height, row.second);
            total += row.second;
        }
        for (int r = 0; r < visible; ++r) {
            EXPECT_EQ(shown[r].first, r);
            EXPECT_GE(shown[r].second, height - 2) << "row " << r << " is cut";
        }
        // The rows must fill the list's client height, leaving no more than 4 pixels unused below
        // the last.
        EXPECT_LE(offer->GetClientSize().y - total, 4);
        EXPECT_GE(field->GetOfferPopup()->GetClientSize().y, offer->GetSize().y);

        if (c.rows > visible) {
            // The wheel over the list brings the last rows, each whole.
            const wxRect list = offer->GetScreenRect();
            sim.MouseMove(list.GetPosition() + list.GetSize() / 2);
            PumpEventsFor(100);
            // X button 5 is the wheel turned down; one click per row, 30 ms apart, is more than
            // the 4 rows hidden.
            const std::string wheel = "xdotool click --repeat " + std::to_string(c.rows) + " --delay 30 5";
            ASSERT_EQ(std::system(wheel.c_str()), 0);
            EXPECT_TRUE(PumpEventsUntil([&] {
                shown = ShownRows(offer, hitTest);
                // Waits until the last row, index 11 for "Tr", is the bottom one shown.
                return !shown.empty() && shown.back().first == c.rows - 1;
            }));
            editing_test::Screenshot(frame, std::string("keyword-offer-") + c.typed + "-scrolled");
            shown = ShownRows(offer, hitTest);
            ASSERT_FALSE(shown.empty());
            EXPECT_GE(shown.back().second, height - 2) << "the last row is cut";
            EXPECT_TRUE(field->GetOfferPopup()->IsShown());
            EXPECT_TRUE(field->HasFocus());
        }
        // No toolkit complaint about the popup or its scroll bar.
        const std::string log = gtk.Text();
        std::fputs(log.c_str(), stderr);  // still there for the suite's own check
        EXPECT_EQ(log.find("Gtk-"), std::string::npos) << log;
        EXPECT_EQ(log.find("GLib-"), std::string::npos) << log;
        // Escape closes the offer so the next case starts with none shown.
        sim.Char(WXK_ESCAPE);
        ASSERT_TRUE(PumpEventsUntil([&] { return !field->GetOfferPopup()->IsShown(); }, 5000));

    }
}

}  // namespace

namespace {

// At the width the property column has in the first window (a main window
// 998 pixels wide) and a little narrower, every control of the page is
// inside it, each button as wide as its label needs.
TEST_F(PageKeywordTest, EveryControlFitsAtTheFirstWindowsWidth)
{
    const int64_t a = AddFile("a.jpg", Keywords({"harbour", "old"}));
    SelectFiles({a}, a);
    for (int width : {290, 250}) {
        SCOPED_TRACE(width);
        frame->SetClientSize(width, 700);
        frame->Layout();
        // Waits until the panel has taken the frame's new client width, so the layout measured
        // below is the new one.
        ASSERT_TRUE(PumpEventsUntil([&] { return panel->GetSize().x == width; }));
        PumpEventsFor(100);
        const wxSize room = Page()->GetClientSize();
        // The page must keep all but 30 pixels of the panel's width.
        ASSERT_GT(room.x, width - 30);
        int shown = 0;
        for (wxWindow* child : Page()->GetChildren()) {
            // Hidden controls take no room and are not counted.
            if (!child->IsShown())
                continue;
            ++shown;
            const wxRect r = child->GetRect();
            const wxString what = child->GetName() + " " + child->GetLabel();
            EXPECT_GE(r.x, 0) << what;
            EXPECT_LE(r.GetRight(), room.x - 1) << what;
            EXPECT_LE(r.GetBottom(), room.y - 1) << what;
            // No shown control may shrink to 20 pixels or less.
            EXPECT_GT(r.width, 20) << what;
            if (auto* button = dynamic_cast<wxButton*>(child)) {
                EXPECT_GE(r.width, button->GetBestSize().x) << what;
            }
        }
        EXPECT_EQ(shown, 7);
        editing_test::Screenshot(Page(), "keywords-page-" + std::to_string(width));
    }
}

}  // namespace
