/*
 * Converts between text and typed values (whole numbers, months, weekdays, hours, flags, file
 * sizes, apertures, focal lengths, fractions) and keeps each value together with its display text.
 * Every FromStr defined here parses the text and passes the result to FromVal, and only FromVal
 * sets the display text. The range checks for month, weekday and hour therefore run once on the
 * parsed number and again on the value FromVal receives. The IsValid checks require the whole text
 * to match a pattern, and the file-size check uses the same pattern its parser does.
 */
#include "ValueGeneric.h"

#include "PropertyValue.h"

#include <catalog/Regex.h>
#include <catalog/Utils.h>

#include <wx/intl.h>
#include <wx/log.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cinttypes>

namespace value_detail {

wxString FormatNumber(int v) { return FormatCw(FormatC("%d", v)); }
wxString FormatNumber(uint64_t v) { return FormatCw(FormatC("%" PRIu64, v)); }
// "%f" always prints six decimals, so 2.5f becomes "2.500000".
wxString FormatNumber(float v) { return FormatCw(FormatC("%f", static_cast<double>(v))); }
// "%g" keeps six significant digits, so 0.0001234567 becomes "0.000123457".
wxString FormatNumber(double v) { return FormatCw(FormatC("%g", v)); }
wxString FormatNumber(bool v) { return v ? "1" : "0"; }

}  // namespace value_detail

namespace {

// The pattern is matched against the UTF-8 form of the text.
bool MatchesWhole(const wxString& text, const Regex& pattern) { return FullMatchFixed(pattern, ToUtf8(text)); }

}  // namespace

// ---------------------------------------------------------------- text

bool ValueGeneric<wxString>::IsLess(const ValueGeneric& other) const { return KeywordLess()(text, other.text); }

// ---------------------------------------------------------------- ValueInt

void ValueInt::FromStr(const wxString& s)
{
    const std::string t = ToUtf8(s);
    size_t i = 0;
    // Like atoi, any leading white space is skipped, not only blanks.
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i])))
        ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    // Saturate instead of overflowing on absurdly long digit runs.
    int64_t n = 0;
    // Reading stops at the first non-digit, so "12ab" gives 12 and "ab" gives 0.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        n = n * 10 + (t[i] - '0');
        // The cap is INT_MAX+1 so that "-2147483648" negates exactly to INT_MIN, while the int64
        // stays far from overflow.
        if (n > static_cast<int64_t>(INT_MAX) + 1)
            n = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative)
        n = -n;
    // Only the positive side can exceed int here, so "99999999999" gives 2147483647.
    if (n > INT_MAX)
        n = INT_MAX;
    FromVal(static_cast<int>(n));
}

bool ValueInt::IsValid(const wxString& s)
{
    // No blank between sign and digits: FromStr would read such a text as 0.
    static const Regex pattern("^ *[+-]?[0-9]+ *$", true);
    // The pattern accepts blanks but not tabs, although FromStr skips both.
    return MatchesWhole(s, pattern);
}

// ---------------------------------------------------------------- month, weekday, hour

void ValueMonth::FromStr(const wxString& s)
{
    // The base class reads the text through a C-locale stream, and a text it cannot read gives 0.
    ValueGeneric<int>::FromStr(s);
    if (value < 1 || value > 12) {
        LOG_DIAGNOSTIC("invalid month (%s) %s:%d", s, "ValueMonth::FromStr", __LINE__);
        // An out-of-range month falls back to 1, which FromVal then names.
        value = 1;
    }
    FromVal(value);
}

void ValueMonth::FromVal(const int& v)
{
    static const char* const names[] = {wxTRANSLATE("Jan"), wxTRANSLATE("Feb"), wxTRANSLATE("Mar"),
                                        wxTRANSLATE("Apr"), wxTRANSLATE("May"), wxTRANSLATE("Jun"),
                                        wxTRANSLATE("Jul"), wxTRANSLATE("Aug"), wxTRANSLATE("Sep"),
                                        wxTRANSLATE("Oct"), wxTRANSLATE("Nov"), wxTRANSLATE("Dec")};
    value = v;
    if (value < 1 || value > 12) {
        LOG_DIAGNOSTIC("ivalid month (%d) %s:%d", v, "ValueMonth::FromVal", __LINE__);
        value = 1;
    }
    // Month 1 maps to index 0. wxTRANSLATE only marks the names, and they are translated when
    // read.
    text = wxGetTranslation(names[value - 1]);
}

void ValueWeekday::FromStr(const wxString& s)
{
    ValueGeneric<int>::FromStr(s);
    if (value < 0 || value > 6) {
        LOG_DIAGNOSTIC("invalid weekday (%s) %s:%d", s, "ValueWeekday::FromStr", __LINE__);
        value = 0;
    }
    FromVal(value);
}

void ValueWeekday::FromVal(const int& v)
{
    static const char* const names[] = {wxTRANSLATE("Sun"), wxTRANSLATE("Mon"), wxTRANSLATE("Tue"),
                                        wxTRANSLATE("Wed"), wxTRANSLATE("Thu"), wxTRANSLATE("Fri"),
                                        wxTRANSLATE("Sat")};
    value = v;
    if (value < 0 || value > 6) {
        LOG_DIAGNOSTIC("ivalid weekday (%d) %s:%d", v, "ValueWeekday::FromVal", __LINE__);
        value = 0;
    }
    // Weekday 0 is Sunday.
    text = wxGetTranslation(names[value]);
}

void ValueHour::FromStr(const wxString& s)
{
    ValueGeneric<int>::FromStr(s);
    if (value < 0 || value > 23) {
        LOG_DIAGNOSTIC("invalid hour (%s) %s:%d", s, "ValueHour::FromStr", __LINE__);
        value = 0;
    }
    FromVal(value);
}

void ValueHour::FromVal(const int& v)
{
    value = v;
    if (value < 0 || value > 23) {
        LOG_DIAGNOSTIC("invalid hour (%d) %s:%d", v, "ValueHour::FromVal", __LINE__);
        value = 0;
    }
    // For example, 7 gives "07:00".
    text = FormatCw(FormatC("%02d:00", value));
}

// ---------------------------------------------------------------- ValueBool

void ValueBool::FromStr(const wxString& s) { FromVal(s == "1" || s.CmpNoCase("true") == 0); }

void ValueBool::FromVal(const bool& v)
{
    value = v;
    // The display text is translated, but the stored value stays a plain bool.
    text = v ? _("true") : _("false");
}

// ---------------------------------------------------------------- ValueFileSize

namespace {

const Regex& FileSizePattern()
{
    // Group 1 holds the number and group 3 the optional unit, and letter case is ignored.
    static const Regex pattern("^ *([0-9]+(\\.[0-9]+)?) *([KMGkmg]?[Bb]?) *$", true);
    return pattern;
}

// "%f" without the zeros after the last other digit, and without a bare point.
std::string TrimmedFloat(float x)
{
    // For example, 1.5 prints as "1.500000" and trims to "1.5", while 3.0 goes "3.000000", then
    // "3.", then "3".
    std::string s = FormatC("%f", static_cast<double>(x));
    const size_t last = s.find_last_not_of('0');
    if (last != std::string::npos)
        s.erase(last + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

}  // namespace

void ValueFileSize::FromStr(const wxString& s)
{
    const std::string t = ToUtf8(s);
    Regex::Match m;
    uint64_t v = 0;
    if (FullMatchFixed(FileSizePattern(), t, &m)) {
        // An empty unit counts as bytes, and so does "B" alone through the default branch.
        const std::string unit = !m.Str(t, 3).empty() ? m.Str(t, 3) : std::string("b");
        double n = ParseDoubleC(m.Str(t, 1));
        // Only the unit's first letter decides the factor, so "1.5k" gives 1.5*1024 = 1536.
        switch (std::tolower(static_cast<unsigned char>(unit[0]))) {
        case 'k':
            n *= 1024.0;
            break;
        case 'm':
            n *= 1048576.0;
            break;
        case 'g':
            n *= 1073741824.0;
            break;
        default:
            break;
        }
        // Beyond 64 bits the size is kept at the largest one.
        v = n >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(n);
    }
    // A text that does not match gives size 0.
    FromVal(v);
}

void ValueFileSize::FromVal(const uint64_t& v)
{
    value = v;
    const double d = static_cast<double>(v);
    // The thresholds are binary units. For example, 1000000 gives 976.5625KB and 1536 gives 1.5KB,
    // and the quotient passes through float before printing.
    if (v >= 1073741824ull)
        text = FromUtf8(TrimmedFloat(static_cast<float>(d / 1073741824.0)) + "GB");
    else if (v >= 1048576ull)
        text = FromUtf8(TrimmedFloat(static_cast<float>(d / 1048576.0)) + "MB");
    else if (v >= 1024ull)
        text = FromUtf8(TrimmedFloat(static_cast<float>(d / 1024.0)) + "KB");
    else
        text = FormatCw(FormatC("%" PRIu64 "B", v));
}

bool ValueFileSize::IsValid(const wxString& s) { return MatchesWhole(s, FileSizePattern()); }

// ---------------------------------------------------------------- aperture, focal length

namespace {

float ReadTenthsValue(const wxString& s) { return static_cast<float>(ParseDoubleC(ToUtf8(s))); }

// Rounded to the nearest tenth: a single-precision 2.8 is stored slightly
// low, and truncation would show it as 2.7.
wxString TenthsText(float x) { return FormatCw(FormatC("%.1f", static_cast<double>(x))); }

}  // namespace

void ValueAperture::FromStr(const wxString& s) { FromVal(ReadTenthsValue(s)); }

void ValueAperture::FromVal(const float& v)
{
    value = v;
    text = TenthsText(v);
}

bool ValueAperture::IsValid(const wxString& s)
{
    // The pattern takes no sign and no unit.
    static const Regex pattern("^ *([0-9]+(\\.[0-9]+)?) *$", true);
    return MatchesWhole(s, pattern);
}

void ValueFocalLength::FromStr(const wxString& s) { FromVal(ReadTenthsValue(s)); }

void ValueFocalLength::FromVal(const float& v)
{
    value = v;
    text = TenthsText(v);
}

// ---------------------------------------------------------------- ValueFraction

void ValueFraction::FromStr(const wxString& s)
{
    // The field value's own parse, as the catalog stores it (twelve decimals).
    PropertyValueFraction parsed;
    // The catalog's own field parser reads the text, and its stored decimal text is then read back
    // as a double.
    parsed.FromExif(s);
    FromVal(ParseDoubleC(ToUtf8(parsed.dbText)));
}

void ValueFraction::FromVal(const double& v)
{
    value = v;
    const double scaled = v * 1000000.0;
    // The value is scaled to millionths. If it is too large for int32 or has no millionths, it
    // prints with "%g". For example, 2.0 gives "2" and 5000.5 (beyond int32 once scaled) gives
    // "5000.5", while 0.004 scales to 4000 and is printed as a fraction.
    if (!(std::fabs(scaled) < 2147483648.0) || static_cast<int32_t>(scaled) % 1000000 == 0)
        text = FormatCw(FormatC("%g", v));
    else
        text = FractionText(v);
}

bool ValueFraction::IsValid(const wxString& s)
{
    return MatchesWhole(s, FractionPattern());
}
