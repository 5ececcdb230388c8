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
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <sstream>

namespace {

// Whether the display is as a fresh server leaves it once the previous test
// process on it is gone: no window of a client still alive (a window manager
// or a program that outlived its test) on it. What its clients left on the
// root (a window manager's properties) is removed, and the pointer put in the
// middle of the screen, where a new server puts it.
bool ResetPooledDisplay(const std::string& name)
{
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    bool clean = XQueryTree(display, root, &rootReturn, &parent, &children, &count) && count == 0;
    if (children)
        XFree(children);
    if (clean) {
        const Atom keep = XInternAtom(display, "_XKB_RULES_NAMES", False);
        int n = 0;
        if (Atom* properties = XListProperties(display, root, &n)) {
            for (int i = 0; i < n; ++i)
                if (properties[i] != keep)
                    XDeleteProperty(display, root, properties[i]);
            XFree(properties);
        }
        XWarpPointer(display, None, root, 0, 0, 0, 0, DisplayWidth(display, DefaultScreen(display)) / 2,
                     DisplayHeight(display, DefaultScreen(display)) / 2);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return clean;
}

// Each test process draws on an X display of its own: the windows of test
// processes running beside it can neither cover its screenshots nor take its
// pointer and focus. Without Xvfb (or with VISTREL_TEST_SHARED_DISPLAY set)
// the display given by the environment serves.
//
// scripts/test.sh starts a few servers for a whole suite and names them in
// VISTREL_TEST_DISPLAYS ("91 92 93"): a test process takes a free one for its
// whole life by a lock on a file of that display (released by the system
// however the process ends), which saves the start of a server per process.
// It starts its own server when none is free and clean.
class OwnDisplay {
public:
    OwnDisplay()
    {
        if (std::getenv("VISTREL_TEST_SHARED_DISPLAY"))
            return;
        if (TakePooled())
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
    ~OwnDisplay()
    {
        Stop();
        if (m_lock >= 0)
            close(m_lock);
    }

private:
    bool TakePooled()
    {
        const char* pool = std::getenv("VISTREL_TEST_DISPLAYS");
        if (!pool)
            return false;
        std::istringstream numbers(pool);
        std::string number;
        while (numbers >> number) {
            const std::string lock = "/tmp/vistrel-test-display-" + number + ".lock";
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ResetPooledDisplay(":" + number)) {
                m_lock = fd;
                setenv("DISPLAY", (":" + number).c_str(), 1);
                return true;
            }
            close(fd);
        }
        return false;
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    pid_t m_pid = -1;
    int m_lock = -1;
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
