// Folder synchronisation on its own thread, reporting to an owner window in
// a real main loop: what is catalogued, queued, deleted and set offline.
#include "MetaIoTestUtil.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <support/TestSupport.h>
#include <workers/ThreadSyncFolder.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace metaio_test;
using testing_support::LogCapture;
using testing_support::MakeTempDir;
using testing_support::PumpEventsUntil;
using testing_support::WriteFile;

namespace {

class SyncTest : public SyncOwnerTest {
protected:
    std::vector<std::pair<std::string, int>> Queued(const std::vector<std::string>& names)
    {
        std::vector<std::pair<std::string, int>> rows;
        for (const std::string& n : names)
            rows.emplace_back(n, FileRead::QUEUED);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

void MakeDir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

bool IsOnline(int64_t id)
{
    const FolderPtr folder = Folder::Create(id);
    return folder && folder->onLine;
}

}  // namespace

// A link to a photo is catalogued like the photo; links to folders and
// dangling links are not followed.
TEST_F(SyncTest, NewTreeIsCataloguedAndItsPicturesQueuedWithoutFollowingFolderLinks)
{
    const std::string root = MakeTempDir("albums");
    const std::string album = root + "/album", other = root + "/other";
    MakeDir(album);
    MakeDir(album + "/sub");
    MakeDir(album + "/sub/deeper");
    MakeDir(album + "/.hidden dir");
    MakeDir(other);
    for (const char* name : {"/a.jpg", "/B.JPG", "/.hidden.jpg", "/notes.txt", "/noext", "/sub/c.jpeg",
                             "/sub/deeper/d.tif", "/.hidden dir/e.png"})
        WriteFile(album + name, "x");
    WriteFile(other + "/f.nef", "x");
    ASSERT_EQ(symlink(album.c_str(), (album + "/loop").c_str()), 0);
    ASSERT_EQ(symlink((album + "/a.jpg").c_str(), (album + "/alias.jpg").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere.jpg", (album + "/dangling.jpg").c_str()), 0);
    AddFolder(album);
    AddFolder(other);

    LogCapture capture;
    RunSync(1);
    EXPECT_EQ(Folders(), (std::vector<std::string>{album, album + "/.hidden dir", album + "/sub",
                                                   album + "/sub/deeper", other}));
    EXPECT_EQ(ReadQueue(), Queued({album + "/a.jpg", album + "/alias.jpg", album + "/B.JPG", album + "/.hidden.jpg", album + "/sub/c.jpeg",
                                   album + "/sub/deeper/d.tif", album + "/.hidden dir/e.png", other + "/f.nef"}));
    EXPECT_TRUE(capture.Contains("ThreadSyncFolder::Entry, takes 0(s) to exit"));
    EXPECT_TRUE(capture.Contains("ThreadSyncFolder::~ThreadSyncFolder"));
}

TEST_F(SyncTest, NamesThatAreNotUtf8AreSkippedEachInAWarningNamingIt)
{
    const std::string album = MakeTempDir("album");
    MakeDir(album + "/sub");
    // Latin-1 names from an old archive: "caf\xe9.jpg", "\xe9t\xe9.jpg" and a folder.
    for (const char* name : {"/caf\xe9.jpg", "/\xe9t\xe9.jpg", "/ok.jpg", "/sub/d\xe9j\xe0.png"})
        WriteFile(album + name, "x");
    MakeDir(album + "/vieux-\xe9t\xe9");
    AddFolder(album);

    LogCapture capture;
    RunSync(1);
    EXPECT_EQ(Folders(), (std::vector<std::string>{album, album + "/sub"}));
    EXPECT_EQ(ReadQueue(), Queued({album + "/ok.jpg"}));
    // The invalid bytes shown as octal escapes.
    for (const auto& [name, folder] : std::vector<std::pair<std::string, std::string>>{
             {"caf\\351.jpg", album}, {"\\351t\\351.jpg", album}, {"vieux-\\351t\\351", album},
             {"d\\351j\\340.png", album + "/sub"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(capture.Count("The name '" + FromUtf8(name) + "' in the folder '" + FromUtf8(folder) +
                                    "' is not valid UTF-8; it is skipped",
                                wxLOG_Warning),
                  1);
    }
}

TEST_F(SyncTest, RenamedAddedChangedAndDeletedFilesAndFoldersAreFollowed)
{
    const std::string album = MakeTempDir("album");
    MakeDir(album + "/sub");
    MakeDir(album + "/vanished");
    for (const char* name : {"/keep.jpg", "/old.jpg", "/gone.jpg", "/changed.jpg", "/x.txt", "/sub/s.jpg",
                             "/vanished/v.jpg"})
        WriteFile(album + name, "x");
    const int64_t albumId = AddFolder(album);
    const int64_t subId = AddFolder(album + "/sub", albumId);
    const int64_t vanishedId = AddFolder(album + "/vanished", albumId);
    for (const char* name : {"/keep.jpg", "/old.jpg", "/gone.jpg", "/changed.jpg", "/x.txt"})
        ASSERT_GT(CatalogueFile(album + name, albumId), 0);
    ASSERT_GT(CatalogueFile(album + "/sub/s.jpg", subId), 0);
    ASSERT_GT(CatalogueFile(album + "/vanished/v.jpg", vanishedId), 0);
    // A stale read-only flag on the unchanged file.
    Exec("update FileProperty set value=1 where typeId=3 and fileId=" + std::to_string(FileId(album + "/keep.jpg")));

    ASSERT_EQ(std::rename((album + "/old.jpg").c_str(), (album + "/new.jpg").c_str()), 0);
    ASSERT_EQ(std::remove((album + "/gone.jpg").c_str()), 0);
    SetMTime(album + "/changed.jpg", 1500000000);
    WriteFile(album + "/added.png", "x");
    ASSERT_EQ(std::rename((album + "/sub").c_str(), (album + "/sub2").c_str()), 0);
    ASSERT_EQ(std::remove((album + "/vanished/v.jpg").c_str()), 0);
    ASSERT_EQ(rmdir((album + "/vanished").c_str()), 0);

    RunSync(albumId);
    for (const char* name : {"/old.jpg", "/gone.jpg", "/x.txt", "/sub/s.jpg", "/vanished/v.jpg"})
        EXPECT_EQ(FileId(album + name), -1) << name;
    const int64_t keep = FileId(album + "/keep.jpg");
    ASSERT_GT(keep, 0);
    EXPECT_EQ(Values(keep, 3), std::vector<std::string>{"0"});
    EXPECT_GT(FileId(album + "/changed.jpg"), 0);
    // The new folder is walked in the same synchronisation.
    EXPECT_EQ(ReadQueue(), Queued({album + "/added.png", album + "/changed.jpg", album + "/new.jpg",
                                   album + "/sub2/s.jpg"}));
    EXPECT_EQ(Folders(), (std::vector<std::string>{album, album + "/sub2"}));
    const FolderPtr folder = Folder::Create(albumId);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->picNumAll, 2);
    EXPECT_TRUE(folder->onLine);
}

// The modification time compared is the photo's: a link's target's, one
// second off is a change, and a link that now leads to another photo is one.
TEST_F(SyncTest, ChangedTimesAreFoundThroughLinksAndToTheSecond)
{
    const std::string album = MakeTempDir("album");
    const std::string outside = MakeTempDir("outside");
    const int64_t albumId = AddFolder(album);
    for (const char* name : {"/target.jpg", "/other.jpg"})
        WriteFile(outside + name, "x");
    SetMTime(outside + "/target.jpg", 1500000000);
    SetMTime(outside + "/other.jpg", 1400000000);
    for (const char* name : {"/link.jpg", "/relinked.jpg", "/steady.jpg"})
        ASSERT_EQ(symlink((outside + "/target.jpg").c_str(), (album + name).c_str()), 0);
    WriteFile(album + "/plain.jpg", "x");
    WriteFile(album + "/kept.jpg", "x");
    for (const char* name : {"/plain.jpg", "/kept.jpg"})
        SetMTime(album + name, 1500000000);
    for (const char* name : {"/link.jpg", "/relinked.jpg", "/steady.jpg", "/plain.jpg", "/kept.jpg"})
        ASSERT_GT(CatalogueFile(album + name, albumId), 0) << name;
    // The target's time changes for link.jpg and steady.jpg alike: steady.jpg
    // is catalogued with the time it will have.
    Exec("update FileInfo set modification=1500000100 where name='steady.jpg'");
    SetMTime(outside + "/target.jpg", 1500000100);
    ASSERT_EQ(unlink((album + "/relinked.jpg").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/other.jpg").c_str(), (album + "/relinked.jpg").c_str()), 0);
    SetMTime(album + "/plain.jpg", 1500000001);

    RunSync(albumId);
    EXPECT_EQ(ReadQueue(), Queued({album + "/link.jpg", album + "/plain.jpg", album + "/relinked.jpg"}));
}

// Unchanged files are not read again, but a stale read-only flag is
// corrected and a missing one written. (Permission checks cannot be denied to
// root, so the flags here all become "0".)
TEST_F(SyncTest, ReadOnlyFlagOfUnchangedFilesIsCorrectedOrWritten)
{
    const std::string album = MakeTempDir("album");
    const int64_t albumId = AddFolder(album);
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/stale.jpg", "update FileProperty set value=1 where typeId=3 and fileId="},
        {"/missing.jpg", "delete from FileProperty where typeId=3 and fileId="},
        {"/empty.jpg", "update FileProperty set value='' where typeId=3 and fileId="}};
    for (const auto& [name, sql] : cases) {
        WriteFile(album + name, "x");
        ASSERT_GT(CatalogueFile(album + name, albumId), 0);
        Exec(sql + std::to_string(FileId(album + name)));
    }

    RunSync(albumId);
    for (const auto& [name, sql] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Values(FileId(album + name), 3), std::vector<std::string>{"0"});
    }
    EXPECT_TRUE(ReadQueue().empty());
}

TEST_F(SyncTest, UnreachableAlbumsAndUnlistableFoldersKeepTheirCatalog)
{
    const std::string root = MakeTempDir("albums");
    const std::string missing = root + "/missing", unmounted = root + "/unmounted", empty = root + "/empty",
                      locked = root + "/fine/locked";
    for (const std::string& d : {missing, unmounted, empty, root + "/fine", locked})
        MakeDir(d);
    WriteFile(missing + "/a.jpg", "x");
    WriteFile(unmounted + "/b.jpg", "x");
    WriteFile(locked + "/l.jpg", "x");
    MakeDir(locked + "/inner");
    WriteFile(root + "/fine/new.jpg", "x");
    const int64_t missingId = AddFolder(missing), unmountedId = AddFolder(unmounted), emptyId = AddFolder(empty),
                  fineId = AddFolder(root + "/fine");
    const int64_t lockedId = AddFolder(locked, fineId);
    AddFolder(locked + "/inner", lockedId);
    ASSERT_GT(CatalogueFile(missing + "/a.jpg", missingId), 0);
    ASSERT_GT(CatalogueFile(unmounted + "/b.jpg", unmountedId), 0);
    ASSERT_GT(CatalogueFile(locked + "/l.jpg", lockedId), 0);

    // The album's disk is gone; another's mount point is left empty; a folder
    // can no longer be listed.
    ASSERT_EQ(std::system(("rm -rf '" + missing + "'").c_str()), 0);
    ASSERT_EQ(std::remove((unmounted + "/b.jpg").c_str()), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    RunSync(1, true);
    ASSERT_EQ(chmod(locked.c_str(), 0755), 0);

    EXPECT_FALSE(IsOnline(missingId));
    EXPECT_FALSE(IsOnline(unmountedId));
    EXPECT_GT(FileId(missing + "/a.jpg"), 0);
    EXPECT_GT(FileId(unmounted + "/b.jpg"), 0);
    // An empty album that never held files is simply empty.
    EXPECT_TRUE(IsOnline(emptyId));
    EXPECT_TRUE(IsOnline(fineId));
    EXPECT_GT(FileId(locked + "/l.jpg"), 0);
    EXPECT_EQ(Folders(), (std::vector<std::string>{empty, root + "/fine", locked, locked + "/inner", missing,
                                                   unmounted}));
    EXPECT_EQ(ReadQueue(), Queued({root + "/fine/new.jpg"}));
}

TEST_F(SyncTest, StopRequestEndsTheWalkAndTheOwnerIsStillTold)
{
    const std::string album = MakeTempDir("album");
    const int folders = 400;
    for (int i = 0; i < folders; ++i) {
        const std::string dir = album + "/d" + std::to_string(i);
        MakeDir(dir);
        WriteFile(dir + "/p.jpg", "x");
    }
    const int64_t albumId = AddFolder(album);
    finished.clear();
    ThreadSyncFolder* thread = new ThreadSyncFolder(albumId, frame);
    ASSERT_EQ(thread->Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(PumpEventsUntil([&] { return Folders().size() > 1; }, 30000));
    thread->Delete(nullptr, wxTHREAD_WAIT_BLOCK);
    ASSERT_TRUE(PumpEventsUntil([&] { return !finished.empty(); }, 30000));
    EXPECT_EQ(finished, std::vector<void*>{thread});
    delete thread;
    EXPECT_LT(ReadQueue().size(), static_cast<size_t>(folders));
}
