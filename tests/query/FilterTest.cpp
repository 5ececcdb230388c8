// Filter trees on a real catalog: merging chains, the root's chain of
// children, keyword, presence, value, range and make/model filters.
#include "../metadata/ValueTestUtil.h"
#include "QueryTestUtil.h"

#include <catalog/Settings.h>
#include <metadata/ConfigSegment.h>
#include <query/FilterField.h>
#include <support/TestSupport.h>

#include <clocale>
#include <functional>
#include <iterator>

using namespace query_test;
using testing_support::LogCapture;

namespace {

using value_test::Val;

// Builds a TextValue from its text, for the make, model, software and wrong-kind values below.
TextValue Text(const wxString& s)
{
    TextValue v;
    v.FromStr(s);
    return v;
}

// Attaches a child directly: it sets the parent pointer and appends the child without AddChild's
// merging. It returns the child with its own type so chains can be built level by level.
template <class N>
std::shared_ptr<N> Add(const FilterPtr& parent, std::shared_ptr<N> child)
{
    child->parent = parent.get();
    parent->children.push_back(child);
    return child;
}

// The bare Make field. 39 is the type id that its SQL filters on as typeId=39.
FilterPtr Make() { return FilterFieldGroup<TextValue>::Create("Make", 39); }

// A chain: the field node with one value below it.
FilterPtr MakeChain(const wxString& make)
{
    FilterPtr field = Make();
    Add(field, FilterValue<TextValue>::Create(field.get(), Text(make)));
    return field;
}

// Builds Make field -> nested group named by the make -> model value. A second chain with the same
// make can then merge into the first one's group.
FilterPtr ModelChain(const wxString& make, const wxString& model)
{
    FilterPtr field = Make();
    FilterPtr group = Add(field, FilterFieldGroupNested::Create(field.get(), Text(make)));
    Add(group, FilterValue<TextValue>::Create(group.get(), Text(model)));
    return field;
}

// A keyword chain Key Words -> k0 -> k1 ...
FilterPtr KeywordChain(const std::vector<wxString>& keys)
{
    FilterPtr top = FilterFieldKeyword::Create();
    FilterPtr node = top;
    // Each nested level gets its depth i, which the SQL uses as the token index. For example,
    // {"o'k", "it's"} compares token 0 with o'k and token 1 with it's.
    for (size_t i = 0; i < keys.size(); ++i)
        node = Add(node, FilterFieldKeywordNested::Create(keys[i], node.get(), static_cast<int>(i)));
    return top;
}

using IsoRange = ValueSegment<ValueInt>;
IsoRange Iso(int low, int high)
{
    // A negative bound marks that end as open, and its number is then left out of the SQL. For
    // example, Iso(1600, -1) becomes value>=1600 alone.
    return IsoRange(Val<ValueInt>(low), Val<ValueInt>(high), low < 0, high < 0);
}

FilterPtr IsoFilter(const std::vector<IsoRange>& ranges)
{
    // One ISO segment field with type id 28 and one value child per range.
    FilterPtr field = FilterFieldSegment<IsoRange>::Create("ISO", 28);
    for (const IsoRange& r : ranges)
        Add(field, FilterValue<IsoRange>::Create(field.get(), r));
    return field;
}

class FilterTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        // Every test here starts from the photo fixture, whose files the default source of Run
        // lists as ids 1 to 8.
        LoadPhotoFixture();
    }
    // The files of the whole fixture that pass the filter.
    Ids Run(Filter& filter, const Ids& source = Ids{1, 2, 3, 4, 5, 6, 7, 8})
    {
        IdTable src(source);
        TempTable dst;
        // Id 999 is in no source, so finding it in the result would show that DoFilter appended to
        // the destination instead of replacing it.
        InsertTempData(dst.GetName(), {999});  // DoFilter empties it first
        filter.DoFilter(src.Name(), dst.GetName());
        // Reads back the ids left in the destination, which is the result of the filter.
        return TableIds(dst.GetName());
    }
    Ids Run(const FilterPtr& filter) { return Run(*filter); }
};

}  // namespace

TEST(FilterMerge, ChainsMergeByFieldAndABroaderChoiceReplacesTheNarrowerOne)
{
    FilterPtr root = FilterArray::Create();
    EXPECT_EQ(root->name, "Filter");
    // A null child is refused and leaves the tree unchanged.
    EXPECT_FALSE(root->AddChild(nullptr));
    EXPECT_TRUE(root->children.empty());

    FilterPtr canon = MakeChain("Canon");
    EXPECT_TRUE(root->AddChild(canon));
    // AddChild makes the root the parent of the chain it keeps.
    EXPECT_EQ(canon->parent, root.get());
    // A second chain for the same field is not added as a sibling. Its value joins the existing
    // Make node, so canon holds Canon and Nikon.
    EXPECT_TRUE(root->AddChild(MakeChain("Nikon")));
    ASSERT_EQ(root->children.size(), 1u);
    ASSERT_EQ(canon->children.size(), 2u);
    EXPECT_EQ(canon->children[1]->name, "Nikon");
    EXPECT_EQ(canon->children[1]->parent, canon.get());
    // The same value again changes nothing visible.
    EXPECT_TRUE(root->AddChild(MakeChain("Nikon")));
    EXPECT_EQ(canon->children.size(), 2u);

    // The field alone: every file with a make.
    EXPECT_TRUE(root->AddChild(Make()));
    EXPECT_TRUE(canon->children.empty());
    EXPECT_TRUE(root->AddChild(MakeChain("Canon")));
    ASSERT_EQ(canon->children.size(), 1u);

    // Another field, other type id or other kind: new children of the root.
    EXPECT_TRUE(root->AddChild(FilterFieldGroup<TextValue>::Create("Lens", 42)));
    EXPECT_TRUE(root->AddChild(IsoFilter({Iso(100, 200)})));
    EXPECT_TRUE(root->AddChild(FilterFieldStuff::Create("Title", 43)));
    EXPECT_TRUE(root->AddChild(FilterFieldStuff::Create("Author", 44)));
    EXPECT_TRUE(root->AddChild(IsoFilter({Iso(200, 400)})));
    ASSERT_EQ(root->children.size(), 5u);
    EXPECT_EQ(root->children[2]->children.size(), 2u) << "both ISO ranges below one node";

    // Models of one make gather below one nested group; the make alone clears them.
    FilterPtr models = FilterArray::Create();
    models->AddChild(ModelChain("Canon", "EOS 5D"));
    models->AddChild(ModelChain("Canon", "EOS R"));
    // "canon" is a separate make, because text values compare case-sensitively.
    models->AddChild(ModelChain("canon", "EOS R"));
    ASSERT_EQ(models->children.size(), 1u);
    FilterPtr make = models->GetFirstChild();
    ASSERT_EQ(make->children.size(), 2u) << "Canon and canon are different makes";
    EXPECT_EQ(make->children[0]->children.size(), 2u);
    FilterPtr canonOnly = Make();
    Add(canonOnly, FilterFieldGroupNested::Create(canonOnly.get(), Text("Canon")));
    // A make with no models below it is broader, so merging it clears the models under Canon.
    models->AddChild(canonOnly);
    EXPECT_TRUE(make->children[0]->children.empty());

    // Keyword levels merge key by key; same key at another level is another node.
    FilterPtr keys = FilterArray::Create();
    keys->AddChild(KeywordChain({"Trip", "Rome"}));
    keys->AddChild(KeywordChain({"Trip", "Oslo"}));
    // "trip" differs from "Trip" by case and becomes a second key, while Rome and Oslo gather
    // under Trip.
    keys->AddChild(KeywordChain({"trip"}));
    ASSERT_EQ(keys->children.size(), 1u);
    ASSERT_EQ(keys->GetFirstChild()->children.size(), 2u);
    EXPECT_EQ(keys->GetFirstChild()->GetFirstChild()->children.size(), 2u);

    // Values: "-" and "*" only equal their own kind.
    FilterPtr stuff = FilterFieldStuff::Create("Title", 43);
    Add(stuff, FilterValueNull::Create(stuff.get()));
    FilterPtr star = FilterValueStuff::Create(nullptr);
    // "-" stands for files without the field and "*" for files with it, so the two nodes are never
    // equal.
    EXPECT_FALSE(stuff->GetFirstChild()->IsEqual(star));
    EXPECT_TRUE(stuff->GetFirstChild()->IsEqual(FilterValueNull::Create(nullptr)));
    // root holds five children here, and a fresh root holds none.
    EXPECT_FALSE(root->IsEqual(FilterArray::Create()));
}

TEST(FilterMerge, RemoveDetachesANodeAndEmptiesARoot)
{
    FilterPtr root = FilterArray::Create();
    root->AddChild(MakeChain("Canon"));
    root->AddChild(MakeChain("Nikon"));
    root->AddChild(IsoFilter({Iso(100, 200)}));
    FilterPtr make = root->GetFirstChild();
    std::weak_ptr<Filter> canon = make->children[0];
    // Remove takes the node out of its parent's children. The tree held the only owning pointer,
    // so the weak_ptr expires.
    canon.lock()->Remove();
    EXPECT_TRUE(canon.expired()) << "released with its place in the tree";
    ASSERT_EQ(make->children.size(), 1u);
    EXPECT_EQ(make->children[0]->name, "Nikon");
    EXPECT_EQ(root->children.size(), 2u);

    // Removing the root clears its children, and GetFirstChild then yields nullptr.
    root->Remove();
    EXPECT_TRUE(root->children.empty());
    EXPECT_EQ(root->GetFirstChild(), nullptr);
}

TEST_F(FilterTest, SmallWorkTablesDriveTheJoinAndLargeOnesAreLeftToThePlanner)
{
    // A catalog whose largest file id is 8000: a quarter is 2000 files.
    GetDb().execDML("insert into FileInfo (id, folderId, name, path) values (8000, 1, 'x.jpg', '/x');");
    Ids many;
    for (int64_t id = 1; id <= 2001; ++id)
        many.insert(id);
    IdTable small(Ids{1, 2, 3});
    IdTable large(many);
    // Three ids stay far below the 2000-file quarter, so a cross join keeps the small work table
    // as SQLite's outer loop. 2001 ids exceed the quarter by one, so an inner join leaves the
    // order to the planner.
    EXPECT_EQ(WithFileProperty(small.Name()), small.Name() + " cross join FileProperty using(fileId)");
    EXPECT_EQ(WithFileProperty(large.Name()), large.Name() + " inner join FileProperty using(fileId)");
    const std::string plan =
        QueryPlan(ToUtf8("select count(*) from " + WithFileProperty(large.Name()) + " where typeId=28;"));
    // Even with the large table, FileProperty must be reached by a search, never by a full scan.
    EXPECT_EQ(plan.find("SCAN FileProperty"), std::string::npos) << plan;
}

TEST_F(FilterTest, TheRootRunsItsChildrenAsAChainThroughTwoStageTables)
{
    auto root = FilterArray::Create();
    EXPECT_EQ(Run(*root, Ids{2, 5, 7}), (Ids{2, 5, 7})) << "no children: a copy";

    root->AddChild(MakeChain("Canon"));
    // Canon alone matches files 1, 2 and 4.
    EXPECT_EQ(Run(root), (Ids{1, 2, 4}));
    root->AddChild(IsoFilter({Iso(100, 1600)}));
    root->AddChild(KeywordChain({"a"}));
    SqlRecorder rec;
    IdTable src(Ids{1, 2, 3, 4, 5, 6, 7, 8});
    TempTable dst;
    // The three children run in turn: Canon, then ISO in [100, 1600), then keyword a. Only files 1
    // and 2 pass all three.
    root->DoFilter(src.Name(), dst.GetName());
    EXPECT_EQ(TableIds(dst.GetName()), (Ids{1, 2}));
    // source -> A -> B -> destination
    const auto inserts = rec.Containing("cross join FileProperty");
    ASSERT_EQ(inserts.size(), 3u);
    const std::string s = ToUtf8(src.Name()), d = ToUtf8(dst.GetName());
    EXPECT_NE(inserts[0].find("from " + s + " "), std::string::npos) << inserts[0];
    EXPECT_NE(inserts[2].find("insert into " + d + " "), std::string::npos) << inserts[2];
    // "insert into " is 12 characters long, so the table name runs from position 12 to the next
    // blank. This gives A, the target of the first insert, and B, the target of the second.
    const std::string a = inserts[0].substr(12, inserts[0].find(' ', 12) - 12);
    const std::string b = inserts[1].substr(12, inserts[1].find(' ', 12) - 12);
    EXPECT_NE(inserts[1].find("from " + a + " "), std::string::npos) << inserts[1];
    EXPECT_NE(inserts[2].find("from " + b + " "), std::string::npos) << inserts[2];
    // Two distinct stage tables, so no child reads from the table it is writing.
    EXPECT_NE(a, b);
    // The count is taken while this test's own src and dst are still in scope.
    EXPECT_EQ(LeftoverTempTables().size(), 2u);
}

TEST_F(FilterTest, TextValuesMatchExactlyAndQuotesAreDoubled)
{
    // File 5 has no make, so it is the only file missing when the field is applied alone.
    EXPECT_EQ(Run(Make()), (Ids{1, 2, 3, 4, 6, 7, 8})) << "the field alone";
    FilterPtr makes = MakeChain("Canon");
    Add(makes, FilterValue<TextValue>::Create(makes.get(), Text("Nikon")));
    SqlRecorder rec;
    // Other makes in the fixture, such as "canon" and "Nik", do not match, because text values
    // compare exactly.
    EXPECT_EQ(Run(makes), (Ids{1, 2, 3, 4, 8})) << "not canon, not Nik";
    // The values of one field are joined with or inside a single where clause, not run as separate
    // statements.
    ASSERT_EQ(rec.Containing("value=").size(), 1u) << "all values in one statement";
    EXPECT_NE(rec.Containing("value=")[0].find("where typeId=39 and ( value='Canon' or  value='Nikon' );"),
              std::string::npos)
        << rec.Containing("value=")[0];

    FilterPtr software = FilterFieldGroup<TextValue>::Create("Software", 21);
    Add(software, FilterValue<TextValue>::Create(software.get(), Text("O'Brien")));
    // The apostrophe has to reach SQL doubled for O'Brien to match file 2 as a literal.
    EXPECT_EQ(Run(software), (Ids{2}));
    // In a text field a value "-" that is not the "-" node is the text itself.
    FilterPtr dash = FilterFieldGroup<TextValue>::Create("Software", 21);
    Add(dash, FilterValue<TextValue>::Create(dash.get(), Text("-")));
    EXPECT_EQ(Run(dash), (Ids{8}));
}

TEST_F(FilterTest, NumbersMonthsAndFlagsAreWrittenAsNumbers)
{
    FilterPtr month = FilterFieldGroup<ValueMonth>::Create("Month", 7);
    Add(month, FilterValue<ValueMonth>::Create(month.get(), Val<ValueMonth>(7)));
    // The value node is named by its display text, while the SQL compares the number.
    EXPECT_EQ(month->children[0]->name, "Jul");
    SqlRecorder rec;
    EXPECT_EQ(Run(month), (Ids{1, 3}));
    // The month is written as value=7, not as its name.
    EXPECT_EQ(rec.Containing("( value=7 )").size(), 1u);

    FilterPtr readonly = FilterFieldGroup<ValueBool>::Create("Readonly", 3);
    Add(readonly, FilterValue<ValueBool>::Create(readonly.get(), Val<ValueBool>(true)));
    // true matches only file 2 and false only file 1, so the other files match neither.
    EXPECT_EQ(Run(readonly), (Ids{2}));
    FilterPtr writable = FilterFieldGroup<ValueBool>::Create("Readonly", 3);
    Add(writable, FilterValue<ValueBool>::Create(writable.get(), Val<ValueBool>(false)));
    EXPECT_EQ(Run(writable), (Ids{1}));

    FilterPtr iso = FilterFieldGroup<ValueInt>::Create("ISO", 28);
    Add(iso, FilterValue<ValueInt>::Create(iso.get(), Val<ValueInt>(100)));
    Add(iso, FilterValue<ValueInt>::Create(iso.get(), Val<ValueInt>(3200)));
    // Two values select files at ISO 100 or 3200.
    EXPECT_EQ(Run(iso), (Ids{1, 4, 7}));
}

TEST_F(FilterTest, RangesIncludeTheirLowerBoundAndExcludeTheUpper)
{
    // The range is [100, 400): the lower bound is included and 400 is excluded.
    EXPECT_EQ(Run(IsoFilter({Iso(100, 400)})), (Ids{1, 7}));
    // With an open upper end, every file at ISO 400 or above matches.
    EXPECT_EQ(Run(IsoFilter({Iso(400, -1)})), (Ids{2, 3, 4}));
    EXPECT_EQ(Run(IsoFilter({Iso(-1, 400)})), (Ids{1, 7}));
    SqlRecorder rec;
    // Two ranges go into one statement joined by or. The open upper end leaves only value>=1600
    // for the second range.
    EXPECT_EQ(Run(IsoFilter({Iso(100, 200), Iso(1600, -1)})), (Ids{1, 3, 4, 7}));
    const auto sql = rec.Containing("value>=");
    ASSERT_EQ(sql.size(), 1u);
    EXPECT_NE(sql[0].find("typeId=28 and ( (  value>=100 and  value<200 )  or  (  value>=1600 )  );"),
              std::string::npos)
        << sql[0];
    // The field alone matches every file with an ISO value, here all but 5, 6 and 8.
    EXPECT_EQ(Run(FilterFieldSegment<IsoRange>::Create("ISO", 28)), (Ids{1, 2, 3, 4, 7})) << "the field alone";

    using SizeRange = ValueSegment<ValueFileSize>;
    auto sizes = [&](uint64_t low, uint64_t high, bool openHigh) {
        FilterPtr f = FilterFieldSegment<SizeRange>::Create("File Size", 2);
        Add(f, FilterValue<SizeRange>::Create(
                   f.get(), SizeRange(Val<ValueFileSize>(low), Val<ValueFileSize>(high), false, openHigh)));
        return Run(f);
    };
    EXPECT_EQ(sizes(1048576, 2097152, false), (Ids{1, 2}));
    // 20971520 is 20 MB. With the top open, the high value 0 plays no part.
    EXPECT_EQ(sizes(20971520, 0, true), (Ids{4}));
    EXPECT_EQ(sizes(5000000000ull, 0, true), (Ids{})) << "sizes beyond 32 bits";
    // The size beyond 32 bits is written in full, not cut down.
    EXPECT_EQ(rec.Containing("value>=5000000000").size(), 1u);
}

TEST_F(FilterTest, BoundariesInSqlAreCLocaleNumbersAtTheCatalogsPrecision)
{
    // The numeric locale a German desktop would give the process.
    const bool german = std::setlocale(LC_ALL, "de_DE.utf8") != nullptr;
    using ApertureRange = ValueSegment<ValueAperture>;
    FilterPtr aperture = FilterFieldSegment<ApertureRange>::Create("Aperture", 26);
    ValueAperture f28;
    f28.FromStr("2.8");
    // ValueAperture(4) builds the value straight from the number, without going through FromStr.
    Add(aperture, FilterValue<ApertureRange>::Create(aperture.get(), ApertureRange(f28, ValueAperture(4), false, false)));
    SqlRecorder rec;
    EXPECT_EQ(Run(aperture), (Ids{1})) << "a photo at f/2.8 lies in the range that starts there";
    // Aperture boundaries are printed with six decimals: 2.8 as 2.800000 and 4 as 4.000000.
    EXPECT_EQ(rec.Containing(" value>=2.800000 and  value<4.000000 ").size(), 1u);

    // Shutter speeds against the default boundaries: 1/15 s and 1/60 s are
    // stored at twelve decimals and belong to the ranges starting there.
    using SpeedRange = ValueSegment<ValueFraction>;
    ConfigSegmentShutterSpeed speeds;
    // Loads the default shutter speed boundaries. The cases below rely on their order: b[3] is
    // 1/60, b[4] is 1/15 and b[6] is 1.
    speeds.Load();
    const std::vector<ValueFraction> b(speeds.values.begin(), speeds.values.end());
    // Builds the closed segment from boundary lowIndex up to the next boundary.
    auto speed = [&](size_t lowIndex) {
        FilterPtr f = FilterFieldSegment<SpeedRange>::Create("Shutter Speed", 27);
        Add(f, FilterValue<SpeedRange>::Create(f.get(), SpeedRange(b[lowIndex], b[lowIndex + 1], false, false)));
        return Run(f);
    };
    ASSERT_EQ(b[3].ToStr(), "1/60");
    EXPECT_EQ(speed(4), (Ids{1})) << "[1/15, 1/4)";
    EXPECT_EQ(speed(3), (Ids{2})) << "[1/60, 1/15)";
    EXPECT_EQ(speed(2), (Ids{3})) << "[1/250, 1/60)";
    EXPECT_EQ(speed(6), (Ids{4})) << "[1, 4)";
    FilterPtr fastest = FilterFieldSegment<SpeedRange>::Create("Shutter Speed", 27);
    // An open lower end up to the fastest boundary, b[0]. No fixture file has a speed that fast.
    Add(fastest, FilterValue<SpeedRange>::Create(fastest.get(), SpeedRange(ValueFraction(), b[0], true, false)));
    EXPECT_EQ(Run(fastest), (Ids{}));
    // 1/4000 printed with twelve decimals is 0.000250000000.
    EXPECT_EQ(rec.Containing(" value<0.000250000000 ").size(), 1u);
    // 1/15 = 0.0666… rounded at the twelfth decimal is 0.066666666667. A photo at 1/15 s therefore
    // lands in the range that starts there.
    EXPECT_EQ(rec.Containing("value>=0.066666666667").size(), 1u);

    // Exposure compensation below zero.
    FilterPtr comp = FilterFieldSegment<SpeedRange>::Create("Exposure Compensation", 33);
    // An open lower end up to 0 selects negative compensation only, which is file 1.
    Add(comp, FilterValue<SpeedRange>::Create(comp.get(), SpeedRange(ValueFraction(), Val<ValueFraction>(0.0), true, false)));
    EXPECT_EQ(Run(comp), (Ids{1}));
    // Every statement recorded in this test, for aperture, speed and compensation, must be free of
    // commas.
    for (const std::string& s : rec.Statements())
        EXPECT_EQ(s.find(','), std::string::npos) << "no decimal comma: " << s;
    // Reset before the skip, so that even a missing German locale leaves C in force for later
    // tests.
    std::setlocale(LC_ALL, "C");
    if (!german)
        GTEST_SKIP() << "de_DE.utf8 not installed; checked in the C locale only";
}

TEST_F(FilterTest, NoValueNextToValuesIsAUnionInEitherOrder)
{
    struct Case {
        const char* what;
        std::function<FilterPtr(bool nullFirst)> make;
        Ids expected;
    };
    // Adds "-" before or after the value children already built.
    auto withNull = [](FilterPtr field, bool nullFirst) {
        auto null = FilterValueNull::Create(field.get());
        if (nullFirst)
            field->children.insert(field->children.begin(), null);
        else
            field->children.push_back(null);
        return field;
    };
    // Worked cases: month 7 matches {1, 3}, and files without a month are {4, 5, 6, 7, 8}, so the
    // union is {1, 3, 4, 5, 6, 7, 8}. Nikon gives {3, 8}, and with file 5, which has no make, the
    // result is {3, 5, 8}.
    const Case cases[] = {
        {"month",
         [&](bool first) {
             FilterPtr f = FilterFieldGroup<ValueMonth>::Create("Month", 7);
             Add(f, FilterValue<ValueMonth>::Create(f.get(), Val<ValueMonth>(7)));
             return withNull(f, first);
         },
         Ids{1, 3, 4, 5, 6, 7, 8}},
        {"iso range", [&](bool first) { return withNull(IsoFilter({Iso(1600, -1)}), first); }, Ids{3, 4, 5, 6, 8}},
        {"make", [&](bool first) { return withNull(MakeChain("Nikon"), first); }, Ids{3, 5, 8}},
        {"keyword", [&](bool first) { return withNull(KeywordChain({"a"}), first); }, Ids{1, 2, 4, 5}},
        {"make with a model",
         [&](bool first) { return withNull(ModelChain("Canon", "EOS R"), first); },
         Ids{2, 5}},
        {"model of a make",
         [&](bool first) {
             // "-" under the Canon group means Canon files without a model, here file 4. Joined
             // with EOS R, which is file 2, the result is {2, 4}.
             FilterPtr f = ModelChain("Canon", "EOS R");
             withNull(f->GetFirstChild(), first);
             return f;
         },
         Ids{2, 4}},
        {"presence", [&](bool first) {
             FilterPtr f = FilterFieldStuff::Create("Title", 43);
             Add(f, FilterValueStuff::Create(f.get()));
             return withNull(f, first);
         },
         Ids{1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.make(true)), c.expected) << c.what << ", - first";
        EXPECT_EQ(Run(c.make(false)), c.expected) << c.what << ", - last";
    }
    // "-" alone: only the files without the field.
    FilterPtr onlyNull = withNull(Make(), true);
    EXPECT_EQ(Run(onlyNull), (Ids{5}));
}

TEST_F(FilterTest, MakesKeepTheirFilesNarrowedByTheirChosenModels)
{
    FilterPtr make = Make();
    Add(make, FilterFieldGroupNested::Create(make.get(), Text("Canon")));
    EXPECT_EQ(make->children[0]->name, "Canon");
    // A make with no model children keeps every file of that make.
    EXPECT_EQ(Run(make), (Ids{1, 2, 4})) << "a make without models";

    FilterPtr models = ModelChain("Canon", "EOS 5D");
    // The Canon group of the second chain merges into the first, so both models sit under one
    // group: 5D gives file 1 and EOS R gives file 2.
    models->AddChild(ModelChain("Canon", "EOS R")->GetFirstChild());
    EXPECT_EQ(Run(models), (Ids{1, 2}));

    FilterPtr two = ModelChain("Canon", "EOS 5D");
    Add(two, FilterFieldGroupNested::Create(two.get(), Text("Nikon")));
    Add(two, FilterFieldGroupNested::Create(two.get(), Text("Nik")));
    // Canon narrowed to EOS 5D gives file 1, Nikon gives 3 and 8, and Nik gives 6.
    EXPECT_EQ(Run(two), (Ids{1, 3, 6, 8})) << "the makes combine with OR";
    // "Nik" matches only that exact make, not "Nikon".
    EXPECT_EQ(Run(ModelChain("Nik", "D750")), (Ids{6})) << "exact make";
    // Every stage table made during these runs has been dropped again.
    EXPECT_EQ(LeftoverTempTables().size(), 0u);
}

TEST_F(FilterTest, KeywordPathsMatchOnOneKeywordRowExactly)
{
    // The bare keyword field matches every file with any keyword, which is all but file 5.
    EXPECT_EQ(Run(FilterFieldKeyword::Create()), (Ids{1, 2, 3, 4, 6, 7, 8})) << "any keyword";
    FilterPtr none = FilterFieldKeyword::Create();
    Add(none, FilterValueNull::Create(none.get()));
    EXPECT_EQ(Run(none), (Ids{5}));

    struct Case {
        std::vector<std::vector<wxString>> chains;
        Ids expected;
    };
    const Case cases[] = {
        {{{"a"}, {"b"}}, Ids{1, 2, 4}},
        // "a:x" and "b:y" on one file do not make the path a -> y.
        {{{"a", "y"}}, Ids{2}},
        {{{"a", "x"}, {"a", "y"}}, Ids{1, 2}},
        {{{"b", "y"}}, Ids{1}},
        {{{"c", "z", "w"}}, Ids{4}},
        {{{"c", "z"}}, Ids{4}},
        {{{"z"}}, Ids{}},
        // Exact and case-sensitive: no LIKE wildcards, no case folding.
        {{{"A"}}, Ids{3}},
        {{{"a%"}}, Ids{7}},
        {{{"a_"}}, Ids{8}},
        {{{"a", "X"}}, Ids{}},
        {{{"o'k", "it's"}}, Ids{6}},
        {{{"q", "a"}}, Ids{8}},
    };
    for (const Case& c : cases) {
        // The chains of each case are merged into one Key Words node, and that node alone is run.
        FilterPtr root = FilterArray::Create();
        for (const auto& chain : c.chains)
            root->AddChild(KeywordChain(chain));
        ASSERT_EQ(root->children.size(), 1u);
        wxString label;
        for (const auto& chain : c.chains)
            label += "[" + wxJoin(wxArrayString(chain.size(), chain.data()), '>') + "]";
        EXPECT_EQ(Run(root->GetFirstChild()), c.expected) << label;
    }

    // A nested level applied on its own keeps the files on its path.
    FilterPtr top = KeywordChain({"a"});
    EXPECT_EQ(Run(top->GetFirstChild()), (Ids{1, 2, 4}));
    // GetKey returns the key text of its own level.
    EXPECT_EQ(static_cast<FilterFieldKeywordNested&>(*top->GetFirstChild()).GetKey(), "a");
}

TEST_F(FilterTest, KeywordKeysAndDelimiterReachSqlWithQuotesDoubled)
{
    SqlRecorder rec;
    EXPECT_EQ(Run(KeywordChain({"o'k", "it's"})), (Ids{6}));
    // Each key is compared at its own token index, with apostrophes doubled.
    EXPECT_EQ(rec.Containing("token(value,':',0)='o''k' and token(value,':',1)='it''s'").size(), 1u);

    // With the delimiter set to an apostrophe, the keyword of file 6 splits into o and k:it. The
    // delimiter itself reaches SQL doubled, as ''''.
    WriteConfigString("/unconfigurable/keywords/delimiter", "'");
    rec.Clear();
    EXPECT_EQ(Run(KeywordChain({"o", "k:it"})), (Ids{6}));
    EXPECT_EQ(rec.Containing("token(value,'''',1)='k:it'").size(), 1u);
    EXPECT_EQ(Run(KeywordChain({"a"})), (Ids{4})) << "the old delimiter no longer splits";
    // "a:x" is now one whole key at level 0.
    EXPECT_EQ(Run(KeywordChain({"a:x"})), (Ids{1}));
}

TEST_F(FilterTest, PresenceOfAFreeTextField)
{
    auto title = [] { return FilterFieldStuff::Create("Title", 43); };
    EXPECT_EQ(Run(title()), (Ids{1, 4}));
    FilterPtr without = title();
    Add(without, FilterValueNull::Create(without.get()));
    EXPECT_EQ(Run(without), (Ids{2, 3, 5, 6, 7, 8}));
    FilterPtr with = title();
    Add(with, FilterValueStuff::Create(with.get()));
    EXPECT_EQ(Run(with), (Ids{1, 4}));
    FilterPtr neither = title();
    Add(neither, FilterValue<TextValue>::Create(neither.get(), Text("Trip")));
    EXPECT_EQ(Run(neither), (Ids{}));
}

TEST_F(FilterTest, FailuresAndChildrenOfTheWrongKindAreLoggedAndContained)
{
    // One capture collects every error logged in this test, so each count below is cumulative.
    LogCapture log;
    FilterPtr make = MakeChain("Canon");
    TempTable dst;
    make->DoFilter("NoSuchTable", dst.GetName());
    // A failed statement is logged with SQLite's message, the full statement and the method of the
    // filter that ran it.
    EXPECT_EQ(log.Count("no such table: NoSuchTable (insert into " + dst.GetName() +
                            " select fileId from NoSuchTable cross join FileProperty using(fileId) where typeId=39 "
                            "and ( value='Canon' );) FilterFieldGroup::DoFilter:",
                        wxLOG_Error),
              1);
    KeywordChain({"a"})->DoFilter("NoSuchTable", dst.GetName());
    // Each field kind logs under its own name.
    EXPECT_EQ(log.Count("FilterFieldKeyword::DoFilter:", wxLOG_Error), 1);
    FilterFieldStuff::Create("Title", 43)->DoFilter("NoSuchTable", dst.GetName());
    EXPECT_EQ(log.Count("FilterFieldStuff::DoFilter:", wxLOG_Error), 1);
    IsoFilter({Iso(1, 2)})->DoFilter("NoSuchTable", dst.GetName());
    EXPECT_EQ(log.Count("FilterFieldSegment::DoFilter:", wxLOG_Error), 1);

    // A value of another type below a month field.
    FilterPtr month = FilterFieldGroup<ValueMonth>::Create("Month", 7);
    Add(month, FilterValue<ValueInt>::Create(month.get(), Val<ValueInt>(7)));
    // A ValueInt under a month field fails the cast. With no usable condition left, no file
    // passes.
    EXPECT_EQ(Run(month), (Ids{}));
    EXPECT_EQ(log.Count("Null dynamic_cast FilterFieldGroup::DoFilter", wxLOG_Error), 1);
    EXPECT_EQ(log.Count("No conditions available FilterFieldGroup::DoFilter:", wxLOG_Error), 1);

    FilterPtr keywords = KeywordChain({"b"});
    Add(keywords, FilterValue<TextValue>::Create(keywords.get(), Text("a")));
    // The wrong-kind child is logged, while the nested "b" level still selects file 1.
    EXPECT_EQ(Run(keywords), (Ids{1}));
    EXPECT_EQ(log.Count("Null dynamic_cast FilterFieldKeyword::DoFilter:", wxLOG_Error), 1);
    EXPECT_EQ(LeftoverTempTables().size(), 1u) << "only the test's own destination";
}
