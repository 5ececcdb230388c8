#pragma once
// Shared helpers of the query tests: a real catalog opened as the application
// opens it, small SQL fixtures, work tables as sets, and a recorder of every
// statement a connection runs (for the query-plan checks).

#include <catalog/Database.h>
#include <catalog/Utils.h>

#include <gtest/gtest.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

inline void PrintTo(const wxString& s, std::ostream* os) { *os << '"' << ToUtf8(s) << '"'; }

namespace query_test {

using Ids = std::set<int64_t>;

// Opens the catalog and applies the schema; deletes the pool afterwards.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Runs a fixture script on this thread's connection.
void Exec(const std::string& sql);

// One value to store: a text, an integer, a real or NULL, as the metadata
// model binds them.
struct Stored {
    enum Kind { Text, Int, Real, Null } kind;
    std::string text;
    int64_t integer;
    double real;
};

inline Stored T(std::string s) { return {Stored::Text, std::move(s), 0, 0}; }
inline Stored I(int64_t n) { return {Stored::Int, {}, n, 0}; }
inline Stored R(double d) { return {Stored::Real, {}, 0, d}; }
inline Stored N() { return {Stored::Null, {}, 0, 0}; }

void Bind(CppSQLite3Statement& st, int param, const Stored& v);

// (typeId, pool of values) of each field of a generated catalog.
using FieldPool = std::vector<std::pair<int, std::vector<Stored>>>;

// Rows of one file through a prepared "insert into FileProperty (fileId,
// typeId,value) values (?,?,?);": none, one or two values of each field,
// drawn from its pool.
void InsertFieldValues(CppSQLite3Statement& insert, int64_t file, const FieldPool& fields, std::mt19937& rng);

// Files 1..files in folder 2 ("/f"), in one transaction; `rows` adds each
// file's rows through a prepared insert as above.
void GenerateFiles(int files, const std::function<void(CppSQLite3Statement& insert, int64_t file)>& rows);

// The photo fixture of the filter tests (files 1 to 8 in folder 2).
void LoadPhotoFixture();

// A work table's ids as a set.
Ids TableIds(const wxString& table);
// Every file id of FileInfo.
Ids AllFiles();

// A work table filled with the ids; dropped with the object.
class IdTable {
public:
    explicit IdTable(const Ids& ids);
    const wxString& Name() const { return m_table.GetName(); }

private:
    TempTable m_table;
};

// Names of the numbered work tables that exist in the catalog.
std::vector<std::string> LeftoverTempTables();

// Records the text of every statement the calling thread's connection starts.
class SqlRecorder {
public:
    SqlRecorder();
    ~SqlRecorder();
    SqlRecorder(const SqlRecorder&) = delete;
    SqlRecorder& operator=(const SqlRecorder&) = delete;

    const std::vector<std::string>& Statements() const { return m_statements; }
    // The recorded statements that contain the text.
    std::vector<std::string> Containing(const std::string& part) const;
    void Clear() { m_statements.clear(); }

private:
    static int OnTrace(unsigned type, void* self, void* stmt, void* sql);
    std::vector<std::string> m_statements;
};

// EXPLAIN QUERY PLAN of one statement, its detail lines joined by newlines.
// Numbered work tables named in it are created first when missing.
std::string QueryPlan(const std::string& sql);
// Whether the plan reads FileProperty by a key that includes the file id (the
// work table drives the loop), not by the type id over the whole catalog.
bool FilePropertySeeksByFile(const std::string& plan);

}  // namespace query_test
