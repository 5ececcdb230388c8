// Real photos through the real readers and writer: JPEG, PNG and TIFF files
// tagged here by exiftool with line breaks, TABs, backslashes, keywords with
// commas, dates the local clocks skip or repeat and a file name with a line
// feed; the catalog is compared field by field with exiftool's own view of
// the file, and a save of one field leaves every other value as it was.
#include "MetaIoTestUtil.h"

#include <catalog/Folder.h>
#include <catalog/Paths.h>
#include <metadata/PicasaFaces.h>
#include <metadata/Properties.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/MetaReader.h>
#include <workers/MetaWriter.h>

#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace metaio_test;
using testing_support::MakeTempDir;
using testing_support::WriteFile;

namespace {

using TagValues = std::map<std::string, std::vector<std::string>>;

// The tags the catalog takes from a file, as exiftool names them.
const std::vector<std::string> kTags = {
    "-EXIF:XPTitle",         "-EXIF:XPComment",  "-EXIF:XPAuthor",    "-EXIF:Copyright", "-EXIF:Make",
    "-EXIF:Model",           "-EXIF:Software",   "-EXIF:DateTimeOriginal", "-EXIF:ModifyDate", "-EXIF:XPKeywords",
    "-IPTC:Keywords",        "-XMP:Subject",     "-File:ImageWidth",  "-File:ImageHeight", "-PNG:ImageWidth",
    "-PNG:ImageHeight",      "-EXIF:ImageWidth", "-EXIF:ImageHeight"};

const char* const kTitle = "line one\nline two";
const char* const kComment = "tab\there\r\nback\\slash \\n stays";
const char* const kAuthor = "Zo\xc3\xab O'Neil";

struct Photo {
    const char* name;
    wxBitmapType type;
    int width, height;
    const char* widthTag;  // where exiftool keeps the image's own size
};

class FidelityTest : public CatalogTest {
protected:
    void SetUp() override
    {
        if (metadata_test::Run({"exiftool", "-ver"}).exitCode != 0)
            GTEST_SKIP() << "exiftool is not installed";
        metadata_test::SetTimeZone("Europe/Berlin");
        CatalogTest::SetUp();
        wxInitAllImageHandlers();
        dir = MakeTempDir("real photos");
        // A Picasa face whose name holds a comma, on the JPEG.
        const std::string contacts = ToUtf8(GetXdgDataHome()) + "/Google/Picasa2/contacts";
        ASSERT_EQ(std::system(("mkdir -p '" + contacts + "'").c_str()), 0);
        WriteFile(contacts + "/contacts.xml", "<contacts><contact id=\"s1\" name=\"Smith, John\"/></contacts>\n");
        WriteFile(dir + "/.picasa.ini", "[photo.jpg]\nfaces=rect64(1),s1\n");
        PicasaFaces::Delete();
        PicasaFaces::Instance();
        folderId = AddFolder(dir);
    }

    std::string Make(const Photo& p)
    {
        const std::string path = dir + "/" + p.name;
        wxImage image(p.width, p.height);
        image.SetRGB(wxRect(0, 0, p.width, p.height), 120, 60, 200);
        EXPECT_TRUE(image.SaveFile(FromUtf8(path), p.type)) << p.name;
        // exiftool takes the values as arguments, no shell: line breaks and
        // all reach the file as they are.
        Tag(path, {std::string("-EXIF:XPTitle=") + kTitle, std::string("-EXIF:XPComment=") + kComment,
                   std::string("-EXIF:XPAuthor=") + kAuthor, "-EXIF:Copyright=\xc2\xa9 2021, Zo\xc3\xab",
                   "-EXIF:Make=Canon", "-EXIF:Model=Canon EOS 5D", "-EXIF:Software=Camera 1.0",
                   "-EXIF:DateTimeOriginal=2021:03:28 02:30:00", "-EXIF:ModifyDate=2021:10:31 02:30:00",
                   "-IPTC:Keywords=Smith, John", "-IPTC:Keywords=Holiday", "-IPTC:Keywords=a\\b",
                   "-XMP:Subject=Smith, John",
                   "-XMP:Subject=Holiday", "-XMP:Subject=a\\b", "-EXIF:XPKeywords=Holiday;Smith, John;a\\b",
                   "-codedcharacterset=utf8", "-m"});
        return path;
    }

    // One reader turn on this thread, with the real exiftool.
    void Read(const std::string& file)
    {
        ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(file)));
        Exec("update FileRead set time=time-1000;");
        ASSERT_EQ(ToUtf8(MetaReader::PickTask()), file);
        MetaReader::ProcessTask(FromUtf8(file));
        ASSERT_EQ(ReadStatus(file), FileRead::DONE);
    }

    // Compares the catalog's rows of the file with exiftool's view of it.
    void ExpectCatalogHolds(const Photo& p, const std::string& file, const TagValues& tags)
    {
        const int64_t id = FileId(file);
        ASSERT_GT(id, 0);
        const auto one = [&tags](const char* key) {
            auto it = tags.find(key);
            return it == tags.end() || it->second.empty() ? std::string("(missing)") : it->second[0];
        };
        EXPECT_EQ(Value(id, 0), p.name);
        EXPECT_EQ(Value(id, 43), one("EXIF:XPTitle"));
        EXPECT_EQ(Value(id, 46), one("EXIF:XPComment"));
        EXPECT_EQ(Value(id, 44), one("EXIF:XPAuthor"));
        EXPECT_EQ(Value(id, 45), one("EXIF:Copyright"));
        EXPECT_EQ(Value(id, 39), one("EXIF:Make"));
        EXPECT_EQ(Value(id, 40), one("EXIF:Model"));
        EXPECT_EQ(Value(id, 21), one("EXIF:Software"));
        EXPECT_EQ(Value(id, 43), kTitle);
        EXPECT_EQ(Value(id, 46), kComment);
        // The lists' items whole; XPKeywords adds none of their pieces.
        std::set<std::string> lists;
        for (const char* key : {"IPTC:Keywords", "XMP:Subject"})
            if (tags.count(key))
                lists.insert(tags.at(key).begin(), tags.at(key).end());
        std::vector<std::string> keywords = Values(id, 47);
        std::sort(keywords.begin(), keywords.end());
        EXPECT_EQ(keywords, std::vector<std::string>(lists.begin(), lists.end()));
        EXPECT_EQ(lists, (std::set<std::string>{"Holiday", "Smith, John", "a\\b"}));
        // The image's own size, whatever the format.
        EXPECT_EQ(Value(id, 22), one(p.widthTag));
        EXPECT_EQ(Value(id, 22), std::to_string(p.width));
        EXPECT_EQ(Value(id, 23), std::to_string(p.height));
        // Dates: the parts as the file has them, the main row the nearest
        // valid instant; the catalog gives the file's text back.
        EXPECT_EQ(Values(id, 10), std::vector<std::string>{"2"});
        EXPECT_EQ(Values(id, 11), std::vector<std::string>{"30"});
        EXPECT_EQ(Value(id, 5), "1616893200");
        EXPECT_EQ(Values(id, 18), std::vector<std::string>{"2"});
        EXPECT_EQ(Value(id, 13), "1635640200");
        const PropertiesPtr stored = MakeProperties();
        stored->ReadDb(id);
        EXPECT_EQ(ToUtf8(stored->Find(_("Time Taken"))->value->exifText), one("EXIF:DateTimeOriginal"));
        EXPECT_EQ(ToUtf8(stored->Find(_("Time Modified"))->value->exifText), one("EXIF:ModifyDate"));
        EXPECT_EQ(ToUtf8(stored->Find(_("Title"))->value->displayText), kTitle);
        // Nothing waits to be written: the face is one of the keywords already.
        EXPECT_TRUE(ChangedTypeIds(id).empty());
    }

    std::string dir;
    int64_t folderId = 0;
};

const Photo kPhotos[] = {
    {"photo.jpg", wxBITMAP_TYPE_JPEG, 24, 16, "File:ImageWidth"},
    {"line\nbreak.png", wxBITMAP_TYPE_PNG, 7, 5, "PNG:ImageWidth"},
    {"scan.tif", wxBITMAP_TYPE_TIF, 9, 6, "EXIF:ImageWidth"},
};

}  // namespace

TEST_F(FidelityTest, ReadTwiceAndSavedTheFileKeepsEveryValueTheCatalogShows)
{
    ExifToolProcessPool::Instance();
    for (const Photo& p : kPhotos) {
        SCOPED_TRACE(p.name);
        const std::string file = Make(p);
        const TagValues before = ExifValues(file, kTags);
        ASSERT_EQ(before.count("EXIF:XPTitle"), 1u);
        ASSERT_EQ(before.at("EXIF:XPTitle")[0], kTitle);

        Read(file);
        ExpectCatalogHolds(p, file, before);
        // Read again without a change: still nothing pending.
        Exec("update FileInfo set modification=0 where id=" + std::to_string(FileId(file)) + ";");
        Read(file);
        ExpectCatalogHolds(p, file, before);

        // An edit of one field, with the others pending unchanged as an edit of
        // several photos leaves them: the save writes the catalog's values back.
        const int64_t id = FileId(file);
        Exec("update FileProperty set value='Vistrel' where fileId=" + std::to_string(id) + " and typeId=21;");
        std::set<int> pending = {21};
        const PropertiesPtr fields = MakeProperties();
        for (const char* name : {"Title", "Comment", "Author", "Copyright", "Key Words", "Time Taken", "Time Modified"}) {
            const std::set<int> ids = fields->Find(_(name))->GetTypeIds();
            pending.insert(ids.begin(), ids.end());
        }
        Folder::ChangeFile(id, pending);
        Folder::RequestFileSave(id);
        int64_t picked = 0;
        std::set<int> typeIds;
        MetaWriter::PickTask(picked, typeIds);
        ASSERT_EQ(picked, id);
        MetaWriter::ProcessTask(picked, typeIds);
        EXPECT_EQ(SaveStatus(id), FileSave::DONE);
        EXPECT_TRUE(ChangedTypeIds(id).empty());

        TagValues after = ExifValues(file, kTags);
        EXPECT_EQ(after["EXIF:Software"], std::vector<std::string>{"Vistrel"});
        TagValues expected = before;
        expected["EXIF:Software"] = {"Vistrel"};
        // The keyword lists come back in the catalog's order.
        for (TagValues* v : {&after, &expected})
            for (const char* key : {"IPTC:Keywords", "XMP:Subject"})
                std::sort((*v)[key].begin(), (*v)[key].end());
        // XPKeywords is rebuilt from the set, which is the same keywords.
        EXPECT_EQ(after["EXIF:XPKeywords"], std::vector<std::string>{"Holiday;Smith, John;a\\b"});
        EXPECT_EQ(after, expected);

        Exec("update FileInfo set modification=0 where id=" + std::to_string(id) + ";");
        Read(file);
        ExpectCatalogHolds(p, file, after);
    }
}
