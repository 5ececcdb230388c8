#pragma once
// The value ranges of the seven numeric fields that the statistics count by
// range: an ordered list of boundaries per field, stored in the settings
// under "/preferences/segments/<name>" as "count" and "value0".."valueN-1"
// (display texts), with built-in defaults when the list is empty or missing.

#include "ValueGeneric.h"

#include <wx/string.h>

#include <initializer_list>
#include <set>

class ConfigSegmentBase {
public:
    virtual ~ConfigSegmentBase() = default;
    virtual wxString GetKey() const = 0;
};

template <class V>
class ConfigSegment : public ConfigSegmentBase {
public:
    using ValueType = V;
    using Set = std::set<V, ValueLess<V>>;

    // The built-in boundaries, made once and refilled whenever found empty.
    virtual const Set& GetDefault() const = 0;

    // Fills values from the settings; the defaults when nothing is stored.
    void Load();
    // Writes values; entries beyond the new count are left and never read.
    void Save() const;

    Set values;
};

class ConfigSegmentFileSize : public ConfigSegment<ValueFileSize> {
public:
    const Set& GetDefault() const override;
    wxString GetKey() const override;
};

class ConfigSegmentAperture : public ConfigSegment<ValueAperture> {
public:
    const Set& GetDefault() const override;
    wxString GetKey() const override;
};

class ConfigSegmentShutterSpeed : public ConfigSegment<ValueFraction> {
public:
    const Set& GetDefault() const override;
    wxString GetKey() const override;
};

class ConfigSegmentIso : public ConfigSegment<ValueInt> {
public:
    const Set& GetDefault() const override;
    wxString GetKey() const override;
};

class ConfigSegmentExpoComp : public ConfigSegment<ValueFraction> {
public:
    const Set& GetDefault() const override;
    wxString GetKey() const override;
};

class ConfigSegmentFocalLength : public ConfigSegment<ValueFocalLength> {
public:
    const Set& GetDefault() const override;
    wxString GetKey() const override;
};

class ConfigSegmentFocalLength35efl : public ConfigSegment<ValueFocalLength> {
public:
    const Set& GetDefault() const override;
    wxString GetKey() const override;
};

extern template class ConfigSegment<ValueFileSize>;
extern template class ConfigSegment<ValueAperture>;
extern template class ConfigSegment<ValueFraction>;
extern template class ConfigSegment<ValueInt>;
extern template class ConfigSegment<ValueFocalLength>;
