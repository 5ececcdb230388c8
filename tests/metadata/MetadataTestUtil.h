#pragma once
// Shared helpers of the metadata tests: a fresh catalog, folder rows, time
// zones, small JPEG files and child processes.

#include <catalog/Database.h>
#include <catalog/Utils.h>
#include <metadata/Property.h>

#include <gtest/gtest.h>
#include <wx/string.h>

#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <ostream>
#include <string>
#include <vector>

// Failure messages show texts, not arrays of code points.
inline void PrintTo(const wxString& s, std::ostream* os) { *os << '"' << ToUtf8(s) << '"'; }

namespace metadata_test {

// A wide text from UTF-8 source bytes.
inline wxString U(const char* utf8) { return wxString::FromUTF8(utf8); }

// A list value as the reads receive it: the items of "a|b" joined by the
// list separator.
inline wxString List(const char* utf8)
{
    wxString s = U(utf8);
    s.Replace("|", wxString(kListSeparator));
    return s;
}

// An exiftool reply from (group, tag, value) lines, UTF-8; the first value of a key stays.
inline TagValueMap Reply(std::initializer_list<std::tuple<const char*, const char*, const char*>> lines)
{
    TagValueMap m;
    for (const auto& l : lines)
        m.insert({TagKey(U(std::get<0>(l)), U(std::get<1>(l))), U(std::get<2>(l))});
    return m;
}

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
