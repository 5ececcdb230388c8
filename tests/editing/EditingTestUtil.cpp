/*
 * Implements the EditingTest helpers over the catalog database that metadata_test::CatalogTest
 * opens. SetUp empties the file, selection and change tables and adds one folder, and AddFile rows
 * hang under that folder. SetText and SetDate put property rows in, and Values, Types, Date,
 * Changes and Count read rows back for the assertions. Dates go through the property classes
 * rather than raw SQL, so they are stored and read as the model does. folderId stays -1 until
 * Reset has run.
 */
#include "EditingTestUtil.h"

#include <catalog/CppSQLite3.h>
#include <metadata/PropertyFields.h>

namespace editing_test {

void EditingTest::SetUp()
{
    // The base fixture opens the database first, because Reset writes to it.
    metadata_test::CatalogTest::SetUp();
    Reset();
}

void EditingTest::Reset()
{
    // The whole binary may run in one process: start from an empty catalog.
    Exec("delete from FileProperty; delete from FileChange; delete from FileSelect; delete from FileInfo;"
         " delete from FolderList where id>1;");
    folderId = metadata_test::InsertFolder("/photos");
}

int64_t EditingTest::AddFile(const std::string& name)
{
    CppSQLite3Statement st =
        GetDb().compileStatement("insert into FileInfo (folderId,name,path) values (?,?,'/photos');");
    st.bindInt64(1, folderId);
    st.bindText(2, name);
    st.execDML();
    // lastRowId is the id of the insert that just ran on this connection.
    return GetDb().lastRowId();
}

void EditingTest::SetText(int64_t fileId, int typeId, const char* utf8)
{
    // Deleting first makes repeated calls replace rather than add rows, and with nullptr the type
    // is left with no rows.
    Exec("delete from FileProperty where fileId=" + std::to_string(fileId) + " and typeId=" + std::to_string(typeId) +
         ";");
    if (!utf8)
        return;
    CppSQLite3Statement st = GetDb().compileStatement("insert into FileProperty (fileId,typeId,value) values (?,?,?);");
    st.bindInt64(1, fileId);
    st.bindInt(2, typeId);
    st.bindText(3, utf8);
    st.execDML();
}

namespace {

std::shared_ptr<PropertyDateTime> MakeDate(int typeId)
{
    // Only type id 5 maps to the original date; any other id reads and writes the modify date.
    if (typeId == 5)
        return MakeProperty<PropertyDateTimeOriginal>();
    return MakeProperty<PropertyDateTimeModify>();
}

}  // namespace

void EditingTest::SetDate(int64_t fileId, int typeId, int year, int month, int day, int hour, int minute, int second)
{
    auto p = MakeDate(typeId);
    auto v = MakePropertyValue<PropertyValueDateTime>();
    v->dateTime = PropertyValueDateTime::MakeLocal(year, month, day, hour, minute, second);
    // On an invalid date, ASSERT_TRUE returns from this void helper before anything is written.
    ASSERT_TRUE(v->dateTime.IsValid());
    // Fills the value's texts from dateTime before the property stores it.
    v->FormatTexts();
    p->SetValue(v);
    p->WriteDb(fileId);
}

std::string EditingTest::Date(int64_t fileId, int typeId)
{
    auto p = MakeDate(typeId);
    p->ReadDb(fileId);
    // loaded stays false when the file has no stored row, and the empty string tells that apart
    // from any date.
    if (!p->loaded)
        return "";
    auto v = std::static_pointer_cast<PropertyValueDateTime>(p->value);
    // For example, 28 Feb 2021 18:45:30 gives "2021-02-28 18:45:30".
    return ToUtf8(v->dateTime.Format("%Y-%m-%d %H:%M:%S"));
}

void EditingTest::Select(const std::vector<int64_t>& ids)
{
    // The old selection is cleared so that the ids replace it rather than add to it.
    DeleteTable("FileSelect");
    InsertTempData("FileSelect", ids);
}

std::vector<std::string> EditingTest::Values(int64_t fileId, int typeId)
{
    std::vector<std::string> out;
    // Rowid order keeps the insertion order, so multi-valued fields compare position by position.
    CppSQLite3Query q = GetDb().execQuery("select value from FileProperty where fileId=" + std::to_string(fileId) +
                                          " and typeId=" + std::to_string(typeId) + " order by rowid;");
    while (!q.eof()) {
        out.push_back(q.getStringField(0));
        q.nextRow();
    }
    return out;
}

std::vector<std::string> EditingTest::Types(int64_t fileId, int typeId)
{
    std::vector<std::string> out;
    // Same filter and order as Values, so each storage class lines up with its value.
    CppSQLite3Query q = GetDb().execQuery("select typeof(value) from FileProperty where fileId=" +
                                          std::to_string(fileId) + " and typeId=" + std::to_string(typeId) +
                                          " order by rowid;");
    while (!q.eof()) {
        out.push_back(q.getStringField(0));
        q.nextRow();
    }
    return out;
}

ChangePairs EditingTest::Changes()
{
    ChangePairs out;
    CppSQLite3Query q = GetDb().execQuery("select fileId,typeId from FileChange;");
    while (!q.eof()) {
        // The set drops duplicate pairs and sorts them, so comparisons ignore row order.
        out.emplace(q.getInt64Field(0), q.getIntField(1));
        q.nextRow();
    }
    return out;
}

int64_t EditingTest::Count(const std::string& sql)
{
    CppSQLite3Query q = GetDb().execQuery(sql);
    // Gives -1 when the query yields no row, unlike a count of 0.
    return q.eof() ? -1 : q.getInt64Field(0);
}

void EditingTest::Exec(const std::string& sql) { GetDb().execDML(sql); }

}  // namespace editing_test
