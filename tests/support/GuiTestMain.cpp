// Test main of the GUI suites: the tests run inside a real wxApp main loop (on
// the X display given by xvfb-run), so queued events, timers and the file
// watcher work as in the program.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstdio>

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override
    {
        SetAppName("Vistrel");
        SetExitOnFrameDelete(false);
        wxInitAllImageHandlers();
        // No message boxes: a test must never wait for a click.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxLog::SetLogLevel(wxLOG_Info);
        CallAfter([this] {
            m_rc = RUN_ALL_TESTS();
            ExitMainLoop();
        });
        return true;
    }
    int OnRun() override
    {
        wxApp::OnRun();
        return m_rc;
    }

private:
    int m_rc = 1;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    testing_support::PrepareTestProcess();
    const int rc = wxEntry(argc, argv);
    testing_support::CleanupTestProcess();
    return rc;
}
