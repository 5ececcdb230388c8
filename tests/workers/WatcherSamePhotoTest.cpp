// Which photo a file is, as the watcher decides it with the real readers and
// writer around it: a file at a photo's path again before the photo's removal
// is applied (put back, or written anew by exiftool run from a shell), and
// copies of one photo moved at once. Each keeps its row and its pending
// edit, which Save All then writes into that file and no other.
#include "MetaIoTestUtil.h"

#include <catalog/Folder.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/FSWatcher.h>
#include <workers/MetaReader.h>
#include <workers/MetaWriter.h>

#include <gtest/gtest.h>
#include <wx/app.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace metaio_test;
using testing_support::LogCapture;
using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

namespace {

std::string Quote(const std::string& s)
{
    return "'" + ToUtf8(EscapeQuotes(FromUtf8(s))) + "'";
}

int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Put(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Sets the file's modification (and access) time to the nanosecond.
void SetTimeNs(const std::string& path, int64_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                      {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

int64_t FileRows(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return Scalar("select count(*) from FileInfo where path=" + Quote(path.substr(0, slash)) +
                  " and name=" + Quote(path.substr(slash + 1)) + ";");
}

int64_t Edits(int64_t id)
{
    return Scalar("select count(*) from FileChange where fileId=" + std::to_string(id) + ";");
}

std::string Notice(const std::string& photo)
{
    return "'" + photo + "' was removed from disk; its unsaved changes are gone";
}

std::string TitleInFile(const std::string& path)
{
    return ExifTags(path, {"-EXIF:XPTitle"})["EXIF:XPTitle"];
}

class WatcherSamePhotoTest : public SyncOwnerTest {
protected:
    void SetUp() override
    {
        SyncOwnerTest::SetUp();
        album = MakeTempDir("album");
    }
    void TearDown() override
    {
        if (watcher) {
            watcher->Delete();
            delete watcher;
        }
        SyncOwnerTest::TearDown();
    }

    // The album catalogued as at a start: synchronised, every photo read by
    // the reader threads with the real exiftool.
    void Catalogue(const std::vector<std::string>& photos)
    {
        ExifToolProcessPool::Instance();
        ThreadPondRead::Instance();
        albumId = AddFolder(album);
        ASSERT_GT(albumId, 1);
        RunSync(1);
        ASSERT_TRUE(PumpEventsUntil(
            [&] {
                for (const std::string& p : photos)
                    if (ReadStatus(p) != FileRead::DONE)
                        return false;
                return true;
            },
            90000));
    }
    // A pending Title as the editing code leaves it.
    static void Edit(int64_t id, const std::string& title)
    {
        const std::string idText = std::to_string(id);
        Exec("delete from FileProperty where fileId=" + idText + " and typeId=43;");
        Exec("insert into FileProperty (fileId,typeId,value) values (" + idText + ",43," + Quote(title) + ");");
        Exec("insert into FileChange (fileId,typeId) values (" + idText + ",43);");
    }
    // Runs the watcher's thread until every directory below the album is watched.
    void StartWatcher(const std::vector<std::string>& dirs)
    {
        watcher = new FSWatcher();
        ASSERT_EQ(watcher->Create(), wxTHREAD_NO_ERROR);
        ASSERT_EQ(watcher->Run(), wxTHREAD_NO_ERROR);
        ASSERT_TRUE(PumpEventsUntil(
            [&] {
                const std::vector<wxString> watched = watcher->GetWatchedPaths();
                for (const std::string& d : dirs)
                    if (std::find(watched.begin(), watched.end(), FromUtf8(d + "/")) == watched.end())
                        return false;
                return true;
            },
            10000));
    }
    // Nothing queued by the watcher and nothing left to read, for longer than
    // the watcher needs to act on what it has seen.
    void Settle() { ASSERT_TRUE(WatcherAndReadersSettle(*watcher)); }
    // Save All by the writer thread, until every save has ended.
    void SaveAll()
    {
        Folder::SaveAll();
        ThreadPondSave::Instance();
        ASSERT_TRUE(PumpEventsUntil(
            [] { return Scalar("select count(*) from FileSave where status in (1,2,3);") == 0; }, 90000));
        EXPECT_EQ(Scalar("select count(*) from FileSave where status!=4;"), 0) << "every save succeeded";
    }
    // Every photo on disk catalogued once, and nothing else.
    void ExpectCatalogIsTheDisk(const std::vector<std::string>& photos)
    {
        for (const std::string& p : photos)
            EXPECT_EQ(FileRows(p), 1) << p;
        std::string rows;
        {
            CppSQLite3Query q = GetDb().execQuery("select path,name from FileInfo order by path,name;");
            for (; !q.eof(); q.nextRow())
                rows += "\n  " + ToUtf8(q.getWxStringField(0)) + "/" + ToUtf8(q.getWxStringField(1));
        }
        EXPECT_EQ(Scalar("select count(*) from FileInfo;"), static_cast<int64_t>(photos.size())) << rows;
        EXPECT_EQ(Scalar("select picNumAll from FolderList where id=" + std::to_string(albumId) + ";"),
                  static_cast<int64_t>(photos.size()));
    }

    std::string album;
    int64_t albumId = 0;
    FSWatcher* watcher = nullptr;
};

}  // namespace

// A photo with a pending Title that is at its path again before its removal
// is applied is that photo: renamed to a name that is no photo's and back, or
// written by exiftool run from a shell (which renames the photo to
// p.jpg_original and writes a new p.jpg). It keeps its id and its edit, is
// read again when its content changed, and Save All writes the Title into
// it. One that stays away past the settling time goes, told once.
TEST_F(WatcherSamePhotoTest, PhotoAtItsPathAgainBeforeItsRemovalIsAppliedKeepsItsEdits)
{
    const struct {
        const char* what;
        std::string command;  // run in the photo's folder; $OTHER is a photo outside the album
        std::string then;     // run there once the photo's removal was applied; empty: none
        bool kept;
        const char* software;  // what the catalog then holds of EXIF:Software
        const char* make;      // and of EXIF:Make
        bool original;         // exiftool left p.jpg_original
    } cases[] = {
        {"renamed to a name that is no photo's and back 0.2 s later", "mv p.jpg p.jpg.bak; sleep 0.2; mv p.jpg.bak p.jpg",
         "", true, "Gen", "Canon", false},
        {"written by exiftool from a shell", "exiftool -q -Software=x p.jpg", "", true, "x", "Canon", true},
        {"written by exiftool twice, the second time beside its _original",
         "exiftool -q -Software=x p.jpg && exiftool -q -Software=y p.jpg", "", true, "y", "Canon", true},
        {"renamed away and back three times over",
         "for i in 1 2 3; do mv p.jpg p.jpg.bak; sleep 0.2; mv p.jpg.bak p.jpg; sleep 0.2; done", "", true, "Gen",
         "Canon", false},
        {"another photo put at its path while it is away", "mv p.jpg p.jpg.bak; sleep 0.2; cp \"$OTHER\" p.jpg", "",
         true, "Gen", "Nikon", false},
        {"away past the settling time, then back", "mv p.jpg p.jpg.bak", "mv p.jpg.bak p.jpg", false, "Gen", "Canon",
         false},
    };
    const std::string other = MakeTempDir("other") + "/other.jpg";
    metadata_test::MakeJpeg(other, 24);
    Tag(other, {"-EXIF:Make=Nikon", "-EXIF:Software=Gen"});
    setenv("OTHER", other.c_str(), 1);
    std::vector<std::string> dirs{album}, photos;
    for (size_t k = 0; k < std::size(cases); ++k) {
        dirs.push_back(album + "/d" + std::to_string(k));
        ASSERT_EQ(mkdir(dirs.back().c_str(), 0755), 0);
        photos.push_back(dirs.back() + "/p.jpg");
        metadata_test::MakeJpeg(photos.back(), 16);
        Tag(photos.back(), {"-EXIF:Make=Canon", "-EXIF:Software=Gen"});
    }
    Catalogue(photos);
    std::vector<int64_t> ids;
    for (size_t k = 0; k < std::size(cases); ++k) {
        ids.push_back(FileId(photos[k]));
        ASSERT_GT(ids.back(), 0);
        Edit(ids.back(), "Title of d" + std::to_string(k));
    }
    StartWatcher(dirs);
    LogCapture log;

    for (size_t k = 0; k < std::size(cases); ++k)
        ASSERT_EQ(Shell("cd '" + dirs[k + 1] + "' && " + cases[k].command), 0) << cases[k].command;
    for (size_t k = 0; k < std::size(cases); ++k) {
        if (cases[k].then.empty())
            continue;
        ASSERT_TRUE(PumpEventsUntil([&] { return log.Count(FromUtf8(Notice(photos[k]))) > 0; }, 30000))
            << cases[k].what;
        ASSERT_EQ(Shell("cd '" + dirs[k + 1] + "' && " + cases[k].then), 0) << cases[k].then;
    }
    Settle();

    ExpectCatalogIsTheDisk(photos);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const int64_t id = FileId(photos[k]);
        if (c.kept) {
            EXPECT_EQ(id, ids[k]) << "the same row";
            EXPECT_EQ(Edits(id), 1) << "the edit still pending";
            EXPECT_EQ(log.Count(FromUtf8(Notice(photos[k]))), 0);
        } else {
            EXPECT_EQ(Edits(id), 0) << "read as a new photo";
            EXPECT_EQ(log.Count(FromUtf8(Notice(photos[k]))), 1) << "told once";
        }
        EXPECT_EQ(Value(id, 21), c.software) << "the catalog holds what the file holds";
        EXPECT_EQ(Value(id, 39), c.make);
    }
    EXPECT_EQ(log.Count("unsaved changes are gone"), 1);

    SaveAll();
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TitleInFile(photos[k]), c.kept ? "Title of d" + std::to_string(k) : std::string());
        EXPECT_EQ(ExifTags(photos[k], {"-EXIF:Software"})["EXIF:Software"], c.software);
        struct stat st;
        EXPECT_EQ(stat((photos[k] + "_original").c_str(), &st) == 0, c.original)
            << "exiftool's copy is on disk, and not catalogued";
    }
    EXPECT_EQ(Scalar("select count(*) from FileChange;"), 0);
}

// Copies of one photo (the same bytes, modification times 0.16 s apart within
// one second), each with a pending Title of its own, moved at once: into a
// folder made just before (the kernel tells only the moves out), into an
// existing folder, out of the album and back, with their names or new ones.
// The one of the same name is each, else the one of the same time to the
// nanosecond; only a true tie drops the edits, told once per photo.
TEST_F(WatcherSamePhotoTest, CopiesOfOnePhotoMovedAtOnceKeepTheirOwnEdits)
{
    enum How { NewFolder, ExistingFolder, OutAndBack };
    const struct {
        const char* what;
        How how;
        bool newNames;
        std::vector<long> centiseconds;  // each copy's time past its second; equal ones are a true tie
    } cases[] = {
        {"into a folder made just before, new names", NewFolder, true, {10, 26}},
        {"into a folder made just before, their names", NewFolder, false, {10, 26}},
        {"into an existing folder, new names", ExistingFolder, true, {10, 26}},
        {"into an existing folder, their names", ExistingFolder, false, {10, 26}},
        {"out of the album and back, new names", OutAndBack, true, {10, 26}},
        {"three copies into a folder made just before, new names", NewFolder, true, {10, 26, 42}},
        {"three copies, two of one time: a true tie", NewFolder, true, {10, 10, 42}},
    };
    const std::string outside = MakeTempDir("outside");
    std::vector<std::string> dirs{album}, photos;
    std::vector<std::vector<std::string>> copies(std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        const std::string dir = album + "/d" + std::to_string(k);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        dirs.push_back(dir);
        if (c.how == ExistingFolder) {
            ASSERT_EQ(mkdir((dir + "/old").c_str(), 0755), 0);
            dirs.push_back(dir + "/old");
        }
        // A size and a second of its own per case: no copy can be taken for
        // one of another case.
        const std::string first = dir + "/p80.jpg";
        metadata_test::MakeJpeg(first, 16 + 8 * static_cast<int>(k));
        const std::string bytes = Slurp(first);
        for (size_t i = 0; i < c.centiseconds.size(); ++i) {
            copies[k].push_back(dir + "/p" + std::to_string(80 + 2 * i) + ".jpg");
            Put(copies[k].back(), bytes);
            SetTimeNs(copies[k].back(), 1500000000 + static_cast<int64_t>(k), c.centiseconds[i] * 10000000L);
            photos.push_back(copies[k].back());
        }
    }
    Catalogue(photos);
    std::vector<std::vector<int64_t>> ids(std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k)
        for (const std::string& p : copies[k]) {
            ids[k].push_back(FileId(p));
            ASSERT_GT(ids[k].back(), 0);
            Edit(ids[k].back(), "Title of " + p.substr(album.size() + 1));
        }
    StartWatcher(dirs);
    LogCapture log;

    // Where each copy goes, relative to its case's folder.
    const auto target = [&](size_t k, size_t i) {
        const auto& c = cases[k];
        const std::string name = (c.newNames ? "m-p" : "p") + std::to_string(80 + 2 * i) + ".jpg";
        return std::string(c.how == NewFolder ? "new/" : c.how == ExistingFolder ? "old/" : "") + name;
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        const std::string dir = dirs[0] + "/d" + std::to_string(k);
        std::string command = "cd '" + dir + "'";
        if (c.how == NewFolder)
            command += " && mkdir new";
        for (size_t i = 0; i < copies[k].size(); ++i)
            command += c.how == OutAndBack ? " && mv p" + std::to_string(80 + 2 * i) + ".jpg '" + outside + "/'"
                                           : " && mv p" + std::to_string(80 + 2 * i) + ".jpg " + target(k, i);
        ASSERT_EQ(Shell(command), 0) << command;
        if (c.how != OutAndBack)
            continue;
        // The moves out are seen before the moves in, as halves of no rename.
        PumpEventsFor(300);
        command = "cd '" + outside + "'";
        for (size_t i = copies[k].size(); i-- > 0;)
            command += " && mv p" + std::to_string(80 + 2 * i) + ".jpg '" + dir + "/" + target(k, i) + "'";
        ASSERT_EQ(Shell(command), 0) << command;
    }
    Settle();

    std::vector<std::string> now;
    int told = 0;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string dir = album + "/d" + std::to_string(k);
        for (size_t i = 0; i < copies[k].size(); ++i) {
            const std::string moved = dir + "/" + target(k, i);
            now.push_back(moved);
            const bool tie =
                std::count(c.centiseconds.begin(), c.centiseconds.end(), c.centiseconds[i]) > 1 && c.newNames;
            EXPECT_EQ(FileRows(copies[k][i]), 0) << "nothing left at the old path";
            if (tie) {
                ++told;
                EXPECT_EQ(log.Count(FromUtf8(Notice(copies[k][i]))), 1) << copies[k][i] << ": told once";
                // Its row went; the new one may take its free id.
                EXPECT_EQ(Edits(FileId(moved)), 0) << moved << ": read as a new photo";
            } else {
                EXPECT_EQ(FileId(moved), ids[k][i]) << moved << ": the same row";
                EXPECT_EQ(Edits(ids[k][i]), 1) << moved << ": its edit still pending";
                EXPECT_EQ(log.Count(FromUtf8(Notice(copies[k][i]))), 0) << copies[k][i];
            }
        }
    }
    EXPECT_EQ(log.Count("unsaved changes are gone"), told);
    ExpectCatalogIsTheDisk(now);

    // Each Title goes into the copy it was given to, and no other.
    SaveAll();
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < copies[k].size(); ++i) {
            const bool tie =
                std::count(c.centiseconds.begin(), c.centiseconds.end(), c.centiseconds[i]) > 1 && c.newNames;
            const std::string moved = album + "/d" + std::to_string(k) + "/" + target(k, i);
            EXPECT_EQ(TitleInFile(moved), tie ? std::string() : "Title of " + copies[k][i].substr(album.size() + 1))
                << moved;
        }
    }
}
