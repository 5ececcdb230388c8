/*
 * Keeps each range-counted field's ordered boundary list in the settings and supplies its built-in
 * boundaries. Load reads the count and the value texts under the class's key, parses each with the
 * value type's FromStr into the ordered set, and falls back to GetDefault when nothing was read;
 * Save writes the set back in set order. Defaults come from a list of numbers that a FromNumber
 * specialization turns into the value type, kept in one function-local static set per class.
 */
#include "ConfigSegment.h"

#include <catalog/Settings.h>

namespace {

// Each class's key adds its field name to this, for example "/preferences/segments/Iso".
const char* const kSegmentsPath = "/preferences/segments/";

// Index 3 under the Iso key gives ".../Iso/value3"; Save numbers entries from 0 in set order, so
// Load's loop over 0..count-1 reads them back.
wxString ValueEntry(const wxString& key, long index) { return key + wxString::Format("/value%ld", index); }

// Turns a default number into the value type; only the specializations below exist, one per value
// type used by a segment class.
template <class V>
V FromNumber(double v);

template <>
ValueFileSize FromNumber<ValueFileSize>(double v)
{
    ValueFileSize x;
    // The cast to uint64_t drops any fraction of the number.
    x.FromVal(static_cast<uint64_t>(v));
    return x;
}

template <>
ValueAperture FromNumber<ValueAperture>(double v)
{
    return ValueAperture(static_cast<float>(v));
}

template <>
ValueFocalLength FromNumber<ValueFocalLength>(double v)
{
    return ValueFocalLength(static_cast<float>(v));
}

template <>
ValueFraction FromNumber<ValueFraction>(double v)
{
    ValueFraction x;
    x.FromVal(v);
    return x;
}

template <>
ValueInt FromNumber<ValueInt>(double v)
{
    ValueInt x;
    x.FromVal(static_cast<int>(v));
    return x;
}

// The class's default set: made once, refilled whenever found empty.
template <class V>
const typename ConfigSegment<V>::Set& Defaults(typename ConfigSegment<V>::Set& set,
                                                std::initializer_list<double> numbers)
{
    // The static set is filled only while empty, so later calls return it without inserting again.
    if (set.empty()) {
        for (double n : numbers)
            set.insert(FromNumber<V>(n));
    }
    return set;
}

}  // namespace

template <class V>
void ConfigSegment<V>::Load()
{
    const wxString key = GetKey();
    values.clear();
    {
        ConfigAccess config;
        long count = 0;
        // A missing count reads as 0, so no entry is read and the defaults apply.
        config->Read(key + "/count", &count, 0L);
        for (long i = 0; i < count; ++i) {
            wxString text;
            config->Read(ValueEntry(key, i), &text, wxString());
            V v;
            // Texts that parse to values equal under ValueLess collapse into one set entry.
            v.FromStr(text);
            values.insert(v);
        }
    }
    // Copies the default set, so later edits of values leave the shared defaults unchanged.
    if (values.empty())
        values = GetDefault();
}

template <class V>
void ConfigSegment<V>::Save() const
{
    const wxString key = GetKey();
    ConfigAccess config;
    config->Write(key + "/count", static_cast<long>(values.size()));
    long i = 0;
    for (const V& v : values)
        config->Write(ValueEntry(key, i++), v.ToStr());
    config.MarkWritten();
}

// Load and Save are defined only here; five instantiations cover all seven classes, since shutter
// speed and exposure compensation share ValueFraction and both focal lengths share
// ValueFocalLength.
template class ConfigSegment<ValueFileSize>;
template class ConfigSegment<ValueAperture>;
template class ConfigSegment<ValueFraction>;
template class ConfigSegment<ValueInt>;
template class ConfigSegment<ValueFocalLength>;

const ConfigSegmentFileSize::Set& ConfigSegmentFileSize::GetDefault() const
{
    static Set set;
    // 1048576.0 times 1, 2, 5, 10 and 20; FromNumber casts each to uint64_t.
    return Defaults<ValueFileSize>(set, {1048576.0, 2 * 1048576.0, 5 * 1048576.0, 10 * 1048576.0, 20 * 1048576.0});
}
wxString ConfigSegmentFileSize::GetKey() const { return wxString(kSegmentsPath) + "FileSize"; }

const ConfigSegmentAperture::Set& ConfigSegmentAperture::GetDefault() const
{
    static Set set;
    return Defaults<ValueAperture>(set, {2, 4, 8, 16, 32});
}
wxString ConfigSegmentAperture::GetKey() const { return wxString(kSegmentsPath) + "Aperture"; }

const ConfigSegmentShutterSpeed::Set& ConfigSegmentShutterSpeed::GetDefault() const
{
    static Set set;
    // Falls from 15 down to 0.00025 (1/4000); ValueFraction's FromVal takes the double as it is,
    // without the int or float casts of the other types.
    return Defaults<ValueFraction>(set, {15.0, 4.0, 1.0, 0.25, 1.0 / 15, 1.0 / 60, 0.004, 0.001, 0.00025});
}
wxString ConfigSegmentShutterSpeed::GetKey() const { return wxString(kSegmentsPath) + "ShutterSpeed"; }

const ConfigSegmentIso::Set& ConfigSegmentIso::GetDefault() const
{
    static Set set;
    return Defaults<ValueInt>(set, {100, 200, 400, 800, 1600, 3200, 6400, 12800});
}
wxString ConfigSegmentIso::GetKey() const { return wxString(kSegmentsPath) + "Iso"; }

const ConfigSegmentExpoComp::Set& ConfigSegmentExpoComp::GetDefault() const
{
    static Set set;
    return Defaults<ValueFraction>(set, {-3, -2, -1, -0.5, 0, 0.5, 1, 2, 3});
}
wxString ConfigSegmentExpoComp::GetKey() const { return wxString(kSegmentsPath) + "ExpoComp"; }

const ConfigSegmentFocalLength::Set& ConfigSegmentFocalLength::GetDefault() const
{
    static Set set;
    return Defaults<ValueFocalLength>(set, {5, 15, 45, 100, 200, 500});
}
wxString ConfigSegmentFocalLength::GetKey() const { return wxString(kSegmentsPath) + "FocalLength"; }

const ConfigSegmentFocalLength35efl::Set& ConfigSegmentFocalLength35efl::GetDefault() const
{
    static Set set;
    // Same numbers as the plain focal length, kept in this class's own static set.
    return Defaults<ValueFocalLength>(set, {5, 15, 45, 100, 200, 500});
}
wxString ConfigSegmentFocalLength35efl::GetKey() const { return wxString(kSegmentsPath) + "FocalLength35efl"; }
