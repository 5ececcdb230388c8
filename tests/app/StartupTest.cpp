// The catalog's part of the application's start and exit, and the File Types
// page's contract with the extension settings.
#include <Startup.h>
#include <catalog/Database.h>
#include <catalog/Extensions.h>
#include <catalog/Paths.h>
#include <catalog/Settings.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

using testing_support::LogCapture;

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
