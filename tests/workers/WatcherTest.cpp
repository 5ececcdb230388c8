// The file-system watcher: how notifications are queued (fed by hand, on real
// files), how due events change the catalog, and, with its thread and the
// toolkit's watcher in a real main loop, what real changes on disk do to
// FolderList, FileInfo and FileRead.
#include "catalog/CppSQLite3.h"
#include "catalog/Database.h"
#include "catalog/Folder.h"
#include "catalog/Paths.h"
#include "support/TestSupport.h"
#include "workers/FSWatcher.h"
#include "workers/MetaWriter.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/fswatcher.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using testing_support::AssertCounter;
using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;
using testing_support::WriteFile;

namespace {

int64_t Scalar(const std::string& sql)
{
    return GetDb().execScalar(FromUtf8(sql));
}

std::string Quote(const std::string& s)
{
    return "'" + ToUtf8(EscapeQuotes(FromUtf8(s))) + "'";
}

int64_t ReadRequests(const std::string& path)
{
    return Scalar("select count(*) from FileRead where fullName=" + Quote(path) + " and status=1;");
}

int64_t FileRows(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return Scalar("select count(*) from FileInfo where path=" + Quote(path.substr(0, slash)) +
                  " and name=" + Quote(path.substr(slash + 1)));
}

int64_t RequestTime(const std::string& path)
{
    return Scalar("select time from FileRead where fullName=" + Quote(path) + ";");
}

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Append(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbPool::Instance()->GetDb();
        InitDatabase();
        album = MakeTempDir("album");
        albumId = Folder::AddFolder(wxFileName::DirName(FromUtf8(album)), 1);
        ASSERT_GT(albumId, 1);
    }
    void TearDown() override
    {
        if (watcher) {
            watcher->Delete();
            delete watcher;
        }
    }

    // A catalogued sub-folder of the album.
    int64_t AddSub(const std::string& path, int64_t parent)
    {
        mkdir(path.c_str(), 0755);
        return Folder::AddFolder(wxFileName::DirName(FromUtf8(path)), parent);
    }
    // A catalogued sub-folder of the album with two photos, each with a pending edit.
    int64_t AddSubWithTwoEdits(const std::string& sub)
    {
        const int64_t subId = AddSub(sub, albumId);
        AddFile(sub + "/a.jpg", subId);
        AddFile(sub + "/b.jpg", subId);
        Folder::ChangeFile(Folder::GetFileId(FromUtf8(sub + "/a.jpg")), {5});
        Folder::ChangeFile(Folder::GetFileId(FromUtf8(sub + "/b.jpg")), {43});
        return subId;
    }
    // A catalogued file, with the name row by which a synchronisation lists it
    // and its size.
    void AddFile(const std::string& path, int64_t folderId, const std::string& content = "jpeg")
    {
        WriteFile(path, content);
        const int64_t id = Folder::InsertFileInfo(wxFileName(FromUtf8(path)), folderId);
        ASSERT_GT(id, 0);
        GetDb().execDML(FromUtf8("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(id) +
                                 ",0," + Quote(path.substr(path.rfind('/') + 1)) + "),(" + std::to_string(id) +
                                 ",2," + std::to_string(content.size()) + ");"));
    }

    // Runs the watcher's thread and waits until the album is watched.
    void Start()
    {
        watcher = new FSWatcher();
        ASSERT_EQ(watcher->Create(), wxTHREAD_NO_ERROR);
        ASSERT_EQ(watcher->Run(), wxTHREAD_NO_ERROR);
        ASSERT_TRUE(PumpEventsUntil([&] { return IsWatched(album); }, 5000));
    }
    bool IsWatched(const std::string& dir)
    {
        for (const wxString& p : watcher->GetWatchedPaths())
            if (p == FromUtf8(dir + "/"))
                return true;
        return false;
    }

    std::string album;
    int64_t albumId = 0;
    FSWatcher* watcher = nullptr;
};

// ---------------------------------------------------------------- queueing

struct Note {
    int type;
    std::string path;  // relative to the album; a closing "/" names a directory
    std::string newPath;
};

struct Queued {
    std::string path;
    std::string newPath;
    bool isDir;
    int type;
};

struct QueueCase {
    const char* what;
    std::vector<Note> notes;
    std::vector<Queued> expected;
};

TEST_F(WatcherTest, NotificationsQueueOnlyRealChangesOncePerPath)
{
    const int C = wxFSW_EVENT_CREATE, D = wxFSW_EVENT_DELETE, R = wxFSW_EVENT_RENAME, M = wxFSW_EVENT_MODIFY,
              A = wxFSW_EVENT_ACCESS, T = wxFSW_EVENT_ATTRIB;
    WriteFile(album + "/a.jpg", "a");
    WriteFile(album + "/b.jpg", "b");
    AddSub(album + "/sub", albumId);
    mkdir((album + "/sub2").c_str(), 0755);
    mkdir((album + "/new").c_str(), 0755);
    // A catalogued folder moved away, and one that moved in.
    AddSub(album + "/left", albumId);
    rmdir((album + "/left").c_str());
    mkdir((album + "/arrived").c_str(), 0755);
    // Catalogued photos moved away: three that b.jpg can be (its size and
    // time), one that it cannot.
    for (const char* gone : {"gone.jpg", "twin1.jpg", "twin2.jpg"})
        AddFile(album + "/" + gone, albumId, "b");
    AddFile(album + "/other.jpg", albumId, "another size");
    for (const char* gone : {"gone.jpg", "twin1.jpg", "twin2.jpg", "other.jpg"})
        std::remove((album + "/" + gone).c_str());
    const struct utimbuf stamp = {1000000000, 1000000000};
    ASSERT_EQ(utime((album + "/b.jpg").c_str(), &stamp), 0);
    GetDb().execDML("update FileInfo set modification=1000000000;");

    const QueueCase cases[] = {
        {"a delete followed by a modify leaves the modify", {{D, "a.jpg", ""}, {M, "a.jpg", ""}}, {{"a.jpg", "", false, M}}},
        {"a burst of modifications is one event", {{M, "a.jpg", ""}, {M, "a.jpg", ""}, {M, "a.jpg", ""}},
         {{"a.jpg", "", false, M}}},
        {"a read never replaces a modification", {{M, "a.jpg", ""}, {A, "a.jpg", ""}}, {{"a.jpg", "", false, M}}},
        {"an attribute change of a file is a modification (cp -p, touch)", {{M, "a.jpg", ""}, {T, "a.jpg", ""}},
         {{"a.jpg", "", false, M}}},
        {"an attribute change alone still asks for a read", {{T, "b.jpg", ""}}, {{"b.jpg", "", false, M}}},
        {"listing a new directory keeps its creation", {{C, "new/", ""}, {A, "new", ""}, {A, "new/", ""}},
         {{"new", "", true, C}}},
        {"an attribute change of a directory is ignored", {{C, "new/", ""}, {T, "new", ""}}, {{"new", "", true, C}}},
        {"warnings and errors are not queued", {{wxFSW_EVENT_WARNING, "a.jpg", ""}, {wxFSW_EVENT_ERROR, "a.jpg", ""}},
         {}},
        {"a renamed file keeps both paths", {{R, "a.jpg", "b.jpg"}}, {{"a.jpg", "b.jpg", false, R}}},
        {"a renamed directory keeps both paths", {{R, "sub", "sub2"}}, {{"sub", "sub2", true, R}}},
        {"a deleted catalogued folder is a directory, an unknown path is not",
         {{D, "sub/", ""}, {D, "gone", ""}}, {{"sub", "", true, D}, {"gone", "", false, D}}},
        {"a directory made and removed at once is a directory deletion", {{C, "new/", ""}, {D, "new/", ""}},
         {{"new", "", true, D}}},
        {"a repeat moves the event to the end", {{M, "a.jpg", ""}, {M, "b.jpg", ""}, {M, "a.jpg", ""}},
         {{"b.jpg", "", false, M}, {"a.jpg", "", false, M}}},
        // The toolkit reports each half of a move it could not pair as a
        // rename of the path to itself.
        {"a directory's move out alone is a deletion", {{R, "left", ""}}, {{"left", "", true, D}}},
        {"a directory's move in alone is a creation", {{R, "arrived", ""}}, {{"arrived", "", true, C}}},
        {"a move out and a move in notified apart are one rename, in the move out's place",
         {{R, "left", ""}, {M, "a.jpg", ""}, {R, "arrived", ""}, {M, "b.jpg", ""}},
         {{"left", "arrived", true, R}, {"a.jpg", "", false, M}, {"b.jpg", "", false, M}}},
        {"a move in pairs with the latest move out only", {{R, "left", ""}, {R, "arrived", ""}, {R, "arrived", ""}},
         {{"left", "arrived", true, R}, {"arrived", "", true, C}}},
        {"a file's move out is no half of a directory's rename", {{D, "a.jpg", ""}, {R, "gone", ""}, {R, "arrived", ""}},
         {{"a.jpg", "", false, D}, {"gone", "", false, D}, {"arrived", "", true, C}}},
        {"a file's move out and move in notified apart are one rename, in the move out's place",
         {{R, "gone.jpg", ""}, {M, "a.jpg", ""}, {R, "b.jpg", ""}},
         {{"gone.jpg", "b.jpg", false, R}, {"a.jpg", "", false, M}}},
        {"a file's move in is no half of a directory's move out", {{R, "left", ""}, {R, "b.jpg", ""}},
         {{"left", "", true, D}, {"b.jpg", "", false, M}}},
        {"a file's move in pairs with the move out that it can be, not the latest",
         {{R, "gone.jpg", ""}, {R, "other.jpg", ""}, {R, "b.jpg", ""}},
         {{"gone.jpg", "b.jpg", false, R}, {"other.jpg", "", false, D}}},
        {"a file's move in that two move outs could be is no rename",
         {{R, "twin1.jpg", ""}, {R, "twin2.jpg", ""}, {R, "b.jpg", ""}},
         {{"twin1.jpg", "", false, D}, {"twin2.jpg", "", false, D}, {"b.jpg", "", false, M}}},
        {"a file's move in that no move out can be is no rename", {{R, "other.jpg", ""}, {R, "b.jpg", ""}},
         {{"other.jpg", "", false, D}, {"b.jpg", "", false, M}}},
        {"a file's move out alone is a deletion", {{R, "gone.jpg", ""}}, {{"gone.jpg", "", false, D}}},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.what);
        FSWatcher w;
        for (const Note& n : c.notes) {
            const wxString path = FromUtf8(album + "/" + n.path);
            const wxString newPath = FromUtf8(album + "/" + (n.newPath.empty() ? n.path : n.newPath));
            wxFileSystemWatcherEvent e(n.type, wxFileName(path), wxFileName(newPath));
            w.OnFileSystemEvent(e);
        }
        const std::vector<FSEvent> got = w.GetQueuedEvents();
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const Queued& q = c.expected[i];
            EXPECT_EQ(got[i].path, FromUtf8(album + "/" + q.path));
            EXPECT_EQ(got[i].newPath, q.newPath.empty() ? wxString() : FromUtf8(album + "/" + q.newPath));
            EXPECT_EQ(got[i].isDir, q.isDir);
            EXPECT_EQ(got[i].changeType, q.type);
        }
    }
}

TEST_F(WatcherTest, DueEventsChangeTheCatalogAndYoungerOnesWait)
{
    const int64_t subId = AddSub(album + "/sub", albumId);
    AddFile(album + "/sub/s.jpg", subId);
    AddFile(album + "/old.jpg", albumId);
    AddFile(album + "/same.jpg", albumId);
    WriteFile(album + "/new.jpg", "n");
    WriteFile(album + "/notes.txt", "t");
    WriteFile(album + "/young.jpg", "y");
    mkdir((album + "/made").c_str(), 0755);
    std::remove((album + "/old.jpg").c_str());
    ASSERT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId)), 3);

    FSWatcher w;
    const int64_t due = GetTimeMs() - FSWatcher::kSettleMs - 100;
    auto add = [&](const std::string& rel, bool isDir, int type, int64_t time) {
        FSEvent e(FromUtf8(album + "/" + rel), wxString(), isDir, type);
        e.time = time;
        w.AddEvent(e);
    };
    add("made", true, wxFSW_EVENT_CREATE, due);
    add("sub", true, wxFSW_EVENT_DELETE, due);
    add("old.jpg", false, wxFSW_EVENT_DELETE, due);
    add("new.jpg", false, wxFSW_EVENT_MODIFY, due);
    add("same.jpg", false, wxFSW_EVENT_MODIFY, due);
    add("notes.txt", false, wxFSW_EVENT_MODIFY, due);
    add("new.jpg", false, wxFSW_EVENT_CREATE, due);  // replaces the modify: a creation alone reads nothing
    add("young.jpg", false, wxFSW_EVENT_MODIFY, GetTimeMs());
    w.ProcessEvents();

    EXPECT_EQ(Scalar("select parent from FolderList where fullName=" + Quote(album + "/made")), albumId);
    EXPECT_EQ(Scalar("select count(*) from FolderList where fullName=" + Quote(album + "/sub")), 0);
    EXPECT_EQ(Scalar("select count(*) from FileInfo"), 1) << "only same.jpg is left";
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId)), 1);
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 0)
        << "unchanged, unsupported and merely created files are not read";
    ASSERT_EQ(w.GetQueuedEvents().size(), 1u);
    EXPECT_EQ(w.GetQueuedEvents()[0].path, FromUtf8(album + "/young.jpg"));
}

// ---------------------------------------------------------------- real changes

TEST_F(WatcherTest, ThreeQuickModificationsGiveOneReadAfterTheyHaveSettled)
{
    const std::string photo = album + "/burst.jpg";
    WriteFile(photo, "0");
    Start();

    int64_t last = 0;
    for (int i = 0; i < 3; ++i) {
        if (i)
            PumpEventsFor(400);
        Append(photo, "more");
        last = SteadyMs();
    }
    int64_t seen = 0;
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            if (ReadRequests(photo) == 0)
                return false;
            seen = SteadyMs();
            return true;
        },
        8000));
    EXPECT_GE(seen - last, FSWatcher::kSettleMs) << "queued only once the last notification had settled";
    const int64_t requested = RequestTime(photo);
    PumpEventsFor(2000);
    EXPECT_EQ(RequestTime(photo), requested) << "no second request";
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 1);
}

TEST_F(WatcherTest, CopyKeepingAttributesOverACataloguedPhotoIsRead)
{
    const std::string photo = album + "/kept.jpg";
    AddFile(photo, albumId, "old content");
    const std::string source = MakeTempDir("elsewhere") + "/source.jpg";
    WriteFile(source, "new content from a camera");
    ASSERT_EQ(std::system(("touch -d 2001-02-03 '" + source + "'").c_str()), 0);
    Start();

    ASSERT_EQ(std::system(("cp -p '" + source + "' '" + photo + "'").c_str()), 0);
    EXPECT_TRUE(PumpEventsUntil([&] { return ReadRequests(photo) == 1; }, 8000));
}

TEST_F(WatcherTest, NewFolderListedAtOnceIsAddedAndWatched)
{
    Start();
    const std::string fresh = album + "/fresh";
    ASSERT_EQ(mkdir(fresh.c_str(), 0755), 0);
    DIR* d = opendir(fresh.c_str());
    ASSERT_NE(d, nullptr);
    while (readdir(d)) {
    }
    closedir(d);
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return Scalar("select count(*) from FolderList where fullName=" + Quote(fresh)) == 1; }, 8000));
    EXPECT_EQ(Scalar("select parent from FolderList where fullName=" + Quote(fresh)), albumId);

    const std::string photo = fresh + "/inside.jpg";
    WriteFile(photo, "x");
    EXPECT_TRUE(PumpEventsUntil([&] { return ReadRequests(photo) == 1; }, 8000));
}

TEST_F(WatcherTest, RenamedDirectoryIsRenamedInTheCatalogAndWatchedUnderItsNewPath)
{
    const std::string sub = album + "/sub";
    const int64_t subId = AddSub(sub, albumId);
    const int64_t deepId = AddSub(sub + "/deep", subId);
    AddFile(sub + "/s.jpg", subId);
    Start();
    ASSERT_TRUE(IsWatched(sub + "/deep"));

    const std::string renamed = album + "/renamed";
    ASSERT_EQ(std::rename(sub.c_str(), renamed.c_str()), 0);
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return Scalar("select count(*) from FolderList where fullName=" + Quote(renamed)) == 1; }, 8000));
    EXPECT_EQ(Scalar("select id from FolderList where fullName=" + Quote(renamed)), subId);
    EXPECT_EQ(Scalar("select id from FolderList where fullName=" + Quote(renamed + "/deep")), deepId);
    EXPECT_EQ(Scalar("select count(*) from FileInfo where path=" + Quote(renamed) + " and name='s.jpg'"), 1);
    EXPECT_EQ(Scalar("select count(*) from FolderList where fullName like " + Quote(sub + "%")), 0);
    EXPECT_TRUE(IsWatched(renamed + "/deep"));
    EXPECT_FALSE(IsWatched(sub + "/deep"));

    // Changes inside the renamed tree carry the new path.
    const std::string photo = renamed + "/deep/later.jpg";
    WriteFile(photo, "x");
    ASSERT_TRUE(PumpEventsUntil([&] { return ReadRequests(photo) == 1; }, 8000));
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 1);
    EXPECT_EQ(Scalar("select count(*) from FolderList where id=" + std::to_string(subId)), 1)
        << "the old path's deletion notice did not remove the folder";
}

TEST_F(WatcherTest, DeletedDirectoryLeavesTheCatalogWithItsFiles)
{
    const std::string sub = album + "/sub";
    const int64_t subId = AddSub(sub, albumId);
    AddSub(sub + "/deep", subId);
    AddFile(sub + "/deep/d.jpg", Scalar("select id from FolderList where fullName=" + Quote(sub + "/deep")));
    AddFile(album + "/stays.jpg", albumId);
    Start();

    ASSERT_EQ(std::system(("rm -rf '" + sub + "'").c_str()), 0);
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return Scalar("select count(*) from FolderList where fullName like " + Quote(sub + "%")) == 0; },
        8000));
    EXPECT_EQ(Scalar("select count(*) from FileInfo where name='d.jpg'"), 0);
    EXPECT_EQ(Scalar("select count(*) from FileInfo where path=" + Quote(album)), 1);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId)), 1);
}

int64_t Shell(const std::string& command)
{
    return std::system(command.c_str());
}

// The album folder itself moved, renamed or deleted: the album goes offline
// and keeps its folders, files and unsaved edits.
class AlbumVanishes : public WatcherTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AlbumVanishes, AlbumGoesOfflineAndKeepsEverything)
{
    const std::string sub = album + "/sub";
    const int64_t subId = AddSub(sub, albumId);
    AddFile(album + "/top.jpg", albumId);
    AddFile(sub + "/inner.jpg", subId);
    const int64_t edited = Folder::GetFileId(FromUtf8(sub + "/inner.jpg"));
    Folder::ChangeFile(edited, {5});
    const std::string elsewhere = MakeTempDir("elsewhere");
    Start();
    ASSERT_TRUE(IsWatched(sub));

    std::string command = GetParam();
    for (const auto& [key, value] : {std::make_pair(std::string("ALBUM"), album), std::make_pair(std::string("ELSEWHERE"), elsewhere)})
        for (size_t at; (at = command.find(key)) != std::string::npos;)
            command.replace(at, key.size(), "'" + value + "'");
    ASSERT_EQ(Shell(command), 0) << command;
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return Scalar("select onLine from FolderList where id=" + std::to_string(albumId)) == 0; }, 8000));
    PumpEventsFor(FSWatcher::kSettleMs + 2 * FSWatcher::kRoundMs);
    EXPECT_EQ(Scalar("select count(*) from FolderList where id in (" + std::to_string(albumId) + "," +
                     std::to_string(subId) + ") and onLine=0"), 2);
    EXPECT_EQ(Scalar("select count(*) from FileInfo"), 2);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId)), 2);
    EXPECT_EQ(Scalar("select count(*) from FileChange where fileId=" + std::to_string(edited)), 1);
    EXPECT_TRUE(PumpEventsUntil([&] { return watcher->GetWatchedPaths().empty(); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Watcher, AlbumVanishes,
                         ::testing::Values("mv ALBUM ELSEWHERE/moved", "mv ALBUM ALBUM-renamed", "rm -r ALBUM"));

// Moves with one end outside the album: out is a deletion, in a creation
// (a folder with its whole tree, catalogued and watched); moves inside the
// album keep working.
TEST_F(WatcherTest, MovesIntoOutOfAndWithinTheAlbumFollowTheDisk)
{
    const std::string outside = MakeTempDir("outside");
    const std::string sub = album + "/sub";
    const int64_t subId = AddSub(sub, albumId);
    AddFile(album + "/leaves.jpg", albumId);
    AddFile(album + "/moves.jpg", albumId);
    AddFile(sub + "/with-sub.jpg", subId);
    mkdir((album + "/other").c_str(), 0755);
    ASSERT_GT(Folder::AddFolderByPath(FromUtf8(album + "/other")), 0);
    mkdir((outside + "/tree").c_str(), 0755);
    mkdir((outside + "/tree/deep").c_str(), 0755);
    WriteFile(outside + "/tree/deep/brought.jpg", "x");
    WriteFile(outside + "/tree/notes.txt", "x");
    WriteFile(outside + "/in.jpg", "x");
    Start();

    ASSERT_EQ(Shell("mv '" + album + "/leaves.jpg' '" + outside + "/'"), 0);
    ASSERT_EQ(Shell("mv '" + sub + "' '" + outside + "/'"), 0);
    ASSERT_EQ(Shell("mv '" + outside + "/tree' '" + album + "/'"), 0);
    ASSERT_EQ(Shell("mv '" + outside + "/in.jpg' '" + album + "/'"), 0);
    ASSERT_EQ(Shell("mv '" + album + "/moves.jpg' '" + album + "/other/moved.jpg'"), 0);

    const std::string tree = album + "/tree";
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return Scalar("select count(*) from FolderList where fullName in (" + Quote(tree) + "," +
                          Quote(tree + "/deep") + ")") == 2 &&
                   ReadRequests(tree + "/deep/brought.jpg") == 1 && ReadRequests(album + "/in.jpg") == 1 &&
                   FileRows(album + "/other/moved.jpg") == 1 && Scalar("select count(*) from FileInfo") == 1;
        },
        10000))
        << "files catalogued " << Scalar("select count(*) from FileInfo") << ", folders "
        << Scalar("select count(*) from FolderList");
    EXPECT_EQ(Scalar("select count(*) from FolderList where fullName=" + Quote(sub)), 0);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId)), 1) << "the moved photo";
    EXPECT_EQ(Scalar("select parent from FolderList where fullName=" + Quote(tree + "/deep")),
              Scalar("select id from FolderList where fullName=" + Quote(tree)));
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 2) << "no text file, nothing that left or moved within";

    // The tree that came in is watched: a photo made inside it is read.
    EXPECT_TRUE(IsWatched(tree + "/deep"));
    WriteFile(tree + "/deep/later.jpg", "y");
    EXPECT_TRUE(PumpEventsUntil([&] { return ReadRequests(tree + "/deep/later.jpg") == 1; }, 8000));
}

// A link to a photo is read like the photo; a link to a folder is not followed.
TEST_F(WatcherTest, LinkToAPhotoIsReadAndLinkToAFolderIsNotFollowed)
{
    const std::string outside = MakeTempDir("outside");
    WriteFile(outside + "/target.jpg", "x");
    mkdir((outside + "/dir").c_str(), 0755);
    WriteFile(outside + "/dir/hidden.jpg", "x");
    Start();
    ASSERT_EQ(symlink((outside + "/target.jpg").c_str(), (album + "/link.jpg").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/dir").c_str(), (album + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(album.c_str(), (album + "/loop").c_str()), 0);
    EXPECT_TRUE(PumpEventsUntil([&] { return ReadRequests(album + "/link.jpg") == 1; }, 8000));
    PumpEventsFor(FSWatcher::kSettleMs + 2 * FSWatcher::kRoundMs);
    EXPECT_EQ(Scalar("select count(*) from FolderList where fullName like " + Quote(album + "/%")), 0);
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 1);
}

// Links already in the album when it is first watched: its real folders are
// watched, hidden ones as before not, and a folder link leads nowhere, as the
// catalog does not follow it either (a loop would be watched level after level).
TEST_F(WatcherTest, TreeWatchedAtStartHoldsItsRealFoldersOnly)
{
    const std::string outside = MakeTempDir("outside");
    mkdir((outside + "/dir").c_str(), 0755);
    mkdir((album + "/real").c_str(), 0755);
    mkdir((album + "/real/deep").c_str(), 0755);
    mkdir((album + "/.hidden").c_str(), 0755);
    WriteFile(album + "/real/photo.jpg", "x");
    ASSERT_EQ(symlink((outside + "/dir").c_str(), (album + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(album.c_str(), (album + "/real/loop").c_str()), 0);
    Start();
    std::vector<std::string> watched;
    for (const wxString& p : watcher->GetWatchedPaths())
        watched.push_back(ToUtf8(p));
    std::sort(watched.begin(), watched.end());
    EXPECT_EQ(watched, (std::vector<std::string>{album + "/", album + "/real/", album + "/real/deep/"}));

    // Nothing made behind the folder link is read; a photo in the deep folder is.
    WriteFile(outside + "/dir/behind.jpg", "x");
    WriteFile(album + "/real/deep/later.jpg", "x");
    EXPECT_TRUE(PumpEventsUntil([&] { return ReadRequests(album + "/real/deep/later.jpg") == 1; }, 8000));
    PumpEventsFor(FSWatcher::kSettleMs + 2 * FSWatcher::kRoundMs);
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 1);
}

TEST_F(WatcherTest, AlbumTakenOfflineIsNoLongerWatched)
{
    const std::string sub = album + "/sub";
    AddSub(sub, albumId);
    const std::string photo = sub + "/p.jpg";
    WriteFile(photo, "0");
    Start();
    ASSERT_TRUE(IsWatched(sub));

    Folder::SetOnlineState(albumId, false);
    ASSERT_TRUE(PumpEventsUntil([&] { return watcher->GetWatchedPaths().empty(); }, 5000));
    EXPECT_TRUE(watcher->GetWatchedAlbums().empty());
    Append(photo, "1");
    PumpEventsFor(FSWatcher::kSettleMs + 2 * FSWatcher::kRoundMs + 500);
    EXPECT_EQ(ReadRequests(photo), 0);

    Folder::SetOnlineState(albumId, true);
    ASSERT_TRUE(PumpEventsUntil([&] { return IsWatched(sub); }, 5000));
    Append(photo, "2");
    EXPECT_TRUE(PumpEventsUntil([&] { return ReadRequests(photo) == 1; }, 8000));
}

}  // namespace

namespace {

void SetTime(const std::string& path, time_t seconds)
{
    const struct utimbuf times = {seconds, seconds};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

}  // namespace

// A folder made, filled and renamed before its notifications are handled
// (a card copied into "New folder" and renamed at once): its photos are read
// and it is watched under its new name.
TEST_F(WatcherTest, FolderFilledAndRenamedAtOnceIsReadAndWatchedUnderItsNewName)
{
    const std::string card = MakeTempDir("card");
    for (const char* name : {"IMG_1.JPG", "IMG_2.JPG", "notes.txt"})
        WriteFile(card + "/" + name, name);
    Start();
    const std::string made = album + "/New folder", renamed = album + "/Holiday";
    ASSERT_EQ(Shell("mkdir '" + made + "' && cp '" + card + "'/* '" + made + "/' && mv '" + made + "' '" + renamed + "'"),
              0);
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return ReadRequests(renamed + "/IMG_1.JPG") == 1 && ReadRequests(renamed + "/IMG_2.JPG") == 1; }, 10000))
        << "folders " << Scalar("select count(*) from FolderList") << ", reads "
        << Scalar("select count(*) from FileRead");
    EXPECT_EQ(Scalar("select parent from FolderList where fullName=" + Quote(renamed)), albumId);
    EXPECT_EQ(Scalar("select count(*) from FolderList where fullName=" + Quote(made)), 0);
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 2);
    ASSERT_TRUE(PumpEventsUntil([&] { return IsWatched(renamed); }, 5000));
    WriteFile(renamed + "/IMG_3.JPG", "3");
    EXPECT_TRUE(PumpEventsUntil([&] { return ReadRequests(renamed + "/IMG_3.JPG") == 1; }, 8000));
}

// More notifications than the kernel keeps arrive while the main loop is
// busy, and the changes made then are never notified: the albums are
// synchronised with the disk, and a folder made meanwhile is watched.
TEST_F(WatcherTest, ChangesLostToAKernelQueueOverflowReachTheCatalog)
{
    const std::string sub = album + "/sub";
    const int64_t subId = AddSub(sub, albumId);
    AddFile(album + "/gone.jpg", albumId);
    AddFile(sub + "/changed.jpg", subId, "old");
    AddFile(sub + "/kept.jpg", subId);
    const std::string noise = album + "/noise";
    ASSERT_EQ(mkdir(noise.c_str(), 0755), 0);
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) {
        texts.push_back(noise + "/n" + std::to_string(i) + ".txt");
        WriteFile(texts.back(), "n");
    }
    Start();
    ASSERT_TRUE(IsWatched(noise));

    // No events are handled from here on until the changes are made.
    long limit = 16384;
    if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(f, "%ld", &limit) != 1)
            limit = 16384;
        std::fclose(f);
    }
    for (long sent = 0; sent < limit + 1000;)
        for (const std::string& t : texts) {
            ASSERT_EQ(utime(t.c_str(), nullptr), 0);
            ++sent;
        }
    ASSERT_EQ(std::remove((album + "/gone.jpg").c_str()), 0);
    WriteFile(sub + "/changed.jpg", "new content");
    SetTime(sub + "/changed.jpg", 1000000000);
    const std::string made = album + "/made";
    ASSERT_EQ(mkdir(made.c_str(), 0755), 0);
    WriteFile(made + "/inside.jpg", "i");
    WriteFile(album + "/new.jpg", "n");

    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return FileRows(album + "/gone.jpg") == 0 && ReadRequests(sub + "/changed.jpg") == 1 &&
                   ReadRequests(made + "/inside.jpg") == 1 && ReadRequests(album + "/new.jpg") == 1;
        },
        20000))
        << "gone.jpg catalogued " << FileRows(album + "/gone.jpg") << ", reads "
        << Scalar("select count(*) from FileRead");
    EXPECT_EQ(Scalar("select parent from FolderList where fullName=" + Quote(made)), albumId);
    EXPECT_EQ(ReadRequests(sub + "/kept.jpg"), 0);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId)), 2);

    ASSERT_TRUE(PumpEventsUntil([&] { return IsWatched(made); }, 5000));
    WriteFile(made + "/later.jpg", "l");
    EXPECT_TRUE(PumpEventsUntil([&] { return ReadRequests(made + "/later.jpg") == 1; }, 8000));
}

// A notification the toolkit could not match to any watch: every album is
// synchronised with the disk.
TEST_F(WatcherTest, UnmatchedNotificationSynchronisesTheAlbums)
{
    AddFile(album + "/gone.jpg", albumId);
    ASSERT_EQ(std::remove((album + "/gone.jpg").c_str()), 0);
    WriteFile(album + "/unseen.jpg", "u");
    Start();
    PumpEventsFor(FSWatcher::kSettleMs + 2 * FSWatcher::kRoundMs);
    ASSERT_EQ(FileRows(album + "/gone.jpg"), 1) << "nothing notified, nothing synchronised";

    wxFileSystemWatcherEvent e(wxFSW_EVENT_WARNING, wxFSW_WARNING_GENERAL,
                               "Unexpected event for \"x.jpg\": no matching watch descriptor.");
    watcher->OnFileSystemEvent(e);
    EXPECT_TRUE(PumpEventsUntil(
        [&] { return FileRows(album + "/gone.jpg") == 0 && ReadRequests(album + "/unseen.jpg") == 1; }, 8000));
}

// A catalog may hold albums that reach one folder under two paths (added
// through links before such were refused, or a link changed since). The
// kernel keeps one watch per folder, whatever the path: each folder is
// watched once, without the toolkit's assertion, and its changes still come.
TEST_F(WatcherTest, AFolderReachedUnderTwoPathsIsWatchedOnce)
{
    AssertCounter asserts;
    mkdir((album + "/Day").c_str(), 0755);
    Start();
    // Watched by the toolkit itself as part of the tree, or by the watcher.
    const std::string made = album + "/Day/New";
    ASSERT_EQ(mkdir(made.c_str(), 0755), 0);
    ASSERT_TRUE(PumpEventsUntil([&] { return IsWatched(made); }, 5000));

    const std::string links = MakeTempDir("links");
    for (const auto& link : {std::make_pair(album, links + "/AlbumLink"), std::make_pair(album + "/Day", links + "/DayLink")}) {
        ASSERT_EQ(symlink(link.first.c_str(), link.second.c_str()), 0);
        ASSERT_GT(Folder::AddFolder(wxFileName::DirName(FromUtf8(link.second)), 1), 1);
    }
    ASSERT_TRUE(PumpEventsUntil([&] { return watcher->GetWatchedAlbums().size() == 3u; }, 5000));
    // Watched afresh after the kernel's queue overflowed.
    wxFileSystemWatcherEvent overflow(wxFSW_EVENT_WARNING, wxFSW_WARNING_OVERFLOW, "Event queue overflowed.");
    watcher->OnFileSystemEvent(overflow);
    PumpEventsFor(FSWatcher::kSettleMs + 2 * FSWatcher::kRoundMs);

    std::set<std::pair<dev_t, ino_t>> folders;
    const std::vector<wxString> paths = watcher->GetWatchedPaths();
    for (const wxString& p : paths) {
        struct stat st;
        ASSERT_EQ(stat(ToUtf8(p).c_str(), &st), 0) << p;
        EXPECT_TRUE(folders.emplace(st.st_dev, st.st_ino).second) << "watched twice: " << p;
    }
    EXPECT_EQ(folders.size(), 3u) << ::testing::PrintToString(paths);
    EXPECT_EQ(asserts.Messages(), std::vector<std::string>());

    const std::string photo = made + "/later.jpg";
    WriteFile(photo, "x");
    EXPECT_TRUE(PumpEventsUntil([&] { return ReadRequests(photo) == 1; }, 8000));
}

namespace {

int64_t PendingEditsUnder(const std::string& dir)
{
    return Scalar("select count(*) from FileChange join FileInfo on FileInfo.id = fileId where path=" + Quote(dir));
}

}  // namespace

// A folder with pending edits renamed at the end of a burst that the
// toolkit reads in parts: its move out ends one read and its move in starts
// the next. The folder keeps its id, its files and their edits under the new
// name, and is watched there.
TEST_F(WatcherTest, RenameSplitOverTwoReadsKeepsThePendingEdits)
{
    const std::string sub = album + "/sub";
    const int64_t subId = AddSubWithTwoEdits(sub);
    ASSERT_EQ(PendingEditsUnder(sub), 2);
    // Every notification below takes 32 bytes (a name of at most 15 bytes):
    // the move out is the 128th, the last of a read for any read size
    // between 1 and 4 KiB that is a power of two.
    std::vector<std::string> noise;
    for (int i = 0; i < 127; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/n%03d.txt", i);
        noise.push_back(album + name);
        WriteFile(noise.back(), "n");
    }
    Start();
    ASSERT_TRUE(IsWatched(sub));

    // No events are handled from here until the rename is made.
    for (const std::string& n : noise)
        ASSERT_EQ(utime(n.c_str(), nullptr), 0);
    const std::string renamed = album + "/renamed";
    ASSERT_EQ(std::rename(sub.c_str(), renamed.c_str()), 0);

    ASSERT_TRUE(PumpEventsUntil(
        [&] { return Scalar("select count(*) from FolderList where fullName=" + Quote(renamed)) == 1; }, 8000));
    PumpEventsFor(FSWatcher::kSettleMs + 2 * FSWatcher::kRoundMs);
    EXPECT_EQ(Scalar("select id from FolderList where fullName=" + Quote(renamed)), subId);
    EXPECT_EQ(Scalar("select count(*) from FolderList where fullName=" + Quote(sub)), 0);
    EXPECT_EQ(FileRows(renamed + "/a.jpg"), 1);
    EXPECT_EQ(FileRows(renamed + "/b.jpg"), 1);
    EXPECT_EQ(PendingEditsUnder(renamed), 2);
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 0) << "nothing to read again: the files are the same";
    EXPECT_TRUE(IsWatched(renamed));
    EXPECT_FALSE(IsWatched(sub));
}

// A folder moved out and another moved in at once come as two unpaired
// halves, like a rename split over two reads: the photo moved in is not
// taken for the one of the same name that left, nor given its edit.
TEST_F(WatcherTest, FolderMovedOutAndAnotherMovedInAtOnceAreNoRename)
{
    const std::string outside = MakeTempDir("outside");
    const std::string left = album + "/left";
    const int64_t leftId = AddSub(left, albumId);
    AddFile(left + "/same.jpg", leftId, "the one that leaves");
    SetTime(left + "/same.jpg", 1000000000);
    GetDb().execDML(FromUtf8("update FileInfo set modification=1000000000 where folderId=" + std::to_string(leftId) + ";"));
    Folder::ChangeFile(Folder::GetFileId(FromUtf8(left + "/same.jpg")), {43});
    mkdir((outside + "/came").c_str(), 0755);
    WriteFile(outside + "/came/same.jpg", "another photo");
    SetTime(outside + "/came/same.jpg", 1100000000);
    Start();

    const std::string came = album + "/came";
    ASSERT_EQ(Shell("mv '" + left + "' '" + outside + "/' && mv '" + outside + "/came' '" + album + "/'"), 0);
    ASSERT_TRUE(PumpEventsUntil([&] { return ReadRequests(came + "/same.jpg") == 1; }, 8000));
    PumpEventsFor(FSWatcher::kSettleMs + 2 * FSWatcher::kRoundMs);
    EXPECT_EQ(Scalar("select count(*) from FolderList where fullName=" + Quote(left)), 0);
    EXPECT_EQ(Scalar("select count(*) from FolderList where fullName=" + Quote(came)), 1);
    EXPECT_EQ(Scalar("select count(*) from FileChange"), 0) << "the edit left with its photo";
    EXPECT_EQ(Scalar("select count(*) from FileInfo"), 0) << "the photo moved in is read, not the one that left";
}

// Another program holds the catalog past the busy wait while a photo is
// deleted, one overwritten, one copied in and a folder with pending edits
// renamed: the changes wait, and reach the catalog once it is free.
TEST_F(WatcherTest, ChangesMadeWhileAnotherProgramHoldsTheCatalogReachItOnceItIsFree)
{
    AddFile(album + "/gone.jpg", albumId);
    const std::string over = album + "/over.jpg";
    AddFile(over, albumId, "the first camera's");
    const std::string sub = album + "/sub";
    const int64_t subId = AddSubWithTwoEdits(sub);
    const std::string source = MakeTempDir("card") + "/copied.jpg";
    WriteFile(source, "copied");
    Start();
    testing_support::LogCapture log;

    testing_support::SqliteLockHolder holder(ToUtf8(GetCatalogFileName()));
    ASSERT_TRUE(holder.Take());
    ASSERT_EQ(std::remove((album + "/gone.jpg").c_str()), 0);
    WriteFile(over, "another camera's");
    SetTime(over, 1000000000);
    ASSERT_EQ(Shell("cp '" + source + "' '" + album + "/'"), 0);
    const std::string renamed = album + "/renamed";
    ASSERT_EQ(std::rename(sub.c_str(), renamed.c_str()), 0);
    // Held past the busy wait of the first try, however long that takes to
    // come, and into the second.
    EXPECT_TRUE(PumpEventsUntil([&] { return log.Count("database is locked") >= 1; }, 60000))
        << "the first try did not fail";
    PumpEventsFor(FSWatcher::kRetryMs + 500);
    EXPECT_EQ(FileRows(album + "/gone.jpg"), 1) << "the catalog was held";
    EXPECT_EQ(holder.Release(), 0);

    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return FileRows(album + "/gone.jpg") == 0 && ReadRequests(over) == 1 &&
                   ReadRequests(album + "/copied.jpg") == 1 &&
                   Scalar("select count(*) from FolderList where fullName=" + Quote(renamed)) == 1;
        },
        60000))
        << "gone.jpg catalogued " << FileRows(album + "/gone.jpg") << ", reads "
        << Scalar("select count(*) from FileRead") << ", folders " << Scalar("select count(*) from FolderList");
    PumpEventsFor(FSWatcher::kSettleMs + 2 * FSWatcher::kRoundMs);
    EXPECT_EQ(Scalar("select id from FolderList where fullName=" + Quote(renamed)), subId);
    EXPECT_EQ(Scalar("select count(*) from FolderList where fullName=" + Quote(sub)), 0);
    EXPECT_EQ(PendingEditsUnder(renamed), 2);
    EXPECT_EQ(FileRows(renamed + "/a.jpg") + FileRows(renamed + "/b.jpg"), 2);
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 2) << "the overwritten and the copied photo only";
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId)), 3);
    EXPECT_EQ(log.Count("database is locked"), 1) << "the first try's failure is shown, not its repeats";
}

// ---------------------------------------------------------------- a photo renamed on disk

namespace {

enum class Moved { Kept, Gone };

struct PhotoMove {
    const char* what;
    bool edited;         // the photo has a pending Title
    const char* target;  // relative to the album ("OUT/" outside every album, "ALBUM2/" the second album), empty: deleted
    bool burst;          // behind 127 other notifications: the move's halves end one read and start the next
    Moved result;
};

void PrintTo(const PhotoMove& m, std::ostream* os) { *os << m.what; }

}  // namespace

// A photo renamed or moved on disk within the albums keeps its catalog row,
// its fields and its pending edit; one deleted or moved out of every album
// drops them, and its user is told once.
class PhotoMoves : public WatcherTest, public ::testing::WithParamInterface<PhotoMove> {};

TEST_P(PhotoMoves, KeepTheRowAndItsEditsWhileInTheAlbums)
{
    const PhotoMove& c = GetParam();
    const std::string sub = album + "/sub";
    const int64_t subId = AddSub(sub, albumId);
    ASSERT_GT(AddSub(album + "/other", albumId), 0);
    AddFile(album + "/over.jpg", albumId, "the photo that is moved over");
    const std::string album2 = MakeTempDir("album2");
    const int64_t album2Id = Folder::AddFolder(wxFileName::DirName(FromUtf8(album2)), 1);
    ASSERT_GT(album2Id, 1);
    const std::string outside = MakeTempDir("outside");
    const std::string photo = (c.burst ? album : sub) + "/photo.jpg";
    AddFile(photo, c.burst ? albumId : subId, "the photo");
    const int64_t id = Folder::GetFileId(FromUtf8(photo));
    GetDb().execDML(FromUtf8("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(id) + ",1," +
                             Quote(photo.substr(0, photo.rfind('/'))) + "),(" + std::to_string(id) +
                             ",43,'Kept title');"));
    if (c.edited)
        Folder::ChangeFile(id, {43});
    std::vector<std::string> noise;
    for (int i = 0; c.burst && i < 127; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/n%03d.txt", i);
        noise.push_back(album + name);
        WriteFile(noise.back(), "n");
    }
    std::string target = c.target;
    for (const auto& [key, value] : {std::make_pair(std::string("OUT/"), outside + "/"),
                                     std::make_pair(std::string("ALBUM2/"), album2 + "/")})
        if (target.rfind(key, 0) == 0)
            target = value + target.substr(key.size());
    if (!target.empty() && target[0] != '/')
        target = album + "/" + target;
    const int64_t before = Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId));
    Start();
    testing_support::LogCapture log;

    // No events are handled from here until the move is made.
    for (const std::string& n : noise)
        ASSERT_EQ(utime(n.c_str(), nullptr), 0);
    if (target.empty())
        ASSERT_EQ(std::remove(photo.c_str()), 0);
    else
        ASSERT_EQ(std::rename(photo.c_str(), target.c_str()), 0) << target;

    const std::string notice = "'" + photo + "' was removed from disk; its unsaved changes are gone";
    const auto moved = [&] { return FileRows(photo) == 0 && (c.result == Moved::Gone || FileRows(target) == 1); };
    ASSERT_TRUE(PumpEventsUntil(moved, 20000))
        << "rows at the old path " << FileRows(photo) << ", at the new " << (target.empty() ? 0 : FileRows(target));
    // Whatever was still to come has come.
    PumpEventsFor(FSWatcher::kSettleMs + 3 * FSWatcher::kRoundMs);
    EXPECT_EQ(FileRows(photo), 0);
    const std::string idText = std::to_string(id);
    if (c.result == Moved::Kept) {
        EXPECT_EQ(Folder::GetFileId(FromUtf8(target)), id) << "the same row";
        const std::string dir = target.substr(0, target.rfind('/')), name = target.substr(target.rfind('/') + 1);
        EXPECT_EQ(Scalar("select count(*) from FileProperty where fileId=" + idText + " and typeId=0 and value=" +
                         Quote(name)), 1)
            << "the name field follows";
        EXPECT_EQ(Scalar("select count(*) from FileProperty where fileId=" + idText + " and typeId=1 and value=" +
                         Quote(dir)), 1)
            << "the path field follows";
        EXPECT_EQ(Scalar("select count(*) from FileProperty where fileId=" + idText + " and typeId=43 and value='Kept title'"), 1);
        EXPECT_EQ(Scalar("select count(*) from FileChange where fileId=" + idText), c.edited ? 1 : 0);
        EXPECT_EQ(Scalar("select count(*) from FileRead"), 0) << "the same file: nothing to read again";
        EXPECT_EQ(Scalar("select count(*) from FileInfo where folderId=(select id from FolderList where fullName=" +
                         Quote(dir) + ")"),
                  Scalar("select picNumThis from FolderList where fullName=" + Quote(dir)));
        EXPECT_TRUE(Folder::TableUpdated("FileInfo")) << "the views are told";
    } else {
        EXPECT_EQ(Scalar("select count(*) from FileInfo where id=" + idText), 0);
        EXPECT_EQ(Scalar("select count(*) from FileChange"), 0);
        EXPECT_EQ(Scalar("select count(*) from FileProperty where fileId=" + idText), 0);
    }
    const int64_t inAlbum2 = !target.empty() && target.rfind(album2 + "/", 0) == 0 ? 1 : 0;
    const int64_t replaced = target == album + "/over.jpg" ? 1 : 0;
    const int64_t stays = c.result == Moved::Kept && !inAlbum2 ? 1 : 0;
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId)), before - 1 + stays - replaced);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(album2Id)), inAlbum2);
    EXPECT_EQ(log.Count(FromUtf8(notice)), c.edited && c.result == Moved::Gone ? 1 : 0) << "told once, naming the file";
    EXPECT_EQ(log.Count("unsaved changes are gone"), c.edited && c.result == Moved::Gone ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Watcher, PhotoMoves,
    ::testing::Values(PhotoMove{"renamed in its folder", true, "sub/renamed.jpg", false, Moved::Kept},
                      PhotoMove{"moved into another folder of the album", true, "other/renamed.jpg", false, Moved::Kept},
                      PhotoMove{"moved into another album", true, "ALBUM2/renamed.jpg", false, Moved::Kept},
                      PhotoMove{"renamed behind a burst, its halves in two reads", true, "renamed.jpg", true, Moved::Kept},
                      PhotoMove{"moved over another photo", true, "over.jpg", false, Moved::Kept},
                      PhotoMove{"renamed without edits", false, "sub/renamed.jpg", false, Moved::Kept},
                      PhotoMove{"renamed to a name the catalog does not take", true, "sub/photo.txt", false, Moved::Gone},
                      PhotoMove{"moved out of every album", true, "OUT/photo.jpg", false, Moved::Gone},
                      PhotoMove{"moved out of every album behind a burst", true, "OUT/photo.jpg", true, Moved::Gone},
                      PhotoMove{"deleted", true, "", false, Moved::Gone},
                      PhotoMove{"deleted without edits", false, "", false, Moved::Gone}),
    [](const ::testing::TestParamInfo<PhotoMove>& info) {
        std::string name = info.param.what;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// A photo with a pending edit moved out and another moved in at once come as
// two unpaired halves: the one that came in is not taken for the one that
// left, nor given its edit, and the user is told of the edit once.
TEST_F(WatcherTest, PhotoMovedOutAndAnotherMovedInAtOnceAreNoRename)
{
    const std::string outside = MakeTempDir("outside");
    const std::string left = album + "/left.jpg";
    AddFile(left, albumId, "the one that leaves");
    SetTime(left, 1000000000);
    GetDb().execDML("update FileInfo set modification=1000000000;");
    Folder::ChangeFile(Folder::GetFileId(FromUtf8(left)), {43});
    WriteFile(outside + "/came.jpg", "another photo");
    SetTime(outside + "/came.jpg", 1100000000);
    Start();
    testing_support::LogCapture log;

    const std::string came = album + "/came.jpg";
    ASSERT_EQ(Shell("mv '" + left + "' '" + outside + "/' && mv '" + outside + "/came.jpg' '" + album + "/'"), 0);
    ASSERT_TRUE(PumpEventsUntil([&] { return ReadRequests(came) == 1 && FileRows(left) == 0; }, 20000));
    PumpEventsFor(FSWatcher::kSettleMs + 3 * FSWatcher::kRoundMs);
    EXPECT_EQ(Scalar("select count(*) from FileInfo"), 0) << "the photo moved in is read, not the one that left";
    EXPECT_EQ(Scalar("select count(*) from FileChange"), 0);
    EXPECT_EQ(log.Count(FromUtf8("'" + left + "' was removed from disk; its unsaved changes are gone")), 1);
}

// A folder deleted with a photo that had a pending edit: the user is told
// once, naming the photo.
TEST_F(WatcherTest, FolderDeletedWithAnEditedPhotoNamesThePhotoOnce)
{
    const std::string sub = album + "/sub";
    AddSubWithTwoEdits(sub);
    Start();
    testing_support::LogCapture log;
    ASSERT_EQ(Shell("rm -r '" + sub + "'"), 0);
    ASSERT_TRUE(PumpEventsUntil([&] { return Scalar("select count(*) from FolderList where fullName=" + Quote(sub)) == 0; },
                                20000));
    PumpEventsFor(FSWatcher::kSettleMs + 3 * FSWatcher::kRoundMs);
    EXPECT_EQ(Scalar("select count(*) from FileChange"), 0);
    for (const char* name : {"/a.jpg", "/b.jpg"})
        EXPECT_EQ(log.Count(FromUtf8("'" + sub + name + "' was removed from disk; its unsaved changes are gone")), 1)
            << name;
    EXPECT_EQ(log.Count("unsaved changes are gone"), 2);
}

// ---------------------------------------------------------------- photos moved out and back, into new folders

namespace {

// The image files in the directory, as the folder counts should show them.
int64_t ImagesOnDisk(const std::string& dir)
{
    int64_t n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            n += name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
        }
        closedir(d);
    }
    return n;
}

std::string FolderOf(const std::string& dir)
{
    return "(select id from FolderList where fullName=" + Quote(dir) + ")";
}

// Whether the folder's rows, its count and the disk agree.
bool CountsMatchTheDisk(const std::string& dir)
{
    const int64_t onDisk = ImagesOnDisk(dir);
    return Scalar("select count(*) from FileInfo where folderId=" + FolderOf(dir)) == onDisk &&
           Scalar("select picNumThis from FolderList where fullName=" + Quote(dir)) == onDisk;
}

int64_t ReadsUnder(const std::string& dir)
{
    return Scalar("select count(*) from FileRead where fullName like " + Quote(dir + "/%"));
}

}  // namespace

class WatcherMoves : public WatcherTest {
protected:
    // A catalogued folder of the album holding p0.jpg, p1.jpg, ..., each of
    // a size of no other photo's and with a pending Title; their ids.
    std::vector<int64_t> AddEditedPhotos(const std::string& dir, int n)
    {
        const int64_t folderId = AddSub(dir, albumId);
        std::vector<int64_t> ids;
        for (int i = 0; i < n; ++i) {
            const std::string photo = dir + "/p" + std::to_string(i) + ".jpg";
            AddFile(photo, folderId, "photo " + std::string(static_cast<size_t>(++made), '#'));
            ids.push_back(Folder::GetFileId(FromUtf8(photo)));
            Folder::ChangeFile(ids.back(), {43});
        }
        return ids;
    }
    // Whether the photo is catalogued at the path under its id, once, with its edit.
    static bool KeptAt(const std::string& path, int64_t id)
    {
        return FileRows(path) == 1 && Folder::GetFileId(FromUtf8(path)) == id &&
               Scalar("select count(*) from FileChange where fileId=" + std::to_string(id)) == 1;
    }
    bool Quiet() { return watcher->GetQueuedEvents().empty(); }

    int made = 0;  // photos made so far, each a size of its own
};

// Ten photos with pending edits moved one by one to a folder outside the
// album and back (a cut and paste out and back): whatever the order and the
// pause, each is catalogued once with its id and edit, the counts are the
// disk's, nothing is read again and nobody is told of a loss. One that stays
// out goes, told once.
TEST_F(WatcherMoves, PhotosMovedOutOfTheAlbumAndBackKeepTheirRowsAndEdits)
{
    const int kPhotos = 10;
    const struct {
        const char* what;
        bool reverse;        // moved back last one first
        bool pause;          // 0.3 s between the halves, the notifications handled meanwhile
        const char* prefix;  // of the names they are moved back under
        bool lastStaysOut;
        int times;
    } cases[] = {
        {"same order, 0.3 s apart", false, true, "p", false, 1},
        {"reverse order, 0.3 s apart", true, true, "p", false, 1},
        {"same order at once", false, false, "p", false, 1},
        {"reverse order at once", true, false, "p", false, 1},
        {"out and back twice over", false, true, "p", false, 2},
        {"back under new names", false, true, "back-p", false, 1},
        {"the last one stays out", false, true, "p", true, 1},
    };
    const std::string hold = MakeTempDir("hold");
    std::vector<std::vector<int64_t>> ids;
    for (size_t k = 0; k < std::size(cases); ++k)
        ids.push_back(AddEditedPhotos(album + "/d" + std::to_string(k), kPhotos));
    Start();
    testing_support::LogCapture log;

    const auto name = [](const std::string& prefix, int i) { return prefix + std::to_string(i) + ".jpg"; };
    const auto kept = [&](size_t k) {
        const auto& c = cases[k];
        const std::string dir = album + "/d" + std::to_string(k);
        for (int i = 0; i < kPhotos; ++i)
            if (c.lastStaysOut && i == kPhotos - 1 ? FileRows(dir + "/" + name("p", i)) != 0
                                                   : !KeptAt(dir + "/" + name(c.prefix, i), ids[k][i]))
                return false;
        return CountsMatchTheDisk(dir);
    };
    // One case after the other, each while those before it may still wait
    // in the queue.
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        const std::string dir = album + "/d" + std::to_string(k), away = hold + "/" + std::to_string(k);
        ASSERT_EQ(mkdir(away.c_str(), 0755), 0);
        for (int t = 0; t < c.times; ++t) {
            for (int i = 0; i < kPhotos; ++i)
                ASSERT_EQ(std::rename((dir + "/" + name("p", i)).c_str(), (away + "/" + name("p", i)).c_str()), 0);
            if (c.pause)
                PumpEventsFor(300);
            for (int j = 0; j < kPhotos; ++j) {
                const int i = c.reverse ? kPhotos - 1 - j : j;
                if (c.lastStaysOut && i == kPhotos - 1)
                    continue;
                ASSERT_EQ(std::rename((away + "/" + name("p", i)).c_str(), (dir + "/" + name(c.prefix, i)).c_str()), 0);
            }
            if (c.pause && t + 1 < c.times)
                PumpEventsFor(300);
        }
    }
    EXPECT_TRUE(PumpEventsUntil(
        [&] {
            if (!Quiet())
                return false;
            for (size_t k = 0; k < std::size(cases); ++k)
                if (!kept(k))
                    return false;
            return true;
        },
        30000))
        << "catalogued " << Scalar("select count(*) from FileInfo") << ", edits "
        << Scalar("select count(*) from FileChange");
    // Whatever was still to come has come.
    PumpEventsFor(FSWatcher::kSettleMs + 3 * FSWatcher::kRoundMs);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string dir = album + "/d" + std::to_string(k);
        for (int i = 0; i < kPhotos; ++i) {
            if (c.lastStaysOut && i == kPhotos - 1) {
                EXPECT_EQ(Scalar("select count(*) from FileInfo where id=" + std::to_string(ids[k][i])), 0);
                EXPECT_EQ(log.Count(FromUtf8("'" + dir + "/" + name("p", i) +
                                             "' was removed from disk; its unsaved changes are gone")), 1);
                continue;
            }
            EXPECT_TRUE(KeptAt(dir + "/" + name(c.prefix, i), ids[k][i])) << name(c.prefix, i);
            if (c.prefix != std::string("p")) {
                EXPECT_EQ(FileRows(dir + "/" + name("p", i)), 0);
            }
        }
        EXPECT_TRUE(CountsMatchTheDisk(dir));
        EXPECT_EQ(ReadsUnder(dir), 0) << "the same files: nothing to read again";
    }
    EXPECT_EQ(log.Count("unsaved changes are gone"), 1) << "only the photo that stayed out";
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId)),
              static_cast<int64_t>(std::size(cases)) * kPhotos - 1);
}

// Photos with pending edits moved at once into a folder made just before
// (one level, and two made with mkdir -p): the kernel gives no move in for a
// folder not yet watched, so the new folder's first look finds them; they
// keep their rows, ids and edits, and the counts are the disk's.
TEST_F(WatcherMoves, PhotosMovedIntoAFolderMadeJustBeforeKeepTheirRowsAndEdits)
{
    const int kPhotos = 6, kMoved = 5;
    const struct {
        const char* what;
        const char* made;  // below the photos' folder; the first level is made with mkdir(2)
        bool parents;      // made with mkdir -p
    } cases[] = {
        {"a folder made with mkdir", "new", false},
        {"two levels made with mkdir -p", "new/deeper", true},
    };
    std::vector<std::vector<int64_t>> ids;
    for (size_t k = 0; k < std::size(cases); ++k)
        ids.push_back(AddEditedPhotos(album + "/d" + std::to_string(k), kPhotos));
    Start();
    testing_support::LogCapture log;

    const auto moved = [](int i) { return "m-p" + std::to_string(i) + ".jpg"; };
    const auto kept = [&](size_t k) {
        const std::string dir = album + "/d" + std::to_string(k), target = dir + "/" + cases[k].made;
        for (int i = 0; i < kMoved; ++i)
            if (!KeptAt(target + "/" + moved(i), ids[k][i]) || FileRows(dir + "/p" + std::to_string(i) + ".jpg") != 0)
                return false;
        return CountsMatchTheDisk(dir) && CountsMatchTheDisk(target);
    };
    // Both at once: the move outs of the one are there when the other's
    // folder is first looked at.
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string dir = album + "/d" + std::to_string(k), target = dir + "/" + cases[k].made;
        if (cases[k].parents)
            ASSERT_EQ(Shell("mkdir -p '" + target + "'"), 0);
        else
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        for (int i = 0; i < kMoved; ++i)
            ASSERT_EQ(std::rename((dir + "/p" + std::to_string(i) + ".jpg").c_str(), (target + "/" + moved(i)).c_str()), 0);
    }
    EXPECT_TRUE(PumpEventsUntil([&] { return Quiet() && kept(0) && kept(1); }, 30000))
        << "catalogued " << Scalar("select count(*) from FileInfo") << ", edits "
        << Scalar("select count(*) from FileChange") << ", reads " << Scalar("select count(*) from FileRead");
    PumpEventsFor(FSWatcher::kSettleMs + 3 * FSWatcher::kRoundMs);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string dir = album + "/d" + std::to_string(k), target = dir + "/" + c.made;
        for (int i = 0; i < kMoved; ++i)
            EXPECT_TRUE(KeptAt(target + "/" + moved(i), ids[k][i])) << moved(i);
        EXPECT_TRUE(KeptAt(dir + "/p" + std::to_string(kMoved) + ".jpg", ids[k][kMoved])) << "the one left behind";
        EXPECT_TRUE(CountsMatchTheDisk(dir));
        EXPECT_TRUE(CountsMatchTheDisk(target));
        const std::string parent = target.substr(0, target.rfind('/'));
        EXPECT_EQ(Scalar("select parent from FolderList where fullName=" + Quote(target)),
                  Scalar("select id from FolderList where fullName=" + Quote(parent)));
        EXPECT_EQ(ReadsUnder(target), 0) << "the same files: nothing to read again";
    }
    EXPECT_EQ(log.Count("unsaved changes are gone"), 0);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId)),
              static_cast<int64_t>(std::size(cases)) * kPhotos);
}

// A photo with a pending edit deleted while it is saved: its user is told
// once, by the save or by the watcher, whichever finds it gone first.
TEST_F(WatcherTest, PhotoDeletedWhileItIsSavedIsToldOfOnce)
{
    const struct {
        const char* what;
        bool saveFirst;
    } cases[] = {
        {"the save finds it gone first", true},
        {"the watcher finds it gone first, the save under way", false},
    };
    std::vector<int64_t> ids;
    for (size_t k = 0; k < std::size(cases); ++k) {
        AddFile(album + "/s" + std::to_string(k) + ".jpg", albumId);
        ids.push_back(Folder::GetFileId(FromUtf8(album + "/s" + std::to_string(k) + ".jpg")));
        Folder::ChangeFile(ids.back(), {43});
    }
    Start();
    testing_support::LogCapture log;
    const auto saveNotice = [](const std::string& photo) {
        return FromUtf8("'" + photo + "' is no longer on disk, so its changes were not saved");
    };
    const auto watcherNotice = [](const std::string& photo) {
        return FromUtf8("'" + photo + "' was removed from disk; its unsaved changes are gone");
    };

    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string photo = album + "/s" + std::to_string(k) + ".jpg";
        // One turn of the writer, on this thread.
        Folder::RequestFileSave(ids[k]);
        int64_t picked = 0;
        std::set<int> typeIds;
        wxString pickedName;
        if (!c.saveFirst) {
            MetaWriter::PickTask(picked, typeIds, &pickedName);
            ASSERT_EQ(picked, ids[k]);
        }
        ASSERT_EQ(std::remove(photo.c_str()), 0);
        if (c.saveFirst) {
            MetaWriter::PickTask(picked, typeIds, &pickedName);
            ASSERT_EQ(picked, ids[k]);
            MetaWriter::ProcessTask(picked, typeIds, pickedName);
        }
        if (!c.saveFirst) {
            ASSERT_TRUE(PumpEventsUntil([&] { return FileRows(photo) == 0 && log.Count(watcherNotice(photo)) == 1; },
                                        20000));
            MetaWriter::ProcessTask(picked, typeIds, pickedName);
        }
    }
    ASSERT_TRUE(PumpEventsUntil([&] { return Scalar("select count(*) from FileInfo where path=" + Quote(album)) == 0; },
                                20000));
    // A notice still to come has come.
    PumpEventsFor(FSWatcher::kSettleMs + 3 * FSWatcher::kRoundMs);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].what);
        const std::string photo = album + "/s" + std::to_string(k) + ".jpg";
        EXPECT_EQ(log.Count(saveNotice(photo)), cases[k].saveFirst ? 1 : 0);
        EXPECT_EQ(log.Count(watcherNotice(photo)), cases[k].saveFirst ? 0 : 1);
        EXPECT_EQ(Scalar("select count(*) from FileChange where fileId=" + std::to_string(ids[k])), 0);
    }
}
