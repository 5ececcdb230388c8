// token, search and replace as SQL sees them, on a real connection.
#include <catalog/CppSQLite3.h>
#include <catalog/SqlFunctions.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

namespace {

// Each custom function is reached through SQL on a real connection in a temporary directory, so
// argument conversion, NULL handling and errors pass through SQLite the same way they would for a
// real query.
class SqlFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override { m_db.open(testing_support::MakeTempDir("fn") + "/fn.db"); }

    // The single value of a one-column query; "NULL" for an SQL NULL.
    std::string Value(const std::string& sql)
    {
        // Only column 0 of the first row is read. Every caller selects exactly one value.
        CppSQLite3Query q = m_db.execQuery(sql);
        // NULL is checked first because getStringField returns "" for a NULL column (see the layer
        // tests). Without this check the token cases could not tell an empty part from a missing
        // one.
        if (q.fieldIsNull(0))
            return "NULL";
        return q.getStringField(0);
    }

    // Turns any text into an SQL string literal. For example, a'b becomes 'a''b'.
    static std::string Quote(const std::string& s)
    {
        std::string out = "'";
        for (char c : s) {
            out += c;
            // Doubling the quote is the only escape an SQL literal needs. Backslashes pass through
            // as ordinary characters, which the replace cases rely on for \1 and \2.
            if (c == '\'')
                out += '\'';
        }
        return out + "'";
    }

    CppSQLite3DB m_db;
};

}  // namespace

// token splits the text on the delimiter and returns part n, counting from zero. An empty part
// inside the text comes back as "" (A::B gives part 1 = ""), but an empty last part counts as
// absent: A:B: has no part 2 and gives NULL. A negative n, an n past the end, or an empty text
// also gives NULL.
TEST_F(SqlFunctionsTest, Token)
{
    struct Case {
        const char* text;
        const char* delimiter;
        int n;
        const char* result;
    } cases[] = {
        {"A:B:D", ":", 1, "B"},
        {"A:B:", ":", 1, "B"},
        {"A:B:", ":", 2, "NULL"},
        {"A::B", ":", 1, ""},
        {"A", ":", 0, "A"},
        {"A", ":", 1, "NULL"},
        {":A", ":", 0, ""},
        {"", ":", 0, "NULL"},
        {"People:Anna", ":", 0, "People"},
        {"People:Anna", ":", 1, "Anna"},
        {"People:", ":", 1, "NULL"},
        {"A:B", ":", -1, "NULL"},
        {"A:B;C", ":;", 1, "B;C"},        // only the first character splits
        {"A:B", "", 0, "A:B"},            // no delimiter: the whole text
        {"A\xc2\xb7" "B\xc2\xb7" "C", "\xc2\xb7", 1, "B"},  // a two-byte delimiter splits whole
        {"\xc3\xa9t\xc3\xa9:x", ":", 0, "\xc3\xa9t\xc3\xa9"},
    };
    for (const Case& c : cases) {
        // Each statement is built from Quote, and the same text is streamed with any failure, so a
        // broken case shows the exact SQL that ran.
        const std::string sql =
            "select token(" + Quote(c.text) + "," + Quote(c.delimiter) + "," + std::to_string(c.n) + ");";
        EXPECT_EQ(Value(sql), c.result) << sql;
    }
    // Quote can only produce a string, so the NULL-text case is written out as its own statement.
    EXPECT_EQ(Value("select token(null, ':', 0);"), "NULL");
}

TEST_F(SqlFunctionsTest, Search)
{
    // The third argument decides case: with 0, eos matches EOS and the result is 1; with 1, the
    // same pair gives 0.
    EXPECT_EQ(Value("select search('Canon EOS', 'eos', 0);"), "1");
    EXPECT_EQ(Value("select search('Canon EOS', 'eos', 1);"), "0");
    EXPECT_EQ(Value("select search('IMG_0042', '^IMG_[0-9]{4}$', 1);"), "1");
    // A case-insensitive match also covers characters beyond ASCII, and the dot stands for one
    // whole character.
    EXPECT_EQ(Value("select search('\xc3\x89t\xc3\xa9', '^\xc3\xa9t.$', 0);"), "1");
    // A NULL text gives 0 here, whereas token and replace return NULL for a NULL text.
    EXPECT_EQ(Value("select search(null, 'x', 0);"), "0");
    // An uncompilable pattern does not give 0; it fails the statement, and the failure reaches the
    // caller as CppSQLite3Exception.
    EXPECT_THROW(Value("select search('x', '(', 0);"), CppSQLite3Exception);
}

// The fourth argument of replace is a set of bit flags, read from the cases. With 1, only the
// lower-case red changes. With 2, catalog is left alone. With 4, * and ? act as wildcards. With 8,
// find is a regular expression whose replacement may use \1, \2 and &. 10 is 8 and 2 together.
TEST_F(SqlFunctionsTest, Replace)
{
    struct Case {
        const char* text;
        const char* find;
        const char* replacement;
        int flags;
        const char* result;
    } cases[] = {
        {"Red red", "red", "blue", 0, "blue blue"},
        {"Red red", "red", "blue", 1, "Red blue"},
        {"cat catalog", "cat", "dog", 2, "dog catalog"},
        {"IMG_01 IMG_2", "IMG_*", "X", 4, "X X"},
        {"ab abc", "a?", "X", 4, "X abc"},
        {"a.b", ".", "-", 0, "a-b"},
        {"a.b", ".", "-", 8, "---"},
        {"John Smith", "(\\w+) (\\w+)", "\\2, \\1", 8, "Smith, John"},
        {"x", "x", "[&]", 8, "[x]"},
        // Braces are escaped in plain text.
        {"a{2}", "{2}", "!", 0, "a!"},
        // Wildcards: only * and ? are special, every other character literal.
        {"a.c abc", "a.?", "X", 4, "X abc"},
        {"f(1) f(2)", "f(?)", "g", 4, "f(1) f(2)"},
        // Whole word wraps an alternation as a whole.
        {"cat concat dog", "cat|dog", "X", 10, "X concat X"},
        // The replacement is literal outside regular-expression mode.
        {"x", "x", "[&]", 0, "[&]"},
        {"ab", "b", "\\1\\", 4 | 0, "ab"},
        {"a b", "b", "\\1\\", 0, "a \\1\\"},
        // Matching runs on characters, not bytes.
        {"\xc3\xa9t\xc3\xa9", "?t?", "X", 4, "X"},
        {"\xc3\xa9", ".", "-", 8, "-"},
        {"\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9", "ok", 0, "ok"},
        // sed format: a backslash before another character, a final backslash dropped.
        {"ab", "(a)(b)", "\\&\\2\\", 8, "&b"},
        {"no match", "zzz", "y", 0, "no match"},
        {"keep", "", "y", 0, "keep"},
    };
    for (const Case& c : cases) {
        // This loop works like the token loop: quoted arguments, and the SQL text reported with
        // any mismatch.
        const std::string sql = "select replace(" + Quote(c.text) + "," + Quote(c.find) + "," +
                                Quote(c.replacement) + "," + std::to_string(c.flags) + ");";
        EXPECT_EQ(Value(sql), c.result) << sql;
    }
    // The built-in three-argument replace is still there.
    EXPECT_EQ(Value("select replace('aXa', 'X', 'Y');"), "aYa");
    // Like token, replace passes a NULL text through as NULL.
    EXPECT_EQ(Value("select replace(null, 'x', 'y', 0);"), "NULL");
}

TEST_F(SqlFunctionsTest, InvalidPatternFailsTheStatementAndChangesNothing)
{
    // The row 'abc' goes first, so if the statement were not undone as a whole, at least that row
    // could be rewritten before the error.
    m_db.execDML("create table v (value); insert into v values ('abc'); insert into v values ('(x');");
    try {
        m_db.execDML("update v set value=replace(value, '(', 'y', 8);");
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.errorCode(), SQLITE_ERROR);
    }
    // Both original values are still present, so the failing UPDATE rewrote no row.
    EXPECT_EQ(m_db.execScalar("select count(*) from v where value in ('abc', '(x');"), 2);
}

// ReplacePatternFault must agree with the SQL function. A non-empty reason goes with a failing
// statement and an empty one with success, so the returned text predicts whether the same replace
// would fail.
TEST_F(SqlFunctionsTest, PatternFaultIsWhatTheStatementWouldFailOn)
{
    struct Case {
        const char* find;
        int flags;
        const char* reason;  // empty: a valid pattern
    };
    const Case cases[] = {
        {"Trip (", REPLACE_REGEX, "missing closing parenthesis"},
        {"Trip (", REPLACE_REGEX | REPLACE_WHOLE_WORD | REPLACE_MATCH_CASE, "missing closing parenthesis"},
        {"a)", REPLACE_REGEX, "unmatched closing parenthesis"},
        {"[ab", REPLACE_REGEX, "missing terminating ] for character class"},
        {"(a|b)+", REPLACE_REGEX, ""},
        // Only * and ? are wildcards: a parenthesis is a character to find.
        {"Trip (*", REPLACE_WILDCARDS, ""},
        {"Trip (", 0, ""},
        {"", REPLACE_REGEX, ""},
    };
    // One row is needed so that replace is actually called. On an empty table the select would
    // never run the function, and no error could surface.
    m_db.execDML("create table v (value); insert into v values ('Trip (2019)');");
    for (const Case& c : cases) {
        // Because one loop covers every case, the trace tags each failure with its pattern and
        // flags.
        SCOPED_TRACE(std::string(c.find) + " " + std::to_string(c.flags));
        EXPECT_EQ(ReplacePatternFault(c.find, c.flags), c.reason);
        bool failed = false;
        try {
            Value("select replace(value, " + Quote(c.find) + ", 'x', " + std::to_string(c.flags) + ") from v;");
        } catch (const CppSQLite3Exception&) {
            failed = true;
        }
        // *c.reason != 0 is true exactly for a non-empty reason, that is, for the cases expected
        // to fail.
        EXPECT_EQ(failed, *c.reason != 0);
    }
}

TEST_F(SqlFunctionsTest, ReplaceOverManyRowsUsesOnePattern)
{
    m_db.execDML("create table v (value);");
    // The 500 inserts are wrapped in one transaction, so they commit once rather than once per
    // row.
    m_db.beginTransaction();
    CppSQLite3Statement ins = m_db.compileStatement("insert into v values (?);");
    for (int i = 0; i < 500; ++i) {
        ins.bindText(1, "photo " + std::to_string(i));
        ins.execDML();
    }
    m_db.endTransaction();
    // Here C++ turns \\d and \\1 into \d and \1, which is the text SQL receives.
    m_db.execDML("update v set value=replace(value, 'photo (\\d+)', 'img-\\1', 8);");
    // Rowids start at 1 while i starts at 0, so rowid 43 holds "photo 42". The capture 42 is put
    // after img-.
    EXPECT_EQ(Value("select value from v where rowid=43;"), "img-42");
    EXPECT_EQ(m_db.execScalar("select count(*) from v where value like 'img-%';"), 500);
}

// Values of tens of thousands of characters match without exhausting the stack.
TEST_F(SqlFunctionsTest, LongValuesAreMatchedInFull)
{
    // At 50000 characters, the comment's promise of not exhausting the stack is tested on long
    // values.
    const std::string a(50000, 'a');
    // "IMG_0042 " is nine characters long and is appended until the text reaches 50000. That gives
    // 5556 copies, or 50004 characters, an exact multiple of nine.
    const std::string words = [] {
        std::string w;
        while (w.size() < 50000)
            w += "IMG_0042 ";
        return w;
    }();
    m_db.execDML("create table v (name, value);");
    CppSQLite3Statement ins = m_db.compileStatement("insert into v values (?, ?);");
    for (const auto& row : {std::make_pair("a", a), std::make_pair("ab", a + "b"), std::make_pair("words", words),
                            std::make_pair("accent", std::string("\xc3\x89") + a)}) {
        ins.bindText(1, row.first);
        ins.bindText(2, row.second);
        ins.execDML();
    }
    // Results traced by hand. (a)(a) with \2 turns each pair into one a, so 50000 becomes 25000,
    // the first half of the value. Each nine-character IMG group becomes "P ", so the length is
    // groups × 2. With .* both the whole value and the empty match at its end become "-", giving
    // length 2.
    struct Case {
        const char* sql;
        std::string result;
    } cases[] = {
        {"select search(value, '.*', 1) from v where name='a';", "1"},
        {"select search(value, 'a+b', 1) from v where name='a';", "0"},
        {"select search(value, 'a+b', 1) from v where name='ab';", "1"},
        {"select search(value, '^(?:a|b)*$', 1) from v where name='ab';", "1"},
        {"select search(value, '^\xc3\xa9" "a+$', 0) from v where name='accent';", "1"},
        {"select replace(value, 'a+b', 'X', 8) from v where name='ab';", "X"},
        {"select replace(value, 'a*', 'X', 4) from v where name='a';", "X"},
        {"select replace(value, '(a)(a)', '\\2', 8)=substr(value, 1, 25000) from v where name='a';", "1"},
        {"select length(replace(value, 'IMG_*', 'P', 4)) from v where name='words';",
         std::to_string(words.size() / 9 * 2)},
        {"select length(replace(value, '.*', '-', 8)) from v where name='a';", "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.sql), c.result) << c.sql;
}

// A pattern that backtracks without end on a long value hits the engine's
// limit: the statement fails, is logged and changes nothing.
TEST_F(SqlFunctionsTest, RunawayPatternFailsTheStatementAndChangesNothing)
{
    // The trailing "!" stops both $-anchored patterns from ever matching. The nested quantifiers
    // then backtrack over all 50000 characters before giving up.
    const std::string a(50000, 'a');
    m_db.execDML("create table v (value);");
    CppSQLite3Statement ins = m_db.compileStatement("insert into v values (?);");
    ins.bindText(1, a + "!");
    ins.execDML();
    // Log messages are captured from here on, so the errors logged by the two failing statements
    // can be counted.
    testing_support::LogCapture log;
    // One pattern is run through replace in an UPDATE and the other through search in a WHERE
    // clause; both must fail rather than hang or report no match.
    for (const char* sql : {"update v set value=replace(value, '^(a+)+$', 'x', 8);",
                            "update v set value='x' where search(value, '^(a|aa)+$', 1);"}) {
        try {
            m_db.execDML(sql);
            ADD_FAILURE() << "no exception: " << sql;
        } catch (const CppSQLite3Exception& e) {
            EXPECT_EQ(e.errorCode(), SQLITE_ERROR) << sql;
        }
    }
    // Exactly one "pattern match stopped" error is logged per failing statement.
    EXPECT_EQ(log.Count("pattern match stopped", wxLOG_Error), 2);
    // The row still holds its original value, so neither statement changed anything.
    EXPECT_EQ(m_db.execScalar("select count(*) from v where value='" + a + "!';"), 1);
    // Called outside SQL, the same limit surfaces as RegexLimitError from RegexReplace.
    EXPECT_THROW(RegexReplace(a + "!", "^(a+)+$", "x", REPLACE_REGEX), RegexLimitError);
}

TEST(RegexHelpers, EscapeRegexAndReplaceAll)
{
    // Each listed special character, backslash and slash included, gains a leading backslash,
    // while the ordinary a is left as it is.
    EXPECT_EQ(EscapeRegex(L"^.$|()[]*+?/\\{}a"), L"\\^\\.\\$\\|\\(\\)\\[\\]\\*\\+\\?\\/\\\\\\{\\}a");
    // Inserted text is not searched again: each of the three a's becomes aa, giving six.
    EXPECT_EQ(ReplaceAll(L"aaa", L"a", L"aa"), L"aaaaaa");
    // An empty find leaves the text unchanged.
    EXPECT_EQ(ReplaceAll(L"x", L"", L"y"), L"x");
}
