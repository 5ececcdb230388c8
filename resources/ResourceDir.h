#pragma once
// The program's resource folder: the folder of the executable, which the build
// fills with "splash.jpg", the "i18n" message catalogs and "VistrelHelp.htm".
// Found from the executable's location, whatever the working directory.
#include <wx/string.h>

wxString GetResourceDir();
// Points the lookups at another folder (tests, whose executables live
// elsewhere); an empty text restores the executable's folder.
void SetResourceDir(const wxString& dir);
// A file in the resource folder, by its name relative to it.
wxString GetResourcePath(const wxString& relative);
