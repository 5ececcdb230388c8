#pragma once
// The statistics tree: over the files of one work table, how many files have
// each value or value range of a metadata field. Every node labels itself with
// its count, reads its children from the catalog when asked (the window reads
// a level only while it is expanded) and turns itself into the filter chain
// that selects its files.
//
// A node owns its children; a child holds its parent weakly, since tree items
// may keep old nodes after a refresh has replaced their ancestors. A node whose
// parent is gone gives an empty filter. Main thread only.

#include "Filter.h"

#include <wx/string.h>

#include <functional>
#include <memory>
#include <vector>

class Stats;
using StatsPtr = std::shared_ptr<Stats>;
using StatsWeak = std::weak_ptr<Stats>;

class Stats : public std::enable_shared_from_this<Stats> {
public:
    using Visitor = std::function<void(int depth, Stats* node)>;

    // An empty parent makes a root.
    Stats(const wxString& name_, const StatsWeak& parent_);
    Stats(const Stats&) = delete;
    Stats& operator=(const Stats&) = delete;

    virtual bool HasChildren() const { return !children.empty(); }
    virtual ~Stats();
    // Rebuilds the children from the files of the work table.
    virtual void ReadDb(const wxString& table) = 0;
    // Recounts this node over the table, stores the number in count and returns it.
    virtual int UpdateCount(const wxString& table) = 0;
    // The name padded to the widest sibling name, then " (count)".
    virtual wxString GetLabel() const;
    // The chain that selects this node's files; empty for the tree and categories.
    virtual FilterPtr CreateFilter() = 0;
    // Reads this node, reports it, then counts and visits each child in turn.
    virtual void Visit(const wxString& table, int depth, const Visitor& visitor);

    wxString GetName() const { return name; }
    // The largest display width of the children's names (0 without children).
    int GetMaxChildNameWidth() const;
    StatsPtr GetParent() const { return parent.lock(); }
    // Whether the node was made below a parent that no longer exists.
    bool IsOrphan() const { return hadParent && parent.expired(); }

    wxString name;
    int count;
    StatsWeak parent;
    std::vector<StatsPtr> children;

protected:
    // The parent's chain with one node appended at its end; empty when the
    // parent is gone or gives no chain.
    FilterPtr AppendToParentFilter(const std::function<FilterPtr(Filter* last)>& makeNode) const;

private:
    bool hadParent;
};

// One value or value range of a field with the number of files that have it.
template <class T>
class StatsValue : public Stats {
public:
    StatsValue(const StatsWeak& parent_, const T& value_, int count_) : Stats(value_.ToStr(), parent_), value(value_)
    {
        count = count_;
    }
    static std::shared_ptr<StatsValue> Create(const StatsWeak& parent_, const T& value_, int count_)
    {
        return std::make_shared<StatsValue>(parent_, value_, count_);
    }

    void ReadDb(const wxString&) override {}
    // Value nodes are counted by their field's read.
    int UpdateCount(const wxString&) override { return 0; }
    FilterPtr CreateFilter() override
    {
        return AppendToParentFilter([this](Filter* last) { return NewFilter(last); });
    }

    T value;

protected:
    virtual FilterPtr NewFilter(Filter* last) const { return FilterValue<T>::Create(last, value); }
};

// "-": the files of the table that lack the field.
class StatsValueNull : public StatsValue<TextValue> {
public:
    StatsValueNull(const StatsWeak& parent_, int count_);
    ~StatsValueNull() override;
    static std::shared_ptr<StatsValueNull> Create(const StatsWeak& parent_, int count_);

protected:
    FilterPtr NewFilter(Filter* last) const override;
};

// "*": the files of the table that have a value of a presence field.
class StatsValueStuff : public StatsValue<TextValue> {
public:
    StatsValueStuff(const StatsWeak& parent_, int count_);
    ~StatsValueStuff() override;
    static std::shared_ptr<StatsValueStuff> Create(const StatsWeak& parent_, int count_);

protected:
    FilterPtr NewFilter(Filter* last) const override;
};
