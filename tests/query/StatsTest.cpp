// The statistics tree on a real catalog: labels, value and range counts, the
// Make groups, keyword levels, presence fields, the export walk, and the
// filters the nodes make, which must select exactly the files they count.
#include "QueryTestUtil.h"

#include <catalog/Settings.h>
#include <query/StatsKeyword.h>
#include <query/StatsTree.h>
#include <support/TestSupport.h>

#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace query_test;
using testing_support::LogCapture;

namespace {

using Kids = std::vector<std::pair<std::string, int>>;

// Six files; numbers stored as numbers, as the metadata model binds them. A
// shutter speed of 1/15 s is stored at twelve decimals; several values lie
// exactly on a default range boundary.
void LoadStatsFixture()
{
    // File 5 has a FileInfo row but no property rows, so it falls in the "-" child of every field.
    // File 6 has a make and a model but no date. Traced through the tests below: File Type holds
    // files 1, 2 and 3. Make holds five files: Canon for 1 to 3, Nikon for 4 and 6. Key Words
    // holds every file but 5.
    Exec(R"SQL(
insert into FolderList (id,name,fullName,parent,onLine) values (2,'photos','/photos',1,1);
insert into FileInfo (id,folderId,name,path) values
  (1,2,'1.jpg','/photos'),(2,2,'2.jpg','/photos'),(3,2,'3.jpg','/photos'),
  (4,2,'4.jpg','/photos'),(5,2,'5.jpg','/photos'),(6,2,'6.jpg','/photos');
insert into FileProperty (fileId,typeId,value) values
  (1,2,1048575),(1,3,0),(1,4,'JPEG'),(1,6,2020),(1,7,7),(1,9,2),(1,10,14),(1,14,2021),(1,15,7),
  (1,26,2.8),(1,27,0.066666666667),(1,28,100),(1,33,-0.5),(1,36,45.0),(1,37,45.0),
  (1,39,'Canon'),(1,40,'EOS 5D'),(1,43,'Trip'),(1,47,'Trip:Rome'),(1,47,'Trip:Oslo'),
  (2,2,1048576),(2,3,1),(2,4,'JPEG'),(2,6,2020),(2,7,12),(2,26,4.0),(2,27,0.004),(2,28,400),(2,33,0),
  (2,39,'Canon'),(2,40,'EOS R'),(2,47,'Trip'),(2,21,'O''Brien'),(2,42,'50mm'),
  (3,2,20971520),(3,4,'jpeg'),(3,6,2019),(3,27,15),(3,28,3200),(3,39,'Canon'),(3,44,'Ann'),
  (3,47,'T_ip:Deep'),(3,47,'trip:rome'),
  (4,2,5000000),(4,14,2021),(4,39,'Nikon'),(4,47,'Work:Rome:Colosseum'),
  (6,39,'Nikon'),(6,40,'D750'),(6,43,'x'),(6,47,':lead'),(6,47,'O''Neil:it''s'),(6,48,'1,2');
)SQL");
}

// A node's bare name as UTF-8, without the padding and count that GetLabel adds; the tests find
// children by it.
std::string Name(const Stats& node) { return ToUtf8(node.name); }

// Pairs each direct child's name with its count, in the order the node keeps its children, so one
// comparison checks the names, the counts and their order together.
Kids ChildCounts(const StatsPtr& node)
{
    Kids kids;
    for (const StatsPtr& c : node->children)
        kids.emplace_back(Name(*c), c->count);
    return kids;
}

// Finds a direct child by exact name. On a miss it records a non-fatal failure and returns
// nullptr, so Open stops and the caller's ASSERT_TRUE ends the test rather than dereferencing
// null.
StatsPtr ChildNamed(const StatsPtr& node, const std::string& name)
{
    for (const StatsPtr& c : node->children)
        if (Name(*c) == name)
            return c;
    ADD_FAILURE() << "no child '" << name << "' below '" << Name(*node) << "'";
    return nullptr;
}

// What the statistics window does when an item is expanded: read the node,
// then count each child.
void Expand(const StatsPtr& node, const wxString& table)
{
    // ReadDb rebuilds the node's children from the table; each child then counts its own files
    // over the same table.
    node->ReadDb(table);
    for (const StatsPtr& c : node->children)
        c->UpdateCount(table);
}

// Expands the root and each node along the path; returns the last one, expanded.
StatsPtr Open(const StatsPtr& root, std::initializer_list<std::string> path, const wxString& table)
{
    // The root is expanded too, so a path such as {"File", "Software"} reads the tree, then the
    // File category, then the Software field. An empty path returns the root, expanded.
    StatsPtr node = root;
    Expand(node, table);
    for (const std::string& name : path) {
        node = ChildNamed(node, name);
        // The missing name was already reported by ChildNamed.
        if (!node)
            return nullptr;
        Expand(node, table);
    }
    return node;
}

// The export walk: depth TABs, the label, a line end.
wxString Export(const StatsPtr& root, const wxString& table)
{
    wxString text;
    // The walk reads and counts each node it passes, inside one transaction as in the other walks.
    TransactionLocker locker;
    root->Visit(table, 0, [&text](int depth, Stats* node) {
        // A node at depth 2 gives two TABs and then its label, e.g. "\t\tMake (2)".
        text += wxString('\t', static_cast<size_t>(depth)) + node->GetLabel() + "\n";
    });
    return text;
}

// The files a filter chain selects from the table, applied as the pipeline does.
Ids Selected(const FilterPtr& chain, const wxString& table)
{
    // The chain goes under a FilterArray root, as in the pipeline, so AddChild's merging applies
    // before DoFilter writes the selection to a temporary table.
    FilterPtr root = FilterArray::Create();
    root->AddChild(chain);
    TempTable out;
    root->DoFilter(table, out.GetName());
    return TableIds(out.GetName());
}

// The kinds of a chain from the top, by filter class, with the node names.
std::string Describe(const FilterPtr& chain)
{
    std::string text;
    // Follows only the first child at each level, so a merged chain with two branches shows just
    // its first path.
    for (FilterPtr node = chain; node; node = node->GetFirstChild()) {
        Filter* f = node.get();
        const char* kind = "value";
        // The first matching cast wins, so this order decides the kind of a filter that matches
        // more than one class. A filter matching none stays "value".
        if (dynamic_cast<FilterValueNull*>(f))
            kind = "null";
        else if (dynamic_cast<FilterValueStuff*>(f))
            kind = "stuff";
        else if (dynamic_cast<FilterFieldKeywordNested*>(f))
            kind = "level";
        else if (dynamic_cast<FilterFieldKeyword*>(f))
            kind = "keywords";
        else if (dynamic_cast<FilterFieldStuff*>(f))
            kind = "presence";
        else if (dynamic_cast<FilterFieldGroupNested*>(f))
            kind = "makegroup";
        else if (dynamic_cast<FilterFieldGroup<TextValue>*>(f) || dynamic_cast<FilterFieldGroup<ValueInt>*>(f) ||
                 dynamic_cast<FilterFieldGroup<ValueBool>*>(f))
            kind = "group";
        else if (dynamic_cast<FilterFieldSegment<ValueSegment<ValueFraction>>*>(f))
            kind = "segment";
        if (!text.empty())
            text += " > ";
        // Each level appears as kind:name, e.g. "group:Make > makegroup:Canon > value:EOS 5D".
        text += std::string(kind) + ":" + ToUtf8(f->name);
    }
    return text;
}

// Each test gets a new catalog holding the six-file fixture and a table of all its file ids.
class StatsTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        LoadStatsFixture();
        // The table holds all six files, file 5 included, so every "-" count below counts file 5.
        table = std::make_unique<IdTable>(AllFiles());
    }
    void TearDown() override
    {
        // The id table is released before the catalog is torn down.
        table.reset();
        CatalogTest::TearDown();
    }
    const wxString& Table() const { return table->Name(); }

    std::unique_ptr<IdTable> table;
};

}  // namespace

TEST_F(StatsTest, TreeHasTheFixedShapeAndUnpaddedCategoryLabels)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    // The root's label is its plain name, with no count.
    EXPECT_EQ(tree->GetLabel(), "Stats");
    EXPECT_FALSE(tree->GetParent());
    // A new tree already has its five categories, each at count 0, before anything is read.
    EXPECT_EQ(ChildCounts(tree),
              (Kids{{"File", 0}, {"Picture", 0}, {"Shooting", 0}, {"Camera", 0}, {"Annotation", 0}}));
    for (const StatsPtr& category : tree->children) {
        // Categories show no count, so the label equals the name.
        EXPECT_EQ(category->GetLabel(), category->name);
        EXPECT_EQ(category->GetParent(), tree);
        // Neither a category nor the root gives a filter, and UpdateCount keeps a category at 0.
        // Only fields and the nodes below them select files.
        EXPECT_FALSE(category->CreateFilter());
        EXPECT_EQ(category->UpdateCount(Table()), 0);
    }
    EXPECT_FALSE(tree->CreateFilter());

    auto names = [](const StatsPtr& node) {
        std::vector<std::string> out;
        for (const StatsPtr& c : node->children)
            out.push_back(Name(*c));
        return out;
    };
    const StatsPtr file = ChildNamed(tree, "File");
    EXPECT_EQ(names(file), (std::vector<std::string>{"File Size", "Readonly", "File Type", "Time Taken",
                                                     "Time Modified", "Software"}));
    // Both date fields have the same five parts.
    const std::vector<std::string> dateParts{"Year", "Month", "Day", "Weekday", "Hour"};
    EXPECT_EQ(names(ChildNamed(file, "Time Taken")), dateParts);
    EXPECT_EQ(names(ChildNamed(file, "Time Modified")), dateParts);
    EXPECT_TRUE(ChildNamed(file, "Time Taken")->HasChildren());
    EXPECT_EQ(names(ChildNamed(tree, "Picture")), (std::vector<std::string>{"Quality", "Style"}));
    EXPECT_EQ(names(ChildNamed(tree, "Shooting")),
              (std::vector<std::string>{"Aperture", "Shutter Speed", "ISO", "White Balance", "Flash",
                                        "Exposure program", "Exposure Mode", "Exposure Compensation", "Metering Mode",
                                        "Focus Mode", "Focal Length", "Focal Length 35mm", "Camera Orientation"}));
    EXPECT_EQ(names(ChildNamed(tree, "Camera")), (std::vector<std::string>{"Make", "Lens"}));
    EXPECT_EQ(names(ChildNamed(tree, "Annotation")),
              (std::vector<std::string>{"Title", "Author", "Copyright", "Comment", "Key Words", "GPS Position"}));

    // Fields are expandable before they are read.
    for (const StatsPtr& field : ChildNamed(tree, "Shooting")->children) {
        // HasChildren is true while children is still empty, so the window can show an expander
        // before ReadDb runs.
        EXPECT_TRUE(field->HasChildren());
        EXPECT_TRUE(field->children.empty());
    }
}

TEST_F(StatsTest, LabelsAlignTheCountsOfSiblings)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    const StatsPtr shooting = ChildNamed(tree, "Shooting");
    // The widest name among Shooting's thirteen fields sets the width that every sibling's label
    // is padded to.
    EXPECT_EQ(shooting->GetMaxChildNameWidth(), 21);  // "Exposure Compensation"
    const StatsPtr iso = ChildNamed(shooting, "ISO");
    iso->count = 12;
    // "ISO" is 3 wide; 18 spaces bring it to 21, then a space and the count in brackets follow.
    EXPECT_EQ(iso->GetLabel(), "ISO" + wxString(' ', 18) + " (12)");
    // The widest sibling gets no padding, only " (0)".
    EXPECT_EQ(ChildNamed(shooting, "Exposure Compensation")->GetLabel(), "Exposure Compensation (0)");
    // The date sub-categories take part in the width under File.
    const StatsPtr file = ChildNamed(tree, "File");
    // Time Modified (13) is wider than File Size (9), so the date sub-categories set the width for
    // all of File's children.
    EXPECT_EQ(file->GetMaxChildNameWidth(), 13);  // "Time Modified"
    // Readonly is 8 wide; 5 spaces make 13.
    EXPECT_EQ(ChildNamed(file, "Readonly")->GetLabel(), "Readonly" + wxString(' ', 5) + " (0)");
}

TEST_F(StatsTest, LabelsArePaddedByDisplayWidth)
{
    // Combining marks, wide CJK, a zero-width space and a control character.
    Exec(R"SQL(
insert into FileProperty (fileId,typeId,value) values
  (4,4,'TIFF-EP'),(5,4,'中文'),(6,4,'Cafe' || char(769)),(5,21,'a' || char(8203) || 'b'),
  (6,21,'x' || char(9) || 'y'),(4,21,'Longer'),(1,21,'中');
)SQL");
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    const StatsPtr type = Open(tree, {"File", "File Type"}, Table());
    ASSERT_TRUE(type);
    auto label = [&](const std::string& name) { return ToUtf8(ChildNamed(type, name)->GetLabel()); };
    // The inserted rows give every file a type, so "-" counts 0, and TIFF-EP, the widest value,
    // sets the width at 7.
    EXPECT_EQ(type->GetMaxChildNameWidth(), 7);
    EXPECT_EQ(label("-"), "-       (0)");
    EXPECT_EQ(label("JPEG"), "JPEG    (2)");
    EXPECT_EQ(label("TIFF-EP"), "TIFF-EP (1)");
    EXPECT_EQ(label("jpeg"), "jpeg    (1)");
    // Each CJK character takes two columns, so 中文 is 4 wide and gets the same 3 spaces plus
    // separator as JPEG.
    EXPECT_EQ(label("中文"), "中文    (1)");
    // The combining accent adds no width, so Cafe plus the accent is padded like a four-letter
    // word.
    EXPECT_EQ(label("Cafe\xCC\x81"), "Cafe\xCC\x81    (1)");

    const StatsPtr software = Open(tree, {"File", "Software"}, Table());
    ASSERT_TRUE(software);
    auto sw = [&](const std::string& name) { return ToUtf8(ChildNamed(software, name)->GetLabel()); };
    // The TAB makes its width -1: it never raises the siblings' width, and its
    // own label gets one space more than the widest sibling.
    EXPECT_EQ(software->GetMaxChildNameWidth(), 7);  // "O'Brien"
    // A width of -1 against a sibling width of 7 gives 7 - (-1) = 8 spaces.
    EXPECT_EQ(sw("x\ty"), "x\ty" + std::string(8, ' ') + " (1)");
    // The zero-width space counts nothing, so a and b make 2, padded by 5.
    EXPECT_EQ(sw("a\u200Bb"), "a\u200Bb" + std::string(5, ' ') + " (1)");
    EXPECT_EQ(sw("中"), "中" + std::string(5, ' ') + " (1)");
    EXPECT_EQ(sw("O'Brien"), "O'Brien (1)");
}

TEST_F(StatsTest, GroupedFieldsCountFilesPerStoredValue)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    const StatsPtr type = Open(tree, {"File", "File Type"}, Table());
    ASSERT_TRUE(type);
    // The field's count is the number of files with any value: files 1, 2 and 3.
    EXPECT_EQ(type->count, 3);
    // Letter case makes two values; "-" is the rest of the table.
    EXPECT_EQ(ChildCounts(type), (Kids{{"-", 3}, {"JPEG", 2}, {"jpeg", 1}}));
    // A plain value node such as JPEG is a leaf.
    EXPECT_FALSE(type->children[1]->HasChildren());

    // Readonly stores 0 and 1 but shows false and true. Only files 1 and 2 have it, so "-" holds
    // four.
    EXPECT_EQ(ChildCounts(Open(tree, {"File", "Readonly"}, Table())), (Kids{{"-", 4}, {"false", 1}, {"true", 1}}));
    // Files 1 and 2 were taken in 2020 and file 3 in 2019; files 4, 5 and 6 are "-".
    EXPECT_EQ(ChildCounts(Open(tree, {"File", "Time Taken", "Year"}, Table())),
              (Kids{{"-", 3}, {"2019", 1}, {"2020", 2}}));
    // Months sort by their stored number, 7 before 12, and show as month names.
    EXPECT_EQ(ChildCounts(Open(tree, {"File", "Time Taken", "Month"}, Table())),
              (Kids{{"-", 4}, {"Jul", 1}, {"Dec", 1}}));
    EXPECT_EQ(ChildCounts(Open(tree, {"File", "Time Taken", "Weekday"}, Table())), (Kids{{"-", 5}, {"Tue", 1}}));
    EXPECT_EQ(ChildCounts(Open(tree, {"File", "Time Taken", "Hour"}, Table())), (Kids{{"-", 5}, {"14:00", 1}}));
    // Time Modified reads its own type: 2021 for files 1 and 4.
    EXPECT_EQ(ChildCounts(Open(tree, {"File", "Time Modified", "Year"}, Table())), (Kids{{"-", 4}, {"2021", 2}}));
    EXPECT_EQ(ChildCounts(Open(tree, {"File", "Software"}, Table())), (Kids{{"-", 5}, {"O'Brien", 1}}));

    // A field no file has: "-" counts every file, no value children.
    EXPECT_EQ(ChildCounts(Open(tree, {"Picture", "Quality"}, Table())), (Kids{{"-", 6}}));

    // Over another table the counts follow that table.
    IdTable some(Ids{1, 3, 5});
    // The same field node is read again over {1, 3, 5}: its children are rebuilt with one file
    // each, file 5 going to "-".
    const StatsPtr again = Open(tree, {"File", "File Type"}, some.Name());
    EXPECT_EQ(ChildCounts(again), (Kids{{"-", 1}, {"JPEG", 1}, {"jpeg", 1}}));
}

TEST_F(StatsTest, RangedFieldsCountEveryDefaultRangeAndValuesOnABoundaryStartTheirRange)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    const StatsPtr size = Open(tree, {"File", "File Size"}, Table());
    ASSERT_TRUE(size);
    // Files 1 to 4 have a size, and files 5 and 6 make the 2 of "-". File 4's 5000000 is below 5
    // MiB (5242880), so it lands in 2MB ~ 5MB.
    EXPECT_EQ(size->count, 4);
    // 1048576 lies exactly on the 1 MiB boundary, 20971520 on the 20 MiB one.
    EXPECT_EQ(ChildCounts(size), (Kids{{"-", 2},
                                       {" ~ 1MB", 1},
                                       {"1MB ~ 2MB", 1},
                                       {"2MB ~ 5MB", 1},
                                       {"5MB ~ 10MB", 0},
                                       {"10MB ~ 20MB", 0},
                                       {"20MB ~ ", 1}}));

    // 1/15 s stored at twelve decimals and 1/250 s exactly on their boundaries.
    const Kids shutter{
        {"-", 3},           {" ~ 1/4000", 0},  {"1/4000 ~ 1/1000", 0}, {"1/1000 ~ 1/250", 0}, {"1/250 ~ 1/60", 1},
        {"1/60 ~ 1/15", 0}, {"1/15 ~ 1/4", 1}, {"1/4 ~ 1", 0},         {"1 ~ 4", 0},          {"4 ~ 15", 0},
        {"15 ~ ", 1}};
    // 0.066666666667 lies just above 1/15 and so inside 1/15 ~ 1/4. 0.004 starts the 1/250 range,
    // and file 3's 15 s starts the open top range.
    EXPECT_EQ(ChildCounts(Open(tree, {"Shooting", "Shutter Speed"}, Table())), shutter);
    const Kids iso{{"-", 3},          {" ~ 100", 0},      {"100 ~ 200", 1},   {"200 ~ 400", 0},    {"400 ~ 800", 1},
                   {"800 ~ 1600", 0}, {"1600 ~ 3200", 0}, {"3200 ~ 6400", 1}, {"6400 ~ 12800", 0}, {"12800 ~ ", 0}};
    // ISO 100, 400 and 3200 each start their range; file 2's 400 is not counted in 200 ~ 400.
    EXPECT_EQ(ChildCounts(Open(tree, {"Shooting", "ISO"}, Table())), iso);

    // Returns only the children's counts in order, "-" first, for fields whose range labels are
    // not spelled out here.
    auto counts = [&](std::initializer_list<std::string> path) {
        std::vector<int> out;
        for (const StatsPtr& c : Open(tree, path, Table())->children)
            out.push_back(c->count);
        return out;
    };
    // -0.5 and 0 on their boundaries; apertures 2.8 and 4.0; focal length 45.
    EXPECT_EQ(counts({"Shooting", "Exposure Compensation"}), (std::vector<int>{4, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
    // "-" holds files 3 to 6, and 2.8 and 4.0 fall in the second and third ranges.
    EXPECT_EQ(counts({"Shooting", "Aperture"}), (std::vector<int>{4, 0, 1, 1, 0, 0, 0}));
    // Only file 1 has a focal length, 45, in both fields; every other file is "-".
    EXPECT_EQ(counts({"Shooting", "Focal Length"}), (std::vector<int>{5, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(counts({"Shooting", "Focal Length 35mm"}), (std::vector<int>{5, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(StatsTest, RangesComeFromTheConfiguredBoundariesAtEveryRead)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    const StatsPtr iso = Open(tree, {"Shooting", "ISO"}, Table());
    ASSERT_TRUE(iso);
    // Nine default ISO ranges plus "-".
    EXPECT_EQ(iso->children.size(), 10u);

    // One boundary: below it, and it and more.
    WriteConfigLong("/preferences/segments/Iso/count", 1);
    WriteConfigString("/preferences/segments/Iso/value0", "400");
    const auto segments = StatsFieldIso::BuildSegments();
    ASSERT_EQ(segments.size(), 2u);
    // With one boundary, the low segment is open below and the high one is open above.
    EXPECT_TRUE(segments.begin()->openLow);
    EXPECT_FALSE(segments.begin()->openHigh);
    EXPECT_FALSE(segments.rbegin()->openLow);
    EXPECT_TRUE(segments.rbegin()->openHigh);
    // On the re-read, file 1's 100 lies below 400, file 2's 400 and file 3's 3200 are at or above
    // it, and files 4 to 6 stay "-".
    iso->ReadDb(Table());
    EXPECT_EQ(ChildCounts(iso), (Kids{{"-", 3}, {" ~ 400", 1}, {"400 ~ ", 2}}));

    // The file-size defaults: six ranges, each next one starting where the last ended.
    const auto sizes = StatsFieldFileSize::BuildSegments();
    ASSERT_EQ(sizes.size(), 6u);
    auto it = sizes.begin();
    // Each segment's high equals the next one's low. Since a boundary value goes to the range it
    // starts, no value falls between two ranges or into both.
    for (auto next = std::next(it); next != sizes.end(); ++it, ++next)
        EXPECT_EQ(it->high.ToVal(), next->low.ToVal());
    // The first default boundary is 1 MiB, 1048576 bytes.
    EXPECT_EQ(sizes.begin()->high.ToVal(), 1048576u);
}

TEST_F(StatsTest, DoFilterCopiesTheFilesOfOneValueOrRange)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    TempTable dst;
    // Each run first puts a stray id 999 into dst; its absence afterwards shows that DoFilter
    // replaces dst's content rather than adding to it.
    auto run = [&](const std::function<void()>& doFilter) {
        InsertTempData(dst.GetName(), {999});  // emptied first
        doFilter();
        return TableIds(dst.GetName());
    };

    // The cast fails, and the ASSERT stops the test, unless Software is a StatsFieldText.
    auto software = std::dynamic_pointer_cast<StatsFieldText>(Open(tree, {"File", "Software"}, Table()));
    ASSERT_TRUE(software);
    EXPECT_EQ(
        run([&] { software->DoFilter(stats_detail::ValueFromText<TextValue>("O'Brien"), Table(), dst.GetName()); }),
        (Ids{2}));
    // A value no file has leaves dst empty.
    EXPECT_EQ(run([&] { software->DoFilter(stats_detail::ValueFromText<TextValue>("none"), Table(), dst.GetName()); }),
              Ids{});

    auto readonly = std::dynamic_pointer_cast<StatsFieldReadonly>(Open(tree, {"File", "Readonly"}, Table()));
    ASSERT_TRUE(readonly);
    // true matches file 2's stored 1.
    ValueBool yes;
    yes.FromVal(true);
    EXPECT_EQ(run([&] { readonly->DoFilter(yes, Table(), dst.GetName()); }), (Ids{2}));

    // The range starting at 1/15 holds the value stored at twelve decimals; the next one up does not.
    auto shutter =
        std::dynamic_pointer_cast<StatsFieldShutterSpeed>(Open(tree, {"Shooting", "Shutter Speed"}, Table()));
    ASSERT_TRUE(shutter);
    // Both nodes come from the tree, so DoFilter gets the same segment values the counts used.
    auto fifteenth =
        std::dynamic_pointer_cast<StatsValue<ValueSegment<ValueFraction>>>(ChildNamed(shutter, "1/15 ~ 1/4"));
    auto quarter = std::dynamic_pointer_cast<StatsValue<ValueSegment<ValueFraction>>>(ChildNamed(shutter, "1/4 ~ 1"));
    ASSERT_TRUE(fifteenth && quarter);
    // File 1's 0.066666666667 is just above 1/15, so it is inside this range and below 1/4.
    EXPECT_EQ(run([&] { shutter->DoFilter(fifteenth->value, Table(), dst.GetName()); }), (Ids{1}));
    EXPECT_EQ(run([&] { shutter->DoFilter(quarter->value, Table(), dst.GetName()); }), Ids{});

    // Only the source's files.
    IdTable some(Ids{2, 3});
    // With {2, 3} as source, only those files can come out. File 2 is readonly, while file 1, the
    // only one in the 1/15 range, is not in the source.
    EXPECT_EQ(run([&] { readonly->DoFilter(yes, some.Name(), dst.GetName()); }), (Ids{2}));
    EXPECT_EQ(run([&] { shutter->DoFilter(fifteenth->value, some.Name(), dst.GetName()); }), Ids{});
}

TEST_F(StatsTest, MakeGroupsCountTheirModelsAndTheFilesWithoutOne)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    const StatsPtr make = Open(tree, {"Camera", "Make"}, Table());
    ASSERT_TRUE(make);
    // Five files have a make; file 5 is "-".
    EXPECT_EQ(make->count, 5);
    // Each make counts all its files, the same files its filter selects.
    EXPECT_EQ(ChildCounts(make), (Kids{{"-", 1}, {"Canon", 3}, {"Nikon", 2}}));
    const StatsPtr canon = ChildNamed(make, "Canon");
    // A make, unlike a plain value, has children: its models.
    EXPECT_TRUE(canon->HasChildren());
    EXPECT_EQ(canon->GetParent(), make);

    // File 3 is a Canon without a model, hence "-" 1 under Canon.
    Expand(canon, Table());
    EXPECT_EQ(ChildCounts(canon), (Kids{{"-", 1}, {"EOS 5D", 1}, {"EOS R", 1}}));
    EXPECT_FALSE(canon->children[1]->HasChildren());
    const StatsPtr nikon = ChildNamed(make, "Nikon");
    Expand(nikon, Table());
    EXPECT_EQ(ChildCounts(nikon), (Kids{{"-", 1}, {"D750", 1}}));

    // A make none of whose files has a model: its only child is "-".
    Exec("delete from FileProperty where fileId=6 and typeId=40;");
    // Deleting file 6's model leaves Nikon with two files, which UpdateCount counts again. Only
    // ReadDb drops D750 and moves both Nikon files to "-".
    nikon->UpdateCount(Table());
    EXPECT_EQ(nikon->count, 2);
    nikon->ReadDb(Table());
    EXPECT_EQ(ChildCounts(nikon), (Kids{{"-", 2}}));

    // A model's chain has three levels; two models of one make merge below one group.
    const FilterPtr model = canon->children[1]->CreateFilter();
    EXPECT_EQ(Describe(model), "group:Make > makegroup:Canon > value:EOS 5D");
    FilterPtr root = FilterArray::Create();
    EXPECT_TRUE(root->AddChild(model));
    // The second model's chain merges into the existing Make and Canon levels, so the root keeps
    // one child, with one grandchild holding both values.
    EXPECT_TRUE(root->AddChild(canon->children[2]->CreateFilter()));
    ASSERT_EQ(root->children.size(), 1u);
    ASSERT_EQ(root->children[0]->children.size(), 1u);
    EXPECT_EQ(root->children[0]->children[0]->children.size(), 2u);
    // The merged chain selects the files of either model: 1 (EOS 5D) and 2 (EOS R).
    EXPECT_EQ(Selected(root->children[0], Table()), (Ids{1, 2}));

    // DoFilter of a group narrows to its make first.
    auto group = std::dynamic_pointer_cast<StatsFieldModelGroup>(canon);
    ASSERT_TRUE(group);
    TempTable dst;
    // No Canon file has D750, and file 6's D750 row was deleted above.
    group->DoFilter(stats_detail::ValueFromText<TextValue>("D750"), Table(), dst.GetName());
    EXPECT_EQ(TableIds(dst.GetName()), Ids{});
    // EOS R belongs only to file 2.
    group->DoFilter(stats_detail::ValueFromText<TextValue>("EOS R"), Table(), dst.GetName());
    EXPECT_EQ(TableIds(dst.GetName()), (Ids{2}));
    // The counts and filters above dropped every temporary table they made.
    EXPECT_EQ(LeftoverTempTables().size(), 2u) << "only dst and the fixture's table remain";
}

TEST_F(StatsTest, KeywordLevelsCountFilesByExactPathComponents)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    const StatsPtr keywords = Open(tree, {"Annotation", "Key Words"}, Table());
    ASSERT_TRUE(keywords);
    // Five files have at least one keyword, and each counts once however many keywords it has.
    EXPECT_EQ(keywords->count, 5);
    // Trip:Rome and Trip:Oslo in file 1 count that file once under Trip; an
    // empty first component, a quote, and letter case make their own nodes.
    EXPECT_EQ(ChildCounts(keywords),
              (Kids{{"-", 1}, {"", 1}, {"O'Neil", 1}, {"T_ip", 1}, {"Trip", 2}, {"Work", 1}, {"trip", 1}}));
    // Each top-level component here has a deeper row, and each such node reports children; "-" is
    // a leaf.
    for (size_t i = 1; i < keywords->children.size(); ++i)
        EXPECT_TRUE(keywords->children[i]->HasChildren()) << Name(*keywords->children[i]);
    EXPECT_FALSE(keywords->children[0]->HasChildren());

    // Neither "trip:rome" (case) nor "T_ip:Deep" (an underscore is no wildcard) lies below Trip.
    const StatsPtr trip = ChildNamed(keywords, "Trip");
    // Only rows starting with exactly "Trip:" are read, so file 2's bare Trip adds no child.
    Expand(trip, Table());
    EXPECT_EQ(ChildCounts(trip), (Kids{{"Oslo", 1}, {"Rome", 1}}));
    EXPECT_FALSE(trip->children[0]->HasChildren());
    // A level node's count is set when its parent reads it. Its UpdateCount returns 0 and leaves
    // the count at 1.
    EXPECT_EQ(trip->children[1]->UpdateCount(Table()), 0);
    EXPECT_EQ(trip->children[1]->count, 1);

    const StatsPtr tip = ChildNamed(keywords, "T_ip");
    Expand(tip, Table());
    // T_ip:Deep is found under its own node; the underscore is matched literally.
    EXPECT_EQ(ChildCounts(tip), (Kids{{"Deep", 1}}));

    const StatsPtr rome = ChildNamed(Open(tree, {"Annotation", "Key Words", "Work"}, Table()), "Rome");
    ASSERT_TRUE(rome);
    EXPECT_TRUE(rome->HasChildren());
    auto nested = std::dynamic_pointer_cast<StatsFieldKeywordNested>(rome);
    ASSERT_TRUE(nested);
    // Level 1 is the second component. The prefix holds the path down to and including it, with
    // the delimiter after each part.
    EXPECT_EQ(nested->level, 1);
    EXPECT_EQ(nested->GetPrefix(), "Work:Rome:");
    Expand(rome, Table());
    EXPECT_EQ(ChildCounts(rome), (Kids{{"Colosseum", 1}}));

    // An empty first component is a node like any other: ":lead" gives "" with the child lead.
    Expand(ChildNamed(keywords, ""), Table());
    EXPECT_EQ(ChildCounts(ChildNamed(keywords, "")), (Kids{{"lead", 1}}));
    const StatsPtr neil = ChildNamed(keywords, "O'Neil");
    Expand(neil, Table());
    // Quotes in the stored text reach the names unchanged.
    EXPECT_EQ(ChildCounts(neil), (Kids{{"it's", 1}}));

    // Two files under one node of the second level.
    Exec("insert into FileProperty (fileId,typeId,value) values (2,47,'Trip:Rome:Forum'),(5,47,'Trip:Rome');");
    // The insert is followed by a re-read of the top level, which replaces its children, so the
    // new Trip node is fetched from the tree again.
    Open(tree, {"Annotation", "Key Words"}, Table());
    const StatsPtr trip2 = ChildNamed(ChildNamed(tree, "Annotation")->children[4], "Trip");
    Expand(trip2, Table());
    // Rome now counts files 1, 2 and 5, and file 2's Trip:Rome:Forum gives Rome a child.
    EXPECT_EQ(ChildCounts(trip2), (Kids{{"Oslo", 1}, {"Rome", 3}}));
    EXPECT_TRUE(trip2->children[1]->HasChildren());
}

TEST_F(StatsTest, KeywordDoFilterFollowsThePathOnOneRow)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    const StatsPtr keywords = Open(tree, {"Annotation", "Key Words"}, Table());
    auto field = std::dynamic_pointer_cast<StatsFieldKeyword>(keywords);
    ASSERT_TRUE(field);
    TempTable dst;
    field->DoFilter(stats_detail::ValueFromText<TextValue>("Trip"), Table(), dst.GetName());
    // Trip selects files 1 and 2; file 3's trip:rome differs by case.
    EXPECT_EQ(TableIds(dst.GetName()), (Ids{1, 2}));

    // Work:Rome and Trip:Oslo in one file do not make Trip -> Rome of that file.
    Exec("insert into FileProperty (fileId,typeId,value) values (5,47,'Trip:Oslo'),(5,47,'Work:Rome');");
    // This node was read before the insert. DoFilter queries the table again, so file 5's new rows
    // count.
    auto trip = std::dynamic_pointer_cast<StatsFieldKeywordNested>(ChildNamed(keywords, "Trip"));
    ASSERT_TRUE(trip);
    trip->DoFilter(stats_detail::ValueFromText<TextValue>("Rome"), Table(), dst.GetName());
    // File 5 has Trip and Rome only on different rows, so it is not selected; the path must match
    // on one row.
    EXPECT_EQ(TableIds(dst.GetName()), (Ids{1}));
    trip->DoFilter(stats_detail::ValueFromText<TextValue>("Oslo"), Table(), dst.GetName());
    // File 5's Trip:Oslo row joins file 1's.
    EXPECT_EQ(TableIds(dst.GetName()), (Ids{1, 5}));
}

TEST_F(StatsTest, KeywordDelimiterIsReadAtEveryRead)
{
    // File 5 gets two keywords starting with Alpha, and file 4 one that is three components deep.
    Exec(
        "insert into FileProperty (fileId,typeId,value) values (5,47,'Alpha·Beta'),(5,47,'Alpha·Gamma:x'),"
        "(4,47,'Alpha·Beta·Delta');");
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    // A delimiter of two bytes in UTF-8: the prefix range must stay byte-exact.
    WriteConfigString(KEY_KEYWORD_DELIMITER, wxString::FromUTF8("·"));
    // The delimiter was written after the tree was made and before its first read; each read takes
    // the current setting.
    const StatsPtr keywords = Open(tree, {"Annotation", "Key Words"}, Table());
    const StatsPtr alpha = ChildNamed(keywords, "Alpha");
    ASSERT_TRUE(alpha);
    // Alpha holds files 4 and 5.
    EXPECT_EQ(alpha->count, 2);
    Expand(alpha, Table());
    // Beta holds files 4 and 5. Since ":" is no longer a delimiter, Gamma:x stays one component.
    EXPECT_EQ(ChildCounts(alpha), (Kids{{"Beta", 2}, {"Gamma:x", 1}}));
    EXPECT_EQ(ToUtf8(std::dynamic_pointer_cast<StatsFieldKeywordNested>(alpha->children[0])->GetPrefix()),
              "Alpha\xC2\xB7"
              "Beta\xC2\xB7");
    Expand(alpha->children[0], Table());
    EXPECT_EQ(ChildCounts(alpha->children[0]), (Kids{{"Delta", 1}}));
    // The filter of Delta, two levels down, selects file 4 alone.
    EXPECT_EQ(Selected(alpha->children[0]->children[0]->CreateFilter(), Table()), (Ids{4}));

    // Back to ":": the keywords stored with the other delimiter are one component.
    WriteConfigString(KEY_KEYWORD_DELIMITER, ":");
    // Read again with ":" as the delimiter, everything up to the first colon is one component.
    keywords->ReadDb(Table());
    const StatsPtr whole = ChildNamed(keywords, "Alpha·Beta");
    ASSERT_TRUE(whole);
    // Only file 5's Alpha·Beta has this first component, with nothing after it. File 4's text has
    // no colon and makes its own component.
    EXPECT_FALSE(whole->HasChildren());
    // Alpha·Gamma:x splits at the colon, so Alpha·Gamma has the child x.
    EXPECT_TRUE(ChildNamed(keywords, "Alpha·Gamma")->HasChildren());
}

TEST_F(StatsTest, PresenceFieldsCountFilesWithAndWithoutAValue)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    // Opening Annotation reads the category and counts each field.
    const StatsPtr annotation = Open(tree, {"Annotation"}, Table());
    ASSERT_TRUE(annotation);
    // Each presence field has two children: "-" for files without the field and "*" for files with
    // it. The field's count equals that of "*".
    auto presence = [&](const std::string& name) {
        const StatsPtr field = ChildNamed(annotation, name);
        Expand(field, Table());
        EXPECT_TRUE(field->HasChildren());
        return std::make_pair(field->count, ChildCounts(field));
    };
    // Title rows exist for files 1 and 6.
    EXPECT_EQ(presence("Title"), std::make_pair(2, Kids{{"-", 4}, {"*", 2}}));
    EXPECT_EQ(presence("Author"), std::make_pair(1, Kids{{"-", 5}, {"*", 1}}));
    EXPECT_EQ(presence("Copyright"), std::make_pair(0, Kids{{"-", 6}, {"*", 0}}));
    EXPECT_EQ(presence("GPS Position"), std::make_pair(1, Kids{{"-", 5}, {"*", 1}}));

    // DoFilter of a presence field leaves the destination as it is.
    auto title = std::dynamic_pointer_cast<StatsFieldStuff>(ChildNamed(annotation, "Title"));
    ASSERT_TRUE(title);
    TempTable dst;
    InsertTempData(dst.GetName(), {999});
    title->DoFilter(stats_detail::ValueFromText<TextValue>("x"), Table(), dst.GetName());
    // dst keeps its stray 999; this DoFilter writes nothing to it.
    EXPECT_EQ(TableIds(dst.GetName()), (Ids{999}));
}

TEST_F(StatsTest, ChainsOfEachKindOfNode)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    // An empty leaf name takes the filter of the opened node itself; otherwise it takes that of
    // the named child.
    auto chain = [&](std::initializer_list<std::string> path, const std::string& leaf) {
        const StatsPtr node = Open(tree, path, Table());
        return Describe(leaf.empty() ? node->CreateFilter() : ChildNamed(node, leaf)->CreateFilter());
    };
    EXPECT_EQ(chain({"Camera", "Make"}, ""), "group:Make");
    // A "-" child adds a null filter below its field's filter.
    EXPECT_EQ(chain({"Camera", "Make"}, "-"), "group:Make > null:-");
    EXPECT_EQ(chain({"Camera", "Make"}, "Canon"), "group:Make > makegroup:Canon");
    EXPECT_EQ(chain({"Camera", "Make", "Canon"}, "-"), "group:Make > makegroup:Canon > null:-");
    EXPECT_EQ(chain({"File", "Software"}, "O'Brien"), "group:Software > value:O'Brien");
    EXPECT_EQ(chain({"Shooting", "Shutter Speed"}, "1/15 ~ 1/4"), "segment:Shutter Speed > value:1/15 ~ 1/4");
    EXPECT_EQ(chain({"Annotation", "Key Words"}, ""), "keywords:Key Words");
    EXPECT_EQ(chain({"Annotation", "Key Words"}, "-"), "keywords:Key Words > null:-");
    EXPECT_EQ(chain({"Annotation", "Key Words", "Work"}, "Rome"), "keywords:Key Words > level:Work > level:Rome");
    EXPECT_EQ(chain({"Annotation", "Title"}, ""), "presence:Title");
    EXPECT_EQ(chain({"Annotation", "Title"}, "-"), "presence:Title > null:-");
    // "*" adds a stuff filter below the presence field's filter.
    EXPECT_EQ(chain({"Annotation", "Title"}, "*"), "presence:Title > stuff:*");
    // The date parts carry their date, so the static tree tells them apart.
    EXPECT_EQ(chain({"File", "Time Taken"}, "Year"), "group:Time Taken/Year");
    EXPECT_EQ(chain({"File", "Time Modified", "Year"}, "2021"), "group:Time Modified/Year > value:2021");

    FilterPtr root = FilterArray::Create();
    // Both Year fields' chains are added to one root.
    EXPECT_TRUE(root->AddChild(ChildNamed(Open(tree, {"File", "Time Taken"}, Table()), "Year")->CreateFilter()));
    EXPECT_TRUE(root->AddChild(ChildNamed(Open(tree, {"File", "Time Modified"}, Table()), "Year")->CreateFilter()));
    ASSERT_EQ(root->children.size(), 2u);
    // The names "Time Taken/Year" and "Time Modified/Year" differ, so the two chains are kept
    // apart, not merged.
    EXPECT_NE(root->children[0]->name, root->children[1]->name);
    // The category gives nothing to merge.
    EXPECT_FALSE(root->AddChild(ChildNamed(tree, "File")->CreateFilter()));
}

TEST_F(StatsTest, EveryNodeFilterSelectsExactlyTheFilesItCounts)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    std::vector<StatsPtr> nodes;
    {
        TransactionLocker locker;
        // The walk reads and counts every node. The nodes are collected here and checked after the
        // transaction ends.
        tree->Visit(Table(), 0, [&nodes](int, Stats* node) { nodes.push_back(node->shared_from_this()); });
    }
    const Ids all = AllFiles();
    int checked = 0;
    for (const StatsPtr& node : nodes) {
        const FilterPtr chain = node->CreateFilter();
        // Only the root and the categories may give no filter.
        if (!chain) {
            EXPECT_TRUE(dynamic_cast<StatsTree*>(node.get()) || dynamic_cast<StatsCategory*>(node.get()))
                << Name(*node);
            continue;
        }
        const Ids selected = Selected(chain, Table());
        // The chain, applied as in the pipeline, must select exactly as many files as the node
        // counts, and every id must be a catalog file.
        EXPECT_EQ(static_cast<int>(selected.size()), node->count) << Describe(chain);
        for (int64_t id : selected)
            EXPECT_TRUE(all.count(id)) << id;
        ++checked;
    }
    // Fails if the walk reached far fewer nodes than the full tree has.
    EXPECT_GT(checked, 100);
}

TEST_F(StatsTest, ExportWritesOneLinePerNodeIndentedByDepth)
{
    // Keeps files 1 and 2 only, and removes the size, aperture, shutter, ISO, exposure
    // compensation and focal length rows, so those fields count 0.
    Exec("delete from FileProperty where fileId>2 or typeId in (2,26,27,28,33,36,37);");
    IdTable two(Ids{1, 2});
    const wxString text = Export(StatsTree::Create(), two.Name());
    // Splits at each line end; the final line end leaves no empty line behind.
    const std::vector<wxString> lines = [&] {
        std::vector<wxString> out;
        wxString rest = text;
        while (!rest.empty()) {
            out.push_back(rest.BeforeFirst('\n'));
            rest = rest.AfterFirst('\n');
        }
        return out;
    }();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(text.EndsWith("\n"));
    EXPECT_EQ(lines[0], "Stats");
    std::vector<wxString> categories;
    size_t previous = 0;
    for (const wxString& line : lines) {
        // The depth is the number of leading TABs.
        const size_t depth = line.find_first_not_of('\t');
        // A line may go at most one level deeper than the line before it.
        EXPECT_LE(depth, previous + 1) << ToUtf8(line);
        previous = depth;
        if (depth == 1)
            categories.push_back(line.Mid(1));
    }
    EXPECT_EQ(categories, (std::vector<wxString>{"File", "Picture", "Shooting", "Camera", "Annotation"}));
    EXPECT_EQ(lines[1], "\tFile");
    // File Size is padded to 13, the width of Time Modified among File's children, and counts 0
    // after the deletion.
    EXPECT_EQ(lines[2], "\t\tFile Size     (0)");
    // "-" counts both files and is padded to 11, the width of "10MB ~ 20MB".
    EXPECT_EQ(lines[3], "\t\t\t-           (2)");

    // Both files are Canons with a model each, so Canon's "-" counts 0. Only file 2 has a lens.
    const std::string camera =
        "\tCamera\n"
        "\t\tMake (2)\n"
        "\t\t\t-     (0)\n"
        "\t\t\tCanon (2)\n"
        "\t\t\t\t-      (0)\n"
        "\t\t\t\tEOS 5D (1)\n"
        "\t\t\t\tEOS R  (1)\n"
        "\t\tLens (1)\n"
        "\t\t\t-    (1)\n"
        "\t\t\t50mm (1)\n"
        "\tAnnotation\n";
    EXPECT_NE(ToUtf8(text).find(camera), std::string::npos) << ToUtf8(text);
    // Only file 1 has deeper keywords; file 2's bare Trip counts under Trip but adds no child.
    const std::string keywords =
        "\t\tKey Words    (2)\n"
        "\t\t\t-    (0)\n"
        "\t\t\tTrip (2)\n"
        "\t\t\t\tOslo (1)\n"
        "\t\t\t\tRome (1)\n"
        "\t\tGPS Position (0)\n";
    EXPECT_NE(ToUtf8(text).find(keywords), std::string::npos) << ToUtf8(text);
    // Time Taken shows no count. Year and Month are padded to 7, the width of Weekday.
    const std::string taken =
        "\t\tTime Taken\n"
        "\t\t\tYear    (2)\n"
        "\t\t\t\t-    (0)\n"
        "\t\t\t\t2020 (2)\n"
        "\t\t\tMonth   (2)\n"
        "\t\t\t\t-   (0)\n"
        "\t\t\t\tJul (1)\n"
        "\t\t\t\tDec (1)\n";
    EXPECT_NE(ToUtf8(text).find(taken), std::string::npos) << ToUtf8(text);
}

TEST_F(StatsTest, OverAnEmptyTableTheTreeIsCompleteWithZeroCounts)
{
    // An IdTable with no ids.
    IdTable empty(Ids{});
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    int fields = 0;
    {
        TransactionLocker locker;
        tree->Visit(empty.Name(), 0, [&](int, Stats* node) {
            // Every node the walk reaches over the empty table counts 0.
            EXPECT_EQ(node->count, 0) << Name(*node);
            // Nodes that can be expanded and also give a filter are counted as the fields of the
            // tree.
            if (node->HasChildren() && node->CreateFilter())
                ++fields;
        });
    }
    EXPECT_EQ(fields, 37) << "every field of the fixed tree";
    EXPECT_EQ(ChildCounts(ChildNamed(ChildNamed(tree, "File"), "File Type")), (Kids{{"-", 0}}));
    // A ranged field lists every range even with nothing to count: six ranges and "-".
    EXPECT_EQ(ChildNamed(ChildNamed(tree, "File"), "File Size")->children.size(), 7u);
    EXPECT_EQ(ChildCounts(ChildNamed(ChildNamed(tree, "Annotation"), "Key Words")), (Kids{{"-", 0}}));
    // A presence field keeps its "*" child, at 0.
    EXPECT_EQ(ChildCounts(ChildNamed(ChildNamed(tree, "Annotation"), "Title")), (Kids{{"-", 0}, {"*", 0}}));
}

TEST_F(StatsTest, NodesKeptAfterTheirTreeIsGoneGiveNoFilter)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    // Canon and its models are read while the tree still exists.
    const StatsPtr canon = ChildNamed(Open(tree, {"Camera", "Make"}, Table()), "Canon");
    Expand(canon, Table());
    const StatsPtr model = canon->children[1];
    const StatsPtr year = ChildNamed(ChildNamed(ChildNamed(tree, "File"), "Time Taken"), "Year");
    const StatsPtr trip = ChildNamed(Open(tree, {"Annotation", "Key Words"}, Table()), "Trip");
    ASSERT_TRUE(model->CreateFilter());
    ASSERT_TRUE(year->CreateFilter());

    // A refresh replaces the tree; the window may still hold these nodes.
    tree.reset();
    // Releasing the last reference to the tree leaves these nodes without a parent.
    EXPECT_TRUE(canon->IsOrphan());
    EXPECT_FALSE(canon->GetParent());
    // An orphan gives no filter at any depth: make, model, date part or keyword.
    EXPECT_FALSE(canon->CreateFilter());
    EXPECT_FALSE(model->CreateFilter());
    EXPECT_FALSE(year->CreateFilter());
    EXPECT_FALSE(trip->CreateFilter());
    // The label still shows the last count read.
    EXPECT_EQ(canon->GetLabel(), "Canon (3)");
    // Counting an orphan gives 0.
    EXPECT_EQ(canon->UpdateCount(Table()), 0);
    trip->ReadDb(Table());
    // ReadDb of an orphaned keyword node builds no children, and its prefix is empty.
    EXPECT_TRUE(trip->children.empty());
    EXPECT_EQ(std::dynamic_pointer_cast<StatsFieldKeywordNested>(trip)->GetPrefix(), "");
}

TEST_F(StatsTest, DatabaseFailuresAreLoggedAndLeaveTheNodeUsable)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    const StatsPtr type = Open(tree, {"File", "File Type"}, Table());
    ASSERT_EQ(type->count, 3);
    // From here on the log messages are collected.
    LogCapture log;
    // A failed count is logged and returns the previous count, 3, not 0.
    EXPECT_EQ(type->UpdateCount("_temp_missing"), 3);
    EXPECT_TRUE(log.Contains("StatsField::UpdateCount"));
    type->ReadDb("_temp_missing");
    // A failed ReadDb leaves the field with no children.
    EXPECT_TRUE(type->children.empty());
    EXPECT_TRUE(log.Contains("StatsFieldGroup::ReadDb"));

    const StatsPtr size = ChildNamed(ChildNamed(tree, "File"), "File Size");
    size->ReadDb("_temp_missing");
    EXPECT_TRUE(log.Contains("StatsFieldSegment::ReadDb"));
    const StatsPtr keywords = Open(tree, {"Annotation", "Key Words"}, Table());
    keywords->ReadDb("_temp_missing");
    EXPECT_TRUE(log.Contains("StatsFieldKeyword::ReadDb"));
    EXPECT_TRUE(log.Contains("StatsFieldKeyword::ReadDb \t "));  // the timing follows all the same
    // Four errors in all: one from the count and one from each of the three reads.
    EXPECT_EQ(log.Count("no such table", wxLOG_Error), 4);

    // The next read over a good table rebuilds the children.
    type->ReadDb(Table());
    // The next good read gives the same children as before the failures.
    EXPECT_EQ(ChildCounts(type), (Kids{{"-", 3}, {"JPEG", 2}, {"jpeg", 1}}));
}
