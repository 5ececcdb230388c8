// Type-id names, TAB splitting, C-locale formatting and the stack dump.
#include <catalog/CppSQLite3.h>
#include <catalog/TypeNames.h>
#include <catalog/Utils.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <clocale>
#include <thread>

using testing_support::LogCapture;

// Ids outside the table give an empty string and log one message naming the id. The five known ids
// checked first log nothing, so the count of 0 is taken before the two unknown lookups.
TEST(NameFromTypeId, KnownAndUnknownIds)
{
    // The capture exists before the first lookup, so it counts every message logged in this test.
    LogCapture log;
    EXPECT_EQ(NameFromTypeId(0), "File Name");
    EXPECT_EQ(NameFromTypeId(6), "Year taken");
    EXPECT_EQ(NameFromTypeId(31), "Exposure program");
    EXPECT_EQ(NameFromTypeId(47), "Key Words");
    EXPECT_EQ(NameFromTypeId(48), "GPS Position");
    EXPECT_EQ(log.Count("No name of id"), 0);
    EXPECT_EQ(NameFromTypeId(-1), "");
    EXPECT_EQ(NameFromTypeId(49), "");
    // The exact prefix also checks that the message ends by naming the function it came from.
    EXPECT_EQ(log.Count("No name of id -1 found, NameFromTypeId:"), 1);
    EXPECT_EQ(log.Count("No name of id 49 found"), 1);
}

// Every thread must get the address of one and the same string holding "Model". That only holds if
// the lookup returns a reference into shared storage and the threads never see it half-filled.
TEST(NameFromTypeId, FirstCallsFromManyThreadsSeeOneCompleteTable)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock; the joins order those
    // writes before the reads below.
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

// A trailing tab adds no empty piece, but an empty piece between two tabs or before a leading tab
// is kept; an empty line gives no pieces at all.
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
        // ASSERT ends the test on a size mismatch, so the loop below never reads past c.pieces.
        ASSERT_EQ(got.size(), c.pieces.size()) << c.line;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.pieces[i]) << c.line;
    }
}

namespace {

// Returns the toolkit's own UTF-8 encoding as the reference for ToUtf8; the length comes from the
// buffer, so embedded NULs survive.
std::string ToolkitUtf8(const wxString& s)
{
    const wxScopedCharBuffer buf = s.utf8_str();
    return std::string(buf.data(), buf.length());
}

}  // namespace

// FromUtf8 must give exactly the toolkit's result for valid and malformed input alike, and valid
// input must come back byte for byte through ToUtf8.
TEST(Utf8, BytesDecodeAsTheToolkitDecodesThem)
{
    // 300 ASCII bytes plus one three-byte character make 303 bytes that decode to 301 characters,
    // as checked below.
    const std::string longText = std::string(300, 'a') + "\xe4\xbd\xa0";
    const std::string wellFormed[] = {
        "",
        "plain ASCII",
        std::string("a\0b", 3),                                                // a NUL stays inside
        "caf\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x93\xb7",  // two, three and four bytes
        "\xef\xbf\xbf\xf4\x8f\xbf\xbf",                                  // U+FFFF, U+10FFFF
        longText,                                                               // longer than the stack buffer
    };
    // Only the decode is compared for these, since no round trip can give back bytes that are not
    // valid UTF-8.
    const std::string malformed[] = {
        "\xc0\x80",         "\xe0\x80\x80", "\xf0\x80\x80\x80",  // overlong forms
        "\xed\xa0\x80",                                               // a surrogate
        "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",                  // past U+10FFFF
        "\x80",              "a\xff",          "\xe2\x82",  "ok \xc3",  // stray and cut-off bytes
    };
    for (const std::string& bytes : wellFormed) {
        const wxString ours = FromUtf8(bytes);
        EXPECT_EQ(ours, wxString::FromUTF8(bytes.data(), bytes.size())) << bytes;
        EXPECT_EQ(ToUtf8(ours), bytes);
    }
    for (const std::string& bytes : malformed)
        EXPECT_EQ(FromUtf8(bytes), wxString::FromUTF8(bytes.data(), bytes.size())) << bytes;
    EXPECT_EQ(FromUtf8(longText).length(), 301u);
    // The NUL counts as a character, so decoding goes by the given size and not by the first zero
    // byte.
    EXPECT_EQ(FromUtf8(std::string("a\0b", 3)).length(), 3u);
    // A null C pointer gives an empty string.
    EXPECT_EQ(FromUtf8(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(FromUtf8("\xe5\xa5\xbd"), wxString(wchar_t(0x597D)));
}

// Code points 1 to U+10FFFF without the 2048 surrogates make 1,112,063 characters in one string,
// so a single encode and decode cover the whole range.
TEST(Utf8, EveryCodePointEncodesAsTheToolkitEncodesIt)
{
    wxString all;
    for (wchar_t c = 1; c <= 0x10FFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            all += c;
    const std::string bytes = ToUtf8(all);
    EXPECT_EQ(bytes, ToolkitUtf8(all));
    EXPECT_EQ(FromUtf8(bytes), all);
    // Lone surrogates are no UTF-8; whatever the toolkit makes of them stays.
    for (const wchar_t c : {wchar_t(0xD800), wchar_t(0xDFFF)}) {
        const wxString text = wxString("x") + c;
        EXPECT_EQ(ToUtf8(text), ToolkitUtf8(text));
    }
}

TEST(FormatC, IgnoresTheNumericLocale)
{
    // The UTF-8 locale name is tried first, then the bare name. If neither exists, the checks
    // still run in the current locale and the test is marked skipped afterwards.
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (!german)
        german = std::setlocale(LC_NUMERIC, "de_DE");
    EXPECT_EQ(FormatC("%f", 2.8), "2.800000");
    EXPECT_EQ(FormatC("%.12f", 1.0 / 60), "0.016666666667");
    EXPECT_DOUBLE_EQ(ParseDoubleC("2.8"), 2.8);
    size_t end = 0;
    // Parsing stops at the first character that is not part of the number: "1.5mm" yields 1.5 and
    // an end of 3, the index of the first 'm'.
    EXPECT_DOUBLE_EQ(ParseDoubleC("1.5mm", &end), 1.5);
    EXPECT_EQ(end, 3u);
    // 300 x characters, the dash and the digit 7 make 302 characters, so a long argument must be
    // formatted in full.
    EXPECT_EQ(FormatC("%s-%d", std::string(300, 'x').c_str(), 7).size(), 302u);
    // The locale is restored before the skip, so later tests run in the C locale whichever branch
    // is taken.
    std::setlocale(LC_NUMERIC, "C");
    if (!german)
        GTEST_SKIP() << "no German locale installed; checked in the C locale only";
}

// A clock in seconds would fall far below the lower bound and one in microseconds far above the
// upper bound, so together the bounds pin the unit to milliseconds since the epoch.
TEST(GetTimeMs, IsWallClockMilliseconds)
{
    const int64_t now = GetTimeMs();
    EXPECT_GT(now, 1600000000000LL);
    EXPECT_LT(now, 4102444800000LL);
}

// A statement run outside a transaction logs one entry: the SQL in brackets, then stack frames
// numbered from [00]. The absence of [04] limits the dump to at most four frames.
TEST(StackDump, NotInTransactionEntryCarriesNumberedFrames)
{
    LogCapture log;
    CppSQLite3DB db;
    // A fresh directory keeps the database new, so only the create statement can log.
    db.open(testing_support::MakeTempDir("st") + "/s.db");
    db.execDML("create table t (a);");
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].text.StartsWith("NOT IN TRANSACTION: [create table t (a);]\n[00] "));
    EXPECT_FALSE(entries[0].text.Contains("[04] ")) << "deeper than asked";
}

// Both threads take twenty dumps at the same time. Each dump must still begin with frame [00],
// which fails if one walk overwrites the frames of the other.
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
