// The report list inside the program's main window: photos read by exiftool
// shown with several columns, and stored columns that survive a change of the
// interface language.
#include "../workers/MetaIoTestUtil.h"
#include "ReportTestUtil.h"
#include "ViewTestUtil.h"

#include <browse/ReportView.h>
#include <browse/ViewPanel.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <catalog/Settings.h>
#include <catalog/TypeNames.h>
#include <editing/PropertyPool.h>
#include <query/Hawk.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/translation.h>
#include <wx/toolbar.h>

using namespace metaio_test;
using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

namespace {

// Reads the headings of the shown columns, in display order.
std::vector<wxString> Headings(ReportView* view)
{
    std::vector<wxString> names;
    for (int k = 0; k < view->GetColumnCount(); ++k)
        names.push_back(view->GetColName(k));
    return names;
}

}  // namespace

TEST(ReportViewShell, StoredColumnsKeepTheirFieldsAcrossALanguageChange)
{
    // Left by an English run.
    view_test::StoreReportCols({{"Make", 120, true}, {"File Name", 200, true}, {"Model", 90, false}});
    // The shell reads this stored language at start, so the session below runs with translated
    // field names.
    WriteConfigLong("/preferences/ui/language", 46);
    // Declared outside the inner scope so it outlives the session.
    wxLocale locale;
    {
        // Scoped so the session ends and stores its columns before the config reads below.
        testing_support::ShellSession shell(&locale);
        // Field names are fixed once per process; if an earlier test already fixed them in
        // English, translated headings cannot appear and the test skips.
        if (NameFromTypeId(39) == "Make")
            GTEST_SKIP() << "the field names of this process were fixed in English by an earlier test";
        ReportView* view = dynamic_cast<ReportView*>(shell.Find(ID_REPORT_VIEW));
        ASSERT_NE(view, nullptr);
        // Only the two stored shown entries become columns; Model, stored hidden, has no heading.
        EXPECT_EQ(Headings(view), (std::vector<wxString>{wxString::FromUTF8("制造商"), wxString::FromUTF8("文件名")}));
        // Widths follow the stored entries by position.
        EXPECT_EQ(view->GetColumnWidth(0), 120);
        EXPECT_EQ(view->GetColumnWidth(1), 200);
        // Changed so the store at close must carry 180, not the stored 200.
        view->SetColumnWidth(1, 180);
        shell.Stop();
    }
    // Stored again by the same language-independent names.
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/cols/col0/name", ""), "Make");
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/cols/col1/name", ""), "File Name");
    EXPECT_EQ(ReadConfigLong("/unconfigurable/last/cols/col1/width", 0), 180);
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/cols/col2/name", ""), "Model");
    // Read with a default of 1, so 0 proves the hidden flag was written.
    EXPECT_EQ(ReadConfigLong("/unconfigurable/last/cols/col2/shown", 1), 0);
}

TEST(ReportViewShell, StoredSortFieldKeepsItsFieldAcrossALanguageChange)
{
    // Source 0 left by an English run; source 1 by an older Chinese run, which
    // stored the display name.
    WriteConfigString("/unconfigurable/last/View/DataSouce0/OrderBy", "Make");
    WriteConfigString("/unconfigurable/last/View/DataSouce1/OrderBy", wxString::FromUTF8("型号"));
    // Source 0 is current, so the sort combo shows its field.
    WriteConfigLong("/unconfigurable/last/View/CurrentViewDataSource", 0);
    WriteConfigLong("/preferences/ui/language", 46);
    wxLocale locale;
    {
        testing_support::ShellSession shell(&locale);
        if (NameFromTypeId(39) == "Make")
            GTEST_SKIP() << "the field names of this process were fixed in English by an earlier test";
        ViewPanel* panel = dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
        ASSERT_NE(panel, nullptr);
        // In memory the stored English name has become the translated display name.
        EXPECT_EQ(panel->viewData->orderBy[0], wxString::FromUTF8("制造商"));
        // A display name stored by an older run is taken as it stands.
        EXPECT_EQ(panel->viewData->orderBy[1], wxString::FromUTF8("型号"));
        wxComboBox* combo = wxDynamicCast(panel->FindWindow(ID_SORT_FIELD), wxComboBox);
        ASSERT_NE(combo, nullptr);
        // The combo may be filled by queued events, so this waits up to 5 seconds.
        ASSERT_TRUE(PumpEventsUntil([&] { return combo->GetStringSelection() == wxString::FromUTF8("制造商"); }, 5000))
            << combo->GetStringSelection();
        shell.Stop();
    }
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/View/DataSouce0/OrderBy", ""), "Make");
    // The display name read for source 1 is stored back as the language-independent name.
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/View/DataSouce1/OrderBy", ""), "Model");
}

TEST(ReportViewShell, TheFileManagerCommandsHaveLinuxNamesInBothLanguages)
{
    // wxTranslations::Set takes ownership; setting null at the end deletes this instance so later
    // tests run untranslated.
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    translations->SetLanguage("zh_CN");
    // Catalogs are looked up under the build's resource directory.
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(testing_support::BuildResourceDir() + "/i18n");
    ASSERT_TRUE(translations->AddCatalog("internat"));
    // The file's context menu, and the album tree's.
    EXPECT_EQ(wxGetTranslation("Open in File Manager"), wxString::FromUTF8("在文件管理器中显示"));
    // Differs only by the mnemonic, so it needs its own catalog entry.
    EXPECT_EQ(wxGetTranslation("&Open in File Manager"), wxString::FromUTF8("在文件管理器中打开(&O)"));
    wxTranslations::Set(nullptr);
}

TEST(ReportViewShell, PhotosReadByExifToolShowTheirFieldsInColumns)
{
    // Seven shown columns, which the column count below expects.
    view_test::StoreReportCols({{"File Name", 110, true},
                                {"Make", 70, true},
                                {"Model", 80, true},
                                {"Title", 100, true},
                                {"Width", 60, true},
                                {"Height", 60, true},
                                {"File Size", 80, true}});
    testing_support::ShellSession shell;
    // The reverse of the language tests: English headings are needed here.
    if (NameFromTypeId(39) != "Make")
        GTEST_SKIP() << "the field names of this process were fixed in another language by an earlier test";
    ViewPanel* panel = dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
    ASSERT_NE(panel, nullptr);
    ReportView* view = panel->reportView;

    const std::string album = MakeTempDir("Coast");
    const char* const titles[] = {"Harbour", "Lighthouse", "Dunes", "Market"};
    const char* const makes[] = {"Canon", "Nikon", "Canon", "Fujifilm"};
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        const std::string path = album + "/IMG_" + std::to_string(2000 + i) + ".jpg";
        // Even i gives 320 by 240, odd i 280 by 280; e.g. i = 1 gives the width 280 seen on the
        // Nikon row.
        view_test::MakePhoto(path, 320 - 40 * (i % 2), 240 + 40 * (i % 2), 30 + 55 * i);
        // Tags each file with exiftool: a make, models M1 to M4, and a title.
        Tag(path, {std::string("-EXIF:Make=") + makes[i], "-EXIF:Model=M" + std::to_string(i + 1),
                   std::string("-EXIF:XPTitle=") + titles[i]});
        files.push_back(path);
    }
    const int64_t folderId = AddFolder(album);
    ASSERT_GT(folderId, 0);
    // Adds the files to the catalog and reads their metadata.
    ASSERT_TRUE(view_test::CatalogueAndRead(files, folderId));

    // The report mode, as the tool bar's button sets it.
    wxCommandEvent mode(wxEVT_TOOL, ID_REPORT_MODE);
    // Sent to the tool bar's handler as the button's own event would be.
    panel->GetToolBar()->GetEventHandler()->ProcessEvent(mode);
    Hawk::Instance()->SetFolders({folderId}, true);
    // Waits until both the view data and the list hold all four files.
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->viewData->Size() == 4 && view->GetItemCount() == 4; }));
    ASSERT_TRUE(view->IsShownOnScreen());
    EXPECT_EQ(view->GetColumnCount(), 7);

    // A click on the Make heading sorts by make.
    wxListEvent click(wxEVT_LIST_COL_CLICK, ID_REPORT_VIEW);
    // Column 1 is Make in the stored order.
    click.m_col = 1;
    view->GetEventHandler()->ProcessEvent(click);
    PropertyPool::GetStopWatch().Start(1000);
    std::vector<wxString> rows;
    for (int i = 0; i < 4; ++i)
        rows.push_back(view->GetItemText(i, 1) + "|" + view->GetItemText(i, 3) + "|" + view->GetItemText(i, 4));
    // Sorted ascending the rows read Canon, Canon, Fujifilm, Nikon, so the Nikon row holds
    // Lighthouse and width 280.
    EXPECT_EQ(rows[0].BeforeFirst('|'), "Canon");
    EXPECT_EQ(rows[3], "Nikon|Lighthouse|280");
    EXPECT_EQ(view->GetItemText(2, 1), "Fujifilm");

    // Two rows selected and one with a pending change, for the picture.
    panel->viewData->Select(0);
    panel->viewData->Select(2);
    panel->viewData->Focus() = 2;
    // A FileChange row for the file on row 1 makes it pending.
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(panel->viewData->GetFileId(1)) + ",43);");
    view->RefreshVisible();
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return Scalar("select count(*) from FileSelect;") == 2; }, 3000));
    PumpEventsFor(300);
    // A pending change prefixes column 0 with "* ".
    EXPECT_TRUE(view->GetItemText(1, 0).StartsWith("* "));
    const wxString shot = testing_support::SaveScreenshot(shell.Frame(), "report-view-columns");
    EXPECT_FALSE(shot.empty());
}
