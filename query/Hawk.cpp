#include "Hawk.h"

#include <catalog/Database.h>
#include <catalog/Events.h>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/stopwatch.h>

#include <cinttypes>
#include <exception>
#include <memory>
#include <unordered_set>

namespace {

void PostUpdated(int windowId)
{
    auto* event = new wxCommandEvent(EVT_HAWK_UPDATED, 0);
    event->SetInt(0);
    QueueToWindow(windowId, event);
}

// "like" condition that finds the text itself anywhere in the column's value:
// '%' and '_' in the text are the characters, not wildcards.
wxString ContainsText(const wxString& column, const wxString& text)
{
    wxString escaped;
    for (wxUniChar c : text) {
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return column + " like '%" + EscapeQuotes(escaped) + "%' escape '\\'";
}

wxString TypeIdList(const std::vector<int32_t>& typeIds)
{
    wxString list;
    for (int32_t id : typeIds)
        list += (list.empty() ? "" : ",") + wxString::Format("%d", id);
    return list;
}

// Characters as the trigram index counts them: code points.
size_t CharacterCount(const wxString& text)
{
    size_t n = 0;
    for (unsigned char c : ToUtf8(text))
        n += (c & 0xC0) != 0x80;
    return n;
}

// Below this many files in the folder stage, testing their rows one by one
// costs less than finding the matching values of the whole catalog.
const int64_t kFilesScannedDirectly = 2000;

bool ScansDirectly()
{
    return GetDb().execScalar(wxString("select count(*) from ") + TABLE_AFTER_FOLDER + ";") < kFilesScannedDirectly;
}

// Takes the values no file holds any more out of PropertyText and its trigram
// index, once as many rows have come since the last sweep as it left. The
// largest id stays, so ids are never given again and the index's last id
// keeps its meaning.
void SweepUnusedTexts()
{
    CppSQLite3DB& db = GetDb();
    const char* const record = "update PropertyTextSwept set lastId=(select coalesce(max(id),0) from PropertyText),"
                               "rows=(select count(*) from PropertyText);";
    // The first values of a catalog are all in use: their count is recorded.
    if (db.execScalar("select rows=0 from PropertyTextSwept;")) {
        db.execDML(record);
        return;
    }
    if (!db.execScalar("select (select coalesce(max(id),0) from PropertyText)-lastId>rows from PropertyTextSwept;"))
        return;
    // A contentless index forgets a row only when told its indexed text. The
    // rows go first: a trigram entry left by a failure only points at nothing,
    // while a row left without its entry would never be found again.
    db.execDML("create table if not exists temp.UnusedText (id integer primary key, value);"
               "delete from temp.UnusedText;"
               "insert into temp.UnusedText select id,value from PropertyText as t "
               "where id<(select max(id) from PropertyText) and not exists (select 1 from FileProperty as p "
               "where p.typeId=t.typeId and p.value=t.value and typeof(p.value)=typeof(t.value));"
               "delete from PropertyText where id in (select id from temp.UnusedText);"
               "insert into PropertyTextIndex (PropertyTextIndex,rowid,value) select 'delete',id,cast(value as text) "
               "from temp.UnusedText where id<=(select lastId from PropertyTextIndexed);"
               "delete from temp.UnusedText;");
    db.execDML(record);
}

// The values above the trigram index's last id are new and are indexed in
// one batch, after a sweep when one is due.
void CatchUpTextIndex()
{
    CppSQLite3DB& db = GetDb();
    if (!db.execScalar("select (select coalesce(max(id),0) from PropertyText)>(select lastId from PropertyTextIndexed);"))
        return;
    SweepUnusedTexts();
    db.execDML("insert into PropertyTextIndex (rowid,value) select id,cast(value as text) from PropertyText "
               "where id>(select lastId from PropertyTextIndexed);"
               "update PropertyTextIndexed set lastId=(select coalesce(max(id),0) from PropertyText);");
}

// The rows of "_AfterFolder"'s files whose value contains the text, in the
// chosen fields (all when none), with columns typeId and fileId: what follows
// a "from".
wxString MatchingRows(const wxString& text, const std::vector<int32_t>& typeIds, bool direct)
{
    const wxString fields = typeIds.empty() ? wxString() : " and typeId in (" + TypeIdList(typeIds) + ")";
    if (direct)
        return WithFileProperty(TABLE_AFTER_FOLDER) + " where " + ContainsText("value", text) + fields;
    // The distinct values first: through their trigram index when the text has
    // three characters or more (its matches are a superset, the "like" decides),
    // else by testing each distinct value once.
    wxString values = "select typeId,value from PropertyText where " + ContainsText("value", text) + fields;
    if (CharacterCount(text) >= 3) {
        CatchUpTextIndex();
        wxString phrase = text;
        phrase.Replace("\"", "\"\"");
        values += " and id in (select rowid from PropertyTextIndex where PropertyTextIndex match '\"" +
                  EscapeQuotes(phrase) + "\"')";
    }
    // A text equals only the same bytes, but 1 and 1.0 are equal values with
    // different texts: rows that matched a number are tested again.
    return "(select p.typeId as typeId,p.fileId as fileId from (" + values +
           ") as t cross join FileProperty as p on p.typeId=t.typeId and p.value=t.value cross join " +
           TABLE_AFTER_FOLDER + " as f on f.fileId=p.fileId where typeof(t.value)='text' or " +
           ContainsText("p.value", text) + ")";
}

// The search-text stage keeps the (typeId, fileId) pairs it found here, on
// this connection only, so that the search-fields stage of the same run
// takes its files from them instead of finding the rows again.
const char* const kSearchHits = "temp.SearchHits";

void CreateSearchHits()
{
    GetDb().execDML(wxString("create table if not exists ") + kSearchHits +
                    " (typeId integer not null, fileId integer not null, primary key (typeId, fileId)) without rowid;"
                    "delete from " + kSearchHits + ";");
}

wxString Decimal(int64_t n) { return wxString::Format("%" PRId64, n); }

// The files a sort has placed. Catalog ids are dense row ids: a bit per id up
// to the view's largest costs far less than a hash set of 100k ids; ids
// beyond it (a file added since) go to the set.
class PlacedIds {
public:
    explicit PlacedIds(int64_t largest) : m_bits(largest > 0 && largest < kMaxBits ? largest + 1 : 0) {}
    // True when the id was not placed yet.
    bool Insert(int64_t id)
    {
        if (id >= 0 && static_cast<uint64_t>(id) < m_bits.size()) {
            if (m_bits[static_cast<size_t>(id)])
                return false;
            m_bits[static_cast<size_t>(id)] = true;
            return true;
        }
        return m_others.insert(id).second;
    }

private:
    static constexpr int64_t kMaxBits = int64_t(1) << 24;  // 2 MB
    std::vector<bool> m_bits;
    std::unordered_set<int64_t> m_others;
};

// A stage must never end the run: whatever escapes it is logged here.
template <class F>
void RunStage(const char* name, F&& stage)
{
    try {
        stage();
    } catch (const std::exception& e) {
        LOG_DIAGNOSTIC("%s (%s) %s:%d", FromUtf8(e.what()), wxString(), name, __LINE__);
        NoteStorageFailure(e);
    }
}

}  // namespace

Hawk::Hawk()
    : recursive(false),
      dirtyFolders(false),
      dirtySearchText(false),
      dirtySearchFields(false),
      dirtyStaticFilter(false),
      dirtyDynamicFilter(false),
      searchHitsReady(false)
{
}

Hawk::~Hawk() = default;

void Hawk::SetDirty(bool folders, bool text, bool fields, bool staticStage, bool dynamicStage)
{
    dirtyFolders = folders;
    dirtySearchText = text;
    dirtySearchFields = fields;
    dirtyStaticFilter = staticStage;
    dirtyDynamicFilter = dynamicStage;
}

void Hawk::SetFolders(const std::vector<int64_t>& ids, bool includeSubfolders)
{
    folderIds = ids;
    recursive = includeSubfolders;
    SetDirty(true, true, true, true, true);
    Update();
}

void Hawk::SetSearchText(const wxString& text)
{
    searchText = text;
    SetDirty(false, true, true, true, true);
    Update();
}

void Hawk::SetSearchFields(const std::vector<int32_t>& typeIds)
{
    searchTypeIds = typeIds;
    SetDirty(false, false, true, true, true);
    Update();
}

void Hawk::SetStaticFilter(FilterPtr filter)
{
    staticFilter = std::move(filter);
    SetDirty(false, false, false, true, true);
    Update();
}

void Hawk::SetDynamicFilter(FilterPtr filter)
{
    dynamicFilter = std::move(filter);
    SetDirty(false, false, false, false, true);
    Update();
}

void Hawk::Update()
{
    std::unique_ptr<TransactionLocker> locker;
    try {
        locker = std::make_unique<TransactionLocker>();
    } catch (const std::exception& e) {
        // The stages still run, each work-table step under its own guard.
        LOG_DIAGNOSTIC("%s (%s) %s:%d", FromUtf8(e.what()), "begin immediate transaction;", "Hawk::Update", __LINE__);
        NoteStorageFailure(e);
    }
    searchHitsReady = false;
    RunStage("Hawk::CreateTableFolders", [this] { CreateTableFolders(); });
    RunStage("Hawk::CreateTableAfterSearchText", [this] { CreateTableAfterSearchText(); });
    RunStage("Hawk::CreateTableAfterSearchFields", [this] { CreateTableAfterSearchFields(); });
    RunStage("Hawk::CreateTableAfterFilter", [this] { CreateTableAfterFilter(false); });
    // The statistics count "_AfterStaticFilter": a dynamic change alone leaves them.
    const bool recount = dirtyFolders || dirtySearchText || dirtySearchFields || dirtyStaticFilter;
    RunStage("Hawk::CreateTableAfterFilter", [this] { CreateTableAfterFilter(true); });
    RunStage("Hawk::Update", [] { CopyTable(TABLE_AFTER_DYNAMIC_FILTER, TABLE_VIEW_FILTERED); });
    // The view first: its list and count are what the user waits for; the
    // statistics' recount comes after them.
    NotifyView();
    if (recount)
        PostUpdated(ID_FILTER_TREE);
    // The work tables are committed here; a failed commit is rolled back.
    try {
        if (locker)
            locker->Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, "end transaction;", "Hawk::Update");
    }
    locker.reset();
}

void Hawk::NotifyView() { PostUpdated(ID_VIEW_PANEL); }

void Hawk::CreateTableFolders()
{
    if (!dirtyFolders)
        return;
    wxStopWatch watch;
    wxString sql;
    try {
        DeleteTable(TABLE_AFTER_FOLDER);
        if (!folderIds.empty()) {
            wxString ids;
            for (int64_t id : folderIds)
                ids << (ids.empty() ? "" : ",") << Decimal(id);
            // One statement for the chosen folders and their subtrees: a
            // statement per folder cost most of a root choice in a catalog of
            // a thousand folders. An offline folder leaves out its whole
            // subtree; an unknown id adds nothing. The cross join reads each
            // folder's files through FileInfo's folderId index.
            const wxString chosen = "select id from FolderList where id in (" + ids + ") and onLine<>0";
            const wxString files = wxString(" insert into ") + TABLE_AFTER_FOLDER +
                                   " select FileInfo.id from subtree cross join FileInfo on FileInfo.folderId=subtree.id;";
            sql = recursive ? "with recursive subtree(id) as (" + chosen +
                                  " union select f.id from FolderList as f join subtree on f.parent=subtree.id"
                                  " where f.onLine<>0)" + files
                            : "with subtree(id) as (" + chosen + ")" + files;
            GetDb().execDML(sql);
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Hawk::CreateTableFolders");
    }
    wxLogDebug("%s \t %d(ms)", "Hawk::CreateTableFolders", static_cast<int>(watch.Time()));
}

void Hawk::CreateTableAfterSearchText()
{
    if (!dirtySearchText)
        return;
    wxStopWatch watch;
    fieldCounts.clear();
    wxString sql;
    try {
        if (!searchText.empty()) {
            if (ScansDirectly()) {
                sql = "select typeId,count(distinct fileId) from " + MatchingRows(searchText, {}, true) +
                      " group by typeId;";
            } else {
                CreateSearchHits();
                sql = wxString("insert or ignore into ") + kSearchHits + " select typeId,fileId from " +
                      MatchingRows(searchText, {}, false) + ";";
                GetDb().execDML(sql);
                searchHitsReady = true;
                // One row per distinct pair: the counts are its rows per field.
                sql = wxString("select typeId,count(*) from ") + kSearchHits + " group by typeId;";
            }
            CppSQLite3Query q = GetDb().execQuery(sql);
            while (!q.eof()) {
                fieldCounts.emplace_back(q.fieldIsNull(0) ? 0 : q.getIntField(0),
                                         q.fieldIsNull(1) ? 0 : q.getIntField(1));
                q.nextRow();
            }
        }
        PostUpdated(ID_SEARCH_TEXT_LIST);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Hawk::CreateTableAfterSearchText");
    }
    wxLogDebug("%s \t %d(ms)", "Hawk::CreateTableAfterSearchText", static_cast<int>(watch.Time()));
}

void Hawk::CreateTableAfterSearchFields()
{
    if (!dirtySearchFields)
        return;
    wxStopWatch watch;
    wxString sql;
    try {
        DeleteTable(TABLE_AFTER_SEARCH_FIELDS);
        if (searchText.empty()) {
            sql = wxString("insert into ") + TABLE_AFTER_SEARCH_FIELDS + " select fileId from " + TABLE_AFTER_FOLDER +
                  ";";
        } else if (searchHitsReady) {
            sql = wxString("insert into ") + TABLE_AFTER_SEARCH_FIELDS + " select fileId from " + kSearchHits +
                  (searchTypeIds.empty() ? wxString() : " where typeId in (" + TypeIdList(searchTypeIds) + ")") + ";";
        } else {
            sql = wxString("insert into ") + TABLE_AFTER_SEARCH_FIELDS + " select fileId from " +
                  MatchingRows(searchText, searchTypeIds, ScansDirectly()) + ";";
        }
        GetDb().execDML(sql);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Hawk::CreateTableAfterSearchFields");
    }
    if (searchHitsReady) {
        searchHitsReady = false;
        RunStage("Hawk::CreateTableAfterSearchFields",
                 [] { GetDb().execDML(wxString("delete from ") + kSearchHits + ";"); });
    }
    wxLogDebug("%s \t %d(ms)", "Hawk::CreateTableAfterSearchFields", static_cast<int>(watch.Time()));
}

void Hawk::CreateTableAfterFilter(bool dynamicStage)
{
    if (dynamicStage ? !dirtyDynamicFilter : !dirtyStaticFilter)
        return;
    const wxString source = dynamicStage ? TABLE_AFTER_STATIC_FILTER : TABLE_AFTER_SEARCH_FIELDS;
    const wxString destination = dynamicStage ? TABLE_AFTER_DYNAMIC_FILTER : TABLE_AFTER_STATIC_FILTER;
    const FilterPtr filter = dynamicStage ? dynamicFilter : staticFilter;
    if (filter)
        filter->DoFilter(source, destination);
    else
        CopyTable(source, destination);
}

wxString Hawk::GetViewTable(int viewSource)
{
    switch (viewSource) {
    case 0:
        return TABLE_VIEW_FILTERED;
    case 1:
        return TABLE_VIEW_MARKED;
    default:
        return wxString();
    }
}

std::vector<int64_t> Hawk::GetViewFiles(int typeId, int viewSource, bool ascending)
{
    std::vector<int64_t> ids;
    GetViewFiles(typeId, ids, viewSource, ascending);
    return ids;
}

void Hawk::GetViewFiles(int typeId, std::vector<int64_t>& ids, int viewSource, bool ascending)
{
    ids.clear();
    const wxString view = GetViewTable(viewSource);
    if (view.empty())
        return;
    const wxString type = wxString::Format("%d", typeId);
    wxString sql;
    try {
        TransactionLocker locker;
        // The field's index gives the rows in value order: a file is placed at
        // its first row, so by its smallest value ascending and by its largest
        // descending, as a grouping by file would place it. NULL is no value
        // next to a file's other values; a file with nothing but NULL comes
        // after the files without the field ascending, before them descending.
        std::vector<int64_t> sorted, nullOnly, without;
        int64_t largest = 0;
        {
            CppSQLite3Query q = GetDb().execQuery("select max(fileId) from " + view + ";");
            largest = q.eof() || q.fieldIsNull(0) ? 0 : q.getInt64Field(0);
        }
        PlacedIds placed(largest);
        // The rows' files that have no place yet, in row order.
        const auto take = [&](std::vector<int64_t>& part) {
            CppSQLite3Query q = GetDb().execQuery(sql);
            for (; !q.eof(); q.nextRow()) {
                const int64_t id = q.getInt64Field(0);
                if (placed.Insert(id))
                    part.push_back(id);
            }
        };
        const bool small = IsSmallWorkTable(view);
        // A view that holds every file with rows needs no test per row.
        const wxString rows = "select fileId from FileProperty where typeId=" + type +
                              (!small && HoldsEveryPropertyFile(view) ? wxString() : " and fileId in " + view);
        const wxString order = wxString(" and value is not null order by value ") + (ascending ? "asc;" : "desc;");
        // A small view sorts its own rows; a large one reads the field's index in order.
        sql = small ? "select fileId from " + view + " cross join FileProperty using(fileId) where typeId=" + type + order
                    : rows + order;
        take(sorted);
        sql = rows + " and value is null;";
        take(nullOnly);
        sql = "select fileId from " + view + ";";
        take(without);
        const auto append = [&ids](const std::vector<int64_t>& part) { ids.insert(ids.end(), part.begin(), part.end()); };
        if (ascending) {
            append(without);
            append(nullOnly);
            append(sorted);
        } else {
            append(sorted);
            append(nullOnly);
            append(without);
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Hawk::GetViewFiles");
    }
}
