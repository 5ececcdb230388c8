// The metadata model against the real exiftool: a JPEG made and tagged here is
// read with the model's read arguments, stored in the catalog, loaded back as
// the writer loads it, written into a blank JPEG and read again.
#include "MetadataTestUtil.h"

#include <metadata/Properties.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <sstream>

using metadata_test::InsertFolder;
using metadata_test::MakeJpeg;
using metadata_test::SetTimeZone;
using metadata_test::TypeOf;

namespace {

// Each test needs exiftool on the PATH and skips without it; the fixture fixes the time zone,
// opens the catalog and registers a temporary photo folder in FolderList.
class MetaModelExifTool : public metadata_test::CatalogTest {
protected:
    void SetUp() override
    {
        // When exec fails, the child exits with 127, so a missing exiftool gives a nonzero code
        // and the test skips instead of failing.
        if (metadata_test::Run({"exiftool", "-ver"}).exitCode != 0)
            GTEST_SKIP() << "exiftool is not installed";
        // Local dates in a zone with daylight saving.
        SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
        CatalogTest::SetUp();
        dir = testing_support::MakeTempDir("photos");
        folderId = InsertFolder(dir);
    }

    // Runs exiftool on an argument file (one argument a line, UTF-8).
    metadata_test::ProcessResult ExifTool(const std::string& args)
    {
        // The argument file sits one level above the photo folder, so it is not among the folder's
        // files.
        const std::string argsFile = dir + "/../args.txt";
        testing_support::WriteFile(argsFile, args);
        return metadata_test::Run({"exiftool", "-@", argsFile});
    }

    TagValueMap Read(const std::string& path)
    {
        // The model's own read options and arguments shape the reply that Properties parses, and
        // the path is the last argument.
        const auto r = ExifTool(ToUtf8(Properties::GetReadOptions() + Properties::GetReadArgs()) + path + "\n");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        TagValueMap reply;
        size_t start = 0;
        // Splits stdout into lines and feeds each one to AddReplyLine; a last line without a
        // trailing newline is still taken whole.
        while (start < r.out.size()) {
            size_t end = r.out.find('\n', start);
            if (end == std::string::npos)
                end = r.out.size();
            Properties::AddReplyLine(FromUtf8(r.out.substr(start, end - start)), reply);
            start = end + 1;
        }
        return reply;
    }

    std::string Tag(const std::string& name, const std::string& assignments)
    {
        const std::string path = dir + "/" + name;
        MakeJpeg(path);
        // -codedcharacterset=utf8 marks IPTC strings as UTF-8, so non-ASCII texts read back
        // unchanged.
        const auto r = ExifTool("-overwrite_original\n" + assignments + "-codedcharacterset=utf8\n" + path + "\n");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return path;
    }

    static wxString Field(const PropertiesPtr& p, const char* name) { return p->Find(name)->value->exifText; }

    std::string dir;
    int64_t folderId = 0;
};

const char* const kTitle = "He said \"hi\" \xe2\x80\x94 it's \xc3\x9cn\xc3\xaf\x63\xc3\xb6\x64\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac";

// The assignments cover a date with a +08:00 offset, a ModifyDate at 02:30 on 28 October 2012, an
// hour that repeats when the CET-1CEST rule ends summer time, the fraction -4/3, texts that look
// like numbers (007, 1.50, 1e3), and keywords spread over EXIF, IPTC and XMP with overlaps.
const char* const kTags =
    "-EXIF:DateTimeOriginal=2012:06:26 14:05:09+08:00\n"
    "-EXIF:ModifyDate=2012:10:28 02:30:00\n"
    "-EXIF:ExposureCompensation=-4/3\n"
    "-EXIF:ExposureTime=1/250\n"
    "-EXIF:FNumber=2.8\n"
    "-EXIF:ISO=200\n"
    "-EXIF:FocalLength=50\n"
    "-EXIF:FocalLengthIn35mmFormat=75\n"
    "-EXIF:Flash=Fired\n"
    "-EXIF:MeteringMode=Spot\n"
    "-EXIF:Make=Canon\n"
    "-EXIF:Model=Canon EOS 5D\n"
    "-EXIF:Software=007\n"
    "-EXIF:Copyright=1.50\n"
    "-EXIF:XPAuthor=Zo\xc3\xab O'Neil\n"
    "-EXIF:XPComment=1e3\n"
    "-EXIF:XPKeywords=Places:Paris;sky\n"
    "-IPTC:Keywords=sky\n"
    "-IPTC:Keywords=People:Ann\n"
    "-XMP:Subject=sea\n"
    "-XMP:Subject=Places:Paris\n"
    "-EXIF:GPSLatitude=48.8566\n"
    "-EXIF:GPSLatitudeRef=N\n"
    "-EXIF:GPSLongitude=2.3522\n"
    "-EXIF:GPSLongitudeRef=E\n";

// Fields ExifTool can write back (the others are composites or file facts).
const char* const kWritable[] = {"Time Taken", "Time Modified", "Software", "ISO", "Flash",
                                 "Exposure Compensation", "Metering Mode", "Focal Length", "Make", "Model",
                                 "Title", "Author", "Copyright", "Comment", "Key Words", "GPS Position"};

}  // namespace

TEST_F(MetaModelExifTool, ReplyToCatalogToWriteRecordsAndBack)
{
    const std::string src = Tag("tagged.jpg", kTags + std::string("-EXIF:XPTitle=") + kTitle + "\n");
    const wxFileName srcFile(FromUtf8(src));

    // Reply -> fields.
    auto props = MakeProperties();
    props->ReadExif(srcFile, Read(src));
    // The +08:00 offset is dropped from the field text.
    EXPECT_EQ(Field(props, "Time Taken"), "2012:06:26 14:05:09");
    EXPECT_EQ(Field(props, "Time Modified"), "2012:10:28 02:30:00");
    EXPECT_EQ(Field(props, "Exposure Compensation"), "-4/3");
    // The field keeps the fraction, while its catalog text is the decimal -1.333333333333.
    EXPECT_EQ(props->Find("Exposure Compensation")->value->dbText, "-1.333333333333");
    EXPECT_EQ(Field(props, "Shutter Speed"), "1/250");
    EXPECT_EQ(Field(props, "Aperture"), "2.8");
    EXPECT_EQ(props->Find("Focal Length 35mm")->value->dbText, "75.0");
    EXPECT_EQ(Field(props, "Title"), FromUtf8(kTitle));
    EXPECT_EQ(Field(props, "Author"), FromUtf8("Zo\xc3\xab O'Neil"));
    // Keywords from XPKeywords, IPTC and XMP merge into one sorted list without duplicates, so sky
    // and Places:Paris appear once.
    EXPECT_EQ(Field(props, "Key Words"), "People:Ann,Places:Paris,sea,sky");
    // Merging keywords on read does not mark the field changed.
    EXPECT_FALSE(props->Find("Key Words")->changed);
    EXPECT_FALSE(Field(props, "GPS Position").empty());

    // Fields -> catalog rows, numbers as numbers and texts byte-exact.
    props->folderId = folderId;
    props->WriteDb();
    const int64_t id = props->fileId;
    ASSERT_GT(id, 0);
    // Expected SQLite storage class of the first row of each type id after WriteDb.
    const std::pair<int, const char*> storage[] = {
        {0, "text"},     {2, "integer"},  {3, "integer"}, {5, "integer"}, {6, "integer"}, {9, "integer"},
        {13, "integer"}, {21, "text"},    {22, "integer"}, {26, "real"},  {27, "real"},   {28, "integer"},
        {30, "text"},    {33, "real"},    {36, "integer"}, {37, "integer"}, {39, "text"}, {43, "text"},
        {45, "text"},    {46, "text"},    {47, "text"},    {48, "text"}};
    for (const auto& s : storage)
        EXPECT_EQ(TypeOf(id, s.first), s.second) << "type id " << s.first;
    {
        CppSQLite3Query q = GetDb().execQuery("select typeId,value from FileProperty where fileId=" +
                                              std::to_string(id) + " and typeId in (21,45,46,27,33);");
        std::map<int, std::string> texts;
        for (; !q.eof(); q.nextRow())
            texts[q.getIntField(0)] = q.getStringField(1);
        // Texts that look like numbers stay byte-exact text, while 1/250 is stored as the real
        // 0.004 and -4/3 as -1.333333333333.
        EXPECT_EQ(texts[21], "007");
        EXPECT_EQ(texts[45], "1.50");
        EXPECT_EQ(texts[46], "1e3");
        EXPECT_EQ(texts[27], "0.004");
        EXPECT_EQ(texts[33], "-1.333333333333");
    }

    // Catalog -> write records, as the writer loads a file with pending changes
    // of every stored field.
    std::set<int> typeIds;
    {
        CppSQLite3Query q =
            GetDb().execQuery("select distinct typeId from FileProperty where fileId=" + std::to_string(id) + ";");
        for (; !q.eof(); q.nextRow())
            typeIds.insert(q.getIntField(0));
    }
    auto stored = MakeProperties();
    // Loads every stored type id as the writer does, then marks every field changed so that
    // WriteExif emits records for all of them.
    stored->ReadDbPartial(id, typeIds);
    EXPECT_EQ(stored->file.GetFullPath(), srcFile.GetFullPath());
    stored->SetChanged(true);
    const TagValueList records = stored->WriteExif();
    // -m lets exiftool go on past minor errors, and -overwrite_original_in_place rewrites the file
    // without keeping a backup copy.
    std::string args = "-fast\n-m\n-overwrite_original_in_place\n";
    for (const auto& r : records)
        args += ToUtf8(FormatTagArg(r.first) + "=" + r.second) + "\n";
    EXPECT_NE(args.find("-EXIF:ExposureCompensation=-4/3\n"), std::string::npos);
    // A list field is first written empty, which deletes the tag, and only then is each item
    // added; with the order reversed, the items would be wiped.
    EXPECT_NE(args.find("-IPTC:Keywords=\n-XMP:Subject=\n-IPTC:Keywords=People:Ann\n"), std::string::npos);

    // Write records -> exiftool, into a blank image.
    const std::string dst = dir + "/blank.jpg";
    MakeJpeg(dst);
    const auto written = ExifTool(args + "-codedcharacterset=utf8\n" + dst + "\n");
    std::istringstream reply(written.out);
    std::string updated;
    reply >> updated;
    // exiftool's summary starts with the number of files updated, so its first word must be 1.
    EXPECT_EQ(updated, "1") << written.out << written.err;

    // Re-read: the same values.
    auto again = MakeProperties();
    again->ReadExif(wxFileName(FromUtf8(dst)), Read(dst));
    // Only fields that exiftool can write back are compared, and they are compared by value rather
    // than by text.
    for (const char* name : kWritable) {
        auto before = props->Find(name);
        auto after = again->Find(name);
        ASSERT_TRUE(before && after) << name;
        EXPECT_TRUE(after->loaded) << name;
        EXPECT_TRUE(after->value->IsEqual(before->value))
            << name << ": " << ToUtf8(before->value->exifText) << " / " << ToUtf8(after->value->exifText);
    }
}

TEST_F(MetaModelExifTool, ZeroDatesAndPositiveFractionsFromARealReply)
{
    // #= writes the zero date raw, without exiftool's date conversion, and +2/3 carries an
    // explicit plus sign.
    const std::string src = Tag("zero.jpg",
                                "-EXIF:DateTimeOriginal#=0000:00:00 00:00:00\n"
                                "-EXIF:ModifyDate=2012:03:25 01:30:00\n"
                                "-EXIF:ExposureCompensation=+2/3\n"
                                "-EXIF:ExposureTime=1/15\n");
    const TagValueMap reply = Read(src);
    const wxString* zero = FindTagValue(reply, TagKey("EXIF", "DateTimeOriginal"));
    ASSERT_TRUE(zero);
    EXPECT_EQ(*zero, "0000:00:00 00:00:00");

    auto props = MakeProperties();
    props->ReadExif(wxFileName(FromUtf8(src)), reply);
    // The zero date is not loaded, so WriteDb stores no rows for type ids 5 and 6, while the valid
    // ModifyDate gets an integer row.
    EXPECT_FALSE(props->Find("Time Taken")->loaded);
    EXPECT_TRUE(props->Find("Time Modified")->loaded);
    props->folderId = folderId;
    props->WriteDb();
    EXPECT_EQ(TypeOf(props->fileId, 5), "");
    EXPECT_EQ(TypeOf(props->fileId, 6), "");
    EXPECT_EQ(TypeOf(props->fileId, 13), "integer");

    auto back = MakeProperties();
    back->ReadDb(props->fileId);
    // The plus sign is dropped from the field text.
    EXPECT_EQ(Field(back, "Exposure Compensation"), "2/3");
    EXPECT_EQ(Field(back, "Shutter Speed"), "1/15");
    EXPECT_FALSE(back->Find("Time Taken")->loaded);
    EXPECT_EQ(Field(back, "Time Modified"), "2012:03:25 01:30:00");

    // ExifTool takes the fraction texts back as the same values.
    const std::string dst = dir + "/blank.jpg";
    MakeJpeg(dst);
    const auto written =
        ExifTool("-m\n-overwrite_original_in_place\n-EXIF:ExposureCompensation=" +
                 ToUtf8(Field(back, "Exposure Compensation")) + "\n-EXIF:ModifyDate=" +
                 ToUtf8(Field(back, "Time Modified")) + "\n" + dst + "\n");
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const TagValueMap reread = Read(dst);
    // exiftool reads the unsigned 2/3 back as +2/3, the value first written.
    EXPECT_EQ(*FindTagValue(reread, TagKey("EXIF", "ExposureCompensation")), "+2/3");
    EXPECT_EQ(*FindTagValue(reread, TagKey("EXIF", "ModifyDate")), "2012:03:25 01:30:00");
}
