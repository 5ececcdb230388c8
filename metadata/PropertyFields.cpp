/*
 * Converts fields between catalog rows, tag replies and the file system, and back again. Each
 * field's ReadExif (or ReadPath, for file-system fields) and ReadDb set loaded. WriteDb and
 * AddBoundRows emit rows only for loaded fields, while WriteExif emits records only for changed
 * dates and keywords. A date keeps its value in a shared PropertyValueDateTime and stores one row
 * per part plus a main row of epoch seconds. Keywords merge the IPTC and XMP lists, the XPKeywords
 * text and face names into one ordered set, and that set is written back to all three tags.
 */
#include "PropertyFields.h"

#include "Folder.h"
#include "PicasaFaces.h"
#include "TypeNames.h"
#include "Utils.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Parses a catalog row's number with strtoll. Leading blanks and a sign are accepted, text without
// digits gives 0, and a value beyond int range is clamped, so "99999999999" reads as INT_MAX.
int ReadInt(const wxString& text)
{
    const std::string s = ToUtf8(text);
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// The first row of the id, in query order.
const wxString* FirstRow(const TypeValueMap& rows, int typeId)
{
    // lower_bound lands on the first entry of the id. When the map has no such id it gives the
    // next id's entry or end, hence the key check.
    auto it = rows.lower_bound(typeId);
    return it != rows.end() && it->first == typeId ? &it->second : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dates

PropertyDateTime::PropertyDateTime(const std::array<int, 7>& partIds, int id, const TagKey& key)
    : PropertyDateTime(MakePropertyValue<PropertyValueDateTime>(), partIds, id, key)
{
}

// The delegating constructor makes the value object once, so the base's value and m_date point at
// the same object.
PropertyDateTime::PropertyDateTime(std::shared_ptr<PropertyValueDateTime> v, const std::array<int, 7>& partIds,
                                   int id, const TagKey& key)
    : Property(NameFromTypeId(id), v), typeId(id), partTypeIds(partIds), tagKey(key), m_date(std::move(v))
{
}

namespace {

// Made once, not for every read.
const TagKey& TakenKey()
{
    // The key lives to the end of the program, so the tagKey reference each date field holds stays
    // valid for every field built from it.
    static const TagKey key("EXIF", "DateTimeOriginal");
    return key;
}

const TagKey& ModifiedKey()
{
    static const TagKey key("EXIF", "ModifyDate");
    return key;
}

// Appends a row of a number as each form holds it.
void AddNumberRow(TypeValueList& rows, int typeId, int64_t number)
{
    // The list form carries the number as decimal text, so 1700000000 becomes "1700000000". The
    // bound form below keeps the int64 itself.
    rows.emplace_back(typeId, FormatCw(FormatC("%" PRId64, number)));
}

void AddNumberRow(BoundRows& rows, int typeId, int64_t number) { rows.emplace_back(typeId, number); }

}  // namespace

// The part ids follow the order of GetParts: year, month, day, weekday, hour, minute, second. The
// id after them keys the main row.
PropertyDateTimeOriginal::PropertyDateTimeOriginal() : PropertyDateTime({6, 7, 8, 9, 10, 11, 12}, 5, TakenKey()) {}

PropertyDateTimeModify::PropertyDateTimeModify() : PropertyDateTime({14, 15, 16, 17, 18, 19, 20}, 13, ModifiedKey())
{
}

int64_t PropertyDateTime::EpochSeconds(const wxDateTime& dt)
{
    // Whole seconds, rounded down: an instant before 1970 keeps its place
    // among the others.
    const int64_t ms = dt.GetValue().GetValue();
    // For negatives the magnitude is rounded up before the sign is restored, which floors: -1500
    // ms gives -2, while 1500 ms gives 1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void PropertyDateTime::ReadExif(const wxFileName&, const TagValueMap& reply)
{
    // Only the tag named by tagKey is used. changed is left alone, so reading a file never by
    // itself causes a write-back.
    const wxString* text = FindTagValue(reply, tagKey);
    // A date that does not parse is not a value: no rows of 1970 for it.
    if (text && m_date->ParseExif(*text))
        loaded = true;
}

TagValueList PropertyDateTime::WriteExif()
{
    TagValueList records;
    // value is the same object as m_date, so its exifText is the text FormatTexts last produced.
    if (changed)
        records.emplace_back(tagKey, value->exifText);
    return records;
}

void PropertyDateTime::ReadDb(const TypeValueMap& rows)
{
    int parts[7];
    // Every part row must be present. A missing one returns before loaded is set, and the field
    // keeps its previous value.
    for (size_t i = 0; i < partTypeIds.size(); ++i) {
        const wxString* text = FirstRow(rows, partTypeIds[i]);
        if (!text)
            return;
        // A part beyond int range is clamped here and then rejected by SetWallClock's range check.
        parts[i] = ReadInt(*text);
    }
    // The weekday (parts[3]) follows from the date.
    // The parts are the reading as the file holds it.
    if (!m_date->SetWallClock(parts[0], parts[1], parts[2], parts[4], parts[5], parts[6])) {
        LOG_DIAGNOSTIC("Invalid date parts %d-%d-%d %d:%d:%d %s:%d", parts[0], parts[1], parts[2], parts[4], parts[5],
                   parts[6], "PropertyDateTime::ReadDb", __LINE__);
        return;
    }
    loaded = true;
}

template <class Rows>
void PropertyDateTime::PutRows(Rows& rows)
{
    // A field that was never loaded, or whose date became invalid, writes no rows at all rather
    // than seven zero parts.
    if (!loaded || !m_date->dateTime.IsValid())
        return;
    const std::array<int, 7> parts = m_date->GetParts();
    for (size_t i = 0; i < parts.size(); ++i)
        AddNumberRow(rows, partTypeIds[i], parts[i]);
    // The main row comes after the seven parts and holds the instant: 1970-01-02 00:00:00 UTC is
    // stored as 86400.
    AddNumberRow(rows, typeId, EpochSeconds(m_date->dateTime));
}

TypeValueList PropertyDateTime::WriteDb()
{
    TypeValueList rows;
    PutRows(rows);
    return rows;
}

// Both writers share PutRows, so the list form and the bound form always carry the same rows.
void PropertyDateTime::AddBoundRows(BoundRows& rows) { PutRows(rows); }

std::set<int> PropertyDateTime::GetTypeIds()
{
    // The seven part ids plus the main id give eight ids, and they are distinct for both
    // subclasses.
    std::set<int> ids(partTypeIds.begin(), partTypeIds.end());
    ids.insert(typeId);
    return ids;
}

// ---------------------------------------------------------------------------
// File-system fields

PropertyFile::PropertyFile(const wxString& displayName, std::shared_ptr<PropertyValue> v)
    : Property(displayName, std::move(v))
{
}

wxString PropertyFile::PathOf(const wxFileName& file) { return Folder::NormalizePath(file.GetFullPath()); }

// The tag reply is ignored; every file-system field reads only the path.
void PropertyFile::ReadExif(const wxFileName& file, const TagValueMap&) { ReadPath(PathOf(file)); }

// Here the caller supplies the path, and it is used as given, without PathOf.
void PropertyFile::ReadExifAt(const wxFileName&, const wxString& path, const TagValueMap&) { ReadPath(path); }

PropertyFileMapping::PropertyFileMapping(int id, std::shared_ptr<PropertyValue> v)
    : PropertyFile(NameFromTypeId(id), std::move(v)), typeId(id)
{
}

void PropertyFileMapping::ReadDb(const TypeValueMap& rows)
{
    // Only the first row counts. A missing row leaves loaded and the value unchanged.
    if (const wxString* text = FirstRow(rows, typeId)) {
        value->FromDb(*text);
        loaded = true;
    }
}

TypeValueList PropertyFileMapping::WriteDb()
{
    TypeValueList rows;
    // dbText is whatever FromDb or FromExif left, so a value taken from the file system is stored
    // as it was read.
    if (loaded)
        rows.emplace_back(typeId, value->dbText);
    return rows;
}

void PropertyFileMapping::AddBoundRows(BoundRows& rows)
{
    if (loaded)
        rows.emplace_back(typeId, value->dbText);
}

PropertyFileName::PropertyFileName() : PropertyFileMapping(0, MakePropertyValue<PropertyValueString>()) {}

// Only the name part of SplitPath's result is kept; PropertyFilePath keeps the folder part.
void PropertyFileName::ReadPath(const wxString& path)
{
    wxString dir, name;
    Folder::SplitPath(path, dir, name);
    value->FromExif(name);
    loaded = true;
}

PropertyFilePath::PropertyFilePath() : PropertyFileMapping(1, MakePropertyValue<PropertyValueString>()) {}

void PropertyFilePath::ReadPath(const wxString& path)
{
    wxString dir, name;
    Folder::SplitPath(path, dir, name);
    value->FromExif(dir);
    loaded = true;
}

PropertyFileSize::PropertyFileSize() : PropertyFileMapping(2, MakePropertyValue<PropertyValueFileSize>()) {}

void PropertyFileSize::ReadPath(const wxString& path)
{
    struct stat st;
    uint64_t size = 0;
    // A failed stat, for example on a missing file, still loads the field, with size 0.
    if (stat(ToUtf8(path).c_str(), &st) == 0)
        size = static_cast<uint64_t>(st.st_size);
    value->FromExif(FormatCw(FormatC("%" PRIu64, size)));
    loaded = true;
}

PropertyFileReadonly::PropertyFileReadonly() : PropertyFileMapping(3, MakePropertyValue<PropertyValueBool>()) {}

bool PropertyFileReadonly::IsReadOnly(const std::string& path)
{
    // The permission check opens nothing, so file watchers see no write.
    return access(path.c_str(), W_OK) != 0;
}

void PropertyFileReadonly::ReadPath(const wxString& path)
{
    // The text goes through FromExif as "1" or "0", which the bool value shows as translated true
    // or false.
    value->FromExif(IsReadOnly(ToUtf8(path)) ? wxS("1") : wxS("0"));
    loaded = true;
}

// ---------------------------------------------------------------------------
// Keywords

PropertyKeywords::PropertyKeywords() : PropertyKeywords(MakePropertyValue<PropertyValueKeywords>()) {}

namespace {

// Made once, not for every read.
const TagKey& XpKeywordsKey()
{
    static const TagKey key("EXIF", "XPKeywords");
    return key;
}

const std::vector<TagKey>& KeywordListKeys()
{
    static const std::vector<TagKey> keys{TagKey("IPTC", "Keywords"), TagKey("XMP", "Subject")};
    return keys;
}

const std::vector<TagKey>& KeywordKeys()
{
    // Built from the two functions above, so XPKeywords comes first and the lists keep their
    // order. It is static because tagKeys holds it by reference.
    static const std::vector<TagKey> keys{XpKeywordsKey(), KeywordListKeys()[0], KeywordListKeys()[1]};
    return keys;
}

}  // namespace

// The same id both names the field and keys every one of its rows.
PropertyKeywords::PropertyKeywords(std::shared_ptr<PropertyValueKeywords> v)
    : Property(NameFromTypeId(47), v), typeId(47), tagKeys(KeywordKeys()), m_keywords(std::move(v))
{
}

namespace {

// The pieces of text between separators, as they stand.
std::vector<wxString> SplitAt(const wxString& text, wxUniChar separator)
{
    std::vector<wxString> pieces;
    size_t start = 0;
    // The loop runs while start <= length, so a trailing or doubled separator yields an empty
    // piece and an empty text yields one piece: "a;;b" gives "a", "", "b".
    while (start <= text.length()) {
        size_t end = text.find(separator, start);
        if (end == wxString::npos)
            end = text.length();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

wxString Trimmed(wxString text) { return text.Trim(true).Trim(false); }

const wxUniChar kXpKeywordSeparator(';');

// XPKeywords joins with ";", as Windows does, whatever the keywords hold: a
// run of its pieces that makes a keyword known whole (from the lists or a
// face name) is that keyword, not several.
void AddXpKeywords(const wxString& text, const KeywordSet& whole, KeywordSet& set)
{
    const std::vector<wxString> raw = SplitAt(text, kXpKeywordSeparator);
    // For each starting piece the inner loop tries every longer run and keeps the last one found
    // in whole, so the longest known keyword wins. For example, "Rock; Roll;Jazz" with "Rock;
    // Roll" in whole gives "Rock; Roll" and "Jazz".
    for (size_t i = 0; i < raw.size();) {
        size_t next = i + 1;
        wxString keyword = Trimmed(raw[i]);
        wxString run = raw[i];
        for (size_t j = i + 1; j < raw.size(); ++j) {
            run += wxString(kXpKeywordSeparator) + raw[j];
            const wxString candidate = Trimmed(run);
            if (whole.count(candidate)) {
                keyword = candidate;
                next = j + 1;
            }
        }
        // Empty pieces, as from "a;;b", add nothing.
        if (!keyword.empty())
            set.insert(keyword);
        i = next;
    }
}

// Earlier builds joined XPKeywords with ",". A value with no ";" that is
// wholly list keywords so joined (a run of pieces rejoined where a keyword
// holds ",") is read as those keywords; otherwise its "," is a keyword's own.
bool IsCommaJoinedListKeywords(const wxString& text, const KeywordSet& lists)
{
    const wxUniChar comma(',');
    // A ";" marks the current way of joining, and a value without "," has nothing to reinterpret,
    // so both cases are left to AddXpKeywords.
    if (text.find(kXpKeywordSeparator) != wxString::npos || text.find(comma) == wxString::npos)
        return false;
    const std::vector<wxString> raw = SplitAt(text, comma);
    for (size_t i = 0; i < raw.size();) {
        size_t next = i;
        wxString run;
        // Takes the longest run starting at i that is a list keyword. A piece that starts no such
        // run makes the whole value not comma-joined. For example, lists {"a", "b,c"} and the text
        // "a,b,c" read as "a" then "b,c", giving true.
        for (size_t j = i; j < raw.size(); ++j) {
            run += (j == i ? wxString() : wxString(comma)) + raw[j];
            if (lists.count(Trimmed(run)))
                next = j + 1;
        }
        if (next == i)
            return false;
        i = next;
    }
    return true;
}

}  // namespace

void PropertyKeywords::ReadExif(const wxFileName& file, const TagValueMap& reply)
{
    // The IPTC and XMP lists arrive item by item (joined by kListSeparator).
    KeywordSet set;
    for (const TagKey& key : KeywordListKeys())
        if (const wxString* text = FindTagValue(reply, key))
            for (const wxString& piece : SplitAt(*text, kListSeparator)) {
                const wxString k = Trimmed(piece);
                if (!k.empty())
                    set.insert(k);
            }
    // Face names are fetched before XPKeywords is split, so a face name that holds ";" is also
    // matched whole there.
    const std::set<wxString> faces = PicasaFaces::Instance()->GetFaces(file);
    const wxString* xp = FindTagValue(reply, XpKeywordsKey());
    // When XPKeywords is only the list keywords joined with ",", it adds nothing new and is
    // skipped.
    if (xp && !IsCommaJoinedListKeywords(*xp, set)) {
        KeywordSet whole = set;
        whole.insert(faces.begin(), faces.end());
        AddXpKeywords(*xp, whole, set);
    }
    // Keywords found in the file load the field without marking it changed.
    if (!set.empty())
        loaded = true;
    for (const wxString& face : faces) {
        // A face name not already among the keywords marks the field changed, so WriteExif will
        // add it to the file.
        if (set.insert(face).second) {
            loaded = true;
            changed = true;
        }
    }
    // The set goes in whole: a face name holding "," stays one keyword.
    m_keywords->SetKeywords(set);
}

TagValueList PropertyKeywords::WriteExif()
{
    TagValueList records;
    if (!changed)
        return records;
    // Each list tag first gets an empty record, then one record per keyword in KeywordLess order.
    const TagKey iptc("IPTC", "Keywords"), xmp("XMP", "Subject");
    records.emplace_back(iptc, wxString());
    records.emplace_back(xmp, wxString());
    wxString joined;
    for (const wxString& k : m_keywords->keywords) {
        records.emplace_back(iptc, k);
        records.emplace_back(xmp, k);
        if (!joined.empty())
            joined += kXpKeywordSeparator;
        joined += k;
    }
    // XPKeywords gets every keyword in one text joined with ";", for example "a;b".
    records.emplace_back(TagKey("EXIF", "XPKeywords"), joined);
    return records;
}

void PropertyKeywords::ReadDb(const TypeValueMap& rows)
{
    KeywordSet set;
    // Takes all rows with the id, in map order, starting from the first one that lower_bound
    // finds.
    for (auto it = rows.lower_bound(typeId); it != rows.end() && it->first == typeId; ++it) {
        // One row is one keyword, whatever it holds.
        wxString k = it->second;
        k.Trim(true).Trim(false);
        if (!k.empty())
            set.insert(k);
    }
    // With no usable row the field stays unloaded and its keywords stay as they were.
    if (set.empty())
        return;
    m_keywords->SetKeywords(set);
    loaded = true;
}

template <class Rows>
void PropertyKeywords::PutRows(Rows& rows)
{
    // Writes one row per keyword, the same shape ReadDb reads back.
    if (loaded)
        for (const wxString& k : m_keywords->keywords)
            rows.emplace_back(typeId, k);
}

TypeValueList PropertyKeywords::WriteDb()
{
    TypeValueList rows;
    PutRows(rows);
    return rows;
}

void PropertyKeywords::AddBoundRows(BoundRows& rows) { PutRows(rows); }
