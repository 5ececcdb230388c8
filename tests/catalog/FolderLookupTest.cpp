// File lookups: the catalogued files of a folder, ids and paths, the
// selection, changed files by modification time, directories.
#include "FolderTest.h"

#include <algorithm>

using testing_support::LogCapture;

namespace {

// Fixture tree: an album with its own file 1.jpg (modified at 1600000000), sub below it with
// 2.jpg, deeper below sub with 3.jpg, and a sub-folder named empty with no files. Every file is
// catalogued through AddFile, so each has its file-name and folder-path properties.
class Lookups : public CatalogFixture {
protected:
    void SetUp() override
    {
        // The base SetUp opens the catalog and sets m_root, and Dir and the Add helpers use both,
        // so it has to run first.
        CatalogFixture::SetUp();
        // Dir creates each missing parent, so the whole chain exists on disk before each level is
        // catalogued below.
        Dir("album/sub/deeper");
        albumPath = m_root + "/album";
        album = AddAlbum(albumPath);
        sub = AddSub(albumPath + "/sub", album);
        deeper = AddSub(albumPath + "/sub/deeper", sub);
        empty = AddSub(Dir("album/empty"), album);
        f1 = AddFile(File(albumPath + "/1.jpg", 1600000000), album);
        f2 = AddFile(File(albumPath + "/sub/2.jpg"), sub);
        f3 = AddFile(File(albumPath + "/sub/deeper/3.jpg"), deeper);
        // AddFile returns a negative id when the insert fails; asserting on the last file stops
        // the test before it runs on a broken tree.
        ASSERT_GT(f3, 0);
    }

    std::string albumPath;
    int64_t album = 0, sub = 0, deeper = 0, empty = 0, f1 = 0, f2 = 0, f3 = 0;
};

}  // namespace

TEST_F(Lookups, GetFilesNamesFilesByTheirFileNameProperty)
{
    // A row without a file-name property is not listed.
    int64_t bare;
    {
        // InsertFileInfo is called directly, without AddFile, so only the FileInfo row is written
        // and the file-name property is missing.
        TransactionLocker locker;
        bare = Folder::InsertFileInfo(wxFileName(W(File(albumPath + "/bare.jpg"))), album);
        locker.Commit();
    }
    ASSERT_GT(bare, 0);

    // Seeding the set with "kept" shows that GetFiles adds to the set and never clears it.
    std::set<wxString> out{"kept"};
    // Not recursive: only the album's own 1.jpg. bare.jpg is left out because it has no name
    // property.
    Folder::GetFiles(album, out);
    EXPECT_EQ(out, (std::set<wxString>{"kept", W(albumPath + "/1.jpg")}));

    Folder::GetFiles(album, out, true);
    EXPECT_EQ(out, (std::set<wxString>{"kept", W(albumPath + "/1.jpg"), W(albumPath + "/sub/2.jpg"),
                                      W(albumPath + "/sub/deeper/3.jpg")}));

    std::set<wxString> none;
    // An empty folder and an id with no row both add nothing.
    Folder::GetFiles(empty, none, true);
    Folder::GetFiles(4242, none, true);
    EXPECT_TRUE(none.empty());
}

// The synchronisation's one query: names as GetFiles gives them, rows keyed by
// their own path and name, whichever of the two disagrees with the folder.
TEST_F(Lookups, GetFileRowsKeysNamesByTheFolderAndRowsByTheirOwnPath)
{
    const int64_t moved = AddFile(File(albumPath + "/moved.jpg"), album);
    const int64_t renamed = AddFile(File(albumPath + "/renamed.jpg"), album);
    const int64_t twice = AddFile(File(albumPath + "/twice.jpg"), album);
    const int64_t flagged = AddFile(File(albumPath + "/flagged.jpg"), album);
    ASSERT_GT(flagged, 0);
    // moved's FileInfo path now points to a directory other than the album, so its row key becomes
    // elsewhere/moved.jpg.
    GetDb().execDML("update FileInfo set path='" + albumPath + "/elsewhere' where id=" + std::to_string(moved));
    // Only the file-name property changes: names show other.jpg, while the row stays keyed by its
    // own name, renamed.jpg.
    GetDb().execDML("update FileProperty set value='other.jpg' where typeId=0 and fileId=" + std::to_string(renamed));
    // twice gets a second file-name property, so it adds two names but one row. flagged gets a
    // type-3 property set to '1', and 3 is the flag type passed to GetFileRows.
    GetDb().execDML("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(twice) +
                    ",0,'second.jpg'), (" + std::to_string(flagged) + ",3,'1');");

    std::set<wxString> names;
    std::map<wxString, Folder::FileRow> rows;
    // Names are the album path joined with each file-name property, so moved.jpg is still listed
    // under the album even though its row has moved.
    ASSERT_TRUE(Folder::GetFileRows(album, W(albumPath), 3, names, rows));
    EXPECT_EQ(names, (std::set<wxString>{W(albumPath + "/1.jpg"), W(albumPath + "/moved.jpg"),
                                         W(albumPath + "/other.jpg"), W(albumPath + "/twice.jpg"),
                                         W(albumPath + "/second.jpg"), W(albumPath + "/flagged.jpg")}));
    struct Case {
        std::string key;
        int64_t id;
        int64_t modification;
        bool hasFlag;
        std::string flag;
    };
    // One row per FileInfo row. The modification is the stored time: 1600000000 only for 1.jpg.
    // Only flagged carries the flag.
    const std::vector<Case> cases = {{albumPath + "/1.jpg", f1, 1600000000, false, ""},
                                     {albumPath + "/elsewhere/moved.jpg", moved, 1500000000, false, ""},
                                     {albumPath + "/renamed.jpg", renamed, 1500000000, false, ""},
                                     {albumPath + "/twice.jpg", twice, 1500000000, false, ""},
                                     {albumPath + "/flagged.jpg", flagged, 1500000000, true, "1"}};
    // Checking the size first catches an extra key, such as other.jpg or second.jpg, that the
    // per-case lookups would miss.
    EXPECT_EQ(rows.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto row = rows.find(W(c.key));
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->second.id, c.id);
        EXPECT_EQ(row->second.modification, c.modification);
        EXPECT_EQ(row->second.hasFlag, c.hasFlag);
        EXPECT_EQ(ToUtf8(row->second.flag), c.flag);
    }
}

TEST_F(Lookups, IdsAndPathsBothWays)
{
    // The capture shows that misses below are silent: no log entries at all.
    LogCapture log;
    EXPECT_EQ(Folder::GetFileId(W(albumPath + "/sub/2.jpg")), f2);
    EXPECT_EQ(Folder::GetFileFromId(f3), W(albumPath + "/sub/deeper/3.jpg"));
    EXPECT_EQ(Folder::GetFileId(W(albumPath + "/sub/9.jpg")), -1);
    // Paths are compared case-sensitively, so SUB does not match sub.
    EXPECT_EQ(Folder::GetFileId(W(albumPath + "/SUB/2.jpg")), -1);
    EXPECT_EQ(Folder::GetFileFromId(4242), "");
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(Lookups, GetSelectsAppendsTheSelectedFilesInRowOrder)
{
    // The seeded entry shows that GetSelects appends to the vector.
    std::vector<wxString> out{"first"};
    Folder::GetSelects(out);
    EXPECT_EQ(out, std::vector<wxString>{"first"});

    // FileSelect holds f3, then an id with no FileInfo row, then f1. The missing id is skipped and
    // the row order is kept.
    InsertTempData("FileSelect", {f3, 4242, f1});
    Folder::GetSelects(out);
    EXPECT_EQ(out, (std::vector<wxString>{"first", W(albumPath + "/sub/deeper/3.jpg"), W(albumPath + "/1.jpg")}));
}

TEST_F(Lookups, IsFileChangedComparesRawModificationSeconds)
{
    // Stored with 1600000000, the same time as on disk.
    const std::string catalogued = albumPath + "/1.jpg";
    // On disk but with no catalog row.
    const std::string fresh = File(albumPath + "/fresh.jpg");
    struct Case {
        const char* what;
        std::string path;
        bool changed;
    } cases[] = {
        {"missing path", albumPath + "/missing.jpg", false},
        {"a directory", albumPath + "/sub", false},
        {"not catalogued", fresh, true},
        {"same time as stored", catalogued, false},
    };
    // A missing path and a directory both report no change. A file with no catalog row counts as
    // changed.
    for (const Case& c : cases)
        EXPECT_EQ(Folder::IsFileChanged(W(c.path)), c.changed) << c.what;

    // Written again: a new time on disk.
    SetMtime(catalogued, 1600000001);
    EXPECT_TRUE(Folder::IsFileChanged(W(catalogued)));
    // Setting the old time back reads as unchanged again, so the check is equality of seconds, not
    // newer-than.
    SetMtime(catalogued, 1600000000);
    EXPECT_FALSE(Folder::IsFileChanged(W(catalogued)));

    // The revert command stores 0 to force a new read.
    GetDb().execDML("update FileInfo set modification=0 where id=" + std::to_string(f1) + ";");
    // The stored 0 differs from the disk time 1600000000.
    EXPECT_TRUE(Folder::IsFileChanged(W(catalogued)));
}

TEST_F(Lookups, IsFileChangedAfterADatabaseFailureTakesTheStoredTimeAsZero)
{
    LogCapture log;
    // After the rename every FileInfo query fails.
    GetDb().execDML("alter table FileInfo rename to FileInfoGone;");
    // The stored time falls back to 0, which differs from the disk time 1600000000.
    EXPECT_TRUE(Folder::IsFileChanged(W(albumPath + "/1.jpg")));
    const std::string epoch = File(albumPath + "/epoch.jpg", 0);
    // This file's disk time is 0, equal to the fallback, so it reads as unchanged even though the
    // query failed.
    EXPECT_FALSE(Folder::IsFileChanged(W(epoch)));
    // Each failed query logs one error: two calls give two errors.
    EXPECT_EQ(log.Count("Folder::IsFileChanged", wxLOG_Error), 2);
}

TEST_F(Lookups, DirExistsAsksTheFileSystem)
{
    const std::string named = Dir(std::string("\xc3\x89t\xc3\xa9 2020"));  // "Été 2020"
    EXPECT_TRUE(Folder::DirExists(W(named)));
    // A trailing separator is still accepted.
    EXPECT_TRUE(Folder::DirExists(W(albumPath + "/sub/")));
    EXPECT_FALSE(Folder::DirExists(W(albumPath + "/1.jpg")));
    EXPECT_FALSE(Folder::DirExists(W(albumPath + "/none")));
    EXPECT_FALSE(Folder::DirExists(""));
}

TEST_F(Lookups, GetFilesUnderFolderAddsTheWholeSubtree)
{
    // Seeded with 4242 to show that GetFilesUnderFolder inserts without clearing the table.
    TempTable t;
    InsertTempData(t.GetName(), {4242});
    // The album's subtree covers album, sub and deeper, so f1, f2 and f3 are added.
    Folder::GetFilesUnderFolder(t.GetName(), album);
    std::vector<int64_t> ids = GetFileIds(t.GetName());
    // Sorted because only the set of ids is checked, not the insertion order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{f1, f2, f3, 4242}));

    TempTable u;
    Folder::GetFilesUnderFolder(u.GetName(), sub);
    ids = GetFileIds(u.GetName());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{f2, f3}));

    TempTable e;
    // A folder with no files and no children adds nothing.
    Folder::GetFilesUnderFolder(e.GetName(), empty);
    EXPECT_TRUE(GetFileIds(e.GetName()).empty());
}

TEST_F(Lookups, PathHelpers)
{
    // Cases: a file at the root keeps "/" as its directory, a trailing separator is dropped before
    // splitting, and a bare name gets an empty directory.
    struct Case {
        const char* full;
        const char* dir;
        const char* name;
    } cases[] = {
        {"/a/b/c.jpg", "/a/b", "c.jpg"},
        {"/c.jpg", "/", "c.jpg"},
        {"/a/b/", "/a", "b"},
        {"c.jpg", "", "c.jpg"},
    };
    for (const Case& c : cases) {
        wxString dir, name;
        Folder::SplitPath(c.full, dir, name);
        EXPECT_EQ(dir, c.dir) << c.full;
        EXPECT_EQ(name, c.name) << c.full;
    }
    // A lone "/" is kept as it is, but trailing separators are stripped from longer paths.
    EXPECT_EQ(Folder::NormalizePath("/"), "/");
    EXPECT_EQ(Folder::NormalizePath("/a//"), "/a");
    // The extension is whatever follows the last dot of the last component, with its case kept.
    // Dots in directory names do not count.
    EXPECT_EQ(Folder::GetExtension("/a.b/c.tar.JPG"), "JPG");
    EXPECT_EQ(Folder::GetExtension("/a.b/noext"), "");
}
