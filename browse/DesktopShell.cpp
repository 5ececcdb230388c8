#include "DesktopShell.h"

#include <catalog/Folder.h>
#include <catalog/Utils.h>

#include <wx/log.h>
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

bool OpenWithDefaultApplication(const wxString& path)
{
    if (path.empty())
        return false;
    return wxLaunchDefaultApplication(path);
}

namespace {

// Falls back to the folder when the file manager did not take the request.
class ShowItemsProcess : public wxProcess {
public:
    explicit ShowItemsProcess(const wxString& folder) : m_folder(folder) {}
    void OnTerminate(int pid, int status) override
    {
        if (status != 0) {
            wxLogDebug("ShowItems failed (%d), opening %s", status, m_folder);
            OpenWithDefaultApplication(m_folder);
        }
        delete this;
    }

private:
    wxString m_folder;
};

}  // namespace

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
    std::vector<const wchar_t*> argv;
    for (const wxString& a : args)
        argv.push_back(a.wc_str());
    argv.push_back(nullptr);
    ShowItemsProcess* process = new ShowItemsProcess(dir);
    process->Redirect();  // the reply is not shown
    if (wxExecute(argv.data(), wxEXEC_ASYNC, process) <= 0) {
        delete process;
        OpenWithDefaultApplication(dir);
    }
}
