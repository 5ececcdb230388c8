#pragma once
// The views' 16 x 16 icons from the program's icon resources, loaded once.
#include <wx/bitmap.h>

// Invalid when the icon cannot be loaded (it is then not drawn).
const wxBitmap& ViewIcon(const char* name);
// For tool bars, which need a valid bitmap: a blank one when the icon is missing.
wxBitmap ToolIcon(const char* name);
