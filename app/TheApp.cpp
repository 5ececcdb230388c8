#include "TheApp.h"

#include "MainFrame.h"
#include "Startup.h"

#include <browse/DesktopShell.h>
#include <catalog/CppSQLite3.h>
#include <catalog/Events.h>
#include <catalog/MessageBox.h>
#include <catalog/Settings.h>
#include <catalog/Utils.h>
#include <resources/ResourceDir.h>

#include <wx/aboutdlg.h>
#include <wx/apptrait.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/splash.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

const char* const kProductName = "Vistrel";
const char* const kProductVersion = "1.2.2";
const char* const kProductWebSite = "https://vistrel.example.org";

namespace {
const char* const kLanguageKey = "/preferences/ui/language";
}

long StoredLanguage() { return ReadLanguageConfig(FromToolkitLanguage(wxLocale::GetSystemLanguage())); }

long ReadLanguageConfig(long defaultLanguage) { return ReadConfigLong(kLanguageKey, defaultLanguage); }

void WriteLanguageConfig(long language) { WriteConfigLong(kLanguageKey, language); }

int ToToolkitLanguage(long stored)
{
    return stored == kLanguageChineseSimplified ? wxLANGUAGE_CHINESE_SIMPLIFIED : wxLANGUAGE_ENGLISH_US;
}

long FromToolkitLanguage(int toolkitLanguage)
{
    switch (toolkitLanguage) {
    case wxLANGUAGE_CHINESE_SIMPLIFIED:
    case wxLANGUAGE_CHINESE_SIMPLIFIED_EXPLICIT:
        return kLanguageChineseSimplified;
    case wxLANGUAGE_ENGLISH_US:
        return kLanguageEnglishUS;
    default:
        return 1;
    }
}

long ChosenLanguage()
{
    const long stored = StoredLanguage();
    return stored == kLanguageChineseSimplified ? kLanguageChineseSimplified : kLanguageEnglishUS;
}

void InitLanguage(wxLocale& locale)
{
    const int language = ToToolkitLanguage(ChosenLanguage());
    if (!locale.Init(language, wxLOCALE_DONT_LOAD_DEFAULT))
        wxLogWarning(_("This language is not supported by the system."));
    wxLocale::AddCatalogLookupPathPrefix(GetResourcePath("i18n"));
    // The catalog added last is searched first: the toolkit's goes first, so
    // ours wins for the texts both translate.
    // Debian installs the toolkit's catalog under its versioned name.
    if (!locale.AddCatalog("wxstd"))
        locale.AddCatalog(wxString::Format("wxstd-%d.%d", wxMAJOR_VERSION, wxMINOR_VERSION));
    if (!locale.AddCatalog("internat")) {
        const wxLanguageInfo* info = wxLocale::GetLanguageInfo(language);
        wxLogError(_("Couldn't find/load the 'internat' catalog for locale '%s'."),
                   info ? info->CanonicalName : wxString(_("unknown")));
    }
}

bool RefuseSecondInstance(wxSingleInstanceChecker& checker)
{
    // Without a name yet: the executable's base name and the login id.
    if (!checker.IsAnotherRunning())
        return false;
    ShowMessageBox(_("Another program instance is already running, aborting."), kProductName, wxOK | wxCENTRE);
    return true;
}

SplashScreen::SplashScreen(const wxString& fileName)
{
    wxImage image;
    {
        wxLogNull quiet;  // a missing splash is no error
        if (!wxFileName::FileExists(fileName) || !image.LoadFile(fileName, wxBITMAP_TYPE_JPEG))
            return;
    }
    m_splash = new wxSplashScreen(wxBitmap(image), wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, 500000, nullptr,
                                  wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxSTAY_ON_TOP);
    // GTK draws a window once it is mapped and exposed, from the event loop;
    // the start then blocks (a locked catalog waits for seconds) with no loop
    // running. So the splash's own window events are taken until it has
    // drawn; input and queued calls wait for the main loop.
    // (Before the main loop runs, a loop of its own does that.)
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoopBase> own;
    if (!loop) {
        own.reset(wxTheApp->GetTraits()->CreateEventLoop());
        loop = own.get();
    }
    wxWindow* picture = m_splash->GetSplashWindow();
    picture->Bind(wxEVT_PAINT, &SplashScreen::OnPaint, this);
    const wxLongLong end = wxGetLocalTimeMillis() + 3000;
    while (!m_painted && wxGetLocalTimeMillis() < end) {
        loop->YieldFor(wxEVT_CATEGORY_UI);
        if (!m_painted)
            wxMilliSleep(5);
    }
    picture->Unbind(wxEVT_PAINT, &SplashScreen::OnPaint, this);
    // What the paint sent reaches the X server before the start blocks.
    loop->YieldFor(wxEVT_CATEGORY_UI);
}

void SplashScreen::OnPaint(wxPaintEvent& event)
{
    m_painted = true;
    event.Skip();  // the splash window draws the picture
}

SplashScreen::~SplashScreen() { Close(); }

void SplashScreen::Close()
{
    // Deleting a top-level window destroys it at once.
    delete m_splash;
    m_splash = nullptr;
}

TheApp::TheApp() : m_checker(std::make_shared<wxSingleInstanceChecker>()) {}

TheApp::~TheApp() = default;

void TheApp::InitLanguage() { ::InitLanguage(m_locale); }

namespace {

// The toolkit's own handler asks in a modal box whether to stop, on the
// user's screen and in the middle of whatever the program was doing.
void LogAssertFailure(const wxString& file, int line, const wxString& func, const wxString& cond,
                      const wxString& msg)
{
    // An assertion while this one is written is not written again.
    static thread_local bool inside = false;
    if (inside)
        return;
    inside = true;
    // The condition comes as written in the source ("\"Assert failure\"" for a wxFAIL).
    std::fprintf(stderr, "Toolkit assertion failed: %s(%d): %s(): %s%s%s\n", ToUtf8(file).c_str(), line,
                 ToUtf8(func).c_str(), ToUtf8(cond).c_str(), msg.empty() ? "" : ": ", ToUtf8(msg).c_str());
    std::fflush(stderr);
    inside = false;
}

}  // namespace

void InstallAssertHandler() { wxSetAssertHandler(LogAssertFailure); }

bool TheApp::Initialize(int& argc, wxChar** argv)
{
    // First: opening the display may assert already.
    InstallAssertHandler();
    // Nothing here draws with OpenGL, but opening the display probes it: with
    // a software renderer that maps its compiler, some 50 MB, for the whole
    // run. A user's own setting is kept.
    setenv("GDK_GL", "disable", 0);
    return wxApp::Initialize(argc, argv);
}

bool TheApp::OnInit()
{
    InstallProgramLog();
    RenewBusyBudgetWhenIdle();
    // A session's end (or kill) ends the open dialogs and closes the window
    // without the question once the main loop runs, so the program still
    // ends in order.
    m_termination = std::make_unique<TerminationWatch>();
    InitLanguage();
    if (RefuseSecondInstance(*m_checker))
        return false;
    SetAppName(kProductName);
    if (!wxApp::OnInit())
        return false;
    wxInitAllImageHandlers();
    SplashScreen splash(GetResourcePath("splash.jpg"));
    m_frame = StartOrReport(splash);
    return m_frame != nullptr;
}

ProgramLog::ProgramLog(wxLog* gui, FILE* err) : m_stderr(new wxLogStderr(err)), m_gui(gui) {}

ProgramLog::~ProgramLog() = default;

void ProgramLog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    m_stderr->LogRecord(level, msg, info);
    if (m_gui && info.component != kDiagnosticComponent)
        m_gui->LogRecord(level, msg, info);
}

void ProgramLog::Flush()
{
    m_stderr->Flush();
    if (m_gui)
        m_gui->Flush();
    wxLog::Flush();
}

void InstallProgramLog()
{
    delete wxLog::SetActiveTarget(new ProgramLog(new MessageBoxLog));
    wxLog::SetLogLevel(wxLOG_Warning);
    wxLog::DisableTimestamp();
}

void RenewBusyBudgetWhenIdle()
{
    RenewBusyBudget();
    wxTheApp->Bind(wxEVT_IDLE, [](wxIdleEvent& event) {
        RenewBusyBudget();
        event.Skip();
    });
}

namespace {
int g_terminationPipe[2] = {-1, -1};

extern "C" void NoteTermination(int)
{
    const char byte = 1;
    const ssize_t written = write(g_terminationPipe[1], &byte, 1);
    (void)written;
}
}  // namespace

void CancelModalDialog(wxDialog* dialog)
{
    if (dynamic_cast<wxMessageDialog*>(dialog)) {
        // GTK's own message dialog runs its own loop, which only a response
        // ends; the toolkit is loaded already, its headers are not needed.
        using Response = void (*)(void*, int);
        static const Response response = reinterpret_cast<Response>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        const int kGtkResponseCancel = -6;
        if (response && dialog->GetHandle())
            response(dialog->GetHandle(), kGtkResponseCancel);
        return;
    }
    if (dialog->IsModal())
        dialog->EndModal(wxID_CANCEL);
}

TerminationWatch::TerminationWatch()
{
    Register();
    if (pipe2(g_terminationPipe, O_CLOEXEC) != 0)
        return;
    // Once nobody reads (the end is under way), the handler must not block.
    fcntl(g_terminationPipe[1], F_SETFL, fcntl(g_terminationPipe[1], F_GETFL) | O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = NoteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The signal handler may only write; this thread hands the end to the main loop.
    m_thread = std::thread([this] {
        char byte;
        while (read(g_terminationPipe[0], &byte, 1) == 1) {
            if (byte == 0)
                return;
            CallAfter(&TerminationWatch::Terminate);
        }
    });
}

void TerminationWatch::Conclude()
{
    m_concluded = true;
    if (!m_thread.joinable())
        return;
    const char stop = 0;
    if (write(g_terminationPipe[1], &stop, 1) == 1)
        m_thread.join();
    else
        m_thread.detach();
}

TerminationWatch::~TerminationWatch()
{
    const bool ending = m_concluded;
    Conclude();
    if (g_terminationPipe[0] < 0)
        return;
    // At the program's end the toolkit's clean-up still follows: a signal
    // then must not end it with another status than the first one gives.
    signal(SIGTERM, ending ? SIG_IGN : SIG_DFL);
    signal(SIGINT, ending ? SIG_IGN : SIG_DFL);
    close(g_terminationPipe[0]);
    close(g_terminationPipe[1]);
    g_terminationPipe[0] = g_terminationPipe[1] = -1;
    // Calls queued by the thread die with this handler.
    DeletePendingEvents();
}

void TerminationWatch::Terminate()
{
    // A further signal asks for the end already under way.
    if (m_terminating)
        return;
    m_terminating = true;
    EndNext();
}

int TerminationWatch::Enter(wxDialog* dialog)
{
    m_open.emplace_back(dialog);
    // A dialog opened on the way out (by a dialog that was cancelled) goes too.
    if (m_terminating)
        CallAfter(&TerminationWatch::EndNext);
    return wxID_NONE;
}

void TerminationWatch::Exit(wxDialog* dialog)
{
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                [dialog](const wxWeakRef<wxDialog>& open) { return !open || open == dialog; }),
                 m_open.end());
    // The dialog's loop has returned: the next step runs in the loop below it.
    if (m_terminating)
        CallAfter(&TerminationWatch::EndNext);
}

void TerminationWatch::EndNext()
{
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [](const wxWeakRef<wxDialog>& open) { return !open; }),
                 m_open.end());
    if (!m_open.empty()) {
        wxDialog* inner = m_open.back();
        // Its Exit continues; a second Cancel would end the dialog below too early.
        if (inner != m_cancelled) {
            m_cancelled = inner;
            CancelModalDialog(inner);
        }
        return;
    }
    if (wxWindow* top = wxTheApp->GetTopWindow())
        top->Close(true);
}

MainFrame* TheApp::StartOrReport(SplashScreen& splash)
{
    try {
        return StartMainFrame();
    } catch (const std::exception& e) {
        // The user sees why the program does not start; it then ends with a failure status.
        splash.Close();
        std::fprintf(stderr, "Vistrel: %s\n", e.what());
        ShowMessageBox(wxString::Format(_("Vistrel cannot start:\n%s"), FromUtf8(e.what())), kProductName,
                     wxOK | wxICON_ERROR);
        StopServices();
        return nullptr;
    }
}

MainFrame* TheApp::StartMainFrame()
{
    OpenCatalog();
    CreateServices();
    MainFrame* frame = new MainFrame;
    wxTheApp->SetTopWindow(frame);
    // Every start synchronises all albums, then selects the root.
    for (wxEventType type : {EVT_SYNC_FOLDER, EVT_SELECT_FOLDER}) {
        wxCommandEvent* event = new wxCommandEvent(type, 0);
        event->SetString("1");
        QueueToWindow(ID_FOLDER_TREE, event);
    }
    frame->Show();
    // The menu shortcuts reach the frame through a focused child: without one
    // Ctrl+B and the others do nothing until the user clicks into a pane.
    if (wxWindow* tree = frame->FindWindow(ID_FOLDER_TREE))
        tree->SetFocus();
    BindCommands(frame);
    return frame;
}

void TheApp::StopServices() { DestroyServices(); }

int TheApp::OnExit()
{
    // A further signal until the services have stopped is this same end: the
    // default action would kill the program with its children still running.
    if (m_termination)
        m_termination->Conclude();
    // What the way out logs goes to standard error only: a dialog now would
    // keep the ending program open, with nothing left to act on.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    StopServices();
    wxMilliSleep(500);
    m_termination.reset();
    return 0;
}

void TheApp::BindCommands(wxWindow* frame)
{
    frame->Bind(wxEVT_MENU, &TheApp::OnHelp, wxID_HELP);
    frame->Bind(wxEVT_MENU, &TheApp::OnAbout, wxID_ABOUT);
    frame->Bind(wxEVT_MENU, &TheApp::OnLanguageEnglish, ID_LANGUAGE_ENGLISH);
    frame->Bind(wxEVT_UPDATE_UI, &TheApp::OnUpdateLanguageEnglish, ID_LANGUAGE_ENGLISH);
    frame->Bind(wxEVT_MENU, &TheApp::OnLanguageChinese, ID_LANGUAGE_CHINESE);
    frame->Bind(wxEVT_UPDATE_UI, &TheApp::OnUpdateLanguageChinese, ID_LANGUAGE_CHINESE);
}

void TheApp::SetLanguage(long language)
{
    WriteLanguageConfig(language);
    ShowMessageBox(_("Please restart the program for the change to take effect"), "Message", wxOK);
}

void TheApp::OnHelp(wxCommandEvent&)
{
    // A translated catalog may name its own help page.
    const wxString file = GetResourcePath(_("VistrelHelp.htm"));
    // The launcher's failure (missing, or nothing to open with) comes after
    // it ended; the user gets our words, the launcher's go to standard error.
    wxFileName page(file);
    page.MakeAbsolute();
    wxBusyCursor busy;
    OpenWithDefaultApplication(page.GetFullPath(), [] {
        ShowMessageBox(_("Failed to open file in web browser."), "Message", wxOK);
    });
}

void TheApp::OnAbout(wxCommandEvent&)
{
    wxAboutDialogInfo info;
    info.SetName(kProductName);
    info.SetVersion(kProductVersion);
    info.SetWebSite(kProductWebSite, kProductWebSite);
    wxAboutBox(info, nullptr);
}

void TheApp::OnLanguageEnglish(wxCommandEvent&) { SetLanguage(kLanguageEnglishUS); }

void TheApp::OnLanguageChinese(wxCommandEvent&) { SetLanguage(kLanguageChineseSimplified); }

void TheApp::OnUpdateLanguageEnglish(wxUpdateUIEvent& event)
{
    event.Check(StoredLanguage() != kLanguageChineseSimplified);
}

void TheApp::OnUpdateLanguageChinese(wxUpdateUIEvent& event)
{
    event.Check(StoredLanguage() == kLanguageChineseSimplified);
}
