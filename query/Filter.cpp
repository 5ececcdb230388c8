#include "Filter.h"

#include <algorithm>
#include <cinttypes>

#include <catalog/Settings.h>

#include <sqlite3.h>

#include <map>
#include <mutex>

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>

namespace {

constexpr int kKeywordTypeId = 47;

TextValue MakeText(const wxString& text)
{
    TextValue v;
    v.FromStr(text);
    return v;
}

}  // namespace

// ---------------------------------------------------------------- Filter

Filter::~Filter() = default;

bool Filter::AddChild(FilterPtr child)
{
    if (!child)
        return false;
    for (const FilterPtr& c : children) {
        if (!c->IsEqual(child))
            continue;
        // The broader choice replaces the narrower one.
        if (child->children.empty()) {
            c->children.clear();
            return true;
        }
        return c->AddChild(child->GetFirstChild());
    }
    child->parent = this;
    children.push_back(child);
    return true;
}

FilterPtr Filter::GetFirstChild() const { return children.empty() ? FilterPtr() : children.front(); }

void Filter::Remove()
{
    if (!parent) {
        children.clear();
        return;
    }
    std::vector<FilterPtr>& siblings = parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const FilterPtr& p) { return p.get() == this; });
    if (it != siblings.end())
        siblings.erase(it);  // may release this node: nothing follows
}

bool IsSmallWorkTable(const wxString& table)
{
    // Seeking each file's rows in the large FileProperty index costs a few
    // times more per row than walking one field's rows in order, hence a
    // quarter of the catalog as the turning point. Both counts are cheap: the
    // largest id stands for the catalog size, and a plain count reads the
    // table's pages, not its rows.
    // A failing probe (a missing table) leaves the error to the statement itself.
    try {
        int64_t catalog = 0;
        {
            CppSQLite3Query q = GetDb().execQuery("select max(id) from FileInfo;");
            catalog = q.eof() ? 0 : q.getInt64Field(0);
        }
        return GetDb().execScalar("select count(*) from " + table + ";") <= std::max<int64_t>(1000, catalog / 4);
    } catch (const CppSQLite3Exception&) {
        return true;
    }
}

namespace {

// What a proof was made on: a change of any part makes it stale.
struct PropertyFileProof {
    wxString table;
    sqlite3_int64 changes = -1;
    unsigned int dataVersion = 0;
    int schemaVersion = -1;
    bool holds = false;
};

// The last proof of each open connection. A connection's entry goes when it
// closes (the destructor of a function registered on it), so a new
// connection at the same address never finds an old proof. Never destroyed:
// a connection may close during the program's exit.
struct Proofs {
    std::mutex mutex;
    std::map<sqlite3*, PropertyFileProof> byConnection;
};

Proofs& GetProofs()
{
    static Proofs* proofs = new Proofs;
    return *proofs;
}

void ForgetProof(void* db)
{
    Proofs& proofs = GetProofs();
    std::lock_guard<std::mutex> lock(proofs.mutex);
    proofs.byConnection.erase(static_cast<sqlite3*>(db));
}

void NoFunction(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }

// The table holds every file id from the smallest FileProperty file id to the
// largest, except in gaps that hold no FileProperty row: each run of missing
// ids is tested with one seek in the (fileId, ...) index, and the first run
// with a row ends the test. File ids are stored as integers.
bool ProveHoldsEveryPropertyFile(const wxString& t)
{
    const wxString sql =
        "select exists (select 1 from " + t + ")"
        " and not exists (select 1 from FileProperty where fileId<(select min(fileId) from " + t + "))"
        " and not exists (select 1 from FileProperty where fileId>(select max(fileId) from " + t + "))"
        " and not exists (select 1 from " + t + " as g where g.fileId-1 not in " + t +
        " and g.fileId>(select min(fileId) from " + t + ")"
        " and exists (select 1 from FileProperty where fileId<g.fileId"
        " and fileId>(select max(fileId) from " + t + " as p where p.fileId<g.fileId)));";
    return GetDb().execScalar(sql) != 0;
}

}  // namespace

bool HoldsEveryPropertyFile(const wxString& table)
{
    sqlite3* db = GetDb().handle();
    // Outside a read transaction the next statement may see another snapshot.
    if (sqlite3_txn_state(db, "main") < SQLITE_TXN_READ)
        return false;
    PropertyFileProof now;
    now.table = table;
    // Rows changed by this connection; commits by any connection of the cache.
    now.changes = sqlite3_total_changes64(db);
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &now.dataVersion) != SQLITE_OK)
        return false;
    // A table dropped and made again changes no row.
    now.schemaVersion = GetDb().execScalar("pragma schema_version;");
    Proofs& proofs = GetProofs();
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(proofs.mutex);
        auto it = proofs.byConnection.find(db);
        known = it != proofs.byConnection.end();
        if (known && it->second.table == now.table && it->second.changes == now.changes &&
            it->second.dataVersion == now.dataVersion && it->second.schemaVersion == now.schemaVersion)
            return it->second.holds;
    }
    now.holds = ProveHoldsEveryPropertyFile(table);
    // Once per connection; not under the mutex, which the destructor takes.
    if (!known && sqlite3_create_function_v2(db, "vistrel_property_file_proof", 0, SQLITE_UTF8, db, &NoFunction,
                                             nullptr, nullptr, &ForgetProof) != SQLITE_OK)
        return now.holds;
    std::lock_guard<std::mutex> lock(proofs.mutex);
    proofs.byConnection[db] = now;
    return now.holds;
}

wxString WithFileProperty(const wxString& table)
{
    if (IsSmallWorkTable(table))
        return table + " cross join FileProperty using(fileId)";
    if (HoldsEveryPropertyFile(table))
        return "FileProperty";
    return table + " inner join FileProperty using(fileId)";
}

wxString HasFieldSql(const wxString& source, const wxString& destination, int typeId)
{
    return "insert into " + destination + " select fileId from " + WithFileProperty(source) +
           " where typeId=" + wxString::Format("%d", typeId);
}

void RunFilterSql(const wxString& sql) { GetDb().execDML(sql, false); }

// ---------------------------------------------------------------- FilterArray

FilterArray::FilterArray() : Filter(_("Filter")) {}
FilterArray::~FilterArray() = default;

std::shared_ptr<FilterArray> FilterArray::Create() { return std::make_shared<FilterArray>(); }

void FilterArray::DoFilter(const wxString& source, const wxString& destination)
{
    DeleteTable(destination);
    if (children.empty()) {
        CopyTable(source, destination);
        return;
    }
    // Two stage tables in turn: every DoFilter empties its destination first.
    TempTable a;
    TempTable b;
    wxString in = source;
    wxString out = a.GetName();
    for (size_t i = 0; i < children.size(); ++i) {
        if (i + 1 == children.size())
            out = destination;
        children[i]->DoFilter(in, out);
        if (i == 0) {
            in = out;
            out = b.GetName();
        } else {
            std::swap(in, out);
        }
    }
}

bool FilterArray::IsEqual(const FilterPtr&) { return false; }

// ---------------------------------------------------------------- value nodes

FilterValueNull::FilterValueNull(Filter* parent_) : FilterValue<TextValue>(parent_, MakeText("-")) {}
FilterValueNull::~FilterValueNull() = default;

std::shared_ptr<FilterValueNull> FilterValueNull::Create(Filter* parent_)
{
    return std::make_shared<FilterValueNull>(parent_);
}

bool FilterValueNull::IsEqual(const FilterPtr& other)
{
    return dynamic_cast<FilterValueNull*>(other.get()) && FilterValue<TextValue>::IsEqual(other);
}

FilterValueStuff::FilterValueStuff(Filter* parent_) : FilterValue<TextValue>(parent_, MakeText("*")) {}
FilterValueStuff::~FilterValueStuff() = default;

std::shared_ptr<FilterValueStuff> FilterValueStuff::Create(Filter* parent_)
{
    return std::make_shared<FilterValueStuff>(parent_);
}

bool FilterValueStuff::IsEqual(const FilterPtr& other)
{
    return dynamic_cast<FilterValueStuff*>(other.get()) && FilterValue<TextValue>::IsEqual(other);
}

// ---------------------------------------------------------------- keywords

FilterFieldKeyword::FilterFieldKeyword() : FilterField<TextValue>(_("Key Words"), kKeywordTypeId) {}
FilterFieldKeyword::FilterFieldKeyword(const wxString& name_) : FilterField<TextValue>(name_, kKeywordTypeId) {}
FilterFieldKeyword::~FilterFieldKeyword() = default;

std::shared_ptr<FilterFieldKeyword> FilterFieldKeyword::Create() { return std::make_shared<FilterFieldKeyword>(); }

bool FilterFieldKeyword::IsEqual(const FilterPtr& other) { return dynamic_cast<FilterFieldKeyword*>(other.get()); }

void FilterFieldKeyword::InsertMatching(const wxString& source, const wxString& destination,
                                        const std::vector<wxString>& conditions, wxString& sql)
{
    if (conditions.empty())
        return;
    sql = HasFieldSql(source, destination, typeId) + " and (";
    for (size_t i = 0; i < conditions.size(); ++i) {
        if (i)
            sql += " or ";
        sql += conditions[i];
    }
    sql += ");";
    RunFilterSql(sql);
}

void FilterFieldKeyword::DoFilter(const wxString& source, const wxString& destination)
{
    wxString sql;
    try {
        TransactionLocker locker;
        DeleteTable(destination);
        if (children.empty()) {
            sql = HasFieldSql(source, destination, typeId) + ";";
            RunFilterSql(sql);
            locker.Commit();
            return;
        }
        const wxString delimiter = EscapeQuotes(GetKeywordDelimiter());
        bool withoutKeywords = false;
        std::vector<wxString> conditions;
        for (const FilterPtr& child : children) {
            if (dynamic_cast<FilterValueNull*>(child.get()))
                withoutKeywords = true;
            else if (auto* nested = dynamic_cast<FilterFieldKeywordNested*>(child.get()))
                nested->AppendPathConditions(delimiter, conditions);
            else
                LOG_DIAGNOSTIC("Null dynamic_cast %s:%d", "FilterFieldKeyword::DoFilter", __LINE__);
        }
        // "-" next to keys is a union: files without keywords or with one of them.
        if (withoutKeywords)
            DoFilterNull(source, destination, &sql);
        InsertMatching(source, destination, conditions, sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "FilterFieldKeyword::DoFilter");
    }
}

FilterFieldKeywordNested::FilterFieldKeywordNested(const wxString& key_, Filter* parent_, int level_)
    : FilterFieldKeyword(key_), key(key_), level(level_)
{
    parent = parent_;
}
FilterFieldKeywordNested::~FilterFieldKeywordNested() = default;

std::shared_ptr<FilterFieldKeywordNested> FilterFieldKeywordNested::Create(const wxString& key_, Filter* parent_,
                                                                           int level_)
{
    return std::make_shared<FilterFieldKeywordNested>(key_, parent_, level_);
}

bool FilterFieldKeywordNested::IsEqual(const FilterPtr& other)
{
    auto* o = dynamic_cast<FilterFieldKeywordNested*>(other.get());
    return o && o->level == level && o->key == key;
}

void FilterFieldKeywordNested::AppendPathConditions(const wxString& delimiter,
                                                    std::vector<wxString>& conditions) const
{
    if (!children.empty()) {
        for (const FilterPtr& child : children) {
            if (auto* nested = dynamic_cast<FilterFieldKeywordNested*>(child.get()))
                nested->AppendPathConditions(delimiter, conditions);
            else
                LOG_DIAGNOSTIC("Null dynamic_cast %s:%d", "FilterFieldKeywordNested::DoFilter", __LINE__);
        }
        return;
    }
    // All levels of the path on one keyword row: "a:x" and "b:y" do not make "a" -> "y".
    std::vector<const FilterFieldKeywordNested*> path;
    for (const Filter* node = this; node; node = node->parent) {
        auto* nested = dynamic_cast<const FilterFieldKeywordNested*>(node);
        if (!nested)
            break;
        path.push_back(nested);
    }
    wxString condition = "(";
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (it != path.rbegin())
            condition += " and ";
        condition += "token(value,'" + delimiter + "'," + wxString::Format("%d", (*it)->level) + ")='" +
                     EscapeQuotes((*it)->key) + "'";
    }
    conditions.push_back(condition + ")");
}

void FilterFieldKeywordNested::DoFilter(const wxString& source, const wxString& destination)
{
    wxString sql;
    try {
        TransactionLocker locker;
        DeleteTable(destination);
        std::vector<wxString> conditions;
        AppendPathConditions(EscapeQuotes(GetKeywordDelimiter()), conditions);
        InsertMatching(source, destination, conditions, sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "FilterFieldKeywordNested::DoFilter");
    }
}

// ---------------------------------------------------------------- presence

FilterFieldStuff::FilterFieldStuff(const wxString& name_, int typeId_) : FilterField<TextValue>(name_, typeId_) {}
FilterFieldStuff::~FilterFieldStuff() = default;

std::shared_ptr<FilterFieldStuff> FilterFieldStuff::Create(const wxString& name_, int typeId_)
{
    return std::make_shared<FilterFieldStuff>(name_, typeId_);
}

bool FilterFieldStuff::IsEqual(const FilterPtr& other)
{
    auto* o = dynamic_cast<FilterFieldStuff*>(other.get());
    return o && o->typeId == typeId;
}

void FilterFieldStuff::DoFilter(const wxString& source, const wxString& destination)
{
    wxString sql;
    try {
        TransactionLocker locker;
        DeleteTable(destination);
        if (children.empty()) {
            sql = HasFieldSql(source, destination, typeId) + ";";
            RunFilterSql(sql);
            locker.Commit();
            return;
        }
        for (const FilterPtr& child : children) {
            if (dynamic_cast<FilterValueNull*>(child.get())) {
                DoFilterNull(source, destination, &sql);
            } else if (dynamic_cast<FilterValueStuff*>(child.get())) {
                sql = HasFieldSql(source, destination, typeId) + ";";
                RunFilterSql(sql);
            }
        }
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "FilterFieldStuff::DoFilter");
    }
}
