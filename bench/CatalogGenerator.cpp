/*
 * Fills the catalog with a synthetic photo library for benchmarks: a folder tree of sets, each
 * holding up to ten folders of up to 100 files, and for every file a list of property rows drawn
 * from fixed tables of cameras, places, people and exposure values. GenerateCatalog first drops
 * the property indexes and the insert trigger. It then inserts all folders, files and properties
 * in one transaction through prepared statements, and calls InitDatabase afterwards. Photo seeds
 * its own generator from the file's index, so a file's rows do not depend on the catalog size.
 */
#include "CatalogGenerator.h"

#include <catalog/Database.h>
#include <catalog/Utils.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace bench {

namespace {

// The focal length is drawn within minFocal to maxFocal; crop scales it into the second focal row,
// e.g. 1.6 for the EOS 80D entry.
struct Camera {
    const char* make;
    const char* model;
    const char* lens;
    double minFocal, maxFocal, crop;
    bool makerNotes;  // writes Quality, Style and the focus mode
};

const Camera kCameras[] = {
    {"Canon", "Canon EOS 5D Mark IV", "EF24-105mm f/4L IS USM", 24, 105, 1, true},
    {"NIKON CORPORATION", "NIKON D750", "AF-S Nikkor 24-120mm f/4G ED VR", 24, 120, 1, true},
    {"SONY", "ILCE-7M3", "FE 28-70mm F3.5-5.6 OSS", 28, 70, 1, false},
    {"Canon", "Canon EOS 80D", "EF-S18-135mm f/3.5-5.6 IS USM", 18, 135, 1.6, true},
    {"Canon", "Canon EOS R6", "RF24-105mm F4 L IS USM", 24, 105, 1, true},
    {"FUJIFILM", "X-T3", "XF18-55mmF2.8-4 R LM OIS", 18, 55, 1.5, false},
    {"Apple", "iPhone 12", "iPhone 12 back dual wide camera 4.2mm f/1.6", 4.2, 4.2, 6.1, false},
    {"NIKON CORPORATION", "NIKON Z 6", "NIKKOR Z 24-70mm f/4 S", 24, 70, 1, true},
    {"OLYMPUS CORPORATION", "E-M10MarkII", "M.Zuiko Digital ED 14-42mm F3.5-5.6 EZ", 14, 42, 2, false},
    {"Panasonic", "DMC-GX80", "LUMIX G VARIO 12-32/F3.5-5.6", 12, 32, 2, false},
};

const char* const kCountries[] = {"Italy", "France", "Norway", "Spain", "USA", "Japan", "Germany", "Greece"};
const char* const kCities[] = {"North", "Harbour", "Old Town", "Hills", "Lake", "Coast"};
const char* const kPeople[] = {"Anna", "Ben", "Chloe", "David", "Emma", "Felix", "Greta", "Hugo", "Ines", "Jonas"};
const char* const kTopics[] = {"Nature:Birds", "Nature:Flowers:Roses", "Nature:Trees", "Architecture:Churches",
                               "Architecture:Bridges", "Food", "Sports:Football", "Animals:Dogs", "Animals:Cats"};
const char* const kEvents[] = {"Wedding", "Birthday", "Holiday", "Christmas", "Graduation"};
const char* const kTitles[] = {"Morning walk", "Old town", "Harbour at dusk", "Family lunch", "Market day",
                               "Quiet street", "View from the hill", "Birthday cake", "First snow", "On the beach"};
const double kApertures[] = {1.8, 2.8, 4, 5.6, 8, 11, 16};
const double kShutters[] = {1.0 / 30, 1.0 / 60, 1.0 / 125, 1.0 / 250, 1.0 / 500, 1.0 / 1000, 1.0 / 4000, 0.5, 2};
const int kIsos[] = {100, 200, 400, 800, 1600, 3200, 6400, 12800};
const double kCompensation[] = {0, 0, 0, -1.0 / 3, 1.0 / 3, -2.0 / 3, 1, -1};
const char* const kWhiteBalance[] = {"Auto", "Daylight", "Cloudy", "Tungsten", "Manual"};
const char* const kFlash[] = {"Off, Did not fire", "Auto, Did not fire", "On, Fired", "Auto, Fired, Red-eye reduction"};
const char* const kPrograms[] = {"Program AE", "Aperture-priority AE", "Shutter speed priority AE", "Manual"};
const char* const kMetering[] = {"Multi-segment", "Center-weighted average", "Spot"};
const char* const kFocus[] = {"One-shot AF", "AI Servo AF", "Manual Focus (MF)"};
const char* const kQuality[] = {"Fine", "RAW", "RAW + Fine", "Normal"};
const char* const kStyle[] = {"Standard", "Portrait", "Landscape", "Neutral", "Monochrome", "Auto"};

// With p = 0.3 the draw is 0 about 30% of the time, 1 about 21% and 2 about 15%; taking it modulo
// n folds the tail back, so early table entries come up more often than late ones.
size_t Weighted(std::mt19937& rng, size_t n)
{
    std::geometric_distribution<size_t> g(0.3);
    return g(rng) % n;
}

template <class T, size_t N>
const T& Pick(std::mt19937& rng, const T (&items)[N], bool weighted = false)
{
    return items[weighted ? Weighted(rng, N) : rng() % N];
}

// One prepared FileProperty insert reused for every row: Start binds file and type, the typed
// method binds the value, and Finish executes, resets for the next row and adds one to count.
class Rows {
public:
    explicit Rows(CppSQLite3DB& db)
        : m_stmt(db.compileStatement("insert into FileProperty (fileId,typeId,value) values (?,?,?);"))
    {
    }
    void Text(int64_t file, int type, const std::string& value)
    {
        Start(file, type);
        m_stmt.bindText(3, value.c_str());
        Finish();
    }
    void Int(int64_t file, int type, int64_t value)
    {
        Start(file, type);
        m_stmt.bindInt64(3, value);
        Finish();
    }
    void Real(int64_t file, int type, double value)
    {
        Start(file, type);
        m_stmt.bindDouble(3, value);
        Finish();
    }
    int64_t count = 0;

private:
    void Start(int64_t file, int type)
    {
        m_stmt.bindInt64(1, file);
        m_stmt.bindInt(2, type);
    }
    void Finish()
    {
        m_stmt.execDML();
        m_stmt.reset();
        ++count;
    }
    CppSQLite3Statement m_stmt;
};

// A date as the reader stores it: the time in seconds and its parts.
void Date(Rows& rows, int64_t file, int firstType, time_t when)
{
    // gmtime_r splits the time in UTC, matching the timegm that built it in Photo; the eight rows
    // take types firstType to firstType+7, with a 1-based month and weekday 0 for Sunday.
    tm t{};
    gmtime_r(&when, &t);
    rows.Int(file, firstType, static_cast<int64_t>(when));
    rows.Int(file, firstType + 1, t.tm_year + 1900);
    rows.Int(file, firstType + 2, t.tm_mon + 1);
    rows.Int(file, firstType + 3, t.tm_mday);
    rows.Int(file, firstType + 4, t.tm_wday);
    rows.Int(file, firstType + 5, t.tm_hour);
    rows.Int(file, firstType + 6, t.tm_min);
    rows.Int(file, firstType + 7, t.tm_sec);
}

void Photo(Rows& rows, int64_t file, int index, int year, const std::string& dir, const std::string& name)
{
    // Seeded by the file's number: a file is the same in every catalog size.
    std::mt19937 rng(static_cast<unsigned>(index) * 2654435761u + 17u);
    // Every value below comes from this one generator in a fixed order, so adding, removing or
    // reordering any draw changes all later values of that file.
    const Camera& cam = Pick(rng, kCameras, true);
    tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = static_cast<int>(rng() % 12);
    // Days stop at 28 so every month is valid, and hours run from 6 to 21; timegm reads these
    // fields as UTC.
    when.tm_mday = 1 + static_cast<int>(rng() % 28);
    when.tm_hour = 6 + static_cast<int>(rng() % 16);
    when.tm_min = static_cast<int>(rng() % 60);
    when.tm_sec = static_cast<int>(rng() % 60);
    const time_t taken = timegm(&when);

    rows.Text(file, 0, name);
    rows.Text(file, 1, dir);
    rows.Int(file, 2, 800000 + static_cast<int64_t>(rng() % 12000000));
    rows.Int(file, 3, rng() % 50 == 0 ? 1 : 0);
    rows.Text(file, 4, rng() % 10 == 0 ? (cam.makerNotes ? "CR2" : "ARW") : "JPEG");
    // About one file in twenty is undated: it gets no type 5 date and none of rows 26 to 42. The
    // type 13 date, up to 30 days after the drawn time, is written for every file.
    const bool dated = rng() % 20 != 0;  // scans and downloads lack the time taken
    if (dated)
        Date(rows, file, 5, taken);
    Date(rows, file, 13, taken + static_cast<time_t>(rng() % (86400 * 30)));
    rows.Text(file, 21, FormatC("Firmware 1.%u", static_cast<unsigned>(rng() % 6)));
    // One file in four is portrait: rows 22 and 23 swap to 4000 by 6000, and row 38 reads rotated.
    const bool portrait = rng() % 4 == 0;
    rows.Int(file, 22, portrait ? 4000 : 6000);
    rows.Int(file, 23, portrait ? 6000 : 4000);
    if (cam.makerNotes) {
        rows.Text(file, 24, Pick(rng, kQuality, true));
        rows.Text(file, 25, Pick(rng, kStyle, true));
    }
    if (dated) {  // the exposure goes with the camera's own tags
        rows.Real(file, 26, Pick(rng, kApertures));
        rows.Real(file, 27, Pick(rng, kShutters, true));
        rows.Int(file, 28, Pick(rng, kIsos, true));
        rows.Text(file, 29, Pick(rng, kWhiteBalance, true));
        rows.Text(file, 30, Pick(rng, kFlash, true));
        rows.Text(file, 31, Pick(rng, kPrograms));
        rows.Text(file, 32, rng() % 3 ? "Auto" : "Manual");
        const double comp = Pick(rng, kCompensation);
        // Whole compensations become integer rows and fractions real rows: 0, 1 and -1 give Int,
        // while 1/3 gives Real.
        if (comp == static_cast<int>(comp))
            rows.Int(file, 33, static_cast<int>(comp));
        else
            rows.Real(file, 33, comp);
        rows.Text(file, 34, Pick(rng, kMetering, true));
        rows.Text(file, 35, Pick(rng, kFocus, true));
        // The draw picks hundredths of the lens range. For the EOS 80D with draw 42 this gives 18
        // + 117 * 0.42 = 67.14, which row 36 cuts to 67.1 and row 37, times crop 1.6, cuts to 107.
        const double focal =
            cam.minFocal + (cam.maxFocal - cam.minFocal) * static_cast<double>(rng() % 100) / 100.0;
        rows.Real(file, 36, static_cast<double>(static_cast<int>(focal * 10)) / 10);
        rows.Real(file, 37, static_cast<double>(static_cast<int>(focal * cam.crop)));
        rows.Text(file, 38, portrait ? "Rotate 90 CW" : "Horizontal (normal)");
        rows.Text(file, 39, cam.make);
        rows.Text(file, 40, cam.model);
        rows.Text(file, 41, FormatC("%u", 100000u + static_cast<unsigned>(rng() % 7)));
        rows.Text(file, 42, cam.lens);
    }
    if (rng() % 4)
        rows.Text(file, 43, FormatC("%s %u", Pick(rng, kTitles), static_cast<unsigned>(rng() % 100)));
    if (rng() % 3)
        rows.Text(file, 44, Pick(rng, kPeople));
    rows.Text(file, 45, FormatC("(c) %d Photographer", year));
    if (rng() % 3 == 0)
        rows.Text(file, 46, "Comment " + std::to_string(rng() % 1000));
    // Hierarchical keywords: a place, often people and a topic or event.
    const std::string country = Pick(rng, kCountries, true);
    rows.Text(file, 47, "Places:" + country + ":" + Pick(rng, kCities) + " " + std::to_string(rng() % 5));
    if (rng() % 3)
        rows.Text(file, 47, std::string("People:") + Pick(rng, kPeople, true));
    if (rng() % 3 == 0)
        rows.Text(file, 47, Pick(rng, kTopics, true));
    if (rng() % 6 == 0)
        rows.Text(file, 47, FormatC("Events:%d:%s", year, Pick(rng, kEvents)));
    if (rng() % 5)
        rows.Text(file, 48, FormatC("%u deg %u' %.2f\" N, %u deg %u' %.2f\" E", 30 + static_cast<unsigned>(rng() % 30),
                                     static_cast<unsigned>(rng() % 60), static_cast<double>(rng() % 6000) / 100,
                                     static_cast<unsigned>(rng() % 40), static_cast<unsigned>(rng() % 60),
                                     static_cast<double>(rng() % 6000) / 100));
}

const char* const kPropertyIndexes[] = {"idx_FileProperty_fileId", "idx_FileProperty_typeId",
                                        "idx_FileProperty_value", "idx_FileProperty_typeId_value"};

}  // namespace

GeneratedCatalog GenerateCatalog(int files)
{
    // Rows are added to whatever catalog GetDb returns; nothing already in it is removed.
    CppSQLite3DB& db = GetDb();
    GeneratedCatalog out;
    // Indexes are built once after the rows (InitDatabase makes them again):
    // much faster than keeping four indexes up to date row by row.
    for (const char* index : kPropertyIndexes)
        db.execDML((std::string("drop index if exists ") + index + ";").c_str());
    // The search's table of distinct values is likewise filled once, from all rows.
    db.execDML("drop trigger if exists property_inserted;");
    {
    // Every insert below shares one transaction, committed after the last file. The inner block
    // ends the locker and the three statements before InitDatabase runs.
    TransactionLocker locker;
    CppSQLite3Statement folder =
        db.compileStatement("insert into FolderList (name,fullName,parent,onLine,picNumThis,picNumAll) values (?,?,?,1,?,?);");
    CppSQLite3Statement info =
        db.compileStatement("insert into FileInfo (folderId,name,path,modification) values (?,?,?,?);");
    Rows rows(db);
    auto addFolder = [&](const std::string& name, const std::string& full, int64_t parent, int own, int all) {
        folder.bindText(1, name.c_str());
        folder.bindText(2, full.c_str());
        folder.bindInt64(3, parent);
        folder.bindInt(4, own);
        folder.bindInt(5, all);
        folder.execDML();
        folder.reset();
        // lastRowId right after the insert is the new folder's id, which its children take as
        // parent.
        return db.lastRowId();
    };
    const std::string album = "/home/user/Pictures";
    out.albumId = addFolder("Pictures", album, 1, 0, files);
    // One leaf per 100 files, rounded up, and a new set every tenth leaf. For 2350 files there are
    // 24 leaves; sets 000 to 002 count 1000, 1000 and 350 files, and the last leaf holds 50.
    const int leaves = (files + 99) / 100;
    int64_t yearId = 0;
    for (int leaf = 0; leaf < leaves; ++leaf) {
        const int year = 2005 + leaf / 10 % 20;
        const std::string setName = FormatC("Set %03d", leaf / 10);
        const std::string yearDir = album + "/" + setName;
        if (leaf % 10 == 0) {
            const int inYear = std::min(files - leaf * 100, 1000);
            yearId = addFolder(setName, yearDir, out.albumId, 0, inYear);
        }
        const std::string dir = yearDir + "/" + FormatC("%03d", leaf % 10);
        const int inLeaf = std::min(files - leaf * 100, 100);
        const int64_t leafId = addFolder(FormatC("%03d", leaf % 10), dir, yearId, inLeaf, inLeaf);
        // With 0 files there are no leaves, so only the album is added and firstFolderId keeps its
        // default.
        if (leaf == 0)
            out.firstFolderId = leafId;
        for (int k = 0; k < inLeaf; ++k) {
            const int index = leaf * 100 + k;
            const std::string name = FormatC("IMG_%06d.JPG", index);
            info.bindInt64(1, leafId);
            info.bindText(2, name.c_str());
            info.bindText(3, dir.c_str());
            // Modification times rise with the index from 1500000000 seconds, so no two files
            // share one. lastRowId after this insert is the file id that Photo writes under.
            info.bindInt64(4, 1500000000 + index);
            info.execDML();
            info.reset();
            Photo(rows, db.lastRowId(), index, year, dir, name);
        }
    }
        out.properties = rows.count;
    locker.Commit();
    }
    InitDatabase();
    // files is the requested count, not a count of rows read back.
    out.files = files;
    return out;
}

}  // namespace bench
