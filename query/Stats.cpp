/*
 * Implements the shared behaviour of statistics nodes: padded labels, the depth-first walk that
 * reads and counts nodes, and appending one filter node to the end of the parent's chain. It also
 * builds the "-" and "*" value nodes. These nodes differ from plain value nodes only in the filter
 * they append.
 */
#include "Stats.h"

#include "DisplayWidth.h"

#include <algorithm>

namespace {

// Turns fixed text into a value, so that "-" and "*" can be passed to the StatsValue<TextValue>
// constructor.
TextValue MakeText(const wxString& text)
{
    TextValue v;
    v.FromStr(text);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- Stats

Stats::Stats(const wxString& name_, const StatsWeak& parent_)
    : name(name_), count(0), parent(parent_), hadParent(!parent_.expired())
{
}

Stats::~Stats() = default;

// Example: the widest sibling name is 6 wide, "abc" is 3 wide and count is 5, giving "abc" plus 3
// spaces plus " (5)". An orphan pads nothing, because there are no siblings to measure.
wxString Stats::GetLabel() const
{
    const StatsPtr p = parent.lock();
    const int siblings = p ? p->GetMaxChildNameWidth() : 0;
    const int gap = siblings - StringDisplayWidth(name);
    wxString label = name;
    if (gap > 0)
        label.Append(' ', static_cast<size_t>(gap));
    return label + wxString::Format(" (%d)", count);
}

void Stats::Visit(const wxString& table, int depth, const Visitor& visitor)
{
    ReadDb(table);
    visitor(depth, this);
    // The children of this read, held while they are walked.
    const std::vector<StatsPtr> nodes = children;
    for (const StatsPtr& child : nodes) {
        // Each child is counted before its own Visit, so a field's ReadDb sizes its "-" child from
        // a count taken over this table.
        child->UpdateCount(table);
        child->Visit(table, depth + 1, visitor);
    }
}

int Stats::GetMaxChildNameWidth() const
{
    int widest = 0;
    for (const StatsPtr& child : children)
        widest = std::max(widest, StringDisplayWidth(child->name));
    return widest;
}

FilterPtr Stats::AppendToParentFilter(const std::function<FilterPtr(Filter* last)>& makeNode) const
{
    const StatsPtr p = parent.lock();
    if (!p)
        return FilterPtr();
    FilterPtr top = p->CreateFilter();
    if (!top)
        return FilterPtr();
    // A fresh chain has one child per level: this reaches its end.
    Filter* last = top.get();
    while (FilterPtr next = last->GetFirstChild())
        last = next.get();
    FilterPtr node = makeNode(last);
    // Links the node both ways, so the new node knows its parent and the chain's end holds it.
    node->parent = last;
    last->children.push_back(node);
    return top;
}

// ---------------------------------------------------------------- "-" and "*"

StatsValueNull::StatsValueNull(const StatsWeak& parent_, int count_)
    : StatsValue<TextValue>(parent_, MakeText("-"), count_)
{
}

StatsValueNull::~StatsValueNull() = default;

std::shared_ptr<StatsValueNull> StatsValueNull::Create(const StatsWeak& parent_, int count_)
{
    return std::make_shared<StatsValueNull>(parent_, count_);
}

// Appends a null-value filter in place of the value filter that StatsValue would use, so the chain
// selects the files lacking the field.
FilterPtr StatsValueNull::NewFilter(Filter* last) const { return FilterValueNull::Create(last); }

StatsValueStuff::StatsValueStuff(const StatsWeak& parent_, int count_)
    : StatsValue<TextValue>(parent_, MakeText("*"), count_)
{
}

StatsValueStuff::~StatsValueStuff() = default;

std::shared_ptr<StatsValueStuff> StatsValueStuff::Create(const StatsWeak& parent_, int count_)
{
    return std::make_shared<StatsValueStuff>(parent_, count_);
}

// Appends a presence filter, so the chain selects every file that has the field, whatever its
// value.
FilterPtr StatsValueStuff::NewFilter(Filter* last) const { return FilterValueStuff::Create(last); }
