#pragma once
// The application object: starts the program (language, single instance,
// splash, catalog, services, main window) and ends it in order; carries the
// program-wide commands (Help, About, the two languages).
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

class MainFrame;
class wxSingleInstanceChecker;
class wxSplashScreen;

// Stored language codes ("preferences/ui/language"); settings files keep these
// numbers, the toolkit has its own.
constexpr long kLanguageEnglishUS = 60;
constexpr long kLanguageChineseSimplified = 46;

long ReadLanguageConfig(long defaultLanguage);
void WriteLanguageConfig(long language);
// Between stored codes and the toolkit's: Simplified Chinese and US English
// map both ways; any other toolkit language gives 1 (unknown).
int ToToolkitLanguage(long stored);
long FromToolkitLanguage(int toolkitLanguage);
// The stored value, the system language's code when none is stored.
long StoredLanguage();
// The stored code the interface uses: the stored value (the system language
// by default) when it is Simplified Chinese, US English otherwise.
long ChosenLanguage();
// Sets up the locale for the chosen language and loads the "internat" and
// "wxstd" catalogs from the resource folder's "i18n"; failures only log.
void InitLanguage(wxLocale& locale);

// When another instance holds the checker's name (created with the toolkit's
// default name when it has none), tells the user and answers true.
bool RefuseSecondInstance(wxSingleInstanceChecker& checker);

// Shows "splash.jpg" of the resource folder while alive; nothing when it
// does not load. The picture is on the screen when the constructor returns.
class SplashScreen {
public:
    explicit SplashScreen(const wxString& fileName);
    virtual ~SplashScreen();
    void Close();

private:
    void OnPaint(wxPaintEvent& event);

    wxSplashScreen* m_splash = nullptr;
    bool m_painted = false;
};

// SIGTERM and SIGINT end the program in its order from the main loop: every
// open modal dialog is ended as Cancel, innermost first (the frame must not
// go while a dialog runs on its stack), then the main window is closed
// without the close question.
class TerminationWatch : public wxEvtHandler, public wxModalDialogHook {
public:
    TerminationWatch();
    ~TerminationWatch() override;

    // What a signal starts; main thread. A repeated signal changes nothing.
    void Terminate();
    // The program is on its way out: a signal from now on is dropped, neither
    // handed on nor left to its default action (after destruction: ignored).
    void Conclude();

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    void EndNext();

    std::thread m_thread;
    // The modal dialogs now shown, innermost last.
    std::vector<wxWeakRef<wxDialog>> m_open;
    wxDialog* m_cancelled = nullptr;
    bool m_terminating = false;
    bool m_concluded = false;
};

// Ends a modal dialog now shown as its Cancel would.
void CancelModalDialog(wxDialog* dialog);

// The program's log: every record to standard error; those meant for the
// user (not the diagnostics, see LOG_DIAGNOSTIC) also to the GUI log, which
// shows what gathered until the program is idle in one dialog.
class ProgramLog : public wxLog {
public:
    // Takes `gui` (a MessageBoxLog in the program); `err` defaults to stderr.
    explicit ProgramLog(wxLog* gui, FILE* err = nullptr);
    ~ProgramLog() override;
    void Flush() override;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    std::unique_ptr<wxLog> m_stderr;
    std::unique_ptr<wxLog> m_gui;
};

void InstallProgramLog();

// The toolkit's failed assertions (file, line, function, condition, message)
// go to standard error and the program goes on: no dialog, no stop.
void InstallAssertHandler();

// Each time the event loop gets idle, the GUI thread's next action gets a
// fresh busy timeout for all its catalog statements (RenewBusyBudget).
void RenewBusyBudgetWhenIdle();

class TheApp : public wxApp {
public:
    TheApp();
    ~TheApp() override;
    // Before the toolkit opens the display.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnExit() override;

    void InitLanguage();

    // The start shared with the GUI tests: catalog, services, the main frame
    // as top window, the first sync and selection queued, the frame shown and
    // the program-wide commands bound on it. Throws when a step fails.
    static MainFrame* StartMainFrame();
    // StartMainFrame, or on failure: closes the splash, tells the user why
    // (message box and stderr), ends what was started and answers null.
    static MainFrame* StartOrReport(SplashScreen& splash);
    // The end shared with the GUI tests: services and catalog, in order.
    static void StopServices();

    static void BindCommands(wxWindow* frame);
    static void SetLanguage(long language);
    static void OnHelp(wxCommandEvent& event);
    static void OnAbout(wxCommandEvent& event);
    static void OnLanguageEnglish(wxCommandEvent& event);
    static void OnUpdateLanguageEnglish(wxUpdateUIEvent& event);
    static void OnLanguageChinese(wxCommandEvent& event);
    static void OnUpdateLanguageChinese(wxUpdateUIEvent& event);

private:
    MainFrame* m_frame = nullptr;
    std::shared_ptr<wxSingleInstanceChecker> m_checker;
    wxLocale m_locale;
    std::unique_ptr<TerminationWatch> m_termination;
};

// Product name and version.
extern const char* const kProductName;
extern const char* const kProductVersion;
extern const char* const kProductWebSite;
