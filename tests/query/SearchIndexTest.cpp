// Free-text search through the table of distinct values and its trigram index
// gives exactly what a plain "like" over every row gives: the same files and
// the same field counts, for numbers, dates, quotes, wildcard characters,
// non-ASCII text and keywords, in the whole catalog and in a small folder.
#include "QueryTestUtil.h"

#include <query/Hawk.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace query_test;

namespace {

// (typeId, pool of values): each file takes one or two values of each field.
const FieldPool& Fields()
{
    static const FieldPool fields = {
        {43, {T("O'Brien at home"), T("x O'BRIEN y"), T("say \"hi\" there"), T("100% sure"), T("a_b c"),
              T("back\\slash"), T("Zürich Hauptbahnhof"), T("ÜBER alles"), T("北京 天安门"), T("Ελλάδα"),
              T("plain harbour view"), T("ab"), T("")}},
        {28, {I(100), I(400), I(1600), I(-5), I(12), I(0)}},
        {31, {R(1.0), I(1), T("1"), R(0.5), R(3.14159), R(-0.25), R(2451545.5), R(1e20)}},
        {5, {T("2021:03:04 10:11:12"), T("1999:12:31 23:59:59"), R(2459277.5), I(2021)}},
        {47, {T("People:Anna"), T("People:Jörg"), T("trip:rome"), T("Events:2019:Wedding"), T("zoo"),
              T("%_\\")}},
        {39, {T("Canon"), T("NIKON CORPORATION"), T("Sony")}},
    };
    return fields;
}

// Files 1..bigFolder in folder 2 (over the size where the index is used),
// the next ten in folder 3.
void GenerateCatalog(int bigFolder)
{
    Exec("insert into FolderList (id,name,fullName,parent,onLine) values (2,'big','/big',1,1),"
         "(3,'small','/small',1,1);");
    TransactionLocker locker;
    CppSQLite3Statement info = GetDb().compileStatement("insert into FileInfo (id,folderId,name,path) values (?,?,?,?);");
    CppSQLite3Statement prop = GetDb().compileStatement("insert into FileProperty (fileId,typeId,value) values (?,?,?);");
    std::mt19937 rng(23);
    for (int file = 1; file <= bigFolder + 10; ++file) {
        const bool big = file <= bigFolder;
        info.bindInt64(1, file);
        info.bindInt64(2, big ? 2 : 3);
        info.bindText(3, "IMG_" + std::to_string(file) + ".JPG");
        info.bindText(4, big ? "/big" : "/small");
        info.execDML();
        info.reset();
        InsertFieldValues(prop, file, Fields(), rng);
    }
    locker.Commit();
}

// The search as a plain scan of every row of the folder stage's files.
std::string PlainCondition(const wxString& text)
{
    wxString escaped;
    for (wxUniChar c : text) {
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return ToUtf8(" where value like '%" + EscapeQuotes(escaped) + "%' escape '\\'");
}

std::map<int, int> PlainCounts(const wxString& text)
{
    std::map<int, int> counts;
    CppSQLite3Query q = GetDb().execQuery("select typeId,count(distinct fileId) from _AfterFolder inner join "
                                          "FileProperty using(fileId)" + PlainCondition(text) + " group by typeId;");
    for (; !q.eof(); q.nextRow())
        counts[q.getIntField(0)] = q.getIntField(1);
    return counts;
}

Ids PlainFiles(const wxString& text, const std::string& fields)
{
    Ids ids;
    CppSQLite3Query q = GetDb().execQuery("select fileId from _AfterFolder inner join FileProperty using(fileId)" +
                                          PlainCondition(text) + fields + ";");
    for (; !q.eof(); q.nextRow())
        ids.insert(q.getInt64Field(0));
    return ids;
}

class SearchIndexTest : public CatalogTest {
protected:
    void TearDown() override
    {
        Hawk::Delete();
        CatalogTest::TearDown();
    }

    // Every search text in the current folder choice: field counts in their
    // order, files without and with chosen fields, against the plain scan.
    void ExpectSameAsPlainScan(const char* where)
    {
        static const char* const texts[] = {
            "o'b", "O'BRIEN", "'", "\"hi", "\"", "100%", "%", "_", "a_b", "%_\\", "\\", "zür", "ZÜR", "Ü", "über",
            "北京", "京", "Ελλ", "λάδ", "1.0", ".0", "1", "16", "-5", "3.14", "e+20", "2021:03", "2459", ":59",
            "people:", "JÖRG", "jörg", "e", "ri", "har", "harbour", "IMG", "none at all", " ", "on C",
        };
        Hawk& hawk = *Hawk::Instance();
        for (const char* t : texts) {
            const wxString text = wxString::FromUTF8(t);
            hawk.SetSearchFields({});
            hawk.SetSearchText(text);
            std::map<int, int> counts;
            int previous = -1;
            for (const FieldCount& fc : hawk.fieldCounts) {
                EXPECT_LT(previous, fc.typeId) << where << " '" << t << "': counts in type-id order";
                previous = fc.typeId;
                counts[fc.typeId] = fc.count;
            }
            EXPECT_EQ(counts, PlainCounts(text)) << where << " '" << t << "'";
            EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), PlainFiles(text, "")) << where << " '" << t << "'";
            // The fields alone, then the text again within the chosen fields.
            hawk.SetSearchFields({31, 47});
            EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), PlainFiles(text, " and typeId in (31,47)"))
                << where << " '" << t << "' in two fields";
            hawk.SetSearchText(text);
            EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), PlainFiles(text, " and typeId in (31,47)"))
                << where << " '" << t << "' searched in two fields";
        }
    }
};

}  // namespace

TEST_F(SearchIndexTest, SameFilesAndCountsAsAPlainScan)
{
    GenerateCatalog(2100);
    Hawk& hawk = *Hawk::Instance();
    hawk.SetFolders({1}, true);
    ASSERT_EQ(TableIds(TABLE_AFTER_FOLDER).size(), 2110u);
    ExpectSameAsPlainScan("whole catalog");
    hawk.SetFolders({3}, false);
    ASSERT_EQ(TableIds(TABLE_AFTER_FOLDER).size(), 10u);
    ExpectSameAsPlainScan("small folder");
}

TEST_F(SearchIndexTest, ChangedAndRemovedValuesAndAnOlderCatalog)
{
    GenerateCatalog(2100);
    Hawk& hawk = *Hawk::Instance();
    hawk.SetFolders({1}, true);
    // Values changed in place, removed, and rows added while the triggers were
    // missing (a catalog from before the index) are all searched as they are now.
    Exec("update FileProperty set value='Lighthouse at dusk' where fileId<=3 and typeId=43;"
         "delete from FileProperty where value='zoo';");
    hawk.SetSearchText("lighthouse");
    EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), PlainFiles("lighthouse", ""));
    EXPECT_FALSE(TableIds(TABLE_AFTER_SEARCH_FIELDS).empty());
    hawk.SetSearchText("zoo");
    EXPECT_TRUE(TableIds(TABLE_AFTER_SEARCH_FIELDS).empty());

    Exec("drop trigger property_inserted; delete from PropertyText;"
         "insert into PropertyTextIndex (PropertyTextIndex) values ('delete-all');"
         "update PropertyTextIndexed set lastId=0;"
         "insert into FileProperty (fileId,typeId,value) values (7,43,'Quayside');");
    InitDatabase();
    hawk.SetSearchText("quaysid");
    EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), (Ids{7}));
    ExpectSameAsPlainScan("older catalog");
}

namespace {

int64_t Scalar(const std::string& sql) { return GetDb().execScalar(sql.c_str()); }

// The (typeId, value) texts some file holds: what PropertyText must keep.
int64_t TextsInUse()
{
    return Scalar("select count(*) from (select distinct typeId,value,typeof(value) from FileProperty "
                  "where value is not null);");
}

}  // namespace

TEST_F(SearchIndexTest, TextsNoFileHoldsAreSweptOnceAsManyHaveComeAsWereLeft)
{
    GenerateCatalog(2100);
    Hawk& hawk = *Hawk::Instance();
    hawk.SetFolders({1}, true);
    // NULL is no text: it adds no row.
    const int64_t before = Scalar("select count(*) from PropertyText;");
    Exec("insert into FileProperty (fileId,typeId,value) values (1,43,null),(2,43,null);");
    EXPECT_EQ(Scalar("select count(*) from PropertyText;"), before);
    hawk.SetSearchText("har");  // indexes the first values and records their count
    EXPECT_EQ(Scalar("select count(*) from PropertyText;"), TextsInUse());

    // Every title replaced by one of its own, three times over: the first
    // round outnumbers what was left and is swept, the second is not yet
    // (the stale texts still find nothing), the third is.
    const char* const rounds[] = {"'title '||fileId", "value||' b'", "value||' c'"};
    const bool swept[] = {true, false, true};
    for (int round = 0; round < 3; ++round) {
        const int64_t stale = TextsInUse();
        Exec(std::string("update FileProperty set value=") + rounds[round] + " where typeId=43 and value is not null;");
        hawk.SetSearchText("title 1");
        const int64_t rows = Scalar("select count(*) from PropertyText;");
        if (swept[round])
            EXPECT_EQ(rows, TextsInUse()) << "round " << round;
        else
            EXPECT_GT(rows, TextsInUse()) << "round " << round << " (" << stale << " texts before)";
        EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), PlainFiles("title 1", "")) << "round " << round;
        for (const char* text : {"o'brien", "title 12 b", "harbour", "title"}) {
            hawk.SetSearchText(wxString::FromUTF8(text));
            EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), PlainFiles(wxString::FromUTF8(text), ""))
                << "round " << round << " '" << text << "'";
        }
    }
    EXPECT_GT(TableIds(TABLE_AFTER_SEARCH_FIELDS).size(), 1000u);

    // A swept text that comes back is a new row, indexed and found again.
    Exec("insert into FileProperty (fileId,typeId,value) values (5,43,'O''Brien at home');");
    hawk.SetSearchText("o'brien at");
    EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), PlainFiles("o'brien at", ""));
    EXPECT_TRUE(TableIds(TABLE_AFTER_SEARCH_FIELDS).count(5));
    ExpectSameAsPlainScan("after the sweeps");
    EXPECT_NO_THROW(Exec("insert into PropertyTextIndex (PropertyTextIndex) values ('integrity-check');"));
}
