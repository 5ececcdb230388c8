#pragma once
// The 16 x 16 tool-bar icons of the browse panes, by resource name.
#include <wx/bitmap.h>

wxBitmap PaneIcon(const char* resourceName);
