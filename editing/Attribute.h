#pragma once
// An attribute is one row of the metadata page: one field, shown with its value
// for one file, and acted on over all selected files (FileSelect) at once.

#include "SelectionEdits.h"
#include "ValueCount.h"

#include <metadata/Property.h>
#include <metadata/PropertyFields.h>
#include <metadata/PropertyValue.h>

#include <wx/string.h>

#include <cstdint>
#include <memory>

class wxPGProperty;

class Attrib {
public:
    explicit Attrib(std::shared_ptr<Property> property) : m_property(std::move(property)) {}
    virtual ~Attrib() = default;
    Attrib(const Attrib&) = delete;
    Attrib& operator=(const Attrib&) = delete;

    // The bound property's display name.
    virtual wxString GetName() = 0;
    // The bound property's value; the grid shows its displayText.
    virtual std::shared_ptr<PropertyValue>& GetValue() = 0;
    // Binds the attribute to one file's property. An empty pointer binds a
    // fresh, empty object of the field class, so names and type ids stay answerable.
    virtual void SetProperty(int64_t fileId, std::shared_ptr<Property> property) = 0;
    // More than one file selected (also after a logged error).
    virtual bool CanExpand() = 0;
    virtual bool CanEdit() = 0;
    virtual bool CanReplace() = 0;
    // The Delete flag is set and a selected file has the field.
    virtual bool CanDelete() = 0;
    // Reads the bound property again from the catalog.
    virtual void Reload() = 0;
    // The actions take the grid row that shows the attribute (it parents and
    // places their windows; may be null, then they centre on the screen).
    // OnEdit, OnReplace and OnDelete answer true when the row must reload.
    virtual bool OnExpand(wxPGProperty* row) = 0;
    virtual bool OnEdit(wxPGProperty* row) = 0;
    virtual bool OnReplace(wxPGProperty* row) = 0;
    virtual bool OnDelete(wxPGProperty* row) = 0;
    // The field's values among the selected files, most frequent first.
    virtual ValueCounts GetTopValueCounts(int limit) = 0;

    std::shared_ptr<Property> GetProperty() const { return m_property; }
    int64_t GetFileId() const { return m_fileId; }

protected:
    int64_t m_fileId = -1;
    std::shared_ptr<Property> m_property;
};

using AttribPtr = std::shared_ptr<Attrib>;

// Number of value rows the expand popup shows.
constexpr int EXPAND_ROWS = 10;

// The parts shared by every field class: binding, availability and the
// actions over the selection that need only the type ids.
class AttribBase : public Attrib {
public:
    AttribBase(std::shared_ptr<Property> property, bool edit, bool replace, bool del, PropertyFactory make);


    wxString GetName() override;
    std::shared_ptr<PropertyValue>& GetValue() override;
    void SetProperty(int64_t fileId, std::shared_ptr<Property> property) override;
    bool CanExpand() override;
    bool CanEdit() override { return m_edit; }
    bool CanReplace() override { return m_replace; }
    bool CanDelete() override;
    void Reload() override;
    bool OnExpand(wxPGProperty* row) override;
    bool OnEdit(wxPGProperty*) override { return false; }
    bool OnReplace(wxPGProperty*) override { return false; }
    bool OnDelete(wxPGProperty* row) override;
    ValueCounts GetTopValueCounts(int limit) override;

    int GetTypeId() const { return m_property->GetTypeId(); }

protected:
    // Fresh objects of the field class.
    PropertyFactory m_make;

private:
    bool m_edit;
    bool m_replace;
    bool m_delete;
};

// Any field class P with its Edit, Replace and Delete flags.
template <class P, int Edit, int Replace, int Delete>
class AttribTyped : public AttribBase {
public:
    AttribTyped() : AttribBase(MakeProperty<P>(), Edit != 0, Replace != 0, Delete != 0, FactoryOf<P>()) {}
};

// The two dates: Edit opens the date and time dialog.
class AttribDateTimeBase : public AttribBase {
public:
    using AttribBase::AttribBase;
    bool OnEdit(wxPGProperty* row) override;
};

template <class P>
class AttribDateTime : public AttribDateTimeBase {
public:
    AttribDateTime() : AttribDateTimeBase(MakeProperty<P>(), true, false, true, FactoryOf<P>()) {}
};

// The free-text fields: Edit sets one text, Replace finds and replaces.
class AttribStringBase : public AttribBase {
public:
    using AttribBase::AttribBase;
    bool OnEdit(wxPGProperty* row) override;
    bool OnReplace(wxPGProperty* row) override;
    // One replace pass over the selection; the number of files changed.
    int ReplaceCallback(const wxString& find, const wxString& with, int flags);
};

template <class P>
class AttribString : public AttribStringBase {
public:
    AttribString() : AttribStringBase(MakeProperty<P>(), true, true, true, FactoryOf<P>()) {}
};

// The 34 attributes of the metadata page, in page order.
using AttribFileName = AttribTyped<PropertyFileName, 0, 0, 0>;
using AttribFilePath = AttribTyped<PropertyFilePath, 0, 0, 0>;
using AttribFileSize = AttribTyped<PropertyFileSize, 0, 0, 0>;
using AttribFileReadonly = AttribTyped<PropertyFileReadonly, 0, 0, 0>;
using AttribFileType = AttribTyped<PropertyFileType, 0, 0, 0>;
using AttribDateTimeOriginal = AttribDateTime<PropertyDateTimeOriginal>;
using AttribDateTimeModify = AttribDateTime<PropertyDateTimeModify>;
using AttribSoftware = AttribTyped<PropertySoftware, 0, 0, 1>;
using AttribImageWidth = AttribTyped<PropertyImageWidth, 0, 0, 0>;
using AttribImageHeight = AttribTyped<PropertyImageHeight, 0, 0, 0>;
using AttribQuality = AttribTyped<PropertyQuality, 0, 0, 0>;
using AttribPictureStyle = AttribTyped<PropertyPictureStyle, 0, 0, 1>;
using AttribAperture = AttribTyped<PropertyAperture, 0, 0, 1>;
using AttribShutterSpeed = AttribTyped<PropertyShutterSpeed, 0, 0, 1>;
using AttribIso = AttribTyped<PropertyIso, 0, 0, 1>;
using AttribWhiteBalance = AttribTyped<PropertyWhiteBalance, 0, 0, 1>;
using AttribFlash = AttribTyped<PropertyFlash, 0, 0, 1>;
using AttribExposureProgram = AttribTyped<PropertyExposureProgram, 0, 0, 1>;
using AttribExposureMode = AttribTyped<PropertyExposureMode, 0, 0, 1>;
using AttribExposureCompensation = AttribTyped<PropertyExposureCompensation, 0, 0, 1>;
using AttribMeteringMode = AttribTyped<PropertyMeteringMode, 0, 0, 1>;
using AttribFocusMode = AttribTyped<PropertyFocusMode, 0, 0, 1>;
using AttribFocalLength = AttribTyped<PropertyFocalLength, 0, 0, 1>;
using AttribFocalLength35efl = AttribTyped<PropertyFocalLength35efl, 0, 0, 0>;
using AttribCameraOrientation = AttribTyped<PropertyCameraOrientation, 0, 0, 1>;
using AttribMake = AttribTyped<PropertyMake, 0, 0, 1>;
using AttribModel = AttribTyped<PropertyModel, 0, 0, 1>;
using AttribSerialNumber = AttribTyped<PropertySerialNumber, 0, 0, 1>;
using AttribLensId = AttribTyped<PropertyLensId, 0, 0, 1>;
using AttribTitle = AttribString<PropertyTitle>;
using AttribAuthor = AttribString<PropertyAuthor>;
using AttribCopyright = AttribString<PropertyCopyright>;
using AttribComment = AttribString<PropertyComment>;
using AttribGpsPosition = AttribString<PropertyGpsPosition>;

// A new, unbound attribute of class T (file id -1, a fresh property).
template <class T>
AttribPtr MakeAttrib()
{
    return std::make_shared<T>();
}
