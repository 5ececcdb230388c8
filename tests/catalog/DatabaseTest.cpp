// Connection pool, schema, work tables and transaction guards on the real
// catalog file in the test's own XDG data folder.
#include <catalog/Database.h>
#include <catalog/Paths.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using testing_support::FileExists;
using testing_support::LogCapture;

namespace {

// Each test opens this thread's connection, then builds the schema; TearDown deletes the pool so
// the next test starts with no connections.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbPool::Instance()->GetDb();
        InitDatabase();
    }
    void TearDown() override { DbPool::Delete(); }

    static CppSQLite3DB& Db() { return GetDb(); }
    // Runs the query and returns the first column of its first row as an int.
    static int Count(const std::string& sql) { return GetDb().execScalar(sql); }
};

// Every schema object as 'type name', sorted, so two schemas compare as lists.
std::vector<std::string> SchemaObjects()
{
    std::vector<std::string> rows;
    CppSQLite3Query q = GetDb().execQuery("select type || ' ' || name from sqlite_master order by type, name;");
    while (!q.eof()) {
        rows.push_back(q.getStringField(0));
        q.nextRow();
    }
    return rows;
}

}  // namespace

TEST(DbPool, CreatesTheCatalogFolderWithParentsAndReusesTheConnection)
{
    LogCapture log;
    const std::string dir = ToUtf8(GetUserDataDir());
    // The folder must not exist before the first connection: GetDb creates it with its parents.
    ASSERT_FALSE(FileExists(dir));
    CppSQLite3DB& a = DbPool::Instance()->GetDb();
    CppSQLite3DB& b = DbPool::Instance()->GetDb();
    // Connections are per thread: the same thread gets the same object back and only one creation
    // is logged.
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(log.Count("one db connection created"), 1);
    EXPECT_TRUE(FileExists(dir + "/Vistrel.db"));
    EXPECT_NE(dir.find("/.local/share/Vistrel"), std::string::npos);

    // Another thread gets a connection of its own.
    CppSQLite3DB* other = nullptr;
    // The other thread ends without releasing, so its connection stays in the pool.
    std::thread([&] { other = &DbPool::Instance()->GetDb(); }).join();
    EXPECT_NE(other, &a);
    EXPECT_EQ(DbPool::Instance()->ConnectionCount(), 2u);

    // Releasing an id with no connection does nothing and logs nothing.
    DbPool::Instance()->Release(12345);  // unknown id: nothing
    EXPECT_EQ(log.Count("one db connection released"), 0);
    DbPool::Instance()->Release(wxThread::GetCurrentId());
    EXPECT_EQ(log.Count("one db connection released"), 1);
    EXPECT_EQ(DbPool::Instance()->ConnectionCount(), 1u);
    DbPool::Delete();
    // Deleting the pool reports the connection the other thread left.
    EXPECT_EQ(log.Count("DbPool::~DbPool: 1 connections remaining"), 1);
}

// Without HOME the catalog goes under the account's own home, never into a
// folder every user shares.
TEST(DbPool, WithoutHomeTheAccountsHomeHoldsTheCatalog)
{
    const struct passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    const std::string home = account->pw_dir;
    // With HOME and the XDG variables unset, the path comes from the passwd entry; a home of '/'
    // avoids a double slash and gives '/.local/share/' followed by the program's folder.
    EXPECT_EQ(ToUtf8(GetUserDataDir()), home + (home == "/" ? "" : "/") + ".local/share/Vistrel");
    EXPECT_EQ(ToUtf8(GetUserConfigDir()), home + (home == "/" ? "" : "/") + ".config/Vistrel");
    EXPECT_EQ(GetUserDataDir().find("/tmp/"), wxString::npos);
}

TEST(DbPool, UncreatableFolderRaisesRuntimeError)
{
    const std::string blocker = testing_support::MakeTempDir("xdg") + "/file";
    // A plain file where the data folder should go, so creating the folder under it fails.
    testing_support::WriteFile(blocker, "not a folder");
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    try {
        DbPool::Instance()->GetDb();
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception&) {
        FAIL() << "wrong exception type";
    } catch (const std::runtime_error& e) {
        // The message names the full folder that could not be made.
        EXPECT_EQ(std::string(e.what()), "Failed to create directory '" + blocker + "/Vistrel'");
    }
    DbPool::Delete();
}

TEST(DbPool, NonAsciiCatalogPathWorksUnderTheCLocale)
{
    // The folder name holds UTF-8 bytes beyond ASCII while the C locale is active; the catalog
    // must be created at that path and the stored name must read back unchanged both as wxString
    // and as UTF-8 bytes.
    setlocale(LC_ALL, "C");
    const std::string dir = testing_support::MakeTempDir("data") + "/Fotos \xc3\xa9t\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    CppSQLite3DB& db = DbPool::Instance()->GetDb();
    InitDatabase();
    EXPECT_TRUE(FileExists(dir + "/Vistrel/Vistrel.db"));
    const wxString path = FromUtf8(dir + "/x.jpg");
    CppSQLite3Statement ins = db.compileStatement("insert into FileRead (fullName, status) values (?, 1);");
    ins.bindText(1, path);
    ins.execDML();
    CppSQLite3Query q = db.execQuery("select fullName from FileRead;");
    EXPECT_EQ(q.getWxStringField(0), path);
    EXPECT_EQ(q.getStringField(0), dir + "/x.jpg");
    // The query is finalized before the pool closes the connection.
    q.finalize();
    DbPool::Delete();
}

TEST_F(CatalogTest, SchemaTwiceChangesNothing)
{
    // A folder and a file inserted before the second InitDatabase must survive it.
    Db().execDML("insert into FolderList (name, fullName, parent) values ('a', '/a', 1);");
    Db().execDML("insert into FileInfo (folderId, name, path) values (2, 'x.jpg', '/a');");
    const auto before = SchemaObjects();
    InitDatabase();
    EXPECT_EQ(SchemaObjects(), before);
    EXPECT_EQ(Count("select count(*) from FolderList;"), 2);
    // The root folder row, id 1 named 'all' with parent 0, is there once, so FolderList holds it
    // plus 'a'.
    EXPECT_EQ(Count("select count(*) from FolderList where id=1 and name='all' and fullName='all' and parent=0;"), 1);
    EXPECT_EQ(Count("select count(*) from FileInfo;"), 1);
    // Each named table, index and trigger exists exactly once after the repeat.
    for (const char* name : {"_AfterFolder", "_AfterSearchFields", "_AfterStaticFilter", "_AfterDynamicFilter",
                             "_ViewFiltered", "_ViewMarked", "idx_FileProperty_typeId_value", "update_folder",
                             "insert_folder", "delete_folder", "HotKeywords"}) {
        EXPECT_EQ(Count("select count(*) from sqlite_master where name='" + std::string(name) + "';"), 1) << name;
    }
}

TEST_F(CatalogTest, EveryFolderListChangeLeavesOneTableUpdateRow)
{
    // Emptied first so each statement's effect is counted alone.
    Db().execDML("delete from TableUpdate;");
    for (const char* sql : {"insert into FolderList (name, fullName, parent) values ('a', '/a', 1);",
                            "update FolderList set picNumAll=3 where id=2;",
                            "insert into FolderList (name, fullName, parent) values ('b', '/b', 1);",
                            "delete from FolderList where id=3;"}) {
        Db().execDML(sql);
        // Repeated changes add no rows: after insert, update, insert and delete, TableUpdate still
        // holds one row, named FolderList.
        EXPECT_EQ(Count("select count(*) from TableUpdate where name='FolderList';"), 1) << sql;
        EXPECT_EQ(Count("select count(*) from TableUpdate;"), 1) << sql;
    }
}

TEST_F(CatalogTest, ConflictsReplaceAndPathsAreCaseSensitive)
{
    // Duplicates are replaced, not rejected: FileChange keeps one row and FileSave keeps the later
    // status 4.
    Db().execDML("insert into FileChange values (1, 43); insert into FileChange values (1, 43);");
    Db().execDML("insert into FileSave values (1, 1, 10); insert into FileSave values (1, 4, 20);");
    Db().execDML("insert into FileRead (fullName, status, time) values ('/p/a.jpg', 1, 0);"
                 "insert into FileRead (fullName, status, time) values ('/p/a.jpg', 3, 5);");
    // Differs only in case, so it is a second row: FileRead ends with 2 rows, and '/p/a.jpg' has
    // the replacing status 3.
    Db().execDML("insert into FileRead (fullName, status, time) values ('/p/A.jpg', 1, 0);");
    EXPECT_EQ(Count("select count(*) from FileChange;"), 1);
    EXPECT_EQ(Count("select status from FileSave;"), 4);
    EXPECT_EQ(Count("select count(*) from FileRead;"), 2);
    EXPECT_EQ(Count("select status from FileRead where fullName='/p/a.jpg';"), 3);

    Db().execDML("insert into FolderList (name, fullName, parent) values ('x', '/x', 1);");
    // FolderList rejects a repeated fullName with an exception but accepts one that differs in
    // case.
    EXPECT_NO_THROW(Db().execDML("insert into FolderList (name, fullName, parent) values ('X', '/X', 1);"));
    EXPECT_THROW(Db().execDML("insert into FolderList (name, fullName, parent) values ('x', '/x', 1);"),
                 CppSQLite3Exception);
    // Both spellings are accepted; the lowercase name is stored once.
    Db().execDML("insert into FileInfo (folderId, name, path) values (2, 'IMG.jpg', '/x');"
                 "insert into FileInfo (folderId, name, path) values (2, 'img.jpg', '/x');");
    EXPECT_EQ(Count("select count(*) from FileInfo where name='img.jpg';"), 1);
    // Hot keywords keep their case-insensitive key.
    Db().execDML("insert into HotKeywords values ('Beach', 1); insert into HotKeywords values ('beach', 2);");
    EXPECT_EQ(Count("select count(*) from HotKeywords;"), 1);
}

TEST_F(CatalogTest, ValueColumnKeepsTextsExactAndNumbersNumeric)
{
    CppSQLite3Statement ins = Db().compileStatement("insert into FileProperty (fileId, typeId, value) values (1, ?, ?);");
    // Number-like texts bound as text keep their exact spelling: '007' does not become 7 nor '1e3'
    // 1000, and the 20-digit string stays text.
    for (const char* text : {"007", "1.50", "1e3", "12345678901234567890"}) {
        ins.bindInt(1, 43);
        ins.bindText(2, text);
        ins.execDML();
    }
    ins.bindInt(1, 26);
    // A bound double and int64 stay real and integer, so they compare as numbers: 2.8 > 2.5 and
    // 100 < 200.
    ins.bindDouble(2, 2.8);
    ins.execDML();
    ins.bindInt(1, 28);
    ins.bindInt64(2, 100);
    ins.execDML();
    CppSQLite3Query q = Db().execQuery("select value, typeof(value) from FileProperty where typeId=43 order by rowid;");
    std::vector<std::string> texts;
    while (!q.eof()) {
        EXPECT_EQ(q.getStringField(1), "text");
        texts.push_back(q.getStringField(0));
        q.nextRow();
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"007", "1.50", "1e3", "12345678901234567890"}));
    EXPECT_EQ(Count("select count(*) from FileProperty where typeId=26 and typeof(value)='real' and value > 2.5;"), 1);
    EXPECT_EQ(Count("select count(*) from FileProperty where typeId=28 and typeof(value)='integer' and value < 200;"),
              1);
}

TEST_F(CatalogTest, StatisticsQueriesUseTheCoveringIndex)
{
    CppSQLite3Query q = Db().execQuery(
        "explain query plan select value, count(*) from FileProperty where typeId=28 group by value;");
    std::string plan;
    while (!q.eof()) {
        // Column 3 of EXPLAIN QUERY PLAN is the detail text, which names the index used.
        plan += q.getStringField(3) + "\n";
        q.nextRow();
    }
    EXPECT_NE(plan.find("idx_FileProperty_typeId_value"), std::string::npos) << plan;
}

TEST_F(CatalogTest, WorkTableOperations)
{
    const wxString t = "_AfterFolder";
    // Ids come back sorted and each once: 5, 3, 5, 9, 3 gives 3, 5, 9.
    InsertTempData(t, {5, 3, 5, 9, 3});
    EXPECT_EQ(GetFileIds(t), (std::vector<int64_t>{3, 5, 9}));
    // An empty list adds nothing and clears nothing.
    InsertTempData(t, {});
    EXPECT_EQ(GetFileIds(t).size(), 3u);

    InsertTempData("_ViewFiltered", {1, 2});
    // The copy replaces the target's rows: 1 and 2 are gone.
    CopyTable(t, "_ViewFiltered");
    EXPECT_EQ(GetFileIds("_ViewFiltered"), (std::vector<int64_t>{3, 5, 9}));
    // DeleteTable empties the table, which still exists for the calls below.
    DeleteTable(t);
    EXPECT_TRUE(GetFileIds(t).empty());

    CreateTempTable("_AfterFolder");  // existing: silently kept
    DropTable("_no_such_table");      // missing: silently nothing
    LogCapture log;
    EXPECT_TRUE(GetFileIds("_no_such_table").empty());
    // A missing table gives an empty list and one log line, not an exception.
    EXPECT_EQ(log.Count("GetFileIds"), 1);
}

TEST_F(CatalogTest, TempTableNamesCountFromOneAndTablesAreDropped)
{
    {
        // Names count up from 1 in creation order.
        TempTable a, b, c;
        EXPECT_EQ(a.GetName(), "_temp_1");
        EXPECT_EQ(b.GetName(), "_temp_2");
        EXPECT_EQ(c.GetName(), "_temp_3");
        InsertTempData(b.GetName(), {1});
        // The LIKE pattern escapes the underscores, which would otherwise match any character.
        EXPECT_EQ(Count("select count(*) from sqlite_master where name like '\\_temp\\_%' escape '\\';"), 3);
    }
    // Each destructor dropped its table, the empty ones too.
    EXPECT_EQ(Count("select count(*) from sqlite_master where name like '\\_temp\\_%' escape '\\';"), 0);
}

TEST_F(CatalogTest, TempTableStartsEmptyAndLeftoversAreDroppedAtStart)
{
    // As if an earlier run crashed while holding work tables.
    CreateTempTable("_temp_1");
    InsertTempData("_temp_1", {7});
    CreateTempTable("_temp_77");
    {
        TempTable fresh;
        // A new TempTable reuses the leftover name _temp_1 but starts without its row.
        ASSERT_EQ(fresh.GetName(), "_temp_1");
        EXPECT_TRUE(GetFileIds(fresh.GetName()).empty());
    }
    InitDatabase();
    // InitDatabase drops every leftover _temp_ table and keeps the fixed work tables.
    EXPECT_EQ(Count("select count(*) from sqlite_master where name like '\\_temp\\_%' escape '\\';"), 0);
    EXPECT_EQ(Count("select count(*) from sqlite_master where name='_AfterFolder';"), 1);
}

TEST_F(CatalogTest, DropTableHeldOpenByOwnStatementFailsInsteadOfHanging)
{
    InsertTempData("_ViewMarked", {1, 2});
    LogCapture log;
    // Runs on a thread with a connection of its own, released before returning.
    auto done = std::async(std::launch::async, [] {
        DbPool::Instance()->GetDb();
        CreateTempTable("_temp_own");
        InsertTempData("_temp_own", {1, 2});
        CppSQLite3Query open = GetDb().execQuery("select fileId from _temp_own;");
        DropTable("_temp_own");  // our own cursor holds the table
        open.finalize();
        // The drop failed, so the table is still listed and 1 comes back.
        const int left = GetDb().execScalar("select count(*) from sqlite_master where name='_temp_own';");
        DbPool::Instance()->Release(wxThread::GetCurrentId());
        return left;
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "DropTable loops";
    EXPECT_EQ(done.get(), 1);
    // The failed drop is logged at least once.
    EXPECT_GE(log.Count("DropTable"), 1);
}

TEST_F(CatalogTest, DropTableWaitsForAnotherThreadsReader)
{
    InsertTempData("_ViewMarked", {1, 2, 3});
    std::promise<void> reading;
    std::promise<void> release;
    // Only a read cursor, no transaction: the drop must wait for the cursor
    // itself, which then reads every row.
    auto reader = std::async(std::launch::async, [&] {
        CppSQLite3DB& db = DbPool::Instance()->GetDb();
        int rows = 0;
        {
            CppSQLite3Query q = db.execQuery("select fileId from _ViewMarked;");
            EXPECT_FALSE(db.inTransaction());
            // Signals only once the cursor is open, so the drop starts against a live reader.
            reading.set_value();
            release.get_future().wait();
            for (; !q.eof(); q.nextRow())
                ++rows;
        }
        DbPool::Instance()->Release(wxThread::GetCurrentId());
        return rows;
    });
    reading.get_future().wait();
    auto dropper = std::async(std::launch::async, [] {
        DbPool::Instance()->GetDb();
        DropTable("_ViewMarked");
        DbPool::Instance()->Release(wxThread::GetCurrentId());
    });
    // Still running after 200 ms: the drop waits while the reader's cursor is open.
    EXPECT_EQ(dropper.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(dropper.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The reader saw all three rows, and the table is gone once its cursor closed.
    EXPECT_EQ(reader.get(), 3);
    EXPECT_EQ(Count("select count(*) from sqlite_master where name='_ViewMarked';"), 0);
}

TEST_F(CatalogTest, NestedGuardsCommitOnlyAtTheOutermost)
{
    {
        TransactionLocker outer;
        // Only the outermost guard begins a transaction; the inner one reports it did not.
        EXPECT_TRUE(outer.Began());
        {
            TransactionLocker inner;
            EXPECT_FALSE(inner.Began());
            Db().execDML("insert into HotKeywords values ('a', 1);");
            inner.Commit();  // the outer guard decides
        }
        // Still inside the transaction after the inner guard's commit and end.
        EXPECT_TRUE(Db().inTransaction());
        outer.Commit();
    }
    EXPECT_FALSE(Db().inTransaction());
    EXPECT_EQ(Count("select count(*) from HotKeywords;"), 1);
}

// A guard left without its commit keeps nothing: by an exception, by an
// early return, or with only an inner guard committed.
TEST_F(CatalogTest, GuardLeftWithoutCommitRollsBack)
{
    try {
        TransactionLocker locker;
        Db().execDML("insert into HotKeywords values ('a', 1);");
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(Db().inTransaction());
    const auto leaveEarly = [this] {
        TransactionLocker locker;
        Db().execDML("insert into HotKeywords values ('b', 2);");
    };
    leaveEarly();
    EXPECT_FALSE(Db().inTransaction());
    {
        TransactionLocker outer;
        // Both guards end without the outer commit, so the insert is rolled back with them.
        TransactionLocker inner;
        Db().execDML("insert into HotKeywords values ('c', 3);");
        inner.Commit();
    }
    EXPECT_FALSE(Db().inTransaction());
    // None of the three inserts is kept.
    EXPECT_EQ(Count("select count(*) from HotKeywords;"), 0);
}

// The code that wrote learns of a failed commit: Commit raises, nothing is
// kept, the connection is out of its transaction and the guard's end says
// nothing more.
TEST_F(CatalogTest, FailingCommitRaisesAndKeepsNothing)
{
    LogCapture log;
    Db().execDML("pragma foreign_keys=on;");
    // The foreign key is checked only at commit, so the insert succeeds and Commit is what fails.
    Db().execDML("create table p (id integer primary key); create table c (x references p(id) deferrable initially deferred);");
    bool raised = false;
    try {
        TransactionLocker locker;
        Db().execDML("insert into c values (5);");
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        raised = true;
        // The low byte of an extended SQLite result code is its primary code.
        EXPECT_EQ(e.errorCode() & 0xff, SQLITE_CONSTRAINT);
    }
    EXPECT_TRUE(raised);
    EXPECT_FALSE(Db().inTransaction());
    EXPECT_EQ(Count("select count(*) from c;"), 0);
    // The guard's destructor logs nothing after the raising Commit.
    EXPECT_EQ(log.Count("TransactionLocker::~TransactionLocker"), 0);
    // The connection writes again at once.
    {
        TransactionLocker locker;
        Db().execDML("insert into p values (5); insert into c values (5);");
        locker.Commit();
    }
    EXPECT_EQ(Count("select count(*) from c;"), 1);
    // Turns foreign key checks off again on this connection.
    Db().execDML("pragma foreign_keys=off;");
}

TEST(EscapeQuotes, DoublesSingleQuotes)
{
    EXPECT_EQ(EscapeQuotes(wxString("it's")), "it''s");
    // Every quote is doubled, so two quotes become four.
    EXPECT_EQ(EscapeQuotes(wxString("''")), "''''");
    EXPECT_EQ(EscapeQuotes(wxString("plain")), "plain");
    EXPECT_EQ(EscapeQuotes(std::string("Bob's")), "Bob''s");
}
