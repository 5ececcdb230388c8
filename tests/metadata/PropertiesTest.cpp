// All fields of one file: read arguments, lookups, and the full and partial
// stores on a real catalog with real files.
#include "MetadataTestUtil.h"

#include <metadata/Properties.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <utime.h>

using metadata_test::CatalogTest;
using metadata_test::InsertFolder;
using metadata_test::Reply;
using metadata_test::Rows;
using metadata_test::U;
using metadata_test::SetTimeZone;
using metadata_test::TypeOf;
using testing_support::LogCapture;

// Runs the store tests on a freshly opened catalog.
class MetaModelStore : public CatalogTest {};

namespace {


// Returns -999 when the query yields no row, so an empty result never passes for a count of 0.
int64_t Scalar64(const std::string& sql)
{
    CppSQLite3Query q = GetDb().execQuery(sql);
    return q.eof() ? -999 : q.getInt64Field(0);
}

void SetMTime(const std::string& path, time_t t)
{
    struct utimbuf times = {t, t};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// The type ids of Rows in rowid order, which is the order the store inserted them.
std::vector<int> TypeIds(int64_t fileId)
{
    std::vector<int> ids;
    for (const auto& r : Rows(fileId))
        ids.push_back(r.first);
    return ids;
}

// A folder row and a file in it.
struct Fixture {
    // The directory holds the file, and folderId is the FolderList row of that directory.
    std::string dir;
    std::string path;
    int64_t folderId;
    wxFileName file() const { return wxFileName(U(path.c_str())); }
};

// Each call makes a new temporary parent, so the same folder names can be used in several tests.
// The file holds the 10 bytes "jpeg bytes", which is where a File Size of 10 comes from.
Fixture MakeFile(const std::string& dirName, const std::string& fileName)
{
    Fixture f;
    f.dir = testing_support::MakeTempDir("p") + "/" + dirName;
    mkdir(f.dir.c_str(), 0755);
    f.path = f.dir + "/" + fileName;
    testing_support::WriteFile(f.path, "jpeg bytes");
    // A full store needs this folder row to write anything.
    f.folderId = InsertFolder(f.dir);
    return f;
}

}  // namespace

TEST(MetaModelProperties, ReadArgumentsAreTheThirtyFourTagLines)
{
    // The image size serves width and height: asked once.
    EXPECT_EQ(Properties::GetReadArgs(),
              "-File:FileType\n-EXIF:DateTimeOriginal\n-EXIF:ModifyDate\n-EXIF:Software\n-File:ImageWidth\n"
              "-Composite:ImageSize\n-File:ImageHeight\n-MakerNotes:Quality\n-MakerNotes:PictureStyle\n-Composite:Aperture\n"
              "-Composite:ShutterSpeed\n-EXIF:ISO\n-MakerNotes:WhiteBalance\n-*:Flash\n-EXIF:ExposureProgram\n"
              "-EXIF:ExposureMode\n-EXIF:ExposureCompensation\n-*:MeteringMode\n-MakerNotes:FocusMode\n"
              "-EXIF:FocalLength\n-Composite:FocalLength35efl\n-MakerNotes:CameraOrientation\n-EXIF:Make\n"
              "-EXIF:Model\n-MakerNotes:SerialNumber\n-Composite:LensID\n-EXIF:XPTitle\n-EXIF:XPAuthor\n"
              "-EXIF:Copyright\n-EXIF:XPComment\n-EXIF:XPKeywords\n-IPTC:Keywords\n-XMP:Subject\n"
              "-Composite:GPSPosition\n");
    // -sep is followed by its own line, the separator that list values are joined with.
    EXPECT_EQ(Properties::GetReadOptions(), wxString("-fast\n-m\n-G\n-t\n-s\n-ec\n-sep\n\x1f\n"));
}

// Eight threads make the first calls together, and each must get the same argument text and the
// Lens id 42.
TEST(MetaModelProperties, KeptTablesAreBuiltOnceUnderConcurrentFirstCalls)
{
    std::vector<wxString> args(8);
    std::vector<int> ids(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            args[i] = Properties::GetReadArgs();
            ids[i] = Properties::TypeIdFromName("Lens");
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(args[i], args[0]);
        EXPECT_EQ(ids[i], 42);
    }
    // 34 line ends, one per tag line.
    EXPECT_EQ(args[0].Freq('\n'), 34);
}

TEST(MetaModelProperties, ReplyLinesOfThreeTabSeparatedPiecesAreTaken)
{
    // Each line is split at TABs into group, tag and value; the value is unescaped and loses its
    // trailing blanks. "EXIF\tArtist\t\t" is the only form here that gives an empty value.
    // "EXIF\tCopyright\t" has too few pieces, and "EXIF\tMake\tA\tB" has too many, so both are
    // ignored.
    struct Case {
        const char* line;
        const char* group;  // nullptr: the line is ignored
        const char* tag;
        const char* value;
    } cases[] = {
        {"EXIF\tModel\tCanon EOS 5D", "EXIF", "Model", "Canon EOS 5D"},
        {"EXIF\tXPComment\tone\\ttwo\\nthree", "EXIF", "XPComment", "one\ttwo\nthree"},  // escaped TAB, line feed
        {"EXIF\tXPTitle\tpadded  ", "EXIF", "XPTitle", "padded"},
        {"XMP\tTitle\t\xe4\xbd\xa0\xe5\xa5\xbd \xc3\xa9t\xc3\xa9", "XMP", "Title", "\xe4\xbd\xa0\xe5\xa5\xbd \xc3\xa9t\xc3\xa9"},
        {"\t\tvalue", "", "", "value"},
        {"EXIF\t\tvalue", "EXIF", "", "value"},
        // One TAB more at the end leaves three pieces; an empty value only so.
        {"EXIF\tSoftware\tv1\t", "EXIF", "Software", "v1"},
        {"EXIF\tArtist\t\t", "EXIF", "Artist", ""},
        {"EXIF\tCopyright\t", nullptr, nullptr, nullptr},
        {"EXIF\tMake\tA\tB", nullptr, nullptr, nullptr},
        {"EXIF\tLensID\tA\t\t", nullptr, nullptr, nullptr},
        {"EXIF\tISO", nullptr, nullptr, nullptr},
        {"no tab at all", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TagValueMap reply;
        Properties::AddReplyLine(U(c.line), reply);
        // A null group marks a line that must leave the map empty.
        if (!c.group) {
            EXPECT_TRUE(reply.empty());
            continue;
        }
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(reply.begin()->first, TagKey(U(c.group), U(c.tag)));
        EXPECT_EQ(reply.begin()->second, U(c.value));
    }
    // The first value of a key stays; the same tag in another group is another key.
    TagValueMap reply;
    // The second line repeats EXIF:Make, so "first" stays and "second" is dropped. MakerNotes:Make
    // is a separate key.
    for (const char* line : {"EXIF\tMake\tfirst", "EXIF\tMake\tsecond\\n", "MakerNotes\tMake\tother"})
        Properties::AddReplyLine(U(line), reply);
    EXPECT_EQ(reply.size(), 2u);
    EXPECT_EQ(*FindTagValue(reply, TagKey("EXIF", "Make")), "first");
    // The wildcard group finds Make in any group; with both entries present it returns the EXIF
    // value.
    EXPECT_EQ(*FindTagValue(reply, TagKey("*", "Make")), "first");
    EXPECT_EQ(*FindTagValue(reply, TagKey("MakerNotes", "Make")), "other");
}

TEST(MetaModelProperties, NamesAndLookups)
{
    // Thirty-five names against 34 read lines. The four file-system fields ask for no tag, which
    // leaves 31. Key Words asks for three tags, adding 2, and the shared image size adds 1.
    const std::vector<wxString> expected = {
        "File Name", "Path", "File Size", "Readonly", "File Type", "Time Taken", "Time Modified", "Software",
        "Width", "Height", "Quality", "Style", "Aperture", "Shutter Speed", "ISO", "White Balance", "Flash",
        "Exposure program", "Exposure Mode", "Exposure Compensation", "Metering Mode", "Focus Mode",
        "Focal Length", "Focal Length 35mm", "Camera Orientation", "Make", "Model", "Serial", "Lens", "Title",
        "Author", "Copyright", "Comment", "Key Words", "GPS Position"};
    EXPECT_EQ(Properties::GetNames(), expected);

    auto props = MakeProperties();
    // A fresh object has no folder. With -1, a full store writes nothing, as
    // FullStoreWithoutAFolderWritesNothing shows.
    EXPECT_EQ(props->folderId, -1);
    EXPECT_EQ(props->categories.size(), 5u);
    EXPECT_EQ(props->categories[2]->name, "Shooting");
    for (const wxString& name : expected) {
        auto p = props->Find(name);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(Properties::TypeIdFromName(name), p->GetTypeId());
    }
    // Lookups are exact: a different case, or a prefix of "Camera Orientation", finds nothing.
    EXPECT_FALSE(props->Find("title"));
    EXPECT_FALSE(props->Find("Camera"));
    EXPECT_EQ(Properties::TypeIdFromName("Key Words"), 47);
    EXPECT_EQ(Properties::TypeIdFromName("Time Modified"), 13);
    // An unknown name gives 0.
    EXPECT_EQ(Properties::TypeIdFromName("no such field"), 0);
}

TEST(MetaModelProperties, SetChangedTouchesOnlyLoadedFields)
{
    auto props = MakeProperties();
    // The path does not exist, yet File Name still loads from it, as its changed flag after
    // SetChanged shows.
    props->ReadExif(wxFileName("/nowhere/x.jpg"), Reply({{"EXIF", "Make", "Canon"}}));
    props->SetChanged(true);
    EXPECT_TRUE(props->Find("Make")->changed);
    EXPECT_TRUE(props->Find("File Name")->changed);
    // Model got no tag, so it is not loaded and stays unchanged.
    EXPECT_FALSE(props->Find("Model")->changed);
    // File-system fields never produce records.
    const TagValueList records = props->WriteExif();
    // File Name is changed too but yields no record, so only Make is written.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(FormatTagArg(records[0].first) + "=" + records[0].second, "-EXIF:Make=Canon");
}

TEST_F(MetaModelStore, FullStoreOfANewFileCreatesItsRowAndCountsIt)
{
    // UTC, so the stored date rows do not depend on the machine's zone.
    SetTimeZone("UTC0");
    // Quotes in the folder and file names check the SQL that is built from them.
    const Fixture f = MakeFile("O'Brien", "it's.jpg");
    SetMTime(f.path, 1300000000);
    auto props = MakeProperties();
    props->ReadExif(f.file(), Reply({{"EXIF", "XPTitle", "It's \"quoted\""},
                                    {"EXIF", "DateTimeOriginal", "2012:06:26 14:05:09"},
                                    {"EXIF", "Make", "Canon"},
                                    {"IPTC", "Keywords", ToUtf8(metadata_test::List("sea|sky")).c_str()}}));
    props->folderId = f.folderId;
    props->WriteDb();
    ASSERT_GT(props->fileId, 0);
    EXPECT_EQ(Scalar64("select count(*) from FileInfo;"), 1);
    EXPECT_EQ(Scalar64("select modification from FileInfo where id=" + std::to_string(props->fileId)), 1300000000);
    EXPECT_EQ(Scalar64("select picNumThis from FolderList where id=" + std::to_string(f.folderId)), 1);
    // Rows follow the fields. First come rows 0 to 3, then the seven date parts 6 to 12 before the
    // main date row 5. After them come Make 39, Title 43, and one 47 row per keyword.
    EXPECT_EQ(TypeIds(props->fileId),
              (std::vector<int>{0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 5, 39, 43, 47, 47}));
    // The name is stored as text, the size and type id 3 as integers.
    EXPECT_EQ(TypeOf(props->fileId, 0), "text");
    EXPECT_EQ(TypeOf(props->fileId, 2), "integer");
    EXPECT_EQ(TypeOf(props->fileId, 3), "integer");
    // Index 13 is the title, after the four first rows, the seven date parts, the main date and
    // Make.
    EXPECT_EQ(Rows(props->fileId)[13].second, "It's \"quoted\"");

    // Read back into a new object; the file is rebuilt from the rows.
    auto back = MakeProperties();
    back->ReadDb(props->fileId);
    // The file is rebuilt from the stored name and path rows.
    EXPECT_EQ(back->file.GetFullPath(), f.file().GetFullPath());
    EXPECT_EQ(back->Find("Title")->value->displayText, "It's \"quoted\"");
    EXPECT_EQ(back->Find("Key Words")->value->displayText, "sea,sky");
    EXPECT_EQ(back->Find("Time Taken")->value->exifText, "2012:06:26 14:05:09");
    // The 10 bytes that MakeFile wrote.
    EXPECT_EQ(back->Find("File Size")->value->dbText, "10");
    // Model was never read, so it has no row and stays unloaded.
    EXPECT_FALSE(back->Find("Model")->loaded);
}

TEST_F(MetaModelStore, FullStoreOfAKnownFileReplacesAllItsRows)
{
    const Fixture f = MakeFile("album", "a.jpg");
    auto first = MakeProperties();
    first->ReadExif(f.file(), Reply({{"EXIF", "XPTitle", "old"}, {"EXIF", "Make", "Canon"}}));
    first->folderId = f.folderId;
    first->WriteDb();
    const int64_t id = first->fileId;

    // A new time on the same file, so the second store must update modification.
    SetMTime(f.path, 1400000000);
    auto second = MakeProperties();
    second->ReadExif(f.file(), Reply({{"EXIF", "Make", "Nikon"}}));
    second->folderId = f.folderId;
    second->WriteDb();
    // The second store finds the file's existing row and keeps its id, without counting the file
    // in the folder again.
    EXPECT_EQ(second->fileId, id);
    EXPECT_EQ(Scalar64("select count(*) from FileInfo;"), 1);
    EXPECT_EQ(Scalar64("select picNumThis from FolderList where id=" + std::to_string(f.folderId)), 1);
    EXPECT_EQ(Scalar64("select modification from FileInfo where id=" + std::to_string(id)), 1400000000);
    // The old title row is gone because the second reply had no title; only the first four rows
    // and Make remain.
    EXPECT_EQ(TypeIds(id), (std::vector<int>{0, 1, 2, 3, 39}));
    EXPECT_EQ(Rows(id).back().second, "Nikon");
}

TEST_F(MetaModelStore, FullStoreWithoutAFolderWritesNothing)
{
    const Fixture f = MakeFile("album", "a.jpg");
    auto props = MakeProperties();
    props->ReadExif(f.file(), Reply({{"EXIF", "Make", "Canon"}}));
    LogCapture log;
    // folderId is still -1 here.
    props->WriteDb();
    EXPECT_EQ(Scalar64("select count(*) from FileInfo;"), 0);
    EXPECT_EQ(Scalar64("select count(*) from FileProperty;"), 0);
    // One error is logged, and neither table gains a row.
    EXPECT_EQ(log.Count("Properties::WriteDb", wxLOG_Error), 1);
}

TEST_F(MetaModelStore, PartialStoreRewritesOnlyTheNamedFields)
{
    const Fixture f = MakeFile("album", "a.jpg");
    auto props = MakeProperties();
    props->ReadExif(f.file(), Reply({{"EXIF", "XPTitle", "kept"}, {"EXIF", "Make", "Canon"}}));
    props->folderId = f.folderId;
    props->WriteDb();
    const int64_t id = props->fileId;

    // The writer's road: the file grew on disk and got a new time.
    testing_support::WriteFile(f.path, "a longer jpeg body");
    SetMTime(f.path, 1500000000);
    auto partial = MakeProperties();
    // Reads the file's name and path from its rows, plus the Title field only.
    partial->ReadDbPartial(id, {43});
    // File Size is re-read from disk, so it holds 18.
    partial->Find("File Size")->ReadExif(partial->file, TagValueMap());
    partial->Find("Make")->loaded = false;  // a named field that is not loaded deletes nothing
    // "nonsense" names no field and is skipped.
    partial->WriteDb(std::vector<wxString>{"File Size", "Make", "nonsense"});
    EXPECT_EQ(partial->fileId, id);
    EXPECT_EQ(Scalar64("select value from FileProperty where typeId=2 and fileId=" + std::to_string(id)), 18);
    // Still one size row: the old one was replaced, not added to.
    EXPECT_EQ(Scalar64("select count(*) from FileProperty where typeId=2;"), 1);
    // The Make row survives, because the named Make field is not loaded.
    EXPECT_EQ(Scalar64("select count(*) from FileProperty where typeId=39;"), 1);
    EXPECT_EQ(Scalar64("select count(*) from FileProperty where typeId=43;"), 1);
    // The partial store refreshes modification from the file's new time.
    EXPECT_EQ(Scalar64("select modification from FileInfo where id=" + std::to_string(id)), 1500000000);
}

TEST_F(MetaModelStore, PartialStoreOfAnUncataloguedFileWritesNothing)
{
    const Fixture f = MakeFile("album", "a.jpg");
    auto props = MakeProperties();
    props->ReadExif(f.file(), TagValueMap());
    props->folderId = f.folderId;
    // A partial store needs an existing FileInfo row. Without one it writes nothing and does not
    // count the file in its folder.
    props->WriteDb(std::vector<wxString>{"File Size"});
    EXPECT_EQ(Scalar64("select count(*) from FileInfo;"), 0);
    EXPECT_EQ(Scalar64("select count(*) from FileProperty;"), 0);
    EXPECT_EQ(Scalar64("select picNumThis from FolderList where id=" + std::to_string(f.folderId)), 0);
}

TEST_F(MetaModelStore, PartialReadLoadsTheNamedFieldsEvenWithoutRows)
{
    const Fixture f = MakeFile("album", "a.jpg");
    auto props = MakeProperties();
    props->ReadExif(f.file(), Reply({{"EXIF", "Make", "Canon"}, {"EXIF", "DateTimeOriginal", "2012:06:26 14:05:09"}}));
    props->folderId = f.folderId;
    props->WriteDb();

    auto partial = MakeProperties();
    // Type ids 5 to 12 are the date rows, and 43 is the title.
    partial->ReadDbPartial(props->fileId, {5, 6, 7, 8, 9, 10, 11, 12, 43});
    EXPECT_EQ(partial->file.GetFullPath(), f.file().GetFullPath());
    EXPECT_TRUE(partial->Find("File Name")->loaded);
    EXPECT_TRUE(partial->Find("Path")->loaded);
    EXPECT_TRUE(partial->Find("Title")->loaded);
    // Title had no row, since the reply held no title, but a named field loads anyway, with empty
    // text.
    EXPECT_TRUE(partial->Find("Title")->value->exifText.empty());
    EXPECT_TRUE(partial->Find("Time Taken")->loaded);
    // Make has a row but was not named.
    EXPECT_FALSE(partial->Find("Make")->loaded);
    EXPECT_FALSE(partial->Find("File Size")->loaded);
    partial->SetChanged(true);
    std::string records;
    for (const auto& r : partial->WriteExif())
        records += ToUtf8(FormatTagArg(r.first) + "=" + r.second) + "\n";
    // Only loaded fields give records, and the empty title becomes a record that clears the tag.
    EXPECT_EQ(records, "-EXIF:DateTimeOriginal=2012:06:26 14:05:09\n-EXIF:XPTitle=\n");
}

TEST_F(MetaModelStore, ReadDbKeepsTheStoredFileNameOfAVanishedFile)
{
    const Fixture f = MakeFile("album", "gone.jpg");
    auto props = MakeProperties();
    props->ReadExif(f.file(), TagValueMap());
    props->folderId = f.folderId;
    props->WriteDb();
    ASSERT_EQ(unlink(f.path.c_str()), 0);
    auto back = MakeProperties();
    back->ReadDb(props->fileId);
    EXPECT_EQ(back->fileId, props->fileId);
    // The path comes from the stored rows, not from the disk.
    EXPECT_EQ(ToUtf8(back->file.GetFullPath()), f.path);

    // A store of a file gone from disk keeps its row with modification 0.
    back->WriteDb(std::vector<wxString>{"Path"});
    // The file is missing, so modification is written as 0 and the row stays.
    EXPECT_EQ(Scalar64("select modification from FileInfo where id=" + std::to_string(props->fileId)), 0);
}

TEST_F(MetaModelStore, ReadFailureLeavesEverythingEmpty)
{
    // Dropping the table makes every property query fail.
    GetDb().execDML("drop table FileProperty;");
    LogCapture log;
    auto props = MakeProperties();
    props->ReadDb(1);
    props->ReadDbPartial(1, {43});
    // The colon keeps this count from also matching the ReadDbPartial message.
    EXPECT_EQ(log.Count("Properties::ReadDb:", wxLOG_Error), 1);
    EXPECT_EQ(log.Count("Properties::ReadDbPartial", wxLOG_Error), 1);
    EXPECT_FALSE(props->Find("Title")->loaded);
    EXPECT_FALSE(props->Find("File Name")->loaded);
    // The file stays empty, because its name rows could not be read.
    EXPECT_TRUE(props->file.GetFullPath().empty());
}
