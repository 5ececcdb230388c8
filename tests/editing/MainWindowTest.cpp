// The property panel in the program's main window: a real photo, tagged by
// exiftool and read by the program's readers, shows its fields in the right
// column once the selection names it.
#include "../metadata/MetadataTestUtil.h"

#include <catalog/Database.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <editing/PageMeta.h>
#include <editing/PropertyPanel.h>
#include <app/MainFrame.h>
#include <app/TheApp.h>
#include <browse/ViewPanel.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

namespace {

// Returns the id of the first FileInfo row with that name, or -1 when none exists yet, which lets
// the polling below tell a file not yet catalogued from one that is.
int64_t FileIdOf(const std::string& name)
{
    CppSQLite3Query q = GetDb().execQuery("select id from FileInfo where name='" + EscapeQuotes(name) + "';");
    return q.eof() ? -1 : q.getInt64Field(0);
}

// Publishes the selection as the views do and waits for the panel's rebuild.
void SelectAndWait(PropertyPanel* panel, const std::vector<int64_t>& ids, int64_t current)
{
    // The view panel's own flush would publish its (empty) selection over ours.
    if (auto* view = dynamic_cast<ViewPanel*>(FindProgramWindow(ID_VIEW_PANEL)))
        view->timer.Stop();
    // The selection table is emptied before the ids go in, so each call replaces the previous
    // selection instead of adding to it; an empty ids list leaves no file selected.
    DeleteTable("FileSelect");
    InsertTempData("FileSelect", ids);
    // The event names the current file, or -1 for none; it is queued to the panel and handled on a
    // later pump, which is why the wait follows.
    ASSERT_TRUE(QueueToWindow(ID_PROPERTY_PANEL, new CustomEvent<int64_t>(EVT_FILE_SELECTED, -1, current)));
    // When the panel already has that current id, as with -1 on a fresh panel, this wait can end
    // at once, and the short pump after it gives the queued rebuild its turn.
    ASSERT_TRUE(PumpEventsUntil([panel, current] { return panel->GetCurrentFileId() == current; }));
    PumpEventsFor(50);
}

TEST(PropertyPanelMainWindow, RealPhotoShowsItsFieldsInTheRightColumn)
{
    const std::string dir = testing_support::MakeTempDir("photos");
    const std::string photo = dir + "/IMG_0042.jpg";
    metadata_test::MakeJpeg(photo, 64);
    // The tags are written in place with -overwrite_original, so no backup copy of the photo is
    // left beside it in the album folder.
    const auto tagged = metadata_test::Run({"exiftool", "-q", "-overwrite_original", "-Make=Canon",
                                            "-Model=Canon EOS 5D Mark IV", "-DateTimeOriginal=2024:05:17 14:30:00",
                                            photo});
    ASSERT_EQ(tagged.exitCode, 0) << tagged.err;

    testing_support::ShellSession shell;
    auto* panel = dynamic_cast<PropertyPanel*>(shell.Find(ID_PROPERTY_PANEL));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->GetParent()->GetId(), ID_SASH_PROPERTY);

    // The readers take the photo from the queue as after an album scan.
    ASSERT_GT(Folder::AddFolder(wxFileName::DirName(FromUtf8(dir)), 1), 0);
    ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(photo)));
    // Polls for up to 30 seconds: the file must be catalogued (an id above zero) and have exactly
    // one property row of type 39 stored before the panel is tested.
    ASSERT_TRUE(PumpEventsUntil(
        [] {
            const int64_t id = FileIdOf("IMG_0042.jpg");
            return id > 0 && GetDb().execScalar("select count(*) from FileProperty where typeId=39 and fileId=" +
                                                std::to_string(id)) == 1;
        },
        30000));
    const int64_t id = FileIdOf("IMG_0042.jpg");

    SelectAndWait(panel, {id}, id);
    PageMeta* page = panel->GetPageMeta();
    // A null Make property ends the test here rather than crashing at the dereferences below.
    ASSERT_TRUE(page->GetPropertyByName("Make"));

    EXPECT_EQ(panel->GetHeader()->GetLabel(), "File 'IMG_0042.jpg'");
    EXPECT_EQ(page->GetPropertyByName("File Name")->GetValueAsString(), "IMG_0042.jpg");
    EXPECT_EQ(page->GetPropertyByName("Make")->GetValueAsString(), "Canon");
    EXPECT_EQ(page->GetPropertyByName("Model")->GetValueAsString(), "Canon EOS 5D Mark IV");
    const wxString taken = page->GetPropertyByName("Time Taken")->GetValueAsString();
    EXPECT_TRUE(taken.Contains("14:30:00")) << taken;
    // The date written as 2024:05:17 is expected in the two-digit-year form 24-05-17, with the
    // time 14:30:00 somewhere in the same text.
    EXPECT_TRUE(taken.StartsWith("24-05-17")) << taken;
    // 64 is the size passed to MakeJpeg above.
    EXPECT_EQ(page->GetPropertyByName("Width")->GetValueAsString(), "64");

    // Wide enough to read the values.
    page->SetSplitterPosition(110);
    page->SelectProperty(page->GetPropertyByName("Model"));
    PumpEventsFor(100);
    const wxString shot = testing_support::SaveScreenshot(shell.Frame(), "propgrid-main-window");
    EXPECT_FALSE(shot.empty());
}

TEST(PropertyPanelMainWindow, ChineseInterfaceTranslatesPanelTexts)
{
    // Written before the session is created, so the session starts with this language setting.
    WriteLanguageConfig(kLanguageChineseSimplified);
    wxLocale locale;
    testing_support::ShellSession shell(&locale);
    auto* panel = dynamic_cast<PropertyPanel*>(shell.Find(ID_PROPERTY_PANEL));
    ASSERT_TRUE(panel);
    // Rows are written directly rather than read from photos: folder 2 under 1, files 7 and 8 in
    // it, file 7 with values of types 0 and 39, file 8 with type 0 only.
    GetDb().execDML("insert into FolderList (id,name,fullName,parent) values (2,'p','/p',1);"
                    "insert into FileInfo (id,folderId,name,path) values (7,2,'a.jpg','/p'),(8,2,'b.jpg','/p');"
                    "insert into FileProperty (fileId,typeId,value) values (7,0,'a.jpg'),(7,39,'Canon'),(8,0,'b.jpg');");

    // Three selections in turn: none with no current file, one file, then two files with 7
    // current, each giving its own header text.
    SelectAndWait(panel, {}, -1);
    EXPECT_EQ(panel->GetHeader()->GetLabel(), wxString::FromUTF8("共 0 个文件"));
    SelectAndWait(panel, {7}, 7);
    EXPECT_EQ(panel->GetHeader()->GetLabel(), wxString::FromUTF8("文件“a.jpg”"));
    SelectAndWait(panel, {7, 8}, 7);
    EXPECT_EQ(panel->GetHeader()->GetLabel(), wxString::FromUTF8("共 2 个文件"));
    EXPECT_EQ(panel->GetNotebook()->GetPageText(0), wxString::FromUTF8("元数据"));
    EXPECT_EQ(panel->GetNotebook()->GetPageText(1), wxString::FromUTF8("关键字"));

    PageMeta* page = panel->GetPageMeta();
    // The grid's root holds five categories; the fourth holds file 7's type 39 value as its first
    // child.
    ASSERT_EQ(page->GetRoot()->GetChildCount(), 5u);
    EXPECT_EQ(page->GetRoot()->Item(0)->GetLabel(), wxString::FromUTF8("文件"));
    EXPECT_EQ(page->GetRoot()->Item(3)->GetLabel(), wxString::FromUTF8("相机"));
    wxPGProperty* make = page->GetRoot()->Item(3)->Item(0);
    EXPECT_EQ(make->GetLabel(), wxString::FromUTF8("制造商"));
    EXPECT_EQ(make->GetValueAsString(), "Canon");
    page->SelectProperty(make);
    // The secondary editor control of the chosen property is the strip of buttons whose tooltips
    // and states are checked below.
    auto* strip = dynamic_cast<wxPGMultiButton*>(page->GetEditorControlSecondary());
    ASSERT_TRUE(strip);
    // All four buttons with their tooltips; the make offers only V and D.
    ASSERT_EQ(strip->GetCount(), 4u);
    const char* tips[] = {"扩展", "编辑", "替换", "删除"};
    // One entry per button, in the order of tips: for this property only the first and the last
    // are enabled.
    const bool enabled[] = {true, false, false, true};
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(strip->GetButton(i)->GetToolTipText(), wxString::FromUTF8(tips[i])) << i;
        EXPECT_EQ(strip->GetButton(i)->IsEnabled(), enabled[i]) << i;
    }
    page->SetSplitterPosition(110);
    EXPECT_FALSE(testing_support::SaveScreenshot(shell.Frame(), "propgrid-main-window-zh").empty());
}

}  // namespace
