// Value classes: parsing ExifTool texts, catalog texts and user texts, dates
// with their parts and edits, fractions, sizes and keyword sets.
#include "MetadataTestUtil.h"

#include <catalog/Regex.h>
#include <catalog/Settings.h>
#include <catalog/Utils.h>
#include <metadata/PropertyValue.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <wx/intl.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

using metadata_test::SetTimeZone;
using testing_support::LogCapture;

namespace {

using metadata_test::U;

// Builds a date value from an ExifTool text. A rejected text is reported with EXPECT_TRUE, not
// ASSERT, so the calling test keeps running and still gets the value back.
std::shared_ptr<PropertyValueDateTime> Date(const char* exif)
{
    auto v = MakePropertyValue<PropertyValueDateTime>();
    EXPECT_TRUE(v->ParseExif(exif)) << exif;
    return v;
}

// Builds a keyword value by passing UTF-8 text through U and FromExif, so every caller gets the
// same splitting and sorting that ExifTool texts get.
std::shared_ptr<PropertyValueKeywords> Keywords(const char* utf8)
{
    auto v = MakePropertyValue<PropertyValueKeywords>();
    v->FromExif(U(utf8));
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dates

struct DateTextCase {
    // The raw ExifTool text handed to ParseExif.
    const char* text;
    const char* exif;  // nullptr: rejected
};
// Prints the input in brackets so that failing cases with empty or space-padded texts can still be
// told apart in gtest output.
void PrintTo(const DateTextCase& c, std::ostream* os) { *os << '[' << c.text << ']'; }

class DateFromExif : public ::testing::TestWithParam<DateTextCase> {};

// Seeds the value with a known date before parsing. A rejected text can then be checked to leave
// both exifText and dateTime exactly as they were, and to log exactly one error under the
// PropertyValueDateTime::FromExif name. An accepted text must log no error at all.
TEST_P(DateFromExif, ParsesOrLeavesTheValueAlone)
{
    // Every case runs under UTC0, so the expected texts do not depend on the machine's time zone
    // or daylight saving rules.
    SetTimeZone("UTC0");
    const DateTextCase& c = GetParam();
    auto v = Date("2001:02:03 04:05:06");
    // Copy taken before the parse; a rejected text must leave an instant equal to this one.
    const wxDateTime before = v->dateTime;
    // Created just before the parse so its counts cover only the messages from this one call.
    LogCapture log;
    const bool ok = v->ParseExif(c.text);
    if (c.exif) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(v->exifText, c.exif);
        EXPECT_EQ(log.Count("", wxLOG_Error), 0);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(v->exifText, "2001:02:03 04:05:06");
        EXPECT_TRUE(v->dateTime.IsEqualTo(before));
        EXPECT_EQ(log.Count("PropertyValueDateTime::FromExif", wxLOG_Error), 1);
    }
}

// Accepted texts lose a trailing zone offset or fraction of seconds, and single-digit fields are
// zero-padded. Out-of-range fields are rejected: 2011:02:29 (2011 is not a leap year), April 31,
// month 13, hour 24, minute 60 and second 60. So are dash separators, an empty text, the all-zero
// date and a twenty-digit year.
INSTANTIATE_TEST_SUITE_P(MetaModel, DateFromExif,
    ::testing::Values(DateTextCase{"2012:06:26 14:05:09", "2012:06:26 14:05:09"},
                      DateTextCase{"2012:06:26 14:05:09+08:00", "2012:06:26 14:05:09"},
                      DateTextCase{"2012:06:26 14:05:09.25", "2012:06:26 14:05:09"},
                      DateTextCase{"  2012:6:26   4:5:9", "2012:06:26 04:05:09"},
                      DateTextCase{"2012:02:29 23:59:59", "2012:02:29 23:59:59"},
                      DateTextCase{"2012-06-26 14:05:09", nullptr},
                      DateTextCase{"", nullptr},
                      DateTextCase{"0000:00:00 00:00:00", nullptr},
                      DateTextCase{"2011:02:29 10:00:00", nullptr},
                      DateTextCase{"2012:04:31 10:00:00", nullptr},
                      DateTextCase{"2012:13:01 10:00:00", nullptr},
                      DateTextCase{"2012:06:26 24:00:00", nullptr},
                      DateTextCase{"2012:06:26 14:60:00", nullptr},
                      DateTextCase{"2012:06:26 14:05:60", nullptr},
                      DateTextCase{"99999999999999999999:01:01 00:00:00", nullptr}));

// Any tool can write a date tag tens of thousands of characters long.
TEST(MetaModelDate, LongTextsAreParsedOrRejectedWithoutExhaustingTheStack)
{
    // UTC0 keeps the expected exifText independent of the local zone.
    SetTimeZone("UTC0");
    // Three 50000-character fillers. The cases use them as runs of spaces, as trailing garbage and
    // as an oversized year.
    const std::string padding(50000, ' ');
    const std::string tail(50000, 'x');
    const std::string digits(50000, '7');
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"2012:06:26 14:05:09" + tail, true},
        {padding + "2012:06:26" + padding + "14:05:09", true},
        {digits + ":01:01 00:00:00", false},
        {"2012:06:26" + padding, false},
        {tail, false},
    };
    // Each case gets a fresh value, so an accepted case is never confused with a value left over
    // from the case before.
    for (const Case& c : cases) {
        auto v = MakePropertyValue<PropertyValueDateTime>();
        LogCapture log;
        // Only the first 40 characters go into a failure message, so a 50000-character text does
        // not flood the output.
        EXPECT_EQ(v->ParseExif(wxString::FromUTF8(c.text.c_str())), c.ok) << c.text.substr(0, 40);
        if (c.ok) {
            EXPECT_EQ(v->exifText, "2012:06:26 14:05:09");
        }
    }
}

// A fraction wrapped in 50000 spaces on each side still reads as 1/4, giving 0.25 with twelve
// decimals. A focal length followed by padding still yields its 35 mm equivalent. A 50000-digit
// number followed by padding and a stray "!" is not read as a focal length, and the value falls
// back to "0".
TEST(MetaModelFraction, LongTextsAreParsedWithoutExhaustingTheStack)
{
    const std::string padding(50000, ' ');
    auto v = MakePropertyValue<PropertyValueFraction>();
    v->FromExif(wxString::FromUTF8((padding + "1 / 4" + padding).c_str()));
    EXPECT_EQ(v->dbText, "0.250000000000");
    auto focal = MakePropertyValue<PropertyValueFocalLength35efl>();
    focal->FromExif(wxString::FromUTF8(("5.0 mm (35 mm equivalent: 28.0 mm)" + padding).c_str()));
    EXPECT_EQ(focal->dbText, "28.0");
    focal->FromExif(wxString::FromUTF8((std::string(50000, '9') + " mm" + padding + "!").c_str()));
    EXPECT_EQ(focal->dbText, "0");
}

// At the start of this test the display format gives "12-06-26 Tue 14:05:09", and ParseExif leaves
// dbText empty. After the setting changes, FormatTexts rebuilds displayText from the new format
// while exifText stays in ExifTool form.
TEST(MetaModelDate, DisplayFollowsTheFormatSettingAtEveryCall)
{
    SetTimeZone("UTC0");
    auto v = Date("2012:06:26 14:05:09");
    EXPECT_EQ(v->displayText, "12-06-26 Tue 14:05:09");
    EXPECT_TRUE(v->dbText.empty());
    WriteConfigString(KEY_DATETIME_FORMAT, "%d.%m.%Y %H:%M");
    v->FormatTexts();
    EXPECT_EQ(v->displayText, "26.06.2012 14:05");
    EXPECT_EQ(v->exifText, "2012:06:26 14:05:09");
}

// Neither FromDb nor FromUser touches a date value: its exifText stays as ParseExif set it.
TEST(MetaModelDate, CatalogAndUserTextsChangeNothing)
{
    auto v = Date("2012:06:26 14:05:09");
    v->FromDb("1999:01:01 00:00:00");
    v->FromUser("1999:01:01 00:00:00");
    EXPECT_EQ(v->exifText, "2012:06:26 14:05:09");
}

// IsEqual compares only dateTime, so values formatted under different settings still compare
// equal. Set returns false when nothing would change. Otherwise it returns true and copies both
// the instant and exifText.
TEST(MetaModelDate, EqualityComparesOnlyTheDates)
{
    SetTimeZone("UTC0");
    auto a = Date("2012:06:26 14:05:09");
    // The second value is formatted with "%Y" only. The ASSERT_NE below confirms its displayText
    // really differs, or the equality check that follows would prove nothing.
    WriteConfigString(KEY_DATETIME_FORMAT, "%Y");
    auto b = Date("2012:06:26 14:05:09");
    ASSERT_NE(a->displayText, b->displayText);
    EXPECT_TRUE(a->IsEqual(b));
    EXPECT_FALSE(a->Set(b));
    auto c = Date("2012:06:26 14:05:10");
    EXPECT_TRUE(a->Set(c));
    EXPECT_TRUE(a->dateTime.IsEqualTo(c->dateTime));
    EXPECT_EQ(a->exifText, "2012:06:26 14:05:10");
    // A new value holds the epoch; an invalid date equals only an invalid one.
    auto fresh = MakePropertyValue<PropertyValueDateTime>();
    // GetValue().GetValue() is the instant in milliseconds since the epoch, so 0 means a newly
    // made value holds the epoch itself.
    EXPECT_EQ(fresh->dateTime.GetValue().GetValue(), 0);
    auto invalid = MakePropertyValue<PropertyValueDateTime>();
    // An invalid wxDateTime is not equal to the epoch held by a fresh value.
    invalid->dateTime = wxDefaultDateTime;
    EXPECT_FALSE(invalid->IsEqual(fresh));
    // A date never equals a value of another type, such as a plain string.
    EXPECT_FALSE(fresh->IsEqual(MakePropertyValue<PropertyValueString>()));
}

// One shift: the POSIX TZ string to run under, the starting ExifTool text, the ChangeTime
// arguments, the expected text and the expected real time that passes.
struct ShiftCase {
    const char* tz;
    const char* from;
    int days;
    bool forward;
    int hours, minutes, seconds;
    const char* to;
    int64_t elapsedSeconds;  // to - from as instants
};
void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.tz << ' ' << c.from << " -> " << c.to; }

class DateShift : public ::testing::TestWithParam<ShiftCase> {};

// Days move the calendar date and keep the local clock time, while hours, minutes and seconds move
// by exact elapsed time. For example, going back 1 day and 2:30 from 2012:06:26 14:05:09 gives
// 2012:06:25 11:35:09, which is -(26·3600+1800) = -95400 seconds.
TEST_P(DateShift, CalendarDaysKeepTheLocalClockAndTheTimeSpanIsExact)
{
    const ShiftCase& c = GetParam();
    SetTimeZone(c.tz);
    auto v = Date(c.from);
    // Instant in milliseconds before the shift; the difference after the shift, divided by 1000,
    // is compared with elapsedSeconds.
    const int64_t before = v->dateTime.GetValue().GetValue();
    // Across the CET spring change, one day forward from 2012:03:24 12:00 lands at 12:00 again but
    // only 23 hours later. One hour from 01:30 on 2012:03:25 lands at 03:30 because the 02:xx hour
    // does not exist that day.
    v->ApplyChange(ChangeTime(c.days, c.forward, c.hours, c.minutes, c.seconds));
    EXPECT_EQ(v->exifText, c.to);
    EXPECT_EQ((v->dateTime.GetValue().GetValue() - before) / 1000, c.elapsedSeconds);
}

// CET-1CEST: clocks go forward on 2012-03-25 02:00 and back on 2012-10-28 03:00.
INSTANTIATE_TEST_SUITE_P(MetaModel, DateShift,
    ::testing::Values(
        ShiftCase{"UTC0", "2012:06:26 14:05:09", 1, false, 2, 30, 0, "2012:06:25 11:35:09", -(24 + 2) * 3600 - 1800},
        ShiftCase{"CST-8", "2012:12:31 23:00:00", 0, true, 1, 0, 1, "2013:01:01 00:00:01", 3601},
        ShiftCase{"CET-1CEST,M3.5.0,M10.5.0/3", "2012:03:24 12:00:00", 1, true, 0, 0, 0, "2012:03:25 12:00:00",
                  23 * 3600},
        ShiftCase{"CET-1CEST,M3.5.0,M10.5.0/3", "2012:03:25 01:30:00", 0, true, 1, 0, 0, "2012:03:25 03:30:00", 3600},
        ShiftCase{"CET-1CEST,M3.5.0,M10.5.0/3", "2012:10:28 12:00:00", 1, false, 0, 0, 0, "2012:10:27 12:00:00",
                  -25 * 3600},
        ShiftCase{"EST5EDT,M3.2.0,M11.1.0", "2012:03:10 20:00:00", 1, true, 0, 0, 0, "2012:03:11 20:00:00",
                  23 * 3600}));

// Adding one month to January 31 gives February 29 in the leap year 2012, the last day of the
// shorter month. The span is set directly because the ChangeTime constructor only takes days.
TEST(MetaModelDate, MonthSpanEndsOnTheLastDayOfAShorterMonth)
{
    SetTimeZone("UTC0");
    auto v = Date("2012:01:31 08:00:00");
    ChangeTime c(0, true, 0, 0, 0);
    c.dateSpan = wxDateSpan(0, 1, 0, 0);
    v->ApplyChange(c);
    EXPECT_EQ(v->exifText, "2012:02:29 08:00:00");
}

// A zero shift still rebuilds the texts, so the new "%H:%M" format shows as "14:05" while exifText
// is unchanged.
TEST(MetaModelDate, ZeroShiftRebuildsTheTextsAndSetModeReplacesTheDate)
{
    SetTimeZone("UTC0");
    auto v = Date("2012:06:26 14:05:09");
    WriteConfigString(KEY_DATETIME_FORMAT, "%H:%M");
    v->ApplyChange(ChangeTime(0, true, 0, 0, 0));
    EXPECT_EQ(v->exifText, "2012:06:26 14:05:09");
    EXPECT_EQ(v->displayText, "14:05");

    // Going backward negates both spans. Here that is -2 days, and 1:02:03 becomes -(3600+120+3) =
    // -3723 seconds, or -3723000 ms. The dateTime of a shift stays invalid.
    const ChangeTime backward(2, false, 1, 2, 3);
    EXPECT_TRUE(backward.shift);
    EXPECT_EQ(backward.dateSpan.GetDays(), -2);
    EXPECT_EQ(backward.timeSpan.GetValue().GetValue(), -(3600 + 120 + 3) * 1000LL);
    EXPECT_FALSE(backward.dateTime.IsValid());

    // Built from a wxDateTime, ChangeTime is in set mode (shift is false), and applying it
    // replaces the date outright.
    const ChangeTime set(wxDateTime(1, wxDateTime::Jan, 2000, 12, 0, 0));
    EXPECT_FALSE(set.shift);
    v->ApplyChange(set);
    EXPECT_EQ(v->exifText, "2000:01:01 12:00:00");
}

// ---------------------------------------------------------------------------
// Fractions

struct FractionCase {
    // Input text for the parser under test.
    const char* text;
    // The expected counterpart text: dbText for FromExif cases, exifText and displayText for
    // FromDb cases.
    const char* db;
};
void PrintTo(const FractionCase& c, std::ostream* os) { *os << '[' << c.text << ']'; }

class FractionFromExif : public ::testing::TestWithParam<FractionCase> {};

// FromExif keeps the input unchanged as exifText and displayText, and stores the number with
// twelve decimals in dbText.
TEST_P(FractionFromExif, StoresTheNumberWithTwelveDecimals)
{
    auto v = MakePropertyValue<PropertyValueFraction>();
    v->FromExif(GetParam().text);
    EXPECT_EQ(v->dbText, GetParam().db);
    EXPECT_EQ(v->exifText, GetParam().text);
    EXPECT_EQ(v->displayText, GetParam().text);
}

// Spaces around the sign, numerator and slash are allowed, and -4/3 rounds to -1.333333333333.
// Texts the grammar does not fully match, such as "1/3 s", "Auto" and the empty text, give 1.
INSTANTIATE_TEST_SUITE_P(MetaModel, FractionFromExif,
                         ::testing::Values(FractionCase{"1/250", "0.004000000000"},
                                           FractionCase{"+0.5", "0.500000000000"},
                                           FractionCase{"-1/2", "-0.500000000000"},
                                           FractionCase{" - 1 / 2 ", "-0.500000000000"},
                                           FractionCase{"-4/3", "-1.333333333333"},
                                           FractionCase{"+1/3", "0.333333333333"},
                                           FractionCase{"15", "15.000000000000"},
                                           FractionCase{"0", "0.000000000000"},
                                           FractionCase{"1/3 s", "1.000000000000"},
                                           FractionCase{"Auto", "1.000000000000"},
                                           FractionCase{"", "1.000000000000"}));

// Every text of up to five characters from the grammar's own alphabet (and
// two strangers) gives the number the fraction pattern's groups give.
TEST(MetaModelFraction, SameNumberAsTheFractionPatternForEveryShortText)
{
    // Nine characters. The loop below builds 1+9+81+729+6561+59049 = 66430 texts, covering every
    // string of up to five characters.
    const std::string alphabet = " +-10./a\t";
    // Reference result: 1.0 unless FractionPattern matches the whole text. A "-" in group 1 flips
    // the sign. Then group 3 is used if it matched, else group 5 divided by group 6 if both
    // matched, else group 7.
    const auto byPattern = [](const std::string& s) {
        Regex::Match m;
        double v = 1.0;
        if (FullMatchFixed(FractionPattern(), s, &m)) {
            const double sign = m.Str(s, 1) == "-" ? -1.0 : 1.0;
            if (m.Matched(3))
                v = ParseDoubleC(m.Str(s, 3)) * sign;
            else if (m.Matched(5) && m.Matched(6))
                v = ParseDoubleC(m.Str(s, 5)) * sign / ParseDoubleC(m.Str(s, 6));
            else if (m.Matched(7))
                v = ParseDoubleC(m.Str(s, 7)) * sign;
        }
        // Formatted with twelve decimals so it can be compared with dbText as text.
        return FormatCw(FormatC("%.12f", v));
    };
    auto v = MakePropertyValue<PropertyValueFraction>();
    // Every mismatch is counted, but only the first five get their own failure message; the final
    // check reports the total.
    int checked = 0, wrong = 0;
    std::vector<std::string> texts{""};
    // Each round extends only the strings of length-1, so after the loop the texts hold every
    // string of each length once, in order of length.
    for (size_t length = 1; length <= 5; ++length) {
        std::vector<std::string> longer;
        for (const std::string& t : texts)
            if (t.size() == length - 1)
                for (char c : alphabet)
                    longer.push_back(t + c);
        texts.insert(texts.end(), longer.begin(), longer.end());
    }
    for (const std::string& t : texts) {
        v->FromExif(FromUtf8(t));
        ++checked;
        if (v->dbText != byPattern(t) && ++wrong <= 5)
            ADD_FAILURE() << "[" << t << "]: " << v->dbText << " instead of " << byPattern(t);
    }
    EXPECT_EQ(wrong, 0) << "of " << checked;
}

// Reuses FractionCase with the roles swapped: text is the catalog number, and db is the expected
// exifText and displayText.
class FractionFromDb : public ::testing::TestWithParam<FractionCase> {};

// FromDb keeps the catalog number as dbText, and shows whole values as integers and others as
// fractions.
TEST_P(FractionFromDb, ShowsAFractionUnlessTheValueIsWhole)
{
    auto v = MakePropertyValue<PropertyValueFraction>();
    v->FromDb(GetParam().text);
    EXPECT_EQ(v->dbText, GetParam().text);
    EXPECT_EQ(v->exifText, GetParam().db);
    EXPECT_EQ(v->displayText, GetParam().db);
}

// Whole values like 15 and -1 stay integers, and -0.333333333333 becomes -1/3. The cases expect
// 0.0000004 and 3000.5 to stay as decimals.
INSTANTIATE_TEST_SUITE_P(MetaModel, FractionFromDb,
                         ::testing::Values(FractionCase{"0.004", "1/250"},
                                           FractionCase{"15", "15"},
                                           FractionCase{"4", "4"},
                                           FractionCase{"-1", "-1"},
                                           FractionCase{"-0.333333333333", "-1/3"},
                                           FractionCase{"-1.333333333333", "-4/3"},
                                           FractionCase{"0.066666666667", "1/15"},
                                           FractionCase{"0.0000004", "0.0000004"},
                                           FractionCase{"3000.5", "3000.5"}));

struct FractionTextCase {
    double x;
    const char* text;
};
void PrintTo(const FractionTextCase& c, std::ostream* os) { *os << c.text; }

class FractionTextOf : public ::testing::TestWithParam<FractionTextCase> {};

// The cases show the denominator bounded: 0.000123 gives 12/97561, not 123/1000000. A negative
// value gets its sign before the numerator.
TEST_P(FractionTextOf, ContinuedFractionWithBoundedDenominator)
{
    EXPECT_EQ(FractionText(GetParam().x), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(MetaModel, FractionTextOf,
                         ::testing::Values(FractionTextCase{0.004, "1/250"},
                                           FractionTextCase{0.066666666667, "1/15"},
                                           FractionTextCase{0.016666666667, "1/60"},
                                           FractionTextCase{0.25, "1/4"},
                                           FractionTextCase{0.3, "3/10"},
                                           FractionTextCase{0.000125, "1/8000"},
                                           FractionTextCase{0.000123, "12/97561"},
                                           FractionTextCase{-0.000123, "-12/97561"},
                                           FractionTextCase{-0.5, "-1/2"},
                                           FractionTextCase{-1.3, "-13/10"},
                                           FractionTextCase{-4.0 / 3.0, "-4/3"},
                                           FractionTextCase{-2.0 / 3.0, "-2/3"},
                                           FractionTextCase{1.0 / 3.0, "1/3"}));

// ---------------------------------------------------------------------------
// Focal lengths, flags, sizes, plain texts

struct FocalCase {
    // Input text for FromExif.
    const char* text;
    // Expected dbText, which is just the number.
    const char* db;
    // Expected displayText.
    const char* display;
};
void PrintTo(const FocalCase& c, std::ostream* os) { *os << '[' << c.text << ']'; }

class FocalLengthFromExif : public ::testing::TestWithParam<FocalCase> {};

// dbText keeps only the number before "mm", and displayText is the input unchanged. A text without
// the unit, such as "50", gives "0".
TEST_P(FocalLengthFromExif, KeepsTheNumberBeforeTheUnit)
{
    auto v = MakePropertyValue<PropertyValueFocalLength>();
    v->FromExif(GetParam().text);
    EXPECT_EQ(v->dbText, GetParam().db);
    EXPECT_EQ(v->displayText, GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(MetaModel, FocalLengthFromExif,
                         ::testing::Values(FocalCase{"50.0 mm", "50.0", "50.0 mm"}, FocalCase{"50mm", "50", "50mm"},
                                           FocalCase{" 7.5  mm ", "7.5", " 7.5  mm "}, FocalCase{"50", "0", "50"}));

class FocalLength35FromExif : public ::testing::TestWithParam<FocalCase> {};

// The 35 mm equivalent is preferred when present, and a plain "50.0 mm" falls back to its own
// number. displayText is built from dbText plus " mm", so "50.0mm" (no space) shows "0 mm" while
// exifText keeps the input.
TEST_P(FocalLength35FromExif, PrefersTheEquivalent)
{
    auto v = MakePropertyValue<PropertyValueFocalLength35efl>();
    v->FromExif(GetParam().text);
    EXPECT_EQ(v->dbText, GetParam().db);
    EXPECT_EQ(v->displayText, GetParam().display);
    EXPECT_EQ(v->exifText, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(MetaModel, FocalLength35FromExif,
                         ::testing::Values(FocalCase{"24.0 mm (35 mm equivalent: 38.4 mm)", "38.4", "38.4 mm"},
                                           FocalCase{"50.0 mm", "50.0", "50.0 mm"},
                                           FocalCase{"50.0mm", "0", "0 mm"}));

// Every text of up to four pieces of a focal length's grammar (and a few
// strangers) gives what the patterns the readers once matched give.
TEST(MetaModelFocalLength, SameNumberAsThePatternsForEveryShortText)
{
    // Reference for the plain reader: spaces are optional around and between the number and "mm".
    const Regex plain("^ *([0-9]+(\\.[0-9]+)?) *mm *$", true);
    // Reference for the 35 mm reader: exactly one space before "mm", then an optional equivalent
    // clause whose number is group 4.
    const Regex equivalent("^ *([0-9]+(\\.[0-9]+)?) mm( \\(35 mm equivalent: ([0-9]+(\\.[0-9]+)?) mm\\))? *$", true);
    // Seventeen pieces. Up to four of them give 1+17+289+4913+83521 = 88741 texts.
    const std::vector<std::string> pieces{" ",    "1",   "12", "1.5", "0.", ".5", "mm",  " mm", "MM", " (35 mm equivalent: ",
                                          "8.0", " mm)", ")",  "x",   "\t", "5 mm", " (35 mm equivalent: 8.0 mm)"};
    std::vector<std::string> texts{""};
    // [from, to) marks the texts added by the previous round, so each round appends one more piece
    // to exactly those texts.
    for (size_t from = 0, count = 0; count < 4; ++count) {
        const size_t to = texts.size();
        for (size_t t = from; t < to; ++t)
            for (const std::string& p : pieces)
                texts.push_back(texts[t] + p);
        from = to;
    }
    auto v = MakePropertyValue<PropertyValueFocalLength>();
    auto v35 = MakePropertyValue<PropertyValueFocalLength35efl>();
    int wrong = 0;
    for (const std::string& t : texts) {
        Regex::Match m;
        // Expected dbText is group 1 on a full match and "0" otherwise.
        const wxString byPlain = FullMatchFixed(plain, t, &m) ? FromUtf8(m.Str(t, 1)) : wxString("0");
        // Prefers the equivalent's number (group 4) whenever the clause matched.
        const wxString by35 =
            FullMatchFixed(equivalent, t, &m) ? FromUtf8(m.Str(t, m.Matched(4) ? 4 : 1)) : wxString("0");
        v->FromExif(FromUtf8(t));
        v35->FromExif(FromUtf8(t));
        if ((v->dbText != byPlain || v35->dbText != by35) && ++wrong <= 5)
            ADD_FAILURE() << "[" << t << "]: " << v->dbText << " / " << v35->dbText << " instead of " << byPlain
                          << " / " << by35;
    }
    EXPECT_EQ(wrong, 0) << "of " << texts.size();
}

// A catalog number gets " mm" appended for exifText and displayText, while dbText stays the bare
// number.
TEST(MetaModelFocalLength, CatalogTextGetsTheUnit)
{
    auto a = MakePropertyValue<PropertyValueFocalLength>();
    a->FromDb("50");
    EXPECT_EQ(a->exifText, "50 mm");
    EXPECT_EQ(a->displayText, "50 mm");
    auto b = MakePropertyValue<PropertyValueFocalLength35efl>();
    b->FromDb("38.4");
    EXPECT_EQ(b->exifText, "38.4 mm");
    EXPECT_EQ(b->dbText, "38.4");
}

// The cases expect "true" for "1" and " -3", and "false" for "0", an empty text and "x". dbText
// keeps the input as is.
TEST(MetaModelBool, ShowsTranslatedFlagsAndReadsOnlyTheExactWord)
{
    struct {
        const char* text;
        const char* display;
    } cases[] = {{"1", "true"}, {"0", "false"}, {"", "false"}, {" -3", "true"}, {"x", "false"}};
    for (const auto& c : cases) {
        auto v = MakePropertyValue<PropertyValueBool>();
        v->FromExif(c.text);
        EXPECT_EQ(v->displayText, c.display) << c.text;
        EXPECT_EQ(v->dbText, c.text);
    }
    auto v = MakePropertyValue<PropertyValueBool>();
    v->FromExif("0");
    // Only the exact lowercase word "true" sets "1": "True" gives "0". displayText is not updated
    // by FromUser.
    v->FromUser("true");
    EXPECT_EQ(v->dbText, "1");
    EXPECT_EQ(v->exifText, "1");
    EXPECT_EQ(v->displayText, "false");  // not touched by a user text
    v->FromUser("True");
    EXPECT_EQ(v->dbText, "0");
}

// 3221225472 is above the signed 32-bit range and 6442450944 above the unsigned one, so both need
// 64-bit handling. An empty text shows "0".
TEST(MetaModelFileSize, SixtyFourBitSizesInTheCLocale)
{
    auto v = MakePropertyValue<PropertyValueFileSize>();
    v->FromExif("3221225472");
    EXPECT_EQ(v->dbText, "3221225472");
    EXPECT_EQ(v->displayText, "3221225472");
    v->FromUser("6442450944");
    EXPECT_EQ(v->exifText, "6442450944");
    EXPECT_EQ(v->dbText, "6442450944");
    v->FromExif("");
    EXPECT_EQ(v->displayText, "0");
}

// Under a German locale displayText groups digits with dots while dbText stays plain. The test is
// skipped where the locale cannot be set up.
TEST(MetaModelFileSize, DisplayUsesTheLocaleThousandsSeparator)
{
    wxLocale locale;
    if (!locale.Init(wxLANGUAGE_GERMAN, wxLOCALE_DONT_LOAD_DEFAULT))
        GTEST_SKIP() << "no German locale on this machine";
    auto v = MakePropertyValue<PropertyValueFileSize>();
    v->FromExif("3221225472");
    EXPECT_EQ(v->dbText, "3221225472");
    EXPECT_EQ(v->displayText, "3.221.225.472");
    // Grouped from the last digit, never before a sign.
    for (const auto& c : std::vector<std::pair<const char*, const char*>>{
             {"0", "0"}, {"999", "999"}, {"1000", "1.000"}, {"123456", "123.456"}, {"-123456", "-123.456"},
             {"-1234567", "-1.234.567"}, {"9223372036854775807", "9.223.372.036.854.775.807"}}) {
        v->FromExif(c.first);
        EXPECT_EQ(v->displayText, c.second) << c.first;
    }
    // A user text with group dots is stored without them.
    v->FromUser("1.234.567");
    EXPECT_EQ(v->dbText, "1234567");
}

// Readers make file sizes' display texts on many threads at once. In a fresh
// process (a death-test child) the very first use comes from those threads.
TEST(MetaModelFileSize, FirstDisplayTextsMadeOnManyThreadsAtOnce)
{
    // The "threadsafe" death-test style re-runs the test binary for each child, so every child
    // starts as a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child: eight threads each make 50 values at once and count bad results.
    // std::exit hands the outcome to EXPECT_EXIT as exit code 0 or 3.
    const auto formatOnThreads = [] {
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                while (!go) {
                    // spin: all threads must reach the first use together
                }
                for (int i = 0; i < 50; ++i) {
                    auto v = MakePropertyValue<PropertyValueFileSize>();
                    v->FromExif("3221225472");
                    if (v->displayText.empty() || v->dbText != "3221225472")
                        ++wrong;
                }
            });
        // Releases all spinning threads together, so their first uses overlap.
        go = true;
        for (std::thread& t : threads)
            t.join();
        // Code 3 means at least one thread saw an empty displayText or a changed dbText.
        std::exit(wrong == 0 ? 0 : 3);
    };
    // The race hit about one fresh process in three: ten children find it.
    for (int run = 0; run < 10; ++run)
        EXPECT_EXIT(formatOnThreads(), ::testing::ExitedWithCode(0), "") << "child " << run;
}

// For plain texts dbText equals exifText. Set returns false for the same text, and true when it
// copies a different one. Add and Remove always return false, and Clear empties all three texts.
TEST(MetaModelText, SetAssignAndClear)
{
    auto a = MakePropertyValue<PropertyValueString>();
    a->FromExif(U("It's \xe2\x80\x9cquoted\xe2\x80\x9d"));
    EXPECT_EQ(a->dbText, a->exifText);
    auto b = MakePropertyValue<PropertyValueString>();
    b->FromUser(a->exifText);
    EXPECT_FALSE(a->Set(b));
    b->FromUser("other");
    EXPECT_TRUE(a->Set(b));
    EXPECT_EQ(a->displayText, "other");
    EXPECT_FALSE(a->Add(b));
    EXPECT_FALSE(a->Remove(b));
    a->Clear();
    EXPECT_TRUE(a->exifText.empty() && a->dbText.empty() && a->displayText.empty());
}

// ---------------------------------------------------------------------------
// Keywords

TEST(MetaModelKeywords, SplitsTrimsAndSortsCaseSensitively)
{
    // Commas split the text, entries are trimmed, and empty entries and duplicates are dropped.
    // The rest are sorted case-sensitively, so "Sky" precedes "sky". An empty input gives an empty
    // set and an empty text.
    auto v = Keywords(" sky , sea,, sky,");
    EXPECT_EQ(v->keywords, (KeywordSet{"sea", "sky"}));
    EXPECT_EQ(v->exifText, "sea,sky");
    EXPECT_EQ(v->dbText, "sea,sky");
    EXPECT_EQ(v->displayText, "sea,sky");
    EXPECT_EQ(Keywords("sky,Sky")->exifText, "Sky,sky");
    auto empty = Keywords("");
    EXPECT_TRUE(empty->keywords.empty());
    EXPECT_TRUE(empty->exifText.empty());
}

TEST(MetaModelKeywords, OrderIsThatOfUtf16CodeUnits)
{
    // U+1F600 is a surrogate pair (D83D DE00) in UTF-16 and sorts before U+FF01.
    auto v = MakePropertyValue<PropertyValueKeywords>();
    // SetKeywords rebuilds exifText from the set's own order.
    v->SetKeywords(KeywordSet{U("\xef\xbc\x81"), U("\xf0\x9f\x98\x80"), "a", "Z"});
    EXPECT_EQ(v->exifText, U("Z,a,\xf0\x9f\x98\x80,\xef\xbc\x81"));
}

TEST(MetaModelKeywords, AddRemoveAssignAndEquality)
{
    // Add returns true only if the set grew, and Remove only if something was removed.
    auto sea = Keywords("sea");
    EXPECT_FALSE(sea->Add(Keywords("sea")));
    EXPECT_FALSE(sea->Remove(Keywords("lake")));
    auto both = Keywords("sea,sky");
    EXPECT_TRUE(both->Remove(Keywords("sea")));
    EXPECT_EQ(both->exifText, "sky");
    EXPECT_TRUE(both->Add(Keywords("cat,dog")));
    EXPECT_EQ(both->exifText, "cat,dog,sky");
    // Removing a value from itself empties it.
    EXPECT_TRUE(both->Remove(both));
    EXPECT_TRUE(both->keywords.empty());

    auto text = MakePropertyValue<PropertyValueString>();
    text->FromExif("sea");
    // Adding, comparing or assigning a plain string value does not merge its text. Assign instead
    // clears the keywords and all three texts.
    EXPECT_FALSE(sea->Add(text));
    EXPECT_FALSE(sea->IsEqual(text));
    sea->Assign(text);
    EXPECT_TRUE(sea->keywords.empty());
    EXPECT_TRUE(sea->exifText.empty() && sea->dbText.empty() && sea->displayText.empty());

    auto a = Keywords("x,y");
    auto b = Keywords("y,x");
    // Equality compares the sets, so input order does not matter.
    EXPECT_TRUE(a->IsEqual(b));
    EXPECT_FALSE(a->Set(b));
    EXPECT_TRUE(a->Set(Keywords("x")));
    EXPECT_EQ(a->keywords, (KeywordSet{"x"}));
    a->Clear();
    EXPECT_TRUE(a->keywords.empty() && a->exifText.empty());
}

TEST(MetaModelKeywords, SetKeywordsKeepsCommasInsideAKeyword)
{
    auto v = MakePropertyValue<PropertyValueKeywords>();
    // The set is taken as given: "Smith, Ann" stays one keyword, and its comma appears in the
    // joined text unchanged.
    v->SetKeywords(KeywordSet{"Smith, Ann", "sea"});
    EXPECT_EQ(v->keywords.size(), 2u);
    EXPECT_EQ(v->exifText, "Smith, Ann,sea");
}

// ---------------------------------------------------------------------------
// Catalog and ExifTool texts do not follow the user's locale.

TEST(MetaModelLocale, NumbersStayInTheCLocaleUnderAGermanLocale)
{
    // German writes decimals with a comma, yet ExifTool and catalog texts must still use a point.
    // The test is skipped where the locale is unavailable.
    wxLocale locale;
    if (!locale.Init(wxLANGUAGE_GERMAN, wxLOCALE_DONT_LOAD_DEFAULT))
        GTEST_SKIP() << "no German locale on this machine";
    auto f = MakePropertyValue<PropertyValueFraction>();
    f->FromExif("1/250");
    EXPECT_EQ(f->dbText, "0.004000000000");
    f->FromExif("2.5");
    EXPECT_EQ(f->dbText, "2.500000000000");
    // The catalog number is read with a point, giving -1/3.
    f->FromDb("-0.333333333333");
    EXPECT_EQ(f->exifText, "-1/3");
    EXPECT_EQ(FractionText(0.3), "3/10");
    auto d = MakePropertyValue<PropertyValueDateTime>();
    ASSERT_TRUE(d->ParseExif("2012:06:26 14:05:09"));
    EXPECT_EQ(d->exifText, "2012:06:26 14:05:09");
}
