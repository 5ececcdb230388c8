// The SQLite access layer against a real catalog file.
#include <catalog/CppSQLite3.h>
#include <catalog/Database.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using testing_support::LogCapture;
using testing_support::MakeTempDir;

namespace {

// Returns the path of test.db inside a directory from MakeTempDir("db"); each test opens its own
// connection on it.
std::string NewDbFile() { return MakeTempDir("db") + "/test.db"; }

}  // namespace

// what() is formatted as name[code]: message. The cases show named codes (0, 1, 6, 25, 100, 101,
// and the layer's own 1000) next to codes that print as UNKNOWN_ERROR, including 26, the extended
// code 262 and -1.
TEST(CppSQLite3Exception, TextIsCodeNameCodeAndMessage)
{
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "SQLITE_OK[0]: detail"},
        {1, "SQLITE_ERROR[1]: detail"},
        {6, "SQLITE_LOCKED[6]: detail"},
        {25, "SQLITE_RANGE[25]: detail"},
        {26, "UNKNOWN_ERROR[26]: detail"},
        {100, "SQLITE_ROW[100]: detail"},
        {101, "SQLITE_DONE[101]: detail"},
        {262, "UNKNOWN_ERROR[262]: detail"},
        {-1, "UNKNOWN_ERROR[-1]: detail"},
        {1000, "CPPSQLITE_ERROR[1000]: detail"},
    };
    for (const Case& c : cases) {
        CppSQLite3Exception e(c.code, "detail");
        EXPECT_STREQ(e.what(), c.text);
        EXPECT_EQ(e.errorCode(), c.code);
        // A copy must carry the formatted text, so what() on the copy matches the original.
        CppSQLite3Exception copy(e);
        EXPECT_STREQ(copy.what(), c.text);
    }
    // An empty message still keeps the ": " separator.
    EXPECT_STREQ(CppSQLite3Exception(1000, "").what(), "CPPSQLITE_ERROR[1000]: ");
}

// A connection that was never opened throws the layer's own code 1000 for each use, yet close on
// it does not throw.
TEST(CppSQLite3DB, ClosedConnectionRaisesDatabaseNotOpen)
{
    CppSQLite3DB db;
    try {
        db.execDML("select 1;");
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.errorCode(), 1000);
        EXPECT_STREQ(e.what(), "CPPSQLITE_ERROR[1000]: Database not open");
    }
    EXPECT_THROW(db.execQuery("select 1;"), CppSQLite3Exception);
    EXPECT_THROW(db.beginTransaction(), CppSQLite3Exception);
    EXPECT_NO_THROW(db.close());
}

TEST(CppSQLite3DB, ExecDmlRunsEveryStatementAndSkipsTrailingComments)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    // Statements run in order; whitespace and a trailing comment after the last one are accepted.
    // The inserts give a sum of 1 + 2 = 3.
    db.execDML("create table t (a);\n insert into t values (1);insert into t values (2); -- done\n  ");
    EXPECT_EQ(db.execScalar("select sum(a) from t;"), 3);
    // An empty string and a comment-only string run nothing; the count below is still 2.
    db.execDML("");
    db.execDML("   /* nothing */ ");
    EXPECT_EQ(db.execScalar("select count(*) from t;"), 2);
}

TEST(CppSQLite3DB, FailingStatementKeepsEarlierOnes)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    db.execDML("create table t (a unique);");
    try {
        // Each statement runs on its own, with no enclosing transaction. The second insert breaks
        // the unique rule, the first stays, and the third never runs, so the count is 1.
        db.execDML("insert into t values (1); insert into t values (1); insert into t values (2);");
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception& e) {
        // & 0xff reduces an extended result code to its primary code, so any constraint variant
        // matches.
        EXPECT_EQ(e.errorCode() & 0xff, SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(db.execScalar("select count(*) from t;"), 1);
    // The connection stays usable.
    db.execDML("insert into t values (3);");
    // Two rows: the 1 kept from before and the 3 just inserted.
    EXPECT_EQ(db.execScalar("select count(*) from t;"), 2);
}

TEST(CppSQLite3DB, ExecDmlOfARowQueryRaisesSqliteRow)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    db.execDML("create table t (a); insert into t values (1);");
    try {
        // A select stepped by execDML stops at its first row, and this is reported as the error
        // SQLITE_ROW.
        db.execDML("select a from t;");
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.errorCode(), SQLITE_ROW);
    }
    // No statement was left behind: the table can be dropped.
    EXPECT_NO_THROW(db.execDML("drop table t;"));
}

TEST(CppSQLite3DB, ExecScalar)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    db.execDML("create table t (a);");
    try {
        // An empty result has no scalar to return and raises the layer's "Invalid scalar query".
        db.execScalar("select a from t;");
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_STREQ(e.what(), "CPPSQLITE_ERROR[1000]: Invalid scalar query");
    }
    // A NULL value reads as 0.
    EXPECT_EQ(db.execScalar("select null;"), 0);
    // With several columns, only the first is returned.
    EXPECT_EQ(db.execScalar("select 42, 7;"), 42);
}

TEST(CppSQLite3Query, FieldsAndIndexChecks)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    db.execDML("create table t (i, s, n);");
    // 5000000000 does not fit in 32 bits, so it tests 64-bit reads. In SQL, 'x''y' stands for x'y.
    db.execDML("insert into t values (5000000000, 'x''y', null);");
    CppSQLite3Query q = db.execQuery("select i, s, n from t;");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.numFields(), 3);
    EXPECT_EQ(q.getInt64Field(0), 5000000000LL);
    EXPECT_EQ(q.getStringField(1), "x'y");
    EXPECT_EQ(q.fieldDataType(2), SQLITE_NULL);
    // A NULL column reads as 0 through getInt64Field and as "" through getStringField.
    EXPECT_EQ(q.getInt64Field(2), 0);
    EXPECT_EQ(q.getStringField(2), "");
    // -1 and 3 (one past the last of three columns) both throw the layer's own index error instead
    // of reaching SQLite.
    for (int bad : {-1, 3}) {
        try {
            q.getStringField(bad);
            FAIL() << bad;
        } catch (const CppSQLite3Exception& e) {
            EXPECT_STREQ(e.what(), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
        }
    }
    // The table has one row, so moving past it reaches eof.
    q.nextRow();
    EXPECT_TRUE(q.eof());
}

TEST(CppSQLite3Query, MovedFromHoldsNoStatement)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    db.execDML("create table t (a); insert into t values (1);");
    CppSQLite3Query a = db.execQuery("select a from t;");
    CppSQLite3Query b;
    // After the move, b holds the statement and a holds none, so any use of a throws.
    b = std::move(a);
    EXPECT_THROW(a.eof(), CppSQLite3Exception);  // NOLINT: checking the moved-from state
    EXPECT_EQ(b.getInt64Field(0), 1);
    // b is finalized before the drop, because a statement still pending on t would stand in its
    // way.
    b.finalize();
    EXPECT_NO_THROW(db.execDML("drop table t;"));
}

TEST(CppSQLite3Statement, BindLoopAndMove)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    db.execDML("create table t (a, b);");
    CppSQLite3Statement stmt = db.compileStatement("insert into t values (?, ?);");
    // Each row is bound, run, and then reset, so the same compiled insert can step again.
    for (int i = 0; i < 3; ++i) {
        stmt.bindInt(1, -i);
        stmt.bindText(2, wxString::FromUTF8("\xc3\xa9t\xc3\xa9"));
        stmt.execDML();
        stmt.reset();
    }
    CppSQLite3Statement moved;
    moved = std::move(stmt);
    EXPECT_FALSE(stmt.isValid());  // NOLINT
    EXPECT_THROW(stmt.bindInt(1, 1), CppSQLite3Exception);
    // 1 << 40 is 1099511627776, beyond 32 bits; the count below finds it intact.
    moved.bindInt64(1, 1LL << 40);
    moved.bindText(2, "x");
    moved.execDML();
    EXPECT_EQ(db.execScalar("select count(*) from t where b='\xc3\xa9t\xc3\xa9';"), 3);
    EXPECT_EQ(db.execScalar("select count(*) from t where a=1099511627776;"), 1);
    try {
        // The statement has two parameters, so index 7 is out of range. SQLite reports
        // SQLITE_RANGE, which the layer wraps with its own message.
        moved.bindInt(7, 1);
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.errorCode(), SQLITE_RANGE);
        EXPECT_STREQ(e.what(), "SQLITE_RANGE[25]: Error binding int param");
    }
}

TEST(CppSQLite3DB, CachedStatementIsReusedUnboundAndNestedUsesGetTheirOwn)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    db.execDML("create table t (a, b);");
    const char* const insert = "insert into t values (?, ?);";
    sqlite3_stmt* first = nullptr;
    {
        CppSQLite3Statement stmt = db.cachedStatement(insert);
        // sqlite3_next_stmt(handle, nullptr) gives the first prepared statement the connection
        // lists, here the cached insert.
        first = sqlite3_next_stmt(db.handle(), nullptr);
        stmt.bindInt(1, 1);
        stmt.bindText(2, "x");
        stmt.execDML();
    }
    {
        // The same compiled statement, its bindings cleared: b is NULL.
        CppSQLite3Statement stmt = db.cachedStatement(insert);
        // The same statement is listed first and no other follows it, so the text was not compiled
        // a second time.
        EXPECT_EQ(sqlite3_next_stmt(db.handle(), nullptr), first);
        EXPECT_EQ(sqlite3_next_stmt(db.handle(), first), nullptr);
        stmt.bindInt(1, 2);
        stmt.execDML();
    }
    // The second use bound only a, so b was NULL. This shows the bindings from the first use were
    // cleared when the statement was given back.
    EXPECT_EQ(db.execScalar("select count(*) from t where a=2 and b is null;"), 1);

    // A query still stepping while the same text is asked for again (a
    // recursive lookup) must not be reset under its cursor.
    const char* const select = "select a from t where a>=? order by a;";
    CppSQLite3Statement outer = db.cachedStatement(select);
    outer.bindInt(1, 0);
    CppSQLite3Query rows = outer.execQuery();
    std::vector<int64_t> seen;
    while (!rows.eof()) {
        seen.push_back(rows.getInt64Field(0));
        // This is asked for while outer is still lent and stepping. It must be a separate
        // statement, because resetting outer would break the rows cursor.
        CppSQLite3Statement inner = db.cachedStatement(select);
        inner.bindInt(1, 2);
        CppSQLite3Query q = inner.execQuery();
        // inner binds 2, so its first row is 2, whichever row outer is on.
        EXPECT_EQ(q.getInt64Field(0), 2);
        rows.nextRow();
    }
    // outer still saw both rows in order, despite the inner queries run between its steps.
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
}

TEST(CppSQLite3DB, CachedStatementSurvivesSchemaChangesAndErrorsAndClosesCleanly)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    db.execDML("create table t (a unique);");
    const char* const insert = "insert into t values (?);";
    {
        CppSQLite3Statement stmt = db.cachedStatement(insert);
        stmt.bindInt(1, 1);
        stmt.execDML();
    }
    {
        // A failing step leaves the cached statement usable.
        CppSQLite3Statement stmt = db.cachedStatement(insert);
        stmt.bindInt(1, 1);
        // The unique rule rejects the second 1. The statement then goes back to the cache and must
        // still be usable below.
        EXPECT_THROW(stmt.execDML(), CppSQLite3Exception);
    }
    // The table the statement was compiled against is dropped and made anew.
    db.execDML("drop table t; create table t (a unique, b default 'new');");
    {
        // Now the table has two columns. The cached text is still handed out, and the error comes
        // when it runs.
        CppSQLite3Statement stmt = db.cachedStatement(insert);
        stmt.bindInt(1, 5);
        EXPECT_THROW(stmt.execDML(), CppSQLite3Exception);  // two columns now: one value is an error
    }
    // With the one-column table back, the same cached text inserts normally.
    db.execDML("drop table t; create table t (a unique);");
    {
        CppSQLite3Statement stmt = db.cachedStatement(insert);
        stmt.bindInt(1, 5);
        stmt.execDML();
    }
    EXPECT_EQ(db.execScalar("select count(*) from t where a=5;"), 1);
    // A step that fails under a cursor leaves the lent statement to the cache
    // (abs of the smallest integer overflows on the second row).
    db.execDML("insert into t values (-9223372036854775807 - 1);");
    // The row of the smallest 64-bit integer was just added; its absolute value does not fit in 64
    // bits. With a <= 5 and descending order, 5 comes first and that row second, so the error
    // comes on the second step.
    const char* const absolute = "select abs(a) from t where a<=? order by a desc;";
    // The second round repeats the same steps on the statement the first round gave back after its
    // error.
    for (int round = 0; round < 2; ++round) {
        CppSQLite3Statement stmt = db.cachedStatement(absolute);
        stmt.bindInt(1, 5);
        CppSQLite3Query q = stmt.execQuery();
        EXPECT_EQ(q.getInt64Field(0), 5);
        EXPECT_THROW(q.nextRow(), CppSQLite3Exception);
    }
    // Cached statements are finalized with the connection: close succeeds.
    EXPECT_NO_THROW(db.close());
    EXPECT_FALSE(db.isOpen());
}

// A cached statement still lent out when its connection goes: close refuses,
// and a connection destroyed anyway leaves the statement safe to give back
// (AddressSanitizer watches the memory).
TEST(CppSQLite3DB, CloseRefusesWhileACachedStatementIsLent)
{
    // The connection is held by a pointer so that it can be destroyed below while a statement is
    // still lent.
    auto db = std::make_unique<CppSQLite3DB>();
    db->open(NewDbFile());
    db->execDML("create table t (a); insert into t values (7);");
    CppSQLite3Statement stmt = db->cachedStatement("select a from t;");
    try {
        // A lent statement makes close throw SQLITE_BUSY, and the connection stays open and
        // usable.
        db->close();
        ADD_FAILURE() << "close while a statement is lent";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.errorCode(), SQLITE_BUSY);
    }
    ASSERT_TRUE(db->isOpen());
    {
        CppSQLite3Query q = stmt.execQuery();
        EXPECT_EQ(q.getIntField(0), 7);
    }
    // Once the lent statement is finalized, close succeeds.
    stmt.finalize();
    EXPECT_NO_THROW(db->close());

    db->open(NewDbFile());
    db->execDML("create table t (a); insert into t values (8);");
    CppSQLite3Statement late = db->cachedStatement("select a from t;");
    {
        CppSQLite3Query q = late.execQuery();
        EXPECT_EQ(q.getIntField(0), 8);
    }
    // This destroys the connection while late is still lent.
    db.reset();
    // Giving late back after its connection is gone must not throw, and it leaves the statement
    // invalid.
    EXPECT_NO_THROW(late.finalize());
    EXPECT_FALSE(late.isValid());
}

TEST(CppSQLite3DB, TransactionFlagAndNesting)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    db.execDML("create table t (a);");
    // begin returns true when it opens a transaction and false when one is already open. There is
    // no nesting; the inner insert belongs to the outer transaction.
    EXPECT_TRUE(db.beginTransaction());
    EXPECT_TRUE(db.inTransaction());
    EXPECT_FALSE(db.beginTransaction());
    db.execDML("insert into t values (1);");
    db.endTransaction();
    EXPECT_FALSE(db.inTransaction());
    // endTransaction with no transaction open does nothing.
    db.endTransaction();  // nothing open: nothing happens
    EXPECT_EQ(db.execScalar("select count(*) from t;"), 1);
}

TEST(CppSQLite3DB, FailedBeginLeavesFlagClear)
{
    CppSQLite3DB db;
    db.open(NewDbFile());
    // An open transaction started behind the layer's back makes the begin fail.
    sqlite3_exec(db.handle(), "begin;", nullptr, nullptr, nullptr);
    // The raw begin made SQLite reject the layer's begin. The flag must stay false, because a true
    // flag would make later calls treat the connection as inside a transaction.
    EXPECT_THROW(db.beginTransaction(), CppSQLite3Exception);
    EXPECT_FALSE(db.inTransaction());
    sqlite3_exec(db.handle(), "rollback;", nullptr, nullptr, nullptr);
    // Once the raw transaction is rolled back, the layer's own begin works again.
    EXPECT_TRUE(db.beginTransaction());
    db.endTransaction();
}

TEST(CppSQLite3DB, NotInTransactionLoggedOncePerCall)
{
    LogCapture log;
    CppSQLite3DB db;
    db.open(NewDbFile());
    db.execDML("create table t (a); insert into t values (1); insert into t values (2);");
    // One execDML call outside a transaction logs once, with the text of the first statement after
    // "[", even though it runs three statements.
    EXPECT_EQ(log.Count("NOT IN TRANSACTION: [create table t (a);"), 1);
    EXPECT_EQ(log.Count("NOT IN TRANSACTION"), 1);
    log.Clear();
    db.beginTransaction();
    db.execDML("insert into t values (3);");
    db.endTransaction();
    // Inside a transaction, nothing is logged.
    EXPECT_EQ(log.Count("NOT IN TRANSACTION"), 0);
}

namespace {

// Two connections of the shared cache, as two threads of the program have.
class SharedCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pool instance is created before any connection is opened.
        DbPool::Instance();  // configures the shared cache
        m_file = NewDbFile();
        CppSQLite3DB db;
        db.open(m_file);
        // The table is created in SetUp, so every test of this fixture starts with an empty t.
        db.execDML("create table t (a);");
    }
    // The pool instance is released after each test.
    void TearDown() override { DbPool::Delete(); }
    std::string m_file;
};

}  // namespace

TEST_F(SharedCacheTest, WriterBlockedByImmediateTransactionWaitsThenSucceeds)
{
    CppSQLite3DB first;
    first.open(m_file);
    // first holds an open write transaction with an uncommitted row.
    ASSERT_TRUE(first.beginTransaction());
    first.execDML("insert into t values (1);");

    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    auto other = std::async(std::launch::async, [&] {
        CppSQLite3DB second;
        second.open(m_file);
        started = true;
        // second's begin must wait for first, not fail. The sequence continues only after first
        // commits.
        second.beginTransaction();  // blocks on the shared-cache write lock
        second.execDML("insert into t values (2);");
        second.endTransaction();
        finished = true;
        return second.execScalar("select count(*) from t;");
    });
    // Polling until started means the 200 ms window measures second's wait, not thread start-up.
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(finished) << "the second writer did not wait";
    first.endTransaction();
    // The 20 s limit turns a hang into a failure instead of a stuck test run.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "second writer hangs";
    // second counts both rows, its own and first's committed one.
    EXPECT_EQ(other.get(), 2);
}

TEST_F(SharedCacheTest, ReaderBlockedByWriterWaitsThenReadsCommittedRows)
{
    CppSQLite3DB writer;
    writer.open(m_file);
    writer.beginTransaction();
    writer.execDML("insert into t values (7);");
    auto reader = std::async(std::launch::async, [&] {
        CppSQLite3DB db;
        db.open(m_file);
        return db.execScalar("select count(*) from t;");
    });
    // A timeout means the reader is still waiting on the writer's uncommitted row.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    writer.endTransaction();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // After the commit, the reader returns 1: it waited and then read the committed row rather
    // than failing.
    EXPECT_EQ(reader.get(), 1);
}

TEST_F(SharedCacheTest, FailedCommitRollsBackAndReleasesTheWriteLock)
{
    CppSQLite3DB first;
    first.open(m_file);
    // A deferred foreign key makes the commit itself fail.
    first.execDML("pragma foreign_keys=on;");
    // The deferred check fires only at commit. This makes endTransaction itself fail.
    first.execDML("create table parent (id integer primary key);"
                  "create table child (p references parent(id) deferrable initially deferred);");
    ASSERT_TRUE(first.beginTransaction());
    first.execDML("insert into child values (99);");
    EXPECT_THROW(first.endTransaction(), CppSQLite3Exception);
    // The failed commit clears the flag and rolls back, so the insert into child is gone.
    EXPECT_FALSE(first.inTransaction());
    EXPECT_EQ(first.execScalar("select count(*) from child;"), 0);

    // Another connection can begin and commit. This shows the failed commit did not keep the write
    // lock.
    auto other = std::async(std::launch::async, [&] {
        CppSQLite3DB second;
        second.open(m_file);
        second.beginTransaction();
        second.execDML("insert into t values (1);");
        second.endTransaction();
        return true;
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "write lock kept";
    EXPECT_TRUE(other.get());
}

// Another process holds the write lock. On a thread that takes part in the
// budget (the GUI thread), the statements of one action wait for it once in
// all, not once each; the next action waits again; a NoBusyWait scope does
// not wait at all; and a lock that goes within the budget still lets the
// statement through.
TEST(CppSQLite3DB, StatementsOfOneActionShareOneBusyWait)
{
    using clock = std::chrono::steady_clock;
    // The table is created by a connection that is closed before the lock is taken, so the lock
    // holder is the only party holding the database.
    const std::string file = NewDbFile();
    {
        CppSQLite3DB setup;
        setup.open(file);
        setup.execDML("create table t (x integer);");
    }
    testing_support::SqliteLockHolder holder(file);
    ASSERT_TRUE(holder.Take());
    const auto ms = [](clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    // full is the whole busy budget of one action, in milliseconds.
    const long long full = CppSQLite3DB::kBusyTimeoutMs;
    // On a thread of its own: the budget is the thread's.
    std::thread([&] {
        // The connection is opened on this thread, so the budget renewed below belongs to it.
        CppSQLite3DB db;
        db.open(file);
        // RenewBusyBudget starts the budget of one action, and the next three inserts share it.
        RenewBusyBudget();
        const auto begin = clock::now();
        for (int i = 0; i < 3; ++i) {
            try {
                db.execDML("insert into t values (1);");
                ADD_FAILURE() << "insert " << i << " got through a held lock";
            } catch (const CppSQLite3Exception& e) {
                // Each of the three inserts fails as busy. Only the first one spends the wait.
                EXPECT_EQ(e.errorCode() & 0xff, SQLITE_BUSY);
            }
        }
        const long long action = ms(clock::now() - begin);
        // 100 ms of slack covers timer granularity, because the first insert must wait nearly the
        // whole budget.
        EXPECT_GE(action, full - 100);
        // Waiting each on its own takes three times the wait; the room above
        // one is for a loaded machine.
        EXPECT_LT(action, 2 * full) << "each statement waited on its own";

        // A renewed budget is a new action: its insert waits about full again.
        RenewBusyBudget();
        auto start = clock::now();
        EXPECT_THROW(db.execDML("insert into t values (2);"), CppSQLite3Exception);
        EXPECT_GE(ms(clock::now() - start), full - 100) << "the next action did not wait";

        RenewBusyBudget();
        {
            // Within this scope, the insert fails at once, well under half the budget.
            NoBusyWait noWait;
            start = clock::now();
            EXPECT_THROW(db.execDML("insert into t values (3);"), CppSQLite3Exception);
            EXPECT_LT(ms(clock::now() - start), full / 2);
        }

        // The lock goes a second into the wait: the statement gets through.
        auto released = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return holder.Release();
        });
        // The lock is released one second in, which is inside the budget. The insert gets through
        // and takes less than full.
        start = clock::now();
        EXPECT_NO_THROW(db.execDML("insert into t values (4);"));
        EXPECT_LT(ms(clock::now() - start), full);
        EXPECT_EQ(released.get(), 0);
        // Only insert 4 succeeded, so the table holds one row.
        EXPECT_EQ(db.execScalar("select count(*) from t;"), 1);
    }).join();
}
