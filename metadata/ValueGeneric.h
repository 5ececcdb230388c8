#pragma once
// Typed values for the statistics, the filters and the value-range settings:
// a number, a flag, a file size, a month, a text, each with the text the user
// sees. A value is filled once, from a text (FromStr) or a number (FromVal).
// ValueSegment is a range [low, high) of such values, either end may be open.
//
// These are plain values: copied freely, never touching the catalog. Numbers
// are parsed and printed in the C locale whatever the user's locale.

#include <wx/string.h>

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

template <class T>
class ValueBase {
public:
    virtual const wxString ToStr() const = 0;
    virtual const T& ToVal() const = 0;
    // Whether SQL must quote the value.
    virtual bool IsString() const { return false; }
    virtual ~ValueBase() = default;
};

namespace value_detail {
// The generic display text of a number: int "%d", size as decimal digits,
// float "%f", double "%g", bool 1 or 0.
wxString FormatNumber(int v);
wxString FormatNumber(uint64_t v);
wxString FormatNumber(float v);
wxString FormatNumber(double v);
wxString FormatNumber(bool v);

// Reads one T from the text as a C-locale stream does (leading white space
// skipped; a bool as 0 or 1). Nothing readable gives T's zero.
template <class T>
T ParseNumber(const wxString& text)
{
    std::istringstream in(std::string(text.utf8_str()));
    in.imbue(std::locale::classic());
    T v{};
    in >> v;  // a failed read leaves 0
    return v;
}
}  // namespace value_detail

template <class T>
class ValueGeneric : public ValueBase<T> {
public:
    ValueGeneric() : text(), value() {}

    const wxString ToStr() const override { return text; }
    const T& ToVal() const override { return value; }
    virtual void FromStr(const wxString& s)
    {
        value = value_detail::ParseNumber<T>(s);
        text = value_detail::FormatNumber(value);
    }
    virtual void FromVal(const T& v)
    {
        value = v;
        text = value_detail::FormatNumber(value);
    }
    virtual bool IsLess(const ValueGeneric& other) const { return value < other.value; }
    virtual bool IsEqual(const ValueGeneric& other) const { return value == other.value; }

    wxString text;
    T value;
};

// The text value: at once the value and its display text.
template <>
class ValueGeneric<wxString> {
public:
    virtual ~ValueGeneric() = default;
    virtual const wxString ToStr() const { return text; }
    virtual const wxString& ToVal() const { return text; }
    virtual bool IsString() const { return true; }
    virtual void FromStr(const wxString& s) { text = s; }
    virtual void FromVal(const wxString& s) { text = s; }
    // UTF-16 code units one by one: case-sensitive, a prefix sorts first.
    virtual bool IsLess(const ValueGeneric& other) const;
    virtual bool IsEqual(const ValueGeneric& other) const { return text == other.text; }

    wxString text;
};

class ValueInt : public ValueGeneric<int> {
public:
    // As atoi reads: leading white space, an optional sign directly followed by
    // digits; no digits gives 0.
    void FromStr(const wxString& s) override;
    // Only texts FromStr reads whole: blanks, an optional sign, digits, blanks.
    static bool IsValid(const wxString& s);
};

class ValueMonth : public ValueGeneric<int> {
public:
    void FromStr(const wxString& s) override;
    void FromVal(const int& v) override;
};

class ValueWeekday : public ValueGeneric<int> {
public:
    void FromStr(const wxString& s) override;
    void FromVal(const int& v) override;
};

class ValueHour : public ValueGeneric<int> {
public:
    void FromStr(const wxString& s) override;
    void FromVal(const int& v) override;
};

class ValueBool : public ValueGeneric<bool> {
public:
    void FromStr(const wxString& s) override;
    void FromVal(const bool& v) override;
};

class ValueFileSize : public ValueGeneric<uint64_t> {
public:
    // "1.5KB", "1.5 kb", "1.5k" all give 1536; no match gives 0.
    void FromStr(const wxString& s) override;
    // 512B, 1KB, 1.5KB, 976.5625KB, 20MB, 3GB.
    void FromVal(const uint64_t& v) override;
    static bool IsValid(const wxString& s);
};

class ValueAperture : public ValueGeneric<float> {
public:
    ValueAperture() = default;
    explicit ValueAperture(float v) { FromVal(v); }
    void FromStr(const wxString& s) override;
    // One decimal, rounded to the nearest tenth (2.8 shows 2.8).
    void FromVal(const float& v) override;
    static bool IsValid(const wxString& s);
};

class ValueFocalLength : public ValueGeneric<float> {
public:
    ValueFocalLength() = default;
    explicit ValueFocalLength(float v) { FromVal(v); }
    void FromStr(const wxString& s) override;
    void FromVal(const float& v) override;
};

class ValueFraction : public ValueGeneric<double> {
public:
    // A signed decimal, fraction or integer; anything else gives 1.
    void FromStr(const wxString& s) override;
    // Whole numbers with "%g", others as numerator/denominator (1/250, -1/2).
    void FromVal(const double& v) override;
    static bool IsValid(const wxString& s);
};

// A range of values: low <= v < high, an open end drops its condition.
template <class V>
class ValueSegment : public ValueBase<V> {
public:
    ValueSegment() : low(), high(), openLow(true), openHigh(true) {}
    ValueSegment(const V& lo, const V& hi, bool openLo, bool openHi)
        : low(lo), high(hi), openLow(openLo), openHigh(openHi)
    {
    }
    ValueSegment(const ValueSegment&) = default;
    ValueSegment& operator=(const ValueSegment&) = default;

    // "low ~ high", an open end as the empty text.
    const wxString ToStr() const override
    {
        return wxString::Format("%s ~ %s", openLow ? wxString() : low.ToStr(), openHigh ? wxString() : high.ToStr());
    }
    const V& ToVal() const override { return low; }
    bool IsString() const override { return false; }
    // By the lower ends only, an open lower end first.
    virtual bool IsLess(const ValueSegment& other) const
    {
        if (openLow)
            return !other.openLow;
        if (other.openLow)
            return false;
        return low.IsLess(other.low);
    }
    // Both bounds (even of an open end) and both flags.
    virtual bool IsEqual(const ValueSegment& other) const
    {
        return low.IsEqual(other.low) && high.IsEqual(other.high) && openLow == other.openLow &&
               openHigh == other.openHigh;
    }

    V low;
    V high;
    bool openLow;
    bool openHigh;
};

// Orders values of one class by their IsLess (for ordered sets).
template <class V>
struct ValueLess {
    bool operator()(const V& a, const V& b) const { return a.IsLess(b); }
};
