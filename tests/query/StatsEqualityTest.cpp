// Statistics over a work table that holds the file of every FileProperty row
// are counted from FileProperty alone; they must give exactly what the joins
// with the table give: the same labels in the same order at every level, the
// same files for every node's filter and the same make counts as the make's
// scratch table. Over a generated catalog with numbers, texts that look like
// numbers, quotes, non-ASCII text, keywords, NULL values, missing fields and
// repeated rows; with the whole catalog, with gaps in the file ids, with rows
// of files that are not in the table, and with a filter active.
#include "QueryTestUtil.h"

#include <query/Hawk.h>
#include <query/StatsKeyword.h>
#include <query/StatsTree.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace query_test;

namespace {

const FieldPool& StatsFields()
{
    static const std::vector<Stored> years = {I(2019), I(2020), R(2020.0), T("2021"), I(1), I(12), N()};
    static const std::vector<Stored> months = {I(1), I(7), R(7.0), T("12")};
    static const std::vector<Stored> texts = {T("Auto"), T("auto"), T("Manual"), T("It's on"), T("Zürich"),
                                              T("北京"), T("1"), T(""), T("-"), N()};
    static const FieldPool fields = {
        {2, {I(1048575), I(1048576), I(5000000), I(20971520), T("big"), N()}},
        {3, {I(0), I(1)}},
        {4, {T("JPEG"), T("jpeg"), T("CR2")}},
        {6, years}, {7, months}, {8, years}, {9, {I(0), I(3), I(6)}}, {10, {I(0), I(14), I(23)}},
        {14, years}, {15, months}, {16, years}, {17, {I(2), I(5)}}, {18, {I(9), I(10)}},
        {21, {T("O'Brien"), T("Firmware 1.0"), T("-")}},
        {24, texts}, {25, texts},
        {26, {R(2.8), R(4.0), I(4), R(5.6), R(2.0), T("f/8")}},
        {27, {R(0.066666666667), R(0.0666667), R(0.004), R(1.0), I(2), R(1e-9)}},
        {28, {I(100), I(400), I(1600), I(3200), I(-5), T("400")}},
        {29, texts}, {30, texts}, {31, texts}, {32, texts},
        {33, {R(-0.5), I(0), R(0.333333333333), R(-1.0), I(1)}},
        {34, texts}, {35, texts},
        {36, {R(45.0), R(50.0), I(24), R(105.5)}}, {37, {R(45.0), I(50), R(1e6)}},
        {38, texts},
        {39, {T("Canon"), T("canon"), T("NIKON CORPORATION"), T("O'Sony"), T("北京相机"), I(7), N()}},
        {40, {T("EOS 5D"), T("D750"), T("Z 6"), T("")}},
        {42, {T("50mm"), T("EF 24-105 f/4L")}},
        {43, {T("Trip"), T(""), T("x")}}, {44, {T("Ann")}}, {45, {T("(c) me"), N()}}, {46, {T("note")}},
        {47, {T("Trip:Rome:Forum"), T("Trip:Oslo"), T("Trip"), T("trip:rome"), T("a:b:c:d"), T("it's:ok"),
              T("北京:天安门"), T(":lead"), T("end:"), T("Work")}},
        {48, {T("1,2"), T("")}},
    };
    return fields;
}

const int kFiles = 3000;

void GenerateCatalog()
{
    // The search's table of values is filled once afterwards (the schema step
    // takes the values over and makes the trigger again): much faster.
    Exec("drop trigger if exists insert_property;");
    std::mt19937 rng(41);
    GenerateFiles(kFiles, [&rng](CppSQLite3Statement& prop, int64_t file) {
        InsertFieldValues(prop, file, StatsFields(), rng);
    });
    InitDatabase();
}

const wxString kTable = TABLE_AFTER_STATIC_FILTER;

// What the tree shows and selects over the table.
struct Reading {
    bool counted = false;            // from FileProperty alone
    std::vector<std::string> lines;  // the export walk, depth and label
    std::vector<Ids> selected;       // each node's filter, in walk order
    std::vector<std::string> makes;  // each make's count and its scratch table's
};

Reading Read()
{
    TransactionLocker locker;
    Reading r;
    r.counted = HoldsEveryPropertyFile(kTable);
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    std::vector<StatsPtr> nodes;
    tree->Visit(kTable, 0, [&](int depth, Stats* node) {
        r.lines.push_back(std::to_string(depth) + " " + ToUtf8(node->GetLabel()));
        nodes.push_back(node->shared_from_this());
    });
    for (const StatsPtr& node : nodes) {
        if (auto make = std::dynamic_pointer_cast<StatsFieldMake>(node)) {
            for (const StatsPtr& child : make->children) {
                auto group = std::dynamic_pointer_cast<StatsFieldModelGroup>(child);
                if (!group)
                    continue;
                const TextValue& value = group->StatsFieldNested<TextValue>::value;
                r.makes.push_back(ToUtf8(value.ToStr()) + " " + std::to_string(group->count) + " " +
                                  std::to_string(make->StatsField<TextValue>::CountFilter(value, kTable)));
            }
        }
        if (const FilterPtr chain = node->CreateFilter()) {
            TempTable dst;
            chain->DoFilter(kTable, dst.GetName());
            r.selected.push_back(TableIds(dst.GetName()));
        }
    }
    return r;
}

// The same with the joins: a row of a field no node counts, for a file
// outside the table, keeps every statement on its join.
Reading ReadJoined()
{
    Exec("insert into FileProperty (fileId,typeId,value) values (-1,99,'x');");
    Reading r = Read();
    Exec("delete from FileProperty where fileId=-1;");
    EXPECT_FALSE(r.counted);
    return r;
}

bool HoldsInATransaction()
{
    TransactionLocker locker;
    return HoldsEveryPropertyFile(kTable);
}

void ExpectSameReadings(const char* scenario, bool counted)
{
    SCOPED_TRACE(scenario);
    const Reading joined = ReadJoined();
    const Reading r = Read();
    EXPECT_EQ(r.counted, counted);
    ASSERT_GT(joined.lines.size(), 300u);
    EXPECT_EQ(r.lines, joined.lines);
    EXPECT_EQ(r.selected, joined.selected);
    EXPECT_EQ(r.makes, joined.makes);
    for (const std::string& make : joined.makes) {
        // "<make> <count> <count from its scratch table>"
        const size_t last = make.rfind(' ');
        const size_t before = make.rfind(' ', last - 1);
        EXPECT_EQ(make.substr(before + 1, last - before - 1), make.substr(last + 1)) << make;
    }
    EXPECT_TRUE(LeftoverTempTables().empty());
}

class StatsEqualityTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        GenerateCatalog();
        Hawk::Instance()->SetFolders({1}, true);
        ASSERT_EQ(TableIds(kTable).size(), static_cast<size_t>(kFiles));
    }
    void TearDown() override
    {
        Hawk::Delete();
        CatalogTest::TearDown();
    }
    // The pipeline again over the catalog as it is now.
    static void Rerun() { Hawk::Instance()->SetFolders({1}, true); }
};

}  // namespace

TEST_F(StatsEqualityTest, TheWholeCatalogCountedFromItsIndexGivesWhatTheJoinsGive)
{
    EXPECT_FALSE(HoldsEveryPropertyFile(kTable)) << "outside a transaction nothing is known";
    ExpectSameReadings("every file", true);
}

TEST_F(StatsEqualityTest, GapsInTheFileIdsWithoutRowsKeepTheProof)
{
    Exec("delete from FileProperty where fileId in (1,5,6,7,100,1999) or fileId between 200 and 260;"
         "delete from FileInfo where id in (1,5,6,7,100,1999) or id between 200 and 260;");
    Rerun();
    ExpectSameReadings("gaps", true);
}

TEST_F(StatsEqualityTest, ARowOfAFileOutsideTheTableEndsTheProof)
{
    Exec("delete from FileProperty where fileId between 200 and 260;"
         "delete from FileInfo where id between 200 and 260;");
    Rerun();
    ASSERT_TRUE(HoldsInATransaction());
    // A row left by a file no longer catalogued, in a gap, below and above the table's ids.
    for (int64_t orphan : {230, 0, kFiles + 5}) {
        const std::string id = std::to_string(orphan);
        Exec("insert into FileProperty (fileId,typeId,value) values (" + id + ",39,'Canon'),(" + id + ",28,400);");
        ExpectSameReadings(("orphan " + id).c_str(), false);
        Exec("delete from FileProperty where fileId=" + id + ";");
    }
}

TEST_F(StatsEqualityTest, WithAFilterTheLargeTableIsJoined)
{
    // The files with a title: most of the catalog, not all.
    Hawk::Instance()->SetStaticFilter(FilterFieldStuff::Create("Title", 43));
    const size_t kept = TableIds(kTable).size();
    ASSERT_GT(kept, 1000u);
    ASSERT_FALSE(IsSmallWorkTable(kTable));
    ASSERT_LT(kept, static_cast<size_t>(kFiles));
    ExpectSameReadings("static filter", false);
}

TEST_F(StatsEqualityTest, TheProofIsMadeAgainAfterAnyChange)
{
    {
        TransactionLocker locker;
        ASSERT_TRUE(HoldsEveryPropertyFile(kTable));
        // This connection takes a file out of the table in the same transaction.
        Exec("delete from " + ToUtf8(kTable) + " where fileId=17;");
        EXPECT_FALSE(HoldsEveryPropertyFile(kTable));
        Exec("insert into " + ToUtf8(kTable) + " values (17);");
        EXPECT_TRUE(HoldsEveryPropertyFile(kTable));
    }
    // Another connection commits a new file with rows: the old table misses it.
    std::thread writer([] {
        Exec("insert into FileInfo (id,folderId,name,path) values (" + std::to_string(kFiles + 1) +
             ",2,'new.jpg','/f');"
             "insert into FileProperty (fileId,typeId,value) values (" + std::to_string(kFiles + 1) + ",39,'Canon');");
        DbPool::Instance()->Release(wxThread::GetCurrentId());
    });
    writer.join();
    EXPECT_FALSE(HoldsInATransaction());
    ExpectSameReadings("a file committed by another connection", false);
    Rerun();
    EXPECT_TRUE(HoldsInATransaction());
}
