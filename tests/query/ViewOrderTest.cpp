// The view's order read from the field's index gives what sorting the grouped
// rows gives: each file once, files without the field first ascending and last
// descending in id order, the others by their smallest value ascending and
// their largest descending, for numbers and texts of every kind, several
// values, NULL values and equal values of different types.
#include "QueryTestUtil.h"

#include <query/Hawk.h>

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace query_test;

namespace {

using IdList = std::vector<int64_t>;

// Values a field may hold; the bound kind is part of the value.
void BindValue(CppSQLite3Statement& st, int param, unsigned pick)
{
    static const char* const texts[] = {"", "a", "B", "b", "ab", "Zürich", "zoo", "北京", "10", "9", "1"};
    switch (pick % 5) {
    case 0:
        st.bindInt64(param, static_cast<int64_t>(pick % 7) - 3);
        break;
    case 1:
        st.bindDouble(param, static_cast<double>(pick % 9) / 2 - 2);  // 1.0 next to the integer 1
        break;
    case 2:
    case 3:
        st.bindText(param, texts[pick % (sizeof texts / sizeof *texts)]);
        break;
    default:
        st.bindNull(param);
        break;
    }
}

void GenerateCatalog(int files)
{
    std::mt19937 rng(7);
    GenerateFiles(files, [&rng](CppSQLite3Statement& prop, int64_t file) {
        for (int typeId : {28, 47}) {
            const unsigned values = rng() % 4;  // none to three
            for (unsigned k = 0; k < values; ++k) {
                prop.bindInt64(1, file);
                prop.bindInt(2, typeId);
                BindValue(prop, 3, rng());
                prop.execDML();
                prop.reset();
            }
        }
    });
}

// The order by the grouped rows, as a plain statement sorts them.
IdList GroupedOrder(int typeId, bool ascending)
{
    const std::string type = std::to_string(typeId);
    const std::string without = "select fileId from _ViewFiltered where fileId not in (select fileId from "
                                "FileProperty where typeId=" + type + ") order by fileId;";
    const std::string sorted = "select fileId from _ViewFiltered inner join FileProperty using(fileId) where typeId=" +
                               type + " group by fileId order by " + (ascending ? "min(value) asc;" : "max(value) desc;");
    IdList ids;
    for (const std::string& sql : ascending ? std::vector<std::string>{without, sorted}
                                            : std::vector<std::string>{sorted, without}) {
        CppSQLite3Query q = GetDb().execQuery(sql);
        for (; !q.eof(); q.nextRow())
            ids.push_back(q.getInt64Field(0));
    }
    return ids;
}

// What decides a file's place: its smallest or largest value, equal numbers
// alike whatever their type, or, without the field, its id.
std::map<int64_t, std::string> PlaceKeys(int typeId, bool ascending)
{
    std::map<int64_t, std::string> keys;
    CppSQLite3Query all = GetDb().execQuery("select fileId from _ViewFiltered;");
    for (; !all.eof(); all.nextRow())
        keys[all.getInt64Field(0)] = "without " + std::to_string(all.getInt64Field(0));
    const std::string key = ascending ? "min(value)" : "max(value)";
    CppSQLite3Query q = GetDb().execQuery(
        "select fileId,case typeof(" + key + ") when 'null' then 'null' when 'text' then 't:'||" + key +
        " else printf('n:%.17g'," + key + ") end from _ViewFiltered inner join FileProperty using(fileId) "
        "where typeId=" + std::to_string(typeId) + " group by fileId;");
    for (; !q.eof(); q.nextRow())
        keys[q.getInt64Field(0)] = q.getStringField(1);
    return keys;
}

std::vector<std::string> KeysOf(const IdList& ids, const std::map<int64_t, std::string>& keys)
{
    std::vector<std::string> out;
    for (int64_t id : ids)
        out.push_back(keys.count(id) ? keys.at(id) : "unknown " + std::to_string(id));
    return out;
}

class ViewOrderTest : public CatalogTest {
protected:
    void TearDown() override
    {
        Hawk::Delete();
        CatalogTest::TearDown();
    }
};

}  // namespace

TEST_F(ViewOrderTest, SameOrderAsSortingTheGroupedRows)
{
    // Over 1000 files: the whole catalog is read in index order, a searched
    // part of it sorts its own rows.
    GenerateCatalog(2500);
    Hawk& hawk = *Hawk::Instance();
    hawk.SetFolders({1}, true);
    for (const char* text : {"", "zoo"}) {
        hawk.SetSearchText(text);
        const size_t viewed = TableIds(TABLE_VIEW_FILTERED).size();
        ASSERT_EQ(IsSmallWorkTable(TABLE_VIEW_FILTERED), *text != 0);
        {
            // The whole catalog's order is read without testing each row's file.
            TransactionLocker locker;
            ASSERT_EQ(HoldsEveryPropertyFile(TABLE_VIEW_FILTERED), *text == 0);
        }
        ASSERT_GT(viewed, 50u);
        for (int typeId : {28, 47, 45}) {
            for (bool ascending : {true, false}) {
                const IdList ids = hawk.GetViewFiles(typeId, 0, ascending);
                const std::map<int64_t, std::string> keys = PlaceKeys(typeId, ascending);
                // Ties keep no particular order: the places' keys must agree.
                EXPECT_EQ(KeysOf(ids, keys), KeysOf(GroupedOrder(typeId, ascending), keys))
                    << "field " << typeId << (ascending ? " ascending" : " descending") << " search '" << text << "'";
                EXPECT_EQ(Ids(ids.begin(), ids.end()), TableIds(TABLE_VIEW_FILTERED));
                EXPECT_EQ(ids.size(), viewed);
            }
        }
    }
    EXPECT_TRUE(LeftoverTempTables().empty());
}
