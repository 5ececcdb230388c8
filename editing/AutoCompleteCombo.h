#pragma once
// A combo box whose list offers, while the user types, every candidate that
// contains the typed text. GTK's drop-down list takes the keyboard while it is
// open, so the matches are offered through the entry's own completion popup;
// the combo's item list holds the same matches for its button.

#include <wx/arrstr.h>
#include <wx/combobox.h>

class AutoCompleteCombo : public wxComboBox {
public:
    explicit AutoCompleteCombo(wxWindow* parent);
    ~AutoCompleteCombo() override;

    // Every text that may be offered, refilled by the owner.
    wxArrayString& Candidates() { return m_candidates; }
    // The offer for the text now typed: the candidates containing it
    // (case-sensitive, in candidate order) and the text itself; empty when
    // none contains it.
    const wxArrayString& Matches() const { return m_matches; }
    bool IsOffering() const { return !m_matches.empty(); }

private:
    void OnText(wxCommandEvent& event);

    wxArrayString m_candidates;
    wxArrayString m_matches;
};
