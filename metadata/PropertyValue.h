#pragma once
// The value of one metadata field, kept in three text forms at once: as
// ExifTool prints and takes it, as stored in the catalog and as shown.

#include <wx/datetime.h>
#include <wx/string.h>

#include <array>
#include <memory>
#include <set>

class PropertyValue {
public:
    virtual ~PropertyValue() = default;

    virtual void FromExif(const wxString& text) = 0;
    virtual void FromDb(const wxString& text) = 0;
    virtual void FromUser(const wxString& text) = 0;
    virtual bool IsEqual(std::shared_ptr<PropertyValue> other);
    virtual bool IsNotEqual(std::shared_ptr<PropertyValue> other);
    virtual PropertyValue& Assign(std::shared_ptr<PropertyValue> other);
    virtual bool Add(std::shared_ptr<PropertyValue> other);
    virtual bool Remove(std::shared_ptr<PropertyValue> other);
    virtual void Clear();
    // Whether `read`, what a read of the file gives back after this value was
    // written, means this value: exiftool keeps many values in a form of its
    // own. Texts compare without trailing white space, which no read keeps.
    virtual bool SameInFile(const PropertyValue& read) const;

    // Copies other when it differs; true when it did.
    bool Set(std::shared_ptr<PropertyValue> other);

    wxString exifText;
    wxString dbText;
    wxString displayText;
};

template <class T>
std::shared_ptr<T> MakePropertyValue()
{
    return std::make_shared<T>();
}

class PropertyValueString : public PropertyValue {
public:
    void FromExif(const wxString& text) override;
    void FromDb(const wxString& text) override { FromExif(text); }
    void FromUser(const wxString& text) override { FromExif(text); }
};

class PropertyValueBool : public PropertyValue {
public:
    void FromExif(const wxString& text) override;
    void FromDb(const wxString& text) override { FromExif(text); }
    void FromUser(const wxString& text) override;
};

// File sizes are 64-bit throughout: files of several GiB are common.
class PropertyValueFileSize : public PropertyValue {
public:
    void FromExif(const wxString& text) override;
    void FromDb(const wxString& text) override { FromExif(text); }
    void FromUser(const wxString& text) override;
};

// An edit of a date value: a shift by a calendar span and an exact time span,
// or a fixed date-time.
class ChangeTime {
public:
    // A shift by days and a time span, backward when forward is false.
    ChangeTime(int days, bool forward, int hours, int minutes, int seconds);
    // Replaces the date by dateTime.
    explicit ChangeTime(const wxDateTime& dateTime);
    // Replaces the date by a local wall-clock reading (month 1-12), kept as it
    // is even where the zone skips it.
    static ChangeTime SetTo(int year, int month, int day, int hour, int minute, int second);
    virtual ~ChangeTime() = default;
    ChangeTime(const ChangeTime&) = default;
    ChangeTime& operator=(const ChangeTime&) = default;

    bool shift;
    wxDateSpan dateSpan;
    wxTimeSpan timeSpan;
    wxDateTime dateTime;
    // The reading given to SetTo (year, month, day, hour, minute, second).
    bool hasWallClock = false;
    std::array<int, 6> wallClock{};
};

// A local date-time. The wall-clock reading the file holds is kept as it is,
// also when the local zone has no such instant (a camera clock that ignored
// daylight saving: 02:30 on the spring-forward night) or has two (the
// repeated autumn hour); dateTime is the instant for the catalog's main row:
// the nearest valid one (the moment of the change for a skipped time, the
// first of a repeated one).
class PropertyValueDateTime : public PropertyValue {
public:
    PropertyValueDateTime();

    void FromExif(const wxString& text) override { ParseExif(text); }
    // Dates are stored as parts; the date field rebuilds them (SetWallClock).
    void FromDb(const wxString&) override {}
    void FromUser(const wxString&) override {}
    // The same instant and the same wall-clock reading.
    bool IsEqual(std::shared_ptr<PropertyValue> other) override;
    PropertyValue& Assign(std::shared_ptr<PropertyValue> other) override;
    // The same instant.
    bool SameInFile(const PropertyValue& read) const override;

    // FromExif that tells whether the text held a valid date. An unparsable or
    // impossible date (month 0, 31 April, the all-zero date) leaves the value as
    // it was and logs the text.
    bool ParseExif(const wxString& text);
    // Takes the wall-clock reading (month 1-12) and its nearest valid instant,
    // then rebuilds the texts; false, leaving the value as it was, when a part
    // is out of range.
    bool SetWallClock(int year, int month, int day, int hour, int minute, int second);
    // Rebuilds exifText and displayText (empty for an invalid date).
    void FormatTexts();
    // Year, month 1-12, day, weekday 0 (Sunday)-6, hour, minute, second: the
    // wall-clock reading, or dateTime's local time once dateTime was set
    // directly.
    std::array<int, 7> GetParts() const;
    // A shift moves the calendar on the wall clock (which stays, even across a
    // daylight-saving change), then the instant by the exact time span.
    void ApplyChange(const ChangeTime& change);

    // The nearest valid local instant of the parts; invalid when a part is out
    // of range.
    static wxDateTime MakeLocal(int year, int month, int day, int hour, int minute, int second);

    wxDateTime dateTime;

private:
    // Year, month, day, hour, minute, second; used only while dateTime is
    // still the instant m_wallFor it was resolved to.
    std::array<int, 6> m_wall{};
    wxLongLong m_wallFor;
    bool m_hasWall = false;
    // The reading exists in the local zone: the display follows dateTime.
    bool m_wallExists = true;

    bool HasWallClock() const;
};

class PropertyValueFraction : public PropertyValue {
public:
    void FromExif(const wxString& text) override;
    void FromDb(const wxString& text) override;
    void FromUser(const wxString& text) override { FromExif(text); }
    // The same number to the three digits exiftool prints.
    bool SameInFile(const PropertyValue& read) const override;
};

// A position on the globe in degrees, north and east positive.
struct GpsCoordinates {
    double latitude = 0;
    double longitude = 0;
};
enum class GpsParse { kOk, kNotAPosition, kOffTheGlobe };
// Reads a position as people type it and as exiftool prints it: a latitude
// and a longitude, apart by a comma or blanks, each a decimal number with a
// sign or a hemisphere letter (N, S, E, W, before or after it), or degrees
// with minutes and seconds marked (48°51'30.24"N, 48 deg 51' 30.24" N).
// The letters put the two in their places: 2.2945 E, 48.8584 N is valid.
GpsParse ParseGpsPosition(const wxString& text, GpsCoordinates& position);

// A position kept as the user typed it; written in the decimal form exiftool
// takes whatever form it was typed in.
class PropertyValueGps : public PropertyValue {
public:
    void FromExif(const wxString& text) override;
    void FromDb(const wxString& text) override;
    void FromUser(const wxString& text) override { FromDb(text); }
    // The same place to the hundredth of a second of arc exiftool prints.
    bool SameInFile(const PropertyValue& read) const override;
    // Why the text is no position the field can take, naming forms it takes;
    // empty when it is one or is empty.
    static wxString RefuseText(const wxString& fieldName, const wxString& text);
};

class PropertyValueFocalLength : public PropertyValue {
public:
    void FromExif(const wxString& text) override;
    void FromDb(const wxString& text) override;
    void FromUser(const wxString& text) override { FromExif(text); }
};

class PropertyValueFocalLength35efl : public PropertyValue {
public:
    void FromExif(const wxString& text) override;
    void FromDb(const wxString& text) override;
    void FromUser(const wxString& text) override { FromExif(text); }
};

// Keyword order: UTF-16 code units compared one by one, so case-sensitive and
// every capital Latin letter before every small one.
struct KeywordLess {
    bool operator()(const wxString& a, const wxString& b) const;
};
using KeywordSet = std::set<wxString, KeywordLess>;

class PropertyValueKeywords : public PropertyValue {
public:
    // Splits a comma-joined text.
    void FromExif(const wxString& text) override;
    void FromDb(const wxString& text) override { FromExif(text); }
    void FromUser(const wxString&) override {}
    bool IsEqual(std::shared_ptr<PropertyValue> other) override;
    PropertyValue& Assign(std::shared_ptr<PropertyValue> other) override;
    bool Add(std::shared_ptr<PropertyValue> other) override;
    bool Remove(std::shared_ptr<PropertyValue> other) override;
    void Clear() override;
    // The same keywords.
    bool SameInFile(const PropertyValue& read) const override;

    // Takes the set as it is: keywords holding "," stay whole.
    void SetKeywords(const KeywordSet& set);
    void UpdateTexts();

    KeywordSet keywords;
};

// A non-whole number as numerator "/" denominator, denominators up to 100000
// (1/250, -4/3, 12/97561).
wxString FractionText(double x);

class Regex;
// A fraction as exiftool prints it: groups 1 sign, 3 decimal, 5/6 numerator
// and denominator, 7 whole number.
const Regex& FractionPattern();
