#include "Paths.h"

#include "Utils.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

const char* const kAppName = "Vistrel";

wxString EnvDir(const char* var, const char* fallbackUnderHome)
{
    const char* value = std::getenv(var);
    // Relative values are invalid per the XDG rules and are ignored.
    if (value && value[0] == '/')
        return FromUtf8(value);
    const char* home = std::getenv("HOME");
    wxString base = home ? FromUtf8(home) : wxString("/tmp");
    return base + "/" + fallbackUnderHome;
}

wxString StripTrailingSlash(wxString dir)
{
    while (dir.length() > 1 && dir.EndsWith("/"))
        dir.RemoveLast();
    return dir;
}

}  // namespace

wxString GetXdgDataHome() { return StripTrailingSlash(EnvDir("XDG_DATA_HOME", ".local/share")); }

wxString GetUserDataDir() { return GetXdgDataHome() + "/" + kAppName; }

wxString GetUserConfigDir() { return StripTrailingSlash(EnvDir("XDG_CONFIG_HOME", ".config")) + "/" + kAppName; }

wxString GetCatalogFileName() { return GetUserDataDir() + "/" + kAppName + ".db"; }

bool MakeDirs(const wxString& dir)
{
    const std::string path = ToUtf8(dir);
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
