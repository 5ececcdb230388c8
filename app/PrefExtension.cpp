/*
 * Keeps the page's file-name patterns in a sorted set with no duplicates, and the list control
 * only mirrors that set. The constructor loads the stored joined string through Fill and shows it
 * through Refill. Add, Delete and Default each change the set and then call Refill. Save hands the
 * whole set, in sorted order, to SaveFileTypes.
 */
#include "PrefExtension.h"

#include "Startup.h"

#include <catalog/Events.h>
#include <catalog/Extensions.h>
#include <catalog/Settings.h>

#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

PrefExtension::PrefExtension(wxWindow* parent) : PrefPanel(parent)
{
    const PrefListControls controls = BuildPrefListPage(this, wxDefaultSize);
    m_list = controls.list;
    m_text = controls.text;
    Fill(ReadConfigString(KEY_EXTENSIONS_EXTS, DEFAULT_EXTENSIONS));
    Refill();
    Bind(wxEVT_UPDATE_UI, &PrefExtension::OnUpdateDelete, this, ID_PREF_DELETE);
    Bind(wxEVT_UPDATE_UI, &PrefExtension::OnUpdateAdd, this, ID_PREF_ADD);
    Bind(wxEVT_BUTTON, &PrefExtension::OnDelete, this, ID_PREF_DELETE);
    Bind(wxEVT_BUTTON, &PrefExtension::OnAdd, this, ID_PREF_ADD);
    Bind(wxEVT_BUTTON, &PrefExtension::OnDefault, this, ID_PREF_DEFAULT);
}

PrefExtension::~PrefExtension() = default;

void PrefExtension::Fill(const wxString& joined)
{
    // Two adjacent separators give an empty pattern; one at the end gives none.
    wxStringTokenizer tokens(joined, ";", wxTOKEN_RET_EMPTY);
    // Tokens go into the set, so a pattern given twice is kept once, and Fill adds to whatever the
    // set already holds.
    while (tokens.HasMoreTokens())
        m_patterns.insert(tokens.GetNextToken());
}

wxArrayString PrefExtension::PatternList() const
{
    wxArrayString texts;
    for (const wxString& pattern : m_patterns)
        texts.push_back(pattern);
    return texts;
}

void PrefExtension::Refill() { RefillPrefList(m_list, PatternList()); }

// Both "  jpg " and "Jpg" become "JPG", so typing a pattern in another case does not add a second
// entry.
wxString PrefExtension::TypedPattern() const { return m_text->GetValue().Strip(wxString::both).Upper(); }

void PrefExtension::OnUpdateDelete(wxUpdateUIEvent& event) { UpdatePrefDelete(m_list, event); }

// This keeps Add from inserting a blank or all-space pattern.
void PrefExtension::OnUpdateAdd(wxUpdateUIEvent& event) { event.Enable(!TypedPattern().empty()); }

void PrefExtension::OnDelete(wxCommandEvent&)
{
    // Entries are erased by their shown text, which is the set's own text because Refill builds
    // the list from the set.
    for (long item : SelectedPrefItems(m_list))
        m_patterns.erase(m_list->GetItemText(item));
    Refill();
}

void PrefExtension::OnAdd(wxCommandEvent&)
{
    m_patterns.insert(TypedPattern());
    Refill();
}

void PrefExtension::OnDefault(wxCommandEvent&)
{
    // Fill only adds, so without this clear the user's patterns would stay beside the defaults.
    m_patterns.clear();
    Fill(DEFAULT_EXTENSIONS);
    Refill();
}

void PrefExtension::Save() { SaveFileTypes(PatternList()); }
