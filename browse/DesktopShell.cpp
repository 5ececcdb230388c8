/*
 * Starts desktop helper programs from argument vectors without waiting. StartProgram checks and
 * launches each one, FileUri encodes a path for the file manager's ShowItems call, and
 * OpenWithDefaultApplication runs xdg-open. A process object passed to StartProgram belongs to it
 * from then on: it is deleted there when nothing starts, and otherwise deletes itself in
 * OnTerminate. When ShowItems fails, the folder is opened instead, and a failed open reaches its
 * callback through CallAfter, so a message box appears only when both ways fail.
 */
#include "DesktopShell.h"

#include <catalog/Folder.h>
#include <catalog/MessageBox.h>
#include <catalog/Utils.h>

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <vector>

wxString FileUri(const wxString& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : ToUtf8(path)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return FromUtf8(out);
}

// A name containing a slash is checked as a file, and any other name is searched for on PATH; an
// empty vector or an empty name counts as missing. Nothing runs unless the program is found, and
// process is deleted on each false return.
bool StartProgram(const std::vector<wxString>& args, wxProcess* process)
{
    wxString found;
    const bool exists = !args.empty() && !args[0].empty() &&
                        (args[0].Contains("/") ? wxFileExists(args[0])
                                               : wxFindFileInPath(&found, wxGetenv("PATH"), args[0]));
    if (!exists) {
        delete process;
        return false;
    }
    // The pointers borrow from args, which outlives the wxExecute call; the closing null entry
    // ends the vector as wxExecute expects.
    std::vector<const wchar_t*> argv;
    for (const wxString& a : args)
        argv.push_back(a.wc_str());
    argv.push_back(nullptr);
    if (wxExecute(argv.data(), wxEXEC_ASYNC, process) <= 0) {
        delete process;
        return false;
    }
    return true;
}

namespace {

// The launcher's exit status is its only word on whether it found anything
// to open with (3: no method available).
class LauncherProcess : public wxProcess {
public:
    LauncherProcess(const wxString& target, std::function<void()> failed)
        : m_target(target), m_failed(std::move(failed))
    {
    }
    // A nonzero status queues the callback with CallAfter, so it runs from the event loop rather
    // than inside this handler; the object then deletes itself, because nothing else holds it.
    void OnTerminate(int, int status) override
    {
        if (status != 0) {
            LOG_DIAGNOSTIC_WARNING("xdg-open \"%s\" ended with status %d", m_target, status);
            if (m_failed && wxTheApp)
                wxTheApp->CallAfter(m_failed);
        }
        delete this;
    }

private:
    wxString m_target;
    std::function<void()> m_failed;
};

void TellFileManagerFailed()
{
    ShowMessageBox(_("Failed to open folder in file manager."), "Message", wxOK);
}

// Falls back to the folder when the file manager did not take the request.
class ShowItemsProcess : public wxProcess {
public:
    explicit ShowItemsProcess(const wxString& folder) : m_folder(folder) {}
    // Only a nonzero status falls back; if opening the folder also fails, TellFileManagerFailed
    // shows the message.
    void OnTerminate(int, int status) override
    {
        if (status != 0) {
            wxLogDebug("ShowItems failed (%d), opening %s", status, m_folder);
            OpenWithDefaultApplication(m_folder, TellFileManagerFailed);
        }
        delete this;
    }

private:
    wxString m_folder;
};

}  // namespace

bool OpenWithDefaultApplication(const wxString& path, std::function<void()> failed)
{
    // An empty path returns false without running failed.
    if (path.empty())
        return false;
    if (StartProgram({"xdg-open", path}, new LauncherProcess(path, failed)))
        return true;
    LOG_DIAGNOSTIC_WARNING("xdg-open could not be started for \"%s\"", path);
    // Told as a failed launch is: later, from the event loop.
    if (failed && wxTheApp)
        wxTheApp->CallAfter(failed);
    return false;
}

void ShowInFileManager(const wxString& path)
{
    if (path.empty())
        return;
    wxString dir, name;
    Folder::SplitPath(path, dir, name);
    const std::vector<wxString> args = {"dbus-send",
                                        "--session",
                                        "--print-reply",
                                        "--reply-timeout=5000",
                                        "--dest=org.freedesktop.FileManager1",
                                        "--type=method_call",
                                        "/org/freedesktop/FileManager1",
                                        "org.freedesktop.FileManager1.ShowItems",
                                        "array:string:" + FileUri(path),
                                        "string:"};
    auto* process = new ShowItemsProcess(dir);
    process->Redirect();  // the reply is not shown
    // StartProgram has already deleted process when it fails, so the fallback runs here rather
    // than from OnTerminate.
    if (!StartProgram(args, process))
        OpenWithDefaultApplication(dir, TellFileManagerFailed);
}
