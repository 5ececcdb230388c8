#pragma once
// The catalog side of the attribute actions: each works on every file of
// FileSelect through the calling thread's connection, in one transaction
// (a date edit: one per changed file), and marks each changed file and type id
// in FileChange. Each catches and logs its own database errors.

#include "ValueCount.h"

#include <metadata/Property.h>
#include <metadata/PropertyValue.h>

#include <wx/string.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

// Makes a fresh, unloaded field object of one field class.
using PropertyFactory = std::function<std::shared_ptr<Property>()>;

template <class P>
PropertyFactory FactoryOf()
{
    return [] { return std::static_pointer_cast<Property>(MakeProperty<P>()); };
}

// Number of selected files; -1 after a logged error.
int CountSelectedFiles();

// Whether at least one selected file has a row of the type id; false after a
// logged error.
bool SelectionHasField(int typeId);

// The field's values among the selected files, most frequent first, at most
// limit rows. Each text is the display text of one file of its group, read into
// a fresh object from make. After an error: the rows read until then.
ValueCounts TopValueCounts(int typeId, int limit, const PropertyFactory& make);

// Removes the rows of every id in typeIds (the field's main id and, for a date,
// its parts) from the selected files that have a row of typeId, and marks
// those files for every id. Answers the number of files changed, -1 after a
// logged error.
int DeleteFieldInSelection(int typeId, const std::set<int>& typeIds);

// Gives every selected file exactly one row of typeId holding text, skipping
// files that already hold exactly that text. Answers the number of files
// changed, -1 after a logged error.
int SetTextInSelection(int typeId, const wxString& text);

// Runs the catalog's replace(value, find, with, flags) over the selected
// files' rows of typeId. Answers the number of files whose value changed; 0
// when find is not a valid pattern (the error is logged, nothing changes).
// With changedFiles, fills in the ids of those files.
int ReplaceTextInSelection(int typeId, const wxString& find, const wxString& with, int flags,
                           std::vector<int64_t>* changedFiles = nullptr);

// Applies a date edit to every selected file, one transaction per changed file.
// make creates the date field; all its type ids are marked in FileChange. A
// shift leaves files without a stored date alone; a set gives them the date.
// Answers the number of files changed (those written before a logged error).
int ChangeDateInSelection(const PropertyFactory& make, const ChangeTime& change);
