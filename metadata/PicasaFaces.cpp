/*
 * Maps photos to the person names Picasa recorded: the contacts file gives id-to-name pairs, read
 * once at construction when enabled, and each folder's ".picasa.ini" lists contact ids in a
 * section per photo. GetFaces splits the photo's path, has ReadIniFile parse or reuse the folder's
 * cached entry, which is kept while the ini's modification time is unchanged, and returns the
 * names stored for the file name. One mutex guards the contacts and the folder cache; the ini is
 * parsed outside it, taking it only for each contact lookup.
 */
#include "PicasaFaces.h"

#include "Folder.h"
#include "Paths.h"
#include "Settings.h"

#include <wx/convauto.h>
#include <wx/log.h>

#include <tinyxml2.h>

#include <fstream>
#include <sys/stat.h>
#include <iterator>
#include <vector>

namespace {

const char* const kIniName = ".picasa.ini";

// The whole file as bytes; a read error keeps what was read before it.
std::string ReadBytes(const wxString& path)
{
    // An unopenable file gives empty bytes, which decode to empty text and so to no sections.
    std::ifstream in(ToUtf8(path), std::ios::binary);
    std::string bytes;
    if (!in)
        return bytes;
    char buf[8192];
    // The last partial block makes read() fail but still leaves gcount() bytes, so the loop
    // appends them before it ends.
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        bytes.append(buf, static_cast<size_t>(in.gcount()));
    return bytes;
}

// A BOM selects the encoding; without one, UTF-8 when the bytes are valid
// UTF-8, else Windows-1252 (Picasa ran on Windows).
wxString DecodeText(const std::string& bytes)
{
    if (bytes.empty())
        return wxString();
    wxConvAuto conv(wxFONTENCODING_CP1252);
    wxString text(bytes.data(), conv, bytes.size());
    // A failed conversion yields an empty string; Latin-1 maps each byte to one character, so the
    // retry gives text for any bytes.
    if (text.empty())
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return text;
}

}  // namespace

PicasaFaces::PicasaFaces()
{
    if (IsEnabled())
        m_contactsRead = ReadContacts();
}

PicasaFaces::~PicasaFaces() = default;

bool PicasaFaces::IsEnabled() { return ReadConfigBool(KEY_PICASA_ENABLE, true); }

wxString PicasaFaces::GetContactsPath()
{
    return GetXdgDataHome() + "/Google/Picasa2/contacts/contacts.xml";
}

bool PicasaFaces::ReadContacts()
{
    // Held for the whole read, so a concurrent ReadIniFile waits instead of resolving ids against
    // a half-filled map.
    wxMutexLocker lock(m_mutex);
    m_contacts.clear();
    const wxString path = GetContactsPath();
    struct stat st;
    // A missing file gives false without a warning; only a file that exists but fails to load is
    // warned about.
    if (stat(ToUtf8(path).c_str(), &st) != 0)
        return false;
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(ToUtf8(path).c_str()) != tinyxml2::XML_SUCCESS) {
        wxLogWarning(_("Failed to read contacts '%s'"), path);
        return false;
    }
    if (const tinyxml2::XMLElement* root = doc.FirstChildElement("contacts")) {
        for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const wxString id = FromUtf8(e->Attribute("id"));
            const wxString name = FromUtf8(e->Attribute("name"));
            // Entries lacking either attribute are skipped; a repeated id keeps the last name.
            if (!id.empty() && !name.empty())
                m_contacts[id] = name;
        }
    }
    wxLogDebug("Read %d faces from '%s'", static_cast<int>(m_contacts.size()), path);
    return true;
}

bool PicasaFaces::ReadIniFile(const wxString& folderPath)
{
    const wxString ini = Folder::JoinPath(folderPath, kIniName);
    int64_t time = 0;
    // Without an ini the folder's cached entry is dropped, so faces of a deleted file stop being
    // reported.
    if (!Folder::GetModificationTime(ini, time)) {
        wxMutexLocker lock(m_mutex);
        m_folderCache.erase(folderPath);
        return false;
    }
    {
        wxMutexLocker lock(m_mutex);
        auto it = m_folderCache.find(folderPath);
        // Any change of the time counts, also an older file put back.
        if (it != m_folderCache.end() && it->second.modification == time)
            return true;
    }

    // Parsed without the lock; only the contact lookups take it.
    std::map<wxString, std::set<wxString>> files;
    const wxString text = DecodeText(ReadBytes(ini));
    wxString section;
    size_t start = 0;
    // The test is <= so the text after the last newline, even an empty one, is handled as a line.
    while (start <= text.length()) {
        size_t end = text.find('\n', start);
        if (end == wxString::npos)
            end = text.length();
        wxString line = text.substr(start, end - start);
        start = end + 1;
        line.Trim(true).Trim(false);
        // A line "[IMG_1.jpg]" opens section "IMG_1.jpg", the name GetFaces later looks up.
        if (line.StartsWith("[") && line.EndsWith("]") && line.length() >= 2) {
            section = line.substr(1, line.length() - 2);
            section.Trim(true).Trim(false);
            continue;
        }
        // Only lines starting with "faces" are kept; a faces line before any section resolves no
        // id and is not stored.
        if (!line.StartsWith("faces"))
            continue;
        std::set<wxString> names;
        size_t pieceStart = 0;
        while (pieceStart <= line.length()) {
            size_t semi = line.find(';', pieceStart);
            if (semi == wxString::npos)
                semi = line.length();
            const wxString piece = line.substr(pieceStart, semi - pieceStart);
            pieceStart = semi + 1;
            // For "faces=rect64(a),id1;rect64(b),id2" each ';' piece keeps the text after its last
            // comma, giving id1 and id2.
            const size_t comma = piece.rfind(',');
            if (piece.empty() || comma == wxString::npos)
                continue;
            wxString id = piece.substr(comma + 1);
            id.Trim(true).Trim(false);
            if (section.empty() || id.empty())
                continue;
            // Locked per lookup only; ids missing from the contacts are dropped.
            wxMutexLocker lock(m_mutex);
            auto contact = m_contacts.find(id);
            if (contact != m_contacts.end())
                names.insert(contact->second);
        }
        // A repeated section replaces its earlier names; a faces line with no known id stores an
        // empty set.
        if (!section.empty())
            files[section] = names;
    }

    const size_t count = files.size();
    {
        wxMutexLocker lock(m_mutex);
        // Time and files are stored under one lock, so a reader sees either the old entry or the
        // new one whole.
        CacheEntry& entry = m_folderCache[folderPath];
        entry.modification = time;
        entry.files = std::move(files);
    }
    wxLogDebug("Read faces of %d files from '%s'", static_cast<int>(count), ini);
    return true;
}

std::set<wxString> PicasaFaces::GetFaces(const wxFileName& file)
{
    // Without contacts no id could resolve, so the folder is not parsed at all.
    if (!m_contactsRead)
        return {};
    wxString folder, name;
    // Normalized so folder equals the key ReadIniFile caches under and name matches a section
    // text.
    Folder::SplitPath(Folder::NormalizePath(file.GetFullPath()), folder, name);
    if (!ReadIniFile(folder))
        return {};
    wxMutexLocker lock(m_mutex);
    auto entry = m_folderCache.find(folder);
    if (entry == m_folderCache.end())
        return {};
    auto faces = entry->second.files.find(name);
    if (faces == entry->second.files.end())
        return {};
    // Returned by value, so the caller keeps its copy after the lock is released.
    return faces->second;
}
