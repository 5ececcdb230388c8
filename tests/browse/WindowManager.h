#pragma once
// A window manager (openbox) on the test process's own X display while alive,
// as on a user's desktop: real keys and pointer moves sent through the X
// server (XTest) reach the window the manager gave the focus.

#include <sys/types.h>

class wxWindow;

namespace testing_support {

class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether the manager runs and has announced itself on the root window.
    bool Running() const { return m_running; }

    // Raises the window's top-level window, gives the keyboard to the window
    // and waits until the toolkit reports it focused; false when it did not come.
    static bool Focus(wxWindow* window);

private:
    pid_t m_pid = -1;
    bool m_running = false;
};

}  // namespace testing_support
