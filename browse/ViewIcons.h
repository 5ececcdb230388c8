#pragma once
// The marks drawn on thumbnail cells, from the program's icon resources,
// loaded once.
#include <wx/bitmap.h>

// Invalid when the icon cannot be loaded (it is then not drawn).
const wxBitmap& ViewIcon(const char* name);
