/*
 * Converts metadata between ExifTool's escaped reply lines and the catalog's FileProperty rows,
 * and implements the base field and the fields that map to one tag. A read's reply is searched
 * with FindTagValue, and UnescapeExifValue restores each value before a field takes it. For
 * writing back, EscapeC and NeedsEscapes prepare argument text. On the catalog side, each value
 * becomes a BoundRow, which decides once whether it binds as an integer, a real or text.
 * InsertFileRows then stores up to 32 rows per statement, and ReplaceFileRows first deletes every
 * listed type id.
 */
#include "Property.h"

#include "CppSQLite3.h"
#include "Database.h"
#include "TypeNames.h"
#include "Utils.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>

const wxString* FindTagValue(const TagValueMap& reply, const TagKey& key)
{
    // A "*" group scans every entry in key order and returns the first with the tag, so it costs
    // the whole reply; any other key is one map lookup. For example, a tag present under both EXIF
    // and MakerNotes gives the EXIF value, since "EXIF" sorts first.
    if (key.group.length() == 1 && key.group[0] == '*') {
        for (const auto& entry : reply)
            if (entry.first.tag == key.tag)
                return &entry.second;
        return nullptr;
    }
    auto it = reply.find(key);
    return it == reply.end() ? nullptr : &it->second;
}

wxString FormatTagArg(const TagKey& key) { return "-" + key.group + ":" + key.tag; }

const wxChar kListSeparator = 0x1f;

namespace {

// The value of a hexadecimal digit in either case, -1 for any other character.
int HexDigit(wxUniChar c)
{
    const wxUniChar::value_type v = c.GetValue();
    if (v >= '0' && v <= '9')
        return static_cast<int>(v - '0');
    if (v >= 'a' && v <= 'f')
        return static_cast<int>(v - 'a' + 10);
    if (v >= 'A' && v <= 'F')
        return static_cast<int>(v - 'A' + 10);
    return -1;
}

// Characters below the space, plus DEL.
bool IsControl(wxUniChar::value_type v) { return v < 0x20 || v == 0x7f; }

}  // namespace

namespace {

bool IsTrailingBlank(wxChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

void UnescapeExifValue(const wxChar* text, size_t length, wxString& out)
{
    // Cameras pad fixed-size strings; the plain output never showed that.
    // Trimmed first when no escape is left to undo: most values hold none
    // and go in one copy.
    size_t end = length;
    while (end > 0 && IsTrailingBlank(text[end - 1]))
        --end;
    // When no backslash precedes the trailing blanks, the value is copied once, already trimmed.
    if (std::find(text, text + end, wxChar('\\')) == text + end) {
        out.assign(text, end);
        return;
    }
    // Otherwise the whole text is unescaped and trimmed only afterwards, because an escape such as
    // \n at the end turns into a blank that must go too: "a\tb\n" ends as a, TAB, b.
    out.clear();
    out.reserve(length);
    size_t run = 0;  // start of the characters not yet copied
    for (size_t i = 0; i < length; ++i) {
        // A backslash as the last character has nothing to undo; it stays and is copied with the
        // final run.
        if (text[i] != '\\' || i + 1 == length)
            continue;
        out.append(text + run, i - run);
        // i now sits on the escape letter; run restarts after the whole escape.
        const wxChar e = text[++i];
        if (e == 'n')
            out += wxChar('\n');
        else if (e == 'r')
            out += wxChar('\r');
        else if (e == 't')
            out += wxChar('\t');
        else if (e == '\\')
            out += wxChar('\\');
        else if (e == 'x' && i + 2 < length && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            // For example, \x41 gives 65 and i skips both digits; a \x with fewer than two hex
            // digits falls to the else branch and stays as written.
            const int v = HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]);
            i += 2;
            // A NUL is padding (plain output drops it too) and no catalog text.
            if (v != 0)
                out += static_cast<wxChar>(v);
        } else {
            // Never printed by exiftool: kept as it stands.
            out += wxChar('\\');
            out += e;
        }
        run = i + 1;
    }
    // The characters after the last escape.
    out.append(text + run, length - run);
    size_t kept = out.length();
    while (kept > 0 && IsTrailingBlank(out[kept - 1]))
        --kept;
    out.erase(kept);
}

wxString UnescapeExifValue(const wxString& text)
{
    wxString out;
    const auto chars = text.wc_str();
    UnescapeExifValue(chars, text.length(), out);
    return out;
}

wxString EscapeC(const wxString& text, bool allControls)
{
    wxString out;
    out.reserve(text.length() + 8);
    for (size_t i = 0; i < text.length(); ++i) {
        const wxUniChar c = text[i];
        const wxUniChar::value_type v = c.GetValue();
        // TAB is tested before the general control check, so it becomes \t rather than \x09;
        // without allControls, TAB, other controls and a leading space pass unchanged.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (allControls && c == '\t')
            out += "\\t";
        else if (allControls && (IsControl(v) || (i == 0 && c == ' ')))
            out += FormatCw(FormatC("\\x%02x", static_cast<unsigned>(v)));
        else
            out += c;
    }
    return out;
}

bool NeedsEscapes(const wxString& text)
{
    // Only a leading space or a control character (TAB, CR and LF included) counts; a backslash
    // alone does not.
    if (!text.empty() && text[0] == ' ')
        return true;
    for (const wxUniChar c : text)
        if (IsControl(c.GetValue()))
            return true;
    return false;
}

wxUint32 UnstorableChar(const TagKey& key, const wxString& text)
{
    // Only EXIF tags whose names start with XP are checked; the first code point at U+10000 or
    // above is returned.
    if (key.group != "EXIF" || !key.tag.StartsWith("XP"))
        return 0;
    for (const wxUniChar c : text)
        if (c.GetValue() > 0xFFFF)
            return c.GetValue();
    return 0;
}

wxString UnstorableTextMessage(const wxString& fieldName, wxUint32 c)
{
    return wxString::Format(_("%s cannot hold the character %s (U+%04X): its tag in the photo stores no "
                              "character beyond U+FFFF, such as an emoji."),
                            fieldName, wxString(wxUniChar(c)), static_cast<unsigned>(c));
}

bool IsNumericTypeId(int typeId)
{
    switch (typeId) {
    case 2:                    // file size
    case 3:                    // read-only flag
    case 22:                   // width
    case 23:                   // height
    case 26:                   // aperture
    case 27:                   // shutter speed
    case 28:                   // ISO
    case 33:                   // exposure compensation
    case 36:                   // focal length
    case 37:                   // focal length 35 mm
        return true;
    default:
        // Any id not listed and outside 5 through 20, 0 included, is text.
        return typeId >= 5 && typeId <= 20;  // the two dates and their parts
    }
}

namespace {

enum class NumberKind { None, Integer, Real };

// Reads text the way SQLite's numeric affinity does: blanks around a decimal
// literal; a real that is a whole number within 64 bits becomes an integer.
NumberKind ParseNumber(const std::string& text, int64_t& i, double& d)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    const char* const s = text.data();
    size_t p = begin;
    if (p < end && (s[p] == '+' || s[p] == '-'))
        ++p;
    // digits counts both sides of the point, so ".5" and "5." are numbers, but "." and "+" alone
    // are not.
    size_t digits = 0;
    while (p < end && std::isdigit(static_cast<unsigned char>(s[p]))) {
        ++p;
        ++digits;
    }
    bool integerLiteral = true;
    if (p < end && s[p] == '.') {
        integerLiteral = false;
        ++p;
        while (p < end && std::isdigit(static_cast<unsigned char>(s[p]))) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return NumberKind::None;
    // An exponent needs at least one digit: "1e" is no number.
    if (p < end && (s[p] == 'e' || s[p] == 'E')) {
        integerLiteral = false;
        ++p;
        if (p < end && (s[p] == '+' || s[p] == '-'))
            ++p;
        size_t expDigits = 0;
        while (p < end && std::isdigit(static_cast<unsigned char>(s[p]))) {
            ++p;
            ++expDigits;
        }
        if (expDigits == 0)
            return NumberKind::None;
    }
    // Anything left over, as in "12px", makes the value text.
    if (p != end)
        return NumberKind::None;
    if (integerLiteral) {
        // The literal ends at the first blank after it (or the text's NUL).
        errno = 0;
        char* stop = nullptr;
        const long long v = std::strtoll(s + begin, &stop, 10);
        // On overflow strtoll sets errno to ERANGE and the text falls through to the real parse:
        // 99999999999999999999 reads as 1e20, too large for the integer test below, so it binds as
        // a real.
        if (errno == 0) {
            i = v;
            return NumberKind::Integer;
        }
    }
    d = ParseDoubleC(text.substr(begin, end - begin));
    // A whole real inside ±9.2e18 (below 2^63, so the cast stays in range) becomes an integer:
    // "2.0" and "1e3" bind as 2 and 1000, while "2.5" stays real.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
        i = static_cast<int64_t>(d);
        return NumberKind::Integer;
    }
    return NumberKind::Real;
}

}  // namespace

BoundRow::BoundRow(int type, const wxString& value) : typeId(type), text(ToUtf8(value))
{
    // Only numeric type ids try a number; otherwise, or when the text reads as none, kind stays
    // kText and the UTF-8 text is bound.
    if (!IsNumericTypeId(typeId))
        return;
    switch (ParseNumber(text, integer, real)) {
    case NumberKind::Integer:
        kind = kInteger;
        break;
    case NumberKind::Real:
        kind = kReal;
        break;
    case NumberKind::None:
        break;
    }
}

BoundRow::BoundRow(int type, int64_t number) : typeId(type), text(std::to_string(number))
{
    // For a text type id the number is bound as its decimal text.
    if (IsNumericTypeId(typeId)) {
        kind = kInteger;
        integer = number;
    }
}

void BoundRow::Bind(CppSQLite3Statement& stmt, int param) const
{
    switch (kind) {
    case kInteger:
        stmt.bindInt64(param, integer);
        break;
    case kReal:
        stmt.bindDouble(param, real);
        break;
    case kText:
        stmt.bindText(param, text.c_str());
        break;
    }
}

void BindPropertyValue(CppSQLite3Statement& stmt, int param, int typeId, const wxString& value)
{
    BoundRow(typeId, value).Bind(stmt, param);
}

BoundRows MakeBoundRows(const TypeValueList& rows)
{
    BoundRows bound;
    bound.reserve(rows.size());
    for (const auto& row : rows)
        bound.emplace_back(row.first, row.second);
    return bound;
}

namespace {

// Rows per insert statement: one statement per file instead of one per row
// (each statement opens and ends a statement journal and its trigger program).
constexpr size_t kRowsPerInsert = 32;

// "insert into FileProperty (fileId,typeId,value) values (?1,?2,?3),(?1,?4,?5),..." for n rows.
const std::string& InsertRowsSql(size_t n)
{
    // Built once for 1 to 32 rows; index 0 stays empty and is never asked for, because
    // InsertFileRows always passes at least one row.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> v(kRowsPerInsert + 1);
        for (size_t k = 1; k <= kRowsPerInsert; ++k) {
            std::string sql = "insert into FileProperty (fileId,typeId,value) values ";
            for (size_t r = 0; r < k; ++r)
                sql += (r ? ",(?1,?" : "(?1,?") + std::to_string(2 + 2 * r) + ",?" + std::to_string(3 + 2 * r) + ")";
            v[k] = sql + ";";
        }
        return v;
    }();
    return texts[n];
}

}  // namespace

void InsertFileRows(int64_t fileId, const BoundRows& rows, wxString& sql)
{
    CppSQLite3DB& db = GetDb();
    // Rows go in chunks of at most kRowsPerInsert: 70 rows run as statements of 32, 32 and 6.
    for (size_t first = 0; first < rows.size(); first += kRowsPerInsert) {
        const size_t n = std::min(kRowsPerInsert, rows.size() - first);
        const std::string& text = InsertRowsSql(n);
        try {
            CppSQLite3Statement ins = db.cachedStatement(text.c_str());
            ins.bindInt64(1, fileId);
            for (size_t r = 0; r < n; ++r) {
                const BoundRow& row = rows[first + r];
                // Row r of the chunk binds its type id at 2+2r and its value at 3+2r, the
                // numbering InsertRowsSql uses; fileId at ?1 is shared by all rows.
                ins.bindInt(static_cast<int>(2 + 2 * r), row.typeId);
                row.Bind(ins, static_cast<int>(3 + 2 * r));
            }
            ins.execDML();
        } catch (const CppSQLite3Exception&) {
            // Only then: converting the text for every file cost more than its step.
            sql = FromUtf8(text);
            // Rethrown so the caller can log with sql.
            throw;
        }
    }
}

void ReplaceFileRows(int64_t fileId, const TypeValueList& rows, wxString& sql)
{
    // A set, so each type id is deleted once even when rows hold several of it.
    std::set<int> typeIds;
    for (const auto& row : rows)
        typeIds.insert(row.first);
    ReplaceFileRows(fileId, typeIds, rows, sql);
}

void ReplaceFileRows(int64_t fileId, const std::set<int>& typeIds, const TypeValueList& rows, wxString& sql)
{
    CppSQLite3DB& db = GetDb();
    // sql names the delete first and is overwritten by InsertFileRows only if an insert fails, so
    // a logged failure names the statement that ran.
    sql = "delete from FileProperty where fileId=? and typeId=?;";
    CppSQLite3Statement del = db.compileStatement(sql);
    del.bindInt64(1, fileId);
    for (int typeId : typeIds) {
        del.bindInt(2, typeId);
        del.execDML();
        del.reset();
    }
    // Deletes come first, so an id in both typeIds and rows ends with only the new rows, and an id
    // in typeIds without rows ends with none.
    InsertFileRows(fileId, MakeBoundRows(rows), sql);
}

std::string FileRowsQuery(int64_t fileId)
{
    return "select typeId,value from FileProperty where fileId=" + std::to_string(fileId) + ";";
}

void ReadFileRows(const std::string& sql, TypeValueMap& rows, const std::set<int>* onlyTypeIds)
{
    CppSQLite3Query q = GetDb().execQuery(sql);
    while (!q.eof()) {
        // The type id filter applies after the query, so every row of the file is fetched.
        const int typeId = q.fieldIsNull(0) ? 0 : q.getIntField(0);
        if (!onlyTypeIds || onlyTypeIds->count(typeId) != 0)
            rows.emplace(typeId, q.fieldIsNull(1) ? wxString() : q.getWxStringField(1));
        q.nextRow();
    }
}

// ---------------------------------------------------------------------------
// Property

Property::Property(const wxString& displayName, std::shared_ptr<PropertyValue> v)
    : name(displayName), value(std::move(v)), loaded(false), changed(false)
{
}

// The path is ignored here; fields that need it override this.
void Property::ReadExifAt(const wxFileName& file, const wxString&, const TagValueMap& reply) { ReadExif(file, reply); }

void Property::AddBoundRows(BoundRows& rows)
{
    // The default goes through WriteDb's list, binding each row by its own type id.
    for (const auto& row : WriteDb())
        rows.emplace_back(row.first, row.second);
}

bool Property::SetValue(std::shared_ptr<PropertyValue> v)
{
    // The flags change only when the value accepts v; a refused value leaves loaded and changed as
    // they were.
    const bool result = value->Set(v);
    if (result) {
        loaded = true;
        changed = true;
    }
    return result;
}

bool Property::AddValue(std::shared_ptr<PropertyValue> v)
{
    const bool result = value->Add(v);
    if (result) {
        loaded = true;
        changed = true;
    }
    return result;
}

bool Property::RemoveValue(std::shared_ptr<PropertyValue> v)
{
    const bool result = value->Remove(v);
    if (result) {
        loaded = true;
        changed = true;
    }
    return result;
}

bool Property::ClearValue()
{
    // Clearing an unloaded field does nothing and returns false. Afterwards the field is unloaded
    // yet changed: PropertyMapping::WriteExif still sends its tag with the cleared value's text,
    // while its WriteDb gives no row.
    if (!loaded)
        return false;
    value->Clear();
    loaded = false;
    changed = true;
    return true;
}

void Property::ReadDb(int64_t fileId)
{
    const std::string sql = FileRowsQuery(fileId);
    TypeValueMap rows;
    try {
        ReadFileRows(sql, rows);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Property::ReadDb");
    }
    // After a failed query the rows read so far are still applied, so the field may load from part
    // of them or stay unloaded.
    ReadDb(rows);
}

void Property::WriteDb(int64_t fileId)
{
    const TypeValueList rows = WriteDb();
    wxString sql;
    try {
        // Delete and insert share one transaction committed only when both succeed; on an
        // exception Commit is never reached and the error is logged. Only the type ids WriteDb
        // returns are replaced, so an unloaded field keeps its old rows.
        TransactionLocker locker;
        ReplaceFileRows(fileId, rows, sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Property::WriteDb");
    }
}

// ---------------------------------------------------------------------------
// PropertyMapping

PropertyMapping::PropertyMapping(int id, const TagKey& key, std::shared_ptr<PropertyValue> v)
    : Property(NameFromTypeId(id), std::move(v)), typeId(id), tagKey(key)
{
}

void PropertyMapping::ReadExif(const wxFileName&, const TagValueMap& reply)
{
    // An absent tag leaves both the value and loaded untouched.
    if (const wxString* text = FindTagValue(reply, tagKey)) {
        // A list shows as exiftool's plain output joins it; most values are
        // no list and go as they are.
        if (text->find(kListSeparator) == wxString::npos) {
            value->FromExif(*text);
        } else {
            wxString shown = *text;
            // For example, items a and b joined by kListSeparator are shown as "a, b".
            shown.Replace(wxString(kListSeparator), wxS(", "));
            value->FromExif(shown);
        }
        loaded = true;
    }
}

TagValueList PropertyMapping::WriteExif()
{
    TagValueList records;
    // Only a changed field yields a record, one for its single tag.
    if (changed)
        records.emplace_back(tagKey, value->exifText);
    return records;
}

void PropertyMapping::ReadDb(const TypeValueMap& rows)
{
    // lower_bound: the first row of the id, in query order.
    auto it = rows.lower_bound(typeId);
    // Further rows of the same id are ignored; without a row the field stays as it was.
    if (it != rows.end() && it->first == typeId) {
        value->FromDb(it->second);
        loaded = true;
    }
}

TypeValueList PropertyMapping::WriteDb()
{
    TypeValueList rows;
    // A loaded field always gives one row, even when dbText is empty; an unloaded one gives none.
    if (loaded)
        rows.emplace_back(typeId, value->dbText);
    return rows;
}

void PropertyMapping::AddBoundRows(BoundRows& rows)
{
    // The same row as WriteDb, appended straight to rows without the intermediate list.
    if (loaded)
        rows.emplace_back(typeId, value->dbText);
}

std::vector<TagKey> PropertyMapping::GetTagKeys() { return {tagKey}; }

// ---------------------------------------------------------------------------
// PropertyImageDimension

namespace {
// The fallback of both dimensions, read as "WxH".
const TagKey kImageSize("Composite", "ImageSize");
}

PropertyImageDimension::PropertyImageDimension(int id, const TagKey& key, bool height)
    : PropertyMapping(id, key, MakePropertyValue<PropertyValueString>()), isHeight(height)
{
}

const TagKey& PropertyImageWidth::Key()
{
    static const TagKey key("File", "ImageWidth");
    return key;
}

const TagKey& PropertyImageHeight::Key()
{
    static const TagKey key("File", "ImageHeight");
    return key;
}

void PropertyImageDimension::ReadExif(const wxFileName& file, const TagValueMap& reply)
{
    // The File group's tag wins whenever it is present, whatever its text.
    if (FindTagValue(reply, tagKey)) {
        PropertyMapping::ReadExif(file, reply);
        return;
    }
    const wxString* size = FindTagValue(reply, kImageSize);
    if (!size)
        return;
    // Split at the first 'x': "6000x4000" gives 6000 for the width and 4000 for the height.
    const size_t x = size->find('x');
    if (x == wxString::npos)
        return;
    wxString part = isHeight ? size->substr(x + 1) : size->substr(0, x);
    part.Trim(true).Trim(false);
    // An empty part or one with any non-digit after trimming, such as "6000.5", loads nothing.
    if (part.empty() || part.find_first_not_of("0123456789") != wxString::npos)
        return;
    value->FromExif(part);
    loaded = true;
}

// Both keys, so a read asks ExifTool for the fallback as well.
std::vector<TagKey> PropertyImageDimension::GetTagKeys() { return {tagKey, kImageSize}; }
