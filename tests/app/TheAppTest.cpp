// The application object's start and end: language, single instance, the
// start-up failure, the program-wide commands and the order of shut-down;
// and the real program started and ended as a user's session does.
#include <MainFrame.h>
#include <PreferencesDialog.h>
#include <TheApp.h>
#include <catalog/Database.h>
#include <catalog/Events.h>
#include <catalog/MessageBox.h>
#include <catalog/Paths.h>
#include <catalog/Settings.h>
#include <editing/DlgAttrib.h>
#include <query/Hawk.h>
#include <resources/ResourceDir.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/MetaReader.h>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/process.h>
#include <wx/snglinst.h>
#include <wx/splash.h>
#include <wx/utils.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/fswatcher.h>

#include <csignal>
#include <dlfcn.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filename.h>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

using namespace testing_support;

namespace {

const char* const kLanguageKey = "/preferences/ui/language";

// The system language as the environment tells it.
class SystemLocale {
public:
    explicit SystemLocale(const char* name)
    {
        if (const char* old = std::getenv("LC_ALL"))
            m_old = old, m_had = true;
        setenv("LC_ALL", name, 1);
    }
    ~SystemLocale()
    {
        if (m_had)
            setenv("LC_ALL", m_old.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::string m_old;
    bool m_had = false;
};

bool Checked(MainFrame* frame, int id)
{
    frame->GetMenuBar()->UpdateMenus();
    return frame->GetMenuBar()->FindItem(id)->IsChecked();
}

// A /proc file's bytes, empty when the process is gone. Plain read(): a stream's
// buffer throws when the process exits between the open and the read.
std::string ReadProcFile(const std::string& path)
{
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// Live processes (not zombies) whose parent is `parent` and whose command line names exiftool.
std::set<long> ExifToolChildren(long parent)
{
    std::set<long> pids;
    wxDir proc("/proc");
    wxString name;
    for (bool more = proc.GetFirst(&name, wxEmptyString, wxDIR_DIRS); more; more = proc.GetNext(&name)) {
        long pid;
        if (!name.ToLong(&pid))
            continue;
        const std::string line = ReadProcFile(("/proc/" + name + "/stat").ToStdString());
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        long ppid;
        rest >> state >> ppid;
        if (ppid != parent || state == 'Z')
            continue;
        const std::string args = ReadProcFile(("/proc/" + name + "/cmdline").ToStdString());
        if (args.find("exiftool") != std::string::npos)
            pids.insert(pid);
    }
    return pids;
}

bool Alive(long pid)
{
    const std::string line = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

TEST(TheApp, StoredChineseStartsInChinese)
{
    WriteConfigLong(kLanguageKey, 46);
    wxLocale locale;
    ShellSession shell(&locale);
    wxMenuBar* bar = shell.Frame()->GetMenuBar();
    EXPECT_EQ(bar->GetMenuLabel(0), wxString::FromUTF8("文件(&F)"));
    EXPECT_EQ(bar->FindItem(ID_ADD_ALBUM)->GetItemLabel(), wxString::FromUTF8("添加相册(&A)...\tCtrl+B"));
    // The language items keep their own names.
    EXPECT_EQ(bar->FindItem(ID_LANGUAGE_ENGLISH)->GetItemLabel(), "English");
    EXPECT_TRUE(Checked(shell.Frame(), ID_LANGUAGE_CHINESE));
    EXPECT_FALSE(Checked(shell.Frame(), ID_LANGUAGE_ENGLISH));
    EXPECT_EQ(shell.Frame()->GetTitle(), "Vistrel");
    EXPECT_FALSE(SaveScreenshot(shell.Frame(), "main-window-zh").empty());
}

TEST(TheApp, LanguageFollowsTheStoredValueOrTheSystem)
{
    struct Case {
        long stored;  // -1: none stored
        const char* system;
        bool chinese;
    };
    const Case cases[] = {
        {-1, "C", false}, {-1, "zh_CN.UTF-8", true}, {-1, "en_US.UTF-8", false}, {47, "zh_CN.UTF-8", false},
        {1, "C", false},  {60, "zh_CN.UTF-8", false}, {46, "C", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.system);
        {
            ConfigAccess config;
            config->DeleteEntry(kLanguageKey);
            config.MarkWritten();
        }
        if (c.stored >= 0)
            WriteConfigLong(kLanguageKey, c.stored);
        SystemLocale system(c.system);
        SetResourceDir(BuildResourceDir());
        wxLocale locale;
        InitLanguage(locale);
        EXPECT_EQ(ChosenLanguage(), c.chinese ? 46 : 60);
        EXPECT_EQ(_("Please confirm"), c.chinese ? wxString::FromUTF8("请确认") : wxString("Please confirm"));
        SetResourceDir(wxString());
    }
}

TEST(TheApp, LanguageCommandStoresChecksAtOnceAndKeepsTheTexts)
{
    ShellSession shell;
    MainFrame* frame = shell.Frame();
    EXPECT_TRUE(Checked(frame, ID_LANGUAGE_ENGLISH));
    ModalAnswerer ok(wxID_OK);
    wxCommandEvent chinese(wxEVT_MENU, ID_LANGUAGE_CHINESE);
    frame->GetEventHandler()->ProcessEvent(chinese);
    EXPECT_EQ(ReadConfigLong(kLanguageKey, 0), 46);
    ASSERT_EQ(ok.Messages().size(), 1u);
    EXPECT_EQ(ok.Messages()[0], "Message|Please restart the program for the change to take effect");
    EXPECT_TRUE(Checked(frame, ID_LANGUAGE_CHINESE));
    EXPECT_FALSE(Checked(frame, ID_LANGUAGE_ENGLISH));
    EXPECT_EQ(frame->GetMenuBar()->GetMenuLabel(0), "&File");

    wxCommandEvent english(wxEVT_MENU, ID_LANGUAGE_ENGLISH);
    frame->GetEventHandler()->ProcessEvent(english);
    EXPECT_EQ(ReadConfigLong(kLanguageKey, 0), 60);
    EXPECT_TRUE(Checked(frame, ID_LANGUAGE_ENGLISH));
    EXPECT_EQ(ok.Messages().size(), 2u);
}

TEST(TheApp, MissingCatalogLogsTheLocaleAndRunsInEnglish)
{
    WriteConfigLong(kLanguageKey, 46);
    SetResourceDir(wxString::FromUTF8(MakeTempDir("empty-resources")));
    LogCapture log;
    {
        wxLocale locale;
        InitLanguage(locale);
        EXPECT_EQ(log.Count("Couldn't find/load the 'internat' catalog for locale 'zh_CN'.", wxLOG_Error), 1);
        EXPECT_EQ(_("Please confirm"), "Please confirm");
    }
    SetResourceDir(wxString());
}

TEST(TheApp, StartFailureClosesTheSplashAndTellsWhy)
{
    // The catalog's folder cannot be made: its parent is a file.
    const std::string blocker = MakeTempDir("blocked") + "/file";
    WriteFile(blocker, "x");
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    SetResourceDir(BuildResourceDir());

    bool splashShownAtTheMessage = true;
    ModalAnswerer ok([&](wxDialog*) {
        splashShownAtTheMessage = false;
        for (wxWindow* w : wxTopLevelWindows)
            if (wxDynamicCast(w, wxSplashScreen))
                splashShownAtTheMessage = true;
        return wxID_OK;
    });
    testing::internal::CaptureStderr();
    MainFrame* frame;
    {
        SplashScreen splash(GetResourcePath("splash.jpg"));
        bool splashUp = false;
        for (wxWindow* w : wxTopLevelWindows)
            splashUp = splashUp || wxDynamicCast(w, wxSplashScreen);
        EXPECT_TRUE(splashUp);
        frame = TheApp::StartOrReport(splash);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(frame, nullptr);
    EXPECT_FALSE(splashShownAtTheMessage);
    ASSERT_EQ(ok.Messages().size(), 1u);
    EXPECT_NE(ok.Messages()[0].find("Vistrel|Vistrel cannot start:\nFailed to create directory '"), wxString::npos)
        << ok.Messages()[0];
    EXPECT_NE(err.find("Vistrel: Failed to create directory '" + blocker + "/Vistrel'"), std::string::npos) << err;
    // Nothing started is left running.
    EXPECT_FALSE(DbPool::Exists());
    EXPECT_FALSE(ExifToolProcessPool::Exists());
    for (wxWindow* w : wxTopLevelWindows)
        EXPECT_EQ(wxDynamicCast(w, MainFrame), nullptr);
    SetResourceDir(wxString());
}

TEST(TheApp, StartFailuresNameTheFileInTheUsersLanguageAndEndQuietly)
{
    struct Case {
        bool corrupt;  // else: the catalog's folder cannot be made
        bool chinese;
        const char* expected;
    };
    const Case cases[] = {
        {false, false, "Failed to create directory '"},
        {false, true, "无法创建文件夹"},
        {true, false, "The catalog '"},
        {true, true, "无法打开图片目录数据库"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string data = MakeTempDir("data" + std::to_string(n++));
        std::string named;
        if (c.corrupt) {
            named = data + "/Vistrel/Vistrel.db";
            ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(data + "/Vistrel")));
            WriteFile(named, std::string(4096, 'x'));
        } else {
            WriteFile(data + "/file", "x");
            named = data + "/file/Vistrel";
        }
        setenv("XDG_DATA_HOME", (c.corrupt ? data : data + "/file").c_str(), 1);
        WriteConfigLong(kLanguageKey, c.chinese ? 46 : 60);
        SetResourceDir(BuildResourceDir());
        wxLocale locale;
        InitLanguage(locale);
        if (c.corrupt) {
            ASSERT_EQ(ToUtf8(GetCatalogFileName()), named);
        }
        LogCapture log;
        ModalAnswerer ok(wxID_OK);
        testing::internal::CaptureStderr();
        MainFrame* frame;
        {
            SplashScreen splash(GetResourcePath("splash.jpg"));
            frame = TheApp::StartOrReport(splash);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(frame, nullptr);
        ASSERT_EQ(ok.Messages().size(), 1u);
        const wxString message = ok.Messages()[0];
        EXPECT_NE(message.find(wxString::FromUTF8(c.expected)), wxString::npos) << message;
        EXPECT_NE(message.find(wxString::FromUTF8(named)), wxString::npos) << message;
        if (c.corrupt) {
            EXPECT_NE(message.find("file is not a database"), wxString::npos) << message;
        }
        // The way out meets no table it never made.
        EXPECT_EQ(log.Count("DropTable"), 0) << err;
        // (A second pool in one process cannot configure SQLite again: a test's own doing.)
        for (const LogCapture::Entry& entry : log.Entries()) {
            if (!entry.text.Contains("configure multithread mode")) {
                EXPECT_GT(entry.level, wxLOG_Warning) << entry.text;
            }
        }
        EXPECT_FALSE(DbPool::Exists());
        SetResourceDir(wxString());
    }
}

TEST(TheApp, HelpWithoutABrowserShowsTheFailure)
{
    // The launcher missing, or there and finding nothing to open with.
    struct Case {
        const char* name;
        const char* launcher;  // the stand-in xdg-open's script; null: none
        const char* stderrWords;
    };
    const Case cases[] = {
        {"missing", nullptr, "xdg-open could not be started"},
        {"no method", "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n",
         "ended with status 3"},
    };
    const wxString path = wxGetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bin = MakeTempDir("bin");
        if (c.launcher) {
            WriteFile(bin + "/xdg-open", c.launcher);
            ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
        }
        ShellSession shell;
        wxSetEnv("PATH", wxString::FromUTF8(bin));
        wxUnsetEnv("BROWSER");
        ModalAnswerer ok(wxID_OK);
        wxCommandEvent help(wxEVT_MENU, wxID_HELP);
        testing::internal::CaptureStderr();
        // The program's log, whose errors come as boxes at the next idle time.
        InstallProgramLog();
        shell.Frame()->GetEventHandler()->ProcessEvent(help);
        // The launcher's end is awaited without blocking; then nothing more comes.
        const bool told = PumpEventsUntil([&] { return !ok.Messages().empty(); }, 20000);
        PumpEventsFor(500);
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxLog::SetLogLevel(wxLOG_Info);
        const std::string err = testing::internal::GetCapturedStderr();
        wxSetEnv("PATH", path);
        ASSERT_TRUE(told);
        ASSERT_EQ(ok.Messages().size(), 1u) << ok.Messages().back();
        EXPECT_EQ(ok.Messages()[0], "Message|Failed to open file in web browser.");
        // The launcher's own words go to standard error only.
        EXPECT_NE(err.find(c.stderrWords), std::string::npos) << err;
    }
}

TEST(TheApp, HelpOpensTheHelpPageOfTheLanguageInTheBrowser)
{
    // A stand-in browser launcher that notes the address it is given.
    const std::string bin = MakeTempDir("bin");
    const std::string noted = bin + "/opened";
    // Written whole under another name first: the test must never read it half made.
    WriteFile(bin + "/xdg-open",
              "#!/bin/sh\nprintf '%s' \"$1\" > '" + noted + ".part' && mv '" + noted + ".part' '" + noted + "'\n");
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    const wxString path = wxGetenv("PATH");
    wxSetEnv("PATH", wxString::FromUTF8(bin) + ":" + path);
    for (const bool chinese : {false, true}) {
        SCOPED_TRACE(chinese);
        std::remove(noted.c_str());
        WriteConfigLong(kLanguageKey, chinese ? 46 : 60);
        wxLocale locale;
        ShellSession shell(&locale);
        ModalAnswerer ok(wxID_OK);
        wxCommandEvent help(wxEVT_MENU, wxID_HELP);
        shell.Frame()->GetEventHandler()->ProcessEvent(help);
        ASSERT_TRUE(PumpEventsUntil([&] { return FileExists(noted); }, 10000));
        EXPECT_TRUE(ok.Messages().empty());
        const wxString url = wxString::FromUTF8(ReadFile(noted));
        const wxString page = chinese ? "VistrelHelp_zh_CN.htm" : "VistrelHelp.htm";
        // The toolkit hands a local file to the launcher by its path.
        const wxString file = url.StartsWith("file:") ? wxFileName::URLToFileName(url).GetFullPath() : url;
        EXPECT_EQ(file, BuildResourceDir() + "/" + page);
        ASSERT_TRUE(wxFileName::FileExists(file)) << file;
        const std::string html = ReadFile(ToUtf8(file));
        EXPECT_NE(html.find(chinese ? "添加相册" : "Adding an album"), std::string::npos);
    }
    wxSetEnv("PATH", path);
}

TEST(TheApp, ShutDownEndsExifToolAndClosesTheCatalog)
{
    LogCapture log;
    auto shell = std::make_unique<ShellSession>();
    const std::set<long> exiftools = ExifToolChildren(wxGetProcessId());
    ASSERT_FALSE(exiftools.empty());
    EXPECT_TRUE(ThreadPondRead::Exists());
    shell.reset();

    for (long pid : exiftools)
        EXPECT_FALSE(Alive(pid)) << pid;
    EXPECT_TRUE(ExifToolChildren(wxGetProcessId()).empty());
    EXPECT_FALSE(ThreadPondRead::Exists());
    EXPECT_FALSE(Hawk::Exists());
    EXPECT_FALSE(DbPool::Exists());
    EXPECT_FALSE(ExifToolProcessPool::Exists());
    EXPECT_EQ(log.Count("DbPool::~DbPool: 0 connections remaining"), 1);
    // The last connection closed cleanly: the write-ahead log is folded back.
    EXPECT_FALSE(FileExists(ToUtf8(GetCatalogFileName()) + "-wal"));
    CppSQLite3DB check;
    check.open(ToUtf8(GetCatalogFileName()));
    EXPECT_EQ(check.execScalar("select count(*) from sqlite_master where name like '\\_%' escape '\\';"), 0);
}

namespace {

class ChildWatch : public wxProcess {
public:
    void OnTerminate(int, int status) override
    {
        ended = true;
        exitCode = status;
    }
    bool ended = false;
    int exitCode = -1;
};

// The real program started under `watch`, once its exiftool runs (*exiftools):
// its pid, or 0.
long StartRealProgram(ChildWatch* watch, std::set<long>* exiftools)
{
    const long pid = wxExecute(BuildResourceDir() + "/vistrel", wxEXEC_ASYNC, watch);
    if (pid <= 0)
        return 0;
    PumpEventsUntil(
        [&] {
            *exiftools = ExifToolChildren(pid);
            return !exiftools->empty();
        },
        30000);
    return pid;
}

}  // namespace

TEST(TheApp, RealProgramRefusesASecondCopyAndEndsInOrderOnTermination)
{
    ChildWatch* watch = new ChildWatch;
    std::set<long> exiftools;
    const long pid = StartRealProgram(watch, &exiftools);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(exiftools.empty());

    // The running program holds its default name, the executable's base name
    // and the login id: a second copy under that name is refused.
    {
        ModalAnswerer ok(wxID_OK);
        wxSingleInstanceChecker second;
        ASSERT_TRUE(second.Create("vistrel-" + wxGetUserId()));
        EXPECT_TRUE(RefuseSecondInstance(second));
        ASSERT_EQ(ok.Messages().size(), 1u);
        EXPECT_EQ(ok.Messages()[0], "Vistrel|Another program instance is already running, aborting.");
        // A copy under another file name does not see it.
        wxSingleInstanceChecker other;
        ASSERT_TRUE(other.Create("vistrel-copy-" + wxGetUserId()));
        EXPECT_FALSE(RefuseSecondInstance(other));
        EXPECT_EQ(ok.Messages().size(), 1u);
    }

    ASSERT_EQ(wxKill(pid, wxSIGTERM), 0);
    ASSERT_TRUE(PumpEventsUntil([&] { return watch->ended; }, 20000));
    EXPECT_EQ(watch->exitCode, 0);
    for (long tool : exiftools)
        EXPECT_FALSE(Alive(tool)) << tool;
    EXPECT_FALSE(FileExists(ToUtf8(GetCatalogFileName()) + "-wal"));
    delete watch;
}

// Signals that come while the program ends (a user's second Ctrl+C, a
// session's end that sends SIGTERM again) are the same request: the program
// still ends with its services stopped in order, status 0, no exiftool left
// and the pending edit kept. The last case signals every 100 ms until the
// program has gone, so some signals fall into every step of its end.
TEST(TheApp, RealProgramTakesFurtherSignalsAsTheSameEnd)
{
    const struct {
        int signal;
        int count;  // 0: until the program has gone
    } cases[] = {{SIGTERM, 2}, {SIGINT, 3}, {SIGTERM, 0}};
    bool edited = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " x" << c.count);
        ChildWatch* watch = new ChildWatch;
        std::set<long> exiftools;
        const long pid = StartRealProgram(watch, &exiftools);
        ASSERT_GT(pid, 0);
        ASSERT_FALSE(exiftools.empty());
        if (!edited) {
            CppSQLite3DB db;
            db.open(ToUtf8(GetCatalogFileName()));
            db.execDML("insert into FileChange (fileId, typeId) values (1, 43);");
            edited = true;
        }
        int sent = 0;
        const wxLongLong giveUp = wxGetLocalTimeMillis() + 30000;
        while (!watch->ended && wxGetLocalTimeMillis() < giveUp) {
            if (c.count == 0 || sent < c.count) {
                if (sent)
                    PumpEventsUntil([&] { return watch->ended; }, 100);
                if (!watch->ended && kill(pid, c.signal) == 0)
                    ++sent;
            } else {
                PumpEventsUntil([&] { return watch->ended; }, 1000);
            }
        }
        ASSERT_TRUE(watch->ended) << sent << " signals";
        EXPECT_EQ(watch->exitCode, 0) << sent << " signals";
        for (long tool : exiftools)
            EXPECT_FALSE(Alive(tool)) << tool;
        EXPECT_FALSE(FileExists(ToUtf8(GetCatalogFileName()) + "-wal"));
        CppSQLite3DB check;
        check.open(ToUtf8(GetCatalogFileName()));
        EXPECT_EQ(check.execScalar("select count(*) from FileChange;"), 1);
        delete watch;
    }
}

namespace {

// Sends the signal from inside the first modal dialog's loop (or leaves that
// to onEnter); notes the titles of the dialogs entered and left.
class SignalInDialog : public wxModalDialogHook {
public:
    explicit SignalInDialog(int signal, std::function<void(wxDialog*)> onEnter = nullptr)
        : m_signal(signal), m_onEnter(std::move(onEnter))
    {
        Register();
    }
    std::vector<wxString> entered;
    std::vector<wxString> exited;

protected:
    int Enter(wxDialog* dialog) override
    {
        entered.push_back(dialog->GetTitle());
        if (m_onEnter)
            m_onEnter(dialog);
        else if (!m_sent) {
            m_sent = true;
            const int signal = m_signal;
            wxTheApp->CallAfter([signal] { kill(getpid(), signal); });
        }
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override { exited.push_back(dialog->GetTitle()); }

private:
    int m_signal;
    std::function<void(wxDialog*)> m_onEnter;
    bool m_sent = false;
};

}  // namespace

TEST(TheApp, ASignalEndsEveryOpenModalDialogAsCancelThenClosesTheFrame)
{
    // Each opens one of the program's modal windows and answers its result
    // (the expected Cancel result for the dialogs whose result is seen).
    struct Case {
        const char* what;
        std::function<int(MainFrame*)> open;
        int cancelled;
    };
    int replaced = 0;
    const Case cases[] = {
        {"preferences", [](MainFrame* f) { return PreferencesDialog(f).ShowModal(); }, wxID_CANCEL},
        {"close question",
         [](MainFrame* f) {
             f->Close(false);
             return 0;
         },
         0},
        {"text", [](MainFrame* f) { return DlgAttribEditText(f).ShowModal(); }, wxID_CANCEL},
        {"date", [](MainFrame* f) { return DlgAttribEditTime("Date", f).ShowModal(); }, wxID_CANCEL},
        {"replace",
         [&](MainFrame* f) {
             return DlgReplaceString(f, "Replace keyword", "a", [&](const wxString&, const wxString&, int) {
                        return ++replaced;
                    }).ShowModal();
         },
         wxID_CANCEL},
        {"folder chooser",
         [](MainFrame* f) {
             wxCommandEvent add(wxEVT_MENU, ID_ADD_ALBUM);
             f->GetEventHandler()->ProcessEvent(add);
             return 0;
         },
         0},
        {"message box", [](MainFrame* f) { return wxMessageBox("Something to know", "Message", wxOK, f); }, wxCANCEL},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int signal = n++ % 2 ? SIGINT : SIGTERM;
        ShellSession shell;
        GetDb().execDML("insert into FileChange (fileId, typeId) values (1, 43);");
        const long albums = GetDb().execScalar("select count(*) from FolderList;");
        TerminationWatch watch;
        SignalInDialog hook(signal);
        wxWeakRef<MainFrame> frame(shell.Frame());
        EXPECT_EQ(c.open(shell.Frame()), c.cancelled);
        EXPECT_EQ(hook.entered.size(), 1u);
        EXPECT_EQ(hook.exited.size(), 1u);
        EXPECT_TRUE(PumpEventsUntil([&] { return !frame; }, 10000));
        // Nothing the dialogs would do on OK was done; the pending edit stays.
        EXPECT_EQ(replaced, 0);
        EXPECT_EQ(GetDb().execScalar("select count(*) from FolderList;"), albums);
        EXPECT_EQ(GetDb().execScalar("select count(*) from FileChange;"), 1);
    }
}

TEST(TheApp, ASignalEndsNestedDialogsInnermostFirst)
{
    ShellSession shell;
    TerminationWatch watch;
    int inner = -1;
    SignalInDialog hook(SIGTERM, [&](wxDialog* dialog) {
        // The preferences dialog asks something; the signal comes while both run.
        if (dynamic_cast<PreferencesDialog*>(dialog))
            wxTheApp->CallAfter([&] {
                inner = wxMessageBox("Keep the change?", "Please confirm", wxYES_NO, shell.Frame());
            });
        else
            wxTheApp->CallAfter([] { kill(getpid(), SIGTERM); });
    });
    wxWeakRef<MainFrame> frame(shell.Frame());
    EXPECT_EQ(PreferencesDialog(shell.Frame()).ShowModal(), wxID_CANCEL);
    EXPECT_EQ(inner, wxCANCEL);
    ASSERT_EQ(hook.exited.size(), 2u);
    EXPECT_EQ(hook.exited[0], "Please confirm");
    EXPECT_TRUE(PumpEventsUntil([&] { return !frame; }, 10000));
}

namespace {

// What is written to standard error while alive, kept in a file.
class StderrToFile {
public:
    StderrToFile() : m_path(MakeTempDir("stderr") + "/stderr")
    {
        std::fflush(stderr);
        m_saved = dup(2);
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, 2);
        ::close(fd);
    }
    ~StderrToFile()
    {
        std::fflush(stderr);
        dup2(m_saved, 2);
        ::close(m_saved);
    }
    std::string Text()
    {
        std::fflush(stderr);
        return ReadFile(m_path);
    }

private:
    std::string m_path;
    int m_saved = -1;
};

// The toolkit's own assertion box is a GTK dialog, no wxDialog, that runs its
// own loop: found among GTK's windows and answered Continue (response 1).
// Looked up at run time: the tests are built without GTK's headers.
int ContinueNativeDialogs()
{
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    using Toplevels = List* (*)();
    using TypeOf = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using Respond = void (*)(void*, int);
    using Free = void (*)(List*);
    const auto toplevels = reinterpret_cast<Toplevels>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
    const auto dialogType = reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"));
    const auto isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    const auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    const auto freeList = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_list_free"));
    if (!toplevels || !dialogType || !isA || !respond || !freeList)
        return 0;
    int answered = 0;
    List* all = toplevels();
    for (List* item = all; item; item = item->next)
        if (isA(item->data, dialogType())) {
            respond(item->data, 1);
            ++answered;
        }
    freeList(all);
    return answered;
}

}  // namespace

// A toolkit assertion (here a real one: one folder watched under two paths,
// and one of the test's own) is written to standard error with where it
// failed and why; no box, no stop.
TEST(TheApp, ToolkitAssertionsGoToStandardErrorWithoutABoxOrAStop)
{
    InstallAssertHandler();
    int dialogs = 0, nativeDialogs = 0;
    ModalAnswerer answer([&](wxDialog*) {
        ++dialogs;
        return static_cast<int>(wxID_CANCEL);
    });
    // Fires only inside an assertion when a box's loop runs there.
    bool asserting = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (asserting)
            nativeDialogs += ContinueNativeDialogs();
    });
    timer.Start(200);
    const std::string dir = MakeTempDir("watched");
    const std::string link = TempRoot() + "/watched link";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);

    int line = 0;
    bool wentOn = false;
    std::string text;
    {
        StderrToFile err;
        asserting = true;
        {
            wxFileSystemWatcher watcher;
            EXPECT_TRUE(watcher.Add(wxFileName::DirName(wxString::FromUTF8(dir))));
            EXPECT_FALSE(watcher.Add(wxFileName::DirName(wxString::FromUTF8(link))));
        }
        line = __LINE__ + 1;
        wxFAIL_MSG("the test's own assertion");
        wentOn = true;
        PumpEventsFor(500);
        asserting = false;
        text = err.Text();
    }
    timer.Stop();
    EXPECT_TRUE(wentOn);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(nativeDialogs, 0);
    EXPECT_NE(text.find("is already watched"), std::string::npos) << text;
    EXPECT_NE(text.find("TheAppTest.cpp(" + std::to_string(line) + "): TestBody(): \"Assert failure\": "
                        "the test's own assertion\n"),
              std::string::npos)
        << text;
}

namespace {

// The GTK window of the message box on show (GTK's own dialog, not a
// wxWindow): its place on the screen, frame included, and a way to answer it.
// Looked up at run time: the tests are built without GTK's headers.
struct NativeBox {
    void* widget = nullptr;
    wxRect rect;
};

NativeBox FindNativeBox()
{
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    struct Rectangle {
        int x, y, width, height;
    };
    using Toplevels = List* (*)();
    using TypeOf = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using Visible = int (*)(void*);
    using WindowOf = void* (*)(void*);
    using Extents = void (*)(void*, Rectangle*);
    using Free = void (*)(List*);
    const auto toplevels = reinterpret_cast<Toplevels>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
    const auto boxType = reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gtk_message_dialog_get_type"));
    const auto isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    const auto visible = reinterpret_cast<Visible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    const auto windowOf = reinterpret_cast<WindowOf>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    const auto extents = reinterpret_cast<Extents>(dlsym(RTLD_DEFAULT, "gdk_window_get_frame_extents"));
    const auto freeList = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_list_free"));
    NativeBox box;
    if (!toplevels || !boxType || !isA || !visible || !windowOf || !extents || !freeList)
        return box;
    List* all = toplevels();
    for (List* item = all; item; item = item->next)
        if (isA(item->data, boxType()) && visible(item->data) && windowOf(item->data)) {
            Rectangle r{};
            extents(windowOf(item->data), &r);
            box.widget = item->data;
            box.rect = wxRect(r.x, r.y, r.width, r.height);
        }
    freeList(all);
    return box;
}

void AnswerNativeBox(void* widget)
{
    using Respond = void (*)(void*, int);
    static const auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    const int kGtkResponseOk = -5;
    if (respond)
        respond(widget, kGtkResponseOk);
}

// The text a box holds as the user reads it: zero-width spaces are invisible.
wxString AsRead(const wxString& text)
{
    wxString read(text);
    read.Replace(wxString(wxUniChar(0x200B)), wxString());
    return read;
}

}  // namespace

// Each message comes as the user meets it, in a real box on the screen: a
// warning through the program's log, a box of the program's own. However
// long a name or a text without spaces, the box lies inside the screen's work
// area and holds the whole text; an ordinary message is shown as it is.
TEST(TheApp, EveryMessageBoxFitsTheScreenAndKeepsTheWholeText)
{
    const wxString longName = "/home/anna/Pictures/" + wxString(250, 'n') + ".jpg";
    struct Case {
        const char* what;
        wxString text;
        bool logged;  // through the log, else a box of the program's own
        bool unchanged;
    };
    const Case cases[] = {
        {"too long a file name",
         wxString::Format("Cannot write the metadata of '%s': its file name is too long for the copy a save makes "
                          "beside it. Rename the file with a shorter name, then save again.",
                          longName),
         true, false},
        {"a text without spaces", wxString(20, 'x') + wxString(400, 'W'), true, false},
        {"deep folders", "'" + [] {
             wxString path;
             for (int i = 0; i < 40; ++i)
                 path += wxString::Format("/folder%02d", i);
             return path;
         }() + "' is no longer on disk, so its changes were not saved",
         true, false},
        {"Chinese", wxString::FromUTF8("无法写入") + wxString(300, wxUniChar(0x5199)), true, false},
        {"own box with a long path", wxString::Format("The folder '%s' already existed.", longName), false, false},
        {"ordinary", "The folder '/home/anna/Pictures/2024 Rome' already existed.", false, true},
    };
    const wxRect area = wxDisplay(0u).GetClientArea();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxString shownText;
        ModalAnswerer hook([&](wxDialog* dialog) {
            if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
                shownText = box->GetMessage();
            return static_cast<int>(wxID_NONE);  // shown for real
        });
        // The box's own loop runs the timer: measured once shown, then answered.
        NativeBox seen;
        bool answered = false;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const NativeBox box = FindNativeBox();
            if (!box.widget || box.rect.width <= 1)
                return;
            if (!seen.widget) {
                seen = box;  // drawn by the next tick
                return;
            }
            SaveScreenshot(nullptr, wxString("message-box-") + (c.logged ? "logged" : "own"));
            AnswerNativeBox(box.widget);
            answered = true;
            timer.Stop();
        });
        timer.Start(150);
        if (c.logged) {
            InstallProgramLog();
            wxLogWarning("%s", c.text);
            EXPECT_TRUE(PumpEventsUntil([&] { return answered; }, 20000));
            delete wxLog::SetActiveTarget(new wxLogStderr);
            wxLog::SetLogLevel(wxLOG_Info);
        } else {
            EXPECT_EQ(ShowMessageBox(c.text, "Message"), wxOK);
            EXPECT_TRUE(answered);
        }
        timer.Stop();
        ASSERT_TRUE(seen.widget);
        EXPECT_TRUE(area.Contains(seen.rect)) << seen.rect.x << "," << seen.rect.y << " " << seen.rect.width << "x"
                                               << seen.rect.height << " on " << area.width << "x" << area.height;
        EXPECT_EQ(AsRead(shownText), c.text);
        if (c.unchanged) {
            EXPECT_EQ(shownText, c.text);
        }
    }
}

// Warnings that come together (the photos whose edits went with files gone
// from disk) are one box: a few each on a line of its text, as the user reads
// it without opening anything; many go to the toolkit's dialog that lists
// them under its details.
TEST(TheApp, SeveralWarningsAtOnceAreOneBoxNamingEachWhenFew)
{
    for (const size_t count : {size_t{1}, size_t{2}, kMessagesNamed, kMessagesNamed + 1}) {
        SCOPED_TRACE(count);
        std::vector<wxString> lines;
        for (size_t i = 0; i < count; ++i)
            lines.push_back(wxString::Format("'/photos/p%zu.jpg' was removed from disk; its unsaved changes are gone", i));
        int dialogs = 0;
        ModalAnswerer ok([&](wxDialog*) {
            ++dialogs;
            return wxID_OK;
        });
        InstallProgramLog();
        for (const wxString& line : lines)
            wxLogWarning("%s", line);
        EXPECT_TRUE(PumpEventsUntil([&] { return dialogs > 0; }, 20000));
        PumpEventsFor(300);
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxLog::SetLogLevel(wxLOG_Info);
        EXPECT_EQ(dialogs, 1);
        if (count <= kMessagesNamed) {
            wxString text;
            for (const wxString& line : lines)
                text += (text.empty() ? "" : "\n") + line;
            ASSERT_EQ(ok.Messages().size(), 1u);
            EXPECT_EQ(ok.Messages()[0], "Vistrel Warning|" + text);
        } else {
            EXPECT_TRUE(ok.Messages().empty()) << "not a plain box: " << ok.Messages()[0];
        }
    }
}
