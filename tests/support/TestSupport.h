#pragma once
// Helpers for the tests: a private temporary folder per test process, log
// capture, and small file utilities.

#include <wx/log.h>
#include <wx/string.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class wxWindow;

namespace testing_support {

// Gives the test process its own temporary HOME with XDG folders inside (so
// catalogs and settings never touch the user's) and arms a watchdog that ends
// a hung test. CleanupTestProcess removes the folder.
void PrepareTestProcess();
void CleanupTestProcess();

// GUI suites: processes queued events and the toolkit's events until pred()
// holds or timeoutMs passes; answers pred().
bool PumpEventsUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Processes events for that long.
void PumpEventsFor(int ms);

// Whether the window's update-UI handling enables the command id.
bool UpdateUIEnabled(wxWindow* window, int id);

// openbox on the test process's display while alive (GUI suites): the
// desktop's window manager, for faults that show only with one.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool Running() const { return m_running; }

    // Raises the window's top-level window, gives the keyboard to the window
    // and waits until the toolkit reports it focused; false when it did not come.
    static bool Focus(wxWindow* window);

private:
    long m_pid = 0;
    bool m_running = false;
};

// The test process's own temporary folder (HOME points into it).
const std::string& TempRoot();
// A new empty folder below TempRoot().
std::string MakeTempDir(const std::string& prefix = "dir");

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Collects log entries of every thread while alive (worker-thread entries are
// flushed by Messages()).
class LogCapture : public wxLog {
public:
    struct Entry {
        wxLogLevel level;
        wxString text;
    };
    LogCapture();
    ~LogCapture() override;

    std::vector<Entry> Entries();
    // Number of entries whose text contains `part`.
    int Count(const wxString& part, wxLogLevel level = -1);
    bool Contains(const wxString& part) { return Count(part) > 0; }
    void Clear();

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    wxLog* m_previous;
    wxLogLevel m_previousLevel;
};

// Collects the toolkit's failed assertions of every thread while alive,
// instead of the toolkit's modal box; "file:line condition message" each.
class AssertCounter {
public:
    AssertCounter();
    ~AssertCounter();
    AssertCounter(const AssertCounter&) = delete;
    AssertCounter& operator=(const AssertCounter&) = delete;
    std::vector<std::string> Messages();

private:
    wxAssertHandler_t m_previous;
};

// What the process writes to its standard error while alive (GTK's log
// goes there), kept in a file.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture() { Text(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    bool Active() const { return m_active; }

    // Ends the capture (standard error is the old one again) and answers it.
    std::string Text();

private:
    std::string m_path;
    int m_saved = -1;
    bool m_active = false;
};

// Stands in for the GUI log: what the program's log would show in a dialog.
class ShownLog : public wxLog {
public:
    explicit ShownLog(std::vector<wxString>* shown) : m_shown(shown) {}

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override { m_shown->push_back(msg); }

private:
    std::vector<wxString>* m_shown;
};

// Another process, the sqlite3 shell, holding a database's write lock
// (BEGIN IMMEDIATE) from Take() until Release() or destruction.
class SqliteLockHolder {
public:
    explicit SqliteLockHolder(const std::string& dbFile);
    ~SqliteLockHolder();
    SqliteLockHolder(const SqliteLockHolder&) = delete;
    SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;

    // Returns once the shell holds the lock; false when it could not take it.
    bool Take(int timeoutMs = 30000);
    // Ends the shell's transaction and waits for it to exit; its exit status.
    int Release();

private:
    std::string m_dbFile;
    std::string m_dir;
    FILE* m_shell = nullptr;
};

}  // namespace testing_support
