// Edits over a selection that still names a file the catalog has forgotten
// (deleted on disk while selected): no rows may be written for it, and the
// next file catalogued, which SQLite gives the same id, must start clean.
#include "PanelTestUtil.h"

#include <catalog/Folder.h>
#include <editing/PageKeyword.h>
#include <editing/PropertyPanel.h>
#include <editing/SelectionEdits.h>
#include <metadata/PropertyFields.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using panel_test::CountRows;
using panel_test::Select;
using panel_test::Values;

namespace {

constexpr int kTitle = 43;
constexpr int kKeywords = 47;

class ForgottenFileTest : public panel_test::PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        dir = testing_support::MakeTempDir("photos");
        folderId = Folder::AddFolder(wxFileName(wxString::FromUTF8(dir.c_str())), 1);
        ASSERT_GT(folderId, 1);
        a = Catalogue("a.jpg", "old a");
        b = Catalogue("b.jpg", "old b");
        c = Catalogue("c.jpg", "old c");
        ASSERT_GT(c, b);
        ASSERT_GT(b, a);
        Select({a, b, c});
    }

    std::string Path(const char* name) const { return dir + "/" + name; }

    // A file on disk catalogued as a synchronisation does: its FileInfo row
    // with its count and the name, folder and title rows. Its id.
    int64_t Catalogue(const char* name, const char* title)
    {
        testing_support::WriteFile(Path(name), "not really an image");
        TransactionLocker locker;
        const int64_t id = Folder::InsertFileInfo(wxFileName(wxString::FromUTF8(Path(name).c_str())), folderId);
        if (id < 0)
            return id;
        std::vector<std::pair<int, std::string>> rows = {{0, name}, {1, dir}};
        if (*title)
            rows.push_back({kTitle, title});
        panel_test::AddRows(id, rows);
        locker.Commit();
        return id;
    }

    // Rows of the pending-change, save-queue, property and selection tables
    // whose file id has no FileInfo row.
    static int StrayRows()
    {
        int n = 0;
        for (const char* table : {"FileProperty", "FileChange", "FileSave", "FileSelect"})
            n += CountRows(std::string("select count(*) from ") + table +
                           " where fileId not in (select id from FileInfo);");
        return n;
    }

    int RowsOf(const char* table, int64_t id, const std::string& more = "")
    {
        return CountRows(std::string("select count(*) from ") + table + " where fileId=" + std::to_string(id) + more +
                         ";");
    }

    std::string dir;
    int64_t folderId = -1;
    int64_t a = 0, b = 0, c = 0;
};

}  // namespace

TEST_F(ForgottenFileTest, AnEditAfterASelectedFileIsForgottenLeavesItsIdCleanForTheNextFile)
{
    struct Case {
        const char* name;
        std::function<void(PageKeyword*)> edit;
        int changedFiles;  // of a and b
    };
    const wxDateTime when = PropertyValueDateTime::MakeLocal(2021, 2, 28, 18, 45, 30);
    const Case cases[] = {
        {"text edit", [](PageKeyword*) { SetTextInSelection(kTitle, "Holiday"); }, 2},
        {"replace", [](PageKeyword*) { ReplaceTextInSelection(kTitle, "old", "new", 0); }, 2},
        {"field delete", [](PageKeyword*) { DeleteFieldInSelection(kTitle, {kTitle}); }, 2},
        {"date set",
         [when](PageKeyword*) { ChangeDateInSelection(FactoryOf<PropertyDateTimeOriginal>(), ChangeTime(when)); }, 2},
        {"keyword add", [](PageKeyword* page) { page->AddKeyword("sea"); }, 2},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        Folder::DeleteFileW(wxString::FromUTF8(Path("c.jpg").c_str()));
        ASSERT_EQ(CountRows("select count(*) from FileInfo where id=" + std::to_string(c) + ";"), 0);
        EXPECT_EQ(StrayRows(), 0) << "after the delete";

        cs.edit(panel->GetPageKeyword());
        EXPECT_EQ(CountRows("select count(distinct fileId) from FileChange where fileId in (" + std::to_string(a) +
                            "," + std::to_string(b) + ");"),
                  cs.changedFiles);
        EXPECT_EQ(StrayRows(), 0) << "after the edit";
        EXPECT_EQ(CountSelectedFiles(), 2);
        SendFileSelected(a);
        EXPECT_EQ(panel->GetHeader()->GetLabel(), wxString("For 2 files"));
        Folder::SaveAll();
        EXPECT_EQ(StrayRows(), 0) << "after save all";
        EXPECT_EQ(Folder::GetFileChangeNum(), cs.changedFiles);

        // The file is there again (or another took its name): SQLite hands out the freed id.
        const int64_t again = Catalogue("c.jpg", "");
        ASSERT_EQ(again, c);
        EXPECT_EQ(RowsOf("FileProperty", again, " and typeId not in (0,1)"), 0);
        EXPECT_TRUE(Values(again, kTitle).empty());
        EXPECT_TRUE(Values(again, kKeywords).empty());
        EXPECT_EQ(RowsOf("FileChange", again), 0);
        EXPECT_EQ(RowsOf("FileSave", again), 0);
        EXPECT_EQ(RowsOf("FileSelect", again), 0);
        EXPECT_FALSE(Folder::InFileChange(again));

        // The next case starts as this one did.
        GetDb().execDML("delete from FileChange; delete from FileSave; delete from FileProperty where typeId>1;");
        for (int64_t id : {a, b, c})
            panel_test::AddRows(id, {{kTitle, "old"}});
        Select({a, b, c});
    }
}

TEST_F(ForgottenFileTest, ADateEditSkipsAFileForgottenWhileItRuns)
{
    // The watcher's thread may forget a file between the edit's read of the
    // selection and its writes; here the third file goes as its date is read.
    int made = 0;
    const wxString cPath = wxString::FromUTF8(Path("c.jpg").c_str());
    const PropertyFactory make = [&] {
        if (++made == 3)
            Folder::DeleteFileW(cPath);
        return FactoryOf<PropertyDateTimeOriginal>()();
    };
    const wxDateTime when = PropertyValueDateTime::MakeLocal(2021, 2, 28, 18, 45, 30);
    EXPECT_EQ(ChangeDateInSelection(make, ChangeTime(when)), 2);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(StrayRows(), 0);
    EXPECT_EQ(Folder::GetFileChangeNum(), 2);
    EXPECT_EQ(Catalogue("c.jpg", ""), c);
    EXPECT_EQ(RowsOf("FileProperty", c, " and typeId not in (0,1)"), 0);
    EXPECT_EQ(RowsOf("FileChange", c), 0);
}
