// Field classes: ExifTool replies, write records, catalog rows and flags, on
// a real catalog file.
#include "MetadataTestUtil.h"

#include <metadata/PropertyFields.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using metadata_test::CatalogTest;
using metadata_test::Reply;
using metadata_test::Rows;
using metadata_test::U;
using metadata_test::SetTimeZone;
using metadata_test::TypeOf;
using testing_support::LogCapture;

// Catalog-backed cases of this file.
class MetaModelCatalog : public CatalogTest {};

namespace {


// Built through FromUser, the path a user edit takes.
std::shared_ptr<PropertyValueString> Text(const char* utf8)
{
    auto v = MakePropertyValue<PropertyValueString>();
    v->FromUser(U(utf8));
    return v;
}

// One "-GROUP:Tag=value" line per write record, in order.
std::string Dump(const TagValueList& records)
{
    std::string out;
    for (const auto& r : records)
        out += ToUtf8(FormatTagArg(r.first) + "=" + r.second) + "\n";
    return out;
}

// One "typeId:value" line per catalog row, in order.
std::string Dump(const TypeValueList& rows)
{
    std::string out;
    for (const auto& r : rows)
        out += std::to_string(r.first) + ":" + ToUtf8(r.second) + "\n";
    return out;
}

// typeId and value are pasted into the SQL as they are, so callers pass SQL literals such as
// 'text' or NULL.
void InsertRow(int64_t fileId, const char* typeId, const char* value)
{
    GetDb().execDML("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(fileId) + "," +
                    typeId + "," + value + ");");
}

}  // namespace

// ---------------------------------------------------------------------------
// Plain fields

TEST(MetaModelMappingField, ReadsItsTagOrKeepsItsValue)
{
    auto model = MakeProperty<PropertyModel>();
    EXPECT_EQ(model->name, "Model");
    EXPECT_EQ(model->GetTypeId(), 40);
    EXPECT_EQ(model->GetTypeIds(), (std::set<int>{40}));
    // The group must match: XMP:Model is not the EXIF:Model this field asks for.
    model->ReadExif(wxFileName(), Reply({{"XMP", "Model", "wrong group"}}));
    EXPECT_FALSE(model->loaded);
    // An unloaded field produces no rows.
    EXPECT_TRUE(model->WriteDb().empty());

    model->ReadExif(wxFileName(), Reply({{"EXIF", "Model", "Canon EOS 5D"}}));
    EXPECT_TRUE(model->loaded);
    // A value read from the file is not a change, so no write records follow.
    EXPECT_FALSE(model->changed);
    EXPECT_TRUE(model->WriteExif().empty());
    EXPECT_EQ(Dump(model->WriteDb()), "40:Canon EOS 5D\n");

    // A later reply without the tag changes nothing.
    model->ReadExif(wxFileName(), TagValueMap());
    EXPECT_TRUE(model->loaded);
    EXPECT_EQ(model->value->displayText, "Canon EOS 5D");
}

TEST(MetaModelMappingField, WildcardGroupMatchesTheTagInAnyGroup)
{
    auto flash = MakeProperty<PropertyFlash>();
    EXPECT_EQ(FormatTagArg(flash->GetTagKeys().at(0)), "-*:Flash");
    // The wildcard matches Composite:Flash, and the unrelated Make line is ignored.
    flash->ReadExif(wxFileName(), Reply({{"Composite", "Flash", "Fired"}, {"EXIF", "Make", "x"}}));
    EXPECT_TRUE(flash->loaded);
    EXPECT_EQ(flash->value->exifText, "Fired");
    flash->changed = true;
    // The record keeps the "*" group the field reads with.
    EXPECT_EQ(Dump(flash->WriteExif()), "-*:Flash=Fired\n");
}

TEST(MetaModelMappingField, EditsKeepTheFlagsRight)
{
    auto title = MakeProperty<PropertyTitle>();
    // Clearing an empty field reports no change.
    EXPECT_FALSE(title->ClearValue());
    EXPECT_FALSE(title->loaded || title->changed);

    // Setting a value loads the field and marks it changed.
    EXPECT_TRUE(title->SetValue(Text("Sunset")));
    EXPECT_TRUE(title->loaded && title->changed);
    title->changed = false;
    // The same value again is no change.
    EXPECT_FALSE(title->SetValue(Text("Sunset")));
    EXPECT_FALSE(title->changed);
    // A single-value field takes no added or removed values, not even the value it holds.
    EXPECT_FALSE(title->AddValue(Text("x")));
    EXPECT_FALSE(title->RemoveValue(Text("Sunset")));
    EXPECT_FALSE(title->changed);

    EXPECT_TRUE(title->ClearValue());
    // A cleared field is unloaded but changed, so it writes no rows yet still writes an empty tag.
    EXPECT_FALSE(title->loaded);
    EXPECT_TRUE(title->changed);
    EXPECT_TRUE(title->WriteDb().empty());
    // A cleared field deletes its tag in the file.
    EXPECT_EQ(Dump(title->WriteExif()), "-EXIF:XPTitle=\n");
}

TEST_F(MetaModelCatalog, MappingFieldRowsRoundTripByteExact)
{
    const int64_t file = 7;
    // Each case gives the field's dbText, the storage class SQLite should report for it, and the
    // text read back.
    struct {
        int typeId;
        const char* text;
        const char* storage;
        const char* back;
    } cases[] = {
        {43, "007", "text", "007"},                 // a title stays text
        {40, "1.50", "text", "1.50"},               // a model too
        {46, "1e3", "text", "1e3"},                 // and a comment
        {28, "200", "integer", "200"},              // ISO is a number
        {28, "Auto", "text", "Auto"},               // unless it is not one
        {26, "2.8", "real", "2.8"},                 // aperture
        {22, "6000", "integer", "6000"},            // width
        {27, "0.004000000000", "real", "0.004"},    // fraction
        {33, "15.000000000000", "integer", "15"},   // whole fraction
        {36, "50.0", "integer", "50"},              // focal length
        {37, "38.4", "real", "38.4"},               // focal length 35 mm
        {45, "It's mine", "text", "It's mine"},     // one quote, not two
    };
    for (const auto& c : cases) {
        // Emptied for each case, so Rows holds only this case's row.
        GetDb().execDML("delete from FileProperty;");
        std::shared_ptr<Property> p;
        switch (c.typeId) {
        case 43: p = MakeProperty<PropertyTitle>(); break;
        case 40: p = MakeProperty<PropertyModel>(); break;
        case 46: p = MakeProperty<PropertyComment>(); break;
        case 28: p = MakeProperty<PropertyIso>(); break;
        case 26: p = MakeProperty<PropertyAperture>(); break;
        case 22: p = MakeProperty<PropertyImageWidth>(); break;
        case 27: p = MakeProperty<PropertyShutterSpeed>(); break;
        case 33: p = MakeProperty<PropertyExposureCompensation>(); break;
        case 36: p = MakeProperty<PropertyFocalLength>(); break;
        case 37: p = MakeProperty<PropertyFocalLength35efl>(); break;
        case 45: p = MakeProperty<PropertyCopyright>(); break;
        }
        ASSERT_TRUE(p);
        // dbText is set directly and the field marked loaded, so WriteDb stores exactly this text.
        p->value->dbText = c.text;
        p->loaded = true;
        p->WriteDb(file);
        // Text fields keep numeric-looking text as text, so "007" keeps its zeros. Number fields
        // store integers or reals: "15.000000000000" comes back as 15 and "0.004000000000" as
        // 0.004.
        EXPECT_EQ(TypeOf(file, c.typeId), c.storage) << c.text;
        ASSERT_EQ(Rows(file).size(), 1u);
        EXPECT_EQ(Rows(file)[0].second, c.back) << c.text;
    }
}

TEST_F(MetaModelCatalog, MappingFieldTakesTheFirstRowAndReadsNullTypeIdAsZero)
{
    // Two rows of the same type; the first inserted is the one read.
    InsertRow(3, "40", "'first'");
    InsertRow(3, "40", "'second'");
    // A NULL type id is read as 0, the id of File Name.
    InsertRow(3, "NULL", "'name.jpg'");
    // A NULL value still loads the field, with empty text.
    InsertRow(3, "45", "NULL");
    auto model = MakeProperty<PropertyModel>();
    model->ReadDb(3);
    EXPECT_TRUE(model->loaded);
    EXPECT_EQ(model->value->displayText, "first");
    auto name = MakeProperty<PropertyFileName>();
    name->ReadDb(3);
    EXPECT_EQ(name->value->displayText, "name.jpg");
    auto copyright = MakeProperty<PropertyCopyright>();
    copyright->ReadDb(3);
    EXPECT_TRUE(copyright->loaded);
    EXPECT_TRUE(copyright->value->displayText.empty());
}

TEST_F(MetaModelCatalog, WriteDbReplacesOnlyTheFieldsRowsAndNothingWhenNotLoaded)
{
    InsertRow(5, "40", "'old'");
    InsertRow(5, "39", "'Canon'");
    auto model = MakeProperty<PropertyModel>();
    // Not loaded, so the old model row is kept.
    model->WriteDb(5);  // not loaded: deletes nothing
    EXPECT_EQ(Rows(5).size(), 2u);
    model->SetValue(Text("new"));
    model->WriteDb(5);
    const auto rows = Rows(5);
    ASSERT_EQ(rows.size(), 2u);
    // Only the model's row was replaced: the Make row stays first, and the new model comes after
    // it.
    EXPECT_EQ(rows[0], std::make_pair(39, std::string("Canon")));
    EXPECT_EQ(rows[1], std::make_pair(40, std::string("new")));
}

TEST_F(MetaModelCatalog, ReadDbFailureIsLoggedAndTheFieldStaysEmpty)
{
    GetDb().execDML("drop table FileProperty;");
    LogCapture log;
    auto model = MakeProperty<PropertyModel>();
    model->ReadDb(1);
    EXPECT_FALSE(model->loaded);
    // One error for the failed read, and the field stays unloaded.
    EXPECT_EQ(log.Count("Property::ReadDb", wxLOG_Error), 1);
    model->SetValue(Text("x"));
    model->WriteDb(1);
    // After an edit, the store fails the same way and logs once.
    EXPECT_EQ(log.Count("Property::WriteDb", wxLOG_Error), 1);
}

// ---------------------------------------------------------------------------
// Dates

struct ZoneCase {
    const char* tz;
    int64_t june2012;     // 2012-06-26 14:05:09 local
    int64_t leapDay2012;  // 2012-02-29 10:00:00 local
    int64_t newYearsEve;  // 1969-12-31 23:00:00 local
    int64_t march1965;    // 1965-03-01 08:00:00 local
    int64_t year2040;     // 2040-01-01 00:00:00 local
};
// Names each parameter by its zone in test output.
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.tz; }

class DateRows : public CatalogTest, public ::testing::WithParamInterface<ZoneCase> {
protected:
    void SetUp() override
    {
        // The zone is in force before the catalog is opened.
        SetTimeZone(GetParam().tz);
        CatalogTest::SetUp();
    }
};

TEST_P(DateRows, PartsAreLocalAndTheMainRowCountsUtcSeconds)
{
    const ZoneCase& z = GetParam();
    auto taken = MakeProperty<PropertyDateTimeOriginal>();
    taken->ReadExif(wxFileName(), Reply({{"EXIF", "DateTimeOriginal", "2012:06:26 14:05:09"}}));
    ASSERT_TRUE(taken->loaded);
    // Rows 6 to 12 hold year, month, day, weekday, hour, minute and second as read. Sunday is
    // weekday 0, so 26 June 2012, a Tuesday, is 2. The main row 5 comes last, with the zone's UTC
    // seconds: 1340719509 under UTC0.
    EXPECT_EQ(Dump(taken->WriteDb()),
              "6:2012\n7:6\n8:26\n9:2\n10:14\n11:5\n12:9\n5:" + std::to_string(z.june2012) + "\n");
    taken->WriteDb(11);
    // The main row and the parts are stored as integers.
    EXPECT_EQ(TypeOf(11, 5), "integer");
    EXPECT_EQ(TypeOf(11, 9), "integer");

    auto back = MakeProperty<PropertyDateTimeOriginal>();
    back->ReadDb(11);
    ASSERT_TRUE(back->loaded);
    // Reading the stored rows back gives an equal value and the original text.
    EXPECT_TRUE(back->value->IsEqual(taken->value));
    EXPECT_EQ(back->value->exifText, "2012:06:26 14:05:09");
}

// Under UTC0, 1969-12-31 23:00 is -3600, one hour before the epoch. 2040-01-01 is 2208988800,
// above the 2147483647 that a signed 32-bit value holds.
TEST_P(DateRows, DatesAroundTheEpochAndBeyond32Bits)
{
    const ZoneCase& z = GetParam();
    struct {
        const char* text;
        int64_t main;
        const char* weekday;
    } cases[] = {{"2012:02:29 10:00:00", z.leapDay2012, "3"},
                 {"1969:12:31 23:00:00", z.newYearsEve, "3"},
                 // Their real instants, not one marker for all of them.
                 {"1965:03:01 08:00:00", z.march1965, "1"},
                 {"2040:01:01 00:00:00", z.year2040, "0"}};
    for (const auto& c : cases) {
        auto modify = MakeProperty<PropertyDateTimeModify>();
        modify->ReadExif(wxFileName(), Reply({{"EXIF", "ModifyDate", c.text}}));
        // Seven parts and the main row.
        const TypeValueList rows = modify->WriteDb();
        ASSERT_EQ(rows.size(), 8u) << c.text;
        // The modify field uses 13 for its main row and 14 to 20 for its parts, so the fourth row,
        // the weekday, has id 17.
        EXPECT_EQ(rows[3], std::make_pair(17, wxString(c.weekday))) << c.text;
        EXPECT_EQ(rows[7], std::make_pair(13, wxString(std::to_string(c.main)))) << c.text;
        // Each case is stored under file 12, and the store replaces the previous case's rows.
        modify->WriteDb(12);
        auto back = MakeProperty<PropertyDateTimeModify>();
        back->ReadDb(12);
        // The reading comes back from the parts exactly.
        EXPECT_EQ(back->value->exifText, c.text);
    }
}

// The expectations come from the zone rules: UTC, China (+8, no daylight
// saving) and the US Eastern rules (EDT in June, EST in winter).
INSTANTIATE_TEST_SUITE_P(MetaModel, DateRows,
                         ::testing::Values(ZoneCase{"UTC0", 1340719509, 1330509600, -3600, -152640000, 2208988800},
                                           ZoneCase{"CST-8", 1340690709, 1330480800, -32400, -152668800,
                                                    2208960000},
                                           ZoneCase{"EST5EDT,M3.2.0,M11.1.0", 1340733909, 1330527600, 14400,
                                                    -152622000, 2209006800}));

// Berlin's clocks skip 02:00-03:00 on 2021-03-28 and repeat 02:00-03:00 on
// 2021-10-31. Camera clocks that ignore daylight saving hold such readings.
class DaylightSaving : public CatalogTest {
protected:
    void SetUp() override
    {
        // Unlike the POSIX rule strings, a zone name like this one needs the tz database.
        SetTimeZone("Europe/Berlin");
        CatalogTest::SetUp();
    }
};

TEST_F(DaylightSaving, ReadingsAreKeptAndTheMainRowTakesTheNearestValidInstant)
{
    struct {
        const char* text;
        const char* parts;  // year, month, day, weekday, hour, minute, second
        int64_t main;
        const char* shown;
    } cases[] = {
        {"2021:03:28 02:30:00", "2021 3 28 0 2 30 0", 1616893200, "21-03-28 Sun 02:30:00"},  // skipped: the jump
        {"2021:03:28 02:00:00", "2021 3 28 0 2 0 0", 1616893200, "21-03-28 Sun 02:00:00"},
        {"2021:03:28 01:59:59", "2021 3 28 0 1 59 59", 1616893199, "21-03-28 Sun 01:59:59"},
        {"2021:03:28 03:00:00", "2021 3 28 0 3 0 0", 1616893200, "21-03-28 Sun 03:00:00"},
        {"2021:10:31 02:30:00", "2021 10 31 0 2 30 0", 1635640200, "21-10-31 Sun 02:30:00"},  // twice: the first
        {"2021:10:31 03:30:00", "2021 10 31 0 3 30 0", 1635647400, "21-10-31 Sun 03:30:00"},
    };
    // Pre-incremented, so each case stores under its own file id, starting at 31.
    int64_t id = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto taken = MakeProperty<PropertyDateTimeOriginal>();
        taken->ReadExif(wxFileName(), Reply({{"EXIF", "DateTimeOriginal", c.text}}));
        ASSERT_TRUE(taken->loaded);
        // The reading stays as the camera wrote it, even when the clocks skip it.
        EXPECT_EQ(taken->value->exifText, c.text);
        // Shown as two-digit year, month, day, weekday name and time.
        EXPECT_EQ(taken->value->displayText, c.shown);
        const TypeValueList rows = taken->WriteDb();
        ASSERT_EQ(rows.size(), 8u);
        std::string parts;
        for (size_t i = 0; i < 7; ++i)
            parts += (i ? " " : "") + ToUtf8(rows[i].second);
        EXPECT_EQ(parts, c.parts);
        // The skipped 02:00 and 02:30 give the same instant as 03:00, and 01:59:59 gives one
        // second less. In October the first 02:30 is 1635640200 and 03:30 is 1635647400, 7200
        // seconds later, because the repeated hour lies between them.
        EXPECT_EQ(rows[7], std::make_pair(5, wxString(std::to_string(c.main))));

        // Back from the catalog, as the writer loads it: the same reading.
        taken->WriteDb(++id);
        auto back = MakeProperty<PropertyDateTimeOriginal>();
        back->ReadDb(id);
        ASSERT_TRUE(back->loaded);
        // Equal means the same reading, not just the same instant.
        EXPECT_TRUE(back->value->IsEqual(taken->value));
        back->changed = true;
        // The record gives back the original reading, not the clock time 03:00 of its instant.
        EXPECT_EQ(Dump(back->WriteExif()), std::string("-EXIF:DateTimeOriginal=") + c.text + "\n");
        // The rows rebuilt from the catalog match the ones written before.
        EXPECT_EQ(Dump(back->WriteDb()), Dump(rows));
    }
}

TEST_F(DaylightSaving, SkippedReadingsDifferAndShiftsMoveTheReading)
{
    // Two values parsed in the Berlin zone, both inside the skipped hour.
    auto a = MakePropertyValue<PropertyValueDateTime>();
    auto b = MakePropertyValue<PropertyValueDateTime>();
    ASSERT_TRUE(a->ParseExif("2021:03:28 02:30:00"));
    ASSERT_TRUE(b->ParseExif("2021:03:28 02:45:00"));
    // One instant, two readings: an edit from one to the other is a change.
    EXPECT_TRUE(a->dateTime.IsEqualTo(b->dateTime));
    // Yet the values differ, because the readings differ.
    EXPECT_FALSE(a->IsEqual(b));
    // So setting one to the other counts as a change, and the text follows.
    EXPECT_TRUE(a->Set(b));
    EXPECT_EQ(a->exifText, "2021:03:28 02:45:00");

    struct {
        const char* from;
        int days;
        int hours;
        const char* to;
    } shifts[] = {
        {"2021:03:28 02:30:00", 1, 0, "2021:03:29 02:30:00"},
        {"2021:03:27 02:30:00", 1, 0, "2021:03:28 02:30:00"},  // calendar days keep the clock
        {"2021:03:28 02:30:00", 0, 0, "2021:03:28 02:30:00"},
        {"2021:03:28 02:30:00", 0, 1, "2021:03:28 04:00:00"},  // an hour after the jump
        {"2021:10:31 02:30:00", 0, 1, "2021:10:31 02:30:00"},  // the repeated hour, second time
    };
    for (const auto& c : shifts) {
        SCOPED_TRACE(std::string(c.from) + " +" + std::to_string(c.days) + "d " + std::to_string(c.hours) + "h");
        auto v = MakePropertyValue<PropertyValueDateTime>();
        ASSERT_TRUE(v->ParseExif(c.from));
        // One calendar day forward keeps the 02:30 reading. One hour from the skipped 02:30, whose
        // instant is 03:00, lands on 04:00. One hour from the first October 02:30 reaches the
        // second one, so the text stays the same.
        v->ApplyChange(ChangeTime(c.days, true, c.hours, 0, 0));
        EXPECT_EQ(v->exifText, c.to);
    }

    // A date set to a reading the clocks skip keeps it.
    auto set = MakePropertyValue<PropertyValueDateTime>();
    ASSERT_TRUE(set->ParseExif("2020:01:01 00:00:00"));
    // Sets a reading inside the skipped hour.
    set->ApplyChange(ChangeTime::SetTo(2021, 3, 28, 2, 30, 0));
    EXPECT_EQ(set->exifText, "2021:03:28 02:30:00");
    // Its instant is the one 03:00 has, as in the table above.
    EXPECT_EQ(PropertyDateTime::EpochSeconds(set->dateTime), 1616893200);
}

TEST(MetaModelDateField, BadDatesLeaveItNotLoaded)
{
    // An all-zero date, dashes instead of colons, 30 February, and blanks only.
    for (const char* text : {"0000:00:00 00:00:00", "2012-06-26 14:05:09", "2012:02:30 00:00:00", "    "}) {
        LogCapture log;
        auto taken = MakeProperty<PropertyDateTimeOriginal>();
        taken->ReadExif(wxFileName(), Reply({{"EXIF", "DateTimeOriginal", text}}));
        EXPECT_FALSE(taken->loaded) << text;
        EXPECT_TRUE(taken->WriteDb().empty()) << text;
        // Each text fails with exactly one error.
        EXPECT_EQ(log.Count("PropertyValueDateTime::FromExif", wxLOG_Error), 1) << text;
    }
}

TEST(MetaModelDateField, TypeIdsAndWriteRecords)
{
    auto modify = MakeProperty<PropertyDateTimeModify>();
    EXPECT_EQ(modify->name, "Time Modified");
    EXPECT_EQ(modify->GetTypeId(), 13);
    // Its main id plus seven part ids.
    EXPECT_EQ(modify->GetTypeIds(), (std::set<int>{13, 14, 15, 16, 17, 18, 19, 20}));
    // The reply carries a zone suffix.
    modify->ReadExif(wxFileName(), Reply({{"EXIF", "ModifyDate", "2013:01:02 03:04:05+01:00"}}));
    // An unchanged field gives no records.
    EXPECT_TRUE(modify->WriteExif().empty());
    modify->changed = true;
    // The written date drops the "+01:00" suffix.
    EXPECT_EQ(Dump(modify->WriteExif()), "-EXIF:ModifyDate=2013:01:02 03:04:05\n");
}

TEST_F(MetaModelCatalog, DatePartRowsMustAllBeThereAndValid)
{
    SetTimeZone("UTC0");
    auto taken = MakeProperty<PropertyDateTimeOriginal>();
    taken->ReadExif(wxFileName(), Reply({{"EXIF", "DateTimeOriginal", "2012:06:26 14:05:09"}}));
    // Stores the main row and all the parts for file 20.
    taken->WriteDb(20);
    // Removes the minute row.
    GetDb().execDML("delete from FileProperty where fileId=20 and typeId=11;");
    auto missing = MakeProperty<PropertyDateTimeOriginal>();
    missing->ReadDb(20);
    // One missing part leaves the field unloaded.
    EXPECT_FALSE(missing->loaded);

    // A part that is not a number reads as 0.
    InsertRow(20, "11", "'x'");
    auto zero = MakeProperty<PropertyDateTimeOriginal>();
    zero->ReadDb(20);
    ASSERT_TRUE(zero->loaded);
    EXPECT_EQ(zero->value->exifText, "2012:06:26 14:00:09");

    // A month of 0 is no date: the field stays empty.
    GetDb().execDML("update FileProperty set value='none' where fileId=20 and typeId=7;");
    LogCapture log;
    auto bad = MakeProperty<PropertyDateTimeOriginal>();
    bad->ReadDb(20);
    EXPECT_FALSE(bad->loaded);
    // One error is logged, and the field stays unloaded.
    EXPECT_EQ(log.Count("PropertyDateTime::ReadDb", wxLOG_Error), 1);
}

// ---------------------------------------------------------------------------
// File-system fields

namespace {

// Makes the file read-only even for root; false when the machine allows no way.
bool SetImmutable(const std::string& path, bool on)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // Reads the current flags first, so only the immutable bit is changed.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // Setting the bit needs the CAP_LINUX_IMMUTABLE capability and a file system that supports
        // the flag. Otherwise the call fails and false is returned.
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

wxString ReadonlyOf(const std::string& path)
{
    // Reads from the file system only; the field must load without being marked changed.
    auto p = MakeProperty<PropertyFileReadonly>();
    p->ReadExif(wxFileName(wxString::FromUTF8(path.c_str())), TagValueMap());
    EXPECT_TRUE(p->loaded);
    EXPECT_FALSE(p->changed);
    // "1" for readonly, "0" for writable.
    return p->value->dbText;
}

}  // namespace

TEST(MetaModelFileFields, NameFolderAndSizeComeFromTheFile)
{
    // A quote and UTF-8 in the folder name check that the path comes back byte for byte.
    const std::string dir = testing_support::MakeTempDir("f") + "/It's caf\xc3\xa9";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string path = dir + "/Big Photo.JPG";
    testing_support::WriteFile(path, "");
    // 3 GiB without using the disk.
    ASSERT_EQ(truncate(path.c_str(), 3LL << 30), 0);
    const wxFileName file(wxString::FromUTF8(path.c_str()));

    auto name = MakeProperty<PropertyFileName>();
    auto folder = MakeProperty<PropertyFilePath>();
    auto size = MakeProperty<PropertyFileSize>();
    // The loop runs through base-class pointers, so the checks cover each field's overrides.
    for (std::shared_ptr<Property> p : {std::shared_ptr<Property>(name), std::shared_ptr<Property>(folder),
                                        std::shared_ptr<Property>(size)}) {
        p->ReadExif(file, TagValueMap());
        EXPECT_TRUE(p->loaded);
        EXPECT_FALSE(p->changed);
        // No tag keys, so these fields add nothing to the read arguments.
        EXPECT_TRUE(p->GetTagKeys().empty());
        // Never written to the image, even when edited.
        p->SetValue(Text("edited"));
        // Edited or not, these fields give no write records.
        EXPECT_TRUE(p->WriteExif().empty());
    }
    // Re-reading replaces the edited text with the file's own values.
    name->ReadExif(file, TagValueMap());
    folder->ReadExif(file, TagValueMap());
    size->ReadExif(file, TagValueMap());
    EXPECT_EQ(name->value->dbText, "Big Photo.JPG");
    EXPECT_EQ(ToUtf8(folder->value->dbText), dir);
    // 3 << 30 bytes is 3221225472, kept exactly though it is beyond 32 bits.
    EXPECT_EQ(size->value->dbText, "3221225472");
    // The size row has type id 2.
    EXPECT_EQ(Dump(size->WriteDb()), "2:3221225472\n");
}

TEST(MetaModelFileFields, ReadonlyFlagFollowsWriteAccess)
{
    const std::string dir = testing_support::MakeTempDir("ro");
    const std::string path = dir + "/a.jpg";
    testing_support::WriteFile(path, "x");
    EXPECT_EQ(ReadonlyOf(path), "0");
    // A missing file counts as readonly.
    EXPECT_EQ(ReadonlyOf(dir + "/missing.jpg"), "1");

    // Without root, clearing the write bits is enough.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        EXPECT_EQ(ReadonlyOf(path), "1");
        return;
    }
    // Root may write any file by its mode bits; an immutable one it may not.
    if (!SetImmutable(path, true))
        GTEST_SKIP() << "running as root where files cannot be made immutable";
    const wxString flag = ReadonlyOf(path);
    // Cleared before the checks, so the temporary file can be removed whatever they find.
    SetImmutable(path, false);
    EXPECT_EQ(flag, "1");
    auto p = MakeProperty<PropertyFileReadonly>();
    p->ReadExif(wxFileName(wxString::FromUTF8(path.c_str())), TagValueMap());
    // The writable file is displayed as "false".
    EXPECT_EQ(p->value->displayText, "false");
}

// ---------------------------------------------------------------------------
// Keywords

TEST(MetaModelKeywordsField, MergesTheThreeTagsOnce)
{
    auto kw = MakeProperty<PropertyKeywords>();
    EXPECT_EQ(kw->name, "Key Words");
    std::string args;
    for (const TagKey& k : kw->GetTagKeys())
        args += ToUtf8(FormatTagArg(k)) + "\n";
    EXPECT_EQ(args, "-EXIF:XPKeywords\n-IPTC:Keywords\n-XMP:Subject\n");
    TagValueMap reply = Reply({{"XMP", "Subject", "sea"}});
    // Items are trimmed, the repeated "sky" and "sea" are merged, and the empty last item is
    // dropped.
    reply.insert({TagKey("IPTC", "Keywords"), metadata_test::List("sky |sea| sky |")});
    kw->ReadExif(wxFileName("/nowhere/a.jpg"), reply);
    EXPECT_TRUE(kw->loaded);
    // Reading the merged tags is no change.
    EXPECT_FALSE(kw->changed);
    // The set is sorted and joined with commas.
    EXPECT_EQ(kw->value->exifText, "sea,sky");
    // One row per keyword.
    EXPECT_EQ(Dump(kw->WriteDb()), "47:sea\n47:sky\n");

    auto none = MakeProperty<PropertyKeywords>();
    TagValueMap blank = Reply({{"EXIF", "Make", "x"}});
    // Only blank items, so there is nothing to load.
    blank.insert({TagKey("IPTC", "Keywords"), metadata_test::List(" | ")});
    none->ReadExif(wxFileName("/nowhere/a.jpg"), blank);
    EXPECT_FALSE(none->loaded);
    EXPECT_TRUE(none->WriteDb().empty());
}

TEST(MetaModelKeywordsField, ListItemsStayWholeAndXpKeywordsAddNoPiecesOfThem)
{
    // In the third case, the XPKeywords text "a;b;c; d" adds only c and d, since a and b lie
    // inside the list item "a;b". In the fourth case, every XPKeywords piece lies inside an IPTC
    // item. A comma never splits, so "Smith, John" stays whole.
    struct Case {
        const char* iptc;  // items split at "|"; nullptr: no such tag
        const char* xmp;
        const char* xp;
        const char* keywords;  // the set, items joined by "|"
    } cases[] = {
        {"Smith, John|Holiday", nullptr, "Holiday;Smith, John", "Holiday|Smith, John"},
        {nullptr, "a;b;c", "a;b;c", "a;b;c"},
        {nullptr, "a;b", "a;b;c; d", "a;b|c|d"},
        {"b; c|a; b; c", nullptr, "a; b; c", "a; b; c|b; c"},
        // As Windows writes it: ";" between keywords, a "," inside one.
        {nullptr, nullptr, "cat;dog;bird", "bird|cat|dog"},
        {nullptr, nullptr, " sea ; sky;;", "sea|sky"},
        {"x", nullptr, "Smith, John", "Smith, John|x"},
        {nullptr, nullptr, "Places:Rome, Italy; People:Ann", "People:Ann|Places:Rome, Italy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keywords);
        TagValueMap reply;
        if (c.iptc)
            reply.insert({TagKey("IPTC", "Keywords"), metadata_test::List(c.iptc)});
        if (c.xmp)
            reply.insert({TagKey("XMP", "Subject"), metadata_test::List(c.xmp)});
        if (c.xp)
            reply.insert({TagKey("EXIF", "XPKeywords"), U(c.xp)});
        auto kw = MakeProperty<PropertyKeywords>();
        kw->ReadExif(wxFileName("/nowhere/a.jpg"), reply);
        EXPECT_TRUE(kw->loaded);
        EXPECT_FALSE(kw->changed);
        wxString joined;
        // The keyword set lives on the concrete value type.
        for (const wxString& k : static_cast<PropertyValueKeywords&>(*kw->value).keywords)
            joined += (joined.empty() ? "" : "|") + k;
        EXPECT_EQ(joined, U(c.keywords));
    }
}

TEST(MetaModelExifValues, CEscapesAreUndoneAndMadeForEveryControlCharacter)
{
    struct Case {
        const char* printed;  // as a read with -ec prints it
        // "\\q" and the short "\\x4" are kept as written, and trailing blanks go even when an
        // escaped newline ends the text.
        const char* real;
    } cases[] = {
        {"line one\\nline two", "line one\nline two"},
        {"a\\r\\nb\\tc", "a\r\nb\tc"},
        {"back\\\\slash \\\\n", "back\\slash \\n"},
        {"bell\\x07 del\\x7f nul\\x00", "bell\x07 del\x7f nul"},
        {"caf\xc3\xa9 \\q \\x4", "caf\xc3\xa9 \\q \\x4"},
        {"padded   \\n", "padded"},
        {"trailing \\", "trailing \\"},
        {"no escape, padded \t ", "no escape, padded"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(UnescapeExifValue(U(c.printed)), U(c.real));
    }
    // What a write with -ec sends comes back as the same text.
    for (const char* text : {"line one\nline two", "a\r\nb\tc", "back\\slash \\n", " leading blank", "bell\x07"}) {
        SCOPED_TRACE(text);
        // Each sample needs escaping or holds a backslash, so the round trip below goes through
        // the escaped path.
        EXPECT_TRUE(NeedsEscapes(U(text)) || wxString(text).Contains("\\"));
        // The escaped form holds no raw CR, LF, TAB or BEL.
        EXPECT_EQ(EscapeC(U(text), true).find_first_of("\r\n\t\x07"), wxString::npos);
        EXPECT_EQ(UnescapeExifValue(EscapeC(U(text), true)), U(text));
    }
    // For values, the leading blank becomes \x20, TAB becomes \t and LF becomes \n, and the
    // backslash is doubled.
    EXPECT_EQ(EscapeC(" a\tb\n\\", true), "\\x20a\\tb\\n\\\\");
    // The C string form of a file name escapes only what breaks the line.
    EXPECT_EQ(EscapeC(" a\tb\r\n\\", false), " a\tb\\r\\n\\\\");
    // A backslash, a comma, "$" and "@" alone need no escaping.
    EXPECT_FALSE(NeedsEscapes("plain \\ text, $x @y"));
}

TEST(MetaModelKeywordsField, WriteRecordsRebuildTheListTags)
{
    auto kw = MakeProperty<PropertyKeywords>();
    kw->ReadExif(wxFileName("/nowhere/a.jpg"), Reply({{"EXIF", "XPKeywords", "dog;cat"}}));
    // Nothing changed, so nothing is written.
    EXPECT_TRUE(kw->WriteExif().empty());
    kw->changed = true;
    // Each list tag is first emptied, then given one record per keyword in sorted order;
    // XPKeywords gets the keywords joined by ";".
    EXPECT_EQ(Dump(kw->WriteExif()),
              "-IPTC:Keywords=\n-XMP:Subject=\n-IPTC:Keywords=cat\n-XMP:Subject=cat\n"
              "-IPTC:Keywords=dog\n-XMP:Subject=dog\n-EXIF:XPKeywords=cat;dog\n");
    EXPECT_TRUE(kw->ClearValue());
    // A cleared field empties all three tags.
    EXPECT_EQ(Dump(kw->WriteExif()), "-IPTC:Keywords=\n-XMP:Subject=\n-EXIF:XPKeywords=\n");
}

TEST_F(MetaModelCatalog, KeywordRowsComeBackWholeEvenWithCommas)
{
    InsertRow(9, "47", "'Smith, Ann'");
    InsertRow(9, "47", "'sea'");
    // An empty keyword row is dropped on reading.
    InsertRow(9, "47", "''");
    auto kw = MakeProperty<PropertyKeywords>();
    kw->ReadDb(9);
    ASSERT_TRUE(kw->loaded);
    EXPECT_EQ(static_cast<PropertyValueKeywords&>(*kw->value).keywords, (KeywordSet{"Smith, Ann", "sea"}));
    kw->WriteDb(9);
    // Writing back leaves only the two real keywords, each whole.
    EXPECT_EQ(Rows(9), (std::vector<std::pair<int, std::string>>{{47, "Smith, Ann"}, {47, "sea"}}));
    EXPECT_EQ(TypeOf(9, 47), "text");

    auto empty = MakeProperty<PropertyKeywords>();
    empty->ReadDb(10);
    // No keyword rows, so the field is not loaded.
    EXPECT_FALSE(empty->loaded);
}
