/*
 * Builds a context menu for one file path. GetMenuInterface reads the MIME database for the file's
 * extension and keeps each "open" command as a list of words, with a marker where the file goes.
 * Popup puts "Open" and an "Open With" submenu in front of the caller's items and shows the menu
 * through the shared tracker or as a popup. If the user picks a shell entry, Popup runs it through
 * RunCommand and returns 0. SetPath must come first, since it decides whether anything shows at
 * all.
 */
#include "ShellContextMenu.h"

#include "DesktopShell.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mimetype.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <memory>
#include <set>
#include <vector>

namespace {

// Stands for the file name while a handler's command line is split into
// arguments, so the real name is put into one argument and never parsed.
const wxString kFileMarker = "\x01VISTREL-FILE\x01";

// A function-local static shared by every CShellContextMenu; while it holds no function, Popup
// falls back to the window's own popup.
CShellContextMenu::Tracker& CurrentTracker()
{
    static CShellContextMenu::Tracker tracker;
    return tracker;
}

}  // namespace

class CShellContextMenuImpl {
public:
    virtual ~CShellContextMenuImpl() = default;

    struct Handler {
        wxString label;
        std::vector<wxString> args;  // with kFileMarker where the file goes
    };

    wxString path;
    bool exists = false;
    std::vector<Handler> handlers;  // offset 1.. of the shell ids; 0 is "Open"
};

CShellContextMenu::CShellContextMenu() : impl(new CShellContextMenuImpl) {}

CShellContextMenu::~CShellContextMenu() { delete impl; }

void CShellContextMenu::SetTracker(Tracker tracker) { CurrentTracker() = std::move(tracker); }

void CShellContextMenu::SetPath(const wxString& path)
{
    impl->path = path;
    impl->handlers.clear();
    // This is the only place exists is set, so the later calls test the path as it was at SetPath.
    impl->exists = !path.empty() && (wxFileName::FileExists(path) || wxFileName::DirExists(path));
}

// Returns false only for a path that does not exist. With no extension or an unknown type it still
// returns true with no handlers, so the menu offers "Open" alone.
bool CShellContextMenu::GetMenuInterface()
{
    if (!impl->exists)
        return false;
    impl->handlers.clear();
    const wxString ext = Folder::GetExtension(impl->path);
    if (ext.empty())
        return true;
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(ext));
    if (!type)
        return true;
    wxString mime;
    type->GetMimeType(&mime);
    wxArrayString verbs, commands;
    // The marker is passed as the file name, so each command comes back with the marker wherever
    // the file belongs.
    type->GetAllCommands(&verbs, &commands, wxFileType::MessageParameters(kFileMarker, mime));
    std::set<wxString> seen;
    // Only "open" verbs are taken, and at most 64 handlers, each of which needs its own menu id
    // after ID_SHELL_FIRST.
    for (size_t i = 0; i < commands.size() && impl->handlers.size() < 64; ++i) {
        if (verbs[i] != "open")
            continue;
        // Split the Unix way, quoted parts stay one word, and the marker may sit inside a longer
        // word.
        const wxArrayString words = wxCmdLineParser::ConvertStringToArgs(commands[i], wxCMD_LINE_SPLIT_UNIX);
        CShellContextMenuImpl::Handler handler;
        bool hasFile = false, usable = !words.empty();
        for (const wxString& w : words) {
            // A command without a file argument would read it from a shell
            // redirection: not offered.
            if (w == "<" || w == "|" || w == ">" || w == ";" || w == "&&")
                usable = false;
            if (w.Contains(kFileMarker))
                hasFile = true;
            handler.args.push_back(w);
        }
        if (!usable || !hasFile)
            continue;
        // The label is the program's file name: a first word "/usr/bin/viewer" gives "viewer". A
        // second command with the same label is dropped and the first is kept.
        handler.label = wxFileName(handler.args[0]).GetFullName();
        if (!seen.insert(handler.label).second)
            continue;
        impl->handlers.push_back(handler);
    }
    return true;
}

int CShellContextMenu::Popup(wxMenu* menu, wxWindow* window, const wxPoint& at)
{
    if (!menu || !GetMenuInterface())
        return 0;
    size_t pos = 0;
    // The entries go in at positions 0, 1, 2, so they stand above the caller's items, with a
    // separator between.
    menu->Insert(pos++, ID_SHELL_FIRST, _("Open"));
    if (!impl->handlers.empty()) {
        wxMenu* sub = new wxMenu;
        for (size_t k = 0; k < impl->handlers.size(); ++k)
            sub->Append(ID_SHELL_FIRST + 1 + static_cast<int>(k), impl->handlers[k].label);
        menu->Insert(pos++, wxID_ANY, _("Open With"), sub);
    }
    menu->InsertSeparator(pos++);

    int chosen = wxID_NONE;
    if (CurrentTracker())
        chosen = CurrentTracker()(*menu, window, at);
    else if (window)
        chosen = window->GetPopupMenuSelectionFromUser(*menu, at);
    // Returns 0 for shell entries so the caller never sees a shell id. Any non-positive result,
    // such as wxID_NONE, also becomes 0.
    if (chosen >= ID_SHELL_FIRST && chosen <= ID_SHELL_LAST) {
        RunCommand(chosen - ID_SHELL_FIRST);
        return 0;
    }
    return chosen > 0 ? chosen : 0;
}

void CShellContextMenu::RunCommand(int offset)
{
    if (!impl->exists)
        return;
    if (offset == 0) {
        OpenWithDefaultApplication(impl->path);
        return;
    }
    // An offset past the handler list starts nothing.
    if (offset < 1 || static_cast<size_t>(offset) > impl->handlers.size())
        return;
    const CShellContextMenuImpl::Handler& handler = impl->handlers[static_cast<size_t>(offset - 1)];
    std::vector<wxString> args;
    // Each word is copied before the marker is replaced, so the stored handler keeps its marker
    // for the next run. The path becomes part of one argument and is never parsed.
    for (wxString a : handler.args) {
        a.Replace(kFileMarker, impl->path);
        args.push_back(a);
    }
    if (!StartProgram(args))
        wxLogDebug("Failed to start %s", args[0]);
}
