// Folder synchronisation on its own thread, reporting to an owner window in
// a real main loop: what is catalogued, queued, deleted and set offline.
#include "MetaIoTestUtil.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <support/TestSupport.h>
#include <workers/FSWatcher.h>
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

    // RunSync, keeping what the thread hands its owner: the files whose
    // pending changes it dropped, sorted.
    std::vector<std::string> RunSyncDropping(int64_t id)
    {
        finished.clear();
        std::vector<std::string> dropped;
        ThreadSyncFolder* thread = new ThreadSyncFolder(id, frame);
        EXPECT_EQ(thread->Create(), wxTHREAD_NO_ERROR);
        EXPECT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
        EXPECT_TRUE(PumpEventsUntil([&] { return !finished.empty(); }, 60000));
        thread->Wait();
        for (const wxString& path : thread->GetDroppedEdits())
            dropped.push_back(ToUtf8(path));
        delete thread;
        std::sort(dropped.begin(), dropped.end());
        return dropped;
    }
};

// A pending title for the catalogued file.
void Edit(int64_t fileId)
{
    ASSERT_GT(fileId, 0);
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(fileId) + ",43)");
}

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

// Files and folders gone from disk while the program was closed: those that
// had pending changes are handed to the owner, each once; a photo renamed
// meanwhile is one of them (nothing tells for sure that the new name holds
// the same photo), and its new name is read as a new photo.
TEST_F(SyncTest, PendingEditsOfFilesAndFoldersGoneFromDiskAreHandedToTheOwner)
{
    const std::string album = MakeTempDir("album");
    for (const char* dir : {"/sub", "/sub/deeper", "/plainsub"})
        MakeDir(album + dir);
    const char* const names[] = {"/removed.jpg", "/renamed.jpg", "/kept.jpg", "/plain.jpg",
                                 "/sub/inner.jpg", "/sub/deeper/deep.jpg", "/sub/other.jpg", "/plainsub/x.jpg"};
    for (const char* name : names)
        WriteFile(album + name, "x");
    const int64_t albumId = AddFolder(album);
    const int64_t subId = AddFolder(album + "/sub", albumId);
    const int64_t deeperId = AddFolder(album + "/sub/deeper", subId);
    const int64_t plainSubId = AddFolder(album + "/plainsub", albumId);
    for (const char* name : {"/removed.jpg", "/renamed.jpg", "/kept.jpg", "/plain.jpg"})
        ASSERT_GT(CatalogueFile(album + name, albumId), 0);
    ASSERT_GT(CatalogueFile(album + "/sub/inner.jpg", subId), 0);
    ASSERT_GT(CatalogueFile(album + "/sub/other.jpg", subId), 0);
    ASSERT_GT(CatalogueFile(album + "/sub/deeper/deep.jpg", deeperId), 0);
    ASSERT_GT(CatalogueFile(album + "/plainsub/x.jpg", plainSubId), 0);
    for (const char* name : {"/removed.jpg", "/renamed.jpg", "/kept.jpg", "/sub/inner.jpg", "/sub/deeper/deep.jpg"})
        Edit(FileId(album + name));
    const int64_t kept = FileId(album + "/kept.jpg");

    // The same size and time under the new name: the rename as mv does it.
    ASSERT_EQ(std::rename((album + "/renamed.jpg").c_str(), (album + "/renamed-2.jpg").c_str()), 0);
    for (const char* name : {"/removed.jpg", "/plain.jpg"})
        ASSERT_EQ(std::remove((album + name).c_str()), 0);
    ASSERT_EQ(std::system(("rm -rf '" + album + "/sub' '" + album + "/plainsub'").c_str()), 0);

    EXPECT_EQ(RunSyncDropping(1), (std::vector<std::string>{album + "/removed.jpg", album + "/renamed.jpg",
                                                            album + "/sub/deeper/deep.jpg",
                                                            album + "/sub/inner.jpg"}));
    EXPECT_EQ(Scalar("select count(*) from FileChange"), 1);
    EXPECT_EQ(ChangedTypeIds(kept), std::vector<int>{43});
    EXPECT_EQ(FileId(album + "/renamed-2.jpg"), -1) << "read as a new photo";
    EXPECT_EQ(ReadQueue(), Queued({album + "/renamed-2.jpg"}));
    EXPECT_EQ(Folders(), std::vector<std::string>{album});

    // Nothing pending is lost the second time.
    ASSERT_EQ(std::remove((album + "/kept.jpg").c_str()), 0);
    EXPECT_EQ(RunSyncDropping(albumId), std::vector<std::string>{album + "/kept.jpg"});
    EXPECT_EQ(RunSyncDropping(albumId), std::vector<std::string>{});
}

// A folder's deletions that the catalog could not commit (a full disk) are
// rolled back and done again: each lost edit is handed over once, as it
// went once.
TEST_F(SyncTest, DeletionsDoneAgainAfterAFailedCommitAreHandedOverOnce)
{
    const std::string album = MakeTempDir("album");
    const int64_t albumId = AddFolder(album);
    for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg"}) {
        WriteFile(album + name, "x");
        ASSERT_GT(CatalogueFile(album + name, albumId), 0);
    }
    const int64_t a = FileId(album + "/a.jpg");
    Edit(a);
    Edit(FileId(album + "/b.jpg"));
    for (const char* name : {"/a.jpg", "/b.jpg"})
        ASSERT_EQ(std::remove((album + name).c_str()), 0);

    std::vector<std::string> dropped;
    {
        // The first commit of the sync's thread once a.jpg's change is gone
        // from its view: the commit of the folder's deletions.
        const std::string gone = "select count(*) from FileChange where fileId=" + std::to_string(a);
        CommitFaults faults([&] { return !wxThread::IsMain() && GetDb().execScalar(gone.c_str()) == 0; }, 1);
        dropped = RunSyncDropping(albumId);
        EXPECT_EQ(CommitFaults::Failed(), 1);
    }
    EXPECT_EQ(dropped, (std::vector<std::string>{album + "/a.jpg", album + "/b.jpg"}));
    EXPECT_EQ(Scalar("select count(*) from FileChange"), 0);
    EXPECT_EQ(Scalar("select count(*) from FileInfo"), 1);
    const FolderPtr folder = Folder::Create(albumId);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->picNumAll, 1);
}

// The words of the running program, once per photo: a photo whose loss was
// told already (by the watcher or the writer) is not told again.
TEST_F(SyncTest, DroppedEditsAreToldOnceEachInTheWatchersWords)
{
    const std::string dir = MakeTempDir("told");
    const wxString first = FromUtf8(dir + "/first.jpg"), second = FromUtf8(dir + "/second.jpg"),
                   before = FromUtf8(dir + "/told before.jpg");
    ASSERT_TRUE(FSWatcher::FirstToTellLoss(before));
    LogCapture capture;
    FSWatcher::TellEditsGone({});
    FSWatcher::TellEditsGone({first, second, before});
    FSWatcher::TellEditsGone({second});
    for (const wxString& photo : {first, second})
        EXPECT_EQ(capture.Count("'" + photo + "' was removed from disk; its unsaved changes are gone", wxLOG_Warning),
                  1)
            << photo;
    EXPECT_EQ(capture.Count("unsaved changes are gone"), 2);
}
