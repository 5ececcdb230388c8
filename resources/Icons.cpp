/*
 * Decodes the compiled-in PNG resources into wxImage, wxBitmap and wxIcon. When one step fails,
 * the next step passes on an invalid object.
 */
#include "Icons.h"

#include "Resources.h"

#include <wx/mstream.h>

wxImage LoadImageResource(const char* name)
{
    const Resource res = FindResource(name);
    if (!res.IsValid())
        return wxImage();
    wxMemoryInputStream in(res.data, res.size);
    wxImage image;
    // A resource that is not a valid PNG gives an empty image, just as an unknown name does.
    if (!image.LoadFile(in, wxBITMAP_TYPE_PNG))
        return wxImage();
    return image;
}

wxBitmap LoadIconResource(const char* name)
{
    const wxImage image = LoadImageResource(name);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIcon LoadIconResourceAsIcon(const char* name)
{
    wxIcon icon;
    const wxBitmap bitmap = LoadIconResource(name);
    if (bitmap.IsOk())
        icon.CopyFromBitmap(bitmap);
    return icon;
}
