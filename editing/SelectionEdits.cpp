#include "SelectionEdits.h"

#include <catalog/CppSQLite3.h>
#include <catalog/Database.h>
#include <catalog/Utils.h>

#include <wx/log.h>

#include <utility>
#include <vector>

// Every query over the selection names FileSelect first in a cross join: the
// planner then walks the selected files and looks their rows up, instead of
// walking every row of the field in the catalog (and calling replace() on each).

namespace {

const char* const kSelection = "FileSelect";

// The work table's name in SQL text.
std::string Table(const TempTable& t) { return ToUtf8(t.GetName()); }

// Compiles sql (remembered for the caller's error log) and binds the type id
// to ?1.
CppSQLite3Statement Prepare(const std::string& text, int typeId, std::string& sql)
{
    sql = text;
    CppSQLite3Statement stmt = GetDb().compileStatement(sql);
    stmt.bindInt(1, typeId);
    return stmt;
}

int ScalarOf(const std::string& text, std::string& sql)
{
    sql = text;
    return GetDb().execScalar(sql);
}

// Binds (find, with, flags) to the three parameters from first on.
void BindReplaceArgs(CppSQLite3Statement& stmt, const wxString& find, const wxString& with, int flags, int first = 2)
{
    stmt.bindText(first, find);
    stmt.bindText(first + 1, with);
    stmt.bindInt(first + 2, flags);
}

}  // namespace

int CountSelectedFiles()
{
    const char* const sql = "select count(*) from FileSelect;";
    try {
        return GetDb().execScalar(sql);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "CountSelectedFiles");
        return -1;
    }
}

bool SelectionHasField(int typeId)
{
    std::string sql;
    try {
        CppSQLite3Statement stmt = Prepare(
            "select count(*) from FileSelect cross join FileProperty using(fileId) where typeId=?1;", typeId, sql);
        CppSQLite3Query q = stmt.execQuery();
        return !q.eof() && q.getInt64Field(0) > 0;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "SelectionHasField");
        return false;
    }
}

ValueCounts TopValueCounts(int typeId, int limit, const PropertyFactory& make)
{
    ValueCounts rows;
    std::string sql;
    try {
        // One representative file per value; its text is formatted as the grid shows it.
        std::vector<std::pair<int64_t, int>> groups;
        {
            CppSQLite3Statement stmt =
                Prepare("select fileId,count(*) as counter from FileSelect cross join FileProperty using(fileId)"
                        " where typeId=?1 group by value order by counter desc limit ?2",
                        typeId, sql);
            stmt.bindInt(2, limit);
            CppSQLite3Query q = stmt.execQuery();
            while (!q.eof()) {
                groups.emplace_back(q.getInt64Field(0), q.fieldIsNull(1) ? 0 : q.getIntField(1));
                q.nextRow();
            }
        }
        for (const auto& group : groups) {
            std::shared_ptr<Property> p = make();
            p->ReadDb(group.first);
            rows.emplace_back(p->value->displayText, group.second);
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "TopValueCounts");
    }
    return rows;
}

int DeleteFieldInSelection(int typeId, const std::set<int>& typeIds)
{
    std::string sql;
    try {
        TransactionLocker locker;
        TempTable temp;
        const std::string t = Table(temp);
        // Only files with the main row: a date's stray part rows stay.
        Prepare("insert into " + t + " select fileId from FileSelect cross join FileProperty using(fileId)"
                " where typeId=?1;", typeId, sql)
            .execDML();
        const int count = ScalarOf("select count(*) from " + t + ";", sql);
        if (count <= 0)
            return 0;
        for (const char* text : {"insert into FileChange (fileId,typeId) select fileId,?1 from ",
                                 "delete from FileProperty where typeId=?1 and fileId in "}) {
            sql = text + t + ";";
            CppSQLite3Statement stmt = GetDb().compileStatement(sql);
            for (int id : typeIds) {
                stmt.bindInt(1, id);
                stmt.execDML();
                stmt.reset();
            }
        }
        locker.Commit();
        return count;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "DeleteFieldInSelection");
        TellChangeRefused(e);
        return -1;
    }
}

int SetTextInSelection(int typeId, const wxString& text)
{
    std::string sql;
    try {
        TransactionLocker locker;
        TempTable temp;
        const std::string t = Table(temp);
        CopyTable(kSelection, temp.GetName());
        // Files whose only rows of the field hold exactly the text stay as they are.
        CppSQLite3Statement keep =
            Prepare("delete from " + t + " where exists (select 1 from FileProperty p where p.fileId=" + t +
                        ".fileId and p.typeId=?1 and p.value=?2) and not exists (select 1 from FileProperty p"
                        " where p.fileId=" + t + ".fileId and p.typeId=?1 and p.value is not ?2);",
                    typeId, sql);
        BindPropertyValue(keep, 2, typeId, text);
        keep.execDML();
        const int count = ScalarOf("select count(*) from " + t + ";", sql);
        if (count <= 0)
            return 0;
        Prepare("insert into FileChange (fileId,typeId) select fileId,?1 from " + t + ";", typeId, sql).execDML();
        Prepare("delete from FileProperty where typeId=?1 and fileId in " + t + ";", typeId, sql).execDML();
        CppSQLite3Statement insert =
            Prepare("insert into FileProperty (fileId,typeId,value) select fileId,?1,?2 from " + t + ";", typeId, sql);
        BindPropertyValue(insert, 2, typeId, text);
        insert.execDML();
        locker.Commit();
        return count;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "SetTextInSelection");
        TellChangeRefused(e);
        return -1;
    }
}

int ReplaceTextInSelection(int typeId, const wxString& find, const wxString& with, int flags,
                           std::vector<int64_t>* changedFiles)
{
    std::string sql;
    int count = 0;
    try {
        // An invalid pattern fails here, even when no selected file holds the field.
        {
            sql = "select replace('',?1,?2,?3);";
            CppSQLite3Statement check = GetDb().compileStatement(sql);
            BindReplaceArgs(check, find, with, flags, 1);
            check.execQuery();
        }
        TransactionLocker locker;
        TempTable temp;
        const std::string t = Table(temp);
        // Compared as text, as replace() sees the value: a stored 7 matches "7".
        CppSQLite3Statement fill =
            Prepare("insert into " + t + " select fileId from FileSelect cross join FileProperty using(fileId)"
                    " where typeId=?1 and cast(value as text) is not replace(value,?2,?3,?4);",
                    typeId, sql);
        BindReplaceArgs(fill, find, with, flags);
        fill.execDML();
        count = ScalarOf("select count(*) from " + t + ";", sql);
        if (count <= 0)
            return 0;
        Prepare("insert into FileChange (fileId,typeId) select fileId,?1 from " + t + ";", typeId, sql).execDML();
        CppSQLite3Statement update = Prepare(
            "update FileProperty set value=replace(value,?2,?3,?4) where typeId=?1 and fileId in " + t + ";", typeId,
            sql);
        BindReplaceArgs(update, find, with, flags);
        update.execDML();
        if (changedFiles)
            *changedFiles = GetFileIds(temp.GetName());
        locker.Commit();
        return count;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "ReplaceTextInSelection");
        TellChangeRefused(e);
        // A guard of its own rolled back: nothing was replaced; inside the
        // caller's transaction the caller decides.
        return GetDb().inTransaction() ? count : 0;
    }
}

int ChangeDateInSelection(const PropertyFactory& make, const ChangeTime& change)
{
    // Compute every file's new date first, then write the changed ones.
    std::vector<std::pair<int64_t, std::shared_ptr<Property>>> changed;
    for (int64_t id : GetFileIds(kSelection)) {
        std::shared_ptr<Property> p = make();
        p->ReadDb(id);
        // A shift needs a date to start from; never count from 1970.
        if (change.shift && !p->loaded)
            continue;
        auto v = MakePropertyValue<PropertyValueDateTime>();
        v->Assign(p->value);
        v->ApplyChange(change);
        if (!v->dateTime.IsValid())
            continue;
        if (p->SetValue(v))
            changed.emplace_back(id, p);
    }
    if (changed.empty())
        return 0;
    const std::set<int> typeIds = changed.front().second->GetTypeIds();
    std::string sql;
    int written = 0;
    try {
        for (const auto& file : changed) {
            TransactionLocker locker;
            // Forgotten since the selection was read (a watcher's thread):
            // rows written now would go to the next file given its id.
            sql = "select count(*) from FileInfo where id=?;";
            CppSQLite3Statement known = GetDb().compileStatement(sql);
            known.bindInt64(1, file.first);
            if (known.execQuery().getInt64Field(0) == 0)
                continue;
            sql = "insert into FileChange (fileId, typeId) values (?,?);";
            CppSQLite3Statement stmt = GetDb().compileStatement(sql);
            stmt.bindInt64(1, file.first);
            for (int id : typeIds) {
                stmt.bindInt(2, id);
                stmt.execDML();
                stmt.reset();
            }
            file.second->WriteDb(file.first);
            locker.Commit();
            ++written;
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "ChangeDateInSelection");
        TellChangeRefused(e);
    }
    return written;
}
