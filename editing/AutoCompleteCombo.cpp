#include "AutoCompleteCombo.h"

#include <wx/textcompleter.h>

namespace {

// Hands the toolkit's completion the combo's current matches.
class MatchCompleter : public wxTextCompleterSimple {
public:
    explicit MatchCompleter(const AutoCompleteCombo* combo) : m_combo(combo) {}
    void GetCompletions(const wxString&, wxArrayString& result) override { result = m_combo->Matches(); }

private:
    const AutoCompleteCombo* m_combo;
};

}  // namespace

AutoCompleteCombo::AutoCompleteCombo(wxWindow* parent)
    : wxComboBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                 wxDefaultValidator, "comboBox")
{
    AutoComplete(new MatchCompleter(this));
    Bind(wxEVT_TEXT, &AutoCompleteCombo::OnText, this);
}

AutoCompleteCombo::~AutoCompleteCombo() { Unbind(wxEVT_TEXT, &AutoCompleteCombo::OnText, this); }

void AutoCompleteCombo::OnText(wxCommandEvent& event)
{
    // Rewriting the items and the text below sends this event again.
    static bool running = false;
    if (running)
        return;
    running = true;
    Freeze();
    const long insertion = GetInsertionPoint();
    const wxString typed = event.GetString();
    m_matches.clear();
    for (const wxString& c : m_candidates)
        if (c.Contains(typed))
            m_matches.Add(c);
    if (!m_matches.empty())
        m_matches.Add(typed);
    Clear();
    if (!m_matches.empty())
        Append(m_matches);
    ChangeValue(typed);
    SetInsertionPointEnd();
    SetInsertionPoint(insertion);
    event.Skip();
    Thaw();
    running = false;
}
