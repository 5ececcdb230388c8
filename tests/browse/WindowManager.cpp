/*
 * Starts openbox in a child process on the test display and waits up to 20 s until it announces
 * itself on the root window or exits; the destructor stops and reaps it. Focus raises a window and
 * keeps asking for the keyboard focus until the toolkit reports it inside that window.
 */
#include "WindowManager.h"

#include <support/TestSupport.h>

#include <wx/toplevel.h>
#include <wx/window.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

// openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it manages it.
bool Announced()
{
    FILE* pipe = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
    if (!pipe)
        return false;
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    // xprop prints a window id only when the property is set.
    return out.find("window id") != std::string::npos;
}

}  // namespace

WindowManager::WindowManager()
{
    m_pid = fork();
    if (m_pid == 0) {
        // The child gets SIGTERM if the test process dies first.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        // Reached only when exec fails; the parent's poll then sees the exit.
        _exit(127);
    }
    if (m_pid < 0)
        return;
    m_running = PumpEventsUntil(
        [this] {
            // An exited child ends the wait with m_pid -1, so Running is false and the destructor
            // does nothing.
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            return Announced();
        },
        20000);
    m_running = m_running && m_pid > 0;
}

WindowManager::~WindowManager()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
}

bool WindowManager::Focus(wxWindow* window)
{
    if (wxTopLevelWindow* top = wxDynamicCast(wxGetTopLevelParent(window), wxTopLevelWindow))
        top->Raise();
    // A composite control (the list view) gives the focus to its inner window.
    const auto focused = [window] {
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
            if (w == window)
                return true;
        return false;
    };
    return PumpEventsUntil(
        [&] {
            // Focus is asked for again on each 20 ms round until it arrives, for at most 10 s.
            if (!focused())
                window->SetFocus();
            PumpEventsFor(20);
            return focused();
        },
        10000);
}

}  // namespace testing_support
