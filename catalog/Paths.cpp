/*
 * Works out the per-user data, settings and catalog paths from the XDG variables, and creates
 * directory chains. HomeDir prefers an absolute HOME, then the account's entry in the password
 * database, then "/". EnvDir takes an absolute variable or joins its fallback to that home.
 * StripTrailingSlash trims closing separators, so each caller can join the application name with a
 * single "/".
 */
#include "Paths.h"

#include "Utils.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

const char* const kAppName = "Vistrel";

// Without HOME the account's own home from the password database: a shared
// temporary folder would put the catalog where other users can reach it.
wxString HomeDir()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return FromUtf8(home);
    // A fixed buffer for getpwuid_r: if the entry does not fit, the call fails and the home
    // becomes "/".
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return FromUtf8(found->pw_dir);
    return "/";
}

wxString EnvDir(const char* var, const char* fallbackUnderHome)
{
    const char* value = std::getenv(var);
    // Relative values are invalid per the XDG rules and are ignored.
    if (value && value[0] == '/')
        return FromUtf8(value);
    // Example: HOME=/home/u with no XDG_CONFIG_HOME gives /home/u/.config; a home of "/" already
    // ends in a separator, so it gives /.config, not //.config.
    wxString base = HomeDir();
    if (!base.EndsWith("/"))
        base += "/";
    return base + fallbackUnderHome;
}

wxString StripTrailingSlash(wxString dir)
{
    // Keeps a lone "/" so the root stays a path: "/data//" becomes "/data", while "/" stays "/".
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
    // An existing path succeeds only if it is a directory; nothing is created over a file.
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Creates each prefix that ends before a "/", then the whole path: for /a/b it tries /a, then
    // /a/b. A prefix that already exists (EEXIST) is passed over; any other error stops with
    // false.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    // Checked again because EEXIST also covers a non-directory of that name, which must not count
    // as success.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
