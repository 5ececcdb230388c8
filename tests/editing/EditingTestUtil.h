#pragma once
// A real catalog with a few file rows, a selection and readers of the rows
// and pending changes, for the editing tests.

#include "../metadata/MetadataTestUtil.h"

#include <catalog/Database.h>

#include <gtest/gtest.h>
#include <wx/string.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace editing_test {

using ChangePairs = std::set<std::pair<int64_t, int>>;

class EditingTest : public metadata_test::CatalogTest {
protected:
    void SetUp() override;
    // Empties the catalog's files, selection and changes.
    void Reset();
    // A FileInfo row (no file on disk); its id.
    int64_t AddFile(const std::string& name);
    // Replaces the file's rows of the type id by one text row (none for nullptr).
    void SetText(int64_t fileId, int typeId, const char* utf8);
    // Stores a date field as the model does (parts and main row), local time.
    void SetDate(int64_t fileId, int typeId, int year, int month, int day, int hour, int minute, int second);
    // The date field as "YYYY-MM-DD HH:MM:SS" local time, "" when not stored.
    std::string Date(int64_t fileId, int typeId);
    void Select(const std::vector<int64_t>& ids);
    // The file's values of the type id in rowid order (UTF-8), with their storage class.
    std::vector<std::string> Values(int64_t fileId, int typeId);
    std::vector<std::string> Types(int64_t fileId, int typeId);
    ChangePairs Changes();
    int64_t Count(const std::string& sql);
    void Exec(const std::string& sql);

    int64_t folderId = -1;
};

}  // namespace editing_test
