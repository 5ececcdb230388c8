#pragma once
// Small types shared by the attributes and their dialogs.

#include <wx/string.h>

#include <functional>
#include <vector>

// One row of a value ranking: a value as the grid shows it and how many of the
// selected files' rows hold it.
struct ValueCount {
    ValueCount() = default;
    ValueCount(const wxString& t, int c) : text(t), count(c) {}
    bool operator==(const ValueCount& o) const { return text == o.text && count == o.count; }

    wxString text;
    int count = 0;
};
using ValueCounts = std::vector<ValueCount>;

// Called by the replace dialog with (find text, replacement, option bits:
// 1 match case, 2 whole word, 4 wildcards, 8 regular expression); answers the
// number of files it changed.
using ReplaceFunction = std::function<int(const wxString& find, const wxString& with, int flags)>;
