// An album read by the reader pool with the real exiftool, compared row by
// row (value types included) with the catalog rows these photos have always
// given: how the readers and their store do the work may change, what they
// store may not.
#include "MetaIoTestUtil.h"

#include <catalog/Folder.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/MetaReader.h>

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

using namespace metaio_test;
using testing_support::MakeTempDir;
using testing_support::PumpEventsUntil;

namespace {

struct Photo {
    const char* name;
    std::vector<std::string> tags;
};

const std::vector<Photo> kPhotos = {
    {"2019/a.jpg",
     {"-EXIF:Make=Canon", "-EXIF:Model=Canon EOS 5D Mark IV", "-EXIF:LensModel=EF24-105mm f/4L IS USM",
      "-EXIF:DateTimeOriginal=2019:07:14 09:30:05", "-EXIF:ModifyDate=2019:07:15 10:00:00",
      "-EXIF:Software=Firmware 1.2", "-EXIF:FNumber=4", "-EXIF:ExposureTime=1/125", "-EXIF:ISO=400",
      "-EXIF:ExposureCompensation=-1/3", "-EXIF:ExposureProgram#=3", "-EXIF:MeteringMode#=5", "-EXIF:Flash#=16",
      "-EXIF:FocalLength=50", "-EXIF:XPTitle=It's \xc3\xa9t\xc3\xa9", "-EXIF:XPAuthor=Ann",
      "-EXIF:Copyright=(c) 2019 Ann", "-EXIF:XPComment=Line one", "-GPSLatitude=41.9", "-GPSLatitudeRef=N",
      "-GPSLongitude=12.5", "-GPSLongitudeRef=E", "-XMP:Subject=Places:Italy:Rome,People:Family",
      "-IPTC:Keywords=Places:Italy:Rome"}},
    {"2019/b.jpg",
     {"-EXIF:Make=NIKON CORPORATION", "-EXIF:Model=NIKON D750", "-EXIF:DateTimeOriginal=2019:12:31 23:59:59",
      "-EXIF:FNumber=2.8", "-EXIF:ExposureTime=0.5", "-EXIF:ISO=6400", "-EXIF:FocalLength=24.5",
      "-EXIF:XPKeywords=Food;Events:Birthday"}},
    {"2020/c.jpg", {"-EXIF:Make=Apple", "-EXIF:Model=iPhone 12", "-EXIF:DateTimeOriginal=2020:02:29 12:00:00",
                    "-EXIF:XPTitle=100%_done", "-IPTC:Keywords=a,b"}},
    {"2020/d.jpg", {}},
};

// The catalog as text, independent of ids, folder and times: folders, then
// per file (by name) its modification test and its rows in store order with
// SQLite's own quoting of each value.
std::string Dump(const std::string& dir)
{
    std::ostringstream out;
    // Every occurrence of the temporary directory becomes <album>, so the dump reads the same on
    // every run.
    const auto local = [&](std::string s) {
        for (size_t at = s.find(dir); at != std::string::npos; at = s.find(dir))
            s.replace(at, dir.size(), "<album>");
        return s;
    };
    CppSQLite3DB& db = GetDb();
    {
        // Each folder with its parent's full name, its picture counts and its onLine flag. The
        // 'all' row has no parent, so its parent field is empty.
        CppSQLite3Query q = db.execQuery("select fullName,name,(select fullName from FolderList p where p.id="
                                         "f.parent),picNumThis,picNumAll,onLine from FolderList f order by fullName;");
        for (; !q.eof(); q.nextRow())
            out << "folder " << local(q.getStringField(0)) << " | " << q.getStringField(1) << " | "
                << local(q.getStringField(2)) << " | " << q.getIntField(3) << " " << q.getIntField(4) << " "
                << q.getIntField(5) << "\n";
    }
    // Files in path then name order, each with the full name of its folder.
    CppSQLite3Query q = db.execQuery("select id,path,name,modification,(select fullName from FolderList where"
                                     " id=folderId) from FileInfo order by path,name;");
    for (; !q.eof(); q.nextRow()) {
        const std::string full = std::string(q.getStringField(1)) + "/" + q.getStringField(2);
        struct stat st;
        // Only a mismatch with the file's mtime is printed, so the real time never enters the
        // dump. st is used again below for the file's size.
        const bool same = stat(full.c_str(), &st) == 0 && st.st_mtime == q.getInt64Field(3);
        out << "file " << local(full) << " in " << local(q.getStringField(4)) << (same ? "" : " modification differs")
            << "\n";
        const std::string id = std::to_string(q.getInt64Field(0));
        // quote() gives SQLite's literal form, so text, integer and real are told apart and a
        // quote in text appears doubled, as in 'It''s été'. typeof names the storage class, and
        // rowid order is the order the rows were stored.
        CppSQLite3Query rows =
            db.execQuery("select typeId,quote(value),typeof(value) from FileProperty where fileId=" + id +
                         " order by rowid;");
        for (; !rows.eof(); rows.nextRow()) {
            std::string value = local(rows.getStringField(1));
            // The size exiftool's writer gives the file is not ours to fix.
            if (rows.getIntField(0) == 2 && value == std::to_string(st.st_size))
                value = "<size>";
            out << "  " << rows.getIntField(0) << " " << rows.getStringField(2) << " " << value << "\n";
        }
        // Pending changes are listed too; none are expected after a plain read.
        CppSQLite3Query changes = db.execQuery("select typeId from FileChange where fileId=" + id + " order by typeId;");
        for (; !changes.eof(); changes.nextRow())
            out << "  changed " << changes.getIntField(0) << "\n";
    }
    return out.str();
}

// Row 5 follows rows 6 to 12, and 13 follows 14 to 20, so the store order is fixed as well as the
// values. At UTC0, 2019:07:14 09:30:05 is 17897 days to 2019 plus 194 days plus 34205 s, which is
// 1563096605.
const char* const kExpected = R"(folder <album> | album | all | 0 4 1
folder <album>/2019 | 2019 | <album> | 2 2 1
folder <album>/2020 | 2020 | <album> | 2 2 1
folder all | all |  | 0 4 1
file <album>/2019/a.jpg in <album>/2019
  0 text 'a.jpg'
  1 text '<album>/2019'
  2 integer <size>
  3 integer 0
  4 text 'JPEG'
  6 integer 2019
  7 integer 7
  8 integer 14
  9 integer 0
  10 integer 9
  11 integer 30
  12 integer 5
  5 integer 1563096605
  14 integer 2019
  15 integer 7
  16 integer 15
  17 integer 1
  18 integer 10
  19 integer 0
  20 integer 0
  13 integer 1563184800
  21 text 'Firmware 1.2'
  22 integer 16
  23 integer 16
  26 integer 4
  27 real 0.008
  28 integer 400
  30 text 'Off, Did not fire'
  31 text 'Aperture-priority AE'
  33 real -0.333333333333
  34 text 'Multi-segment'
  36 integer 50
  37 integer 50
  39 text 'Canon'
  40 text 'Canon EOS 5D Mark IV'
  42 text 'EF24-105mm f/4L IS USM'
  43 text 'It''s été'
  44 text 'Ann'
  45 text '(c) 2019 Ann'
  46 text 'Line one'
  47 text 'Places:Italy:Rome'
  47 text 'Places:Italy:Rome,People:Family'
  48 text '41 deg 54'' 0.00" N, 12 deg 30'' 0.00" E'
file <album>/2019/b.jpg in <album>/2019
  0 text 'b.jpg'
  1 text '<album>/2019'
  2 integer <size>
  3 integer 0
  4 text 'JPEG'
  6 integer 2019
  7 integer 12
  8 integer 31
  9 integer 2
  10 integer 23
  11 integer 59
  12 integer 59
  5 integer 1577836799
  22 integer 16
  23 integer 16
  26 real 2.8
  27 real 0.5
  28 integer 6400
  36 real 24.5
  37 real 24.5
  39 text 'NIKON CORPORATION'
  40 text 'NIKON D750'
  47 text 'Events:Birthday'
  47 text 'Food'
file <album>/2020/c.jpg in <album>/2020
  0 text 'c.jpg'
  1 text '<album>/2020'
  2 integer <size>
  3 integer 0
  4 text 'JPEG'
  6 integer 2020
  7 integer 2
  8 integer 29
  9 integer 6
  10 integer 12
  11 integer 0
  12 integer 0
  5 integer 1582977600
  22 integer 16
  23 integer 16
  39 text 'Apple'
  40 text 'iPhone 12'
  43 text '100%_done'
  47 text 'a,b'
file <album>/2020/d.jpg in <album>/2020
  0 text 'd.jpg'
  1 text '<album>/2020'
  2 integer <size>
  3 integer 0
  4 text 'JPEG'
  22 integer 16
  23 integer 16
)";

}  // namespace

TEST_F(CatalogTest, AnAlbumReadByThePoolGivesTheCatalogRowsItAlwaysGave)
{
    // UTC0 fixes the epoch seconds written into kExpected.
    metadata_test::SetTimeZone("UTC0");
    const std::string dir = MakeTempDir("rows") + "/album";
    for (const Photo& p : kPhotos) {
        const std::string path = dir + "/" + p.name;
        ASSERT_EQ(std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()), 0);
        metadata_test::MakeJpeg(path);
        if (!p.tags.empty())
            Tag(path, p.tags);
        // Set after tagging, since Tag rewrites the file. Each file then has one known mtime,
        // which the catalog's modification must match.
        SetMTime(path, 1600000000);
    }
    // The album is added first and both year folders under it, matching the folder lines of
    // kExpected.
    const int64_t album = AddFolder(dir);
    AddFolder(dir + "/2019", album);
    AddFolder(dir + "/2020", album);
    for (const Photo& p : kPhotos)
        ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(dir + "/" + p.name)));
    // Moves each queued read's time 1000 back, as these tests do before every pick, so the pool
    // started next can take them at once.
    Exec("update FileRead set time=time-1000;");
    ExifToolProcessPool::Instance();
    ThreadPondRead::Instance();
    // Waits up to 60 s for as many FileRead rows with status 4 as there are photos, then compares
    // the whole dump.
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return Scalar("select count(*) from FileRead where status=4;") == static_cast<int64_t>(kPhotos.size()); },
        60000));
    EXPECT_EQ(Dump(dir), kExpected);
}
