#pragma once
// What the program asks of the desktop for a file: open it with its default
// application, or show it selected in the file manager. Programs are started
// with argument vectors only; a file name never passes through a shell.

#include <wx/string.h>

// The file:// URI of an absolute path; every byte outside the unreserved set
// and "/" is percent-encoded (so no comma or blank survives into a D-Bus
// argument list).
wxString FileUri(const wxString& path);

// Opens the file with the desktop's default application; false when nothing
// could be started.
bool OpenWithDefaultApplication(const wxString& path);

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems)
// to show the file selected; when that cannot be done, opens the file's
// folder with the default application instead. Does not wait.
void ShowInFileManager(const wxString& path);
