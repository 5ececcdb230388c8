#pragma once
// Field nodes of the statistics tree: one metadata field (a FileProperty type
// id), counted over a work table. A grouped field has one child per distinct
// stored value, a ranged field one child per configured value range; both put
// a "-" child first for the files that lack the field. A field copies the
// files of one value or range into a work table (DoFilter), and the camera
// make groups the models of each make below it.
//
// Values and bounds reach SQL in the same forms as in the field filters, so a
// node counts exactly the files that its filter selects.

#include "FilterField.h"
#include "Stats.h"

#include <catalog/Database.h>
#include <metadata/ConfigSegment.h>

#include <wx/log.h>

#include <memory>
#include <set>
#include <type_traits>

namespace stats_detail {

// The files of the table that have a row of the type id (distinct files for
// the keywords, stored one row per keyword). Raises CppSQLite3Exception.
int CountFieldFiles(const wxString& table, int typeId, wxString& sql);
// The rows of the table. Raises CppSQLite3Exception.
int CountTableFiles(const wxString& table, wxString& sql);
// The name of a field's filter: a date part carries its date ("Time Taken/Year").
wxString FieldFilterName(const Stats& field);

template <class T>
T ValueFromText(const wxString& text)
{
    T v;
    v.FromStr(text);
    return v;
}

}  // namespace stats_detail

template <class T>
class StatsField : public Stats {
public:
    StatsField(const wxString& name_, const StatsWeak& parent_, int typeId_) : Stats(name_, parent_), typeId(typeId_) {}

    // A field is always offered as expandable.
    bool HasChildren() const override { return true; }
    // The files of the table that have the field; a failure keeps the old count.
    int UpdateCount(const wxString& table) override
    {
        wxString sql;
        try {
            count = stats_detail::CountFieldFiles(table, typeId, sql);
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "StatsField::UpdateCount");
        }
        return count;
    }
    // Empties dst and writes into it the files of src whose field has the value.
    virtual void DoFilter(const T& value, const wxString& src, const wxString& dst) = 0;
    // The number of files DoFilter(value, src, ...) writes. Here through a
    // scratch table; a field that can count them in one statement does.
    virtual int CountFilter(const T& value, const wxString& src)
    {
        TempTable scratch;
        DoFilter(value, src, scratch.GetName());
        wxString sql;
        return stats_detail::CountTableFiles(scratch.GetName(), sql);
    }

    int typeId;

protected:
    // Empties the children and appends "-": the files of the table without the
    // field, given the number that have it. Raises CppSQLite3Exception.
    void StartChildren(const wxString& table, int counted, wxString& sql)
    {
        children.clear();
        const int total = stats_detail::CountTableFiles(table, sql);
        children.push_back(StatsValueNull::Create(weak_from_this(), total - counted));
    }
};

// The type id of the grouped classes that serve one field only.
template <class T, class Child>
struct StatsGroupTypeId {
    static constexpr int value = -1;
};

template <class T, class Child = StatsValue<T>>
class StatsFieldGroup : public StatsField<T> {
public:
    StatsFieldGroup(const StatsWeak& parent_, const wxString& name_, int typeId_)
        : StatsField<T>(name_, parent_, typeId_)
    {
    }
    static std::shared_ptr<StatsFieldGroup> Create(const StatsWeak& parent_, const wxString& name_, int typeId_)
    {
        return std::make_shared<StatsFieldGroup>(parent_, name_, typeId_);
    }
    static std::shared_ptr<StatsFieldGroup> Create(const StatsWeak& parent_, const wxString& name_)
    {
        static_assert(StatsGroupTypeId<T, Child>::value >= 0, "this class serves several fields: give the type id");
        return Create(parent_, name_, StatsGroupTypeId<T, Child>::value);
    }

    void ReadDb(const wxString& table) override { ReadValues(table, this->count); }
    FilterPtr CreateFilter() override
    {
        if (this->IsOrphan())
            return FilterPtr();
        return FilterFieldGroup<T>::Create(stats_detail::FieldFilterName(*this), this->typeId);
    }
    void DoFilter(const T& value, const wxString& src, const wxString& dst) override
    {
        wxString sql;
        try {
            TransactionLocker locker;
            DeleteTable(dst);
            sql = HasFieldSql(src, dst, this->typeId) + " and value=" + SqlValue(value) + ";";
            RunFilterSql(sql);
            locker.Commit();
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "StatsFieldGroup::DoFilter");
        }
    }
    // DoFilter's rows, each file once as its table keeps it; 0 when the
    // statement fails, as DoFilter then leaves its table empty.
    int CountFilter(const T& value, const wxString& src) override
    {
        wxString sql;
        try {
            sql = "select count(distinct fileId) from " + WithFileProperty(src) +
                  " where typeId=" + wxString::Format("%d", this->typeId) + " and value=" + SqlValue(value) + ";";
            return GetDb().execScalar(sql);
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "StatsFieldGroup::CountFilter");
        }
        return 0;
    }

protected:
    // "-" and one child per distinct value, in the value column's order.
    void ReadValues(const wxString& table, int counted)
    {
        wxString sql;
        try {
            this->StartChildren(table, counted, sql);
            sql = "select value,count(*) from " + WithFileProperty(table) +
                  " where typeId=" + wxString::Format("%d", this->typeId) + " group by value order by value";
            CppSQLite3Query q = GetDb().execQuery(sql);
            const StatsWeak self = this->weak_from_this();
            while (!q.eof()) {
                const T v = stats_detail::ValueFromText<T>(q.getWxStringField(0));
                this->children.push_back(Child::Create(self, v, q.getIntField(1)));
                q.nextRow();
            }
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "StatsFieldGroup::ReadDb");
        }
    }
};

// The type id of each ranged field, by its value-range class.
template <class Config>
struct StatsSegmentTypeId;
template <>
struct StatsSegmentTypeId<ConfigSegmentFileSize> {
    static constexpr int value = 2;
};
template <>
struct StatsSegmentTypeId<ConfigSegmentAperture> {
    static constexpr int value = 26;
};
template <>
struct StatsSegmentTypeId<ConfigSegmentShutterSpeed> {
    static constexpr int value = 27;
};
template <>
struct StatsSegmentTypeId<ConfigSegmentIso> {
    static constexpr int value = 28;
};
template <>
struct StatsSegmentTypeId<ConfigSegmentExpoComp> {
    static constexpr int value = 33;
};
template <>
struct StatsSegmentTypeId<ConfigSegmentFocalLength> {
    static constexpr int value = 36;
};
template <>
struct StatsSegmentTypeId<ConfigSegmentFocalLength35efl> {
    static constexpr int value = 37;
};

template <class Range, class Child, class Config>
class StatsFieldSegment : public StatsField<Range> {
public:
    using Segments = std::set<Range, ValueLess<Range>>;
    static_assert(std::is_same<Range, ValueSegment<typename Config::ValueType>>::value,
                  "ranges of the config's values");

    StatsFieldSegment(const StatsWeak& parent_, const wxString& name_)
        : StatsField<Range>(name_, parent_, StatsSegmentTypeId<Config>::value)
    {
    }
    static std::shared_ptr<StatsFieldSegment> Create(const StatsWeak& parent_, const wxString& name_)
    {
        return std::make_shared<StatsFieldSegment>(parent_, name_);
    }

    // The ranges of the stored boundaries b0 < ... < bn-1: below b0, [bi-1, bi),
    // bn-1 and above; in ascending order.
    static Segments BuildSegments()
    {
        using V = typename Config::ValueType;
        Config config;
        config.Load();
        Segments segments;
        if (config.values.empty())
            return segments;
        auto it = config.values.begin();
        segments.insert(Range(V(), *it, true, false));
        for (auto prev = it++; it != config.values.end(); prev = it++)
            segments.insert(Range(*prev, *it, false, false));
        segments.insert(Range(*config.values.rbegin(), V(), false, true));
        return segments;
    }

    // "-", then every range with its count, also the empty ones.
    void ReadDb(const wxString& table) override
    {
        wxString sql;
        try {
            this->StartChildren(table, this->count, sql);
            const StatsWeak self = this->weak_from_this();
            for (const Range& range : BuildSegments()) {
                sql = "select count(*) from " + WithFileProperty(table) +
                      " where typeId=" + wxString::Format("%d", this->typeId) + " and (" + SqlRange(range) + " )";
                const int n = GetDb().execScalar(sql);
                this->children.push_back(Child::Create(self, range, n));
            }
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "StatsFieldSegment::ReadDb");
        }
    }
    FilterPtr CreateFilter() override
    {
        if (this->IsOrphan())
            return FilterPtr();
        return FilterFieldSegment<Range>::Create(stats_detail::FieldFilterName(*this), this->typeId);
    }
    void DoFilter(const Range& range, const wxString& src, const wxString& dst) override
    {
        wxString sql;
        try {
            TransactionLocker locker;
            DeleteTable(dst);
            sql = HasFieldSql(src, dst, this->typeId) + " and (" + SqlRange(range) + " );";
            RunFilterSql(sql);
            locker.Commit();
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "StatsFieldSegment::DoFilter");
        }
    }
};

// The value of the parent field that a nested group belongs to.
template <class T>
class StatsFieldNested {
public:
    explicit StatsFieldNested(const T& value_) : value(value_) {}
    virtual ~StatsFieldNested() = default;

    T value;
};

// One value of a parent field (a camera make) grouping the values of another
// field (its models) over the files that have that parent value.
template <class T, class Child, class ParentT, int TypeId>
class StatsFieldGroupNested : public StatsFieldGroup<T, Child>, public StatsFieldNested<ParentT> {
public:
    using Group = StatsFieldGroup<T, Child>;
    using Nested = StatsFieldNested<ParentT>;

    StatsFieldGroupNested(const StatsWeak& parent_, const ParentT& parentValue, int count_)
        : Group(parent_, parentValue.ToStr(), TypeId), Nested(parentValue)
    {
        this->count = count_;
    }
    static std::shared_ptr<StatsFieldGroupNested> Create(const StatsWeak& parent_, const ParentT& parentValue,
                                                         int count_)
    {
        return std::make_shared<StatsFieldGroupNested>(parent_, parentValue, count_);
    }

    // The files of the table with the parent value, so the label agrees with
    // the filter (which keeps every file of the make) and with the children.
    // The parent counts them without copying them out.
    int UpdateCount(const wxString& table) override
    {
        wxString sql;
        try {
            if (this->IsOrphan()) {
                this->count = 0;
            } else if (const auto field = ParentField()) {
                this->count = field->CountFilter(Nested::value, table);
            } else {
                this->count = stats_detail::CountTableFiles(table, sql);
            }
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "StatsFieldGroupNested::UpdateCount");
        }
        return this->count;
    }
    // "-" for the files of the parent value without this field, then its values.
    void ReadDb(const wxString& table) override
    {
        TempTable narrowed;
        const wxString in = Narrow(table, narrowed.GetName());
        wxString sql;
        int counted = 0;
        try {
            counted = stats_detail::CountFieldFiles(in, this->typeId, sql);
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "StatsFieldGroupNested::ReadDb");
            this->children.clear();
            return;
        }
        Group::ReadValues(in, counted);
    }
    void DoFilter(const T& v, const wxString& src, const wxString& dst) override
    {
        TempTable narrowed;
        Group::DoFilter(v, Narrow(src, narrowed.GetName()), dst);
    }
    // The parent field's chain with this group appended.
    FilterPtr CreateFilter() override
    {
        return this->AppendToParentFilter(
            [this](Filter* last) { return FilterFieldGroupNested::Create(last, Nested::value); });
    }

private:
    // The table to count in: narrowed, filled with the files of table that
    // have the parent value (left empty when the parent is gone).
    wxString Narrow(const wxString& table, const wxString& narrowed)
    {
        if (this->IsOrphan())
            return narrowed;
        const auto field = ParentField();
        if (!field)
            return table;
        field->DoFilter(Nested::value, table, narrowed);
        return narrowed;
    }
    // The parent field, held for the call; empty when it is another kind of node.
    std::shared_ptr<StatsField<ParentT>> ParentField() const
    {
        return std::dynamic_pointer_cast<StatsField<ParentT>>(this->parent.lock());
    }
};

// The camera make (type id 39): one group of models (type id 40) per make.
using StatsFieldModelGroup = StatsFieldGroupNested<TextValue, StatsValue<TextValue>, TextValue, 40>;
using StatsFieldMake = StatsFieldGroup<TextValue, StatsFieldModelGroup>;

template <>
struct StatsGroupTypeId<ValueBool, StatsValue<ValueBool>> {
    static constexpr int value = 3;
};
template <>
struct StatsGroupTypeId<TextValue, StatsFieldModelGroup> {
    static constexpr int value = 39;
};

// The field classes of the statistics tree.
using StatsFieldReadonly = StatsFieldGroup<ValueBool>;
using StatsFieldText = StatsFieldGroup<TextValue>;
using StatsFieldInt = StatsFieldGroup<ValueInt>;
using StatsFieldMonth = StatsFieldGroup<ValueMonth>;
using StatsFieldWeekday = StatsFieldGroup<ValueWeekday>;
using StatsFieldHour = StatsFieldGroup<ValueHour>;
using StatsFieldFileSize =
    StatsFieldSegment<ValueSegment<ValueFileSize>, StatsValue<ValueSegment<ValueFileSize>>, ConfigSegmentFileSize>;
using StatsFieldAperture =
    StatsFieldSegment<ValueSegment<ValueAperture>, StatsValue<ValueSegment<ValueAperture>>, ConfigSegmentAperture>;
using StatsFieldShutterSpeed =
    StatsFieldSegment<ValueSegment<ValueFraction>, StatsValue<ValueSegment<ValueFraction>>, ConfigSegmentShutterSpeed>;
using StatsFieldIso = StatsFieldSegment<ValueSegment<ValueInt>, StatsValue<ValueSegment<ValueInt>>, ConfigSegmentIso>;
using StatsFieldExpoComp =
    StatsFieldSegment<ValueSegment<ValueFraction>, StatsValue<ValueSegment<ValueFraction>>, ConfigSegmentExpoComp>;
using StatsFieldFocalLength = StatsFieldSegment<ValueSegment<ValueFocalLength>,
                                                StatsValue<ValueSegment<ValueFocalLength>>, ConfigSegmentFocalLength>;
using StatsFieldFocalLength35efl =
    StatsFieldSegment<ValueSegment<ValueFocalLength>, StatsValue<ValueSegment<ValueFocalLength>>,
                      ConfigSegmentFocalLength35efl>;
