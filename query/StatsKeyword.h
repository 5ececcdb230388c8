#pragma once
// Field nodes that do not list plain values: the hierarchical keywords, counted
// one level per expansion (Trip, then Trip:Rome ...), and the free-text fields
// (title, author ...), counted only as files without ("-") and with ("*") a
// value.
//
// A keyword level counts the files with a keyword row whose components down to
// it equal the node's path: exact, case-sensitive and on one row, the same
// test as the keyword filters. The rows below a path are found by a byte range
// of the value column (the path followed by the delimiter), which the
// (typeId, value) index serves.

#include "StatsField.h"

#include <memory>
#include <vector>

class StatsFieldKeyword : public StatsField<TextValue> {
public:
    explicit StatsFieldKeyword(const StatsWeak& parent_);
    ~StatsFieldKeyword() override;
    static std::shared_ptr<StatsFieldKeyword> Create(const StatsWeak& parent_);

    // "-" for the files without keywords, then the first components.
    void ReadDb(const wxString& table) override;
    FilterPtr CreateFilter() override;
    // The files of src with a keyword whose first component is the value.
    void DoFilter(const TextValue& value, const wxString& src, const wxString& dst) override;

protected:
    StatsFieldKeyword(const wxString& name_, const StatsWeak& parent_);
    // Appends one child per row of the level query (key, files, rows going deeper).
    void AppendLevel(const wxString& sql, int level);
};

// One component of the keywords at one level (0 directly below Key Words).
class StatsFieldKeywordNested : public StatsFieldKeyword {
public:
    StatsFieldKeywordNested(const TextValue& value_, const StatsWeak& parent_, int count_, int level_,
                            bool hasChildren_);
    ~StatsFieldKeywordNested() override;
    static std::shared_ptr<StatsFieldKeywordNested> Create(const TextValue& value_, const StatsWeak& parent_,
                                                           int count_, int level_, bool hasChildren_);

    bool HasChildren() const override { return hasChildren; }
    // The components of the next level below this node's path.
    void ReadDb(const wxString& table) override;
    // Counted by the level above.
    int UpdateCount(const wxString&) override { return 0; }
    // The parent's chain with this component appended.
    FilterPtr CreateFilter() override;
    // The files of src with a keyword row on this node's path whose next
    // component is the value.
    void DoFilter(const TextValue& value, const wxString& src, const wxString& dst) override;

    // The components from level 0 down to this node, each followed by the
    // delimiter; empty when an ancestor is gone.
    wxString GetPrefix() const;

    TextValue value;
    int level;
    bool hasChildren;

private:
    // The components from level 0 down to this node; false when the chain up
    // to the keyword field is broken.
    bool GetPath(std::vector<wxString>& path) const;
    // " and ..." conditions on one keyword row that goes on below this node's
    // path; false when the path is unknown.
    bool PathCondition(const wxString& delimiter, wxString& condition) const;
};

// A free-text field counted by presence.
class StatsFieldStuff : public StatsField<TextValue> {
public:
    StatsFieldStuff(const wxString& name_, const StatsWeak& parent_, int typeId_);
    ~StatsFieldStuff() override;
    static std::shared_ptr<StatsFieldStuff> Create(const wxString& name_, const StatsWeak& parent_, int typeId_);

    // "-" (without a value) and "*" (with one), always both.
    void ReadDb(const wxString& table) override;
    FilterPtr CreateFilter() override;
    // Presence fields list no values: nothing to copy.
    void DoFilter(const TextValue&, const wxString&, const wxString&) override {}
};
