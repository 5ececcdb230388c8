// The statistics must run on indexes: every statement that reads FileProperty
// during a refresh, an expansion, the export walk or a DoFilter is checked with
// EXPLAIN QUERY PLAN for a full scan of FileProperty.
#include "QueryTestUtil.h"

#include <query/StatsKeyword.h>
#include <query/StatsTree.h>

#include <string>
#include <vector>

using namespace query_test;

namespace {

void LoadFixture()
{
    Exec(R"SQL(
insert into FolderList (id,name,fullName,parent,onLine) values (2,'photos','/photos',1,1);
insert into FileInfo (id,folderId,name,path) values (1,2,'1.jpg','/photos'),(2,2,'2.jpg','/photos'),
  (3,2,'3.jpg','/photos');
insert into FileProperty (fileId,typeId,value) values
  (1,2,1048576),(1,3,0),(1,4,'JPEG'),(1,6,2020),(1,7,7),(1,27,0.066666666667),(1,28,100),(1,33,-0.5),
  (1,39,'Canon'),(1,40,'EOS 5D'),(1,43,'Trip'),(1,47,'Trip:Rome:Forum'),(1,47,'Trip:Oslo'),
  (2,2,5000000),(2,3,1),(2,26,4.0),(2,36,45.0),(2,39,'Canon'),(2,47,'Work'),(2,48,'1,2'),
  (3,39,'Nikon'),(3,40,'D750'),(3,42,'50mm');
)SQL");
}

class StatsPlanTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        LoadFixture();
        InsertTempData(TABLE_AFTER_STATIC_FILTER, {1, 2, 3});
    }
};

}  // namespace

TEST_F(StatsPlanTest, RefreshExpansionExportAndDoFilterUseIndexesOnly)
{
    const wxString table = TABLE_AFTER_STATIC_FILTER;
    SqlRecorder recorder;
    {
        // The export walk reads and counts every node of the tree.
        TransactionLocker locker;
        StatsTree::Create()->Visit(table, 0, [](int, Stats*) {});
    }
    {
        // The window: a refresh with Shooting, Camera, Make and a make expanded.
        TransactionLocker locker;
        std::shared_ptr<StatsTree> tree = StatsTree::Create();
        for (const StatsPtr& category : tree->children) {
            category->ReadDb(table);
            for (const StatsPtr& field : category->children) {
                field->UpdateCount(table);
                field->ReadDb(table);
                for (const StatsPtr& child : field->children) {
                    child->UpdateCount(table);
                    child->ReadDb(table);
                }
            }
        }
        // DoFilter of each kind of field.
        TempTable dst;
        const StatsPtr camera = tree->children[3];
        auto make = std::dynamic_pointer_cast<StatsFieldMake>(camera->children[0]);
        ASSERT_TRUE(make);
        make->DoFilter(stats_detail::ValueFromText<TextValue>("Canon"), table, dst.GetName());
        auto group = std::dynamic_pointer_cast<StatsFieldModelGroup>(make->children[1]);
        ASSERT_TRUE(group);
        group->DoFilter(stats_detail::ValueFromText<TextValue>("EOS 5D"), table, dst.GetName());
        auto shutter = std::dynamic_pointer_cast<StatsFieldShutterSpeed>(tree->children[2]->children[1]);
        ASSERT_TRUE(shutter);
        shutter->DoFilter(*StatsFieldShutterSpeed::BuildSegments().begin(), table, dst.GetName());
        const StatsPtr annotation = tree->children[4];
        auto keywords = std::dynamic_pointer_cast<StatsFieldKeyword>(annotation->children[4]);
        ASSERT_TRUE(keywords);
        keywords->DoFilter(stats_detail::ValueFromText<TextValue>("Trip"), table, dst.GetName());
        auto trip = std::dynamic_pointer_cast<StatsFieldKeywordNested>(keywords->children[1]);
        ASSERT_TRUE(trip);
        trip->ReadDb(table);
        trip->DoFilter(stats_detail::ValueFromText<TextValue>("Rome"), table, dst.GetName());
        trip->children[1]->ReadDb(table);
    }

    // Each kind of statement must have been seen and checked.
    struct Kind {
        const char* part;
        int seen;
    } kinds[] = {
        {"select count(*) from _AfterStaticFilter cross join FileProperty", 0},  // field counts and ranges
        {"select count(distinct fileId) from _AfterStaticFilter", 0},            // keyword count
        {"select value,count(*) from", 0},                                       // value lists
        {"and ( value>=", 0},                                                    // range counts
        {"token(value,':',0) as key", 0},                                        // keyword level 0
        {"token(value,':',1) as key", 0},                                        // keyword level 1
        {"token(value,':',2) as key", 0},                                        // keyword level 2
        {"typeId=39 and value='Canon'", 0},                                      // a make narrowed
        {"where typeId=40", 0},                                                  // models of a make
        {"where typeId=43", 0},                                                  // presence
        {"insert into", 0},                                                      // DoFilter
    };
    int checked = 0;
    for (const std::string& sql : recorder.Statements()) {
        if (sql.find("FileProperty") == std::string::npos || sql.rfind("explain", 0) == 0)
            continue;
        const std::string plan = QueryPlan(sql);
        EXPECT_EQ(plan.find("SCAN FileProperty"), std::string::npos) << sql << "\n" << plan;
        EXPECT_NE(plan.find("SEARCH FileProperty"), std::string::npos) << sql << "\n" << plan;
        if (sql.find("join FileProperty") != std::string::npos) {
            // The work table drives: cost follows the files counted.
            EXPECT_TRUE(FilePropertySeeksByFile(plan)) << sql << "\n" << plan;
        }
        if (sql.find(" as key") != std::string::npos && sql.find("token(value,':',0) as key") == std::string::npos) {
            // A nested level reads only the rows below its path.
            EXPECT_NE(plan.find("(fileId=? AND typeId=? AND value>? AND value<?)"), std::string::npos) << sql << "\n"
                                                                                                      << plan;
        }
        for (Kind& kind : kinds)
            if (sql.find(kind.part) != std::string::npos)
                ++kind.seen;
        ++checked;
    }
    for (const Kind& kind : kinds)
        EXPECT_GT(kind.seen, 0) << kind.part;
    EXPECT_GT(checked, 100);
}
