#include "Properties.h"

#include "CppSQLite3.h"
#include "Database.h"
#include "Folder.h"
#include "TypeNames.h"
#include "Utils.h"

#include <wx/intl.h>
#include <wx/log.h>

// ---------------------------------------------------------------------------
// Categories

PropertyCategory::PropertyCategory(const wxString& displayName) : name(displayName) {}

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

PropertyCategoryFile::PropertyCategoryFile() : PropertyCategory(_("File"))
{
    properties = {MakeProperty<PropertyFileName>(),         MakeProperty<PropertyFilePath>(),
                  MakeProperty<PropertyFileSize>(),         MakeProperty<PropertyFileReadonly>(),
                  MakeProperty<PropertyFileType>(),         MakeProperty<PropertyDateTimeOriginal>(),
                  MakeProperty<PropertyDateTimeModify>(),   MakeProperty<PropertySoftware>()};
}

PropertyCategoryPicture::PropertyCategoryPicture() : PropertyCategory(_("Picture"))
{
    properties = {MakeProperty<PropertyImageWidth>(), MakeProperty<PropertyImageHeight>(),
                  MakeProperty<PropertyQuality>(), MakeProperty<PropertyPictureStyle>()};
}

PropertyCategoryShooting::PropertyCategoryShooting() : PropertyCategory(_("Shooting"))
{
    properties = {MakeProperty<PropertyAperture>(),
                  MakeProperty<PropertyShutterSpeed>(),
                  MakeProperty<PropertyIso>(),
                  MakeProperty<PropertyWhiteBalance>(),
                  MakeProperty<PropertyFlash>(),
                  MakeProperty<PropertyExposureProgram>(),
                  MakeProperty<PropertyExposureMode>(),
                  MakeProperty<PropertyExposureCompensation>(),
                  MakeProperty<PropertyMeteringMode>(),
                  MakeProperty<PropertyFocusMode>(),
                  MakeProperty<PropertyFocalLength>(),
                  MakeProperty<PropertyFocalLength35efl>(),
                  MakeProperty<PropertyCameraOrientation>()};
}

PropertyCategoryCamera::PropertyCategoryCamera() : PropertyCategory(_("Camera"))
{
    properties = {MakeProperty<PropertyMake>(), MakeProperty<PropertyModel>(), MakeProperty<PropertySerialNumber>(),
                  MakeProperty<PropertyLensId>()};
}

PropertyCategoryAnnotation::PropertyCategoryAnnotation() : PropertyCategory(_("Annotation"))
{
    properties = {MakeProperty<PropertyTitle>(),    MakeProperty<PropertyAuthor>(),
                  MakeProperty<PropertyCopyright>(), MakeProperty<PropertyComment>(),
                  MakeProperty<PropertyKeywords>(),  MakeProperty<PropertyGpsPosition>()};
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
    categories = {std::make_shared<PropertyCategoryFile>(), std::make_shared<PropertyCategoryPicture>(),
                  std::make_shared<PropertyCategoryShooting>(), std::make_shared<PropertyCategoryCamera>(),
                  std::make_shared<PropertyCategoryAnnotation>()};
    ForEachField([this](const std::shared_ptr<Property>& p) { nameMap.emplace(p->name, p); });
}

std::shared_ptr<Property> Properties::Find(const wxString& displayName) const
{
    auto it = nameMap.find(displayName);
    return it == nameMap.end() ? nullptr : it->second;
}

void Properties::ReadExif(const wxFileName& fileName, const TagValueMap& reply)
{
    if (&fileName != &file)
        file = fileName;
    ForEachField([this, &reply](const std::shared_ptr<Property>& p) { p->ReadExif(file, reply); });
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
    auto path = Find(NameFromTypeId(1));
    auto name = Find(NameFromTypeId(0));
    if (path && name)
        file = wxFileName(path->value->displayText, name->value->displayText);
}

void Properties::ReadDb(int64_t id)
{
    fileId = id;
    const std::string sql = FileRowsQuery(id);
    TypeValueMap rows;
    try {
        ReadFileRows(sql, rows);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Properties::ReadDb");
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
        ReadFileRows(sql, rows, &wanted);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Properties::ReadDbPartial");
        return;
    }
    ForEachField([&rows](const std::shared_ptr<Property>& p) { p->ReadDb(rows); });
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
        if (found < 0) {
            if (!create) {
                wxLogDebug("%s: no catalog row for '%s'", "Properties::WriteDb", full);
                return false;
            }
            // A file row must belong to a catalogued folder.
            if (folderId < 0) {
                wxLogError("%s: no folder for '%s' %s:%d", "Properties::WriteDb", full, __FILE__, __LINE__);
                return false;
            }
            fileId = Folder::InsertFileInfo(file, folderId, modification);
            return fileId != -1;
        }
        fileId = found;
        if (deleteRows) {
            step = "delete from FileProperty where fileId=?;";
            CppSQLite3Statement stmt = db.cachedStatement(step);
            stmt.bindInt64(1, fileId);
            stmt.execDML();
        }
        // The same clock as the folder bookkeeping, which compares it to find
        // changed files; a file gone from disk gets 0.
        int64_t seconds = modification;
        if (seconds < 0 && !Folder::GetModificationTime(full, seconds))
            seconds = 0;
        step = "update FileInfo set modification=? where id=?;";
        CppSQLite3Statement stmt = db.cachedStatement(step);
        stmt.bindInt64(1, seconds);
        stmt.bindInt64(2, fileId);
        stmt.execDML();
    } catch (const CppSQLite3Exception&) {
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
        if (!PrepareFileRow(file, folderId, modification, true, true, fileId, sql))
            return false;
        InsertFileRows(fileId, rows, sql);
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
    for (const auto& c : categories)
        for (const auto& p : c->properties)
            for (auto& row : p->WriteDb())
                out.rows.emplace_back(row.first, row.second);
    return out;
}

bool Properties::WriteDb()
{
    PropertyRows rows = MakeRows();
    const bool stored = rows.WriteDb();
    fileId = rows.fileId;
    return stored;
}

void Properties::WriteDb(const std::vector<wxString>& names)
{
    wxString sql;
    try {
        TransactionLocker locker;
        if (!PrepareFileRow(file, folderId, modification, false, false, fileId, sql))
            return;
        TypeValueList rows;
        for (const wxString& n : names) {
            if (auto p = Find(n)) {
                TypeValueList r = p->WriteDb();
                rows.insert(rows.end(), r.begin(), r.end());
            }
        }
        ReplaceFileRows(fileId, rows, sql);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Properties::WriteDb");
    }
}

void Properties::SetChanged(bool value)
{
    ForEachField([value](const std::shared_ptr<Property>& p) {
        if (p->loaded)
            p->changed = value;
    });
}

wxString Properties::GetReadOptions()
{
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
                if (seen.insert(arg).second)
                    text += arg + "\n";
            }
        return text;
    }();
    return args;
}

void Properties::AddReplyLine(const wxString& line, TagValueMap& reply)
{
    const std::vector<wxString> fields = SplitByTab(line);
    if (fields.size() == 3)
        reply.insert(std::make_pair(TagKey(fields[0], fields[1]), UnescapeExifValue(fields[2])));
}

namespace {

const std::map<wxString, int>& NameToTypeId()
{
    static const std::map<wxString, int> map = [] {
        std::map<wxString, int> m;
        const PropertiesPtr props = MakeProperties();
        for (const auto& entry : props->nameMap)
            m.emplace(entry.first, entry.second->GetTypeId());
        return m;
    }();
    return map;
}

}  // namespace

int Properties::TypeIdFromName(const wxString& displayName)
{
    const auto& map = NameToTypeId();
    auto it = map.find(displayName);
    return it == map.end() ? 0 : it->second;
}

const std::vector<std::set<int>>& Properties::GetFieldTypeIds()
{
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
