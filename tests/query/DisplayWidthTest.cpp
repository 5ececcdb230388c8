// Display width of texts: combining characters take no column, East Asian wide
// characters two, control characters make the whole text -1; UTF-16 code
// units are classified one by one.
#include <query/DisplayWidth.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct WidthCase {
    const char* name;
    const char16_t* text;
    int width;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name << " -> " << c.width; }

class DisplayWidthCases : public ::testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidthCases, MeasuresUnits)
{
    const WidthCase& c = GetParam();
    const std::u16string text(c.text);
    EXPECT_EQ(StringDisplayWidth(text.c_str(), text.size()), c.width);
}

const WidthCase kWidthCases[] = {
    {"Empty", u"", 0},
    {"Ascii", u"ISO 12", 6},
    {"CombiningAcute", u"e\u0301", 1},
    {"EnclosingCircle", u"a\u20DD", 1},
    {"TwoIdeographs", u"\u4E2D\u6587", 4},
    {"FullWidthA", u"\uFF21", 2},
    {"NarrowCjkSymbol", u"\u303F", 1},
    {"HangulJamo", u"\u1100\u1160\u11A8", 2},  // initial wide, medial and final 0
    {"HangulSyllables", u"\uAC00\uD7A3", 4},
    {"AngleBrackets", u"\u2329\u232A", 4},
    {"VerticalAndCompatibilityForms", u"\uFE10\uFE19\uFE30\uFE6F", 8},
    {"FullWidthSigns", u"\uFFE0\uFFE6\uFF60\uFF61", 7},  // U+FF61 is half-width
    {"SoftHyphen", u"\u00AD", 1},
    {"ZeroWidthSpace", u"a\u200Bb", 2},
    {"FormatCharacters", u"\u200F\u202A\u2060\uFEFF", 0},
    {"Surrogates", u"\U0001F600", 2},     // two units of one column each
    {"WideBeyondBmp", u"\U00020000", 2},  // still 1 + 1
    {"Tab", u"a\tb", -1},
    {"LineFeed", u"\u4E2D\n", -1},
    {"NextLine", u"x\u0085", -1},
    {"Delete", u"\u007F", -1},
    {"LastC1Control", u"\u009F", -1},
    {"NoBreakSpace", u"\u00A0", 1},
};

INSTANTIATE_TEST_SUITE_P(DisplayWidth, DisplayWidthCases, ::testing::ValuesIn(kWidthCases),
                         [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

TEST(DisplayWidthTest, StopsAtNulAndAtTheUnitLimit)
{
    const std::u16string text(u"ab\0cd", 5);
    EXPECT_EQ(StringDisplayWidth(text.c_str(), 5), 2);
    EXPECT_EQ(StringDisplayWidth(u"\u4E2D\u6587abc", 1), 2);
    EXPECT_EQ(StringDisplayWidth(u"abc", 0), 0);
    // The control character beyond the limit is never looked at.
    EXPECT_EQ(StringDisplayWidth(u"ab\t", 2), 2);
}

TEST(DisplayWidthTest, CombiningTableEdges)
{
    struct {
        uint32_t c;
        bool combining;
    } cases[] = {
        {0x02FF, false}, {0x0300, true},  {0x036F, true},   {0x0370, false}, {0x0483, true},   {0x0487, false},
        {0x0489, true},  {0x1160, true},  {0x11FF, true},   {0x1200, false}, {0x200A, false},  {0x200B, true},
        {0x00AD, false}, {0xFFFB, true},  {0xFFFC, false},  {0xE0001, true}, {0xE0002, false}, {0xE007F, true},
        {0xE0100, true}, {0xE01EF, true}, {0xE01F0, false}, {0x0041, false}, {0x10A3F, true},  {0x1D242, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsCombiningChar(c.c), c.combining) << std::hex << c.c;
}

TEST(DisplayWidthTest, WideStringsAreMeasuredAsUtf16)
{
    // wchar_t holds whole code points on Linux; a character beyond U+FFFF
    // still counts as two units.
    EXPECT_EQ(StringDisplayWidth(wxString::FromUTF8("\xF0\x9F\x98\x80")), 2);
    EXPECT_EQ(StringDisplayWidth(wxString::FromUTF8("Caf\x65\xCC\x81")), 4);
    EXPECT_EQ(StringDisplayWidth(wxString::FromUTF8("\xE4\xB8\xAD\xE6\x96\x87")), 4);
    EXPECT_EQ(StringDisplayWidth(wxString("Exposure Compensation")), 21);
    EXPECT_EQ(StringDisplayWidth(wxString("a\tb")), -1);
    EXPECT_EQ(ToUtf16(wxString::FromUTF8("a\xF0\x9F\x98\x80")), std::u16string(u"a\U0001F600"));
}

}  // namespace
