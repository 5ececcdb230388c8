#pragma once
// Per-user folders after the XDG base directories.
#include <wx/string.h>

// $XDG_DATA_HOME/Vistrel, default ~/.local/share/Vistrel: the catalog's folder.
wxString GetUserDataDir();
// $XDG_CONFIG_HOME/Vistrel, default ~/.config/Vistrel: the settings' folder.
wxString GetUserConfigDir();
// $XDG_DATA_HOME, default ~/.local/share (other programs' data, e.g. Picasa's).
wxString GetXdgDataHome();
// Full name of the catalog file.
wxString GetCatalogFileName();

// Creates the folder with its missing parents; false on failure.
bool MakeDirs(const wxString& dir);
