// Settings: defaults, persistence across processes, and concurrent writers.
#include <catalog/Paths.h>
#include <catalog/Settings.h>
#include <catalog/Utils.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TEST(Settings, DefaultsWhenNothingIsStored)
{
    EXPECT_EQ(GetKeywordDelimiter(), ":");
    EXPECT_EQ(GetExportDelimiter(), "|");
    EXPECT_EQ(ReadConfigString(KEY_DATETIME_FORMAT, DEFAULT_DATETIME_FORMAT), "%y-%m-%d %a %H:%M:%S");
    EXPECT_TRUE(ReadConfigBool(KEY_PICASA_ENABLE, true));
    EXPECT_EQ(ReadConfigLong("/unconfigurable/last/View/ThumbSize", 120), 120);
}

TEST(Settings, ValuesAreStoredLiterally)
{
    WriteConfigString(KEY_KEYWORD_DELIMITER, "::");
    WriteConfigString(KEY_EXPORT_DELIMITER, "$HOME");
    WriteConfigString("/preferences/x/empty", "");
    WriteConfigString("/preferences/x/text", wxString::FromUTF8(" caf\xc3\xa9 \xe5\x86\x99 "));
    WriteConfigBool(KEY_PICASA_ENABLE, false);
    CloseConfig();  // read back from the file
    EXPECT_EQ(GetKeywordDelimiter(), "::");
    EXPECT_EQ(GetExportDelimiter(), "$HOME");
    EXPECT_EQ(ReadConfigString("/preferences/x/empty", "default"), "");
    EXPECT_EQ(ReadConfigString("/preferences/x/text", ""), wxString::FromUTF8(" caf\xc3\xa9 \xe5\x86\x99 "));
    EXPECT_FALSE(ReadConfigBool(KEY_PICASA_ENABLE, true));
    // The store sits in the XDG config folder, not beside the catalog.
    EXPECT_TRUE(testing_support::FileExists(ToUtf8(GetUserConfigDir()) + "/Vistrel.conf"));
    EXPECT_FALSE(testing_support::FileExists(ToUtf8(GetUserDataDir()) + "/Vistrel.conf"));
}

TEST(Settings, AWriteSurvivesIntoANewProcess)
{
    WriteConfigString(KEY_DATETIME_FORMAT, "%Y/%m/%d");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new process reads what the parent wrote, then writes for it.
        CloseConfig();
        bool ok = ReadConfigString(KEY_DATETIME_FORMAT, "") == "%Y/%m/%d";
        WriteConfigLong("/unconfigurable/last/View/ThumbSize", 256);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    CloseConfig();
    EXPECT_EQ(ReadConfigLong("/unconfigurable/last/View/ThumbSize", 120), 256);
    EXPECT_EQ(ReadConfigString(KEY_DATETIME_FORMAT, ""), "%Y/%m/%d");
}

TEST(Settings, ConcurrentWritersFromTwoThreadsAreAllKept)
{
    auto writer = [](const char* group) {
        for (int i = 0; i < 200; ++i)
            WriteConfigLong(wxString::Format("/preferences/%s/v%d", group, i), i);
    };
    std::thread a(writer, "a"), b(writer, "b");
    // The main thread keeps writing too, as the settings pages would.
    for (int i = 0; i < 50; ++i)
        WriteConfigString("/preferences/extensions/exts", wxString::Format("*.JPG;*.N%d", i));
    a.join();
    b.join();
    CloseConfig();
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(ReadConfigLong(wxString::Format("/preferences/a/v%d", i), -1), i);
        EXPECT_EQ(ReadConfigLong(wxString::Format("/preferences/b/v%d", i), -1), i);
    }
    EXPECT_EQ(ReadConfigString("/preferences/extensions/exts", ""), "*.JPG;*.N49");
}

// A kept copy never outlives a change: written on another thread, through a
// group access, or in the file itself before the store is opened again.
TEST(Settings, KeptValuesFollowEveryChange)
{
    EXPECT_EQ(ReadConfigStringKept(KEY_DATETIME_FORMAT, DEFAULT_DATETIME_FORMAT), DEFAULT_DATETIME_FORMAT);
    std::thread([] { WriteConfigString(KEY_DATETIME_FORMAT, "%Y"); }).join();
    EXPECT_EQ(ReadConfigStringKept(KEY_DATETIME_FORMAT, DEFAULT_DATETIME_FORMAT), "%Y");
    // Another thread keeps its own copy, and sees the same value.
    wxString there;
    std::thread([&there] { there = ReadConfigStringKept(KEY_DATETIME_FORMAT, DEFAULT_DATETIME_FORMAT); }).join();
    EXPECT_EQ(there, "%Y");
    {
        ConfigAccess config;
        config->Write(KEY_DATETIME_FORMAT, "%m");
        config.MarkWritten();
    }
    EXPECT_EQ(ReadConfigStringKept(KEY_DATETIME_FORMAT, DEFAULT_DATETIME_FORMAT), "%m");
    // The default is part of what is kept.
    EXPECT_EQ(ReadConfigStringKept("/preferences/x/missing", "a"), "a");
    EXPECT_EQ(ReadConfigStringKept("/preferences/x/missing", "b"), "b");

    CloseConfig();
    const std::string file = ToUtf8(GetUserConfigDir()) + "/Vistrel.conf";
    testing_support::WriteFile(file, "[preferences/format]\ndatetime=%d\n");
    EXPECT_EQ(ReadConfigStringKept(KEY_DATETIME_FORMAT, DEFAULT_DATETIME_FORMAT), "%d");
}
