/*
 * Keeps a single wxFileConfig for the program behind a recursive mutex, opened on first use in the
 * per-user settings folder. Every read and write goes through a ConfigAccess, which locks the
 * mutex when constructed. When marked written, it flushes the file on destruction and advances a
 * generation counter. ReadConfigStringKept caches values per thread and drops that cache when the
 * generation has moved, so any write or CloseConfig makes every thread read again. Each typed read
 * and write helper uses one ConfigAccess.
 */
#include "Settings.h"

#include "Paths.h"

#include <wx/fileconf.h>
#include <wx/log.h>

#include <atomic>
#include <map>
#include <memory>
#include <utility>

const char* const KEY_KEYWORD_DELIMITER = "/unconfigurable/keywords/delimiter";
const char* const KEY_EXPORT_DELIMITER = "/preferences/export/delimiter";
const char* const KEY_DATETIME_FORMAT = "/preferences/format/datetime";
const char* const KEY_PICASA_ENABLE = "/preferences/picasa/enable";
const char* const DEFAULT_DATETIME_FORMAT = "%y-%m-%d %a %H:%M:%S";

namespace {

// Recursive, so a thread that already holds a ConfigAccess may open another one, for example by
// calling ReadConfigString, without deadlocking.
std::recursive_mutex g_configMutex;
std::unique_ptr<wxFileConfig> g_config;
// Moves on with every write and close, under the mutex: kept copies older
// than it are read again.
std::atomic<uint64_t> g_configGeneration{1};

wxFileConfig* OpenConfig()
{
    // Created on first access, under the mutex. If MakeDirs fails, the failure is only logged and
    // the config object is still created.
    if (!g_config) {
        const wxString dir = GetUserConfigDir();
        if (!MakeDirs(dir))
            wxLogError(_("Failed to create directory '%s'"), dir);
        g_config = std::make_unique<wxFileConfig>("Vistrel", wxEmptyString, dir + "/Vistrel.conf", wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
        // Values are taken literally: "$" or "%" in a delimiter or format stays.
        g_config->SetExpandEnvVars(false);
    }
    return g_config.get();
}

}  // namespace

ConfigAccess::ConfigAccess() : m_lock(g_configMutex), m_config(OpenConfig()) {}

ConfigAccess::~ConfigAccess()
{
    // Only writes flush; reads leave the file alone. The generation moves after the flush, while
    // the lock is still held.
    if (m_written) {
        m_config->Flush();
        ++g_configGeneration;
    }
}

void CloseConfig()
{
    // The reset makes the next access open the file again, and moving the generation makes every
    // thread's kept values stale.
    std::lock_guard<std::recursive_mutex> lock(g_configMutex);
    if (g_config)
        g_config->Flush();
    g_config.reset();
    ++g_configGeneration;
}

wxString ReadConfigString(const wxString& key, const wxString& defaultValue)
{
    ConfigAccess config;
    return config->Read(key, defaultValue);
}

wxString ReadConfigStringKept(const wxString& key, const wxString& defaultValue)
{
    struct Kept {
        uint64_t generation = 0;
        std::map<std::pair<wxString, wxString>, wxString> values;
    };
    thread_local Kept kept;
    const auto at = std::make_pair(key, defaultValue);
    // Fast path without the lock: an atomic comparison of the generation, then a lookup in the
    // thread's own map.
    if (kept.generation == g_configGeneration.load()) {
        auto it = kept.values.find(at);
        if (it != kept.values.end())
            return it->second;
    }
    ConfigAccess config;
    // Stable while the mutex is held: writes move it under the mutex.
    const uint64_t now = g_configGeneration.load();
    if (kept.generation != now) {
        kept.values.clear();
        kept.generation = now;
    }
    // Example: after a write moves the generation from 5 to 6, a thread whose values were kept at
    // 5 misses the fast path, clears its map and reads from the config again.
    return kept.values[at] = config->Read(key, defaultValue);
}

void WriteConfigString(const wxString& key, const wxString& value)
{
    ConfigAccess config;
    config->Write(key, value);
    config.MarkWritten();
}

bool ReadConfigBool(const wxString& key, bool defaultValue)
{
    ConfigAccess config;
    return config->ReadBool(key, defaultValue);
}

void WriteConfigBool(const wxString& key, bool value)
{
    ConfigAccess config;
    config->Write(key, value);
    config.MarkWritten();
}

long ReadConfigLong(const wxString& key, long defaultValue)
{
    ConfigAccess config;
    return config->ReadLong(key, defaultValue);
}

void WriteConfigLong(const wxString& key, long value)
{
    ConfigAccess config;
    config->Write(key, value);
    config.MarkWritten();
}

// The default is returned when the key is absent.
wxString GetKeywordDelimiter() { return ReadConfigString(KEY_KEYWORD_DELIMITER, ":"); }

wxString GetExportDelimiter() { return ReadConfigString(KEY_EXPORT_DELIMITER, "|"); }
