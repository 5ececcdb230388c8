#include "ViewIcons.h"

#include <Resources.h>

#include <wx/image.h>
#include <wx/mstream.h>

#include <map>
#include <string>

const wxBitmap& ViewIcon(const char* name)
{
    static std::map<std::string, wxBitmap> loaded;
    auto it = loaded.find(name);
    if (it != loaded.end())
        return it->second;
    wxBitmap bitmap;
    const Resource res = FindResource(name);
    if (res.IsValid()) {
        wxMemoryInputStream in(res.data, res.size);
        wxImage image;
        if (image.LoadFile(in, wxBITMAP_TYPE_PNG)) {
            if (image.GetWidth() != 16 || image.GetHeight() != 16)
                image.Rescale(16, 16, wxIMAGE_QUALITY_HIGH);
            bitmap = wxBitmap(image);
        }
    }
    return loaded.emplace(name, bitmap).first->second;
}

wxBitmap ToolIcon(const char* name)
{
    const wxBitmap& icon = ViewIcon(name);
    if (icon.IsOk())
        return icon;
    wxImage blank(16, 16);
    blank.SetRGB(wxRect(0, 0, 16, 16), 240, 240, 240);
    return wxBitmap(blank);
}
