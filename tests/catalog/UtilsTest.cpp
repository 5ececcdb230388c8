// Type-id names, TAB splitting, C-locale formatting and the stack dump.
#include <catalog/CppSQLite3.h>
#include <catalog/TypeNames.h>
#include <catalog/Utils.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <clocale>
#include <thread>

using testing_support::LogCapture;

TEST(NameFromTypeId, KnownAndUnknownIds)
{
    LogCapture log;
    EXPECT_EQ(NameFromTypeId(0), "File Name");
    EXPECT_EQ(NameFromTypeId(6), "Year taken");
    EXPECT_EQ(NameFromTypeId(31), "Exposure program");
    EXPECT_EQ(NameFromTypeId(47), "Key Words");
    EXPECT_EQ(NameFromTypeId(48), "GPS Position");
    EXPECT_EQ(log.Count("No name of id"), 0);
    EXPECT_EQ(NameFromTypeId(-1), "");
    EXPECT_EQ(NameFromTypeId(49), "");
    EXPECT_EQ(log.Count("No name of id -1 found, NameFromTypeId:"), 1);
    EXPECT_EQ(log.Count("No name of id 49 found"), 1);
}

TEST(NameFromTypeId, FirstCallsFromManyThreadsSeeOneCompleteTable)
{
    std::vector<std::thread> threads;
    std::vector<const wxString*> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { seen[t] = &NameFromTypeId(40); });
    for (auto& th : threads)
        th.join();
    for (const wxString* s : seen) {
        EXPECT_EQ(s, seen[0]);
        EXPECT_EQ(*s, "Model");
    }
}

TEST(SplitByTab, Pieces)
{
    struct Case {
        const char* line;
        std::vector<const char*> pieces;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"EXIF\tModel\tX100", {"EXIF", "Model", "X100"}},
        {"EXIF\tTitle\t", {"EXIF", "Title"}},
        {"EXIF\t\tvalue", {"EXIF", "", "value"}},
        {"\tlead", {"", "lead"}},
    };
    for (const Case& c : cases) {
        const std::vector<wxString> got = SplitByTab(c.line);
        ASSERT_EQ(got.size(), c.pieces.size()) << c.line;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.pieces[i]) << c.line;
    }
}

TEST(FormatC, IgnoresTheNumericLocale)
{
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (!german)
        german = std::setlocale(LC_NUMERIC, "de_DE");
    EXPECT_EQ(FormatC("%f", 2.8), "2.800000");
    EXPECT_EQ(FormatC("%.12f", 1.0 / 60), "0.016666666667");
    EXPECT_DOUBLE_EQ(ParseDoubleC("2.8"), 2.8);
    size_t end = 0;
    EXPECT_DOUBLE_EQ(ParseDoubleC("1.5mm", &end), 1.5);
    EXPECT_EQ(end, 3u);
    EXPECT_EQ(FormatC("%s-%d", std::string(300, 'x').c_str(), 7).size(), 302u);
    std::setlocale(LC_NUMERIC, "C");
    if (!german)
        GTEST_SKIP() << "no German locale installed; checked in the C locale only";
}

TEST(GetTimeMs, IsWallClockMilliseconds)
{
    const int64_t now = GetTimeMs();
    EXPECT_GT(now, 1600000000000LL);
    EXPECT_LT(now, 4102444800000LL);
}

TEST(StackDump, NotInTransactionEntryCarriesNumberedFrames)
{
    LogCapture log;
    CppSQLite3DB db;
    db.open(testing_support::MakeTempDir("st") + "/s.db");
    db.execDML("create table t (a);");
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].text.StartsWith("NOT IN TRANSACTION: [create table t (a);]\n[00] "));
    EXPECT_FALSE(entries[0].text.Contains("[04] ")) << "deeper than asked";
}

TEST(StackDump, WalksFromTwoThreadsAtOnceEachGetTheirOwnFrames)
{
    // The toolkit's walker keeps its frames in static storage.
    LogCapture log;
    auto walk = [] {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(ShortStackDump().StartsWith("[00] "));
    };
    std::thread other(walk);
    walk();
    other.join();
}
