// Test main: every test process gets its own temporary HOME with XDG folders
// inside, so catalogs and settings never touch the user's, and a watchdog that
// ends a hung test.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace testing_support {
void SetTempRoot(const std::string& root);
}

namespace {

std::string g_root;

void RemoveTree(const std::string& root)
{
    if (root.size() > 5 && root.rfind("/tmp/", 0) == 0) {
        std::string cmd = "rm -rf '" + root + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", root.c_str());
    }
}

void ArmWatchdog()
{
    int seconds = 120;
    if (const char* s = std::getenv("VISTREL_TEST_TIMEOUT"))
        seconds = std::max(5, std::atoi(s) - 5);
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fprintf(stderr, "watchdog: test still running after %d s, aborting\n", seconds);
        std::fflush(stderr);
        std::_Exit(124);
    }).detach();
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    char tmpl[] = "/tmp/vistrel-test-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 2;
    }
    g_root = tmpl;
    testing_support::SetTempRoot(g_root);
    const std::string home = g_root + "/home";
    mkdir(home.c_str(), 0777);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);

    ArmWatchdog();
    int rc;
    {
        wxInitializer init(argc, argv);
        if (!init.IsOk()) {
            std::fprintf(stderr, "wx initialisation failed\n");
            return 2;
        }
        // Debug entries (and their stack walks) only where a test captures them.
        wxLog::SetLogLevel(wxLOG_Info);
        rc = RUN_ALL_TESTS();
    }
    if (!std::getenv("VISTREL_KEEP_TEST_FILES"))
        RemoveTree(g_root);
    return rc;
}
