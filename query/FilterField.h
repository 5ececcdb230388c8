#pragma once
// Field filters over lists of values (FilterFieldGroup) and value ranges
// (FilterFieldSegment), and the camera models of one make as a group of its
// own below the make (FilterFieldGroupNested). All values of one node go into
// one statement; "-" next to values is a union with the files lacking the field.

#include "Filter.h"

#include <wx/log.h>

#include <memory>
#include <vector>

// How a value is written into SQL: texts quoted with their quotes doubled,
// numbers in the C locale. Fractions get the twelve decimals the catalog
// stores, so a value stored at a boundary lies in the range that starts there.
wxString SqlValue(const ValueGeneric<wxString>& v);
wxString SqlValue(const ValueGeneric<int>& v);       // "%d" (months, weekdays, hours as numbers)
wxString SqlValue(const ValueGeneric<bool>& v);      // 1 or 0
wxString SqlValue(const ValueGeneric<uint64_t>& v);  // decimal digits
wxString SqlValue(const ValueGeneric<float>& v);     // "%f"
wxString SqlValue(const ValueGeneric<double>& v);    // "%.12f"

// The condition of one range: " value>=" low and/or " value<" high.
template <class V>
wxString SqlRange(const ValueSegment<V>& range)
{
    wxString s;
    if (!range.openLow)
        s += " value>=" + SqlValue(range.low);
    if (!range.openLow && !range.openHigh)
        s += " and ";
    if (!range.openHigh)
        s += " value<" + SqlValue(range.high);
    if (range.openLow && range.openHigh)
        s += "1";  // no bound: every value
    return s;
}

// The value of the parent field that a nested group belongs to.
template <class T>
class FilterFieldNested {
public:
    explicit FilterFieldNested(const T& value_) : value(value_) {}
    virtual ~FilterFieldNested() = default;

    T value;
};

template <class T>
class FilterFieldGroup : public FilterField<T> {
public:
    FilterFieldGroup(const wxString& name_, int typeId_) : FilterField<T>(name_, typeId_) {}
    ~FilterFieldGroup() override = default;
    static std::shared_ptr<FilterFieldGroup> Create(const wxString& name_, int typeId_)
    {
        return std::make_shared<FilterFieldGroup>(name_, typeId_);
    }

    void DoFilter(const wxString& source, const wxString& destination) override;
    bool IsEqual(const FilterPtr& other) override
    {
        auto* o = dynamic_cast<FilterFieldGroup*>(other.get());
        return o && o->typeId == this->typeId;
    }
};

template <class S>
class FilterFieldSegment : public FilterField<S> {
public:
    FilterFieldSegment(const wxString& name_, int typeId_) : FilterField<S>(name_, typeId_) {}
    ~FilterFieldSegment() override = default;
    static std::shared_ptr<FilterFieldSegment> Create(const wxString& name_, int typeId_)
    {
        return std::make_shared<FilterFieldSegment>(name_, typeId_);
    }

    void DoFilter(const wxString& source, const wxString& destination) override;
    bool IsEqual(const FilterPtr& other) override
    {
        auto* o = dynamic_cast<FilterFieldSegment*>(other.get());
        return o && o->typeId == this->typeId;
    }
};

// The models (type id 40) of one make, below the make's group node.
class FilterFieldGroupNested : public FilterFieldGroup<TextValue>, public FilterFieldNested<TextValue> {
public:
    FilterFieldGroupNested(Filter* parent_, const TextValue& make);
    ~FilterFieldGroupNested() override;
    static std::shared_ptr<FilterFieldGroupNested> Create(Filter* parent_, const TextValue& make);

    bool IsEqual(const FilterPtr& other) override;
};

template <class T>
void FilterFieldGroup<T>::DoFilter(const wxString& source, const wxString& destination)
{
    wxString sql;
    try {
        DeleteTable(destination);
        const wxString head = HasFieldSql(source, destination, this->typeId);
        if (this->children.empty()) {
            sql = head + ";";
            RunFilterSql(sql);
            return;
        }
        bool withoutField = false;
        wxString values;
        std::vector<Filter*> nested;
        for (const FilterPtr& child : this->children) {
            if (dynamic_cast<FilterValueNull*>(child.get())) {
                withoutField = true;
            } else if (auto* v = dynamic_cast<FilterValue<T>*>(child.get())) {
                if (!values.empty())
                    values += " or ";
                values += " value=" + SqlValue(v->value);
            } else if (dynamic_cast<FilterFieldNested<T>*>(child.get())) {
                nested.push_back(child.get());
            } else {
                LOG_DIAGNOSTIC("Null dynamic_cast %s %d", "FilterFieldGroup::DoFilter", __LINE__);
            }
        }
        if (!withoutField && values.empty() && nested.empty()) {
            LOG_DIAGNOSTIC("No conditions available %s:%d", "FilterFieldGroup::DoFilter", __LINE__);
            return;
        }
        if (withoutField)
            this->DoFilterNull(source, destination, &sql);
        if (!values.empty()) {
            sql = head + " and (" + values + " );";
            RunFilterSql(sql);
        }
        if (nested.empty())
            return;
        // Each nested group: the files of its parent value, narrowed by the
        // group's own children; the groups combine with OR.
        TempTable a;
        TempTable b;
        for (Filter* child : nested) {
            auto* group = dynamic_cast<FilterFieldNested<T>*>(child);
            DeleteTable(a.GetName());
            sql = "insert into " + a.GetName() + " select fileId from " + WithFileProperty(source) +
                  " where typeId=" + wxString::Format("%d", this->typeId) + " and value=" + SqlValue(group->value) +
                  ";";
            RunFilterSql(sql);
            wxString result = a.GetName();
            if (!child->children.empty()) {
                result = b.GetName();
                child->DoFilter(a.GetName(), b.GetName());
            }
            sql = "insert into " + destination + " select fileId from " + result + ";";
            RunFilterSql(sql);
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "FilterFieldGroup::DoFilter");
    }
}

template <class S>
void FilterFieldSegment<S>::DoFilter(const wxString& source, const wxString& destination)
{
    wxString sql;
    try {
        DeleteTable(destination);
        const wxString head = HasFieldSql(source, destination, this->typeId);
        if (this->children.empty()) {
            sql = head + ";";
            RunFilterSql(sql);
            return;
        }
        bool withoutField = false;
        wxString ranges;
        for (const FilterPtr& child : this->children) {
            if (dynamic_cast<FilterValueNull*>(child.get())) {
                withoutField = true;
            } else if (auto* v = dynamic_cast<FilterValue<S>*>(child.get())) {
                if (!ranges.empty())
                    ranges += " or ";
                ranges += " ( " + SqlRange(v->value) + " ) ";
            }
        }
        if (withoutField)
            this->DoFilterNull(source, destination, &sql);
        if (!ranges.empty()) {
            sql = head + " and (" + ranges + " );";
            RunFilterSql(sql);
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "FilterFieldSegment::DoFilter");
    }
}
