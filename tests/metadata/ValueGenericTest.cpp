// Typed values and value segments: parsing, display texts, order, and the
// C-locale independence of every number they read or print.
#include "ValueTestUtil.h"
#include <metadata/ValueGeneric.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <ostream>

// Lets GoogleTest print a wxString in a failure message as quoted UTF-8 text.
inline void PrintTo(const wxString& s, std::ostream* os) { *os << '"' << s.utf8_str() << '"'; }

using testing_support::LogCapture;

namespace {

using value_test::Str;

using value_test::Val;

// The numeric locale GTK would set for a German user.
class GermanLocale {
public:
    // std::setlocale returns nullptr when the locale is not installed, so m_ok records whether the
    // German numeric settings are really in effect.
    GermanLocale() : m_ok(std::setlocale(LC_ALL, "de_DE.utf8") != nullptr) {}
    // Restores the C locale whether or not the switch worked, so later tests in the same process
    // read and print numbers as before.
    ~GermanLocale() { std::setlocale(LC_ALL, "C"); }
    bool Ok() const { return m_ok; }

private:
    bool m_ok;
};

}  // namespace

// Each case checks the value, the display text and the error log. Out-of-range months fall back to
// 1 (Jan), weekdays to 0 (Sun) and hours to 0 (00:00). The logged message names the rejected
// number and the conversion, FromStr or FromVal, that refused it.
TEST(ValueRangeChecks, OutOfRangeValuesAreLoggedAndReplacedByTheFallback)
{
    struct Case {
        const char* what;
        // Builds the typed value inside the case and returns its number and display text, so
        // months, weekdays and hours share one table of cases.
        std::function<std::pair<int, wxString>()> make;
        int value;
        const char* text;
        const char* log;  // nullptr: nothing logged
    };
    // Hour text " 23" shows that FromStr accepts a leading blank. "-1" is read as a number and
    // then refused as out of range, with the range message rather than a parse error.
    const Case cases[] = {
        {"month 13", [] { auto v = Str<ValueMonth>("13"); return std::make_pair(v.value, v.text); }, 1, "Jan",
         "invalid month (13) ValueMonth::FromStr:"},
        {"month 0", [] { auto v = Str<ValueMonth>("0"); return std::make_pair(v.value, v.text); }, 1, "Jan",
         "invalid month (0) ValueMonth::FromStr:"},
        {"month 12", [] { auto v = Val<ValueMonth>(12); return std::make_pair(v.value, v.text); }, 12, "Dec",
         nullptr},
        {"month text 7", [] { auto v = Str<ValueMonth>("7"); return std::make_pair(v.value, v.text); }, 7, "Jul",
         nullptr},
        {"month value 13", [] { auto v = Val<ValueMonth>(13); return std::make_pair(v.value, v.text); }, 1, "Jan",
         "ivalid month (13) ValueMonth::FromVal:"},
        {"weekday 7", [] { auto v = Val<ValueWeekday>(7); return std::make_pair(v.value, v.text); }, 0, "Sun",
         "ivalid weekday (7) ValueWeekday::FromVal:"},
        {"weekday text 9", [] { auto v = Str<ValueWeekday>("9"); return std::make_pair(v.value, v.text); }, 0,
         "Sun", "invalid weekday (9) ValueWeekday::FromStr:"},
        {"weekday 6", [] { auto v = Val<ValueWeekday>(6); return std::make_pair(v.value, v.text); }, 6, "Sat",
         nullptr},
        {"hour 24", [] { auto v = Val<ValueHour>(24); return std::make_pair(v.value, v.text); }, 0, "00:00",
         "invalid hour (24) ValueHour::FromVal:"},
        {"hour 7", [] { auto v = Val<ValueHour>(7); return std::make_pair(v.value, v.text); }, 7, "07:00", nullptr},
        {"hour text 23", [] { auto v = Str<ValueHour>(" 23"); return std::make_pair(v.value, v.text); }, 23, "23:00",
         nullptr},
        {"hour text -1", [] { auto v = Str<ValueHour>("-1"); return std::make_pair(v.value, v.text); }, 0, "00:00",
         "invalid hour (-1) ValueHour::FromStr:"},
    };
    for (const Case& c : cases) {
        // A fresh capture per case, so each count sees only the messages logged while that case
        // ran.
        LogCapture log;
        const auto got = c.make();
        EXPECT_EQ(got.first, c.value) << c.what;
        EXPECT_EQ(got.second, c.text) << c.what;
        if (c.log) {
            // Exactly one matching error; a repeated message for the same value would make the
            // count 2 and fail.
            EXPECT_EQ(log.Count(c.log, wxLOG_Error), 1) << c.what;
        } else {
            EXPECT_EQ(log.Count("", wxLOG_Error), 0) << c.what;
        }
    }
}

// Only "1" and "true" in any letter case give true. " 1" is false, so the text is not trimmed
// first. The display text is always either "true" or "false".
TEST(ValueBool, OnlyOneAndTrueInAnyCaseAreTrue)
{
    const std::pair<const char*, bool> cases[] = {{"TRUE", true}, {"1", true},  {"True", true}, {"yes", false},
                                                  {"2", false},   {" 1", false}, {"", false},   {"0", false}};
    for (const auto& c : cases) {
        const ValueBool v = Str<ValueBool>(c.first);
        EXPECT_EQ(v.value, c.second) << c.first;
        EXPECT_EQ(v.text, c.second ? "true" : "false") << c.first;
    }
}

// Parsing follows atoi: leading blanks and a sign are taken, then digits up to the first other
// character. So "12abc" gives 12, "1e3" gives 1, and text that starts without digits gives 0.
TEST(ValueInt, ParsesAsAtoiAndAcceptsOnlyWhatItParses)
{
    // "99999999999" lies past the int range and ends at 2147483647, the largest 32-bit int, rather
    // than wrapping to another number.
    const std::pair<const char*, int> parsed[] = {{" -12 ", -12}, {"+5", 5}, {"7", 7}, {"12abc", 12},
                                                  {"abc", 0},     {"", 0},   {"1e3", 1}, {"\t42", 42},
                                                  {"+ 5", 0},     {"99999999999", 2147483647}};
    for (const auto& c : parsed) {
        const ValueInt v = Str<ValueInt>(c.first);
        EXPECT_EQ(v.value, c.second) << c.first;
        // The display text is the parsed number printed again with %d, so " -12 " shows as "-12".
        EXPECT_EQ(v.text, wxString::Format("%d", c.second)) << c.first;
    }
    // Every accepted text reads as its own number; a blank between sign and
    // digits would read as 0, so it is refused.
    const std::pair<const char*, int> valid[] = {{"+5", 5}, {" 7 ", 7}, {"-12", -12}, {"0", 0}};
    for (const auto& c : valid) {
        EXPECT_TRUE(ValueInt::IsValid(c.first)) << c.first;
        EXPECT_EQ(Str<ValueInt>(c.first).value, c.second) << c.first;
    }
    // "1e3" and "5a" are refused although FromStr reads 1 and 5 from them: IsValid needs the whole
    // text, apart from surrounding blanks, to be the number.
    for (const char* t : {"+ 5", "- 5", "1.5", "", " ", "5a", "1e3"})
        EXPECT_FALSE(ValueInt::IsValid(t)) << t;
}

// Units are powers of 1024, read in any case and with or without a trailing B. For example,
// "1.5KB" is 1.5 × 1024 = 1536 and "3G" is 3 × 1024³ = 3221225472. Fractions of a byte are
// dropped, so "0.5" gives 0.
TEST(ValueFileSize, ParsesUnitsAndShowsTrimmedUnits)
{
    // A decimal comma, a negative number or a unit with no number all read as 0.
    const std::pair<const char*, uint64_t> parsed[] = {
        {"1.5KB", 1536},       {"1.5 kb", 1536}, {"1.5k", 1536},         {"10", 10},
        {"0.5", 0},            {" 20MB ", 20971520}, {"3G", 3221225472ull}, {"2mB", 2097152},
        {"1,5MB", 0},          {"-1KB", 0},      {"KB", 0},             {"", 0}};
    for (const auto& c : parsed)
        EXPECT_EQ(Str<ValueFileSize>(c.first).value, c.second) << c.first;

    // The unit shown is the largest power of 1024 not above the value, with up to six decimals and
    // trailing zeros dropped. For example, 1000000 / 1024 = 976.5625 gives "976.5625KB", and
    // 10000000000 / 1024³ = 9.3132257… rounds to "9.313226GB".
    const std::pair<uint64_t, const char*> shown[] = {
        {512, "512B"},          {1023, "1023B"},         {1024, "1KB"},        {1536, "1.5KB"},
        {1000000, "976.5625KB"}, {1048576, "1MB"},        {5 * 1048576, "5MB"}, {20 * 1048576, "20MB"},
        {3221225472ull, "3GB"}, {0, "0B"},               {10000000000ull, "9.313226GB"}};
    for (const auto& c : shown)
        EXPECT_EQ(Val<ValueFileSize>(c.first).text, c.second) << c.first;

    for (const char* t : {"20MB", "1.5 kb", "3G", "100", " 7 b "})
        EXPECT_TRUE(ValueFileSize::IsValid(t)) << t;
    // "5TB" fails because only B, K, M and G are accepted as units. "1.MB" fails because a decimal
    // point needs a digit after it.
    for (const char* t : {"1,5MB", "MB", "-1KB", "", "1.MB", "5TB"})
        EXPECT_FALSE(ValueFileSize::IsValid(t)) << t;
}

// Filter texts come from users and files: checks on long ones end normally.
TEST(ValueChecks, LongTextsAreCheckedWithoutExhaustingTheStack)
{
    // Runs of 50000 blanks or digits make every text far longer than any real filter value.
    const std::string padding(50000, ' ');
    const std::string digits(50000, '4');
    const auto W = [](const std::string& s) { return wxString::FromUTF8(s.c_str()); };
    EXPECT_TRUE(ValueInt::IsValid(W(padding + "12" + padding)));
    // The "x" after 50000 trailing blanks must still be found, so the check reads to the very end
    // of the text.
    EXPECT_FALSE(ValueInt::IsValid(W(padding + "12" + padding + "x")));
    EXPECT_TRUE(ValueFileSize::IsValid(W(digits + "." + digits + " KB")));
    EXPECT_FALSE(ValueFileSize::IsValid(W(digits + padding + "TB")));
    EXPECT_TRUE(ValueAperture::IsValid(W(digits + "." + digits)));
    EXPECT_TRUE(ValueFraction::IsValid(W(padding + "-" + padding + digits + " / 3")));
    // A slash followed only by blanks has no denominator, however long the numerator is.
    EXPECT_FALSE(ValueFraction::IsValid(W(digits + "/" + padding)));
}

// The display rounds to the nearest tenth and always keeps one decimal, so 2.0 shows as "2.0" and
// 500 as "500.0". FocalLength is displayed the same way.
TEST(ValueAperture, ShowsTheNearestTenthSoShownBoundariesReadBackEqual)
{
    const std::pair<float, const char*> shown[] = {{2.8f, "2.8"}, {5.6f, "5.6"},   {1.4f, "1.4"},   {2.0f, "2.0"},
                                                   {3.5f, "3.5"}, {16.0f, "16.0"}, {500.f, "500.0"}, {0.0f, "0.0"}};
    for (const auto& c : shown) {
        EXPECT_EQ(ValueAperture(c.first).text, c.second) << c.first;
        EXPECT_EQ(ValueFocalLength(c.first).text, c.second) << c.first;
        // The shown text parses back to an equal value: boundaries travel as texts.
        EXPECT_TRUE(Str<ValueAperture>(c.second).IsEqual(ValueAperture(c.first))) << c.first;
    }
    // FromStr stops at the first character that cannot continue the number, so " 4.5 f" shows as
    // "4.5". "f/2" has no leading number and gives 0.
    EXPECT_EQ(Str<ValueAperture>(" 4.5 f").text, "4.5");
    EXPECT_EQ(Str<ValueAperture>("f/2").value, 0.0f);
    EXPECT_EQ(Str<ValueFocalLength>("50").text, "50.0");
    for (const char* t : {"2.8", " 16 ", "0.5"})
        EXPECT_TRUE(ValueAperture::IsValid(t)) << t;
    // IsValid is stricter than FromStr: a comma, a prefix, a unit suffix, a sign, or a number
    // starting at the point are all refused.
    for (const char* t : {"2,8", "f2.8", "2.8mm", "-2", "", ".5"})
        EXPECT_FALSE(ValueAperture::IsValid(t)) << t;
}

// Decimal input such as "0.5" is shown as the fraction "1/2". Text that does not parse, such as
// "", "1/3 s" or "1e+06", falls back to the value 1, shown as "1".
TEST(ValueFraction, ParsesFractionsAndShowsThemAsFractions)
{
    struct Case {
        const char* in;
        double value;
        const char* text;
    };
    const Case cases[] = {{"1/4", 0.25, "1/4"},     {"4", 4, "4"},         {"-1/2", -0.5, "-1/2"},
                          {"0.5", 0.5, "1/2"},      {"1/3", 1.0 / 3, "1/3"}, {" - 1 / 2 ", -0.5, "-1/2"},
                          {"1/4000", 0.00025, "1/4000"}, {"15", 15, "15"}, {"1/3 s", 1, "1"},
                          {"1e+06", 1, "1"},        {"", 1, "1"}};
    for (const Case& c : cases) {
        const ValueFraction v = Str<ValueFraction>(c.in);
        // The tolerance covers 1/3, which has no exact double.
        EXPECT_NEAR(v.value, c.value, 1e-12) << c.in;
        EXPECT_EQ(v.text, c.text) << c.in;
        // The shown text reads back to the same text.
        EXPECT_EQ(Str<ValueFraction>(v.text).text, v.text) << c.in;
    }
    // Whole numbers show plainly and others as a fraction: 0.004 is 1/250 and 1/15 stays 1/15.
    // Very large or very small values turn to exponent form, such as "1e+06" and "4e-07".
    const std::pair<double, const char*> shown[] = {{15, "15"},          {-3, "-3"},       {0, "0"},
                                                    {0.004, "1/250"},   {1.0 / 15, "1/15"}, {-0.5, "-1/2"},
                                                    {1000000, "1e+06"}, {0.0000004, "4e-07"}};
    for (const auto& c : shown)
        EXPECT_EQ(Val<ValueFraction>(c.first).text, c.second) << c.first;

    for (const char* t : {"1/4", "-1/2", "+0.5", " 15 ", "1 / 3"})
        EXPECT_TRUE(ValueFraction::IsValid(t)) << t;
    // "1e3" is refused even though the display can produce "1e+06", and "1/3 s" is refused for its
    // unit.
    for (const char* t : {"1/", "0,5", ".5", "1/3 s", "", "1e3"})
        EXPECT_FALSE(ValueFraction::IsValid(t)) << t;
}

TEST(ValueText, OrdersByCodeUnitsCaseSensitive)
{
    using Text = ValueGeneric<wxString>;
    // Texts are compared by code units with no case folding. 'C' sorts before 'c', and a prefix
    // such as "Nik" sorts before "Nikon".
    EXPECT_TRUE(Str<Text>("Canon").IsLess(Str<Text>("canon")));
    EXPECT_FALSE(Str<Text>("canon").IsLess(Str<Text>("Canon")));
    EXPECT_TRUE(Str<Text>("Nik").IsLess(Str<Text>("Nikon")));
    EXPECT_FALSE(Str<Text>("Canon").IsEqual(Str<Text>("canon")));
    EXPECT_TRUE(Str<Text>(wxString::FromUTF8("K\xc3\xb6ln")).IsEqual(Val<Text>(wxString::FromUTF8("K\xc3\xb6ln"))));

    // Only the plain wxString value reports IsString. Numbers, fractions, sizes and segments do
    // not, whatever they hold.
    EXPECT_TRUE(Text().IsString());
    EXPECT_FALSE(ValueInt().IsString());
    EXPECT_FALSE(ValueFraction().IsString());
    EXPECT_FALSE(ValueFileSize().IsString());
    EXPECT_FALSE((ValueSegment<ValueInt>().IsString()));
}

TEST(ValueSegment, OrdersByLowerEndAndShowsOpenEndsAsBlanks)
{
    using Seg = ValueSegment<ValueFileSize>;
    const ValueFileSize mb1 = Val<ValueFileSize>(uint64_t(1048576));
    const ValueFileSize mb2 = Val<ValueFileSize>(uint64_t(2097152));
    const ValueFileSize mb5 = Val<ValueFileSize>(uint64_t(5242880));
    // The arguments are low, high, open low and open high.
    const Seg below1(mb1, mb1, true, false);
    const Seg alsoOpen(mb2, mb2, true, false);
    const Seg r12(mb1, mb2, false, false);
    const Seg r25(mb2, mb5, false, false);
    const Seg r15(mb1, mb5, false, false);

    // below1 and alsoOpen both have an open lower end, so neither sorts before the other although
    // their stored values differ.
    EXPECT_FALSE(below1.IsLess(alsoOpen));
    EXPECT_FALSE(alsoOpen.IsLess(below1));
    EXPECT_TRUE(below1.IsLess(r25));
    EXPECT_FALSE(r25.IsLess(below1));
    // Closed segments sort by their lower end: r12 starts at 1MB and r25 at 2MB.
    EXPECT_TRUE(r12.IsLess(r25));
    // r12 and r15 share their lower end, so neither is less. They are still not equal, because the
    // upper ends differ.
    EXPECT_FALSE(r12.IsLess(r15));
    EXPECT_FALSE(r15.IsLess(r12));
    EXPECT_FALSE(r12.IsEqual(r15));
    EXPECT_TRUE(r12.IsEqual(Seg(r12)));
    // An open upper end alone makes otherwise identical segments unequal.
    EXPECT_FALSE(r12.IsEqual(Seg(mb1, mb2, false, true)));
    EXPECT_EQ(r12.ToStr(), "1MB ~ 2MB");
    // An open end shows as nothing beside the tilde, so the text keeps the shape "low ~ high".
    EXPECT_EQ(Seg(mb5, mb5, false, true).ToStr(), "5MB ~ ");

    using FSeg = ValueSegment<ValueFraction>;
    EXPECT_EQ(FSeg(Val<ValueFraction>(0.25), Val<ValueFraction>(1.0), false, false).ToStr(), "1/4 ~ 1");
    EXPECT_EQ(FSeg(Val<ValueFraction>(4.0), Val<ValueFraction>(15.0), false, false).ToStr(), "4 ~ 15");
    EXPECT_EQ(FSeg(ValueFraction(), Val<ValueFraction>(0.00025), true, false).ToStr(), " ~ 1/4000");
    // ToVal gives the lower bound, here 0.25.
    EXPECT_EQ(FSeg(Val<ValueFraction>(0.25), Val<ValueFraction>(1.0), false, false).ToVal().value, 0.25);
}

// de_DE uses a decimal comma, yet every number read or printed here must still use a point. The
// test is skipped when the locale is missing.
TEST(ValueLocale, NumbersReadAndPrintTheSameUnderAGermanLocale)
{
    GermanLocale german;
    if (!german.Ok())
        GTEST_SKIP() << "de_DE.utf8 not installed";
    EXPECT_EQ(Str<ValueAperture>("2.8").text, "2.8");
    EXPECT_NEAR(Str<ValueAperture>("2.8").value, 2.8f, 1e-6);
    EXPECT_EQ(Val<ValueFileSize>(uint64_t(1536)).text, "1.5KB");
    EXPECT_EQ(Str<ValueFileSize>("1.5KB").value, 1536u);
    EXPECT_NEAR(Str<ValueFraction>("0.5").value, 0.5, 1e-12);
    // 2.5 shows as the fraction "5/2", so no decimal separator appears at all.
    EXPECT_EQ(Val<ValueFraction>(2.5).text, "5/2");
    EXPECT_EQ((Val<ValueGeneric<double>>(2.5).text), "2.5");
    // float prints with six decimals, while double gives the short form "2.5".
    EXPECT_EQ((Val<ValueGeneric<float>>(2.5f).text), "2.500000");
    EXPECT_EQ((Str<ValueGeneric<double>>("2.5").value), 2.5);
}
