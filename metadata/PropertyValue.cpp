#include "PropertyValue.h"

#include "Regex.h"
#include "Settings.h"
#include "Utils.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/numformatter.h>

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// strtoll semantics: leading blanks, optional sign, digits; no digits gives 0;
// clamped to int.
int ReadInt(const std::string& text)
{
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

int64_t ReadInt64(const wxString& text)
{
    const std::string s = ToUtf8(text);
    return static_cast<int64_t>(std::strtoll(s.c_str(), nullptr, 10));
}

}  // namespace

// ---------------------------------------------------------------------------
// PropertyValue

bool PropertyValue::IsEqual(std::shared_ptr<PropertyValue> other)
{
    return exifText == other->exifText && dbText == other->dbText && displayText == other->displayText;
}

bool PropertyValue::IsNotEqual(std::shared_ptr<PropertyValue> other) { return !IsEqual(other); }

PropertyValue& PropertyValue::Assign(std::shared_ptr<PropertyValue> other)
{
    exifText = other->exifText;
    dbText = other->dbText;
    displayText = other->displayText;
    return *this;
}

bool PropertyValue::Add(std::shared_ptr<PropertyValue>) { return false; }

bool PropertyValue::Remove(std::shared_ptr<PropertyValue>) { return false; }

void PropertyValue::Clear()
{
    exifText.clear();
    dbText.clear();
    displayText.clear();
}

bool PropertyValue::Set(std::shared_ptr<PropertyValue> other)
{
    if (!IsNotEqual(other))
        return false;
    Assign(other);
    return true;
}

// ---------------------------------------------------------------------------
// Plain texts, flags and sizes

void PropertyValueString::FromExif(const wxString& text)
{
    exifText = text;
    dbText = text;
    displayText = text;
}

void PropertyValueBool::FromExif(const wxString& text)
{
    exifText = text;
    dbText = text;
    displayText = ReadInt(ToUtf8(text)) != 0 ? wxGetTranslation("true") : wxGetTranslation("false");
}

void PropertyValueBool::FromUser(const wxString& text)
{
    const wxString flag = text == wxGetTranslation("true") ? "1" : "0";
    exifText = flag;
    dbText = flag;
}

void PropertyValueFileSize::FromExif(const wxString& text)
{
    exifText = text;
    dbText = text;
    displayText = wxNumberFormatter::ToString(static_cast<wxLongLong_t>(ReadInt64(text)),
                                              wxNumberFormatter::Style_WithThousandsSep);
}

void PropertyValueFileSize::FromUser(const wxString& text)
{
    wxString digits = text;
    wxChar sep;
    if (wxNumberFormatter::GetThousandsSeparatorIfUsed(&sep))
        digits.Replace(wxString(sep), wxEmptyString);
    exifText = FormatCw(FormatC("%" PRId64, ReadInt64(digits)));
    dbText = exifText;
}

// ---------------------------------------------------------------------------
// Dates

ChangeTime::ChangeTime(int days, bool forward, int hours, int minutes, int seconds)
    : shift(true),
      dateSpan(0, 0, 0, days),
      timeSpan(hours, minutes, seconds, 0),
      dateTime(wxDefaultDateTime)
{
    if (!forward) {
        dateSpan.Neg();
        timeSpan.Neg();
    }
}

ChangeTime::ChangeTime(const wxDateTime& dt) : shift(false), dateSpan(), timeSpan(), dateTime(dt) {}

PropertyValueDateTime::PropertyValueDateTime() : dateTime(static_cast<time_t>(0)) {}

wxDateTime PropertyValueDateTime::MakeLocal(int year, int month, int day, int hour, int minute, int second)
{
    // The toolkit asserts on impossible dates: check every part first.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return wxDefaultDateTime;
    const wxDateTime::Month mon = static_cast<wxDateTime::Month>(month - 1);
    if (day > wxDateTime::GetNumberOfDays(mon, year))
        return wxDefaultDateTime;
    wxDateTime dt;
    dt.Set(static_cast<wxDateTime::wxDateTime_t>(day), mon, year, static_cast<wxDateTime::wxDateTime_t>(hour),
           static_cast<wxDateTime::wxDateTime_t>(minute), static_cast<wxDateTime::wxDateTime_t>(second));
    return dt;
}

namespace {

// "YYYY:MM:DD HH:MM:SS" and anything after it (a time zone, fractions):
// leading blanks, six digit runs, one or more blanks between date and time.
bool SplitExifDateTime(const std::string& s, int parts[6])
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    for (int k = 0; k < 6; ++k) {
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == start)
            return false;
        parts[k] = ReadInt(s.substr(start, i - start));
        if (k == 5)
            break;
        if (k == 2) {
            if (i >= s.size() || s[i] != ' ')
                return false;
            while (i < s.size() && s[i] == ' ')
                ++i;
        } else {
            if (i >= s.size() || s[i] != ':')
                return false;
            ++i;
        }
    }
    return true;
}

}  // namespace

bool PropertyValueDateTime::ParseExif(const wxString& text)
{
    const std::string s = ToUtf8(text);
    int p[6];
    if (!SplitExifDateTime(s, p)) {
        wxLogError("Error maching [%s] %s:%d", text.Left(200), "PropertyValueDateTime::FromExif", __LINE__);
        return false;
    }
    const wxDateTime dt = MakeLocal(p[0], p[1], p[2], p[3], p[4], p[5]);
    if (!dt.IsValid()) {
        wxLogError("Invalid date [%s] %s:%d", text.Left(200), "PropertyValueDateTime::FromExif", __LINE__);
        return false;
    }
    dateTime = dt;
    FormatTexts();
    return true;
}

void PropertyValueDateTime::FormatTexts()
{
    if (!dateTime.IsValid()) {
        exifText.clear();
        displayText.clear();
        return;
    }
    exifText = dateTime.Format("%Y:%m:%d %H:%M:%S", wxDateTime::Local);
    displayText = dateTime.Format(ReadConfigString(KEY_DATETIME_FORMAT, DEFAULT_DATETIME_FORMAT), wxDateTime::Local);
}

std::array<int, 7> PropertyValueDateTime::GetParts() const
{
    std::array<int, 7> parts{};
    if (!dateTime.IsValid())
        return parts;
    wxDateTime::Tm tm = dateTime.GetTm(wxDateTime::Local);
    parts[0] = tm.year;
    parts[1] = static_cast<int>(tm.mon) + 1;
    parts[2] = tm.mday;
    parts[3] = static_cast<int>(tm.GetWeekDay());
    parts[4] = tm.hour;
    parts[5] = tm.min;
    parts[6] = tm.sec;
    return parts;
}

void PropertyValueDateTime::ApplyChange(const ChangeTime& change)
{
    if (change.shift) {
        if (dateTime.IsValid()) {
            // Calendar span on the local calendar (local clock kept across a
            // daylight-saving change), then the exact duration.
            dateTime.Add(change.dateSpan);
            dateTime.Add(change.timeSpan);
        }
    } else {
        dateTime = change.dateTime;
    }
    FormatTexts();
}

bool PropertyValueDateTime::IsEqual(std::shared_ptr<PropertyValue> other)
{
    auto o = std::dynamic_pointer_cast<PropertyValueDateTime>(other);
    if (!o)
        return false;
    if (!dateTime.IsValid() || !o->dateTime.IsValid())
        return dateTime.IsValid() == o->dateTime.IsValid();
    return dateTime.GetValue() == o->dateTime.GetValue();
}

PropertyValue& PropertyValueDateTime::Assign(std::shared_ptr<PropertyValue> other)
{
    PropertyValue::Assign(other);
    if (auto o = std::dynamic_pointer_cast<PropertyValueDateTime>(other))
        dateTime = o->dateTime;
    return *this;
}

// ---------------------------------------------------------------------------
// Fractions

const Regex& FractionPattern()
{
    static const Regex pattern("^ *([\\+-]?) *(([0-9]+\\.[0-9]+)|(([0-9]+) */ *([0-9]+))|([0-9]+)) *$", true);
    return pattern;
}

void PropertyValueFraction::FromExif(const wxString& text)
{
    exifText = text;
    displayText = text;
    const std::string s = ToUtf8(text);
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
    dbText = FormatCw(FormatC("%.12f", v));
}

void PropertyValueFraction::FromDb(const wxString& text)
{
    dbText = text;
    const double x = ParseDoubleC(ToUtf8(text));
    const double scaled = x * 1000000.0;
    // Whole to six decimals, or beyond 32 bits: the catalog's text stands.
    if (!(std::fabs(scaled) < 2147483648.0) || static_cast<int32_t>(scaled) % 1000000 == 0) {
        exifText = text;
        displayText = text;
        return;
    }
    exifText = FractionText(x);
    displayText = exifText;
}

wxString FractionText(double x)
{
    // A negative value is the fraction of its magnitude with a minus sign.
    if (x < 0)
        return "-" + FractionText(-x);
    float y = static_cast<float>(x);
    if (!(y < 2147483648.0f))
        return FormatCw(FormatC("%.0f", static_cast<double>(y)));
    // Convergents of the continued fraction, in 64 bits so the bound test
    // never overflows.
    int64_t a = static_cast<int64_t>(y);
    int64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;
    for (;;) {
        const int64_t h = a * h1 + h2;
        const int64_t k = a * k1 + k2;
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
        if (static_cast<double>(a) == static_cast<double>(y))
            break;
        y = static_cast<float>(1.0 / (static_cast<double>(y) - static_cast<double>(a)));
        if (y > 2147483647.0f)
            break;
        a = static_cast<int64_t>(y);
        if (a * k1 + k2 > 100000)
            break;
    }
    return FormatCw(FormatC("%" PRId64 "/%" PRId64, h1, k1));
}

// ---------------------------------------------------------------------------
// Focal lengths

void PropertyValueFocalLength::FromExif(const wxString& text)
{
    static const Regex pattern("^ *([0-9]+(\\.[0-9]+)?) *mm *$", true);
    exifText = text;
    displayText = text;
    const std::string s = ToUtf8(text);
    Regex::Match m;
    dbText = FullMatchFixed(pattern, s, &m) ? FromUtf8(m.Str(s, 1)) : wxString("0");
}

namespace {
void FocalLengthFromDb(PropertyValue& v, const wxString& text)
{
    v.dbText = text;
    v.exifText = text + " mm";
    v.displayText = v.exifText;
}
}  // namespace

void PropertyValueFocalLength::FromDb(const wxString& text) { FocalLengthFromDb(*this, text); }

void PropertyValueFocalLength35efl::FromDb(const wxString& text) { FocalLengthFromDb(*this, text); }

void PropertyValueFocalLength35efl::FromExif(const wxString& text)
{
    static const Regex pattern(
        "^ *([0-9]+(\\.[0-9]+)?) mm( \\(35 mm equivalent: ([0-9]+(\\.[0-9]+)?) mm\\))? *$", true);
    exifText = text;
    const std::string s = ToUtf8(text);
    Regex::Match m;
    if (FullMatchFixed(pattern, s, &m))
        dbText = FromUtf8(m.Str(s, m.Matched(4) ? 4 : 1));
    else
        dbText = "0";
    displayText = dbText + " mm";
}

// ---------------------------------------------------------------------------
// Keywords

bool KeywordLess::operator()(const wxString& a, const wxString& b) const
{
    // wxString holds code points; characters beyond the BMP are surrogate pairs
    // in UTF-16 and sort between U+D7FF and U+E000.
    const size_t n = std::min(a.length(), b.length());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t ca = static_cast<uint32_t>(a[i].GetValue());
        const uint32_t cb = static_cast<uint32_t>(b[i].GetValue());
        if (ca == cb)
            continue;
        const bool suppA = ca >= 0x10000, suppB = cb >= 0x10000;
        if (suppA == suppB)
            return ca < cb;
        if (suppA)
            return 0xD800 + ((ca - 0x10000) >> 10) < cb;
        return ca <= 0xD800 + ((cb - 0x10000) >> 10);
    }
    return a.length() < b.length();
}

void PropertyValueKeywords::FromExif(const wxString& text)
{
    keywords.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        wxString piece = text.substr(start, comma == wxString::npos ? wxString::npos : comma - start);
        piece.Trim(true).Trim(false);
        if (!piece.empty())
            keywords.insert(piece);
        if (comma == wxString::npos)
            break;
        start = comma + 1;
    }
    UpdateTexts();
}

void PropertyValueKeywords::SetKeywords(const KeywordSet& set)
{
    keywords = set;
    UpdateTexts();
}

void PropertyValueKeywords::UpdateTexts()
{
    wxString joined;
    for (const wxString& k : keywords) {
        if (!joined.empty())
            joined += ",";
        joined += k;
    }
    exifText = joined;
    dbText = joined;
    displayText = joined;
}

bool PropertyValueKeywords::IsEqual(std::shared_ptr<PropertyValue> other)
{
    auto o = std::dynamic_pointer_cast<PropertyValueKeywords>(other);
    if (!o)
        return false;
    return PropertyValue::IsEqual(other) && keywords.size() == o->keywords.size() &&
           std::equal(keywords.begin(), keywords.end(), o->keywords.begin());
}

PropertyValue& PropertyValueKeywords::Assign(std::shared_ptr<PropertyValue> other)
{
    PropertyValue::Assign(other);
    auto o = std::dynamic_pointer_cast<PropertyValueKeywords>(other);
    if (!o)
        Clear();
    else if (o.get() != this)
        keywords = o->keywords;
    return *this;
}

bool PropertyValueKeywords::Add(std::shared_ptr<PropertyValue> other)
{
    auto o = std::dynamic_pointer_cast<PropertyValueKeywords>(other);
    if (!o)
        return false;
    const size_t before = keywords.size();
    keywords.insert(o->keywords.begin(), o->keywords.end());
    if (keywords.size() == before)
        return false;
    UpdateTexts();
    return true;
}

bool PropertyValueKeywords::Remove(std::shared_ptr<PropertyValue> other)
{
    auto o = std::dynamic_pointer_cast<PropertyValueKeywords>(other);
    if (!o)
        return false;
    const size_t before = keywords.size();
    // A copy, in case other is this same value.
    const KeywordSet gone = o->keywords;
    for (const wxString& k : gone)
        keywords.erase(k);
    if (keywords.size() == before)
        return false;
    UpdateTexts();
    return true;
}

void PropertyValueKeywords::Clear()
{
    PropertyValue::Clear();
    keywords.clear();
}
