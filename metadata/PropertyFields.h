#pragma once
// Fields that need more than one tag or row, or that come from the file
// system: the two dates with their parts, file name, folder, size and
// read-only flag, and the keywords.

#include "Property.h"

#include <array>

// A date with one extra catalog row per part (year, month, day, weekday, hour,
// minute, second, local time) so statistics and filters can use the parts.
// Named after its main type id; the key is kept by reference (made once).
class PropertyDateTime : public Property {
public:
    PropertyDateTime(const std::array<int, 7>& partIds, int id, const TagKey& key);
    PropertyDateTime(const std::array<int, 7>&, int, TagKey&&) = delete;

private:
    explicit PropertyDateTime(std::shared_ptr<PropertyValueDateTime> v, const std::array<int, 7>& partIds, int id,
                              const TagKey& key);

public:
    using Property::ReadDb;
    using Property::WriteDb;
    // An unparsable or impossible date leaves the field as it was.
    void ReadExif(const wxFileName& file, const TagValueMap& reply) override;
    TagValueList WriteExif() override;
    void ReadDb(const TypeValueMap& rows) override;
    TypeValueList WriteDb() override;
    void AddBoundRows(BoundRows& rows) override;
    std::vector<TagKey> GetTagKeys() override { return {tagKey}; }
    int GetTypeId() override { return typeId; }
    std::set<int> GetTypeIds() override;

    // Seconds since 1970-01-01 00:00 UTC as the main row stores them, negative
    // before that instant.
    static int64_t EpochSeconds(const wxDateTime& dt);

    int typeId;
    std::array<int, 7> partTypeIds;
    const TagKey& tagKey;

private:
    // The same object as value, typed.
    std::shared_ptr<PropertyValueDateTime> m_date;

    // The rows of WriteDb into either form.
    template <class Rows>
    void PutRows(Rows& rows);
};

class PropertyDateTimeOriginal : public PropertyDateTime {
public:
    PropertyDateTimeOriginal();
};

class PropertyDateTimeModify : public PropertyDateTime {
public:
    PropertyDateTimeModify();
};

// A field taken from the file system: never requested from nor written to the
// image file.
class PropertyFile : public Property {
public:
    PropertyFile(const wxString& displayName, std::shared_ptr<PropertyValue> v);
    PropertyFile(wxString&&, std::shared_ptr<PropertyValue>) = delete;

    void ReadExif(const wxFileName& file, const TagValueMap& reply) override;
    void ReadExifAt(const wxFileName& file, const wxString& path, const TagValueMap& reply) override;
    TagValueList WriteExif() override { return {}; }
    std::vector<TagKey> GetTagKeys() override { return {}; }

    // The file's full path as the catalog keeps it (Folder::NormalizePath).
    static wxString PathOf(const wxFileName& file);

protected:
    // Reads the field from the file at that path (PathOf).
    virtual void ReadPath(const wxString& path) = 0;
};

// Named after its type id.
class PropertyFileMapping : public PropertyFile {
public:
    PropertyFileMapping(int id, std::shared_ptr<PropertyValue> v);

    using Property::ReadDb;
    using Property::WriteDb;
    void ReadDb(const TypeValueMap& rows) override;
    TypeValueList WriteDb() override;
    void AddBoundRows(BoundRows& rows) override;
    int GetTypeId() override { return typeId; }
    std::set<int> GetTypeIds() override { return {typeId}; }

    int typeId;
};

class PropertyFileName : public PropertyFileMapping {
public:
    PropertyFileName();

protected:
    void ReadPath(const wxString& path) override;
};

class PropertyFilePath : public PropertyFileMapping {
public:
    PropertyFilePath();

protected:
    void ReadPath(const wxString& path) override;
};

class PropertyFileSize : public PropertyFileMapping {
public:
    PropertyFileSize();

protected:
    void ReadPath(const wxString& path) override;
};

// "1" when the file cannot be written (or does not exist), "0" when it can.
class PropertyFileReadonly : public PropertyFileMapping {
public:
    PropertyFileReadonly();
    // The flag's rule, for a path in UTF-8.
    static bool IsReadOnly(const std::string& path);

protected:
    void ReadPath(const wxString& path) override;
};

// Keywords from XPKeywords, IPTC Keywords and XMP Subject, merged with the
// photo's Picasa face names, one catalog row per keyword.
class PropertyKeywords : public Property {
public:
    PropertyKeywords();

private:
    explicit PropertyKeywords(std::shared_ptr<PropertyValueKeywords> v);

public:
    using Property::ReadDb;
    using Property::WriteDb;
    void ReadExif(const wxFileName& file, const TagValueMap& reply) override;
    TagValueList WriteExif() override;
    void ReadDb(const TypeValueMap& rows) override;
    TypeValueList WriteDb() override;
    void AddBoundRows(BoundRows& rows) override;
    std::vector<TagKey> GetTagKeys() override { return tagKeys; }
    int GetTypeId() override { return typeId; }
    std::set<int> GetTypeIds() override { return {typeId}; }

    int typeId;
    // XPKeywords, then the IPTC and XMP lists (made once per process).
    const std::vector<TagKey>& tagKeys;

private:
    // The same object as value, typed.
    std::shared_ptr<PropertyValueKeywords> m_keywords;

    template <class Rows>
    void PutRows(Rows& rows);
};
