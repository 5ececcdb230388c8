// Text edits and replace passes over the selection: the rows they leave, the
// pending changes, the counts, and patterns that cannot be compiled.
#include "EditingTestUtil.h"

#include <editing/SelectionEdits.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

using namespace editing_test;
using metadata_test::U;

namespace {

// Type ids used by the tests: kTitle is the edited field, and kComment is a bystander whose rows
// every check expects unchanged.
constexpr int kTitle = 43;
constexpr int kComment = 46;

class TextEditTest : public EditingTest {
protected:
    // Five selected files and one that is not: a holds the value to type,
    // b nothing, c the value in another case, d two rows (one of them the
    // value), e a number stored as a number; f is unselected.
    void MakeFiles(const char* value, const char* otherCase)
    {
        a = AddFile("a.jpg");
        b = AddFile("b.jpg");
        c = AddFile("c.jpg");
        d = AddFile("d.jpg");
        e = AddFile("e.jpg");
        f = AddFile("f.jpg");
        SetText(a, kTitle, value);
        SetText(c, kTitle, otherCase);
        SetText(d, kTitle, value);
        // Raw inserts bypass SetText: d gets a second kTitle row and e an unquoted 7, kept as a
        // number, so an edit must leave each of them with one text row.
        Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(d) + ",43,'other');");
        Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(e) + ",43,7);");
        SetText(f, kTitle, "unselected");
        for (int64_t id : {a, b, c, d, e, f})
            SetText(id, kComment, "comment");
        // f has both fields but stays out of the selection, so any write to it would show an edit
        // reaching past the selection.
        Select({a, b, c, d, e});
    }

    int64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

}  // namespace

TEST_F(TextEditTest, AnEditGivesEverySelectedFileExactlyTheTypedText)
{
    struct Case {
        const char* typed;
        const char* otherCase;
    };
    // Each typed text is paired with a variant that a case-insensitive or numeric comparison could
    // take as equal, such as 007 and 7 or 1.50 and 1.5; c must still end up with the typed bytes.
    const Case cases[] = {
        {"Holiday", "HOLIDAY"},
        {"O'Neil's \"best\"", "o'neil's \"BEST\""},
        {"007", "7"},
        {"1.50", "1.5"},
        {"", " "},
        {"\xc3\xa9t\xc3\xa9 \xe5\x8c\x97\xe4\xba\xac", "\xc3\x89T\xc3\x89 \xe5\x8c\x97\xe4\xba\xac"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        Reset();
        MakeFiles(k.typed, k.otherCase);

        // a already holds exactly the text; every other selected file changes.
        EXPECT_EQ(SetTextInSelection(kTitle, U(k.typed)), 4);
        for (int64_t id : {a, b, c, d, e}) {
            EXPECT_EQ(Values(id, kTitle), std::vector<std::string>{k.typed}) << id;
            EXPECT_EQ(Types(id, kTitle), std::vector<std::string>{"text"}) << id;
            EXPECT_EQ(Values(id, kComment), std::vector<std::string>{"comment"});
        }
        EXPECT_EQ(Values(f, kTitle), std::vector<std::string>{"unselected"});
        // Only the four rewritten files get a change mark; a is selected but already exact, so it
        // gets none.
        EXPECT_EQ(Changes(), (ChangePairs{{b, kTitle}, {c, kTitle}, {d, kTitle}, {e, kTitle}}));

        // The same text again changes nothing.
        EXPECT_EQ(SetTextInSelection(kTitle, U(k.typed)), 0);
        EXPECT_EQ(Changes().size(), 4u);
    }
}

TEST_F(TextEditTest, AFileWithAPendingChangeKeepsOneChangeRowAndAnEmptySelectionChangesNothing)
{
    const int64_t id = AddFile("a.jpg");
    // A mark for this file and field exists before the edit, and the edit must not add a second
    // one.
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(id) + ",43);");
    Select({id});
    EXPECT_EQ(SetTextInSelection(kTitle, "new"), 1);
    EXPECT_EQ(Changes(), (ChangePairs{{id, kTitle}}));
    Select({});
    EXPECT_EQ(SetTextInSelection(kTitle, "newer"), 0);
    EXPECT_EQ(Values(id, kTitle), std::vector<std::string>{"new"});
}

TEST_F(TextEditTest, ReplaceHonoursEachOptionBit)
{
    // By the case names, flag bit 1 matches case, bit 2 (in 3) limits matches to whole words, bit
    // 4 (in 5) reads find as a wildcard text and bit 8 (in 9) reads it as a regular expression;
    // with 1 alone every character is literal, so a.c hits only the text with the dot.
    struct Case {
        const char* name;
        const char* value;
        const char* find;
        const char* with;
        int flags;
        const char* result;  // nullptr: unchanged
    };
    // The results pin the rules: a wildcard matches whole words and * stays inside one word, so
    // c*t turns cat cut coat into three X's but leaves the cat inside scatter; in regex mode \1
    // and \2 insert groups and & inserts the whole match, so ^a with [&] makes ab into [a]b.
    const Case cases[] = {
        {"literal regex characters", "a.c abc (x)", "a.c", "X", 1, "X abc (x)"},
        {"literal brackets", "f(x) = [y]", "(x) = [", "", 1, "fy]"},
        {"ignore case", "Cat cat CAT", "cat", "dog", 0, "dog dog dog"},
        {"match case", "Cat cat CAT", "cat", "dog", 1, "Cat dog CAT"},
        {"whole word", "cat concat cats cat", "cat", "dog", 3, "dog concat cats dog"},
        {"wildcard star", "cat cut coat scatter", "c*t", "X", 5, "X X X scatter"},
        {"wildcard question mark", "cat coat", "c?t", "X", 5, "X coat"},
        {"regex groups", "me@home you@work", "(\\w+)@(\\w+)", "\\2 of \\1", 9, "home of me work of you"},
        {"regex whole match", "ab", "^a", "[&]", 9, "[a]b"},
        {"unicode regex dot", "caf\xc3\xa9 au lait", "caf.", "X", 9, "X au lait"},
        {"unicode case folding", "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", "summer", 0, "summer"},
        {"unicode whole word", "caf\xc3\xa9s caf\xc3\xa9", "caf\xc3\xa9", "X", 3, "caf\xc3\xa9s X"},
        {"quotes", "O'Neil", "O'Neil", "O'Brien", 1, "O'Brien"},
        {"number as text", "007", "7", "8", 1, "008"},
        {"no match", "summer", "winter", "X", 0, nullptr},
        {"identical replacement", "cat", "cat", "cat", 1, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        // hit holds the value in kTitle and kComment, without is selected but has no row, and
        // other holds the value but is unselected; only hit's kTitle row may change.
        const int64_t hit = AddFile("hit.jpg"), without = AddFile("without.jpg"), other = AddFile("other.jpg");
        SetText(hit, kTitle, k.value);
        SetText(hit, kComment, k.value);
        SetText(other, kTitle, k.value);
        Select({hit, without});

        const int expected = k.result ? 1 : 0;
        EXPECT_EQ(ReplaceTextInSelection(kTitle, U(k.find), U(k.with), k.flags), expected);
        EXPECT_EQ(Values(hit, kTitle), std::vector<std::string>{k.result ? k.result : k.value});
        EXPECT_EQ(Values(hit, kComment), std::vector<std::string>{k.value});
        EXPECT_TRUE(Values(without, kTitle).empty());
        EXPECT_EQ(Values(other, kTitle), std::vector<std::string>{k.value});
        EXPECT_EQ(Changes(), k.result ? (ChangePairs{{hit, kTitle}}) : ChangePairs());

        // A second pass finds nothing more (none of the results holds a new match).
        EXPECT_EQ(ReplaceTextInSelection(kTitle, U(k.find), U(k.with), k.flags), 0);
    }
}

TEST_F(TextEditTest, ReplaceCountsFilesNotMatchesAndSkipsValuesStoredAsNumbers)
{
    const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg"), c = AddFile("c.jpg");
    SetText(a, kTitle, "x x x");
    SetText(b, kTitle, "x");
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(c) + ",43,7);");
    Select({a, b, c});
    // The return counts files, not matches: a has three matches yet counts once, so a and b give
    // 2, and c's number 7 holds no x.
    EXPECT_EQ(ReplaceTextInSelection(kTitle, "x", "y", 1), 2);
    EXPECT_EQ(Values(a, kTitle), std::vector<std::string>{"y y y"});
    // A stored number without a match is no change.
    EXPECT_EQ(Changes(), (ChangePairs{{a, kTitle}, {b, kTitle}}));
    // A number is still matched through its text: 7 becomes 8, and c is the one file changed.
    EXPECT_EQ(ReplaceTextInSelection(kTitle, "7", "8", 1), 1);
    EXPECT_EQ(Values(c, kTitle), std::vector<std::string>{"8"});
    Select({});
    EXPECT_EQ(ReplaceTextInSelection(kTitle, "y", "z", 1), 0);
}

TEST_F(TextEditTest, AnInvalidPatternChangesNothingAndIsLogged)
{
    const int64_t a = AddFile("a.jpg");
    SetText(a, kTitle, "(a) [b]");
    Select({a});
    // Each pattern runs once with a row selected and once with an empty selection, so it is
    // compiled and logged even when no row could change.
    for (const bool withRows : {true, false}) {
        SCOPED_TRACE(withRows);
        if (!withRows)
            Select({});
        // With flags 9 these are regular expressions: an open group, an open bracket set, a {2,1}
        // range whose minimum exceeds its maximum and a bare *; each call logs exactly one error.
        for (const char* pattern : {"(a", "[b", "a{2,1}", "*"}) {
            testing_support::LogCapture log;
            EXPECT_EQ(ReplaceTextInSelection(kTitle, pattern, "x", 9), 0) << pattern;
            EXPECT_EQ(log.Count("ReplaceTextInSelection", wxLOG_Error), 1) << pattern;
        }
    }
    EXPECT_EQ(Values(a, kTitle), std::vector<std::string>{"(a) [b]"});
    EXPECT_TRUE(Changes().empty());
    // Escaping the underscores makes like look for tables literally named _temp_..., since a bare
    // _ matches any character; none may outlive the failed calls.
    EXPECT_EQ(Count("select count(*) from sqlite_master where name like '\\_temp\\_%' escape '\\';"), 0);

    // Wildcard texts keep their other characters literal: never invalid.
    testing_support::LogCapture log;
    EXPECT_EQ(ReplaceTextInSelection(kTitle, "(a*", "x", 5), 0);
    EXPECT_EQ(log.Count("ReplaceTextInSelection"), 0);
}
