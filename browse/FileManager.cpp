/*
 * Shows a path in the file manager by running gdbus to call ShowItems. When that call ends with a
 * nonzero status or cannot start, it opens a fallback folder with wxLaunchDefaultApplication
 * instead. The process object deletes itself once it ends, and failures go only to the debug log.
 */
#include "FileManager.h"

#include <catalog/Utils.h>

#include <wx/log.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <vector>

namespace {

// Opens the fallback when the D-Bus call fails (no session bus, no file
// manager that owns the name).
class ShowItemsProcess : public wxProcess {
public:
    explicit ShowItemsProcess(const wxString& fallback) : m_fallback(fallback) {}
    void OnTerminate(int, int status) override
    {
        if (status != 0)
            OpenFallback(m_fallback);
        delete this;
    }
    static void OpenFallback(const wxString& folder)
    {
        // An empty fallback opens nothing.
        if (!folder.empty() && !wxLaunchDefaultApplication(folder))
            wxLogDebug("%s: cannot open '%s'", "ShowInFileManager", folder);
    }

private:
    wxString m_fallback;
};

}  // namespace

wxString FileUri(const wxString& fullPath)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : ToUtf8(fullPath)) {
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

void ShowInFileManager(const wxString& fullPath, const wxString& fallback)
{
    // The URI holds no quote or backslash, so it is a plain GVariant string.
    const wxString items = "['" + FileUri(fullPath) + "']";
    // The last, empty argument is the startup id that ShowItems takes after the URI array; gdbus
    // waits at most 5 seconds for the reply.
    const std::vector<wxString> args = {"gdbus", "call", "--session", "--timeout", "5",
                                        "--dest", "org.freedesktop.FileManager1",
                                        "--object-path", "/org/freedesktop/FileManager1",
                                        "--method", "org.freedesktop.FileManager1.ShowItems", items, ""};
    std::vector<const wchar_t*> argv;
    for (const wxString& a : args)
        argv.push_back(a.wc_str());
    argv.push_back(nullptr);
    ShowItemsProcess* process = new ShowItemsProcess(fallback);
    // wxExecute takes no ownership when it fails, so the object is deleted here and the fallback
    // is opened at once.
    if (wxExecute(argv.data(), wxEXEC_ASYNC, process) <= 0) {
        delete process;
        ShowItemsProcess::OpenFallback(fallback);
    }
}
