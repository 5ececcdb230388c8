// The preferences dialog opened from the main window's Edit menu: its OK
// reaches the statistics tree at its next rebuild, and in Chinese the dialog
// shows the program's own translations (screenshots of both windows).
#include "PrefTestUtil.h"
#include "../browse/PaneTestUtil.h"

#include <MainFrame.h>
#include <TheApp.h>
#include <browse/FilterTree.h>
#include <catalog/Events.h>
#include <catalog/Settings.h>
#include <query/Hawk.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/propdlg.h>

using namespace pref_test;
using namespace pane_test;
using testing_support::PumpEventsFor;
using testing_support::SaveScreenshot;
using testing_support::ShellSession;

namespace {

// Edit > Preferences... as the user chooses it.
std::function<void()> FromMenu(ShellSession& shell)
{
    return [&shell] {
        wxCommandEvent command(wxEVT_MENU, ID_PREFERENCES);
        shell.Frame()->GetEventHandler()->ProcessEvent(command);
    };
}

TEST(PreferencesShellTest, NewRangesAndDelimiterShowInTheStatisticsAtTheirNextRebuild)
{
    ShellSession shell;
    PumpEventsFor(200);
    ShowPhotoCatalog();
    auto* tree = dynamic_cast<FilterTree*>(shell.Find(ID_FILTER_TREE));
    ASSERT_TRUE(tree);
    ASSERT_TRUE(ChildNamed(tree, OpenPath(tree, {"Shooting", "Aperture"}), "4.0 ~ 8.0").IsOk());

    ASSERT_TRUE(RunPreferences(FromMenu(shell), [](Shown& shown) {
        EXPECT_EQ(shown.Dialog()->GetParent(), wxTheApp->GetTopWindow());
        wxWindow* aperture = shown.Page("Aperture");
        Type(Text(aperture), "5");
        EXPECT_TRUE(Press(aperture, ID_PREF_ADD));
        Choose(Radio(shown.Page("General"), "Slash        '/'"));
    }));
    // The open tree keeps its ranges until it rebuilds.
    EXPECT_TRUE(ChildNamed(tree, OpenPath(tree, {"Shooting", "Aperture"}), "4.0 ~ 8.0").IsOk());

    // What choosing the albums again does: the statistics rebuild.
    Hawk::Instance()->SetFolders({1}, true);
    PumpEventsFor(300);
    const wxTreeItemId aperture = OpenPath(tree, {"Shooting", "Aperture"});
    const wxTreeItemId low = ChildNamed(tree, aperture, "4.0 ~ 5.0");
    const wxTreeItemId high = ChildNamed(tree, aperture, "5.0 ~ 8.0");
    ASSERT_TRUE(low.IsOk());
    ASSERT_TRUE(high.IsOk());
    EXPECT_FALSE(ChildNamed(tree, aperture, "4.0 ~ 8.0").IsOk());
    EXPECT_TRUE(tree->GetItemText(low).EndsWith(" (6)")) << tree->GetItemText(low) << ": the photos of 4.0";
    // With '/' the stored "Places:Paris" is one keyword of one level.
    const wxTreeItemId keywords = OpenPath(tree, {"Annotation", "Key Words"});
    EXPECT_TRUE(ChildNamed(tree, keywords, "Places:Paris").IsOk());
    EXPECT_FALSE(ChildNamed(tree, keywords, "Places").IsOk());
}

TEST(PreferencesShellTest, TheChineseDialogShowsOurTranslationsBesideTheMainWindow)
{
    WriteLanguageConfig(kLanguageChineseSimplified);
    wxLocale locale;
    ShellSession shell(&locale);
    wxString title, okLabel;
    std::vector<wxString> titles;
    ASSERT_TRUE(RunPreferences(FromMenu(shell), [&](Shown& shown) {
        title = shown.Dialog()->GetTitle();
        titles = shown.PageTitles();
        if (auto* ok = dynamic_cast<wxButton*>(shown.Dialog()->FindWindow(wxID_OK)))
            okLabel = ok->GetLabel();
        EXPECT_FALSE(SaveScreenshot(shown.Dialog(), "preferences-zh").empty());
    }, wxID_CANCEL));

    // The toolkit's catalog says "偏好设置"; ours is searched first.
    EXPECT_EQ(title, wxString::FromUTF8("首选项"));
    ASSERT_EQ(titles.size(), 11u);
    EXPECT_EQ(titles[0], wxString::FromUTF8("常规"));
    EXPECT_EQ(titles[3], wxString::FromUTF8("值范围"));
    EXPECT_EQ(titles[10], wxString::FromUTF8("35mm 等效焦距"));
    EXPECT_NE(okLabel, "OK");
}

TEST(PreferencesShellTest, TheChineseValueRangePageShowsItsBoundaries)
{
    WriteLanguageConfig(kLanguageChineseSimplified);
    wxLocale locale;
    ShellSession shell(&locale);
    std::vector<wxString> items;
    ASSERT_TRUE(RunPreferences(FromMenu(shell), [&](Shown& shown) {
        items = Items(List(shown.Page(wxString::FromUTF8("光圈"))));
        EXPECT_FALSE(SaveScreenshot(shown.Dialog(), "preferences-zh-aperture").empty());
    }, wxID_CANCEL, [](wxDialog* dialog) {
        // Chosen before the dialog shows: it paints its first page only then.
        dynamic_cast<wxPropertySheetDialog*>(dialog)->GetBookCtrl()->SetSelection(5);
    }));
    EXPECT_EQ(items, (std::vector<wxString>{"2.0", "4.0", "8.0", "16.0", "32.0"}));
}

}  // namespace
