#pragma once
// Shared helpers of the metadata tests: a fresh catalog, folder rows, time
// zones, small JPEG files and child processes.

#include <catalog/Database.h>
#include <catalog/Utils.h>

#include <gtest/gtest.h>
#include <wx/string.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Failure messages show texts, not arrays of code points.
inline void PrintTo(const wxString& s, std::ostream* os) { *os << '"' << ToUtf8(s) << '"'; }

namespace metadata_test {

// Opens the catalog as the application does; drops the pool and the face
// import afterwards.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A FolderList row under the root for the directory; its id.
int64_t InsertFolder(const std::string& dir);
// SQLite's storage class of the file's first row of the type id ("" when none).
std::string TypeOf(int64_t fileId, int typeId);
// Rows of the file as (typeId, value text) in rowid order.
std::vector<std::pair<int, std::string>> Rows(int64_t fileId);

// TZ for the rest of the process (POSIX rule strings need no tz database).
void SetTimeZone(const char* tz);

// A small valid JPEG written by the toolkit's encoder.
void MakeJpeg(const std::string& path, int size = 16);

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs argv[0] from PATH with the arguments, no shell, and collects its output.
ProcessResult Run(const std::vector<std::string>& argv);

}  // namespace metadata_test
