#pragma once
// Shows a file or folder in the desktop's file manager, selected in its
// parent folder (org.freedesktop.FileManager1.ShowItems over D-Bus, through
// the `gdbus` tool with an argument vector). When that cannot be done the
// `fallback` (a folder) is opened with the default application instead.
#include <wx/string.h>

void ShowInFileManager(const wxString& fullPath, const wxString& fallback);

// "file://" and the path, every byte outside [A-Za-z0-9-._~/] percent-encoded.
wxString FileUri(const wxString& fullPath);
