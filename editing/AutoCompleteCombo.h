#pragma once
// A combo box whose list offers, while the user types, every candidate that
// contains the typed text. GTK's drop-down list takes the keyboard while it is
// open, and the entry's own completion popup takes the pointer (the first
// click elsewhere only closes it), so the matches show in a popup of our own
// under the field that takes neither; the combo's item list holds the same
// matches for its button.

#include <wx/arrstr.h>
#include <wx/combobox.h>
#include <wx/vlbox.h>

class wxPopupWindow;

// The offer's list. It draws its rows itself, so their height, and so the
// popup's, is known before it shows: GTK's own list reports rows smaller than
// it draws them, and the popup sized by that cut its last row.
class OfferList : public wxVListBox {
public:
    explicit OfferList(wxWindow* parent);

    void Set(const wxArrayString& rows);
    unsigned int GetCount() const { return static_cast<unsigned int>(m_rows.size()); }
    const wxString& GetString(unsigned int n) const { return m_rows[n]; }
    int GetRowHeight() const;
    // The row at a point of the client area, or wxNOT_FOUND, as a list box answers.
    int HitTest(const wxPoint& point) const;

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;

private:
    wxArrayString m_rows;
};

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
    // The popup that shows the offer while the field has the keyboard.
    wxPopupWindow* GetOfferPopup() const { return m_popup; }
    OfferList* GetOfferList() const { return m_offer; }

private:
    void OnText(wxCommandEvent& event);
    void OnPress(wxMouseEvent& event);
    void OnPick(wxMouseEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void ShowOffer();
    void HideOffer();

    wxArrayString m_candidates;
    wxArrayString m_matches;
    wxPopupWindow* m_popup = nullptr;
    OfferList* m_offer = nullptr;
};
