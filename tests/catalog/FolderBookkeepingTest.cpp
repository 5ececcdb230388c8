// Adding, moving, renaming, re-parenting and deleting folders and files on real
// directory trees, with the picture counts checked against FileInfo after
// every step.
#include "FolderTest.h"

#include <fcntl.h>

#include <thread>

using testing_support::LogCapture;

namespace {

// album/L1/L2/L3 with one file per level, and a second album B.
class Bookkeeping : public CatalogFixture {
protected:
    // Builds album/L1/L2/L3 on disk and catalogues it top-down, each AddSub given the id of the
    // folder above. It then adds a.jpg, b.jpg and c.jpg at the top three levels and x.jpg in a
    // second album B, leaving L3 empty.
    void SetUp() override
    {
        CatalogFixture::SetUp();
        Dir("album/L1/L2/L3");
        albumPath = m_root + "/album";
        album = AddAlbum(albumPath);
        l1 = AddSub(albumPath + "/L1", album);
        l2 = AddSub(albumPath + "/L1/L2", l1);
        l3 = AddSub(albumPath + "/L1/L2/L3", l2);
        // Albums hang under the folder with id 1 (album's parent is 1 and Counts(1) holds the
        // catalogue total), so a real album id is above it.
        ASSERT_GT(album, 1);
        ASSERT_GT(l3, l2);
        fileA = AddFile(File(albumPath + "/a.jpg"), album);
        fileL1 = AddFile(File(albumPath + "/L1/b.jpg"), l1);
        fileL2 = AddFile(File(albumPath + "/L1/L2/c.jpg"), l2);
        ASSERT_GT(fileL2, 0);
        bPath = Dir("B");
        b = AddAlbum(bPath);
        fileB = AddFile(File(bPath + "/x.jpg"), b);
        // Each test starts from counts that agree with FileInfo, so a later InconsistentFolders
        // failure points at the step under test.
        ASSERT_TRUE(InconsistentFolders().empty());
    }

    // Pending change, save entry, read entry and selection of a file.
    static void Decorate(int64_t fileId, const std::string& fullPath)
    {
        TransactionLocker locker;
        const std::string id = std::to_string(fileId);
        GetDb().execDML("insert into FileChange (fileId,typeId) values (" + id + ",5);");
        GetDb().execDML("insert into FileSave (fileId,status) values (" + id + ",1);");
        // FileRead is filled by full path rather than by file id, which is why the tests expect
        // its row to outlive the file; EscapeQuotes keeps an apostrophe in the path from ending
        // the SQL literal.
        GetDb().execDML("insert into FileRead (fullName,status) values ('" + EscapeQuotes(fullPath) + "',4);");
        GetDb().execDML("insert into FileSelect (fileId) values (" + id + ");");
        locker.Commit();
    }
    static int RowsOf(int64_t fileId)
    {
        const std::string id = std::to_string(fileId);
        // Sums every table keyed by file id, FileProperty included although Decorate never writes
        // it, so zero means a delete also cleared the rows made when the file was catalogued;
        // FileRead is left out since it is filled by path.
        return Scalar("select count(*) from FileChange where fileId=" + id) +
               Scalar("select count(*) from FileSave where fileId=" + id) +
               Scalar("select count(*) from FileProperty where fileId=" + id) +
               Scalar("select count(*) from FileSelect where fileId=" + id) +
               Scalar("select count(*) from FileInfo where id=" + id);
    }

    std::string albumPath, bPath;
    int64_t album = 0, l1 = 0, l2 = 0, l3 = 0, b = 0;
    int64_t fileA = 0, fileL1 = 0, fileL2 = 0, fileB = 0;
};

}  // namespace

TEST_F(Bookkeeping, InsertFileInfoThreeLevelsDownCountsEveryAncestorOnce)
{
    // The second number tracks a folder's whole subtree: album holds a.jpg, b.jpg and c.jpg, so 3,
    // and id 1 sums album's 3 and B's 1 to 4.
    EXPECT_EQ(Counts(l3), std::make_pair(0, 0));
    EXPECT_EQ(Counts(album), std::make_pair(1, 3));
    EXPECT_EQ(Counts(1), std::make_pair(0, 4));

    const std::string path = File(albumPath + "/L1/L2/L3/deep.jpg", 1234567890);
    int64_t id;
    {
        TransactionLocker locker;
        id = Folder::InsertFileInfo(wxFileName(W(path)), l3);
        locker.Commit();
    }
    ASSERT_GT(id, 0);
    // A file inserted in L3 must raise L3 and each ancestor by exactly one: L2 from 1 to 2, L1
    // from 2 to 3, album from 3 to 4, the total from 4 to 5, while B stays at 1.
    EXPECT_EQ(Counts(l3), std::make_pair(1, 1));
    EXPECT_EQ(Counts(l2), std::make_pair(1, 2));
    EXPECT_EQ(Counts(l1), std::make_pair(1, 3));
    EXPECT_EQ(Counts(album), std::make_pair(1, 4));
    EXPECT_EQ(Counts(1), std::make_pair(0, 5));
    EXPECT_EQ(Counts(b), std::make_pair(1, 1));
    // The raw seconds of the file system, the unit IsFileChanged compares.
    EXPECT_EQ(Scalar("select modification from FileInfo where id=" + std::to_string(id)), 1234567890);
    // The row stores the directory and the bare name apart; joining them with a bar compares both
    // at once.
    EXPECT_EQ(Text("select path || '|' || name from FileInfo where id=" + std::to_string(id)),
              albumPath + "/L1/L2/L3|deep.jpg");
    EXPECT_TRUE(InconsistentFolders().empty());

    Decorate(id, path);
    // Deleting the file undoes exactly the increments above and clears every id-keyed row Decorate
    // added, while the FileRead row, stored by path, stays.
    Folder::DeleteFileW(W(path));
    EXPECT_EQ(RowsOf(id), 0);
    EXPECT_EQ(Scalar("select count(*) from FileRead where fullName='" + path + "'"), 1);
    EXPECT_EQ(Counts(l3), std::make_pair(0, 0));
    EXPECT_EQ(Counts(l2), std::make_pair(1, 1));
    EXPECT_EQ(Counts(album), std::make_pair(1, 3));
    EXPECT_EQ(Counts(1), std::make_pair(0, 4));
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(Bookkeeping, InsertFileInfoOfAMissingFileOrADirectoryChangesNothing)
{
    TransactionLocker locker;
    // A path that does not exist and a path that is a directory both return -1 and leave the four
    // files and album's counts as they were.
    EXPECT_EQ(Folder::InsertFileInfo(wxFileName(W(albumPath + "/nothing.jpg")), album), -1);
    EXPECT_EQ(Folder::InsertFileInfo(wxFileName(W(albumPath + "/L1")), album), -1);
    EXPECT_EQ(Scalar("select count(*) from FileInfo"), 4);
    EXPECT_EQ(Counts(album), std::make_pair(1, 3));
}

TEST_F(Bookkeeping, DeleteFileWOfAnUncataloguedPathOnlyLogs)
{
    LogCapture log;
    Folder::DeleteFileW(W(albumPath + "/ghost.jpg"));
    EXPECT_EQ(log.Count("Folder::DeleteFileW :no file to delete [" + W(albumPath) + "/ghost.jpg]", wxLOG_Debug), 1);
    EXPECT_EQ(Scalar("select count(*) from FileInfo"), 4);
    EXPECT_TRUE(InconsistentFolders().empty());
    EXPECT_EQ(Counts(1), std::make_pair(0, 4));
}

TEST_F(Bookkeeping, TwoThreadsDeletingTheSameFilesCountEachOnce)
{
    std::vector<std::string> paths;
    // Thirty extra files in L3 bring the total from 4 to 34, so a decrement done twice for one
    // file would push it below 4.
    for (int i = 0; i < 30; ++i) {
        paths.push_back(File(albumPath + "/L1/L2/L3/n" + std::to_string(i) + ".jpg"));
        ASSERT_GT(AddFile(paths.back(), l3), 0);
    }
    ASSERT_EQ(Counts(1), std::make_pair(0, 34));

    auto deleter = [&paths] {
        for (const std::string& p : paths)
            Folder::DeleteFileW(W(p));
        // The pool's entries are keyed by thread id, so each thread releases its own before it
        // ends.
        DbPool::Instance()->Release(wxThread::GetCurrentId());
    };
    // Both threads walk the same 30 paths at once; the counts hold only if each file is removed
    // and subtracted by one thread alone.
    std::thread sync(deleter), watcher(deleter);
    sync.join();
    watcher.join();

    EXPECT_EQ(Counts(l3), std::make_pair(0, 0));
    EXPECT_EQ(Counts(l2), std::make_pair(1, 1));
    EXPECT_EQ(Counts(1), std::make_pair(0, 4));
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(Bookkeeping, QuotedAndCaseDistinctNamesAreKeptApart)
{
    // A folder name holding an apostrophe checks that paths are quoted wherever they reach SQL.
    const std::string quotedDir = Dir("album/it's");
    const int64_t q = AddSub(quotedDir, album);
    ASSERT_GT(q, 0);
    const std::string bob = File(quotedDir + "/Bob's trip.jpg");
    const std::string lower = File(albumPath + "/pic.jpg");
    const std::string upper = File(albumPath + "/PIC.jpg");
    const int64_t bobId = AddFile(bob, q);
    const int64_t lowerId = AddFile(lower, album);
    const int64_t upperId = AddFile(upper, album);
    ASSERT_GT(bobId, 0);
    ASSERT_NE(lowerId, upperId);

    EXPECT_EQ(Folder::GetFileId(W(bob)), bobId);
    EXPECT_EQ(Folder::GetFileFromId(bobId), W(bob));
    EXPECT_EQ(Folder::GetFileId(W(lower)), lowerId);
    EXPECT_EQ(Folder::GetFileId(W(upper)), upperId);
    // pic.jpg and PIC.jpg have distinct ids and Pic.jpg matches neither, so path lookups compare
    // case-sensitively.
    EXPECT_EQ(Folder::GetFileId(W(albumPath + "/Pic.jpg")), -1);

    Folder::DeleteFileW(W(upper));
    EXPECT_EQ(Folder::GetFileId(W(upper)), -1);
    EXPECT_EQ(Folder::GetFileId(W(lower)), lowerId);

    // Moving and renaming a folder whose name holds a quote.
    const std::string moved = bPath + "/it's";
    // The directory is moved on disk first; RenameFolder then updates the catalogue, reparenting
    // the folder from album to B because the new path lies inside B.
    ASSERT_EQ(rename(quotedDir.c_str(), moved.c_str()), 0);
    EXPECT_TRUE(Folder::RenameFolder(W(quotedDir), W(moved)));
    EXPECT_EQ(Folder::GetFileId(W(moved + "/Bob's trip.jpg")), bobId);
    EXPECT_EQ(Folder::Create(q)->parent, b);
    EXPECT_TRUE(InconsistentFolders().empty());

    Folder::DeleteFileW(W(moved + "/Bob's trip.jpg"));
    EXPECT_EQ(RowsOf(bobId), 0);
    Folder::DeleteFolder(W(moved));
    EXPECT_FALSE(Folder::FolderExists(W(moved)));
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(Bookkeeping, ReAddingAnAlbumChangesNothing)
{
    // An album already catalogued returns -1, with or without a trailing slash, and the six
    // FolderList rows stay: id 1, album, L1, L2, L3 and B.
    EXPECT_EQ(AddAlbum(albumPath), -1);
    EXPECT_EQ(AddAlbum(albumPath + "/"), -1);
    EXPECT_EQ(Counts(album), std::make_pair(1, 3));
    EXPECT_EQ(Counts(1), std::make_pair(0, 4));
    EXPECT_EQ(Folder::Create(album)->parent, 1);
    EXPECT_EQ(Scalar("select count(*) from FolderList"), 6);
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(Bookkeeping, AddingASubFolderAsAnAlbumMovesItWithItsFiles)
{
    // Adding L2 as an album returns -1 yet lifts the existing L2 row under id 1 as a FolderAlbum,
    // taking c.jpg along: L1's subtree drops to 1, album's to 2, and the total stays 4.
    EXPECT_EQ(AddAlbum(albumPath + "/L1/L2"), -1);
    FolderPtr moved = Folder::Create(l2);
    EXPECT_EQ(moved->parent, 1);
    EXPECT_TRUE(dynamic_cast<FolderAlbum*>(moved.get()));
    EXPECT_EQ(Counts(l2), std::make_pair(1, 1));
    EXPECT_EQ(Counts(l1), std::make_pair(1, 1));
    EXPECT_EQ(Counts(album), std::make_pair(1, 2));
    EXPECT_EQ(Counts(1), std::make_pair(0, 4));
    // Below the moved folder nothing changes.
    EXPECT_EQ(Folder::Create(l3)->parent, l2);
    EXPECT_TRUE(InconsistentFolders().empty());

    // A synchronisation of L1 finding L2 on disk again moves it back.
    EXPECT_EQ(AddSub(albumPath + "/L1/L2", l1), -1);
    EXPECT_EQ(Counts(album), std::make_pair(1, 3));
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(Bookkeeping, AddFolderByPathNeedsACataloguedParentDirectory)
{
    EXPECT_EQ(Folder::AddFolderByPath(W(albumPath + "/L1")), l1);
    const std::string fresh = Dir("album/L1/fresh");
    const int64_t id = Folder::AddFolderByPath(W(fresh));
    ASSERT_GT(id, 0);
    EXPECT_EQ(Folder::Create(id)->parent, l1);
    EXPECT_EQ(Folder::Create(id)->name, "fresh");
    // The parent directory of elsewhere/x is not catalogued and not even created on disk, so the
    // call returns -1 and adds no row.
    EXPECT_EQ(Folder::AddFolderByPath(W(m_root + "/elsewhere/x")), -1);
    EXPECT_FALSE(Folder::FolderExists(W(m_root + "/elsewhere/x")));
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(Bookkeeping, ChangeFolderOfAMovedAlbumRepointsTheWholeSubtree)
{
    const int64_t deep = AddFile(File(albumPath + "/L1/L2/L3/d.jpg"), l3);
    const std::string newPath = m_root + "/renamed's";
    ASSERT_EQ(rename(albumPath.c_str(), newPath.c_str()), 0);

    // Given the album id and its new location, ChangeFolder has to rewrite the album's name and
    // full path, the full paths of L1 to L3, the paths of their files and each file's directory
    // property.
    Folder::ChangeFolder(album, wxFileName(W(newPath)));

    FolderPtr a = Folder::Create(album);
    EXPECT_EQ(a->name, "renamed's");
    EXPECT_EQ(a->fullName, W(newPath));
    EXPECT_EQ(a->parent, 1);
    EXPECT_EQ(Folder::Create(l3)->fullName, W(newPath + "/L1/L2/L3"));
    EXPECT_EQ(Folder::Create(l3)->name, "L3");
    EXPECT_EQ(Folder::GetFileFromId(deep), W(newPath + "/L1/L2/L3/d.jpg"));
    EXPECT_EQ(Folder::GetFileFromId(fileL1), W(newPath + "/L1/b.jpg"));
    // FileProperty keeps the directory under typeId 1 and the file name under typeId 0; only the
    // directory changes with the rename.
    EXPECT_EQ(Text("select value from FileProperty where typeId=1 and fileId=" + std::to_string(fileL2)),
              newPath + "/L1/L2");
    EXPECT_EQ(Text("select value from FileProperty where typeId=0 and fileId=" + std::to_string(fileL2)), "c.jpg");
    // A rename moves no file between folders, so the counts still include d.jpg: 4 in album, 5 in
    // total.
    EXPECT_EQ(Counts(album), std::make_pair(1, 4));
    EXPECT_EQ(Counts(1), std::make_pair(0, 5));
    EXPECT_FALSE(Folder::FolderExists(W(albumPath)));
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(Bookkeeping, RenameWithinTheParentKeepsCountsAndUnknownPathsAreRefused)
{
    const std::string newPath = albumPath + "/L1/Level2";
    ASSERT_EQ(rename((albumPath + "/L1/L2").c_str(), newPath.c_str()), 0);
    // Renaming within L1 keeps L2's parent and every count; only its name and the full paths
    // beneath it change.
    EXPECT_TRUE(Folder::RenameFolder(W(albumPath + "/L1/L2"), W(newPath)));
    EXPECT_EQ(Folder::Create(l2)->parent, l1);
    EXPECT_EQ(Folder::Create(l2)->name, "Level2");
    EXPECT_EQ(Folder::Create(l3)->fullName, W(newPath + "/L3"));
    EXPECT_EQ(Counts(l1), std::make_pair(1, 2));
    EXPECT_EQ(Counts(album), std::make_pair(1, 3));
    EXPECT_TRUE(InconsistentFolders().empty());

    // The old path is no longer catalogued, so a rename from it returns false and creates nothing
    // at the target.
    EXPECT_FALSE(Folder::RenameFolder(W(albumPath + "/L1/L2"), W(albumPath + "/L1/L9")));
    EXPECT_FALSE(Folder::FolderExists(W(albumPath + "/L1/L9")));
}

TEST_F(Bookkeeping, RenameIntoAnotherFolderReparentsAndMovesTheCounts)
{
    const int64_t deep = AddFile(File(albumPath + "/L1/L2/L3/d.jpg"), l3);
    ASSERT_EQ(Counts(l2), std::make_pair(1, 2));
    const std::string newPath = bPath + "/L2";
    ASSERT_EQ(rename((albumPath + "/L1/L2").c_str(), newPath.c_str()), 0);

    // Moving L2, with c.jpg and d.jpg, from L1 into B shifts two files between chains: L1 and
    // album each lose 2, B gains 2, and the total stays 5.
    EXPECT_TRUE(Folder::RenameFolder(W(albumPath + "/L1/L2"), W(newPath)));

    EXPECT_EQ(Folder::Create(l2)->parent, b);
    EXPECT_EQ(Folder::Create(l3)->parent, l2);
    EXPECT_EQ(Counts(l1), std::make_pair(1, 1));
    EXPECT_EQ(Counts(album), std::make_pair(1, 2));
    EXPECT_EQ(Counts(b), std::make_pair(1, 3));
    EXPECT_EQ(Counts(1), std::make_pair(0, 5));
    EXPECT_EQ(Folder::GetFileId(W(newPath + "/L3/d.jpg")), deep);
    EXPECT_TRUE(InconsistentFolders().empty());

    // Deleting the moved folder afterwards takes its files off the new chain.
    Folder::DeleteFolder(W(newPath));
    // Deleting by the new path takes the two files off B's chain alone: B back to 1, album still
    // 2, total 3.
    EXPECT_EQ(Counts(b), std::make_pair(1, 1));
    EXPECT_EQ(Counts(album), std::make_pair(1, 2));
    EXPECT_EQ(Counts(1), std::make_pair(0, 3));
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(Bookkeeping, AnAlbumReconnectedInsideAnotherAlbumBecomesItsSubFolder)
{
    const std::string newPath = bPath + "/album";
    ASSERT_EQ(rename(albumPath.c_str(), newPath.c_str()), 0);
    // album now lies inside B's directory, so it is reparented to B; B's subtree becomes x.jpg
    // plus album's three, and the total stays 4, each file still counted once.
    Folder::ChangeFolder(album, wxFileName(W(newPath)));
    EXPECT_EQ(Folder::Create(album)->parent, b);
    EXPECT_EQ(Counts(b), std::make_pair(1, 4));
    EXPECT_EQ(Counts(1), std::make_pair(0, 4));
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(Bookkeeping, ARenameBelowItselfLeavesTheParentAndTerminates)
{
    // Not possible on disk, but a bad event must not loop the tree.
    Folder::ChangeFolder(l1, wxFileName(W(albumPath + "/L1/L2/L3/L1")));
    // With a target below L1 itself, L1 keeps album as its parent and no count moves, so the
    // parent chain gets no cycle.
    EXPECT_EQ(Folder::Create(l1)->parent, album);
    EXPECT_EQ(Counts(1), std::make_pair(0, 4));
    EXPECT_EQ(Counts(album), std::make_pair(1, 3));
}

TEST_F(Bookkeeping, DeleteFolderAtEachLevelLowersTheAncestors)
{
    // Decorating c.jpg first shows that deleting a folder also clears the per-file rows of the
    // files inside it.
    Decorate(fileL2, albumPath + "/L1/L2/c.jpg");
    // Another selected file stays selected.
    GetDb().execDML("insert into FileSelect (fileId) values (" + std::to_string(fileB) + ");");
    // Deleting L2 by id takes L3 with it; B's selection is untouched and the FileRead row, kept by
    // path, remains.
    Folder::DeleteFolder(l2);
    EXPECT_EQ(RowsOf(fileL2), 0);
    EXPECT_EQ(Scalar("select count(*) from FileSelect where fileId=" + std::to_string(fileB)), 1);
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 1);
    EXPECT_FALSE(Folder::Create(l2));
    EXPECT_FALSE(Folder::Create(l3));
    EXPECT_EQ(Counts(l1), std::make_pair(1, 1));
    EXPECT_EQ(Counts(album), std::make_pair(1, 2));
    EXPECT_EQ(Counts(1), std::make_pair(0, 3));
    EXPECT_TRUE(InconsistentFolders().empty());

    Decorate(fileA, albumPath + "/a.jpg");
    // Deleting the album by path removes L1 too, leaving only id 1 and B in FolderList and x.jpg
    // in FileInfo.
    Folder::DeleteFolder(W(albumPath));
    EXPECT_EQ(RowsOf(fileA), 0);
    EXPECT_EQ(RowsOf(fileL1), 0);
    EXPECT_FALSE(Folder::Create(album));
    EXPECT_FALSE(Folder::Create(l1));
    EXPECT_EQ(Counts(1), std::make_pair(0, 1));
    EXPECT_EQ(Scalar("select count(*) from FolderList"), 2);
    EXPECT_EQ(Scalar("select count(*) from FileInfo"), 1);
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(Bookkeeping, DeleteFolderOfAnUnknownPathWarnsAndChangesNothing)
{
    LogCapture log;
    Folder::DeleteFolder(W(m_root + "/nowhere"));
    // An unknown path logs this exact warning once and leaves the six folders and the total of 4
    // unchanged.
    EXPECT_EQ(log.Count("Folder::DeleteFolder: No path found [" + W(m_root) + "/nowhere]", wxLOG_Warning), 1);
    EXPECT_EQ(Scalar("select count(*) from FolderList"), 6);
    EXPECT_EQ(Counts(1), std::make_pair(0, 4));
}

TEST_F(Bookkeeping, SetOnlineStateCoversTheWholeAlbum)
{
    // The state covers the album and every folder below it, four rows, and stops there: B stays
    // online.
    Folder::SetOnlineState(album, false);
    EXPECT_EQ(Scalar("select count(*) from FolderList where onLine=0"), 4);
    EXPECT_EQ(Scalar("select onLine from FolderList where id=" + std::to_string(b)), 1);
    Folder::SetOnlineState(album, true);
    EXPECT_EQ(Scalar("select count(*) from FolderList where onLine=0"), 0);
}

TEST_F(Bookkeeping, TableUpdatedReportsEachBurstOfChangesOnce)
{
    // The first call clears whatever SetUp left pending, so the next call starts from a known
    // false.
    Folder::TableUpdated("FolderList");
    EXPECT_FALSE(Folder::TableUpdated("FolderList"));

    // Two changes before one check are reported as a single true, and the following check is false
    // again.
    Folder::SetOnlineState(album, false);
    Folder::SetOnlineState(album, true);
    EXPECT_TRUE(Folder::TableUpdated("FolderList"));
    EXPECT_FALSE(Folder::TableUpdated("FolderList"));

    // A count update alone is a change of the tree.
    AddFile(File(albumPath + "/new.jpg"), album);
    EXPECT_TRUE(Folder::TableUpdated("FolderList"));
    EXPECT_FALSE(Folder::TableUpdated("FolderList"));

    Folder::DeleteFileW(W(albumPath + "/new.jpg"));
    EXPECT_TRUE(Folder::TableUpdated("FolderList"));
    EXPECT_FALSE(Folder::TableUpdated("FolderList"));
}

TEST_F(Bookkeeping, ARenameOntoACataloguedPathFailsWithoutMovingCounts)
{
    LogCapture log;
    // B/L2 is catalogued first so the target is taken; RenameFolder still returns true,
    // ChangeFolder logs one error, and L2 keeps its parent, path and counts.
    const int64_t taken = AddSub(Dir("B/L2"), b);
    ASSERT_GT(taken, 0);
    EXPECT_TRUE(Folder::RenameFolder(W(albumPath + "/L1/L2"), W(bPath + "/L2")));
    EXPECT_EQ(log.Count("Folder::ChangeFolder", wxLOG_Error), 1);
    EXPECT_EQ(Folder::Create(l2)->parent, l1);
    EXPECT_EQ(Folder::Create(l2)->fullName, W(albumPath + "/L1/L2"));
    EXPECT_EQ(Counts(album), std::make_pair(1, 3));
    EXPECT_EQ(Counts(b), std::make_pair(1, 1));
    EXPECT_TRUE(InconsistentFolders().empty());
}

// The catalog keeps the nanoseconds of a file's modification time beside its
// seconds (copies of one photo made within a second differ only there), and
// only for the second it stores; a catalog made before the column gets it at
// the next start and keeps its rows, their nanoseconds not known.
TEST_F(Bookkeeping, InsertFileInfoKeepsTheNanosecondsOfTheSecondItStores)
{
    // Each case gives InsertFileInfo a modification second, or -1 for none, and states whether the
    // stored row should keep the file's nanoseconds.
    const struct {
        const char* what;
        int64_t given;  // the modification passed; -1 none
        bool known;
    } cases[] = {
        {"the file's own time", -1, true},
        {"its second given", 1500000000, true},
        {"another second given", 1400000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Naming the file after given+1 gives each case its own file: 0.jpg, 1500000001.jpg and
        // 1400000001.jpg.
        const std::string path = File(albumPath + "/L1/L2/L3/" + std::to_string(c.given + 1) + ".jpg");
        // Access and modification times both become 1500000000 s and 123456789 ns, so the
        // nanoseconds can match only when the stored second is 1500000000.
        const struct timespec times[2] = {{1500000000, 123456789}, {1500000000, 123456789}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        int64_t id;
        {
            TransactionLocker locker;
            id = Folder::InsertFileInfo(wxFileName(W(path)), l3, c.given);
            locker.Commit();
        }
        ASSERT_GT(id, 0);
        const std::string row = " from FileInfo where id=" + std::to_string(id);
        // -1 stores the file's own second; a given second is stored as passed, even when it
        // differs from the file's.
        EXPECT_EQ(Scalar("select modification" + row), c.given < 0 ? 1500000000 : c.given);
        EXPECT_EQ(Scalar("select count(*)" + row + " and modificationNs=123456789"), c.known ? 1 : 0);
        EXPECT_EQ(Scalar("select count(*)" + row + " and modificationNs is null"), c.known ? 0 : 1);
    }

    {
        TransactionLocker locker;
        // Rebuilds FileInfo in its shape before the nanosecond column, copying the five older
        // columns so every row keeps its id.
        GetDb().execDML("create table OldFileInfo (id integer primary key, folderId integer references FolderList (id)"
                        " not null, name text not null, path text not null, modification integer default 0);"
                        "insert into OldFileInfo select id,folderId,name,path,modification from FileInfo;"
                        "drop table FileInfo; alter table OldFileInfo rename to FileInfo;");
        locker.Commit();
    }
    const int64_t rows = Scalar("select count(*) from FileInfo");
    // Dropping the pool and opening a fresh connection lets InitDatabase meet the old table as a
    // start would.
    DbPool::Delete();
    DbPool::Instance()->GetDb();
    InitDatabase();
    EXPECT_EQ(Scalar("select count(*) from FileInfo"), rows);
    // Every row survives the migration and none has nanoseconds, since the old table held none.
    EXPECT_EQ(Scalar("select count(*) from FileInfo where modificationNs is null"), rows);
    EXPECT_EQ(Scalar("select modification from FileInfo where id=" + std::to_string(fileA)), 1500000000);
    EXPECT_TRUE(InconsistentFolders().empty());
}
