// From the edit dialogs to the image files: an edit over two selected photos,
// saved by the writer thread, read back by the real exiftool.
#include "DialogTestUtil.h"

#include "../workers/MetaIoTestUtil.h"

#include <catalog/Folder.h>
#include <editing/Attribute.h>
#include <editing/DlgAttrib.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/MetaWriter.h>

#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/datectrl.h>
#include <wx/timectrl.h>

#include <gtest/gtest.h>

using editing_test::Click;
using editing_test::DialogScript;
using metaio_test::ExifTags;
using metaio_test::SaveStatus;
using testing_support::PumpEventsUntil;

namespace {

// The catalog of the base fixture plus a real shown frame, whose grid row is handed to OnEdit as
// the place the edit dialogs open from.
class EditSaveTest : public metaio_test::CatalogTest {
protected:
    void SetUp() override
    {
        metaio_test::CatalogTest::SetUp();
        window = std::make_unique<editing_test::GridFrame>();
    }
    void TearDown() override
    {
        // The frame goes before the base teardown, the reverse of SetUp.
        window.reset();
        metaio_test::CatalogTest::TearDown();
    }

    std::unique_ptr<editing_test::GridFrame> window;
};

}  // namespace

TEST_F(EditSaveTest, AnEditOverTwoSelectedPhotosIsSavedIntoBothFiles)
{
    const std::string dir = testing_support::MakeTempDir("album");
    const std::vector<std::string> files = {dir + "/one.jpg", dir + "/two.jpg"};
    const int64_t folder = metaio_test::AddFolder(dir);
    std::vector<int64_t> ids;
    for (const std::string& f : files) {
        metadata_test::MakeJpeg(f);
        ids.push_back(metaio_test::CatalogueFile(f, folder));
    }
    // The two ids become the selection, so each edit below applies to both photos at once.
    InsertTempData("FileSelect", ids);

    // The title holds non-ASCII letters given as UTF-8 bytes, so the check after saving covers the
    // text's encoding through the writer and exiftool.
    const wxString title = wxString::FromUTF8("Trip to Lyon, \xc3\xa9t\xc3\xa9 2021");
    {
        // The hook lives only in this block, so it answers just the title dialog and is gone
        // before the date dialog's script is registered.
        DialogScript script([&](wxDialog* dialog) {
            dynamic_cast<DlgAttribEditText&>(*dialog).GetTextCtrl()->SetValue(title);
            Click(dialog, wxID_OK);
        });
        // OnEdit runs the dialog's modal loop; the script fills the control and clicks OK from
        // inside that loop.
        EXPECT_TRUE(MakeAttrib<AttribTitle>()->OnEdit(window->row));
    }
    {
        DialogScript script([&](wxDialog* dialog) {
            auto& dlg = dynamic_cast<DlgAttribEditTime&>(*dialog);
            dlg.GetSetRadio()->SetValue(true);
            dlg.GetDateCtrl()->SetValue(wxDateTime(28, wxDateTime::Feb, 2021));
            dlg.GetSetTimeCtrl()->SetTime(18, 45, 30);
            Click(dialog, wxID_OK);
        });
        EXPECT_TRUE(MakeAttrib<AttribDateTimeOriginal>()->OnEdit(window->row));
    }
    for (int64_t id : ids)
        EXPECT_EQ(metaio_test::ChangedTypeIds(id), (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12, 43}));

    // Save All, as the application's command does.
    ExifToolProcessPool::Instance();
    Folder::SaveAll();
    ThreadPondSave::Instance();
    // Pumps events for up to 60000 ms until both files report DONE; ASSERT stops the test so that
    // no tags are read from unsaved files.
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return SaveStatus(ids[0]) == FileSave::DONE && SaveStatus(ids[1]) == FileSave::DONE; }, 60000));

    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        std::map<std::string, std::string> tags = ExifTags(files[i], {"-EXIF:XPTitle", "-EXIF:DateTimeOriginal"});
        EXPECT_EQ(tags["EXIF:XPTitle"], ToUtf8(title));
        // Exif writes the date with colons, in the local time entered in the dialog.
        EXPECT_EQ(tags["EXIF:DateTimeOriginal"], "2021:02:28 18:45:30");
        // After saving, nothing may remain pending for the file.
        EXPECT_TRUE(metaio_test::ChangedTypeIds(ids[i]).empty());
    }
}
