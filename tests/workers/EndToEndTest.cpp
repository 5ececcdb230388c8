// The main road with the real exiftool: an album of generated JPEGs is
// synchronised and read on the reader threads, an edit is written back by
// the writer thread, and later changes on disk are followed.
#include "MetaIoTestUtil.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/FSWatcher.h>
#include <workers/MetaReader.h>
#include <workers/MetaWriter.h>
#include <workers/ThreadSyncFolder.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>

using namespace metaio_test;
using testing_support::MakeTempDir;
using testing_support::PumpEventsUntil;
using testing_support::WriteFile;

namespace {

class EndToEndTest : public SyncOwnerTest {
protected:
    // Every read request ended, and the files all have an entry.
    void WaitForReads(const std::vector<std::string>& files)
    {
        const bool ended = PumpEventsUntil(
            [&] {
                if (Scalar("select count(*) from FileRead where status in (1,2,3);") != 0)
                    return false;
                for (const std::string& f : files)
                    if (ReadStatus(f) < 0)
                        return false;
                return true;
            },
            90000);
        ASSERT_TRUE(ended);
    }
};

struct Photo {
    std::string path;
    std::string make;
};

// What the catalog holds equals what exiftool itself prints.
void ExpectCatalogMatchesExiftool(const std::string& file)
{
    SCOPED_TRACE(file);
    const int64_t id = FileId(file);
    ASSERT_GT(id, 0);
    std::map<std::string, std::string> tags =
        ExifTags(file, {"-File:FileType", "-EXIF:Make", "-EXIF:Model", "-EXIF:Software", "-EXIF:XPTitle",
                        "-EXIF:Copyright", "-File:ImageWidth", "-File:ImageHeight"});
    const std::pair<const char*, int> fields[] = {{"File:FileType", 4},   {"EXIF:Make", 39},     {"EXIF:Model", 40},
                                                  {"EXIF:Software", 21},  {"EXIF:XPTitle", 43},  {"EXIF:Copyright", 45},
                                                  {"File:ImageWidth", 22}, {"File:ImageHeight", 23}};
    for (const auto& f : fields) {
        if (tags.count(f.first)) {
            EXPECT_EQ(Values(id, f.second), std::vector<std::string>{tags[f.first]}) << f.first;
        } else {
            EXPECT_TRUE(Values(id, f.second).empty()) << f.first;
        }
    }
    EXPECT_EQ(tags.count("EXIF:Make"), 1u);
}

}  // namespace

TEST_F(EndToEndTest, AlbumIsReadWrittenBackAndFollowedOnTheWorkerThreads)
{
    const std::string album = MakeTempDir("album");
    for (const char* d : {"/sub", "/sub/deep"})
        ASSERT_EQ(mkdir((album + d).c_str(), 0755), 0);
    std::vector<Photo> photos = {{album + "/a.jpg", "Canon"},
                                 {album + "/b.jpg", "Nikon"},
                                 {album + "/sub/c.jpg", "Sony"},
                                 {album + "/sub/deep/d.jpg", "Pentax"},
                                 {album + "/sub/deep/e \xc3\xa9t\xc3\xa9.jpg", "Fujifilm"}};
    for (size_t i = 0; i < photos.size(); ++i) {
        metadata_test::MakeJpeg(photos[i].path, 16 + 8 * static_cast<int>(i));
        Tag(photos[i].path, {"-EXIF:Make=" + photos[i].make, "-EXIF:Model=" + photos[i].make + " M" + std::to_string(i),
                             "-EXIF:Software=Gen " + std::to_string(i), "-EXIF:XPTitle=Title \xc3\xa9 " + std::to_string(i),
                             "-EXIF:Copyright=(c) " + std::to_string(i),
                             "-EXIF:DateTimeOriginal=2019:0" + std::to_string(i + 1) + ":02 03:04:05"});
    }
    WriteFile(album + "/readme.txt", "not a picture");

    ExifToolProcessPool::Instance();
    ThreadPondRead::Instance();
    ThreadPondSave::Instance();
    AddFolder(album);
    RunSync(1);

    std::vector<std::string> paths;
    for (const Photo& p : photos)
        paths.push_back(p.path);
    WaitForReads(paths);
    EXPECT_EQ(Scalar("select count(*) from FileRead where status=4;"), static_cast<int64_t>(photos.size()));
    EXPECT_EQ(Scalar("select count(*) from FileRead;"), static_cast<int64_t>(photos.size()));
    for (size_t i = 0; i < photos.size(); ++i) {
        ExpectCatalogMatchesExiftool(photos[i].path);
        EXPECT_EQ(Value(FileId(photos[i].path), 6), "2019");
        EXPECT_EQ(Value(FileId(photos[i].path), 7), std::to_string(i + 1));
    }
    EXPECT_EQ(Folders(), (std::vector<std::string>{album, album + "/sub", album + "/sub/deep"}));

    // A title edited in the catalog goes into the file.
    const std::string a = photos[0].path;
    const int64_t aId = FileId(a);
    Exec("update FileProperty set value='Edited \xe2\x80\x94 title' where typeId=43 and fileId=" + std::to_string(aId));
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(aId) + ",43);");
    Folder::RequestFileSave(aId);
    ASSERT_TRUE(PumpEventsUntil([&] { return SaveStatus(aId) == FileSave::DONE; }, 60000));
    EXPECT_EQ(ExifTags(a, {"-EXIF:XPTitle"})["EXIF:XPTitle"], "Edited \xe2\x80\x94 title");
    EXPECT_TRUE(ChangedTypeIds(aId).empty());
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(Value(aId, 2), std::to_string(st.st_size));

    // A file that cannot be written: the save fails and the edit stays pending.
    const std::string b = photos[1].path;
    const int64_t bId = FileId(b);
    WriteFile(b, "this is not a JPEG any more");
    chmod(b.c_str(), 0444);
    Exec("update FileProperty set value='Never written' where typeId=43 and fileId=" + std::to_string(bId));
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(bId) + ",43);");
    Folder::RequestFileSave(bId);
    ASSERT_TRUE(PumpEventsUntil([&] { return SaveStatus(bId) == FileSave::FAILED; }, 60000));
    EXPECT_EQ(ChangedTypeIds(bId), std::vector<int>{43});
    EXPECT_EQ(Value(bId, 43), "Never written");

    // Changes on disk, followed by the next synchronisation.
    const std::string renamed = album + "/a renamed.jpg";
    ASSERT_EQ(std::rename(a.c_str(), renamed.c_str()), 0);
    ASSERT_EQ(std::remove(photos[3].path.c_str()), 0);
    ASSERT_EQ(std::rename((album + "/sub/deep").c_str(), (album + "/sub/deeper").c_str()), 0);
    const std::string moved = album + "/sub/deeper/e \xc3\xa9t\xc3\xa9.jpg";
    ASSERT_EQ(mkdir((album + "/more").c_str(), 0755), 0);
    const std::string added = album + "/more/new.jpg";
    metadata_test::MakeJpeg(added);
    Tag(added, {"-EXIF:Make=Leica", "-EXIF:Model=M11"});
    RunSync(1);
    WaitForReads({renamed, moved, added, b});

    EXPECT_EQ(FileId(a), -1);
    EXPECT_EQ(FileId(photos[3].path), -1);
    EXPECT_EQ(FileId(photos[4].path), -1);
    EXPECT_EQ(Folders(), (std::vector<std::string>{album, album + "/more", album + "/sub", album + "/sub/deeper"}));
    for (const std::string& f : {renamed, moved, added, photos[2].path})
        ExpectCatalogMatchesExiftool(f);
    EXPECT_EQ(Value(FileId(renamed), 43), "Edited \xe2\x80\x94 title");
    EXPECT_EQ(Value(FileId(added), 39), "Leica");
    // The unreadable file was read again; its pending title stayed.
    EXPECT_EQ(Value(bId, 43), "Never written");
    EXPECT_EQ(ChangedTypeIds(bId), std::vector<int>{43});
    const FolderPtr folder = Folder::GetFolder(FromUtf8(album));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->picNumAll, 5);

    // No exiftool outlives the pools.
    EXPECT_FALSE(LiveChildren().empty());
    ThreadPondRead::Delete();
    ThreadPondSave::Delete();
    ExifToolProcessPool::Delete();
    EXPECT_TRUE(PumpEventsUntil([] { return LiveChildren().empty(); }, 10000));
}

namespace {

// What is on disk under the album: folders, and each photo's size and
// modification time.
struct DiskState {
    std::vector<std::string> folders;
    std::map<std::string, std::pair<int64_t, int64_t>> photos;  // path -> (size, mtime)
};

void WalkDisk(const std::string& dir, DiskState& state)
{
    state.folders.push_back(dir);
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    std::vector<std::string> subs;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string full = dir + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            subs.push_back(full);
        else if (Folder::IsSupportedExtension(Folder::GetExtension(FromUtf8(full))))
            state.photos[full] = {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)};
    }
    closedir(d);
    for (const std::string& s : subs)
        WalkDisk(s, state);
}

// The same as the catalog holds it: FileInfo rows with their FileSize.
DiskState CatalogState()
{
    DiskState state = {Folders(), {}};
    CppSQLite3Query q = GetDb().execQuery(
        "select path,name,modification,(select value from FileProperty where fileId=FileInfo.id and typeId=2) "
        "from FileInfo;");
    for (; !q.eof(); q.nextRow())
        state.photos[std::string(q.getStringField(0)) + "/" + q.getStringField(1)] = {
            q.getInt64Field(3), q.getInt64Field(2)};
    return state;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct StopWatcher {
    void operator()(FSWatcher* watcher) const
    {
        watcher->Delete();
        delete watcher;
    }
};
using Watching = std::unique_ptr<FSWatcher, StopWatcher>;

// The watcher running, once it watches `dir` (null if it never does).
Watching StartWatcherOn(const std::string& dir)
{
    Watching watcher(new FSWatcher());
    if (watcher->Create() != wxTHREAD_NO_ERROR || watcher->Run() != wxTHREAD_NO_ERROR) {
        delete watcher.release();
        return nullptr;
    }
    const bool watching = PumpEventsUntil(
        [&] {
            const std::vector<wxString> watched = watcher->GetWatchedPaths();
            return std::find(watched.begin(), watched.end(), FromUtf8(dir + "/")) != watched.end();
        },
        5000);
    return watching ? std::move(watcher) : nullptr;
}

}  // namespace

// A card copied into a new folder that is renamed at once, two folder renames,
// a folder deleted and a few hundred quick file operations, all while the
// watcher and the readers run: once everything has settled, the catalog holds
// what the disk holds.
TEST_F(EndToEndTest, CatalogEqualsTheDiskAfterABurstOfFileAndFolderOperations)
{
    const std::string album = MakeTempDir("album");
    const std::vector<std::string> subs = {"a", "b", "c", "d", "d/deep", "e"};
    for (const std::string& s : subs)
        ASSERT_EQ(mkdir((album + "/" + s).c_str(), 0755), 0);
    // Photos of several sizes, as bytes to write during the burst.
    std::vector<std::string> blobs;
    const std::string scratch = MakeTempDir("blobs");
    for (int i = 0; i < 6; ++i) {
        const std::string p = scratch + "/" + std::to_string(i) + ".jpg";
        metadata_test::MakeJpeg(p, 16 + 8 * i);
        blobs.push_back(Slurp(p));
    }
    std::vector<std::string> photos;
    int made = 0;
    for (const std::string& dir : {std::string(), std::string("/a"), std::string("/b"), std::string("/c"),
                                   std::string("/d"), std::string("/d/deep"), std::string("/e")})
        for (int i = 0; i < 25; ++i) {
            photos.push_back(album + dir + "/p" + std::to_string(made) + ".jpg");
            Put(photos.back(), blobs[made++ % blobs.size()]);
        }
    const std::string card = MakeTempDir("card");
    for (int i = 0; i < 30; ++i)
        Put(card + "/IMG_" + std::to_string(1000 + i) + ".JPG", blobs[i % blobs.size()]);

    ExifToolProcessPool::Instance();
    ThreadPondRead::Instance();
    const int64_t albumId = AddFolder(album);
    RunSync(1);
    WaitForReads(photos);
    // Pending edits in a folder that is renamed and in one that is moved.
    const std::string editedB = album + "/b/p50.jpg", editedC = album + "/c/p75.jpg";
    for (const std::string& f : {editedB, editedC}) {
        Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(FileId(f)) + ",43,'kept');");
        Folder::ChangeFile(FileId(f), {43});
    }
    const int64_t editedBId = FileId(editedB), editedCId = FileId(editedC);
    photos.erase(std::remove_if(photos.begin(), photos.end(),
                                [&](const std::string& p) { return p == editedB || p == editedC; }),
                 photos.end());

    Watching watcher = StartWatcherOn(album + "/d/deep");
    ASSERT_TRUE(watcher);

    // The burst, on its own thread while the main loop receives the notifications.
    std::atomic<bool> done{false};
    std::string failure;
    std::thread burst([&] {
        std::mt19937 random(31);
        auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        auto shell = [&](const std::string& command) {
            if (std::system(command.c_str()) != 0 && failure.empty())
                failure = command;
        };
        // Paths below `from` now lie below `to`.
        auto moveTree = [&](const std::string& from, const std::string& to) {
            shell("mv '" + from + "' '" + to + "'");
            for (std::string& p : photos)
                if (p.rfind(from + "/", 0) == 0)
                    p = to + p.substr(from.size());
        };
        auto dirOf = [](const std::string& p) { return p.substr(0, p.rfind('/')); };
        for (int i = 0; i < 320 && failure.empty(); ++i) {
            if (i == 60) {
                moveTree(album + "/b", album + "/b renamed");
            } else if (i == 120) {
                moveTree(album + "/c", album + "/d/c");
            } else if (i == 180) {
                shell("rm -r '" + album + "/e'");
                photos.erase(std::remove_if(photos.begin(), photos.end(),
                                            [&](const std::string& p) { return p.rfind(album + "/e/", 0) == 0; }),
                             photos.end());
            } else if (i == 240) {
                shell("mkdir '" + album + "/New folder' && cp '" + card + "'/* '" + album + "/New folder/' && mv '" +
                      album + "/New folder' '" + album + "/Card'");
                for (int k = 0; k < 30; ++k)
                    photos.push_back(album + "/Card/IMG_" + std::to_string(1000 + k) + ".JPG");
            } else if (i == 150) {
                moveTree(album + "/d/c", album + "/d/c again");
            }
            if (photos.empty())
                continue;
            const size_t at = pick(photos.size());
            const std::string path = photos[at];
            const std::string name = "/q" + std::to_string(i);
            switch (pick(7)) {
            case 0:  // renamed in its folder
                photos[at] = dirOf(path) + name + ".jpg";
                shell("mv '" + path + "' '" + photos[at] + "'");
                break;
            case 1: {  // moved to another folder
                const std::string other = dirOf(photos[pick(photos.size())]);
                photos[at] = other + name + ".jpg";
                if (std::rename(path.c_str(), photos[at].c_str()) != 0)
                    failure = "rename " + path;
                break;
            }
            case 2:
                shell("touch '" + path + "'");
                break;
            case 3:
                if (std::remove(path.c_str()) != 0)
                    failure = "remove " + path;
                photos.erase(photos.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 4:
                photos.push_back(dirOf(path) + name + ".jpg");
                shell("cp '" + path + "' '" + photos.back() + "'");
                break;
            case 5:  // overwritten by another picture
                Put(path, blobs[pick(blobs.size())]);
                break;
            default:  // extension change
                photos[at] = path.substr(0, path.rfind('.')) + ".jpeg";
                if (std::rename(path.c_str(), photos[at].c_str()) != 0)
                    failure = "rename " + path;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    PumpEventsUntil([&] { return done.load(); }, 60000);
    burst.join();
    ASSERT_EQ(failure, "");

    // Settled: nothing queued by the watcher and nothing left to read, for
    // longer than the watcher needs to act on what it has seen.
    int64_t busySince = GetTimeMs();
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            if (!watcher->GetQueuedEvents().empty() ||
                Scalar("select count(*) from FileRead where status in (1,2,3);") != 0)
                busySince = GetTimeMs();
            return GetTimeMs() - busySince > 2 * FSWatcher::kSettleMs + 4 * FSWatcher::kRoundMs;
        },
        90000));
    watcher.reset();

    DiskState disk;
    WalkDisk(album, disk);
    std::sort(disk.folders.begin(), disk.folders.end());
    const DiskState catalog = CatalogState();
    EXPECT_EQ(catalog.folders, disk.folders);
    std::vector<std::string> missing, extra, stale;
    for (const auto& [path, sizeTime] : disk.photos) {
        const auto found = catalog.photos.find(path);
        if (found == catalog.photos.end())
            missing.push_back(path);
        else if (found->second != sizeTime)
            stale.push_back(path);
    }
    for (const auto& entry : catalog.photos)
        if (!disk.photos.count(entry.first))
            extra.push_back(entry.first);
    EXPECT_EQ(missing, std::vector<std::string>{}) << "on disk, not in the catalog";
    EXPECT_EQ(extra, std::vector<std::string>{}) << "in the catalog, gone from disk";
    EXPECT_EQ(stale, std::vector<std::string>{}) << "size or modification time differ";
    // Every folder counts what it holds.
    for (const std::string& folder : disk.folders) {
        SCOPED_TRACE(folder);
        const FolderPtr f = Folder::GetFolder(FromUtf8(folder));
        ASSERT_TRUE(f);
        int64_t here = 0, below = 0;
        for (const auto& entry : disk.photos) {
            here += entry.first.rfind('/') == folder.size() && entry.first.rfind(folder + "/", 0) == 0;
            below += entry.first.rfind(folder + "/", 0) == 0;
        }
        EXPECT_EQ(f->picNumThis, here);
        EXPECT_EQ(f->picNumAll, below);
    }
    EXPECT_EQ(Folder::Create(albumId)->picNumAll, static_cast<int32_t>(disk.photos.size()));
    // The edits in the renamed and moved folders are still pending.
    EXPECT_EQ(ChangedTypeIds(editedBId), std::vector<int>{43});
    EXPECT_EQ(ChangedTypeIds(editedCId), std::vector<int>{43});
    EXPECT_EQ(Value(editedBId, 43), "kept");
    EXPECT_EQ(Value(editedCId, 43), "kept");
}

// Folders unpacked by the real tar into a watched album: tar makes each
// folder 0700, writes each file 0600 and sets its time, and gives the folders
// their modes and times only at the end. Once all has settled, the catalog
// holds every photo as the disk does, and no read was left failed.
TEST_F(EndToEndTest, FoldersUnpackedByTarAreCataloguedWhileTheWatcherRuns)
{
    const std::string album = MakeTempDir("album");
    ASSERT_EQ(mkdir((album + "/d3").c_str(), 0755), 0);
    const std::string stage = MakeTempDir("stage");
    std::vector<std::string> staged;
    for (const char* d : {"/tarredB", "/tree", "/tree/one", "/tree/one/two"})
        ASSERT_EQ(mkdir((stage + d).c_str(), 0755), 0);
    for (int i = 0; i < 10; ++i)
        staged.push_back("tarredB/p" + std::to_string(i) + ".jpg");
    for (const char* p : {"tree/t0.jpg", "tree/one/t1.jpg", "tree/one/t2.jpg", "tree/one/two/t3.jpg",
                          "tree/one/two/t4.jpg", "tree/one/two/t5.jpg"})
        staged.push_back(p);
    for (size_t i = 0; i < staged.size(); ++i) {
        const std::string p = stage + "/" + staged[i];
        metadata_test::MakeJpeg(p, 16 + 8 * static_cast<int>(i % 5));
        Tag(p, {"-EXIF:Make=Make " + std::to_string(i), "-EXIF:Model=Model " + std::to_string(i)});
        SetMTime(p, 1577836800 + static_cast<int64_t>(i));  // an archive's photos are older
    }
    const std::string tarB = stage + "/b.tar", tarTree = stage + "/tree.tar";
    ASSERT_EQ(std::system(("tar -cf '" + tarB + "' -C '" + stage + "' tarredB").c_str()), 0);
    ASSERT_EQ(std::system(("tar -cf '" + tarTree + "' -C '" + stage + "' tree").c_str()), 0);

    ExifToolProcessPool::Instance();
    ThreadPondRead::Instance();
    AddFolder(album);
    RunSync(1);
    ASSERT_EQ(Folders(), (std::vector<std::string>{album, album + "/d3"}));

    Watching watcher = StartWatcherOn(album + "/d3");
    ASSERT_TRUE(watcher);

    // The main loop takes the notifications while tar runs.
    std::atomic<int> unpacked{-1};
    std::thread tar([&] {
        unpacked = std::system(("tar -xf '" + tarB + "' -C '" + album + "/d3' && tar -xf '" + tarTree + "' -C '" +
                                album + "'")
                                   .c_str());
    });
    PumpEventsUntil([&] { return unpacked.load() >= 0; }, 60000);
    tar.join();
    ASSERT_EQ(unpacked.load(), 0);

    ASSERT_TRUE(WatcherAndReadersSettle(*watcher));
    watcher.reset();

    DiskState disk;
    WalkDisk(album, disk);
    std::sort(disk.folders.begin(), disk.folders.end());
    const DiskState catalog = CatalogState();
    EXPECT_EQ(catalog.folders, (std::vector<std::string>{album, album + "/d3", album + "/d3/tarredB", album + "/tree",
                                                         album + "/tree/one", album + "/tree/one/two"}));
    EXPECT_EQ(catalog.folders, disk.folders);
    EXPECT_EQ(disk.photos.size(), staged.size());
    EXPECT_EQ(catalog.photos, disk.photos);
    EXPECT_EQ(ReadQueue().size(), staged.size());
    EXPECT_EQ(Scalar("select count(*) from FileRead where status!=4;"), 0);
    for (size_t i = 0; i < staged.size(); ++i) {
        const std::string p = album + (i < 10 ? "/d3/" : "/") + staged[i];
        SCOPED_TRACE(p);
        EXPECT_EQ(Value(FileId(p), 39), "Make " + std::to_string(i));
    }
    EXPECT_EQ(Folder::GetFolder(FromUtf8(album))->picNumAll, static_cast<int32_t>(staged.size()));
}

// The catalog tells a changed photo by its modification time in whole
// seconds. A photo read before the second of its modification time is over
// and then written again within that second keeps the stored time: with the
// real watcher and readers, the second write is read too. (The photo's time
// is set to a second that is not over yet, as a write a moment before the
// read would leave it, so that the second write falls in it however slowly
// this runs.)
TEST_F(EndToEndTest, PhotoWrittenAgainWithinTheSecondOfItsReadIsReadAgain)
{
    const std::string album = MakeTempDir("album");
    const std::string photo = album + "/p.jpg";
    std::vector<std::string> blobs;
    const std::string scratch = MakeTempDir("blobs");
    for (int i = 0; i < 3; ++i) {
        const std::string p = scratch + "/" + std::to_string(i) + ".jpg";
        metadata_test::MakeJpeg(p, 16 + 8 * i);
        Tag(p, {"-EXIF:Make=Make " + std::to_string(i)});
        blobs.push_back(Slurp(p));
    }
    Put(photo, blobs[0]);
    ExifToolProcessPool::Instance();
    ThreadPondRead::Instance();
    AddFolder(album);
    RunSync(1);
    WaitForReads({photo});
    ASSERT_EQ(Value(FileId(photo), 39), "Make 0");

    Watching watcher = StartWatcherOn(album);
    ASSERT_TRUE(watcher);
    const int64_t second = GetTimeMs() / 1000 + 3600;
    const int64_t id = FileId(photo);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        Put(photo, blobs[i]);
        SetMTime(photo, second);
        ASSERT_TRUE(WatcherAndReadersSettle(*watcher));
        EXPECT_EQ(FileId(photo), id);
        EXPECT_EQ(Value(id, 39), "Make " + std::to_string(i));
        EXPECT_EQ(Value(id, 2), std::to_string(blobs[i].size()));
    }
    watcher.reset();
}
