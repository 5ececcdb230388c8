#pragma once
// Person names that Picasa attached to photos: its contacts file maps contact
// ids to names, each folder's ".picasa.ini" lists the contact ids per photo.
// Both are only read. Safe to ask from several reader threads at once.

#include "Utils.h"

#include <wx/filename.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <cstdint>
#include <map>
#include <set>

class PicasaFaces : public Singleton<PicasaFaces> {
public:
    // Reads the contacts when the import is enabled; the switch is read only here.
    PicasaFaces();
    ~PicasaFaces() override;

    // "/preferences/picasa/enable", default true.
    static bool IsEnabled();
    // $XDG_DATA_HOME/Google/Picasa2/contacts/contacts.xml
    static wxString GetContactsPath();

    bool ReadContacts();
    // Makes sure the folder's ".picasa.ini" is parsed and current; false when
    // the folder has none.
    bool ReadIniFile(const wxString& folderPath);
    // The person names of the photo; empty when the import is off, the contacts
    // were not read or the folder has no Picasa file.
    std::set<wxString> GetFaces(const wxFileName& file);

private:
    struct CacheEntry {
        int64_t modification = 0;
        std::map<wxString, std::set<wxString>> files;
    };

    bool m_contactsRead = false;
    std::map<wxString, wxString> m_contacts;
    std::map<wxString, CacheEntry> m_folderCache;
    wxMutex m_mutex;
};
