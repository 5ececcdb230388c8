// The program's log target: diagnostics reach standard error only; the texts
// meant for the user also reach the GUI log; a burst of storage failures on
// any thread gives the user one notice that names the catalog.
#include <TheApp.h>
#include <catalog/CppSQLite3.h>
#include <catalog/Paths.h>
#include <catalog/Utils.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <wx/intl.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testing_support::ShownLog;

namespace {


class ProgramLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_err = std::tmpfile();
        ASSERT_NE(m_err, nullptr);
        m_previousLevel = wxLog::GetLogLevel();
        wxLog::SetLogLevel(wxLOG_Warning);
        m_previous = wxLog::SetActiveTarget(new ProgramLog(new ShownLog(&m_shown), m_err));
    }
    void TearDown() override
    {
        wxLog::FlushActive();
        delete wxLog::SetActiveTarget(m_previous);
        wxLog::SetLogLevel(m_previousLevel);
        SetStorageBurstQuietMs(30000);
        std::fclose(m_err);
    }
    std::string Stderr()
    {
        wxLog::FlushActive();
        std::fflush(m_err);
        std::rewind(m_err);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_err)) > 0)
            text.append(buffer, n);
        return text;
    }
    const std::vector<wxString>& Shown()
    {
        wxLog::FlushActive();
        return m_shown;
    }
    int ShownCount(const wxString& part)
    {
        int n = 0;
        for (const wxString& s : Shown())
            n += s.Contains(part) ? 1 : 0;
        return n;
    }
    static size_t Occurrences(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    FILE* m_err = nullptr;
    std::vector<wxString> m_shown;
    wxLog* m_previous = nullptr;
    wxLogLevel m_previousLevel = wxLOG_Warning;
};

}  // namespace

TEST_F(ProgramLogTest, DiagnosticsReachStandardErrorOnlyUserTextsBoth)
{
    LOG_DIAGNOSTIC("Null dynamic_cast %s:%d", "FilterFieldKeyword::DoFilter", 300);
    LOG_DIAGNOSTIC_WARNING("%s error transition %d (%d) > %d", "Folder::ChangeFileSaveStatus", 0, 3, -1);
    const CppSQLite3Exception syntax(SQLITE_ERROR, "near \"selec\": syntax error");
    LOG_SQL_ERROR(syntax, "selec 1;", "SomeFunction");
    wxLogWarning(_("Cannot read the metadata of '%s'"), "/p/a.jpg");
    // Below the program's level: neither.
    LOG_DIAGNOSTIC_AT(wxLOG_Info)("an info line");

    const std::string err = Stderr();
    EXPECT_NE(err.find("Null dynamic_cast FilterFieldKeyword::DoFilter:300"), std::string::npos) << err;
    EXPECT_NE(err.find("Folder::ChangeFileSaveStatus error transition 0 (3) > -1"), std::string::npos) << err;
    EXPECT_NE(err.find("(selec 1;) SomeFunction:"), std::string::npos) << err;
    EXPECT_NE(err.find("Cannot read the metadata of '/p/a.jpg'"), std::string::npos) << err;
    EXPECT_EQ(err.find("an info line"), std::string::npos) << err;

    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], "Cannot read the metadata of '/p/a.jpg'");
}

TEST_F(ProgramLogTest, AStorageFailureBurstGivesOneNoticeNamingTheCatalog)
{
    // Room for a loaded machine between the failures of one burst.
    SetStorageBurstQuietMs(2000);
    const CppSQLite3Exception busy(SQLITE_BUSY, "database is locked");
    const CppSQLite3Exception full(SQLITE_FULL, "database or disk is full");
    const wxString locked = "'" + GetCatalogFileName() + "' is locked by another program";
    // The GUI thread's statements and the writer thread's picks fail alike.
    for (int i = 0; i < 3; ++i)
        LOG_SQL_ERROR(busy, "delete from FileSelect;", "DeleteTable");
    std::thread writer([&] {
        for (int i = 0; i < 3; ++i)
            LOG_SQL_ERROR(busy, "select fileId from FileSave;", "MetaWriter::PickTask");
    });
    writer.join();
    EXPECT_EQ(ShownCount(locked), 1);
    EXPECT_EQ(Shown().size(), 1u);
    for (const wxString& s : Shown())
        EXPECT_FALSE(s.Contains("SQLITE") || s.Contains("FileSelect") || s.Contains("::")) << s;
    const std::string err = Stderr();
    EXPECT_EQ(Occurrences(err, "SQLITE_BUSY[5]: database is locked"), 6u) << err;

    // A failure that is no storage failure tells the user nothing.
    const CppSQLite3Exception constraint(SQLITE_CONSTRAINT, "UNIQUE constraint failed");
    LOG_SQL_ERROR(constraint, "insert into X values (1);", "Insert");
    EXPECT_EQ(Shown().size(), 1u);

    // Quiet for longer than the burst's gap: the next failure is told again,
    // in the words of its kind.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    LOG_SQL_ERROR(full, "insert into FileChange values (1,2);", "Folder::ChangeFile");
    LOG_SQL_ERROR(busy, "insert into FileChange values (1,2);", "Folder::ChangeFile");
    ASSERT_EQ(Shown().size(), 2u);
    EXPECT_TRUE(Shown()[1].Contains("'" + GetCatalogFileName() + "' is full")) << Shown()[1];
}
