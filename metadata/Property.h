#pragma once
// One metadata field of one image file: its type id in the catalog, the
// ExifTool tags it is read from and written to, its value and two flags.

#include "PropertyValue.h"

#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CppSQLite3Statement;

// The address of one ExifTool tag. The group "*" stands for any group.
struct TagKey {
    TagKey() = default;
    TagKey(const wxString& g, const wxString& t) : group(g), tag(t) {}
    // From two runs of characters, copied once (the parts of a reply line).
    TagKey(const wxChar* g, size_t gLength, const wxChar* t, size_t tLength) : group(g, gLength), tag(t, tLength) {}
    bool operator==(const TagKey& o) const { return group == o.group && tag == o.tag; }
    bool operator!=(const TagKey& o) const { return !(*this == o); }

    wxString group;
    wxString tag;
};

// Exact order: by group, then by tag. The order of wxString::compare, made
// here: every reply line and every field's lookup compares keys.
struct TagKeyLess {
    static int Compare(const wxString& a, const wxString& b)
    {
        const size_t la = a.length(), lb = b.length();
        const int c = std::char_traits<wxStringCharType>::compare(a.wx_str(), b.wx_str(), la < lb ? la : lb);
        return c != 0 ? c : (la < lb ? -1 : (la > lb ? 1 : 0));
    }
    bool operator()(const TagKey& a, const TagKey& b) const
    {
        const int g = Compare(a.group, b.group);
        return g != 0 ? g < 0 : Compare(a.tag, b.tag) < 0;
    }
};

// One ExifTool reply: (group, tag) -> value text. Fill it with insert(), which
// keeps the first value of a key; look keys up with FindTagValue.
using TagValueMap = std::map<TagKey, wxString, TagKeyLess>;
// Write records of one file, in category order.
using TagValueList = std::vector<std::pair<TagKey, wxString>>;
// FileProperty rows of one file: type id -> value text, in query order.
using TypeValueMap = std::multimap<int, wxString>;
// FileProperty rows to store: (type id, value text), in order.
using TypeValueList = std::vector<std::pair<int, wxString>>;

// The reply's entry for key; a key with the group "*" matches the tag in any
// group (the first such group in key order). nullptr when absent.
const wxString* FindTagValue(const TagValueMap& reply, const TagKey& key);

// "-" group ":" tag, the form of an ExifTool tag argument ("*" kept).
wxString FormatTagArg(const TagKey& key);

// The separator the reads ask exiftool to join list items with (-sep): a
// control character, which neither IPTC nor XMP allow inside an item.
extern const wxChar kListSeparator;
// A value as the reads print it (-ec: C escapes) back to its real text:
// \n, \r, \t, \\ and \xHH undone, NUL dropped, trailing white
// space removed as exiftool's plain output does.
wxString UnescapeExifValue(const wxString& text);
// The same for length characters from text, written over out (which must not
// hold text).
void UnescapeExifValue(const wxChar* text, size_t length, wxString& out);
// C escapes for exiftool: backslash, CR and LF always; TAB and the other
// control characters as well when `allControls` (the -ec form of values).
wxString EscapeC(const wxString& text, bool allControls);
// Whether a value needs EscapeC to survive an argument line: it holds a
// control character or starts with a blank (exiftool drops one there).
bool NeedsEscapes(const wxString& text);

// The first character of text that the tag cannot store, 0 when it stores
// them all. The Windows XP tags (EXIF XPTitle, XPAuthor, XPComment,
// XPKeywords) keep 16-bit text: a character beyond U+FFFF, such as an emoji,
// would come back as another one.
wxUint32 UnstorableChar(const TagKey& key, const wxString& text);
// The refusal of text holding such a character, naming the field and it.
wxString UnstorableTextMessage(const wxString& fieldName, wxUint32 c);

// Whether values of the type id are numbers (sizes, flags, date parts, widths,
// ISO, aperture, fractions, focal lengths). Such values go into the catalog as
// numbers so they compare numerically; every other value is text, byte-exact.
bool IsNumericTypeId(int typeId);
// Binds a FileProperty value: a number when the type id is numeric and the text
// reads as one (integral values as integers), otherwise the text unchanged.
void BindPropertyValue(CppSQLite3Statement& stmt, int param, int typeId, const wxString& value);
// A FileProperty row with its value as BindPropertyValue binds it, made where
// the time is cheaper than on the thread that stores it.
struct BoundRow {
    enum Kind : unsigned char { kText, kInteger, kReal };
    BoundRow(int type, const wxString& value);
    // As BoundRow(type, the number in decimal), without the text round trip.
    BoundRow(int type, int64_t number);
    void Bind(CppSQLite3Statement& stmt, int param) const;

    int typeId = 0;
    Kind kind = kText;
    int64_t integer = 0;
    double real = 0;
    std::string text;  // UTF-8
};
using BoundRows = std::vector<BoundRow>;
BoundRows MakeBoundRows(const TypeValueList& rows);
// Inserts the file's rows in their order, several to a statement. Raises
// CppSQLite3Exception; `sql` holds the statement being run.
void InsertFileRows(int64_t fileId, const BoundRows& rows, wxString& sql);
// "select typeId,value from FileProperty where fileId=<id>;"
std::string FileRowsQuery(int64_t fileId);
// Deletes the file's rows of the given type ids, then inserts rows. Raises
// CppSQLite3Exception; `sql` holds the statement being run, for the caller's log.
void ReplaceFileRows(int64_t fileId, const std::set<int>& typeIds, const TypeValueList& rows, wxString& sql);
// The same for the type ids that occur in rows.
void ReplaceFileRows(int64_t fileId, const TypeValueList& rows, wxString& sql);
// Runs that query into rows (a NULL type id reads as 0, a NULL value as the
// empty text), keeping only the given type ids when a set is passed. Raises
// CppSQLite3Exception; the rows read until then stay in rows.
void ReadFileRows(const std::string& sql, TypeValueMap& rows, const std::set<int>* onlyTypeIds = nullptr);

class Property {
public:
    // The name is kept by reference: it is one of the process's field names
    // (NameFromTypeId), which live as long as the process.
    Property(const wxString& displayName, std::shared_ptr<PropertyValue> v);
    Property(wxString&&, std::shared_ptr<PropertyValue>) = delete;
    virtual ~Property() = default;

    virtual void ReadExif(const wxFileName& file, const TagValueMap& reply) = 0;
    // ReadExif with the file's full path made once for all fields of a read
    // (PropertyFile::PathOf), which fields of the file system take from there.
    virtual void ReadExifAt(const wxFileName& file, const wxString& path, const TagValueMap& reply);
    virtual TagValueList WriteExif() = 0;
    virtual void ReadDb(const TypeValueMap& rows) = 0;
    virtual TypeValueList WriteDb() = 0;
    // Appends the rows of WriteDb, in its order, as they are bound.
    virtual void AddBoundRows(BoundRows& rows);
    virtual std::vector<TagKey> GetTagKeys() = 0;
    virtual bool SetValue(std::shared_ptr<PropertyValue> v);
    virtual bool RemoveValue(std::shared_ptr<PropertyValue> v);
    virtual bool ClearValue();
    virtual bool AddValue(std::shared_ptr<PropertyValue> v);
    virtual int GetTypeId() = 0;
    virtual std::set<int> GetTypeIds() = 0;

    // Loads the field from the file's catalog rows (this thread's connection).
    void ReadDb(int64_t fileId);
    // Replaces the field's catalog rows of the file.
    void WriteDb(int64_t fileId);

    const wxString& name;
    std::shared_ptr<PropertyValue> value;
    bool loaded;
    bool changed;
};

template <class T>
std::shared_ptr<T> MakeProperty()
{
    return std::make_shared<T>();
}

// A field stored under one type id and read from one ExifTool tag. The key is
// kept by reference, like the name: each field's key is made once.
class PropertyMapping : public Property {
public:
    PropertyMapping(int id, const TagKey& key, std::shared_ptr<PropertyValue> v);
    PropertyMapping(int, TagKey&&, std::shared_ptr<PropertyValue>) = delete;

    using Property::ReadDb;
    using Property::WriteDb;
    void ReadExif(const wxFileName& file, const TagValueMap& reply) override;
    TagValueList WriteExif() override;
    void ReadDb(const TypeValueMap& rows) override;
    TypeValueList WriteDb() override;
    void AddBoundRows(BoundRows& rows) override;
    std::vector<TagKey> GetTagKeys() override;
    int GetTypeId() override { return typeId; }
    std::set<int> GetTypeIds() override { return {typeId}; }

    int typeId;
    const TagKey& tagKey;
};

// The key is made once: every read makes all fields.
#define VISTREL_MAPPING_PROPERTY(Class, id, group, tag, ValueClass)                     \
    class Class : public PropertyMapping {                                               \
    public:                                                                              \
        Class() : PropertyMapping(id, Key(), MakePropertyValue<ValueClass>()) {}        \
        static const TagKey& Key()                                                      \
        {                                                                                \
            static const TagKey key(group, tag);                                         \
            return key;                                                                  \
        }                                                                                \
    };

VISTREL_MAPPING_PROPERTY(PropertyFileType, 4, "File", "FileType", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertySoftware, 21, "EXIF", "Software", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyQuality, 24, "MakerNotes", "Quality", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyPictureStyle, 25, "MakerNotes", "PictureStyle", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyAperture, 26, "Composite", "Aperture", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyShutterSpeed, 27, "Composite", "ShutterSpeed", PropertyValueFraction)
VISTREL_MAPPING_PROPERTY(PropertyIso, 28, "EXIF", "ISO", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyWhiteBalance, 29, "MakerNotes", "WhiteBalance", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyFlash, 30, "*", "Flash", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyExposureProgram, 31, "EXIF", "ExposureProgram", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyExposureMode, 32, "EXIF", "ExposureMode", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyExposureCompensation, 33, "EXIF", "ExposureCompensation", PropertyValueFraction)
VISTREL_MAPPING_PROPERTY(PropertyMeteringMode, 34, "*", "MeteringMode", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyFocusMode, 35, "MakerNotes", "FocusMode", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyFocalLength, 36, "EXIF", "FocalLength", PropertyValueFocalLength)
VISTREL_MAPPING_PROPERTY(PropertyFocalLength35efl, 37, "Composite", "FocalLength35efl",
                         PropertyValueFocalLength35efl)
VISTREL_MAPPING_PROPERTY(PropertyCameraOrientation, 38, "MakerNotes", "CameraOrientation", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyMake, 39, "EXIF", "Make", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyModel, 40, "EXIF", "Model", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertySerialNumber, 41, "MakerNotes", "SerialNumber", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyLensId, 42, "Composite", "LensID", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyTitle, 43, "EXIF", "XPTitle", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyAuthor, 44, "EXIF", "XPAuthor", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyCopyright, 45, "EXIF", "Copyright", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyComment, 46, "EXIF", "XPComment", PropertyValueString)
VISTREL_MAPPING_PROPERTY(PropertyGpsPosition, 48, "Composite", "GPSPosition", PropertyValueGps)

#undef VISTREL_MAPPING_PROPERTY

// The image's width or height: the File group's value (JPEG), else the size
// exiftool finds in the image itself for any format (Composite:ImageSize,
// "WxH": PNG's header, TIFF's first IFD, a raw file's main image).
class PropertyImageDimension : public PropertyMapping {
public:
    PropertyImageDimension(int id, const TagKey& key, bool height);
    void ReadExif(const wxFileName& file, const TagValueMap& reply) override;
    std::vector<TagKey> GetTagKeys() override;

    bool isHeight;
};

class PropertyImageWidth : public PropertyImageDimension {
public:
    PropertyImageWidth() : PropertyImageDimension(22, Key(), false) {}
    static const TagKey& Key();
};

class PropertyImageHeight : public PropertyImageDimension {
public:
    PropertyImageHeight() : PropertyImageDimension(23, Key(), true) {}
    static const TagKey& Key();
};
