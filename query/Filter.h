#pragma once
// Filter trees: a choice of metadata values turned into SQL. DoFilter(source,
// destination) empties the destination work table and writes into it the file
// ids of the source work table that pass the node. The children of a root
// (FilterArray) combine with AND, the values below one field with OR; a field
// without values keeps the files that have the field at all.
//
// Statistics nodes build chains (field -> value, one child per level); the
// filter-tree windows merge them into a root with AddChild.

#include <catalog/Database.h>
#include <metadata/ValueGeneric.h>

#include <wx/string.h>

#include <memory>
#include <vector>

class Filter;
using FilterPtr = std::shared_ptr<Filter>;

class Filter {
public:
    explicit Filter(const wxString& name_ = wxString()) : name(name_), parent(nullptr) {}
    virtual ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Merges a chain into this node; false for an empty pointer.
    virtual bool AddChild(FilterPtr child);
    virtual void DoFilter(const wxString& source, const wxString& destination) = 0;
    // Whether other takes the same place in a tree (called on the existing node).
    virtual bool IsEqual(const FilterPtr& other) = 0;

    FilterPtr GetFirstChild() const;
    // Detaches this node from its parent; a root drops its children instead.
    void Remove();

    wxString name;
    Filter* parent;
    std::vector<FilterPtr> children;
};

// The root: applies its children one after another.
class FilterArray : public Filter {
public:
    FilterArray();
    ~FilterArray() override;
    static std::shared_ptr<FilterArray> Create();

    void DoFilter(const wxString& source, const wxString& destination) override;
    bool IsEqual(const FilterPtr& other) override;
};

// A field node over a value type: filters on one FileProperty type id.
template <class T>
class FilterField : public Filter {
public:
    FilterField(const wxString& name_, int typeId_) : Filter(name_), typeId(typeId_) {}
    ~FilterField() override = default;

    // Adds to the destination the files of the source without a row of typeId;
    // does not empty the destination. Raises CppSQLite3Exception; lastSql, when
    // given, receives each statement before it runs (for the caller's log).
    void DoFilterNull(const wxString& source, const wxString& destination, wxString* lastSql = nullptr);

    int typeId;
};

// A chosen value; its field node above reads it.
template <class T>
class FilterValue : public Filter {
public:
    FilterValue(Filter* parent_, const T& value_) : Filter(value_.ToStr()), value(value_) { parent = parent_; }
    ~FilterValue() override = default;
    static std::shared_ptr<FilterValue> Create(Filter* parent_, const T& value_)
    {
        return std::make_shared<FilterValue>(parent_, value_);
    }

    void DoFilter(const wxString&, const wxString&) override {}
    bool IsEqual(const FilterPtr& other) override
    {
        auto* o = dynamic_cast<FilterValue*>(other.get());
        return o && value.IsEqual(o->value);
    }

    T value;
};

using TextValue = ValueGeneric<wxString>;

// "-": the files that lack the field.
class FilterValueNull : public FilterValue<TextValue> {
public:
    explicit FilterValueNull(Filter* parent_);
    ~FilterValueNull() override;
    static std::shared_ptr<FilterValueNull> Create(Filter* parent_);
    bool IsEqual(const FilterPtr& other) override;
};

// "*": the files that have the field.
class FilterValueStuff : public FilterValue<TextValue> {
public:
    explicit FilterValueStuff(Filter* parent_);
    ~FilterValueStuff() override;
    static std::shared_ptr<FilterValueStuff> Create(Filter* parent_);
    bool IsEqual(const FilterPtr& other) override;
};

// Key Words (type id 47). Children: the first-level keys and "-".
class FilterFieldKeyword : public FilterField<TextValue> {
public:
    FilterFieldKeyword();
    ~FilterFieldKeyword() override;
    static std::shared_ptr<FilterFieldKeyword> Create();

    // Keeps the files without keywords ("-") and those with a keyword row
    // whose levels match the whole path of one of the chosen keys.
    void DoFilter(const wxString& source, const wxString& destination) override;
    bool IsEqual(const FilterPtr& other) override;

protected:
    explicit FilterFieldKeyword(const wxString& name_);
    // Runs the keyword statement for the path conditions; nothing when empty.
    void InsertMatching(const wxString& source, const wxString& destination, const std::vector<wxString>& conditions,
                        wxString& sql);
};

// One component of a hierarchical keyword at one level (0 below Key Words).
class FilterFieldKeywordNested : public FilterFieldKeyword {
public:
    FilterFieldKeywordNested(const wxString& key_, Filter* parent_, int level_);
    ~FilterFieldKeywordNested() override;
    static std::shared_ptr<FilterFieldKeywordNested> Create(const wxString& key_, Filter* parent_, int level_);

    // Keeps the files with a keyword row matching this node's path from level
    // 0 down to it, continued by one of its children's paths when it has any.
    void DoFilter(const wxString& source, const wxString& destination) override;
    bool IsEqual(const FilterPtr& other) override;

    wxString GetKey() const { return key; }
    // One condition per chosen path ending here or below; each tests all its
    // levels on the same keyword row. delimiter is quote-escaped already.
    void AppendPathConditions(const wxString& delimiter, std::vector<wxString>& conditions) const;

    wxString key;
    int level;
};

// Presence of a free-text field: "-" without a value, "*" with one.
class FilterFieldStuff : public FilterField<TextValue> {
public:
    FilterFieldStuff(const wxString& name_, int typeId_);
    ~FilterFieldStuff() override;
    static std::shared_ptr<FilterFieldStuff> Create(const wxString& name_, int typeId_);

    void DoFilter(const wxString& source, const wxString& destination) override;
    bool IsEqual(const FilterPtr& other) override;
};

// `table` joined with FileProperty on fileId, for a "from" clause. A table that
// is small against the catalog drives the loop ("cross join"), so the cost
// follows the files viewed; a large one is left to the planner, which walks
// the field's rows in index order and looks each up in the table. A large
// table that holds the file of every FileProperty row (HoldsEveryPropertyFile)
// selects nothing: FileProperty alone then gives the same rows.
wxString WithFileProperty(const wxString& table);
// Whether every FileProperty row's file is in the work table, so that a join
// with it keeps every row. Known only inside a read transaction, whose
// snapshot the answer and the statements that rely on it share; false outside
// one. The answer is kept while this connection changes nothing and no
// connection commits.
bool HoldsEveryPropertyFile(const wxString& table);
// Whether the work table holds few files against the catalog (at most a
// quarter, or 1000), so that its files drive a loop over FileProperty.
bool IsSmallWorkTable(const wxString& table);

// The statement that keeps the files of source with a row of typeId, without
// its closing ";" (so conditions can follow).
wxString HasFieldSql(const wxString& source, const wxString& destination, int typeId);

// Runs one statement on this thread's connection (raises CppSQLite3Exception).
void RunFilterSql(const wxString& sql);

template <class T>
void FilterField<T>::DoFilterNull(const wxString& source, const wxString& destination, wxString* lastSql)
{
    wxString local;
    wxString& sql = lastSql ? *lastSql : local;
    TempTable has;
    sql = HasFieldSql(source, has.GetName(), typeId) + ";";
    RunFilterSql(sql);
    sql = "insert into " + destination + " select fileId from " + source + " where fileId not in " + has.GetName() +
          ";";
    RunFilterSql(sql);
}
