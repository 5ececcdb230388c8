#pragma once
// The desktop's context menu of one file with the caller's own items merged
// in. On this desktop the "shell" entries are the file's default application
// ("Open") and the handlers the MIME database lists for the file's type
// ("Open With"). Shell entries take the ids ID_SHELL_FIRST..ID_SHELL_LAST,
// stand above the caller's items and run inside Popup; Popup returns 0 or the
// id of a chosen own item. A path that does not exist shows nothing.

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>

class wxMenu;
class wxWindow;
class CShellContextMenuImpl;

class CShellContextMenu {
public:
    CShellContextMenu();
    virtual ~CShellContextMenu();
    CShellContextMenu(const CShellContextMenu&) = delete;
    CShellContextMenu& operator=(const CShellContextMenu&) = delete;

    void SetPath(const wxString& path);
    // The menu opens at the point of the window (client coordinates), or at
    // the mouse pointer for wxDefaultPosition.
    int Popup(wxMenu* menu, wxWindow* window, const wxPoint& at = wxDefaultPosition);

    // How the merged menu is shown and an entry chosen: by default a popup at
    // the point given to Popup; the result is the chosen id or wxID_NONE.
    // Tests put a chooser of their own here; an empty function restores the
    // default.
    using Tracker = std::function<int(wxMenu& menu, wxWindow* window, const wxPoint& at)>;
    static void SetTracker(Tracker tracker);

private:
    bool GetMenuInterface();
    void RunCommand(int offset);

    CShellContextMenuImpl* impl;
};
