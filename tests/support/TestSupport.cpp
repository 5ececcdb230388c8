/*
 * Gives each test process its own temporary folder under /tmp, with HOME and the XDG folders
 * pointing inside it, and a detached watchdog thread that ends a hung process. Event pumping
 * drives the application's queue until a predicate holds. WindowManager runs openbox for the
 * object's lifetime. StderrCapture, AssertCounter and LogCapture each replace a process-wide
 * target (file descriptor 2, the assert handler, the active log) and restore the previous one in
 * their destructors. SqliteLockHolder drives a sqlite3 shell through a pipe and learns its state
 * from marker files.
 */
#include "TestSupport.h"

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/utils.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {
// Empty until PrepareTestProcess sets it.
std::string g_root;
// Atomic so MakeTempDir names stay unique across threads.
std::atomic<int> g_counter{0};
}  // namespace

void PrepareTestProcess()
{
    char tmpl[] = "/tmp/vistrel-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder; on failure the process ends
    // with 2.
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    g_root = tmpl;
    const std::string home = g_root + "/home";
    mkdir(home.c_str(), 0777);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);

    int seconds = 120;
    if (const char* s = std::getenv("VISTREL_TEST_TIMEOUT"))
        seconds = std::max(5, std::atoi(s) - 5);
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fprintf(stderr, "watchdog: test still running after %d s, aborting\n", seconds);
        std::fflush(stderr);
        // _Exit skips destructors and atexit handlers, so a main thread stuck in them cannot hold
        // the exit back.
        std::_Exit(124);
    }).detach();
}

void CleanupTestProcess()
{
    // Only a folder with the mkdtemp prefix is removed, so an empty g_root never reaches rm.
    if (std::getenv("VISTREL_KEEP_TEST_FILES") || g_root.rfind("/tmp/vistrel-test-", 0) != 0)
        return;
    const std::string cmd = "rm -rf '" + g_root + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", g_root.c_str());
}

bool PumpEventsUntil(const std::function<bool()>& pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // The console suites' application is no wxApp: reach it through its base.
        if (wxAppConsole* app = wxAppConsole::GetInstance()) {
            app->ProcessPendingEvents();
            app->Yield(true);
        }
        wxLog::FlushActive();
        // The predicate is checked after each event pass, so a timeout of 0 still gives one pass
        // and one check.
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool UpdateUIEnabled(wxWindow* window, int id)
{
    wxUpdateUIEvent event(id);
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
    return event.GetEnabled();
}

void PumpEventsFor(int ms)
{
    // The predicate never holds, so this always runs the full time.
    PumpEventsUntil([] { return false; }, ms);
}

WindowManager::WindowManager()
{
    // As group leader, openbox and its children can be ended together by wxKILL_CHILDREN in the
    // destructor.
    m_pid = wxExecute("openbox --sm-disable", wxEXEC_ASYNC | wxEXEC_MAKE_GROUP_LEADER);
    // Running only once xprop finds the root's _NET_SUPPORTING_WM_CHECK holding a window id,
    // polled for up to 20 s.
    m_running = m_pid > 0 && PumpEventsUntil(
                                 [] {
                                     wxArrayString out, err;
                                     return wxExecute("xprop -root _NET_SUPPORTING_WM_CHECK", out, err,
                                                      wxEXEC_SYNC) == 0 &&
                                            !out.empty() && out[0].Contains("window id");
                                 },
                                 20000);
}

WindowManager::~WindowManager()
{
    if (m_pid > 0)
        wxKill(m_pid, wxSIGTERM, nullptr, wxKILL_CHILDREN);
    PumpEventsFor(300);
}

bool WindowManager::Focus(wxWindow* window)
{
    if (wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(window)))
        top->Raise();
    // A composite control (the list view) gives the focus to its inner window.
    const auto focused = [window] {
        // Walks up from the focused window, so focus on an inner child of the window counts too.
        for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
            if (w == window)
                return true;
        return false;
    };
    return PumpEventsUntil(
        [&] {
            // SetFocus is retried only while focus is elsewhere; each try pumps 20 ms, for up to
            // 10 s in all.
            if (!focused())
                window->SetFocus();
            PumpEventsFor(20);
            return focused();
        },
        10000);
}

const std::string& TempRoot() { return g_root; }

std::string MakeTempDir(const std::string& prefix)
{
    // For example, the third folder made with prefix "lock" is g_root + "/lock-3".
    std::string dir = g_root + "/" + prefix + "-" + std::to_string(++g_counter);
    if (mkdir(dir.c_str(), 0777) != 0)
        throw std::runtime_error("cannot create " + dir);
    return dir;
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << content;
}

StderrCapture::StderrCapture() : m_path(MakeTempDir("stderr") + "/log")
{
    // Flushed first so earlier buffered output still goes to the old standard error.
    std::fflush(stderr);
    m_saved = dup(2);
    const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Active only when both the dup and the dup2 succeeded; fd can be closed because descriptor 2
    // now refers to the file.
    m_active = m_saved >= 0 && fd >= 0 && dup2(fd, 2) == 2;
    if (fd >= 0)
        close(fd);
}

std::string StderrCapture::Text()
{
    // Restores only once; later calls (the destructor among them) just read the file again.
    if (m_saved >= 0) {
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    return ReadFile(m_path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& path)
{
    struct stat st;
    // True for any existing entry, folders included.
    return stat(path.c_str(), &st) == 0;
}

namespace {
std::mutex g_assertMutex;
std::vector<std::string> g_asserts;

void NoteAssert(const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg)
{
    std::lock_guard<std::mutex> lock(g_assertMutex);
    g_asserts.push_back(std::string(file.utf8_str()) + ":" + std::to_string(line) + " " +
                        std::string(cond.utf8_str()) + " " + std::string(msg.utf8_str()));
}
}  // namespace

AssertCounter::AssertCounter()
{
    {
        std::lock_guard<std::mutex> lock(g_assertMutex);
        // Each new counter starts with an empty list; the list is global, so counters alive at the
        // same time share it.
        g_asserts.clear();
    }
    m_previous = wxSetAssertHandler(NoteAssert);
}

AssertCounter::~AssertCounter() { wxSetAssertHandler(m_previous); }

std::vector<std::string> AssertCounter::Messages()
{
    std::lock_guard<std::mutex> lock(g_assertMutex);
    return g_asserts;
}

LogCapture::LogCapture()
{
    m_previousLevel = wxLog::GetLogLevel();
    // wxLOG_Max lets entries of every level through; the old level comes back in the destructor.
    wxLog::SetLogLevel(wxLOG_Max);
    m_previous = wxLog::SetActiveTarget(this);
}

LogCapture::~LogCapture()
{
    // Flushing before the switch delivers entries still queued from other threads to this capture.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(m_previous);
    wxLog::SetLogLevel(m_previousLevel);
}

void LogCapture::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back({level, msg});
}

std::vector<LogCapture::Entry> LogCapture::Entries()
{
    // Flushing first moves entries queued by worker threads into m_entries.
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

int LogCapture::Count(const wxString& part, wxLogLevel level)
{
    int n = 0;
    for (const Entry& e : Entries())
        if (e.text.Contains(part) && (level == static_cast<wxLogLevel>(-1) || e.level == level))
            ++n;
    return n;
}

void LogCapture::Clear()
{
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

// m_dir holds the marker files "locked" and "release" that coordinate with the shell.
SqliteLockHolder::SqliteLockHolder(const std::string& dbFile) : m_dbFile(dbFile), m_dir(MakeTempDir("lock")) {}

SqliteLockHolder::~SqliteLockHolder() { Release(); }

bool SqliteLockHolder::Take(int timeoutMs)
{
    // One shell per holder: a second Take while it is held returns false.
    if (m_shell)
        return false;
    // -bail: a BEGIN that fails ends the shell before it reports the lock.
    m_shell = popen(("sqlite3 -bail '" + m_dbFile + "' >/dev/null").c_str(), "w");
    if (!m_shell)
        return false;
    // Held until Release(); should the test die first, the shell lets go by
    // itself after 300 s.
    const std::string script = ".timeout 30000\n"
                               "begin immediate;\n"
                               ".shell touch '" + m_dir + "/locked'\n"
                               ".shell end=$(($(date +%s) + 300)); while [ ! -e '" + m_dir +
                               "/release' ] && [ $(date +%s) -lt $end ]; do sleep 0.02; done\n"
                               "commit;\n"
                               ".quit\n";
    // ".timeout 30000" lets BEGIN IMMEDIATE wait up to 30 s for another writer; with -bail,
    // "locked" is created only after BEGIN succeeded.
    std::fputs(script.c_str(), m_shell);
    std::fflush(m_shell);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!FileExists(m_dir + "/locked")) {
        // On timeout this returns false while the shell may still be waiting; Release or the
        // destructor ends it.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int SqliteLockHolder::Release()
{
    // -1 when no shell was started.
    if (!m_shell)
        return -1;
    // The release file ends the shell's wait loop, so it commits and quits; pclose waits for that
    // exit.
    WriteFile(m_dir + "/release", "");
    const int status = pclose(m_shell);
    m_shell = nullptr;
    return status;
}

}  // namespace testing_support
