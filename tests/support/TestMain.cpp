// Test main of the non-GUI suites.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>

namespace {

int RunTests(int argc, char** argv)
{
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fprintf(stderr, "wx initialisation failed\n");
        return 2;
    }
    // Debug entries (and their stack walks) only where a test captures them.
    wxLog::SetLogLevel(wxLOG_Info);
    return RUN_ALL_TESTS();
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::PrepareTestProcess();
    const int rc = RunTests(argc, argv);
    testing_support::CleanupTestProcess();
    return rc;
}
