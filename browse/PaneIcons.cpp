#include "PaneIcons.h"

#include <Resources.h>

#include <wx/artprov.h>
#include <wx/image.h>
#include <wx/mstream.h>

wxBitmap PaneIcon(const char* resourceName)
{
    const Resource res = FindResource(resourceName);
    if (res.IsValid()) {
        wxMemoryInputStream stream(res.data, res.size);
        wxImage image(stream, wxBITMAP_TYPE_PNG);
        if (image.IsOk())
            return wxBitmap(image.Rescale(16, 16, wxIMAGE_QUALITY_HIGH));
    }
    // A tool needs a bitmap; an icon that is not built in gets a stock one.
    return wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_TOOLBAR, wxSize(16, 16));
}
