// Test main of the GUI suites: the tests run inside a real wxApp main loop (on
// the X display given by xvfb-run), so queued events, timers and the file
// watcher work as in the program.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test process draws on an X display of its own: the windows of test
// processes running beside it can neither cover its screenshots nor take its
// pointer and focus. Without Xvfb (or with VISTREL_TEST_SHARED_DISPLAY set)
// the display given by the environment serves.
class OwnDisplay {
public:
    OwnDisplay()
    {
        if (std::getenv("VISTREL_TEST_SHARED_DISPLAY"))
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // The watchdog thread already runs: the child makes no allocation.
        const std::string fd = std::to_string(fds[1]);
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                dup2(quiet, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd wait = {fds[0], POLLIN, 0};
        char c;
        while (poll(&wait, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            Stop();
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~OwnDisplay() { Stop(); }

private:
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    pid_t m_pid = -1;
};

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
    OwnDisplay display;
    const int rc = wxEntry(argc, argv);
    testing_support::CleanupTestProcess();
    return rc;
}
