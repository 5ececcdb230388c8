/*
 * Builds the keyword nodes of the statistics tree. Keywords are split into levels at the
 * delimiter's first character. The top keyword field groups rows by their first token. Each nested
 * node groups the next token among the rows under its path. Nested nodes rebuild that path by
 * walking up through their keyword ancestors, then use it both to read their children and to copy
 * files into a work table. The presence field gives only "-" and "*".
 */
#include "StatsKeyword.h"

#include <catalog/Settings.h>
#include <catalog/Utils.h>

#include <wx/intl.h>

#include <algorithm>
#include <string>

namespace {

constexpr int kKeywordTypeId = 47;

wxString Decimal(int n) { return wxString::Format("%d", n); }

// Milliseconds since start, used for the debug timing logs.
int ElapsedMs(int64_t start) { return static_cast<int>(GetTimeMs() - start); }

// The smallest text above every text that starts with these bytes, as a
// byte-exact literal; empty when there is none.
wxString UpperBound(std::string bytes)
{
    // Trailing 0xFF bytes cannot be raised, so they are dropped and the byte before them is raised
    // instead. Example: the bytes of "ab" become "ac", giving cast(x'6163' as text). Empty or
    // all-0xFF input gives an empty result, and callers then add no upper limit.
    while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) == 0xFF)
        bytes.pop_back();
    if (bytes.empty())
        return wxString();
    bytes.back() = static_cast<char>(static_cast<unsigned char>(bytes.back()) + 1);
    std::string hex;
    for (unsigned char c : bytes)
        hex += FormatC("%02X", c);
    return "cast(x'" + FromUtf8(hex) + "' as text)";
}

}  // namespace

// ---------------------------------------------------------------- Key Words

StatsFieldKeyword::StatsFieldKeyword(const StatsWeak& parent_)
    : StatsField<TextValue>(_("Key Words"), parent_, kKeywordTypeId)
{
}

StatsFieldKeyword::StatsFieldKeyword(const wxString& name_, const StatsWeak& parent_)
    : StatsField<TextValue>(name_, parent_, kKeywordTypeId)
{
}

StatsFieldKeyword::~StatsFieldKeyword() = default;

std::shared_ptr<StatsFieldKeyword> StatsFieldKeyword::Create(const StatsWeak& parent_)
{
    return std::make_shared<StatsFieldKeyword>(parent_);
}

// Expects rows of key, distinct-file count and next-level token count. Each row becomes a nested
// node at the given level, holding this node weakly.
void StatsFieldKeyword::AppendLevel(const wxString& sql, int level)
{
    CppSQLite3Query q = GetDb().execQuery(sql);
    const StatsWeak self = weak_from_this();
    while (!q.eof()) {
        TextValue key;
        key.FromStr(q.getWxStringField(0));
        // The third column counts the rows that have a non-null token one level deeper; above zero
        // marks the node as expandable.
        children.push_back(StatsFieldKeywordNested::Create(key, self, q.getIntField(1), level, q.getIntField(2) > 0));
        q.nextRow();
    }
}

// Gives "-" from the count set by UpdateCount, then one nested node per distinct first token.
void StatsFieldKeyword::ReadDb(const wxString& table)
{
    const int64_t start = GetTimeMs();
    wxString sql;
    try {
        StartChildren(table, count, sql);
        const wxString d = EscapeQuotes(GetKeywordDelimiter());
        // Distinct files, because a file with "Trip/Rome" and "Trip/Paris" must count once under
        // "Trip".
        sql = "select token(value,'" + d + "',0) as key,count(distinct fileId),count(token(value,'" + d +
              "',1)) from " + WithFileProperty(table) + " where typeId=" + Decimal(typeId) + " group by key;";
        AppendLevel(sql, 0);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "StatsFieldKeyword::ReadDb");
    }
    wxLogDebug("%s \t %d(ms)", "StatsFieldKeyword::ReadDb", ElapsedMs(start));
}

FilterPtr StatsFieldKeyword::CreateFilter()
{
    if (IsOrphan())
        return FilterPtr();
    // The top keyword chain needs neither name nor type id.
    return FilterFieldKeyword::Create();
}

// Matching only the first token means "Trip" selects files with "Trip" or anything below it. The
// transaction makes emptying and refilling dst land together; a failure is logged without
// committing.
void StatsFieldKeyword::DoFilter(const TextValue& value, const wxString& src, const wxString& dst)
{
    const int64_t start = GetTimeMs();
    wxString sql;
    try {
        TransactionLocker locker;
        DeleteTable(dst);
        sql = HasFieldSql(src, dst, typeId) + " and token(value,'" + EscapeQuotes(GetKeywordDelimiter()) + "',0)='" +
              EscapeQuotes(value.ToStr()) + "';";
        RunFilterSql(sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "StatsFieldKeyword::DoFilter");
    }
    wxLogDebug("%s(%s) \t %d(ms)", "StatsFieldKeyword::DoFilter", value.ToStr(), ElapsedMs(start));
}

// ---------------------------------------------------------------- keyword levels

StatsFieldKeywordNested::StatsFieldKeywordNested(const TextValue& value_, const StatsWeak& parent_, int count_,
                                                 int level_, bool hasChildren_)
    : StatsFieldKeyword(value_.ToStr(), parent_), value(value_), level(level_), hasChildren(hasChildren_)
{
    count = count_;
}

StatsFieldKeywordNested::~StatsFieldKeywordNested() = default;

std::shared_ptr<StatsFieldKeywordNested> StatsFieldKeywordNested::Create(const TextValue& value_,
                                                                         const StatsWeak& parent_, int count_,
                                                                         int level_, bool hasChildren_)
{
    return std::make_shared<StatsFieldKeywordNested>(value_, parent_, count_, level_, hasChildren_);
}

// Example: "Rome" at level 1, under "Trip", under the keyword field, gives {"Trip", "Rome"} and
// true. The result is false when an ancestor is gone or the walk ends at a node that is not a
// keyword field.
bool StatsFieldKeywordNested::GetPath(std::vector<wxString>& path) const
{
    path.clear();
    std::vector<StatsPtr> held;  // the ancestors stay alive during the walk
    const StatsFieldKeywordNested* node = this;
    for (;;) {
        path.push_back(node->value.ToStr());
        StatsPtr up = node->parent.lock();
        if (!up)
            return false;
        auto* nested = dynamic_cast<const StatsFieldKeywordNested*>(up.get());
        if (!nested) {
            std::reverse(path.begin(), path.end());
            return dynamic_cast<const StatsFieldKeyword*>(up.get()) != nullptr;
        }
        // node is a raw pointer into up, so up is kept alive here until the walk ends.
        held.push_back(up);
        node = nested;
    }
}

// Example: with delimiter "/", the path {"Trip", "Rome"} gives "Trip/Rome/". The result is empty
// when the path is broken.
wxString StatsFieldKeywordNested::GetPrefix() const
{
    std::vector<wxString> path;
    if (!GetPath(path))
        return wxString();
    // The token function splits at the delimiter's first character.
    const wxString d = GetKeywordDelimiter().Left(1);
    wxString prefix;
    for (const wxString& component : path)
        prefix += component + d;
    return prefix;
}

bool StatsFieldKeywordNested::PathCondition(const wxString& delimiter, wxString& condition) const
{
    std::vector<wxString> path;
    if (!GetPath(path))
        return false;
    const wxString d = delimiter.Left(1);
    wxString prefix;
    for (const wxString& component : path)
        prefix += component + d;
    // The rows that go on below the path: longer than the prefix and starting with it.
    condition = " and value>'" + EscapeQuotes(prefix) + "'";
    const wxString upper = UpperBound(ToUtf8(prefix));
    if (!upper.empty())
        condition += " and value<" + upper;
    // Each component exactly, as the keyword filters test it.
    const wxString escaped = EscapeQuotes(delimiter);
    // Token i must equal component i, so the counts agree with the chain of keyword filters that
    // CreateFilter builds.
    for (size_t i = 0; i < path.size(); ++i)
        condition +=
            " and token(value,'" + escaped + "'," + Decimal(static_cast<int>(i)) + ")='" + EscapeQuotes(path[i]) + "'";
    return true;
}

// Unlike the top field, a level has no "-" child. The children stay empty when the path is broken.
void StatsFieldKeywordNested::ReadDb(const wxString& table)
{
    const int64_t start = GetTimeMs();
    children.clear();
    wxString sql;
    try {
        const wxString delimiter = GetKeywordDelimiter();
        wxString condition;
        if (PathCondition(delimiter, condition)) {
            const wxString d = EscapeQuotes(delimiter);
            // Example: the level-0 node "Trip" groups token 1 ("Rome", "Paris") and checks token 2
            // to mark the grandchildren.
            sql = "select token(value,'" + d + "'," + Decimal(level + 1) +
                  ") as key,count(distinct fileId),count(token(value,'" + d + "'," + Decimal(level + 2) + ")) from " +
                  WithFileProperty(table) + " where typeId=" + Decimal(typeId) + condition + " group by key;";
            AppendLevel(sql, level + 1);
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "StatsFieldKeywordNested::ReadDb");
    }
    wxLogDebug("%s \t %d(ms)", "StatsFieldKeywordNested::ReadDb", ElapsedMs(start));
}

FilterPtr StatsFieldKeywordNested::CreateFilter()
{
    // Appends this level to the parent's chain, so "Rome" yields keyword → Trip → Rome.
    return AppendToParentFilter(
        [this](Filter* last) { return FilterFieldKeywordNested::Create(value.ToStr(), last, level); });
}

void StatsFieldKeywordNested::DoFilter(const TextValue& next, const wxString& src, const wxString& dst)
{
    const int64_t start = GetTimeMs();
    wxString sql;
    try {
        TransactionLocker locker;
        DeleteTable(dst);
        const wxString delimiter = GetKeywordDelimiter();
        wxString condition;
        if (PathCondition(delimiter, condition)) {
            sql = HasFieldSql(src, dst, typeId) + condition + " and token(value,'" + EscapeQuotes(delimiter) + "'," +
                  Decimal(level + 1) + ")='" + EscapeQuotes(next.ToStr()) + "';";
            RunFilterSql(sql);
        }
        // The commit also runs when the path is broken, so dst is still left emptied.
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "StatsFieldKeywordNested::DoFilter");
    }
    wxLogDebug("%s(%s) \t %d(ms)", "StatsFieldKeywordNested::DoFilter", next.ToStr(), ElapsedMs(start));
}

// ---------------------------------------------------------------- presence

StatsFieldStuff::StatsFieldStuff(const wxString& name_, const StatsWeak& parent_, int typeId_)
    : StatsField<TextValue>(name_, parent_, typeId_)
{
}

StatsFieldStuff::~StatsFieldStuff() = default;

std::shared_ptr<StatsFieldStuff> StatsFieldStuff::Create(const wxString& name_, const StatsWeak& parent_, int typeId_)
{
    return std::make_shared<StatsFieldStuff>(name_, parent_, typeId_);
}

// Uses the count from UpdateCount. Example: a table of 10 files, 4 with the field, gives "-" 6 and
// "*" 4.
void StatsFieldStuff::ReadDb(const wxString& table)
{
    wxString sql;
    try {
        const int counted = count;
        StartChildren(table, counted, sql);
        children.push_back(StatsValueStuff::Create(weak_from_this(), counted));
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "StatsFieldStuff::ReadDb");
    }
}

FilterPtr StatsFieldStuff::CreateFilter()
{
    if (IsOrphan())
        return FilterPtr();
    // The presence filter carries this field's name and type id.
    return FilterFieldStuff::Create(name, typeId);
}
