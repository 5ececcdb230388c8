#pragma once
// The tool-bar, tree and frame icons compiled into the program (small PNGs),
// by resource name: "IDR_ADD_ALBUM", "IDR_FOLDER", "IDR_FRAME", ...
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

// An invalid image or bitmap for an unknown name. Needs the PNG handler
// (wxInitAllImageHandlers) for the decoding.
wxImage LoadImageResource(const char* name);
wxBitmap LoadIconResource(const char* name);
wxIcon LoadIconResourceAsIcon(const char* name);
