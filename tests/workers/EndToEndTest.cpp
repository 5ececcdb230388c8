// The main road with the real exiftool: an album of generated JPEGs is
// synchronised and read on the reader threads, an edit is written back by
// the writer thread, and later changes on disk are followed.
#include "MetaIoTestUtil.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/MetaReader.h>
#include <workers/MetaWriter.h>
#include <workers/ThreadSyncFolder.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <cstdio>
#include <sys/stat.h>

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
