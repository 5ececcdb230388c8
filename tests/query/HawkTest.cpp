// The query pipeline on a real catalog: folders (offline ones left out),
// search text and fields, static and dynamic filters, the sorted view, its
// containment of failures, and the query plans of its statements.
#include "../metadata/ValueTestUtil.h"
#include "QueryTestUtil.h"

#include <metadata/PropertyFields.h>
#include <query/FilterField.h>
#include <query/Hawk.h>
#include <support/TestSupport.h>

#include <map>

using namespace query_test;
using testing_support::LogCapture;

namespace {

using value_test::Val;

// Album /a with an online and an offline sub-folder (whose own sub-folder is
// online), an offline album /b and an album /c.
void LoadFolderFixture()
{
    // Files 11 and 12 are in /a and 13 is in /a/sub. File 14 is in offline /a/off, 15 is in online
    // /a/off/deep under it, 16 is in offline /b, and 17 and 18 are in /c. Titles (43) mix the case
    // of O'Brien, 47 holds keywords, and 46 and 21 hold further text.
    Exec(R"SQL(
insert into FolderList (id,name,fullName,parent,onLine) values
  (2,'a','/a',1,1),(3,'sub','/a/sub',2,1),(4,'off','/a/off',2,0),(5,'deep','/a/off/deep',4,1),
  (6,'b','/b',1,0),(7,'c','/c',1,1);
insert into FileInfo (id,folderId,name,path) values
  (11,2,'11.jpg','/a'),(12,2,'12.jpg','/a'),(13,3,'13.jpg','/a/sub'),(14,4,'14.jpg','/a/off'),
  (15,5,'15.jpg','/a/off/deep'),(16,6,'16.jpg','/b'),(17,7,'17.jpg','/c'),(18,7,'18.jpg','/c');
insert into FileProperty (fileId,typeId,value) values
  (11,43,'O''Brien at home'),(11,39,'Canon'),(11,28,100),(11,47,'trip:rome'),(11,47,'zoo'),(11,7,7),
  (12,39,'Nikon'),(12,46,'obrien'),(12,28,400),(12,47,'trip:oslo'),(12,7,7),
  (13,39,'Canon'),(13,28,1600),(13,21,'brien'),(13,7,12),
  (14,39,'Canon'),(15,39,'Canon'),(16,39,'Canon'),
  (17,39,'Canon'),(17,43,'x O''BRIEN y');
)SQL");
}

// Among online files, this keeps 11, 13 and 17.
FilterPtr CanonOnly()
{
    auto root = FilterArray::Create();
    FilterPtr make = FilterFieldGroup<TextValue>::Create("Make", 39);
    TextValue canon;
    canon.FromStr("Canon");
    make->children.push_back(FilterValue<TextValue>::Create(make.get(), canon));
    root->AddChild(make);
    return root;
}

// Going by the names of the date cases, the third and fourth flags leave the lower and upper end
// open. This range therefore keeps values of at least low: IsoFrom(400) keeps 1600 and drops 100.
FilterPtr IsoFrom(int low)
{
    using Range = ValueSegment<ValueInt>;
    auto root = FilterArray::Create();
    FilterPtr iso = FilterFieldSegment<Range>::Create("ISO", 28);
    iso->children.push_back(
        FilterValue<Range>::Create(iso.get(), Range(Val<ValueInt>(low), Val<ValueInt>(low), false, true)));
    root->AddChild(iso);
    return root;
}

// A filter whose database step fails.
class BrokenFilter : public Filter {
public:
    // Throwing from DoFilter makes the stage that runs this filter fail partway.
    void DoFilter(const wxString&, const wxString&) override
    {
        throw CppSQLite3Exception(SQLITE_ERROR, "broken filter");
    }
    // This filter never compares equal to any filter.
    bool IsEqual(const FilterPtr&) override { return false; }
};

class HawkTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        LoadFolderFixture();
    }
    void TearDown() override
    {
        Hawk::Delete();
        CatalogTest::TearDown();
    }
    // The instance is taken when the fixture is constructed, before SetUp runs, and TearDown
    // deletes it.
    Hawk& hawk = *Hawk::Instance();
};

using IdList = std::vector<int64_t>;

}  // namespace

TEST_F(HawkTest, StartsEmptyWithNothingToRecompute)
{
    EXPECT_TRUE(hawk.folderIds.empty());
    EXPECT_FALSE(hawk.recursive);
    EXPECT_TRUE(hawk.searchText.empty());
    EXPECT_TRUE(hawk.searchTypeIds.empty());
    EXPECT_FALSE(hawk.staticFilter);
    EXPECT_FALSE(hawk.dynamicFilter);
    EXPECT_FALSE(hawk.dirtyFolders || hawk.dirtySearchText || hawk.dirtySearchFields || hawk.dirtyStaticFilter ||
                 hawk.dirtyDynamicFilter);
    EXPECT_EQ(Hawk::Instance(), &hawk);
    // View index 0 is the filtered list, 1 is the marked list, and any other index has no table.
    EXPECT_EQ(Hawk::GetViewTable(0), "_ViewFiltered");
    EXPECT_EQ(Hawk::GetViewTable(1), "_ViewMarked");
    EXPECT_EQ(Hawk::GetViewTable(2), "");
}

TEST_F(HawkTest, FolderChoiceLeavesOutOfflineFoldersWithTheirSubtrees)
{
    struct Case {
        std::vector<int64_t> folders;
        bool recursive;
        Ids expected;
    };
    // File 15 is missing from the {1} recursive case although /a/off/deep is online, because its
    // parent /a/off is offline. The unknown folder 99 adds nothing, and the empty list gives no
    // files.
    const Case cases[] = {
        {{1}, true, Ids{11, 12, 13, 17, 18}},
        {{2}, false, Ids{11, 12}},
        {{2}, true, Ids{11, 12, 13}},
        {{4}, true, Ids{}},
        {{6}, true, Ids{}},
        {{99, 7}, false, Ids{17, 18}},
        {{3, 7}, false, Ids{13, 17, 18}},
        {{}, true, Ids{}},
    };
    for (const Case& c : cases) {
        hawk.SetFolders(c.folders, c.recursive);
        EXPECT_EQ(TableIds(TABLE_AFTER_FOLDER), c.expected);
        EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), c.expected);
        const IdList view = hawk.GetViewFiles(0, 0, true);
        EXPECT_EQ(Ids(view.begin(), view.end()), c.expected);
        EXPECT_EQ(view.size(), c.expected.size());
    }
    // Index 7 has no view table, so it also yields nothing.
    EXPECT_TRUE(hawk.GetViewFiles(0, 1, true).empty()) << "the marked list is never filled";
    EXPECT_TRUE(hawk.GetViewFiles(0, 7, true).empty());
    // The dirty flags record which stages the last run recomputed: the stage that was set and
    // every stage after it. A folder change marks all five.
    EXPECT_TRUE(hawk.dirtyFolders && hawk.dirtySearchText && hawk.dirtySearchFields && hawk.dirtyStaticFilter &&
                hawk.dirtyDynamicFilter);
}

TEST_F(HawkTest, SearchTextWithAQuoteCountsAndKeepsTheMatchingFiles)
{
    hawk.SetFolders({1}, true);
    hawk.SetSearchText("O'Brien");
    ASSERT_EQ(hawk.fieldCounts.size(), 1u);
    EXPECT_EQ(hawk.fieldCounts[0].typeId, 43);
    // Titles 'O''Brien at home' (11) and 'x O''BRIEN y' (17) match. File 12's 'obrien' lacks the
    // quote.
    EXPECT_EQ(hawk.fieldCounts[0].count, 2) << "LIKE ignores ASCII case";
    EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), (Ids{11, 17}));
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11, 17}));
    EXPECT_FALSE(hawk.dirtyFolders);
    EXPECT_TRUE(hawk.dirtySearchText);

    hawk.SetSearchText("brien");
    std::map<int, int> counts;
    for (const FieldCount& fc : hawk.fieldCounts)
        counts[fc.typeId] = fc.count;
    // File 13 has "brien" in 21, files 11 and 17 have it in 43, and file 12 has it in 46.
    EXPECT_EQ(counts, (std::map<int, int>{{21, 1}, {43, 2}, {46, 1}}));
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11, 12, 13, 17}));

    // Search fields: only values of the chosen fields.
    hawk.SetSearchFields({46, 21});
    EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), (Ids{12, 13}));
    // Only the search text stage fills fieldCounts, so a field change keeps the counts from
    // "brien".
    EXPECT_EQ(counts.size(), hawk.fieldCounts.size()) << "the counts are not recomputed";
    EXPECT_FALSE(hawk.dirtySearchText);
    hawk.SetSearchFields({43});
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11, 17}));
    hawk.SetSearchFields({});
    // An empty field list means no field restriction, which brings back all four matches.
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11, 12, 13, 17}));

    // Numbers are found through their text.
    hawk.SetSearchText("160");
    // File 13's type 28 value 1600 matches through its text.
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{13}));

    hawk.SetSearchText("");
    EXPECT_TRUE(hawk.fieldCounts.empty());
    // With no search text, the search stages copy the folder table unchanged.
    EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), TableIds(TABLE_AFTER_FOLDER));
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11, 12, 13, 17, 18}));
}

TEST_F(HawkTest, SearchTextPercentUnderscoreAndBackslashAreNoWildcards)
{
    // The C++ escape stores 'c:\dir' with a single backslash.
    Exec("insert into FileProperty (fileId,typeId,value) values"
         " (11,46,'50% off'),(12,46,'50x off'),(13,46,'a_b'),(17,46,'axb'),(18,46,'c:\\dir');");
    hawk.SetFolders({1}, true);
    // Each pattern matches only its literal text: "%" skips '50x off', "_" skips 'axb', and "\"
    // only finds file 18. Every match is in field 46.
    const std::pair<const char*, Ids> cases[] = {
        {"50%", Ids{11}}, {"%", Ids{11}}, {"a_b", Ids{13}}, {"_", Ids{13}}, {"c:\\d", Ids{18}}, {"\\", Ids{18}},
    };
    for (const auto& c : cases) {
        hawk.SetSearchText(c.first);
        EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), c.second) << c.first;
        ASSERT_EQ(hawk.fieldCounts.size(), 1u) << c.first;
        EXPECT_EQ(hawk.fieldCounts[0].count, 1) << c.first;
    }
}

TEST_F(HawkTest, StaticAndDynamicFiltersRecomputeOnlyTheirStages)
{
    hawk.SetFolders({1}, true);
    hawk.SetStaticFilter(CanonOnly());
    EXPECT_EQ(TableIds(TABLE_AFTER_STATIC_FILTER), (Ids{11, 13, 17}));
    EXPECT_EQ(TableIds(TABLE_AFTER_DYNAMIC_FILTER), (Ids{11, 13, 17}));
    EXPECT_TRUE(!hawk.dirtySearchFields && hawk.dirtyStaticFilter && hawk.dirtyDynamicFilter);

    hawk.SetDynamicFilter(IsoFrom(400));
    // Of 11 (100), 13 (1600) and 17 (no ISO), only 13 reaches 400.
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{13}));
    EXPECT_TRUE(!hawk.dirtyStaticFilter && hawk.dirtyDynamicFilter);

    // A new Canon file in /a: the earlier stages keep their tables until
    // their own choice changes.
    Exec("insert into FileInfo (id,folderId,name,path) values (19,2,'19.jpg','/a');"
         "insert into FileProperty (fileId,typeId,value) values (19,39,'Canon'),(19,28,3200);");
    // Only the dynamic stage reruns, so new file 19 is not yet in any table and the view shows 11
    // and 13.
    hawk.SetDynamicFilter(IsoFrom(100));
    EXPECT_EQ(TableIds(TABLE_AFTER_FOLDER), (Ids{11, 12, 13, 17, 18}));
    EXPECT_EQ(TableIds(TABLE_AFTER_SEARCH_FIELDS), (Ids{11, 12, 13, 17, 18}));
    EXPECT_EQ(TableIds(TABLE_AFTER_STATIC_FILTER), (Ids{11, 13, 17}));
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11, 13}));
    // Setting the same static filter again reruns only that stage and the ones after it, so the
    // stale folder table still lacks 19.
    hawk.SetStaticFilter(hawk.staticFilter);
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11, 13}));
    hawk.SetFolders({1}, true);
    // Rerunning the folder stage brings in 19 (Canon, 3200).
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11, 13, 19}));

    // Without filters every file passes.
    hawk.SetDynamicFilter(nullptr);
    hawk.SetStaticFilter(nullptr);
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11, 12, 13, 17, 18, 19}));
    // An empty root is a copy as well.
    hawk.SetStaticFilter(FilterArray::Create());
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11, 12, 13, 17, 18, 19}));
    // No temporary tables remain after these runs.
    EXPECT_TRUE(LeftoverTempTables().empty());
}

TEST_F(HawkTest, ViewFilesAreSortedWithFilesLackingTheFieldFirstOrLast)
{
    hawk.SetFolders({1}, true);
    // Files 17 and 18 have no type 28 value, so they come first ascending and last descending. The
    // others are ordered 11 (100), 12 (400), 13 (1600).
    EXPECT_EQ(hawk.GetViewFiles(28, 0, true), (IdList{17, 18, 11, 12, 13}));
    EXPECT_EQ(hawk.GetViewFiles(28, 0, false), (IdList{13, 12, 11, 17, 18}));
    // Several keywords: each file once, by its smallest keyword ascending and
    // by its largest descending.
    EXPECT_EQ(hawk.GetViewFiles(47, 0, true), (IdList{13, 17, 18, 12, 11}));
    EXPECT_EQ(hawk.GetViewFiles(47, 0, false), (IdList{11, 12, 13, 17, 18}));
    // A field no file has: ascending id order either way.
    EXPECT_EQ(hawk.GetViewFiles(45, 0, true), (IdList{11, 12, 13, 17, 18}));
    EXPECT_EQ(hawk.GetViewFiles(45, 0, false), (IdList{11, 12, 13, 17, 18}));
    IdList out{1, 2, 3};
    // The overload with an output list replaces its earlier contents.
    hawk.GetViewFiles(28, out, 0, true);
    EXPECT_EQ(out, (IdList{17, 18, 11, 12, 13}));
    EXPECT_TRUE(LeftoverTempTables().empty());
}

TEST_F(HawkTest, FailuresAreLoggedAndTheRunGoesOn)
{
    hawk.SetFolders({1}, true);
    LogCapture log;
    // A failing filter: the stage logs, the later stages still run.
    auto root = FilterArray::Create();
    root->children.push_back(std::make_shared<BrokenFilter>());
    EXPECT_NO_THROW(hawk.SetStaticFilter(root));
    // The failure is logged once with the exception's text and once with the name of the failing
    // stage.
    EXPECT_EQ(log.Count("broken filter", wxLOG_Error), 1);
    EXPECT_EQ(log.Count("Hawk::CreateTableAfterFilter", wxLOG_Error), 1);

    // A missing stage table: that stage fails, the others do their part.
    DropTable(TABLE_AFTER_SEARCH_FIELDS);
    EXPECT_NO_THROW(hawk.SetFolders({2}, false));
    EXPECT_GE(log.Count("Hawk::CreateTableAfterSearchFields", wxLOG_Error), 1);
    // The folder stage still wrote its own table even though the next stage failed.
    EXPECT_EQ(TableIds(TABLE_AFTER_FOLDER), (Ids{11, 12}));
    EXPECT_NO_THROW(hawk.SetSearchText("brien"));
    // The table is restored so that only the next dropped table fails.
    CreateTempTable(TABLE_AFTER_SEARCH_FIELDS);

    DropTable(TABLE_AFTER_FOLDER);
    EXPECT_NO_THROW(hawk.SetFolders({2}, false));
    EXPECT_GE(log.Count("Hawk::CreateTableFolders", wxLOG_Error), 1);
    EXPECT_GE(log.Count("Hawk::CreateTableAfterSearchText", wxLOG_Error), 1);
    // With the folder table gone, the "brien" search stage cannot count, so fieldCounts ends
    // empty.
    EXPECT_TRUE(hawk.fieldCounts.empty());
    DropTable(TABLE_VIEW_FILTERED);
    // Reading a missing view table returns an empty list and logs the error.
    EXPECT_TRUE(hawk.GetViewFiles(28, 0, true).empty());
    EXPECT_GE(log.Count("Hawk::GetViewFiles", wxLOG_Error), 1);
    EXPECT_TRUE(LeftoverTempTables().empty());
    EXPECT_FALSE(GetDb().inTransaction()) << "the run's transaction ended";
}

TEST_F(HawkTest, PipelineStatementsUseTheIndexesInsteadOfScanningTheCatalog)
{
    // Every kind of statement: folders, search fields, a static filter with
    // value, range, keyword, presence, make/model and "-" nodes, a dynamic
    // filter, and the sorted view.
    auto root = FilterArray::Create();
    FilterPtr make = FilterFieldGroup<TextValue>::Create("Make", 39);
    TextValue canon;
    canon.FromStr("Canon");
    make->children.push_back(FilterFieldGroupNested::Create(make.get(), canon));
    make->children.push_back(FilterValueNull::Create(make.get()));
    root->AddChild(make);
    FilterPtr keywords = FilterFieldKeyword::Create();
    keywords->children.push_back(FilterFieldKeywordNested::Create("trip", keywords.get(), 0));
    keywords->children.push_back(FilterValueNull::Create(keywords.get()));
    root->AddChild(keywords);
    FilterPtr title = FilterFieldStuff::Create("Title", 43);
    title->children.push_back(FilterValueNull::Create(title.get()));
    title->children.push_back(FilterValueStuff::Create(title.get()));
    root->AddChild(title);
    FilterPtr month = FilterFieldGroup<ValueMonth>::Create("Month", 7);
    month->children.push_back(FilterValue<ValueMonth>::Create(month.get(), Val<ValueMonth>(7)));
    root->AddChild(month);

    // The recorder captures every statement the pipeline runs from this point on.
    SqlRecorder rec;
    hawk.SetFolders({2}, true);
    hawk.SetStaticFilter(root);
    hawk.SetDynamicFilter(IsoFrom(100));
    // File 11 is the only file in /a that is Canon with the trip keyword, month 7 and an ISO of at
    // least 100.
    EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), (Ids{11}));
    hawk.GetViewFiles(28, 0, true);
    hawk.GetViewFiles(47, 0, false);
    hawk.SetSearchText("brien");
    hawk.SetSearchFields({46, 21});
    EXPECT_TRUE(LeftoverTempTables().empty());

    int checked = 0;
    int searches = 0;
    const std::vector<std::string> statements = rec.Statements();  // explaining records more
    for (const std::string& sql : statements) {
        // Only statements that read the catalog tables are checked, apart from inserts into
        // FileInfo and the one-row probe.
        const bool reads = sql.find("FileProperty") != std::string::npos || sql.find("FileInfo") != std::string::npos;
        // The catalog-size probe of the join choice reads one row.
        if (!reads || sql.rfind("insert into FileInfo", 0) == 0 || sql == "select max(id) from FileInfo;")
            continue;
        const std::string plan = QueryPlan(sql);
        // A work table joined to FileProperty drives the loop: the cost follows
        // the files viewed, not all rows of the type id in the catalog.
        if (sql.find("join FileProperty") != std::string::npos) {
            EXPECT_TRUE(FilePropertySeeksByFile(plan)) << sql << "\n" << plan;
        }
        if (sql.find(" like ") != std::string::npos) {
            // These statements are counted but not checked for a table scan.
            ++searches;  // the free-text search reads every value of the files viewed
            continue;
        }
        ++checked;
        EXPECT_EQ(plan.find("SCAN FileProperty"), std::string::npos) << sql << "\n" << plan;
        EXPECT_EQ(plan.find("SCAN FileInfo"), std::string::npos) << sql << "\n" << plan;
        // Every other reading statement must go through an index and scan neither catalog table.
        EXPECT_NE(plan.find("USING"), std::string::npos) << sql << "\n" << plan;
        if (sql.find("inner join FileInfo") != std::string::npos) {
            // A join to FileInfo must look up files by folder through the covering folderId index.
            EXPECT_NE(plan.find("SEARCH FileInfo USING COVERING INDEX idx_FileInfo_folderId (folderId=?)"),
                      std::string::npos)
                << sql << "\n" << plan;
        }
    }
    // The minimum counts catch a recording or a filter that quietly skips every statement.
    EXPECT_GE(checked, 10);
    EXPECT_GE(searches, 2);
}

// Scanned film photos: every date before 1970 is its own moment, in the sort,
// the year and a range of dates, and shows its own date; a date that cannot
// be read is no date, as before.
TEST_F(HawkTest, DatesBefore1970SortFilterAndShowAsTheirOwnMoments)
{
    // Film folder 8 holds files 21 to 25, kept apart from the files of the main fixture.
    Exec("insert into FolderList (id,name,fullName,parent,onLine) values (8,'film','/film',1,1);"
         "insert into FileInfo (id,folderId,name,path) values (21,8,'21.jpg','/film'),(22,8,'22.jpg','/film'),"
         "(23,8,'23.jpg','/film'),(24,8,'24.jpg','/film'),(25,8,'25.jpg','/film');");
    struct Photo {
        int64_t id;
        const char* taken;  // as the file holds it
        const char* shown;  // nullptr: no date
    };
    const Photo photos[] = {{21, "1969:12:31 23:59:58", "69-12-31 Wed 23:59:58"},
                            {22, "1950:06:01 12:00:00", "50-06-01 Thu 12:00:00"},
                            {23, "1900:01:01 00:00:00", "00-01-01 Mon 00:00:00"},
                            {24, "2012:06:26 14:05:09", "12-06-26 Tue 14:05:09"},
                            {25, "1965:13:45 25:00:00", nullptr}};
    for (const Photo& p : photos) {
        auto taken = MakeProperty<PropertyDateTimeOriginal>();
        taken->ReadExif(wxFileName(), TagValueMap{{TagKey("EXIF", "DateTimeOriginal"), p.taken}});
        taken->WriteDb(p.id);
        auto back = MakeProperty<PropertyDateTimeOriginal>();
        back->ReadDb(p.id);
        SCOPED_TRACE(p.taken);
        // Each date is written through EXIF and read back from the database. Only file 25 fails to
        // load.
        EXPECT_EQ(back->loaded, p.shown != nullptr);
        if (p.shown) {
            EXPECT_EQ(back->value->displayText, p.shown);
        }
    }

    hawk.SetFolders({8}, false);
    // Ascending by type 5: file 25 has no date and comes first, then 23 (1900), 22 (1950), 21
    // (1969) and 24 (2012). Dates before 1970 sort below later ones.
    EXPECT_EQ(hawk.GetViewFiles(5, 0, true), (IdList{25, 23, 22, 21, 24}));
    EXPECT_EQ(hawk.GetViewFiles(5, 0, false), (IdList{24, 21, 22, 23, 25}));

    using Range = ValueSegment<ValueInt>;
    // Seconds since 1970 of a local reading (all of them fit an int).
    const auto local = [](int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
        const wxDateTime t = PropertyValueDateTime::MakeLocal(year, month, day, hour, minute, second);
        // GetValue gives milliseconds since 1970 as a wxLongLong, so dividing by 1000 gives
        // seconds, which are negative before 1970.
        return Val<ValueInt>(static_cast<int>(t.GetValue().GetValue() / 1000));
    };
    struct Case {
        const char* name;
        FilterPtr field;
        Ids expected;
    };
    const auto years = [](std::initializer_list<int> values) {
        FilterPtr year = FilterFieldGroup<ValueInt>::Create("Year", 6);
        for (int y : values)
            year->children.push_back(FilterValue<ValueInt>::Create(year.get(), Val<ValueInt>(y)));
        return year;
    };
    const auto range = [](const Range& r) {
        FilterPtr taken = FilterFieldSegment<Range>::Create("Time Taken", 5);
        taken->children.push_back(FilterValue<Range>::Create(taken.get(), r));
        return taken;
    };
    // The 1950 to 1970 case keeps 22 and 21 but not 24. File 25, with no date, never matches.
    // Starting at 1969-12-31 23:59:59 drops file 21, which is one second earlier.
    const Case cases[] = {
        {"year 1950", years({1950}), Ids{22}},
        {"years 1900 and 1969", years({1900, 1969}), Ids{21, 23}},
        {"1950 to 1970", range(Range(local(1950, 1, 1), local(1970, 1, 1), false, false)), Ids{21, 22}},
        {"before 1950", range(Range(Val<ValueInt>(0), local(1950, 1, 1), true, false)), Ids{23}},
        {"from 1950-06-02", range(Range(local(1950, 6, 2), Val<ValueInt>(0), false, true)), Ids{21, 24}},
        {"from 1969-12-31 23:59:59",
         range(Range(local(1969, 12, 31, 23, 59, 59), Val<ValueInt>(0), false, true)),
         Ids{24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = FilterArray::Create();
        root->AddChild(c.field);
        // Each case replaces the static filter with a root that holds only its own field.
        hawk.SetStaticFilter(root);
        EXPECT_EQ(TableIds(TABLE_VIEW_FILTERED), c.expected);
    }
}
