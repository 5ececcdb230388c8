// The catalog's part of the application's start and exit, and the File Types
// page's contract with the extension settings.
#include <Startup.h>
#include <catalog/Database.h>
#include <catalog/Extensions.h>
#include <catalog/Paths.h>
#include <catalog/Settings.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using testing_support::LogCapture;
using testing_support::SqliteLockHolder;

TEST(Startup, OpenThenCloseCatalog)
{
    LogCapture log;
    OpenCatalog();
    ASSERT_TRUE(DbPool::Exists());
    CppSQLite3DB& db = GetDb();
    EXPECT_EQ(db.execScalar("pragma synchronous;"), 0);
    EXPECT_EQ(db.execQuery("pragma journal_mode;").getStringField(0), "wal");
    EXPECT_EQ(db.execScalar("select count(*) from sqlite_master where name='_AfterFolder';"), 1);
    EXPECT_EQ(db.execScalar("select count(*) from FolderList where id=1;"), 1);
    // The pragma runs before any transaction and is reported as such.
    EXPECT_EQ(log.Count("NOT IN TRANSACTION: [pragma synchronous=off]"), 1);

    CloseCatalog();
    EXPECT_FALSE(DbPool::Exists());
    EXPECT_EQ(log.Count("one db connection released"), 1);
    EXPECT_EQ(log.Count("DbPool::~DbPool: 0 connections remaining"), 1);

    // The work tables are gone from the file; the catalog itself stays.
    CppSQLite3DB check;
    check.open(ToUtf8(GetCatalogFileName()));
    EXPECT_EQ(check.execScalar("select count(*) from sqlite_master where name like '\\_%' escape '\\';"), 0);
    EXPECT_EQ(check.execScalar("select count(*) from sqlite_master where name='FileInfo';"), 1);
}

TEST(Startup, SecondStartKeepsTheCatalog)
{
    OpenCatalog();
    GetDb().execDML("insert into FolderList (name, fullName, parent) values ('a', '/a', 1);");
    CloseCatalog();
    OpenCatalog();
    EXPECT_EQ(GetDb().execScalar("select count(*) from FolderList;"), 2);
    CloseCatalog();
}

// A backup or sync tool holding the catalog for a moment: the start waits
// for it instead of refusing to open.
TEST(Startup, CatalogLockedByAnotherProgramOpensOnceTheLockIsGone)
{
    OpenCatalog();
    GetDb().execDML("insert into FolderList (name, fullName, parent) values ('a', '/a', 1);");
    CloseCatalog();

    SqliteLockHolder holder(ToUtf8(GetCatalogFileName()));
    ASSERT_TRUE(holder.Take());
    int status = -1;
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        status = holder.Release();
    });
    EXPECT_NO_THROW(OpenCatalog());
    release.join();
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(DbPool::Exists());
    EXPECT_EQ(GetDb().execScalar("select count(*) from FolderList;"), 2);
    EXPECT_EQ(GetDb().execQuery("pragma integrity_check;").getStringField(0), "ok");
    CloseCatalog();
}

// Still locked after the wait: the user learns which file and why, and the
// next start opens it.
TEST(Startup, CatalogStillLockedAfterTheWaitIsNamedInTheMessage)
{
    OpenCatalog();
    CloseCatalog();
    SqliteLockHolder holder(ToUtf8(GetCatalogFileName()));
    ASSERT_TRUE(holder.Take());
    std::string message;
    try {
        OpenCatalog();
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("'" + ToUtf8(GetCatalogFileName()) + "'"), std::string::npos) << message;
    EXPECT_NE(message.find("locked by another program"), std::string::npos) << message;
    CloseCatalog();
    EXPECT_EQ(holder.Release(), 0);

    EXPECT_NO_THROW(OpenCatalog());
    EXPECT_EQ(GetDb().execScalar("select count(*) from FolderList where id=1;"), 1);
    CloseCatalog();
}

TEST(Startup, SaveFileTypesWritesPatternsAndChangedFlag)
{
    wxArrayString patterns;
    patterns.Add("*.JPG");
    patterns.Add("*.NEF");
    patterns.Add("*.TIFF");
    SaveFileTypes(patterns);
    CloseConfig();
    EXPECT_EQ(ReadConfigString("/preferences/extensions/exts", ""), "*.JPG;*.NEF;*.TIFF");
    EXPECT_TRUE(ReadConfigBool("/preferences/extensions/changed", false));
}

TEST(Startup, SavedFileTypesReachTheExtensionFilter)
{
    EXPECT_TRUE(IsSupportedExtension("nef"));
    EXPECT_FALSE(IsSupportedExtension("heic"));
    wxArrayString patterns;
    patterns.Add("*.HEIC");
    patterns.Add("*.JPG");
    SaveFileTypes(patterns);
    EXPECT_TRUE(IsSupportedExtension("heic"));
    EXPECT_TRUE(IsSupportedExtension("JPG"));
    EXPECT_FALSE(IsSupportedExtension("nef"));
    // The filter has taken the change and cleared the flag.
    EXPECT_FALSE(ReadConfigBool(KEY_EXTENSIONS_CHANGED, true));
}
