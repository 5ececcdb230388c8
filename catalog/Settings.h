#pragma once
// Settings accessors. All settings live in one process-wide configuration file
// ($XDG_CONFIG_HOME/Vistrel/Vistrel.conf) guarded by a mutex and flushed after
// every write, so writes from any thread are kept and seen at once.
// Keys are absolute paths ("/preferences/format/datetime").

#include <wx/confbase.h>
#include <wx/string.h>

#include <mutex>

wxString GetKeywordDelimiter();  // "/unconfigurable/keywords/delimiter", ":"
wxString GetExportDelimiter();   // "/preferences/export/delimiter", "|"

wxString ReadConfigString(const wxString& key, const wxString& defaultValue);
// As ReadConfigString, from a copy this thread keeps until any setting is
// written or the store closed: for a value read for every file on many threads.
wxString ReadConfigStringKept(const wxString& key, const wxString& defaultValue);
void WriteConfigString(const wxString& key, const wxString& value);
bool ReadConfigBool(const wxString& key, bool defaultValue);
void WriteConfigBool(const wxString& key, bool value);
long ReadConfigLong(const wxString& key, long defaultValue);
void WriteConfigLong(const wxString& key, long value);

// Exclusive access to the configuration for several calls at once (groups,
// enumerations, read-modify-write). Flushes on destruction when something was
// written through it.
class ConfigAccess {
public:
    ConfigAccess();
    ~ConfigAccess();
    ConfigAccess(const ConfigAccess&) = delete;
    ConfigAccess& operator=(const ConfigAccess&) = delete;

    wxConfigBase* operator->() { return m_config; }
    wxConfigBase& operator*() { return *m_config; }
    void MarkWritten() { m_written = true; }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    wxConfigBase* m_config;
    bool m_written = false;
};

// Closes the store (the next access opens it again from the file); for exit and tests.
void CloseConfig();

extern const char* const KEY_KEYWORD_DELIMITER;
extern const char* const KEY_EXPORT_DELIMITER;
extern const char* const KEY_DATETIME_FORMAT;
extern const char* const KEY_PICASA_ENABLE;
extern const char* const DEFAULT_DATETIME_FORMAT;
