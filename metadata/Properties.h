#pragma once
// Every metadata field of one image file, in five categories: the unit in
// which metadata travels between ExifTool, the catalog and the interface.

#include "Property.h"
#include "PropertyFields.h"

#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class PropertyCategory {
public:
    // The name is kept by reference: the categories' names are made once per
    // process, like the fields' names.
    explicit PropertyCategory(const wxString& displayName);
    explicit PropertyCategory(wxString&&) = delete;
    virtual ~PropertyCategory() = default;

    TagValueList WriteExif();
    TypeValueList WriteDb();
    std::vector<TagKey> GetTagKeys();

    const wxString& name;
    std::vector<std::shared_ptr<Property>> properties;
};

class PropertyCategoryFile : public PropertyCategory {
public:
    PropertyCategoryFile();
};

class PropertyCategoryPicture : public PropertyCategory {
public:
    PropertyCategoryPicture();
};

class PropertyCategoryShooting : public PropertyCategory {
public:
    PropertyCategoryShooting();
};

class PropertyCategoryCamera : public PropertyCategory {
public:
    PropertyCategoryCamera();
};

class PropertyCategoryAnnotation : public PropertyCategory {
public:
    PropertyCategoryAnnotation();
};

class Properties;
using PropertiesPtr = std::shared_ptr<Properties>;

// What a full store after a fresh read writes (Properties::WriteDb): the
// file, its folder, its modification time and its rows with their values
// bound. Made from Properties where the work is cheaper than on the thread
// that stores it.
struct PropertyRows {
    wxFileName file;
    int64_t folderId = -1;
    int64_t modification = -1;
    BoundRows rows;
    int64_t fileId = -1;  // set by WriteDb

    // As Properties::WriteDb().
    bool WriteDb();
};

class Properties {
public:
    Properties();
    virtual ~Properties() = default;

    // The field of that exact display name, or an empty pointer.
    std::shared_ptr<Property> Find(const wxString& displayName) const;

    void ReadExif(const wxFileName& fileName, const TagValueMap& reply);
    TagValueList WriteExif();
    // Loads every field from the catalog and rebuilds file from the stored
    // folder and name.
    void ReadDb(int64_t id);
    // Loads the given type ids (plus file name and folder); each named field is
    // loaded even without rows, so a deleted value writes empty records.
    void ReadDbPartial(int64_t id, const std::set<int>& typeIds);
    // Full store after a fresh ExifTool read: creates the FileInfo row when the
    // file is new (folderId must be set), else replaces all its rows. False
    // when it stored nothing or failed part way (logged).
    bool WriteDb();
    PropertyRows MakeRows() const;
    // Stores only the named fields and the file's modification time. Writes
    // nothing when the file has no FileInfo row.
    void WriteDb(const std::vector<wxString>& names);
    // Sets changed on every loaded field.
    void SetChanged(bool value);

    // The options of a read, each line ending in a line feed: plain tab
    // separated lines of group, tag and value, values C-escaped (-ec: a line
    // break or TAB stays inside its field) and list items joined by
    // kListSeparator (-sep: "Smith, John" stays one keyword).
    static wxString GetReadOptions();
    // One "-group:tag" line per requested tag, in field order (a tag asked by
    // two fields once), each ending in a line feed. Built once.
    static wxString GetReadArgs();
    // Adds one line of a read's reply (group TAB tag TAB escaped value) with
    // the value's real text; other lines are ignored. The first value of a key
    // stays.
    static void AddReplyLine(const wxString& line, TagValueMap& reply);
    // 0 (the file name's id) for an unknown name.
    static int TypeIdFromName(const wxString& displayName);
    // Why the field of the type id cannot take the text as its value (a
    // character one of its tags cannot store, a position that is none);
    // empty when it can, or when no field has the id.
    static wxString RefuseText(int typeId, const wxString& text);
    // All field display names in field order.
    static const std::vector<wxString>& GetNames();
    // Each field's type ids (GetTypeIds), in field order.
    static const std::vector<std::set<int>>& GetFieldTypeIds();

    std::vector<std::shared_ptr<PropertyCategory>> categories;
    wxFileName file;
    int64_t fileId = -1;
    int64_t folderId = -1;
    // The file's modification time as it was when it was read (taken before
    // the read, so a change made meanwhile is read again); -1: taken when stored.
    int64_t modification = -1;

private:
    void RebuildFile();
    template <class Fn>
    void ForEachField(Fn fn);
};

PropertiesPtr MakeProperties();
