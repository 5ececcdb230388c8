/*
 * Loads each named icon on first request and keeps it in a static map, so later calls return a
 * reference to the same bitmap.
 */
#include "ViewIcons.h"

#include <resources/Icons.h>

#include <map>
#include <string>

const wxBitmap& ViewIcon(const char* name)
{
    static std::map<std::string, wxBitmap> loaded;
    auto it = loaded.find(name);
    if (it == loaded.end())
        it = loaded.emplace(name, LoadIconResource(name)).first;
    return it->second;
}
