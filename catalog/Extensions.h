#pragma once
// The extension filter: the configured file-name patterns reduced to one
// process-wide set of lower-case extensions, rebuilt when the File Types page
// has saved a new list ("changed" set).

#include <wx/string.h>

extern const char* const KEY_EXTENSIONS_EXTS;     // "/preferences/extensions/exts"
extern const char* const KEY_EXTENSIONS_CHANGED;  // "/preferences/extensions/changed"
extern const char* const DEFAULT_EXTENSIONS;      // "*.3FR;*.ARW;...;*.X3F"

// ext without the dot; compared without regard to case. Safe from any thread.
bool IsSupportedExtension(const wxString& ext);
