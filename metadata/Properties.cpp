/*
 * Builds a photo's fields as five categories in a fixed order and moves their values between the
 * metadata reader's reply, the catalog database and tag records to write. Properties creates the
 * categories, each category creates its fields through MakeFields, and lookups by display name use
 * a position table built once from a fresh object. Reads fill every field from a reply or from the
 * file's database rows and then rebuild file from the name and folder fields; writes gather bound
 * rows and store them under the file's FileInfo row in one transaction.
 */
#include "Properties.h"

#include "CppSQLite3.h"
#include "Database.h"
#include "Folder.h"
#include "TypeNames.h"
#include "Utils.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <array>
#include <tuple>

// ---------------------------------------------------------------------------
// Categories

PropertyCategory::PropertyCategory(const wxString& displayName) : name(displayName) {}

namespace {

// Indexes CategoryName's table only; the order of categories in an object comes from the
// Properties constructor.
enum CategoryIndex { kCategoryFile, kCategoryPicture, kCategoryShooting, kCategoryCamera, kCategoryAnnotation };

// Every read makes all categories: their names are translated once, in the
// language of the first call (as the fields' names, NameFromTypeId).
const wxString& CategoryName(CategoryIndex index)
{
    // wxTRANSLATE only marks these texts for extraction; the lookup happens once, just below.
    static const char* const kNames[] = {wxTRANSLATE("File"), wxTRANSLATE("Picture"), wxTRANSLATE("Shooting"),
                                         wxTRANSLATE("Camera"), wxTRANSLATE("Annotation")};
    static const std::array<wxString, 5> names = [] {
        std::array<wxString, 5> t;
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = wxGetTranslation(wxString::FromUTF8(kNames[i]));
        return t;
    }();
    return names[index];
}

// The category's fields, made in their order.
template <class... Fields>
std::vector<std::shared_ptr<Property>> MakeFields()
{
    std::vector<std::shared_ptr<Property>> fields;
    fields.reserve(sizeof...(Fields));
    (fields.emplace_back(MakeProperty<Fields>()), ...);
    return fields;
}

}  // namespace

// Concatenates each field's tag records in field order; WriteDb and GetTagKeys below gather rows
// and keys the same way.
TagValueList PropertyCategory::WriteExif()
{
    TagValueList records;
    for (const auto& p : properties) {
        TagValueList r = p->WriteExif();
        records.insert(records.end(), r.begin(), r.end());
    }
    return records;
}

TypeValueList PropertyCategory::WriteDb()
{
    TypeValueList rows;
    for (const auto& p : properties) {
        TypeValueList r = p->WriteDb();
        rows.insert(rows.end(), r.begin(), r.end());
    }
    return rows;
}

std::vector<TagKey> PropertyCategory::GetTagKeys()
{
    std::vector<TagKey> keys;
    for (const auto& p : properties) {
        std::vector<TagKey> k = p->GetTagKeys();
        keys.insert(keys.end(), k.begin(), k.end());
    }
    return keys;
}

PropertyCategoryFile::PropertyCategoryFile() : PropertyCategory(CategoryName(kCategoryFile))
{
    properties = MakeFields<PropertyFileName, PropertyFilePath, PropertyFileSize, PropertyFileReadonly,
                            PropertyFileType, PropertyDateTimeOriginal, PropertyDateTimeModify, PropertySoftware>();
}

PropertyCategoryPicture::PropertyCategoryPicture() : PropertyCategory(CategoryName(kCategoryPicture))
{
    properties = MakeFields<PropertyImageWidth, PropertyImageHeight, PropertyQuality, PropertyPictureStyle>();
}

PropertyCategoryShooting::PropertyCategoryShooting() : PropertyCategory(CategoryName(kCategoryShooting))
{
    properties = MakeFields<PropertyAperture, PropertyShutterSpeed, PropertyIso, PropertyWhiteBalance, PropertyFlash,
                            PropertyExposureProgram, PropertyExposureMode, PropertyExposureCompensation,
                            PropertyMeteringMode, PropertyFocusMode, PropertyFocalLength, PropertyFocalLength35efl,
                            PropertyCameraOrientation>();
}

PropertyCategoryCamera::PropertyCategoryCamera() : PropertyCategory(CategoryName(kCategoryCamera))
{
    properties = MakeFields<PropertyMake, PropertyModel, PropertySerialNumber, PropertyLensId>();
}

PropertyCategoryAnnotation::PropertyCategoryAnnotation() : PropertyCategory(CategoryName(kCategoryAnnotation))
{
    properties = MakeFields<PropertyTitle, PropertyAuthor, PropertyCopyright, PropertyComment, PropertyKeywords,
                            PropertyGpsPosition>();
}

// ---------------------------------------------------------------------------
// Properties

PropertiesPtr MakeProperties() { return std::make_shared<Properties>(); }

template <class Fn>
void Properties::ForEachField(Fn fn)
{
    for (const auto& c : categories)
        for (const auto& p : c->properties)
            fn(p);
}

Properties::Properties()
{
    // The order of these five gives the category index stored in FieldPlaces and the order of
    // every static per-field table in this file.
    categories.reserve(5);
    categories.emplace_back(std::make_shared<PropertyCategoryFile>());
    categories.emplace_back(std::make_shared<PropertyCategoryPicture>());
    categories.emplace_back(std::make_shared<PropertyCategoryShooting>());
    categories.emplace_back(std::make_shared<PropertyCategoryCamera>());
    categories.emplace_back(std::make_shared<PropertyCategoryAnnotation>());
}

namespace {

// Where a field sits in every Properties object: its category and its index.
struct FieldPlace {
    // Position in Properties::categories.
    size_t category;
    // Position in that category's properties.
    size_t index;
};

// One table for all objects, instead of a map of names made for each of them.
const std::map<wxString, FieldPlace>& FieldPlaces()
{
    // Built once, on first use, from a throwaway Properties; a function-local static is
    // initialized once even when several threads call first. emplace keeps the first field if two
    // share a name.
    static const std::map<wxString, FieldPlace> places = [] {
        std::map<wxString, FieldPlace> m;
        const Properties props;
        for (size_t c = 0; c < props.categories.size(); ++c)
            for (size_t i = 0; i < props.categories[c]->properties.size(); ++i)
                m.emplace(props.categories[c]->properties[i]->name, FieldPlace{c, i});
        return m;
    }();
    return places;
}

}  // namespace

std::shared_ptr<Property> Properties::Find(const wxString& displayName) const
{
    const auto& places = FieldPlaces();
    const auto it = places.find(displayName);
    if (it == places.end())
        return nullptr;
    const FieldPlace& place = it->second;
    // categories and properties can be changed by callers, so the stored position is bounds- and
    // name-checked; a mismatch falls back to the scan below.
    if (place.category < categories.size()) {
        const auto& fields = categories[place.category]->properties;
        if (place.index < fields.size() && fields[place.index]->name == displayName)
            return fields[place.index];
    }
    // A caller rearranged this object's fields.
    for (const auto& c : categories)
        for (const auto& p : c->properties)
            if (p->name == displayName)
                return p;
    return nullptr;
}

void Properties::ReadExif(const wxFileName& fileName, const TagValueMap& reply)
{
    // Skips assigning file to itself when a caller passes this object's own file.
    if (&fileName != &file)
        file = fileName;
    // Computed once and passed to every field instead of each field deriving it.
    const wxString path = PropertyFile::PathOf(file);
    ForEachField([this, &path, &reply](const std::shared_ptr<Property>& p) { p->ReadExifAt(file, path, reply); });
}

TagValueList Properties::WriteExif()
{
    TagValueList records;
    for (const auto& c : categories) {
        TagValueList r = c->WriteExif();
        records.insert(records.end(), r.begin(), r.end());
    }
    return records;
}

void Properties::RebuildFile()
{
    // Type id 1 is the folder field and 0 the name field; file is rebuilt from their display texts
    // only when both fields exist.
    auto path = Find(NameFromTypeId(1));
    auto name = Find(NameFromTypeId(0));
    if (path && name)
        file = wxFileName(path->value->displayText, name->value->displayText);
}

void Properties::ReadDb(int64_t id)
{
    // Set before the query, so fileId holds id even when reading fails.
    fileId = id;
    const std::string sql = FileRowsQuery(id);
    TypeValueMap rows;
    try {
        ReadFileRows(sql, rows);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Properties::ReadDb");
        // After a database error the fields keep their previous values and file is not rebuilt.
        return;
    }
    ForEachField([&rows](const std::shared_ptr<Property>& p) { p->ReadDb(rows); });
    RebuildFile();
}

void Properties::ReadDbPartial(int64_t id, const std::set<int>& typeIds)
{
    fileId = id;
    const std::string sql = FileRowsQuery(id);
    std::set<int> wanted = typeIds;
    wanted.insert(0);  // file name and folder, so file can be rebuilt
    wanted.insert(1);
    TypeValueMap rows;
    try {
        // Only rows of the wanted type ids are read.
        ReadFileRows(sql, rows, &wanted);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Properties::ReadDbPartial");
        return;
    }
    ForEachField([&rows](const std::shared_ptr<Property>& p) { p->ReadDb(rows); });
    // Only requested ids are marked loaded; 0 and 1 are read for RebuildFile but marked only when
    // asked for, and ids outside 0..TYPE_ID_COUNT-1 are ignored.
    for (int typeId : typeIds) {
        if (typeId < 0 || typeId >= TYPE_ID_COUNT)
            continue;
        if (auto p = Find(NameFromTypeId(typeId)))
            p->loaded = true;
    }
    RebuildFile();
}

namespace {

// Looks the file up in FileInfo (creating its row when allowed), updates its
// modification time and sets fileId; false when nothing may be written.
bool PrepareFileRow(const wxFileName& file, int64_t folderId, int64_t modification, bool create, bool deleteRows,
                    int64_t& fileId, wxString& sql)
{
    CppSQLite3DB& db = GetDb();
    const wxString full = Folder::NormalizePath(file.GetFullPath());
    wxString dir, name;
    Folder::SplitPath(full, dir, name);
    // Runs for every file read: statements compiled once per connection, and
    // their texts converted for the log only when one fails.
    const char* step = Folder::kFileRowSql;
    try {
        int64_t stored = 0;
        const int64_t found = Folder::LookupFileRow(dir, name, stored);
        // A negative result means FileInfo has no row for dir and name.
        if (found < 0) {
            if (!create) {
                wxLogDebug("%s: no catalog row for '%s'", "Properties::WriteDb", full);
                return false;
            }
            // A file row must belong to a catalogued folder.
            if (folderId < 0) {
                LOG_DIAGNOSTIC("%s: no folder for '%s' %s:%d", "Properties::WriteDb", full, __FILE__, __LINE__);
                return false;
            }
            fileId = Folder::InsertFileInfo(file, folderId, modification);
            // -1 from InsertFileInfo means no row was made.
            return fileId != -1;
        }
        fileId = found;
        // A full write clears the old property rows before inserting the complete set; a partial
        // write keeps them.
        if (deleteRows) {
            step = "delete from FileProperty where fileId=?;";
            CppSQLite3Statement stmt = db.cachedStatement(step);
            stmt.bindInt64(1, fileId);
            stmt.execDML();
        }
        // The same clock as the folder bookkeeping, which compares it to find
        // changed files; a file gone from disk gets 0.
        int64_t seconds = modification;
        // A negative modification means unknown, so the time is taken from disk.
        if (seconds < 0 && !Folder::GetModificationTime(full, seconds))
            seconds = 0;
        step = "update FileInfo set modification=?,modificationNs=? where id=?;";
        CppSQLite3Statement stmt = db.cachedStatement(step);
        stmt.bindInt64(1, seconds);
        Folder::BindNanoseconds(stmt, 2, full, seconds);
        stmt.bindInt64(3, fileId);
        stmt.execDML();
    } catch (const CppSQLite3Exception&) {
        // Copies the failing statement into sql and rethrows, so the caller logs it and leaves
        // without committing.
        sql = step;
        throw;
    }
    return true;
}

}  // namespace

bool PropertyRows::WriteDb()
{
    wxString sql;
    try {
        TransactionLocker locker;
        // Creates the file row if needed and deletes all its old property rows before the insert.
        if (!PrepareFileRow(file, folderId, modification, true, true, fileId, sql))
            return false;
        InsertFileRows(fileId, rows, sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Properties::WriteDb");
        return false;
    }
    return true;
}

PropertyRows Properties::MakeRows() const
{
    PropertyRows out;
    out.file = file;
    out.folderId = folderId;
    out.modification = modification;
    // A photo's rows: its fields, seven more per date, a few keywords.
    out.rows.reserve(64);
    for (const auto& c : categories)
        for (const auto& p : c->properties)
            p->AddBoundRows(out.rows);
    return out;
}

bool Properties::WriteDb()
{
    PropertyRows rows = MakeRows();
    const bool stored = rows.WriteDb();
    // Copied back whatever the outcome; PrepareFileRow sets it as soon as the row is found or
    // made.
    fileId = rows.fileId;
    return stored;
}

void Properties::WriteDb(const std::vector<wxString>& names)
{
    wxString sql;
    try {
        TransactionLocker locker;
        // Neither creates a row nor deletes rows: a file not in the catalog is left alone, and
        // only the named fields' rows are replaced.
        if (!PrepareFileRow(file, folderId, modification, false, false, fileId, sql))
            return;
        TypeValueList rows;
        for (const wxString& n : names) {
            // Names matching no field are skipped.
            if (auto p = Find(n)) {
                TypeValueList r = p->WriteDb();
                rows.insert(rows.end(), r.begin(), r.end());
            }
        }
        ReplaceFileRows(fileId, rows, sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        // Errors are only logged; the caller gets no result.
        LOG_SQL_ERROR(e, sql, "Properties::WriteDb");
    }
}

void Properties::SetChanged(bool value)
{
    ForEachField([value](const std::shared_ptr<Property>& p) {
        // Fields that were never loaded keep their flag, so a partial read cannot mark unread
        // values as changed.
        if (p->loaded)
            p->changed = value;
    });
}

wxString Properties::GetReadOptions()
{
    // One option per line, ending with the list separator and its own newline.
    return wxString("-fast\n-m\n-G\n-t\n-s\n-ec\n-sep\n") + kListSeparator + "\n";
}

wxString Properties::GetReadArgs()
{
    // Built once, also when several readers ask first at the same moment.
    static const wxString args = [] {
        wxString text;
        std::set<wxString> seen;
        const PropertiesPtr props = MakeProperties();
        for (const auto& c : props->categories)
            for (const TagKey& key : c->GetTagKeys()) {
                const wxString arg = FormatTagArg(key);
                // Two fields reading the same tag give the same argument; only its first
                // appearance, in field order, is kept.
                if (seen.insert(arg).second)
                    text += arg + "\n";
            }
        return text;
    }();
    return args;
}

void Properties::AddReplyLine(const wxString& line, TagValueMap& reply)
{
    // Split in place, as SplitByTab would, taking only lines of three pieces
    // (that split drops an empty last piece: a line may end in one TAB more).
    const auto chars = line.wc_str();
    const wxChar* const begin = chars;
    const wxChar* const end = begin + line.length();
    const wxChar* const tab1 = std::find(begin, end, wxChar('\t'));
    if (tab1 == end)
        return;
    const wxChar* const tab2 = std::find(tab1 + 1, end, wxChar('\t'));
    if (tab2 == end)
        return;
    const wxChar* const valueBegin = tab2 + 1;
    const wxChar* const valueEnd = std::find(valueBegin, end, wxChar('\t'));
    // Accepts "K\tG\tv" and "K\tG\tv\t"; rejects "K\tG\t" (its empty last piece is dropped,
    // leaving two) and "K\tG\tv\tx" (four pieces).
    if (valueEnd == end ? valueBegin == end : valueEnd + 1 != end)
        return;
    // The key is built from the first two pieces; the value starts default-constructed and is
    // filled only when the key is new.
    const auto added = reply.emplace(std::piecewise_construct,
                                     std::forward_as_tuple(begin, static_cast<size_t>(tab1 - begin), tab1 + 1,
                                                           static_cast<size_t>(tab2 - tab1 - 1)),
                                     std::forward_as_tuple());
    // The first value of a key stays.
    if (added.second)
        UnescapeExifValue(valueBegin, static_cast<size_t>(valueEnd - valueBegin), added.first->second);
}

namespace {

const std::map<wxString, int>& NameToTypeId()
{
    // Built once from a throwaway Properties; a name shared by two fields keeps the first field's
    // id.
    static const std::map<wxString, int> map = [] {
        std::map<wxString, int> m;
        const Properties props;
        for (const auto& c : props.categories)
            for (const auto& p : c->properties)
                m.emplace(p->name, p->GetTypeId());
        return m;
    }();
    return map;
}

}  // namespace

int Properties::TypeIdFromName(const wxString& displayName)
{
    const auto& map = NameToTypeId();
    auto it = map.find(displayName);
    // Returns 0 for an unknown display name.
    return it == map.end() ? 0 : it->second;
}

wxString Properties::RefuseText(int typeId, const wxString& text)
{
    // A fresh object per call; only its field definitions and tag keys are used.
    const Properties props;
    const std::shared_ptr<Property> field = props.Find(NameFromTypeId(typeId));
    if (!field)
        return wxString();
    // The first tag key that cannot store some character of text gives the message; an empty
    // result means the text is accepted.
    for (const TagKey& key : field->GetTagKeys())
        if (const wxUint32 c = UnstorableChar(key, text))
            return UnstorableTextMessage(field->name, c);
    // GPS position fields also check the text's format.
    if (dynamic_cast<const PropertyValueGps*>(field->value.get()))
        return PropertyValueGps::RefuseText(field->name, text);
    return wxString();
}

const std::vector<std::set<int>>& Properties::GetFieldTypeIds()
{
    // One set per field in ForEachField order, the same order as GetNames, so index i in both
    // describes the same field.
    static const std::vector<std::set<int>> ids = [] {
        std::vector<std::set<int>> v;
        const PropertiesPtr props = MakeProperties();
        props->ForEachField([&v](const std::shared_ptr<Property>& p) { v.push_back(p->GetTypeIds()); });
        return v;
    }();
    return ids;
}

const std::vector<wxString>& Properties::GetNames()
{
    static const std::vector<wxString> names = [] {
        std::vector<wxString> v;
        const PropertiesPtr props = MakeProperties();
        for (const auto& c : props->categories)
            for (const auto& p : c->properties)
                v.push_back(p->name);
        return v;
    }();
    return names;
}
