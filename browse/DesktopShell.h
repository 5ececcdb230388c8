#pragma once
// What the program asks of the desktop for a file: open it with its default
// application, or show it selected in the file manager. Programs are started
// with argument vectors only; a file name never passes through a shell.

#include <wx/string.h>

#include <functional>
#include <vector>

class wxProcess;

// The file:// URI of an absolute path; every byte outside the unreserved set
// and "/" is percent-encoded (so no comma or blank survives into a D-Bus
// argument list).
wxString FileUri(const wxString& path);

// Starts the program args[0] (a path, or a name looked up on PATH) with its
// arguments, without a shell and without waiting; the process object, which
// may be null, is deleted here when nothing starts. False then.
bool StartProgram(const std::vector<wxString>& args, wxProcess* process = nullptr);

// Opens a file, folder or address with the desktop's default application
// (xdg-open) without waiting. `failed`, when given, runs later in the GUI
// thread if the launcher is missing, cannot start or ends with an error; its
// own words go to standard error. False when nothing could be started.
bool OpenWithDefaultApplication(const wxString& path, std::function<void()> failed = {});

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems)
// to show the file selected; when that cannot be done, opens the file's
// folder with the default application instead. Does not wait; when neither
// way opens anything, tells the user so.
void ShowInFileManager(const wxString& path);
