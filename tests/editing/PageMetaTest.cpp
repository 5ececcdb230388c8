// The metadata page: rows by category for the panel's current file, the row
// buttons the attributes offer, and the buttons' actions over the selection.
#include "DialogTestUtil.h"
#include "PanelTestUtil.h"

#include <editing/DlgAttrib.h>
#include <editing/PageMeta.h>
#include <editing/PropertyPanel.h>
#include <editing/PropertyPool.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <wx/uiaction.h>

#include <algorithm>
#include <map>

using editing_test::DialogScript;
using panel_test::AddFile;
using panel_test::CountRows;
using panel_test::Values;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

// Screen places read as such in a failure.
void PrintTo(const wxRect& r, std::ostream* out) { *out << r.x << "," << r.y << " " << r.width << "x" << r.height; }

namespace {

// A key pressed where the keyboard is, as the toolkit hands it over: first as
// the char hook, which goes up from that window to its parents.
void Press(wxWindow* window, int key, int modifiers = wxMOD_NONE)
{
    wxKeyEvent hook(wxEVT_CHAR_HOOK);
    hook.SetEventObject(window);
    hook.m_keyCode = key;
    hook.SetControlDown(modifiers & wxMOD_CONTROL);
    hook.SetShiftDown(modifiers & wxMOD_SHIFT);
    hook.SetAltDown(modifiers & wxMOD_ALT);
    window->HandleWindowEvent(hook);
}

// Every field filled, as a read of a real photo leaves it (times in seconds).
std::vector<std::pair<int, std::string>> FullRows(const std::string& title, const std::string& make)
{
    std::vector<std::pair<int, std::string>> rows = {
        {2, "2048"},   {4, "JPEG"},  {13, "1700000000"}, {21, "Tool"},   {22, "640"}, {23, "480"},
        {24, "Fine"},  {25, "Std"},  {26, "2.8"},        {28, "200"},    {37, "50"},  {39, make},
        {40, "EOS"},   {43, title},  {44, "Me"},
    };
    // The date needs its seven part rows to be read.
    const int parts[] = {2023, 11, 14, 2, 22, 13, 20};
    rows.push_back({5, "1700000000"});
    for (int i = 0; i < 7; ++i)
        rows.push_back({6 + i, std::to_string(parts[i])});
    return rows;
}

class PageMetaTest : public panel_test::PanelTest {
protected:
    PageMeta* Page() { return panel->GetPageMeta(); }
    wxPGProperty* Row(const char* name) { return Page()->GetPropertyByName(name); }
    wxString Cell(const char* name)
    {
        wxPGProperty* row = Row(name);
        return row ? row->GetValueAsString() : wxString("<no row>");
    }
    size_t TopRowCount() { return Page()->GetRoot()->GetChildCount(); }

    // Selects the row as a click would and lists the labels of its button
    // strip: all of them, then the enabled ones after a slash.
    wxString Buttons(const char* name)
    {
        wxPGProperty* row = Row(name);
        if (!row)
            return "<no row>";
        Page()->SelectProperty(row);
        auto* strip = dynamic_cast<wxPGMultiButton*>(Page()->GetEditorControlSecondary());
        if (!strip)
            return "<no strip>";
        wxString labels, enabled;
        for (unsigned int i = 0; i < strip->GetCount(); ++i) {
            const wxString label = static_cast<wxButton*>(strip->GetButton(i))->GetLabel();
            labels += label;
            if (strip->GetButton(i)->IsEnabled())
                enabled += label;
        }
        return labels + "/" + enabled;
    }
    wxWindow* Button(const char* name, int id)
    {
        Page()->SelectProperty(Row(name));
        wxWindow* strip = Page()->GetEditorControlSecondary();
        return strip ? strip->FindWindow(id) : nullptr;
    }
    // Clicks the row's button through the toolkit's event path.
    void Click(const char* name, int id)
    {
        wxWindow* button = Button(name, id);
        ASSERT_TRUE(button) << name << " has no button " << id;
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
};

TEST_F(PageMetaTest, TreeHoldsTheFieldsInPageOrder)
{
    const std::vector<std::pair<const char*, std::vector<const char*>>> expected = {
        {"File",
         {"File Name", "Path", "File Size", "Readonly", "File Type", "Time Taken", "Time Modified", "Software"}},
        {"Picture", {"Width", "Height", "Quality", "Style"}},
        {"Shooting",
         {"Aperture", "Shutter Speed", "ISO", "White Balance", "Flash", "Exposure program", "Exposure Mode",
          "Exposure Compensation", "Metering Mode", "Focus Mode", "Focal Length", "Focal Length 35mm",
          "Camera Orientation"}},
        {"Camera", {"Make", "Model", "Serial", "Lens"}},
        {"Annotation", {"Title", "Author", "Copyright", "Comment", "GPS Position"}},
    };
    const AttribTreePtr tree = MakeAttribTree();
    const auto& categories = tree->GetCategories();
    ASSERT_EQ(categories.size(), expected.size());
    for (size_t c = 0; c < expected.size(); ++c) {
        EXPECT_EQ(categories[c]->GetName(), expected[c].first);
        const auto& attribs = categories[c]->GetAttribs();
        ASSERT_EQ(attribs.size(), expected[c].second.size()) << expected[c].first;
        for (size_t a = 0; a < attribs.size(); ++a) {
            EXPECT_EQ(attribs[a]->GetName(), expected[c].second[a]);
            EXPECT_EQ(attribs[a]->GetFileId(), -1);
        }
    }
}

TEST_F(PageMetaTest, RebindingMovesEveryAttributeAndDroppedFieldsStayShown)
{
    const int64_t a = AddFile("a.jpg", {{39, "Canon"}});
    const int64_t b = AddFile("b.jpg", {{39, "Nikon"}});
    AttribTreePtr tree = MakeAttribTree();
    PropertyPool* pool = PropertyPool::Instance();
    tree->SetProperties(pool->Get(a));
    const PropertiesPtr props = pool->Get(b);
    tree->SetProperties(props);
    for (const auto& category : tree->GetCategories())
        for (const auto& attrib : category->GetAttribs()) {
            EXPECT_EQ(attrib->GetFileId(), b);
            EXPECT_EQ(attrib->GetProperty(), props->Find(attrib->GetName())) << attrib->GetName();
        }
    // The pool lets go after a pause; the bound fields live on with the tree.
    PropertyPool::GetStopWatch().Start(500);
    pool->Get(a);
    EXPECT_EQ(pool->CachedCount(), 1u);
    EXPECT_EQ(tree->GetCategories()[3]->GetAttribs()[0]->GetValue()->displayText, "Nikon");
}

TEST_F(PageMetaTest, RowsShowTheCurrentFileByCategory)
{
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Beta", "Nikon"));
    const int64_t c = AddFile("c.jpg", FullRows("Gamma", "Sony"));

    // No selection: nothing to show.
    SelectFiles({}, -1);
    EXPECT_EQ(TopRowCount(), 0u);

    SelectFiles({a}, a);
    ASSERT_EQ(TopRowCount(), 5u);
    const char* categories[] = {"File", "Picture", "Shooting", "Camera", "Annotation"};
    const size_t sizes[] = {8, 4, 13, 4, 5};
    for (unsigned int i = 0; i < 5; ++i) {
        wxPGProperty* category = Page()->GetRoot()->Item(i);
        EXPECT_TRUE(category->IsCategory());
        EXPECT_EQ(category->GetLabel(), categories[i]);
        EXPECT_EQ(category->GetChildCount(), sizes[i]);
    }
    EXPECT_EQ(Cell("File Name"), "a.jpg");
    EXPECT_EQ(Cell("Make"), "Canon");
    EXPECT_EQ(Row("Make")->GetParent()->GetLabel(), "Camera");
    EXPECT_EQ(Cell("Title"), "Alpha");
    EXPECT_EQ(Cell("Serial"), "");
    EXPECT_TRUE(Row("Title")->HasFlag(wxPG_PROP_READONLY));
    EXPECT_EQ(Row("Title")->GetEditorClass(), Page()->GetRowEditor());

    // Three files: the rows are the current file's.
    SelectFiles({a, b, c}, b);
    EXPECT_EQ(Cell("Make"), "Nikon");
    EXPECT_EQ(Cell("Title"), "Beta");

    SelectFiles({}, -1);
    EXPECT_EQ(TopRowCount(), 0u);
}

TEST_F(PageMetaTest, OnlyThePageOnShowRebuilds)
{
    const int64_t a = AddFile("a.jpg", {{39, "Canon"}});
    const int64_t b = AddFile("b.jpg", {{39, "Nikon"}});
    SelectFiles({a}, a);
    ASSERT_EQ(Cell("Make"), "Canon");

    wxNotebook* book = panel->GetNotebook();
    book->SetSelection(1);
    PumpEventsFor(20);
    SelectFiles({b}, b);
    EXPECT_EQ(panel->GetHeader()->GetLabel(), "File 'b.jpg'");
    EXPECT_EQ(Cell("Make"), "Canon");

    // Switching back rebuilds the page for the current file.
    book->SetSelection(0);
    PumpEventsFor(20);
    EXPECT_EQ(Cell("Make"), "Nikon");
}

TEST_F(PageMetaTest, ButtonsFollowTheAttributes)
{
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Beta", "Nikon"));
    struct Case {
        std::vector<int64_t> selected;
        const char* row;
        const char* buttons;
    } cases[] = {
        {{a, b}, "Time Taken", "VERD/VED"},
        {{a, b}, "Title", "VERD/VERD"},
        {{a, b}, "Author", "VERD/VERD"},
        {{a, b}, "Focal Length 35mm", "VERD/V"},
        {{a, b}, "Quality", "VERD/V"},
        {{a, b}, "Make", "VERD/VD"},
        {{a, b}, "File Name", "VERD/V"},
        // One file: nothing to rank.
        {{a}, "Title", "VERD/ERD"},
        {{a}, "Aperture", "VERD/D"},
        // No selected file holds a serial number: nothing to delete.
        {{a}, "Serial", "VERD/"},
        {{a}, "Comment", "VERD/ER"},
    };
    for (const Case& cs : cases) {
        SelectFiles(cs.selected, a);
        EXPECT_EQ(Buttons(cs.row), cs.buttons) << cs.row << " with " << cs.selected.size() << " files";
    }
    SelectFiles({a, b}, a);
    Page()->SelectProperty(Row("Title"));
    auto* strip = dynamic_cast<wxPGMultiButton*>(Page()->GetEditorControlSecondary());
    ASSERT_TRUE(strip);
    const char* tips[] = {"Expand", "Edit", "Replace", "Delete"};
    for (unsigned int i = 0; i < strip->GetCount(); ++i) {
        EXPECT_EQ(strip->GetButtonId(i), 6000 + static_cast<int>(i));
        EXPECT_EQ(strip->GetButton(i)->GetToolTipText(), tips[i]);
    }
    // A click sent to a disabled button does nothing.
    SelectFiles({a}, a);
    Page()->SelectProperty(Row("Title"));
    wxWindow* expand = Page()->GetEditorControlSecondary()->FindWindow(ID_ROW_EXPAND);
    ASSERT_TRUE(expand);
    ASSERT_FALSE(expand->IsEnabled());
    wxCommandEvent click(wxEVT_BUTTON, ID_ROW_EXPAND);
    click.SetEventObject(expand);
    expand->GetEventHandler()->ProcessEvent(click);
    testing_support::PumpEventsFor(100);
    for (wxWindow* child : Page()->GetChildren())
        EXPECT_FALSE(dynamic_cast<PopupAttribExpand*>(child));

    SelectFiles({a, b}, a);
    Page()->SelectProperty(Row("Title"));
    strip = dynamic_cast<wxPGMultiButton*>(Page()->GetEditorControlSecondary());
    ASSERT_TRUE(strip);
    // The strip sits at the cell's right end; the cell has no text control
    // (that would take typing) and shows the value as the grid draws it.
    EXPECT_FALSE(Page()->GetEditorControl());
    EXPECT_EQ(Cell("Title"), "Alpha");
    const wxRect cell = Page()->GetPropertyRect(Row("Title"), Row("Title"));
    EXPECT_GT(strip->GetRect().GetLeft(), Page()->GetSplitterPosition() + 20);
    EXPECT_GE(strip->GetRect().GetRight() + 2, cell.GetRight());
}

TEST_F(PageMetaTest, EditTitleChangesEverySelectedFile)
{
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Beta", "Nikon"));
    const int64_t c = AddFile("c.jpg", FullRows("Gamma", "Sony"));
    SelectFiles({a, b}, b);
    DialogScript dialogs([](wxDialog* dialog) {
        auto* edit = dynamic_cast<DlgAttribEditText*>(dialog);
        ASSERT_TRUE(edit);
        edit->GetTextCtrl()->SetValue(wxString::FromUTF8("Trip to Zürich"));
        editing_test::Click(dialog, wxID_OK);
    });
    const std::string title = "Trip to Z\xc3\xbcrich";
    // Clicked through the toolkit's event path (a simulated mouse would hit
    // whatever window of a parallel test lies on top).
    Click("Title", ID_ROW_EDIT);
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(Values(a, 43), std::vector<std::string>{title});
    EXPECT_EQ(Values(b, 43), std::vector<std::string>{title});
    EXPECT_EQ(Values(c, 43), std::vector<std::string>{"Gamma"});
    EXPECT_EQ(CountRows("select count(*) from FileChange where typeId=43 and fileId in (" + std::to_string(a) + "," +
                        std::to_string(b) + ");"),
              2);
    EXPECT_EQ(CountRows("select count(*) from FileChange where fileId=" + std::to_string(c)), 0);
    // The row shows the current file's new value; the others are as they were.
    EXPECT_EQ(Cell("Title"), wxString::FromUTF8("Trip to Zürich"));
    EXPECT_EQ(Cell("Make"), "Nikon");
}

TEST_F(PageMetaTest, SelectionArrivingDuringAnEditRebuildsAfterIt)
{
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Beta", "Nikon"));
    const int64_t c = AddFile("c.jpg", FullRows("Gamma", "Sony"));
    SelectFiles({a, b}, a);
    DialogScript dialogs([this, c](wxDialog* dialog) {
        dynamic_cast<DlgAttribEditText*>(dialog)->GetTextCtrl()->SetValue("New");
        // The views publish a new selection while the dialog is up.
        wxQueueEvent(panel, new CustomEvent<int64_t>(EVT_FILE_SELECTED, -1, c));
        PumpEventsUntil([this, c] { return panel->GetCurrentFileId() == c; });
        editing_test::Click(dialog, wxID_OK);
    });
    Click("Title", ID_ROW_EDIT);
    ASSERT_EQ(dialogs.shown, 1);
    EXPECT_EQ(Values(a, 43), std::vector<std::string>{"New"});
    EXPECT_EQ(Values(b, 43), std::vector<std::string>{"New"});
    // The edited row outlived its action; then the page shows the new file.
    ASSERT_TRUE(PumpEventsUntil([this] { return Cell("Make") == "Sony"; }));
    EXPECT_EQ(Cell("Title"), "Gamma");
}

TEST_F(PageMetaTest, CancelledEditLeavesTheRow)
{
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    SelectFiles({a}, a);
    DialogScript dialogs([](wxDialog* dialog) {
        dynamic_cast<DlgAttribEditText*>(dialog)->GetTextCtrl()->SetValue("Other");
        editing_test::Click(dialog, wxID_CANCEL);
    });
    Click("Title", ID_ROW_EDIT);
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(Values(a, 43), std::vector<std::string>{"Alpha"});
    EXPECT_EQ(CountRows("select count(*) from FileChange"), 0);
    EXPECT_EQ(Cell("Title"), "Alpha");
}

TEST_F(PageMetaTest, ReplaceReloadsTheRow)
{
    const int64_t a = AddFile("a.jpg", FullRows("Trip north", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Trip south", "Nikon"));
    SelectFiles({a, b}, a);
    DialogScript dialogs([](wxDialog* dialog) {
        auto* replace = dynamic_cast<DlgReplaceString*>(dialog);
        ASSERT_TRUE(replace);
        replace->GetFindCtrl()->SetValue("Trip");
        replace->GetWithCtrl()->SetValue("Tour");
        dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        editing_test::Click(dialog, wxID_REPLACE);
        editing_test::Click(dialog, wxID_CANCEL);
    });
    Click("Title", ID_ROW_REPLACE);
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(Values(a, 43), std::vector<std::string>{"Tour north"});
    EXPECT_EQ(Values(b, 43), std::vector<std::string>{"Tour south"});
    EXPECT_EQ(CountRows("select count(*) from FileChange where typeId=43"), 2);
    EXPECT_EQ(Cell("Title"), "Tour north");
}

TEST_F(PageMetaTest, DeleteEmptiesTheCell)
{
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Beta", "Nikon"));
    SelectFiles({a, b}, a);
    Click("Make", ID_ROW_DELETE);
    EXPECT_TRUE(Values(a, 39).empty());
    EXPECT_TRUE(Values(b, 39).empty());
    EXPECT_EQ(CountRows("select count(*) from FileChange where typeId=39"), 2);
    EXPECT_EQ(Cell("Make"), "");
    EXPECT_EQ(Cell("Model"), "EOS");
}

TEST_F(PageMetaTest, ExpandListsValuesAndLeavesTheCell)
{
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Beta", "Canon"));
    const int64_t c = AddFile("c.jpg", FullRows("Gamma", "Nikon"));
    SelectFiles({a, b, c}, c);
    Click("Make", ID_ROW_EXPAND);
    PopupAttribExpand* popup = nullptr;
    ASSERT_TRUE(PumpEventsUntil([&] {
        for (wxWindow* child : Page()->GetChildren())
            if ((popup = dynamic_cast<PopupAttribExpand*>(child)))
                return true;
        return false;
    }));
    ASSERT_EQ(popup->GetRows().size(), 2u);
    EXPECT_EQ(popup->GetRows()[0], ValueCount("Canon", 2));
    EXPECT_EQ(popup->GetRows()[1], ValueCount("Nikon", 1));
    popup->Dismiss();
    EXPECT_EQ(Cell("Make"), "Nikon");
    EXPECT_EQ(CountRows("select count(*) from FileChange"), 0);
}

// Real clicks, with the desktop's window manager, where the row's buttons
// showed in the first state: each button keeps its place whatever the
// selection, and one that does not apply is there but does nothing.
TEST_F(PageMetaTest, EachRowButtonKeepsItsPlaceInEveryStateOfTheSelection)
{
    testing_support::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    const int64_t a = AddFile("a.jpg");
    const int64_t b = AddFile("b.jpg");
    const int64_t c = AddFile("c.jpg", {{43, "Gamma"}});
    const int64_t d = AddFile("d.jpg", {{43, "Delta"}});
    ASSERT_TRUE(testing_support::WindowManager::Focus(Page()));
    struct State {
        const char* name;
        std::vector<int64_t> selected;
        const char* enabled;
    };
    const State states[] = {
        {"empty-over-several-files", {a, b}, "VER"},
        {"with-a-value", {c, d}, "VERD"},
        {"one-file", {c}, "ERD"},
    };
    const int ids[] = {ID_ROW_EXPAND, ID_ROW_EDIT, ID_ROW_REPLACE, ID_ROW_DELETE};
    std::map<int, wxRect> places;  // screen places of the buttons in the first state
    std::string gamma = "Gamma";   // c's title, once replaced
    wxUIActionSimulator sim;
    auto clickAt = [&](const wxRect& place) {
        sim.MouseMove(place.GetPosition() + place.GetSize() / 2);
        PumpEventsFor(100);
        sim.MouseClick();
    };
    auto expandShows = [&] {
        for (wxWindow* child : Page()->GetChildren())
            if (auto* popup = dynamic_cast<PopupAttribExpand*>(child); popup && popup->IsShown())
                return true;
        return false;
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        SelectFiles(state.selected, state.selected.front());
        wxPGProperty* row = Row("Title");
        ASSERT_TRUE(row);
        Page()->EnsureVisible(row);
        Page()->SelectProperty(row);
        PumpEventsFor(200);
        wxWindow* strip = Page()->GetEditorControlSecondary();
        ASSERT_TRUE(strip);
        wxString enabled;
        for (int id : ids) {
            wxWindow* button = strip->FindWindow(id);
            if (!button) {
                ADD_FAILURE() << "no button " << id;
                continue;
            }
            if (button->IsEnabled())
                enabled += static_cast<wxButton*>(button)->GetLabel();
            if (!places.count(id))
                places[id] = button->GetScreenRect();
            else
                EXPECT_EQ(button->GetScreenRect(), places[id]) << id;
        }
        EXPECT_EQ(enabled, state.enabled);
        // The whole row, its name too.
        wxRect shot = wxRect(strip->GetScreenRect()).Inflate(0, 4);
        const int left = Page()->GetScreenPosition().x;
        shot.width += shot.x - left;
        shot.x = left;
        editing_test::Screenshot(shot, std::string("meta-title-row-") + state.name);

        // Where R is, R acts: its dialog comes. Over the two titles it
        // replaces; elsewhere it is cancelled.
        ASSERT_TRUE(places.count(ID_ROW_REPLACE));
        const bool replace = state.selected == std::vector<int64_t>{c, d};
        {
            bool answered = false;
            DialogScript dialogs([&](wxDialog* dialog) {
                auto* dlg = dynamic_cast<DlgReplaceString*>(dialog);
                EXPECT_TRUE(dlg) << dialog->GetTitle();
                if (dlg && replace) {
                    dlg->GetFindCtrl()->SetValue("mm");
                    dlg->GetWithCtrl()->SetValue("MM");
                    editing_test::UpdateUI(dlg);
                    editing_test::Click(dlg, wxID_REPLACE);
                }
                editing_test::Click(dialog, wxID_CANCEL);
                answered = true;
            });
            clickAt(places[ID_ROW_REPLACE]);
            EXPECT_TRUE(PumpEventsUntil([&] { return answered; }, 5000));
            PumpEventsFor(300);
            EXPECT_EQ(dialogs.shown, 1);
        }
        if (replace)
            gamma = "GaMMa";
        EXPECT_EQ(Values(c, 43), std::vector<std::string>{gamma});
        EXPECT_EQ(Values(d, 43), std::vector<std::string>{"Delta"});

        // A disabled button is on its place and a click on it does nothing.
        for (int id : ids) {
            wxWindow* button = Page()->GetEditorControlSecondary()
                                   ? Page()->GetEditorControlSecondary()->FindWindow(id)
                                   : nullptr;
            if (!button || button->IsEnabled())
                continue;
            DialogScript dialogs([&](wxDialog* dialog) { editing_test::Click(dialog, wxID_CANCEL); });
            clickAt(places[id]);
            PumpEventsFor(400);
            EXPECT_EQ(dialogs.shown, 0) << id;
            EXPECT_FALSE(expandShows()) << id;
        }
        EXPECT_EQ(CountRows("select count(*) from FileChange where fileId<>" + std::to_string(c)), 0);
    }
    // Only the replace changed a title; nothing was erased.
    EXPECT_EQ(Values(c, 43), std::vector<std::string>{"GaMMa"});
    EXPECT_EQ(Values(d, 43), std::vector<std::string>{"Delta"});
    EXPECT_TRUE(Values(a, 43).empty());
    EXPECT_TRUE(Values(b, 43).empty());
    EXPECT_EQ(CountRows("select count(*) from FileChange where typeId=43 and fileId=" + std::to_string(c)), 1);
}

// Keys on the selected row. Enter, keypad Enter and F2 open the row's Edit
// where it has one; a row without takes them and does nothing (a key with an
// action, pressed after it, shows that nothing came first).
TEST_F(PageMetaTest, EnterAndF2OnTheSelectedRowOpenItsEdit)
{
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Beta", "Nikon"));
    const int64_t c = AddFile("c.jpg", FullRows("Gamma", "Sony"));
    SelectFiles({a, b}, a);
    std::vector<std::string> shown;  // each dialog: its kind, then the row it was opened for
    int typed = 0;
    DialogScript dialogs([&](wxDialog* dialog) {
        if (auto* text = dynamic_cast<DlgAttribEditText*>(dialog)) {
            // The text typed tells which key opened the dialog.
            text->GetTextCtrl()->SetValue(wxString::Format("Typed %d", ++typed));
            shown.push_back("text");
            editing_test::Click(dialog, wxID_OK);
        } else {
            shown.push_back(dynamic_cast<DlgAttribEditTime*>(dialog) ? "time" : "other");
            editing_test::Click(dialog, wxID_CANCEL);
        }
    });
    struct Case {
        const char* row;
        int key;
        const char* dialog;  // empty: none
    } cases[] = {
        {"Title", WXK_RETURN, "text"},      {"Title", WXK_NUMPAD_ENTER, "text"},
        {"Author", WXK_F2, "text"},         {"Time Taken", WXK_F2, "time"},
        {"Time Taken", WXK_RETURN, "time"}, {"Make", WXK_RETURN, ""},
        {"File Name", WXK_F2, ""},          {"Quality", WXK_NUMPAD_ENTER, ""},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.row);
        shown.clear();
        const int before = typed;
        ASSERT_TRUE(Row(cs.row));
        Page()->EnsureVisible(Row(cs.row));
        Page()->SelectProperty(Row(cs.row));
        Press(Page(), cs.key);
        if (!*cs.dialog) {
            // F2 on Time Taken answers after whatever the first key did.
            Page()->EnsureVisible(Row("Time Taken"));
            Page()->SelectProperty(Row("Time Taken"));
            Press(Page(), WXK_F2);
        }
        ASSERT_TRUE(PumpEventsUntil([&] { return !shown.empty(); }, 10000)) << cs.key;
        PumpEventsFor(50);
        EXPECT_EQ(shown, std::vector<std::string>{*cs.dialog ? cs.dialog : "time"}) << cs.key;
        // Only a text edit writes, the cancelled date edit nothing.
        const std::string value = "Typed " + std::to_string(typed);
        EXPECT_EQ(typed > before, std::string(cs.dialog) == "text");
        if (typed > before) {
            EXPECT_EQ(Cell(cs.row), wxString(value));
            const int type = std::string(cs.row) == "Title" ? 43 : 44;
            EXPECT_EQ(Values(a, type), std::vector<std::string>{value});
            EXPECT_EQ(Values(b, type), std::vector<std::string>{value});
        }
    }
    EXPECT_EQ(Values(c, 43), std::vector<std::string>{"Gamma"});
    EXPECT_EQ(CountRows("select count(*) from FileChange where fileId=" + std::to_string(c)), 0);
    EXPECT_EQ(CountRows("select count(*) from FileChange where typeId not in (43,44)"), 0);
}

// The Menu key and Shift+F10 open a menu of what the selected row offers; a
// mnemonic, a real key with the desktop's window manager, runs that action
// over the selection as the row's button does, and Escape closes the menu
// with nothing done.
TEST_F(PageMetaTest, MenuKeyOpensTheMenuOfTheRowsActions)
{
    testing_support::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Beta", "Nikon"));
    const int64_t c = AddFile("c.jpg", FullRows("Gamma", "Sony"));
    wxUIActionSimulator sim;
    wxString items;   // the open menu's items, "|"-joined
    int pick = 0;     // the key pressed in the open menu
    Page()->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        event.Skip();
        items.clear();
        if (wxMenu* menu = event.GetMenu())
            for (wxMenuItem* item : menu->GetMenuItems())
                items += (items.empty() ? "" : "|") + item->GetItemLabel();
        // Once the menu has the keyboard; once per menu.
        if (const int key = pick) {
            pick = 0;
            wxTheApp->CallAfter([&sim, key] { sim.Char(key); });
        }
    });
    std::vector<std::string> shown;
    DialogScript dialogs([&](wxDialog* dialog) {
        shown.push_back(dialog->GetTitle().utf8_string());
        if (auto* text = dynamic_cast<DlgAttribEditText*>(dialog)) {
            text->GetTextCtrl()->SetValue("From the menu");
            editing_test::Click(dialog, wxID_OK);
        } else {
            editing_test::Click(dialog, wxID_CANCEL);
        }
    });
    auto expanded = [&] {
        for (wxWindow* child : Page()->GetChildren())
            if (auto* popup = dynamic_cast<PopupAttribExpand*>(child); popup && popup->IsShown())
                return popup;
        return static_cast<PopupAttribExpand*>(nullptr);
    };
    struct Case {
        std::vector<int64_t> selected;
        const char* row;
        int key, modifiers;
        const char* items;
        int pick;
        std::function<bool()> done;  // the picked action's outcome
    } cases[] = {
        {{a, b}, "Title", WXK_MENU, wxMOD_NONE, "E&xpand|&Edit...|&Replace...|&Delete", 'e',
         [&] { return Values(a, 43) == std::vector<std::string>{"From the menu"} &&
                      Values(b, 43) == std::vector<std::string>{"From the menu"}; }},
        {{a, b}, "Title", WXK_F10, wxMOD_SHIFT, "E&xpand|&Edit...|&Replace...|&Delete", 'r',
         [&] { return shown == std::vector<std::string>{"Replace Title"}; }},
        {{a, b}, "Make", WXK_F10, wxMOD_SHIFT, "E&xpand|&Delete", 'd',
         [&] { return Values(a, 39).empty() && Values(b, 39).empty(); }},
        {{a, b}, "File Name", WXK_MENU, wxMOD_NONE, "E&xpand", 'x', [&] { return expanded() != nullptr; }},
        {{c}, "Title", WXK_MENU, wxMOD_NONE, "&Edit...|&Replace...|&Delete", WXK_ESCAPE, nullptr},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.row) + " " + std::to_string(cs.pick));
        SelectFiles(cs.selected, cs.selected.front());
        ASSERT_TRUE(Row(cs.row));
        Page()->EnsureVisible(Row(cs.row));
        Page()->SelectProperty(Row(cs.row));
        ASSERT_TRUE(testing_support::WindowManager::Focus(Page()));
        items.clear();
        shown.clear();
        pick = cs.pick;
        Press(Page(), cs.key, cs.modifiers);
        ASSERT_TRUE(PumpEventsUntil([&] { return !items.empty(); }, 10000));
        EXPECT_EQ(items, cs.items);
        if (cs.done) {
            EXPECT_TRUE(PumpEventsUntil(cs.done, 10000));
        } else {
            // Closed with nothing done: Enter, pressed next, edits the row.
            Press(Page(), WXK_RETURN);
            ASSERT_TRUE(PumpEventsUntil([&] { return !shown.empty(); }, 10000));
            EXPECT_EQ(shown, std::vector<std::string>{"Edit"});
        }
        if (PopupAttribExpand* popup = expanded())
            popup->Dismiss();
    }
    EXPECT_EQ(Values(c, 43), std::vector<std::string>{"From the menu"});
    EXPECT_EQ(Values(c, 39), std::vector<std::string>{"Sony"});
    EXPECT_EQ(CountRows("select count(*) from FileChange where typeId<>43 and fileId=" + std::to_string(c)), 0);
}


// The name of the selected row, "<none>" without one.
wxString SelectedRow(wxPropertyGrid* grid)
{
    wxPGProperty* row = grid->GetSelection();
    return row ? row->GetName() : wxString("<none>");
}

// Whether the whole row is inside the grid's window.
bool RowOnShow(wxPropertyGrid* grid, const wxString& name)
{
    wxPGProperty* row = grid->GetPropertyByName(name);
    if (!row)
        return false;
    const wxRect r = grid->GetPropertyRect(row, row);
    const wxPoint top = grid->CalcScrolledPosition(r.GetTopLeft());
    return top.y >= 0 && top.y + r.height <= grid->GetClientSize().y;
}

// The row's place on the screen.
wxRect RowOnScreen(wxPropertyGrid* grid, const wxString& name)
{
    wxPGProperty* row = grid->GetPropertyByName(name);
    grid->EnsureVisible(row);
    const wxRect r = grid->GetPropertyRect(row, row);
    return wxRect(grid->ClientToScreen(grid->CalcScrolledPosition(r.GetTopLeft())), r.GetSize());
}

// With the keyboard, the grid always has a row selected: its first field
// when the keyboard comes, then the field last chosen, from file to file,
// whether the new file's rows come while the grid has the keyboard or before
// it gets it back. Real keys, with the desktop's window manager.
TEST_F(PageMetaTest, TheKeyboardAlwaysHasARowAndItStaysOnItsField)
{
    testing_support::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Beta", "Nikon"));
    const int64_t c = AddFile("c.jpg", FullRows("Gamma", "Sony"));
    // The keyboard somewhere else, as in the file list.
    auto* elsewhere = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 0), wxSize(60, 24));
    ASSERT_TRUE(testing_support::WindowManager::Focus(elsewhere));
    SelectFiles({a}, a);
    ASSERT_TRUE(PumpEventsUntil([&] { return Cell("Title") == "Alpha"; }));
    // Without the keyboard no row is chosen (and no row's buttons asked for).
    EXPECT_EQ(SelectedRow(Page()), "<none>");

    ASSERT_TRUE(testing_support::WindowManager::Focus(Page()));
    EXPECT_TRUE(PumpEventsUntil([&] { return SelectedRow(Page()) == "File Name"; })) << SelectedRow(Page());
    wxUIActionSimulator sim;
    sim.Char(WXK_END);
    EXPECT_TRUE(PumpEventsUntil([&] { return SelectedRow(Page()) == "GPS Position"; })) << SelectedRow(Page());
    for (int i = 0; i < 4; ++i)
        sim.Char(WXK_UP);
    ASSERT_TRUE(PumpEventsUntil([&] { return SelectedRow(Page()) == "Title"; })) << SelectedRow(Page());

    // The next file's rows while the grid has the keyboard.
    SelectFiles({b}, b);
    EXPECT_TRUE(PumpEventsUntil([&] { return Cell("Title") == "Beta" && SelectedRow(Page()) == "Title"; }))
        << SelectedRow(Page());
    EXPECT_TRUE(RowOnShow(Page(), "Title"));
    EXPECT_TRUE(Page()->GetEditorControlSecondary());

    // Two files in turn while the keyboard is elsewhere, then back.
    ASSERT_TRUE(testing_support::WindowManager::Focus(elsewhere));
    SelectFiles({c}, c);
    SelectFiles({a}, a);
    ASSERT_TRUE(PumpEventsUntil([&] { return Cell("Title") == "Alpha"; }));
    EXPECT_EQ(SelectedRow(Page()), "<none>");
    ASSERT_TRUE(testing_support::WindowManager::Focus(Page()));
    EXPECT_TRUE(PumpEventsUntil([&] { return SelectedRow(Page()) == "Title"; })) << SelectedRow(Page());
    EXPECT_TRUE(RowOnShow(Page(), "Title"));

    // No file: nothing to choose; the next file's rows get the field again.
    SelectFiles({}, -1);
    ASSERT_TRUE(PumpEventsUntil([&] { return TopRowCount() == 0; }));
    EXPECT_EQ(SelectedRow(Page()), "<none>");
    SelectFiles({c}, c);
    EXPECT_TRUE(PumpEventsUntil([&] { return Cell("Title") == "Gamma" && SelectedRow(Page()) == "Title"; }))
        << SelectedRow(Page());

    // Another field chosen is the one kept; the selection of several files too.
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(PumpEventsUntil([&] { return SelectedRow(Page()) == "Author"; })) << SelectedRow(Page());
    SelectFiles({a, b}, b);
    EXPECT_TRUE(PumpEventsUntil([&] { return Cell("Title") == "Beta" && SelectedRow(Page()) == "Author"; }))
        << SelectedRow(Page());

    // To the Keywords page and back by keys: the keyboard comes back to the field.
    sim.Char(WXK_PAGEDOWN, wxMOD_CONTROL);
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->GetNotebook()->GetSelection() == 1; }));
    sim.Char(WXK_PAGEUP, wxMOD_CONTROL);
    EXPECT_TRUE(PumpEventsUntil([&] {
        return panel->GetNotebook()->GetSelection() == 0 && wxWindow::FindFocus() == Page() &&
               SelectedRow(Page()) == "Author";
    })) << SelectedRow(Page());
    EXPECT_EQ(CountRows("select count(*) from FileChange"), 0);
}

// Home and End go to the first and last row, Page Down and Page Up a page of
// rows on and back (as far as there are rows), and the row gone to shows:
// the grid alone would only scroll, leaving the selected row where it was.
TEST_F(PageMetaTest, HomeEndAndThePageKeysMoveTheSelectedRow)
{
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    SelectFiles({a}, a);
    std::vector<wxString> rows;
    for (wxPropertyGridIterator it = Page()->GetIterator(wxPG_ITERATE_VISIBLE); !it.AtEnd(); it.Next())
        rows.push_back((*it)->GetName());
    ASSERT_EQ(rows.size(), 39u);
    // The rows that fit in the window, less one kept in sight.
    const int page = Page()->GetClientSize().y / Page()->GetRowHeight() - 1;
    ASSERT_GT(page, 3);
    ASSERT_LT(page, 34);
    const int last = int(rows.size()) - 1;
    struct Case {
        const char* from;
        int key;
        int to;  // index in rows
    } cases[] = {
        {"Width", WXK_HOME, 0},
        {"Width", WXK_END, last},
        {"File Name", WXK_NUMPAD_END, last},
        {"Title", WXK_NUMPAD_HOME, 0},
        {"File Name", WXK_PAGEDOWN, 1 + page},
        {"GPS Position", WXK_PAGEUP, last - page},
        {"Comment", WXK_PAGEDOWN, last},
        {"File Name", WXK_NUMPAD_PAGEUP, 0},
        {"Make", WXK_NUMPAD_PAGEDOWN, std::min(last, 29 + page)},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.from) + " key " + std::to_string(cs.key));
        ASSERT_EQ(rows[29], "Make");
        Page()->EnsureVisible(Row(cs.from));
        Page()->SelectProperty(Row(cs.from));
        Press(Page(), cs.key);
        PumpEventsFor(50);
        EXPECT_EQ(SelectedRow(Page()), rows[size_t(cs.to)]);
        EXPECT_TRUE(RowOnShow(Page(), rows[size_t(cs.to)]));
    }
}

// Real clicks, with the desktop's window manager: a click on a row's name
// gives the grid the keyboard, so Enter edits that row; a click on a value
// selects its row too and shows no caret: the cell is no text field, typing
// there changes nothing and opens nothing, and Enter is the row's Edit.
TEST_F(PageMetaTest, AClickOnARowGivesTheGridTheKeyboardAndItsValueTakesNoTyping)
{
    testing_support::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    const int64_t a = AddFile("a.jpg", FullRows("Alpha", "Canon"));
    const int64_t b = AddFile("b.jpg", FullRows("Beta", "Nikon"));
    SelectFiles({a, b}, a);
    auto* elsewhere = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 0), wxSize(60, 24));
    ASSERT_TRUE(testing_support::WindowManager::Focus(elsewhere));
    std::vector<std::string> shown;
    DialogScript dialogs([&](wxDialog* dialog) {
        shown.push_back(dialog->GetTitle().utf8_string());
        editing_test::Click(dialog, wxID_CANCEL);
    });
    wxUIActionSimulator sim;
    auto clickAt = [&](const wxPoint& at) {
        sim.MouseMove(at);
        PumpEventsFor(100);
        sim.MouseClick();
    };
    auto hasKeyboard = [&] { return wxWindow::FindFocus() == Page(); };

    const wxRect title = RowOnScreen(Page(), "Title");
    clickAt(wxPoint(title.x + Page()->GetSplitterPosition() / 2, title.y + title.height / 2));
    EXPECT_TRUE(PumpEventsUntil([&] { return hasKeyboard() && SelectedRow(Page()) == "Title"; }))
        << SelectedRow(Page());
    sim.Char(WXK_RETURN);
    EXPECT_TRUE(PumpEventsUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, std::vector<std::string>{"Edit"});

    // The value of the next row, as far left in its cell as the text.
    const wxRect author = RowOnScreen(Page(), "Author");
    clickAt(wxPoint(author.x + Page()->GetSplitterPosition() + 12, author.y + author.height / 2));
    EXPECT_TRUE(PumpEventsUntil([&] { return SelectedRow(Page()) == "Author"; })) << SelectedRow(Page());
    PumpEventsFor(200);
    EXPECT_TRUE(hasKeyboard());
    EXPECT_FALSE(Page()->GetEditorControl());
    for (wxWindow* child : Page()->GetChildren())
        EXPECT_FALSE(dynamic_cast<wxTextCtrl*>(child) && child->IsShown()) << "a text field in the grid";

    shown.clear();
    sim.Text(" typed inline");
    PumpEventsFor(500);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(Cell("Author"), "Me");
    EXPECT_EQ(Values(a, 44), std::vector<std::string>{"Me"});
    EXPECT_EQ(SelectedRow(Page()), "Author");
    EXPECT_TRUE(hasKeyboard());
    sim.Char(WXK_RETURN);
    EXPECT_TRUE(PumpEventsUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, std::vector<std::string>{"Edit"});
    EXPECT_EQ(CountRows("select count(*) from FileChange"), 0);
}

}  // namespace
