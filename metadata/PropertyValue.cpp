/*
 * Converts each field's value between three texts: the one written to and read from image tags
 * (exifText), the catalog's (dbText) and the one shown (displayText). Each value type's FromExif,
 * FromDb and FromUser fill these texts. IsEqual and Set decide whether a field changed, and
 * SameInFile compares a written value with the one read back, allowing for the rounding the tag
 * reader prints. Dates also keep the local wall-clock reading they came from, and resolve readings
 * that a daylight-saving change repeats or skips. Fractions, focal lengths and GPS positions are
 * parsed by hand with small scanners rather than with regular expressions.
 */
#include "PropertyValue.h"

#include "Regex.h"
#include "Settings.h"
#include "Utils.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/numformatter.h>
#include <wx/uilocale.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

// The toolkit makes its current locale on first use, without a lock, and
// readers format numbers and dates on many threads at once: made here, at
// load time, before any thread can race to make it.
[[maybe_unused]] const bool kToolkitLocaleMade = (wxUILocale::GetCurrent(), true);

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

// There is no clamping here: strtoll itself saturates at the int64 limits on overflow, and text
// without digits gives 0.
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
    // Base equality needs all three texts to match, so a difference in display text alone still
    // counts as a change.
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

// Returning false reports that nothing was added or removed.
bool PropertyValue::Add(std::shared_ptr<PropertyValue>) { return false; }

bool PropertyValue::Remove(std::shared_ptr<PropertyValue>) { return false; }

void PropertyValue::Clear()
{
    exifText.clear();
    dbText.clear();
    displayText.clear();
}

namespace {

// The text as a read gives it back: exiftool's plain output drops trailing blanks.
wxString WithoutTrailingBlanks(const wxString& text)
{
    size_t end = text.length();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' ||
                       text[end - 1] == '\r' || text[end - 1] == '\f' || text[end - 1] == '\v'))
        --end;
    return text.substr(0, end);
}

}  // namespace

bool PropertyValue::SameInFile(const PropertyValue& read) const
{
    // Compares the catalog texts, so "abc " written and "abc" read back count as the same.
    return WithoutTrailingBlanks(dbText) == WithoutTrailingBlanks(read.dbText);
}

bool PropertyValue::Set(std::shared_ptr<PropertyValue> other)
{
    // IsNotEqual dispatches to the subclass's IsEqual, so dates and keywords apply their own rules
    // here. It returns true only when something was copied.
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
    // Any text that reads as a nonzero integer shows as true, as "1" and "2" do. "0", "" and "yes"
    // show as false.
    displayText = ReadInt(ToUtf8(text)) != 0 ? wxGetTranslation("true") : wxGetTranslation("false");
}

void PropertyValueBool::FromUser(const wxString& text)
{
    // Only the exact translated word for true gives "1"; any other text gives "0".
    const wxString flag = text == wxGetTranslation("true") ? "1" : "0";
    exifText = flag;
    dbText = flag;
}

void PropertyValueFileSize::FromExif(const wxString& text)
{
    exifText = text;
    dbText = text;
    // As the toolkit's formatter groups, without its printf: runs for every file read.
    displayText = FormatCw(std::to_string(ReadInt64(text)));
    wxChar sep;
    if (wxNumberFormatter::GetThousandsSeparatorIfUsed(&sep)) {
        const size_t first = displayText[0] == '-' ? 1 : 0;
        // Inserts a separator every three digits from the right, stopping after the minus sign.
        // With "," as the separator, "1234567" becomes "1,234,567" and "-1234" becomes "-1,234".
        for (size_t pos = displayText.length(); pos > first + 3;) {
            pos -= 3;
            displayText.insert(pos, 1, sep);
        }
    }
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
    // A backward change negates both spans, so ApplyChange only ever adds.
    if (!forward) {
        dateSpan.Neg();
        timeSpan.Neg();
    }
}

ChangeTime::ChangeTime(const wxDateTime& dt) : shift(false), dateSpan(), timeSpan(), dateTime(dt) {}

ChangeTime ChangeTime::SetTo(int year, int month, int day, int hour, int minute, int second)
{
    // hasWallClock is false when MakeLocal rejected the reading, and ApplyChange then copies the
    // invalid instant.
    ChangeTime change(PropertyValueDateTime::MakeLocal(year, month, day, hour, minute, second));
    change.hasWallClock = change.dateTime.IsValid();
    change.wallClock = {year, month, day, hour, minute, second};
    return change;
}

// A new value holds the epoch instant, which is a valid date.
PropertyValueDateTime::PropertyValueDateTime() : dateTime(static_cast<time_t>(0)) {}

namespace {

using WallClock = std::array<int, 6>;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // Shifts the year to start in March, so a leap day is the last day of its year. The era is the
    // 400-year cycle of 146097 days, and the floor division on it handles negative years. For
    // 1970-01-01, doy is 306 of 1969's shifted year and the sum comes to 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    // Inverts DaysFromCivil on the same March-based year: z = 0 gives 1970, 1, 1, and z = -1 gives
    // 1969, 12, 31.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// A reading as seconds of a clock that never changes (as if in UTC).
int64_t ReadingSeconds(const WallClock& w)
{
    // For example, 1970-01-02 00:00:10 gives 86410.
    return DaysFromCivil(w[0], w[1], w[2]) * 86400 + w[3] * 3600 + w[4] * 60 + w[5];
}

// The local clock's reading at instant t, as ReadingSeconds counts it.
bool LocalReading(int64_t t, int64_t& reading)
{
    const time_t tt = static_cast<time_t>(t);
    struct tm tm;
    // A failed conversion returns false, and ResolveLocal then treats the reading as if it were
    // UTC.
    if (!localtime_r(&tt, &tm))
        return false;
    reading = ReadingSeconds({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
    return true;
}

bool IsValidWallClock(const WallClock& w)
{
    // The toolkit asserts on impossible dates: check every part first.
    if (w[0] < 1 || w[0] > 9999 || w[1] < 1 || w[1] > 12 || w[2] < 1 || w[3] < 0 || w[3] > 23 || w[4] < 0 ||
        w[4] > 59 || w[5] < 0 || w[5] > 59)
        return false;
    // The day is checked last, once month and year are known to be in range: 2023-02-29 fails and
    // 2024-02-29 passes.
    return w[2] <= wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(w[1] - 1), w[0]);
}

// The instant (seconds since the epoch) of a local reading: the only one, the
// first of two (the repeated autumn hour), or for a reading the clocks
// skipped the moment they jumped, the nearest valid instant. `exists` tells
// whether the zone has the reading at all.
int64_t ResolveLocal(const WallClock& w, bool& exists)
{
    // n is the reading counted as if it were UTC; subtracting a zone offset turns it into an
    // instant.
    const int64_t n = ReadingSeconds(w);
    // The zone's offsets a day before and after: a change lies between them.
    int64_t before = n, after = n;
    if (!LocalReading(n - 86400, before) || !LocalReading(n + 86400, after)) {
        exists = true;
        return n;
    }
    // before - (n - 86400) is the zone's offset a day earlier and after - (n + 86400) the offset a
    // day later. a and b are the instants the reading would be under each offset. With offsets of
    // +1 h and +2 h, a lies one hour and b two hours before n.
    const int64_t a = n - (before - (n - 86400)), b = n - (after - (n + 86400));
    int64_t ra = 0, rb = 0;
    // A candidate counts only if the local clock really shows n at that instant. In a repeated
    // hour both candidates do and the earlier one wins; otherwise the one that matches is taken.
    const bool va = LocalReading(a, ra) && ra == n, vb = LocalReading(b, rb) && rb == n;
    exists = va || vb;
    if (va && vb)
        return std::min(a, b);
    if (va || vb)
        return va ? a : b;
    // Skipped: the first instant whose reading is past it.
    int64_t lo = std::min(a, b), hi = std::max(a, b);
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        int64_t r = 0;
        if (LocalReading(mid, r) && r > n)
            hi = mid;
        else
            lo = mid + 1;
    }
    return hi;
}

// wxDateTime counts milliseconds since the epoch, hence the factor of 1000.
wxDateTime FromEpochSeconds(int64_t t) { return wxDateTime(wxLongLong(t) * 1000); }

}  // namespace

wxDateTime PropertyValueDateTime::MakeLocal(int year, int month, int day, int hour, int minute, int second)
{
    const WallClock w{year, month, day, hour, minute, second};
    // An impossible reading yields the invalid wxDefaultDateTime. Whether the zone has the reading
    // at all is not reported here.
    if (!IsValidWallClock(w))
        return wxDefaultDateTime;
    bool exists = true;
    return FromEpochSeconds(ResolveLocal(w, exists));
}

bool PropertyValueDateTime::SetWallClock(int year, int month, int day, int hour, int minute, int second)
{
    const WallClock w{year, month, day, hour, minute, second};
    if (!IsValidWallClock(w))
        return false;
    bool exists = true;
    dateTime = FromEpochSeconds(ResolveLocal(w, exists));
    // m_wallFor records which instant the reading belongs to. Any later change to dateTime made
    // elsewhere therefore makes HasWallClock false.
    m_wall = w;
    m_wallFor = dateTime.GetValue();
    m_hasWall = true;
    m_wallExists = exists;
    FormatTexts();
    return true;
}

bool PropertyValueDateTime::HasWallClock() const
{
    // A wall reading counts only while dateTime is still the instant it was set for.
    return m_hasWall && dateTime.IsValid() && dateTime.GetValue() == m_wallFor;
}

namespace {

// "YYYY:MM:DD HH:MM:SS" and anything after it (a time zone, fractions):
// leading blanks, six digit runs, one or more blanks between date and time.
bool SplitExifDateTime(const std::string& s, int parts[6])
{
    // "2021:3:04  05:06:07+01:00" gives 2021, 3, 4, 5, 6, 7. Digit runs of any length are taken,
    // and anything after the seconds is ignored.
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    for (int k = 0; k < 6; ++k) {
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == start)
            return false;
        // A run too long for int is clamped by ReadInt and later rejected by SetWallClock's range
        // check.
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
    // A text that does not split, or that splits into an impossible date, leaves the value as it
    // was and returns false.
    if (!SplitExifDateTime(s, p)) {
        LOG_DIAGNOSTIC("Error maching [%s] %s:%d", text.Left(200), "PropertyValueDateTime::FromExif", __LINE__);
        return false;
    }
    if (!SetWallClock(p[0], p[1], p[2], p[3], p[4], p[5])) {
        LOG_DIAGNOSTIC("Invalid date [%s] %s:%d", text.Left(200), "PropertyValueDateTime::FromExif", __LINE__);
        return false;
    }
    return true;
}

void PropertyValueDateTime::FormatTexts()
{
    if (!dateTime.IsValid()) {
        exifText.clear();
        displayText.clear();
        return;
    }
    const std::array<int, 7> p = GetParts();
    // The fast path fills a fixed 19-character buffer, so it runs only when every part fits its
    // width; a negative year falls through to the printf form. The weekday, p[3], is not part of
    // the text.
    if (p[0] >= 0 && p[0] <= 9999 && p[1] >= 0 && p[1] <= 99 && p[2] >= 0 && p[2] <= 99 && p[4] >= 0 &&
        p[4] <= 99 && p[5] >= 0 && p[5] <= 99 && p[6] >= 0 && p[6] <= 99) {
        // As the format below, without printf: runs for every date read.
        wchar_t t[19];
        const auto put = [&t](size_t at, int value, int width) {
            for (int k = width - 1; k >= 0; --k, value /= 10)
                t[at + static_cast<size_t>(k)] = static_cast<wchar_t>(L'0' + value % 10);
        };
        put(0, p[0], 4);
        t[4] = L':';
        put(5, p[1], 2);
        t[7] = L':';
        put(8, p[2], 2);
        t[10] = L' ';
        put(11, p[4], 2);
        t[13] = L':';
        put(14, p[5], 2);
        t[16] = L':';
        put(17, p[6], 2);
        exifText.assign(t, 19);
    } else {
        exifText = FormatCw(FormatC("%04d:%02d:%02d %02d:%02d:%02d", p[0], p[1], p[2], p[4], p[5], p[6]));
    }
    // Both strings are static so they are built once, but ReadConfigStringKept is asked for the
    // format on every call.
    static const wxString key(KEY_DATETIME_FORMAT), byDefault(DEFAULT_DATETIME_FORMAT);
    const wxString format = ReadConfigStringKept(key, byDefault);
    if (HasWallClock() && !m_wallExists)
        // No local instant shows it: the reading on a clock without changes.
        displayText = FromEpochSeconds(ReadingSeconds(m_wall)).Format(format, wxDateTime::UTC);
    else
        displayText = dateTime.Format(format, wxDateTime::Local);
}

std::array<int, 7> PropertyValueDateTime::GetParts() const
{
    std::array<int, 7> parts{};
    if (!dateTime.IsValid())
        return parts;
    if (HasWallClock()) {
        const WallClock& w = m_wall;
        // 1970-01-01 was a Thursday.
        const int64_t days = DaysFromCivil(w[0], w[1], w[2]);
        // Weekdays count Sunday as 0. Day 0 gives (0 + 11) % 7 = 4, Thursday, and day -1 gives 3.
        // Adding 11 rather than 4 keeps the sum non-negative after C++ gives a negative remainder.
        parts = {w[0], w[1], w[2], static_cast<int>(((days % 7) + 11) % 7), w[3], w[4], w[5]};
        return parts;
    }
    // Without a wall reading, the parts come from the instant as the local clock shows it.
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
    if (!change.shift) {
        const std::array<int, 6>& w = change.wallClock;
        // A set-to change uses its wall reading when it has one, so a skipped reading keeps its
        // parts. Otherwise the instant is copied and the wall reading is dropped.
        if (!change.hasWallClock || !SetWallClock(w[0], w[1], w[2], w[3], w[4], w[5])) {
            dateTime = change.dateTime;
            m_hasWall = false;
        }
    } else if (dateTime.IsValid()) {
        // Calendar span on the wall clock: the clock is kept across a
        // daylight-saving change, and a reading the zone skips stays as the
        // file has it.
        const std::array<int, 7> p = GetParts();
        int year = p[0] + change.dateSpan.GetYears();
        int month = p[1] - 1 + change.dateSpan.GetMonths();
        // Months are counted from 0 and carried into the year with floor division. January minus
        // one month gives month -1, so the year drops by 1 and the month index becomes 11, that
        // is, December of the year before.
        year += month >= 0 ? month / 12 : -((11 - month) / 12);
        month = ((month % 12) + 12) % 12 + 1;
        int day = p[2];
        // The day is clamped to the new month's length, so January 31 plus one month becomes
        // February 28 or 29. Outside years 1 to 9999 the day is left unclamped for SetWallClock to
        // reject.
        if (year >= 1 && year <= 9999)
            day = std::min(day, static_cast<int>(wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(month - 1), year)));
        // Weeks and days are then added as whole calendar days.
        CivilFromDays(DaysFromCivil(year, month, day) + change.dateSpan.GetTotalDays(), year, month, day);
        // If the shifted reading is impossible, the span is added to the instant instead and the
        // wall reading is dropped.
        if (!SetWallClock(year, month, day, p[4], p[5], p[6])) {
            dateTime.Add(change.dateSpan);
            m_hasWall = false;
        }
        // Then the exact duration.
        if (change.timeSpan.GetValue() != 0) {
            // The time part moves the instant, so across a clock change the wall time moves with
            // it and the wall reading no longer applies.
            dateTime.Add(change.timeSpan);
            m_hasWall = false;
        }
    }
    // Texts are rebuilt after every change, even when an invalid date made the shift do nothing.
    FormatTexts();
}

bool PropertyValueDateTime::IsEqual(std::shared_ptr<PropertyValue> other)
{
    auto o = std::dynamic_pointer_cast<PropertyValueDateTime>(other);
    if (!o)
        return false;
    // Two invalid dates are equal; an invalid date and a valid one are not.
    if (!dateTime.IsValid() || !o->dateTime.IsValid())
        return dateTime.IsValid() == o->dateTime.IsValid();
    // Readings the zone skipped share one instant.
    return dateTime.GetValue() == o->dateTime.GetValue() && GetParts() == o->GetParts();
}

bool PropertyValueDateTime::SameInFile(const PropertyValue& read) const
{
    const auto* o = dynamic_cast<const PropertyValueDateTime*>(&read);
    // Only the instants are compared here, not the parts as IsEqual also does.
    if (!o || !dateTime.IsValid() || !o->dateTime.IsValid())
        return o && dateTime.IsValid() == o->dateTime.IsValid();
    return dateTime.GetValue() == o->dateTime.GetValue();
}

PropertyValue& PropertyValueDateTime::Assign(std::shared_ptr<PropertyValue> other)
{
    PropertyValue::Assign(other);
    // The wall reading is copied along with the instant, so HasWallClock still holds on the copy.
    if (auto o = std::dynamic_pointer_cast<PropertyValueDateTime>(other)) {
        dateTime = o->dateTime;
        m_wall = o->m_wall;
        m_wallFor = o->m_wallFor;
        m_hasWall = o->m_hasWall;
        m_wallExists = o->m_wallExists;
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Fractions

const Regex& FractionPattern()
{
    static const Regex pattern("^ *([\\+-]?) *(([0-9]+\\.[0-9]+)|(([0-9]+) */ *([0-9]+))|([0-9]+)) *$", true);
    return pattern;
}

namespace {

// Reads a text the way the value patterns below match it: only ASCII blanks
// and digits, nothing taken when a step fails. The readers parse every file's
// values this way rather than through the patterns.
struct TextScan {
    const std::string& s;
    size_t i = 0;

    void Blanks()
    {
        while (i < s.size() && s[i] == ' ')
            ++i;
    }
    // [0-9]+ into `digits`.
    bool Digits(std::string& digits)
    {
        // An empty run still sets digits to empty and returns false, leaving i where it was.
        const size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        digits.assign(s, from, i - from);
        return i > from;
    }
    // [0-9]+(\.[0-9]+)? into `number`.
    bool Number(std::string& number)
    {
        if (!Digits(number))
            return false;
        std::string part;
        const size_t at = i;
        // A "." not followed by digits is not taken: "12." gives "12" with i left at the dot.
        if (Literal(".") && Digits(part))
            number.append(".").append(part);
        else
            i = at;
        return true;
    }
    bool Literal(const char* text)
    {
        const size_t n = std::strlen(text);
        if (s.compare(i, n, text) != 0)
            return false;
        i += n;
        return true;
    }
    bool BlanksToEnd()
    {
        Blanks();
        return i == s.size();
    }
};

// FractionPattern's grammar: blanks, a sign, blanks, then digits.digits, or
// digits / digits with blanks around the slash, or digits; blanks to the end.
bool ParseFractionText(const std::string& s, double& value)
{
    TextScan scan{s};
    scan.Blanks();
    // Only one sign is accepted, so "-+1" and "+-1" both fail at the digits.
    const double sign = scan.Literal("-") ? -1.0 : 1.0;
    if (sign > 0)
        scan.Literal("+");
    scan.Blanks();
    std::string whole, part;
    if (!scan.Digits(whole))
        return false;
    if (scan.Literal(".")) {
        if (!scan.Digits(part) || !scan.BlanksToEnd())
            return false;
        // " -1.5 " gives -1.5, "1 / 4" gives 0.25 and "3" gives 3, while "1. 5" and "1/4x" fail.
        value = ParseDoubleC(whole + "." + part) * sign;
        return true;
    }
    scan.Blanks();
    if (scan.Literal("/")) {
        scan.Blanks();
        if (!scan.Digits(part) || !scan.BlanksToEnd())
            return false;
        value = ParseDoubleC(whole) * sign / ParseDoubleC(part);
        return true;
    }
    if (!scan.BlanksToEnd())
        return false;
    value = ParseDoubleC(whole) * sign;
    return true;
}

}  // namespace

void PropertyValueFraction::FromExif(const wxString& text)
{
    exifText = text;
    displayText = text;
    double v = 1.0;
    // Text that is not a fraction stores 1 in the catalog; "1/2" stores "0.500000000000".
    if (!ParseFractionText(ToUtf8(text), v))
        v = 1.0;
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

namespace {

// A fraction as the catalog or the user has it: "1/3", "-0.5", "0.333333333333".
bool FractionValue(const wxString& text, double& value)
{
    const std::string s = ToUtf8(text);
    if (ParseFractionText(s, value))
        return true;
    size_t end = 0;
    value = ParseDoubleC(s, &end);
    // The fallback accepts a number read by ParseDoubleC only when nothing but spaces follows it
    // and it is finite.
    return end > 0 && s.find_first_not_of(' ', end) == std::string::npos && std::isfinite(value);
}

}  // namespace

bool PropertyValueFraction::SameInFile(const PropertyValue& read) const
{
    double a = 0, b = 0;
    // If either side is not a number, the texts are compared instead. Otherwise 0.004 and 0.00401
    // match, since their difference, 0.00001, is within 0.5% of 0.00401.
    if (!FractionValue(dbText, a) || !FractionValue(read.dbText, b))
        return PropertyValue::SameInFile(read);
    // exiftool prints three significant digits, or a half or a third.
    return std::fabs(a - b) <= 5e-3 * std::max(std::fabs(a), std::fabs(b)) + 1e-12;
}

wxString FractionText(double x)
{
    // A negative value is the fraction of its magnitude with a minus sign.
    if (x < 0)
        return "-" + FractionText(-x);
    // The expansion runs on the float nearest x; a value of 2^31 or more is printed as a whole
    // number.
    float y = static_cast<float>(x);
    if (!(y < 2147483648.0f))
        return FormatCw(FormatC("%.0f", static_cast<double>(y)));
    // Convergents of the continued fraction, in 64 bits so the bound test
    // never overflows.
    int64_t a = static_cast<int64_t>(y);
    // h and k track the numerators and denominators of the last two convergents, seeded as 1/0 and
    // 0/1.
    int64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;
    for (;;) {
        const int64_t h = a * h1 + h2;
        const int64_t k = a * k1 + k2;
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
        // The loop stops when the current term equals the remainder exactly, when the next
        // reciprocal passes the int range, or when the next denominator would exceed 100000,
        // keeping the last convergent. 0.5 gives a = 0, then exactly a = 2, so "1/2"; 3 gives
        // "3/1" at once.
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

namespace {

// "N mm", blanks allowed around: the number's text, or empty.
std::string FocalLengthNumber(const std::string& s)
{
    TextScan scan{s};
    std::string number;
    scan.Blanks();
    // " 35.5 mm " gives "35.5" and "35mm" gives "35", while "35 mm f/2" gives empty.
    if (!scan.Number(number))
        return std::string();
    scan.Blanks();
    if (!scan.Literal("mm") || !scan.BlanksToEnd())
        return std::string();
    return number;
}

// "N mm" or "N mm (35 mm equivalent: M mm)": M when given, else N; empty
// when the text is neither.
std::string FocalLength35Number(const std::string& s)
{
    TextScan scan{s};
    std::string number, equivalent;
    scan.Blanks();
    // Unlike FocalLengthNumber, exactly one space must come before "mm". "50 mm (35 mm equivalent:
    // 75 mm)" gives "75", "50 mm" gives "50" and "50mm" gives empty.
    if (!scan.Number(number) || !scan.Literal(" mm"))
        return std::string();
    const size_t afterUnit = scan.i;
    if (scan.Literal(" (35 mm equivalent: ") && scan.Number(equivalent) && scan.Literal(" mm)") && scan.BlanksToEnd())
        return equivalent;
    // A malformed equivalent part rewinds to just after the unit, after which only blanks may
    // follow.
    scan.i = afterUnit;
    return scan.BlanksToEnd() ? number : std::string();
}

}  // namespace

void PropertyValueFocalLength::FromExif(const wxString& text)
{
    exifText = text;
    displayText = text;
    const std::string number = FocalLengthNumber(ToUtf8(text));
    // Text that is not "N mm" stores 0 in the catalog while still showing as read.
    dbText = number.empty() ? wxString("0") : FromUtf8(number);
}

namespace {
void FocalLengthFromDb(PropertyValue& v, const wxString& text)
{
    v.dbText = text;
    // The catalog keeps the bare number, so the unit is added back: "35" becomes "35 mm".
    v.exifText = text + " mm";
    v.displayText = v.exifText;
}
}  // namespace

void PropertyValueFocalLength::FromDb(const wxString& text) { FocalLengthFromDb(*this, text); }

void PropertyValueFocalLength35efl::FromDb(const wxString& text) { FocalLengthFromDb(*this, text); }

void PropertyValueFocalLength35efl::FromExif(const wxString& text)
{
    exifText = text;
    const std::string number = FocalLength35Number(ToUtf8(text));
    dbText = number.empty() ? wxString("0") : FromUtf8(number);
    // The display is built from the catalog number, so the equivalent length shows as, for
    // example, "75 mm".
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
        // Only one side is beyond the BMP, and its lead surrogate, 0xD800 plus the high bits,
        // stands in for it. U+1F600 against U+E000 compares 0xD83D < 0xE000, so U+1F600 sorts
        // first, as it does in UTF-16.
        if (suppA)
            return 0xD800 + ((ca - 0x10000) >> 10) < cb;
        // A tie with the lead surrogate counts as less for the single unit, because the pair still
        // has a trail unit after it.
        return ca <= 0xD800 + ((cb - 0x10000) >> 10);
    }
    // When one string is a prefix of the other, the shorter sorts first.
    return a.length() < b.length();
}

void PropertyValueKeywords::FromExif(const wxString& text)
{
    keywords.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // Each piece between commas is trimmed, empty pieces are dropped and duplicates merge in
        // the set: "b, a,,a" gives {a, b}.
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
    // Keywords are joined in set order with ",", so the example above becomes "a,b" in all three
    // texts.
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
    // Both the texts and the sets must match, and the sets are compared element by element with
    // wxString's ==.
    return PropertyValue::IsEqual(other) && keywords.size() == o->keywords.size() &&
           std::equal(keywords.begin(), keywords.end(), o->keywords.begin());
}

bool PropertyValueKeywords::SameInFile(const PropertyValue& read) const
{
    const auto* o = dynamic_cast<const PropertyValueKeywords*>(&read);
    // Only the sets count here, so a difference in the joined texts alone does not matter.
    return o && keywords.size() == o->keywords.size() &&
           std::equal(keywords.begin(), keywords.end(), o->keywords.begin());
}

PropertyValue& PropertyValueKeywords::Assign(std::shared_ptr<PropertyValue> other)
{
    PropertyValue::Assign(other);
    auto o = std::dynamic_pointer_cast<PropertyValueKeywords>(other);
    // A value of another type leaves this one with no texts and no keywords. Assigning a value to
    // itself keeps its set.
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
    // Returns false, and leaves the texts alone, when every keyword was already present.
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
    // Removing a value from itself empties the set.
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

// ---------------------------------------------------------------------------
// GPS positions

namespace {

// One piece of a typed position. A kEnd token closes every token list, so lookahead never runs
// past its end.
struct GpsToken {
    enum Kind { kNumber, kDegree, kMinute, kSecond, kLetter, kComma, kEnd } kind = kEnd;
    double number = 0;
    bool whole = true;    // no decimal point
    bool signed_ = false;  // written with + or -
    wxChar letter = 0;    // N, S, E or W
};

bool IsBlank(wxChar c) { return c == ' ' || c == '\t' || c == 0xa0; }

// The text in tokens; false at a character that has no place in a position.
bool Tokenize(const wxString& text, std::vector<GpsToken>& tokens)
{
    const size_t n = text.length();
    for (size_t i = 0; i < n;) {
        const wxChar c = text[i];
        GpsToken t;
        if (IsBlank(c)) {
            ++i;
            continue;
        }
        // A sign is taken only when a digit or "." follows it; a lone sign fails the whole text.
        const bool sign = c == '+' || c == '-' || c == 0x2212;
        const size_t start = sign ? i + 1 : i;
        if (start < n && ((text[start] >= '0' && text[start] <= '9') || text[start] == '.')) {
            // Only ASCII digits and the first "." belong to a number, and a number with no digit,
            // such as ".", fails.
            std::string digits = c == '-' || c == 0x2212 ? "-" : "";
            size_t j = start;
            bool seenDigit = false, seenPoint = false;
            for (; j < n; ++j) {
                const wxChar d = text[j];
                if (d >= '0' && d <= '9') {
                    seenDigit = true;
                    digits += static_cast<char>(d);
                } else if (d == '.' && !seenPoint) {
                    seenPoint = true;
                    digits += '.';
                } else {
                    break;
                }
            }
            if (!seenDigit)
                return false;
            t.kind = GpsToken::kNumber;
            t.number = ParseDoubleC(digits);
            t.whole = !seenPoint;
            t.signed_ = sign;
            i = j;
        } else if (sign) {
            return false;
        } else if (c == 0xb0 || c == 0xba || c == 0x2da) {
            t.kind = GpsToken::kDegree;
            ++i;
        } else if (text.compare(i, 3, "deg") == 0 || text.compare(i, 3, "DEG") == 0) {
            t.kind = GpsToken::kDegree;
            i += 3;
        } else if ((c == '\'' || c == 0x2019) && i + 1 < n && (text[i + 1] == '\'' || text[i + 1] == 0x2019)) {
            t.kind = GpsToken::kSecond;
            i += 2;
        } else if (c == '\'' || c == 0x2032 || c == 0x2019) {
            t.kind = GpsToken::kMinute;
            ++i;
        } else if (c == '"' || c == 0x2033 || c == 0x201d) {
            t.kind = GpsToken::kSecond;
            ++i;
        } else if (wxString("NSEWnsew").find(c) != wxString::npos) {
            t.kind = GpsToken::kLetter;
            // Letters are stored in uppercase, so later checks compare only N, S, E and W.
            t.letter = static_cast<wxChar>(wxToupper(c));
            ++i;
        } else if (c == ',' || c == ';') {
            t.kind = GpsToken::kComma;
            ++i;
        } else {
            return false;
        }
        tokens.push_back(t);
    }
    tokens.push_back(GpsToken());
    return true;
}

struct Coordinate {
    double degrees = 0;
    wxChar letter = 0;
};

// One coordinate from tokens[i]: [letter] number [° [number ' [number "]]] [letter].
bool ReadCoordinate(const std::vector<GpsToken>& tokens, size_t& i, Coordinate& out)
{
    const auto kind = [&](size_t k) { return k < tokens.size() ? tokens[k].kind : GpsToken::kEnd; };
    bool prefix = false;
    if (kind(i) == GpsToken::kLetter) {
        out.letter = tokens[i++].letter;
        prefix = true;
    }
    if (kind(i) != GpsToken::kNumber)
        return false;
    const GpsToken& degrees = tokens[i++];
    double value = std::fabs(degrees.number);
    // A written "-0" still counts as negative through signbit, so "-0°30'" reads as -0.5.
    const bool negative = degrees.number < 0 || (degrees.signed_ && std::signbit(degrees.number));
    if (kind(i) == GpsToken::kDegree) {
        ++i;
        if (kind(i) == GpsToken::kNumber && kind(i + 1) == GpsToken::kMinute) {
            const GpsToken& minutes = tokens[i];
            // Minutes need whole degrees and an unsigned value under 60, and seconds need whole
            // minutes in the same way. "48°51'30\"" gives 48 + 0.85 + 0.008333 = 48.858333.
            if (!degrees.whole || minutes.signed_ || !(minutes.number < 60))
                return false;
            value += minutes.number / 60;
            i += 2;
            if (kind(i) == GpsToken::kNumber && kind(i + 1) == GpsToken::kSecond) {
                const GpsToken& seconds = tokens[i];
                if (!minutes.whole || seconds.signed_ || !(seconds.number < 60))
                    return false;
                value += seconds.number / 3600;
                i += 2;
            }
        }
    }
    // A letter is taken before or after the number, not both; a letter that follows a prefixed
    // coordinate is left for the next one.
    if (!prefix && kind(i) == GpsToken::kLetter)
        out.letter = tokens[i++].letter;
    // A sign and a hemisphere say the same twice, perhaps not alike.
    if (out.letter && degrees.signed_)
        return false;
    // South and west negate the value, so "2.5 W" gives -2.5.
    out.degrees = (negative || out.letter == 'S' || out.letter == 'W') ? -value : value;
    return true;
}

bool IsLatitudeLetter(wxChar c) { return c == 'N' || c == 'S'; }
bool IsLongitudeLetter(wxChar c) { return c == 'E' || c == 'W'; }

// Degrees in the shortest decimal that keeps a ten-billionth.
std::string DecimalDegrees(double degrees)
{
    // Trailing zeros and a bare point are cut, and "-0" becomes "0": 48.8584 gives "48.8584", 2.0
    // gives "2" and -0.00000000001 gives "0".
    std::string text = FormatC("%.10f", degrees);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text == "-0" ? "0" : text;
}

}  // namespace

GpsParse ParseGpsPosition(const wxString& text, GpsCoordinates& position)
{
    std::vector<GpsToken> tokens;
    if (!Tokenize(text, tokens))
        return GpsParse::kNotAPosition;
    size_t i = 0;
    Coordinate first, second;
    if (!ReadCoordinate(tokens, i, first))
        return GpsParse::kNotAPosition;
    // The separator between the coordinates is optional, so "48.8584 2.2945" parses too.
    if (tokens[i].kind == GpsToken::kComma)
        ++i;
    if (!ReadCoordinate(tokens, i, second) || tokens[i].kind != GpsToken::kEnd)
        return GpsParse::kNotAPosition;
    // Two letters of the same axis, such as N and S, do not make a position.
    if ((IsLatitudeLetter(first.letter) && IsLatitudeLetter(second.letter)) ||
        (IsLongitudeLetter(first.letter) && IsLongitudeLetter(second.letter)))
        return GpsParse::kNotAPosition;
    // Letters may put the longitude first, so "2.2945 E, 48.8584 N" is swapped. Without letters
    // the first number is the latitude.
    if (IsLongitudeLetter(first.letter) || IsLatitudeLetter(second.letter))
        std::swap(first, second);
    // The negated tests also reject NaN. An unlettered "100, 20" is off the globe, not swapped.
    if (!(std::fabs(first.degrees) <= 90) || !(std::fabs(second.degrees) <= 180))
        return GpsParse::kOffTheGlobe;
    position.latitude = first.degrees;
    position.longitude = second.degrees;
    return GpsParse::kOk;
}

void PropertyValueGps::FromExif(const wxString& text)
{
    exifText = text;
    dbText = text;
    displayText = text;
}

void PropertyValueGps::FromDb(const wxString& text)
{
    FromExif(text);
    GpsCoordinates position;
    // Not every form people type is one exiftool takes.
    if (ParseGpsPosition(text, position) == GpsParse::kOk)
        exifText = FromUtf8(DecimalDegrees(position.latitude) + ", " + DecimalDegrees(position.longitude));
}

bool PropertyValueGps::SameInFile(const PropertyValue& read) const
{
    GpsCoordinates a, b;
    // Texts that are not positions are compared as text. Otherwise each axis may differ by 0.0051
    // arc-seconds, and longitudes 360 apart, such as 180 and -180, count as equal.
    if (ParseGpsPosition(dbText, a) != GpsParse::kOk || ParseGpsPosition(read.dbText, b) != GpsParse::kOk)
        return PropertyValue::SameInFile(read);
    // exiftool prints seconds to two decimals; it stores them finer.
    const double tolerance = 0.0051 / 3600;
    const double east = std::fabs(a.longitude - b.longitude);
    return std::fabs(a.latitude - b.latitude) <= tolerance &&
           (east <= tolerance || std::fabs(east - 360) <= tolerance);
}

wxString PropertyValueGps::RefuseText(const wxString& fieldName, const wxString& text)
{
    // Empty or blank text is accepted, shown by an empty result, and so is any parsable position.
    if (text.find_first_not_of(" \t") == wxString::npos)
        return wxString();
    GpsCoordinates position;
    switch (ParseGpsPosition(text, position)) {
    case GpsParse::kOk:
        return wxString();
    case GpsParse::kOffTheGlobe:
        return wxString::Format(_("'%s' is off the globe: %s takes a latitude from 90 S to 90 N (-90 to 90) and a "
                                  "longitude from 180 W to 180 E (-180 to 180), for example 48.8584, 2.2945."),
                                text, fieldName);
    case GpsParse::kNotAPosition:
        break;
    }
    // The degree sign stays out of the message catalog's ASCII texts.
    return wxString::Format(_("'%s' is not a position %s can take. Type the latitude, then the longitude, for "
                              "example 48.8584, 2.2945 or 48.8584 N, 2.2945 E or %s."),
                            text, fieldName, FromUtf8("48\xc2\xb0" "51'30\"N 2\xc2\xb0" "17'40\"E"));
}
