// The editing dialogs in real windows, answered through the modal hook as a
// user would, started from a property grid row as the metadata page does.
#include "DialogTestUtil.h"

#include <catalog/Settings.h>
#include <editing/Attribute.h>
#include <editing/DlgAttrib.h>
#include <support/TestSupport.h>

#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/translation.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <iterator>

using namespace editing_test;
using testing_support::PumpEventsUntil;

namespace {

// The GridTest fixture supplies the frame, the grid and the row that the dialogs open from.
class DialogTest : public GridTest {};

// Casts the shown dialog to the expected class; a different class records a failure and yields
// null.
template <class D>
D* As(wxDialog* dialog)
{
    D* d = dynamic_cast<D*>(dialog);
    EXPECT_NE(d, nullptr);
    return d;
}

// The value list opened on the grid, while it lives.
PopupAttribExpand* FindPopup(wxWindow* grid)
{
    // A destroyed popup can stay among the grid's children until its pending deletion runs. Such a
    // popup is passed over, so callers can wait for this to return null.
    for (wxWindow* child : grid->GetChildren())
        if (auto* p = dynamic_cast<PopupAttribExpand*>(child))
            if (!p->IsBeingDeleted())
                return p;
    return nullptr;
}

}  // namespace

// Each DialogScript runs inside the modal loop, acts as the user and closes the dialog; OnEdit
// returns true only when the dialog ends with OK.
TEST_F(DialogTest, TextEditOkSetsTheTextInEverySelectedFileAndCancelChangesNothing)
{
    const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg");
    SetText(a, 43, "Shared");
    SetText(b, 43, "Shared");
    Select({a, b});
    auto title = MakeAttrib<AttribTitle>();

    // The text box must start empty even though both files hold the same title.
    bool openedEmpty = false;
    {
        DialogScript script([&](wxDialog* dialog) {
            auto* dlg = As<DlgAttribEditText>(dialog);
            openedEmpty = dlg->GetTextCtrl()->IsEmpty();
            dlg->GetTextCtrl()->SetValue("Cancelled");
            Click(dlg, wxID_CANCEL);
        });
        EXPECT_FALSE(title->OnEdit(row));
        // shown counts the dialogs the hook saw, so exactly one dialog was opened.
        EXPECT_EQ(script.shown, 1);
    }
    EXPECT_TRUE(openedEmpty);
    // Cancel writes nothing, not even the text typed before it.
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(Values(a, 43), std::vector<std::string>{"Shared"});

    {
        DialogScript script([&](wxDialog* dialog) {
            auto* dlg = As<DlgAttribEditText>(dialog);
            dlg->GetTextCtrl()->SetValue("Trip to Lyon");
            Screenshot(dlg, "edit_text");
            Click(dlg, wxID_OK);
        });
        EXPECT_TRUE(title->OnEdit(row));
    }
    EXPECT_EQ(Values(a, 43), std::vector<std::string>{"Trip to Lyon"});
    EXPECT_EQ(Values(b, 43), std::vector<std::string>{"Trip to Lyon"});
    // Every selected file is written and marked once for the field.
    EXPECT_EQ(Changes(), (ChangePairs{{a, 43}, {b, 43}}));

    // OK with nothing typed gives every file an empty value.
    {
        DialogScript script([&](wxDialog* dialog) { Click(dialog, wxID_OK); });
        EXPECT_TRUE(title->OnEdit(row));
    }
    EXPECT_EQ(Values(a, 43), std::vector<std::string>{""});
}

// The Windows tags of Title, Author and Comment hold 16-bit text: OK refuses
// an emoji with the writer's own message and keeps the dialog open for the
// user to mend the text; Copyright is no such tag and takes it.
TEST_F(DialogTest, TextEditRefusesACharacterTheFieldsTagCannotHold)
{
    const int64_t a = AddFile("a.jpg");
    SetText(a, 43, "Old");
    Select({a});
    const wxString emoji = wxString::FromUTF8("Sunrise \xf0\x9f\x8c\x85");
    auto title = MakeAttrib<AttribTitle>();
    bool shownAfterOk = false, refusalShown = false;
    wxString refusal, kept;
    {
        DialogScript script([&](wxDialog* dialog) {
            auto* dlg = As<DlgAttribEditText>(dialog);
            // The refusal label stays hidden until a refusal is needed.
            EXPECT_FALSE(dlg->GetRefusal()->IsShown());
            dlg->GetTextCtrl()->SetValue(emoji);
            Click(dlg, wxID_OK);
            // The refused OK returns to the script with the dialog still modal, so its state right
            // after the click can be read.
            shownAfterOk = dlg->IsShown() && dlg->IsModal();
            refusalShown = dlg->GetRefusal()->IsShown();
            refusal = dlg->GetRefusal()->GetLabelText();
            kept = dlg->GetTextCtrl()->GetValue();
            Screenshot(dlg, "edit_text_refused");
            // Mended: the emoji taken out.
            dlg->GetTextCtrl()->SetValue("Sunrise");
            Click(dlg, wxID_OK);
        });
        EXPECT_TRUE(title->OnEdit(row));
    }
    EXPECT_TRUE(shownAfterOk);
    EXPECT_TRUE(refusalShown);
    EXPECT_EQ(kept, emoji);
    // The label is wrapped to the dialog's width.
    refusal.Replace("\n", " ");
    // The expected wording comes from UnstorableTextMessage, built from the field name and the
    // refused character's code point.
    EXPECT_EQ(refusal, UnstorableTextMessage(title->GetName(), 0x1F305));
    EXPECT_EQ(Values(a, 43), std::vector<std::string>{"Sunrise"});
    EXPECT_EQ(Changes(), (ChangePairs{{a, 43}}));

    auto copyright = MakeAttrib<AttribCopyright>();
    {
        DialogScript script([&](wxDialog* dialog) {
            auto* dlg = As<DlgAttribEditText>(dialog);
            dlg->GetTextCtrl()->SetValue(emoji);
            Click(dlg, wxID_OK);
        });
        EXPECT_TRUE(copyright->OnEdit(row));
    }
    EXPECT_EQ(Values(a, 45), std::vector<std::string>{ToUtf8(emoji)});
}

// A position that GPS Position cannot take is refused at OK, in words that
// say why and name forms it takes, before anything is stored; the dialog
// stays open with the text. A position typed in another form goes in as typed.
TEST_F(DialogTest, TextEditRefusesAPositionTheFieldCannotTakeAndNamesFormsItTakes)
{
    const int64_t a = AddFile("a.jpg");
    Select({a});
    auto gps = MakeAttrib<AttribGpsPosition>();
    // Each text is paired with the start of its expected reason: plain words, a single number, a
    // third value, two north letters, a sign together with a hemisphere letter, minutes above 59,
    // and coordinates beyond 90 or 180.
    const struct {
        const char* typed;
        const char* why;
    } refused[] = {
        {"Eiffel Tower", "is not a position"},
        {"48.8584", "is not a position"},
        {"48.8584, 2.2945, 35", "is not a position"},
        {"48.8584 N, 2.2945 N", "is not a position"},
        {"-48.8584 S, 2.2945", "is not a position"},
        {"48 deg 61' 0\" N, 2 deg 0' 0\" E", "is not a position"},
        {"91, 0", "is off the globe"},
        {"48.8584, 181", "is off the globe"},
    };
    std::vector<wxString> refusals;
    // stayedOpen starts true and is ANDed over every attempt, storedMeanwhile starts false and is
    // ORed, so a single bad attempt decides each flag.
    bool stayedOpen = true, storedMeanwhile = false;
    {
        DialogScript script([&](wxDialog* dialog) {
            auto* dlg = As<DlgAttribEditText>(dialog);
            for (const auto& r : refused) {
                dlg->GetTextCtrl()->SetValue(wxString::FromUTF8(r.typed));
                Click(dlg, wxID_OK);
                // Each refusal must keep the dialog shown and modal, show the label, and leave the
                // typed text exactly as it was.
                stayedOpen = stayedOpen && dlg->IsShown() && dlg->IsModal() && dlg->GetRefusal()->IsShown() &&
                             dlg->GetTextCtrl()->GetValue() == wxString::FromUTF8(r.typed);
                storedMeanwhile = storedMeanwhile || !Changes().empty();
                wxString label = dlg->GetRefusal()->GetLabelText();
                label.Replace("\n", " ");
                refusals.push_back(label);
            }
            Screenshot(dlg, "edit_position_refused");
            dlg->GetTextCtrl()->SetValue("48.8584 N, 2.2945 E");
            Click(dlg, wxID_OK);
        });
        EXPECT_TRUE(gps->OnEdit(row));
    }
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(storedMeanwhile);
    ASSERT_EQ(refusals.size(), std::size(refused));
    for (size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(refused[i].typed);
        const wxString& said = refusals[i];
        // Each message opens with the quoted text and its reason, names the field, gives a decimal
        // example of an accepted form, and shows none of the internal names listed below.
        EXPECT_TRUE(said.StartsWith("'" + wxString::FromUTF8(refused[i].typed) + "' " + refused[i].why)) << said;
        EXPECT_TRUE(said.Contains("GPS Position")) << said;
        EXPECT_TRUE(said.Contains("48.8584, 2.2945")) << said;
        for (const char* internal : {"exiftool", "Composite", "PrintConvInv", "GPSPosition"})
            EXPECT_FALSE(said.Contains(internal)) << said;
    }
    // The hemisphere-letter form is stored as typed, not converted.
    EXPECT_EQ(Values(a, 48), std::vector<std::string>{"48.8584 N, 2.2945 E"});
    EXPECT_EQ(Changes(), (ChangePairs{{a, 48}}));
}

// Shift and set are two groups of controls, and the chosen radio button decides which group is
// enabled.
TEST_F(DialogTest, DateDialogEnablesOneGroupAndBuildsTheChange)
{
    // Same zone rule as the date edits, so the shift across month end below gives the same result.
    metadata_test::SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg");
    SetDate(a, 5, 2012, 2, 28, 23, 30, 0);
    Select({a, b});
    auto taken = MakeAttrib<AttribDateTimeOriginal>();

    // Confirmed at once: a shift by nothing, which changes no file.
    wxString title;
    {
        DialogScript script([&](wxDialog* dialog) {
            auto* dlg = As<DlgAttribEditTime>(dialog);
            title = dlg->GetTitle();
            // UpdateUI runs the update handlers, so the enabled states match the radio buttons
            // before they are read.
            UpdateUI(dlg);
            EXPECT_TRUE(dlg->GetShiftRadio()->GetValue());
            EXPECT_TRUE(dlg->GetForwardRadio()->GetValue());
            EXPECT_EQ(dlg->GetDaysCtrl()->GetValue(), 0);
            EXPECT_TRUE(dlg->GetDaysCtrl()->IsEnabled());
            EXPECT_TRUE(dlg->GetBackwardRadio()->IsEnabled());
            EXPECT_FALSE(dlg->GetDateCtrl()->IsEnabled());
            EXPECT_FALSE(dlg->GetSetTimeCtrl()->IsEnabled());
            Screenshot(dlg, "edit_time");
            Click(dlg, wxID_OK);
            // The change is read after OK; it still reflects the controls, a shift with zero days
            // and zero time.
            const ChangeTime change = dlg->GetChangeTime();
            EXPECT_TRUE(change.shift);
            EXPECT_EQ(change.dateSpan.GetDays(), 0);
            EXPECT_EQ(change.timeSpan.GetValue(), 0);
        });
        // OK returns true even though no file changes.
        EXPECT_TRUE(taken->OnEdit(row));
    }
    EXPECT_EQ(title, "Set Time Taken");
    EXPECT_TRUE(Changes().empty());

    // A forward shift of one day and one hour.
    {
        DialogScript script([&](wxDialog* dialog) {
            auto* dlg = As<DlgAttribEditTime>(dialog);
            dlg->GetDaysCtrl()->SetValue(1);
            dlg->GetShiftTimeCtrl()->SetTime(1, 0, 0);
            Click(dlg, wxID_OK);
        });
        EXPECT_TRUE(taken->OnEdit(row));
    }
    // One day from 23:30 on the 28th of a leap-year February gives the 29th; the hour then crosses
    // midnight into 1 March. b has no date, and a shift skips it.
    EXPECT_EQ(Date(a, 5), "2012-03-01 00:30:00");
    EXPECT_EQ(Date(b, 5), "");

    // Set mode: the other group is live; the picked day with the picked clock.
    {
        DialogScript script([&](wxDialog* dialog) {
            auto* dlg = As<DlgAttribEditTime>(dialog);
            dlg->GetSetRadio()->SetValue(true);
            UpdateUI(dlg);
            EXPECT_FALSE(dlg->GetDaysCtrl()->IsEnabled());
            EXPECT_FALSE(dlg->GetForwardRadio()->IsEnabled());
            EXPECT_FALSE(dlg->GetShiftTimeCtrl()->IsEnabled());
            EXPECT_TRUE(dlg->GetDateCtrl()->IsEnabled());
            EXPECT_TRUE(dlg->GetSetTimeCtrl()->IsEnabled());
            // Direction never decides which group is live.
            dlg->GetBackwardRadio()->SetValue(true);
            UpdateUI(dlg);
            EXPECT_TRUE(dlg->GetDateCtrl()->IsEnabled());
            dlg->GetDateCtrl()->SetValue(wxDateTime(28, wxDateTime::Feb, 2021));
            dlg->GetSetTimeCtrl()->SetTime(18, 45, 30);
            Click(dlg, wxID_OK);
        });
        EXPECT_TRUE(taken->OnEdit(row));
    }
    EXPECT_EQ(Date(a, 5), "2021-02-28 18:45:30");
    // A set gives b the same date.
    EXPECT_EQ(Date(b, 5), "2021-02-28 18:45:30");

    // Cancel: false, nothing changes.
    Exec("delete from FileChange;");
    {
        DialogScript script([&](wxDialog* dialog) {
            // The days value is changed but cancelled, so it is never applied.
            As<DlgAttribEditTime>(dialog)->GetDaysCtrl()->SetValue(5);
            Click(dialog, wxID_CANCEL);
        });
        EXPECT_FALSE(taken->OnEdit(row));
    }
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(Date(a, 5), "2021-02-28 18:45:30");
}

// Each Replace click runs one pass over the selection and updates the status while the dialog
// stays open. Cancel then closes it, and OnReplace still returns true.
TEST_F(DialogTest, ReplaceDialogRunsAPassPerClickAndStaysOpen)
{
    const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg");
    SetText(a, 46, "cat and Cat");
    SetText(b, 46, "concat");
    Select({a, b});
    auto comment = MakeAttrib<AttribComment>();

    std::vector<wxString> statuses;
    wxString title;
    {
        DialogScript script([&](wxDialog* dialog) {
            auto* dlg = As<DlgReplaceString>(dialog);
            title = dlg->GetTitle();
            UpdateUI(dlg);
            EXPECT_FALSE(dlg->FindWindow(wxID_REPLACE)->IsEnabled());
            EXPECT_TRUE(dlg->GetMatchCase()->GetValue());
            // Only match case is checked at the start, giving flags 1.
            EXPECT_EQ(dlg->GetFlags(), 1);

            dlg->GetFindCtrl()->SetValue("cat");
            dlg->GetWithCtrl()->SetValue("dog");
            dlg->GetWholeWord()->SetValue(true);
            UpdateUI(dlg);
            // Whole word with matching case hits only the lowercase "cat" in a. "Cat" differs in
            // case and "concat" holds no whole word, so the status says 1.
            Click(dlg, wxID_REPLACE);
            statuses.push_back(dlg->GetStatus()->GetLabel());
            EXPECT_TRUE(dlg->IsModal());

            // Wildcards and regular expressions exclude each other.
            dlg->GetRegex()->SetValue(true);
            dlg->GetWildcards()->SetValue(true);
            // SetValue sends no checkbox event, so one is built and processed by hand to run the
            // dialog's handler.
            wxCommandEvent check(wxEVT_CHECKBOX, dlg->GetWildcards()->GetId());
            check.SetEventObject(dlg->GetWildcards());
            check.SetInt(1);
            dlg->GetWildcards()->GetEventHandler()->ProcessEvent(check);
            EXPECT_FALSE(dlg->GetRegex()->GetValue());
            dlg->GetRegex()->SetValue(true);
            check.SetId(dlg->GetRegex()->GetId());
            check.SetEventObject(dlg->GetRegex());
            dlg->GetRegex()->GetEventHandler()->ProcessEvent(check);
            EXPECT_FALSE(dlg->GetWildcards()->GetValue());
            // Match case plus the whole-word and regex bits; the wildcards bit is cleared.
            EXPECT_EQ(dlg->GetFlags(), 1 | 2 | 8);

            // Regular expression, any case: both remaining cats.
            dlg->GetWholeWord()->SetValue(false);
            dlg->GetMatchCase()->SetValue(false);
            // As a regex ignoring case, "cat" now hits "Cat" in a and the "cat" inside concat, so
            // the status says 2.
            Click(dlg, wxID_REPLACE);
            statuses.push_back(dlg->GetStatus()->GetLabel());
            Screenshot(dlg, "replace");
            Click(dlg, wxID_CANCEL);
        });
        EXPECT_TRUE(comment->OnReplace(row));
    }
    EXPECT_EQ(title, "Replace Comment");
    EXPECT_EQ(statuses, (std::vector<wxString>{"1 occurrences replaced", "2 occurrences replaced"}));
    EXPECT_EQ(Values(a, 46), std::vector<std::string>{"dog and dog"});
    EXPECT_EQ(Values(b, 46), std::vector<std::string>{"condog"});
    EXPECT_EQ(Changes(), (ChangePairs{{a, 46}, {b, 46}}));
}

// An invalid regex shows the compiler's reason in red inside the dialog, stores nothing and leaves
// the dialog open. The mended pattern then replaces using a back-reference.
TEST_F(DialogTest, ReplaceDialogTellsAnInvalidPatternAndReplacesNothing)
{
    const int64_t a = AddFile("a.jpg");
    SetText(a, 46, "Trip (2019)");
    Select({a});
    auto comment = MakeAttrib<AttribComment>();
    struct Case {
        const char* find;
        bool regex;
        const char* status;
    };
    const Case cases[] = {
        {"Trip (", true, "The pattern is not a valid regular expression: missing closing parenthesis."},
        {"[0-9", true, "The pattern is not a valid regular expression: missing terminating ] for character class."},
        // Mended, the same dialog replaces.
        {"\\(([0-9]+)\\)", true, "1 occurrences replaced"},
    };
    std::vector<wxString> statuses;
    std::vector<bool> red;
    std::vector<ChangePairs> changes;
    {
        DialogScript script([&](wxDialog* dialog) {
            auto* dlg = As<DlgReplaceString>(dialog);
            // \1 stands for the first captured group, so "(2019)" becomes "in 2019".
            dlg->GetWithCtrl()->SetValue("in \\1");
            for (const Case& c : cases) {
                dlg->GetFindCtrl()->SetValue(c.find);
                dlg->GetRegex()->SetValue(c.regex);
                UpdateUI(dlg);
                Click(dlg, wxID_REPLACE);
                // (Wrapped at blanks to the dialog's width.)
                wxString status = dlg->GetStatus()->GetLabelText();
                status.Replace("\n", " ");
                statuses.push_back(status);
                red.push_back(dlg->GetStatus()->GetForegroundColour() == *wxRED);
                changes.push_back(Changes());
                // The whole reason is on show, inside the dialog.
                EXPECT_TRUE(dlg->GetClientRect().Contains(dlg->GetStatus()->GetRect())) << c.find;
                if (&c == &cases[0])
                    Screenshot(dlg, "replace_invalid");
            }
            EXPECT_TRUE(dlg->IsModal());
            Click(dlg, wxID_CANCEL);
        });
        EXPECT_TRUE(comment->OnReplace(row));
    }
    std::vector<wxString> expected;
    for (const Case& c : cases)
        expected.push_back(c.status);
    EXPECT_EQ(statuses, expected);
    // Only the two refusals are drawn in red; the success status is not.
    EXPECT_EQ(red, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(changes, (std::vector<ChangePairs>{{}, {}, {{a, 46}}}));
    EXPECT_EQ(Values(a, 46), std::vector<std::string>{"Trip in 2019"});
}

TEST_F(DialogTest, EscapeClosesTheValueListAndGivesTheFocusBack)
{
    // Real key events are simulated, so a running window manager is needed to give focus and
    // deliver keys.
    testing_support::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    auto model = MakeAttrib<AttribModel>();
    Select({AddFile("a.jpg"), AddFile("b.jpg")});
    ASSERT_TRUE(testing_support::WindowManager::Focus(grid));
    wxWindow* const focused = wxWindow::FindFocus();
    ASSERT_NE(focused, nullptr);
    wxUIActionSimulator sim;
    // Twice: the focus it gave back takes the keys again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // OnExpand only opens the value list and changes nothing, so it returns false.
        EXPECT_FALSE(model->OnExpand(row));
        ASSERT_NE(FindPopup(grid), nullptr);
        ASSERT_TRUE(PumpEventsUntil([&] { return FindPopup(grid)->IsShownOnScreen(); }));
        testing_support::PumpEventsFor(200);
        sim.Char(WXK_ESCAPE);
        EXPECT_TRUE(PumpEventsUntil([&] { return FindPopup(grid) == nullptr; }, 5000));
        EXPECT_TRUE(PumpEventsUntil([&] { return wxWindow::FindFocus() == focused; }, 5000));
    }
    // The frame's own Escape handling is untouched once the list is gone.
    bool frameGotEscape = false;
    // The handler is bound after both rounds, so earlier Escapes cannot set the flag, and Skip
    // passes the key on.
    frame->Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& event) {
        frameGotEscape = frameGotEscape || event.GetKeyCode() == WXK_ESCAPE;
        event.Skip();
    });
    sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(PumpEventsUntil([&] { return frameGotEscape; }, 5000));
}

TEST_F(DialogTest, ASecondReplaceDialogOpensWhereTheFirstWasClosed)
{
    {
        // The first dialog is moved and then destroyed at the end of the block, and its position
        // is taken up by the next one. The find text still comes from each constructor.
        DlgReplaceString first(frame, "Replace", "", ReplaceFunction());
        first.Move(120, 140);
    }
    DlgReplaceString second(frame, "Replace", "x", ReplaceFunction());
    EXPECT_EQ(second.GetPosition(), wxPoint(120, 140));
    EXPECT_EQ(second.GetFindCtrl()->GetValue(), "x");
}

// The list shows at most ten values, the most frequent first with their counts, and adds a row of
// dots when there are more. Files without the field are not listed.
TEST_F(DialogTest, ExpandListsTheTenMostFrequentValuesAndMarksMore)
{
    auto model = MakeAttrib<AttribModel>();
    auto findPopup = [&] { return FindPopup(grid); };
    for (const int distinct : {11, 10, 0}) {
        SCOPED_TRACE(distinct);
        Reset();
        std::vector<int64_t> ids;
        for (int i = 0; i < distinct; ++i) {
            // Value i held by i+1 files: the ranking's order is known.
            for (int k = 0; k <= i; ++k) {
                // Value i gets i+1 files. With 11 distinct values, "Model 10" leads with 11 files,
                // "Model 1" is tenth with 2, and "Model 0" falls behind the dots.
                ids.push_back(AddFile("f" + std::to_string(ids.size()) + ".jpg"));
                SetText(ids.back(), 40, ("Model " + std::to_string(i)).c_str());
            }
        }
        // Two files without a model appear in no row, and with zero distinct values they still
        // make the selection big enough to expand.
        ids.push_back(AddFile("none.jpg"));
        ids.push_back(AddFile("none2.jpg"));
        Select(ids);
        EXPECT_TRUE(model->CanExpand());
        EXPECT_FALSE(model->OnExpand(row));
        PopupAttribExpand* popup = findPopup();
        ASSERT_NE(popup, nullptr);
        wxListCtrl* list = popup->GetList();
        const int shown = std::min(distinct, 10);
        const bool more = distinct > 10;
        ASSERT_EQ(list->GetItemCount(), shown + (more ? 1 : 0));
        for (int i = 0; i < shown; ++i) {
            EXPECT_EQ(list->GetItemText(i, 0), "Model " + std::to_string(distinct - 1 - i));
            EXPECT_EQ(list->GetItemText(i, 1), std::to_string(distinct - i));
        }
        if (more) {
            EXPECT_EQ(list->GetItemText(shown, 0), "...");
            EXPECT_EQ(list->GetItemText(shown, 1), "...");
        }
        // The popup is a fixed 200 by 200 whatever the number of rows.
        EXPECT_EQ(popup->GetSize(), wxSize(200, 200));
        if (distinct == 11)
            Screenshot(popup, "expand");
        // A widened value column is kept for the next popup.
        list->SetColumnWidth(0, 120 + distinct);
        popup->Destroy();
        PumpEventsUntil([&] { return findPopup() == nullptr; });
        EXPECT_EQ(ReadConfigLong(KEY_EXPAND_VALUE_WIDTH, 0), 120 + distinct);
    }
    // A click outside dismisses the popup, which then destroys itself.
    Reset();
    Select({AddFile("a.jpg"), AddFile("b.jpg")});
    EXPECT_FALSE(model->OnExpand(row));
    ASSERT_NE(findPopup(), nullptr);
    ASSERT_TRUE(PumpEventsUntil([&] { return findPopup()->IsShownOnScreen(); }));
    wxUIActionSimulator sim;
    // A point just inside the frame's bottom-right corner.
    sim.MouseMove(frame->GetScreenRect().GetBottomRight() - wxPoint(5, 5));
    sim.MouseClick();
    EXPECT_TRUE(PumpEventsUntil([&] { return findPopup() == nullptr; }));

    // The last round stored 120 + 0, so a new popup opens its value column at 120.
    PopupAttribExpand again(grid, {}, false);
    EXPECT_EQ(again.GetList()->GetColumnWidth(0), 120);
    EXPECT_EQ(again.GetList()->GetColumnCount(), 2);
    EXPECT_EQ(again.GetList()->GetItemCount(), 0);
}

TEST_F(DialogTest, DialogsShowTheirSimplifiedChineseTexts)
{
    // Set takes ownership of the translations object; setting null at the end removes it, so later
    // tests see untranslated texts.
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    translations->SetLanguage("zh_CN");
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(VISTREL_RESOURCE_DIR "/i18n");
    ASSERT_TRUE(translations->AddCatalog("internat"));

    // The title is built from the translated prefix plus the field name.
    DlgReplaceString replace(frame, _("Replace ") + "Title", "", ReplaceFunction());
    EXPECT_EQ(replace.FindWindow(wxID_REPLACE)->GetLabel(), wxString::FromUTF8("替换(&R)"));
    EXPECT_EQ(replace.GetRegex()->GetLabel(), wxString::FromUTF8("使用正则表达式(&E)"));
    PopupAttribExpand popup(grid, {}, false);
    wxListItem head;
    head.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(popup.GetList()->GetColumn(1, head));
    EXPECT_EQ(head.GetText(), wxString::FromUTF8("数量"));

    // The time dialog builds its title from the field name it is given and the translated pattern.
    DlgAttribEditTime time(wxString::FromUTF8("拍摄时间"), frame);
    EXPECT_EQ(time.GetTitle(), wxString::FromUTF8("设置拍摄时间"));
    EXPECT_EQ(time.GetSetRadio()->GetLabel(), wxString::FromUTF8("设置为以下值"));
    time.Show();
    // The dialog is shown only long enough for the screenshot, then hidden again before the
    // translations are removed.
    Screenshot(&time, "edit_time_zh");
    time.Hide();
    wxTranslations::Set(nullptr);
}
