/*
 * Helpers for the query tests, run on the calling thread's catalog connection. CatalogTest takes
 * that connection and applies the schema, then releases it and deletes the pool. The fixture
 * builders add folder 2 and its files, binding each Stored value by its kind, with generated
 * catalogs written in one transaction. SqlRecorder traces that same connection from its
 * construction to its destruction. QueryPlan and FilePropertySeeksByFile read EXPLAIN QUERY PLAN
 * output to check how FileProperty is reached.
 */
#include "QueryTestUtil.h"

#include <sqlite3.h>

#include <regex>

namespace query_test {

void CatalogTest::SetUp()
{
    // The connection is taken before InitDatabase so the schema goes onto the connection the test
    // will use.
    DbPool::Instance()->GetDb();
    InitDatabase();
}

void CatalogTest::TearDown()
{
    // The thread's connection is released first; the pool is deleted only after that.
    DbPool::Instance()->Release(wxThread::GetCurrentId());
    DbPool::Delete();
}

void Exec(const std::string& sql) { GetDb().execDML(sql); }

void Bind(CppSQLite3Statement& st, int param, const Stored& v)
{
    switch (v.kind) {
    case Stored::Text:
        st.bindText(param, v.text);
        break;
    case Stored::Int:
        st.bindInt64(param, v.integer);
        break;
    case Stored::Real:
        st.bindDouble(param, v.real);
        break;
    case Stored::Null:
        st.bindNull(param);
        break;
    }
}

void GenerateFiles(int files, const std::function<void(CppSQLite3Statement& insert, int64_t file)>& rows)
{
    // Folder 2 must exist before the files that point to it.
    Exec("insert into FolderList (id,name,fullName,parent,onLine) values (2,'f','/f',1,1);");
    TransactionLocker locker;
    CppSQLite3Statement info = GetDb().compileStatement("insert into FileInfo (id,folderId,name,path) values (?,2,?,'/f');");
    CppSQLite3Statement prop = GetDb().compileStatement("insert into FileProperty (fileId,typeId,value) values (?,?,?);");
    for (int file = 1; file <= files; ++file) {
        info.bindInt64(1, file);
        info.bindText(2, "IMG_" + std::to_string(file) + ".JPG");
        info.execDML();
        // Resetting lets the statement be bound again for the next file. The rows callback gets
        // the FileProperty insert and must reset it after each row, as InsertFieldValues does.
        info.reset();
        rows(prop, file);
    }
    locker.Commit();
}

void InsertFieldValues(CppSQLite3Statement& insert, int64_t file, const FieldPool& fields, std::mt19937& rng)
{
    for (const auto& field : fields) {
        // rng() % 3 gives 0, 1 or 2 rows per field; for example, a draw of 7 gives one row. Each
        // value is drawn on its own, so one field can hold the same value twice. Every pool must
        // be non-empty, because its size is used as a modulus.
        const size_t values = rng() % 3;
        for (size_t k = 0; k < values; ++k) {
            insert.bindInt64(1, file);
            insert.bindInt(2, field.first);
            Bind(insert, 3, field.second[rng() % field.second.size()]);
            insert.execDML();
            insert.reset();
        }
    }
}

void LoadPhotoFixture()
{
    // Numbers are stored as numbers, as the metadata model binds them; a
    // shutter speed of 1/15 s is stored at twelve decimals.
    Exec(R"SQL(
insert into FolderList (id,name,fullName,parent,onLine) values (2,'photos','/photos',1,1);
insert into FileInfo (id,folderId,name,path) values
  (1,2,'1.jpg','/photos'),(2,2,'2.jpg','/photos'),(3,2,'3.jpg','/photos'),(4,2,'4.jpg','/photos'),
  (5,2,'5.jpg','/photos'),(6,2,'6.jpg','/photos'),(7,2,'7.jpg','/photos'),(8,2,'8.jpg','/photos');
insert into FileProperty (fileId,typeId,value) values
  (1,2,1048576),(1,3,0),(1,7,7),(1,26,2.8),(1,27,0.066666666667),(1,28,100),(1,33,-0.333333333333),
  (1,39,'Canon'),(1,40,'EOS 5D'),(1,43,'Trip'),(1,47,'a:x'),(1,47,'b:y'),
  (2,2,2097151),(2,3,1),(2,7,12),(2,26,4.0),(2,27,0.016666666667),(2,28,400),(2,33,0.5),
  (2,39,'Canon'),(2,40,'EOS R'),(2,21,'O''Brien'),(2,47,'a:y'),
  (3,2,5000000),(3,7,7),(3,26,5.6),(3,27,0.004),(3,28,1600),(3,39,'Nikon'),(3,40,'D750'),(3,47,'A:x'),
  (4,2,20971520),(4,26,2.0),(4,27,1.0),(4,28,3200),(4,39,'Canon'),(4,43,'x'),(4,47,'a'),(4,47,'c:z:w'),
  (6,39,'Nik'),(6,40,'D750'),(6,47,'ab:x'),(6,47,'o''k:it''s'),
  (7,28,100),(7,39,'canon'),(7,47,'a%:x'),
  (8,39,'Nikon'),(8,47,'a_:x'),(8,47,'q:a'),(8,21,'-');
)SQL");
}

Ids TableIds(const wxString& table)
{
    const std::vector<int64_t> ids = GetFileIds(table);
    // Duplicate ids collapse into one entry, and the table's order is lost.
    return Ids(ids.begin(), ids.end());
}

Ids AllFiles()
{
    Ids ids;
    CppSQLite3Query q = GetDb().execQuery("select id from FileInfo;");
    while (!q.eof()) {
        ids.insert(q.getInt64Field(0));
        q.nextRow();
    }
    return ids;
}

IdTable::IdTable(const Ids& ids) { InsertTempData(m_table.GetName(), std::vector<int64_t>(ids.begin(), ids.end())); }

std::vector<std::string> LeftoverTempTables()
{
    std::vector<std::string> names;
    CppSQLite3Query q =
        GetDb().execQuery("select name from sqlite_master where type='table' and name like '\\_temp\\_%' escape '\\';");
    while (!q.eof()) {
        names.push_back(q.getStringField(0));
        q.nextRow();
    }
    return names;
}

SqlRecorder::SqlRecorder()
{
    // A connection has only one trace callback, so a second recorder replaces the first.
    // Destroying either one turns tracing off.
    sqlite3_trace_v2(GetDb().handle(), SQLITE_TRACE_STMT, &SqlRecorder::OnTrace, this);
}

SqlRecorder::~SqlRecorder() { sqlite3_trace_v2(GetDb().handle(), 0, nullptr, nullptr); }

int SqlRecorder::OnTrace(unsigned type, void* self, void*, void* sql)
{
    if (type == SQLITE_TRACE_STMT && sql) {
        const std::string text = static_cast<const char*>(sql);
        // Trigger bodies come as "-- " comments.
        if (text.rfind("--", 0) != 0)
            static_cast<SqlRecorder*>(self)->m_statements.push_back(text);
    }
    return 0;
}

std::vector<std::string> SqlRecorder::Containing(const std::string& part) const
{
    std::vector<std::string> out;
    for (const std::string& s : m_statements)
        if (s.find(part) != std::string::npos)
            out.push_back(s);
    return out;
}

std::string QueryPlan(const std::string& sql)
{
    // The work tables named in the statement must exist, or EXPLAIN could not prepare it; for
    // example, "_temp_12" is created before the plan is read.
    static const std::regex temp("_temp_[0-9]+");
    for (std::sregex_iterator it(sql.begin(), sql.end(), temp), end; it != end; ++it)
        CreateTempTable(FromUtf8(it->str()));
    std::string plan;
    CppSQLite3Query q = GetDb().execQuery("explain query plan " + sql);
    while (!q.eof()) {
        // Column 3 of EXPLAIN QUERY PLAN holds the detail text.
        plan += q.getStringField(3) + "\n";
        q.nextRow();
    }
    return plan;
}

bool FilePropertySeeksByFile(const std::string& plan)
{
    size_t start = 0;
    bool seen = false;
    while (start < plan.size()) {
        const size_t end = plan.find('\n', start);
        // When the last line has no newline, the rest of the text is taken.
        const std::string line = plan.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find("FileProperty") != std::string::npos) {
            // Each line that names FileProperty must start with "SEARCH FileProperty" and use
            // fileId=?. So "SCAN FileProperty" fails, and so does a search by typeId=? alone. A
            // plan with no FileProperty line returns false.
            if (line.rfind("SEARCH FileProperty", 0) != 0 || line.find("fileId=?") == std::string::npos)
                return false;
            seen = true;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return seen;
}

}  // namespace query_test
