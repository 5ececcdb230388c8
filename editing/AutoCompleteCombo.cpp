#include "AutoCompleteCombo.h"

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/popupwin.h>
#include <wx/settings.h>

#include <algorithm>

namespace {

// Space above and below a row's text.
constexpr int kRowPadding = 3;
// The offer shows at most this many rows; it scrolls for more.
constexpr int kMaxRows = 8;

}  // namespace

OfferList::OfferList(wxWindow* parent)
    : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE, "offer")
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
}

void OfferList::Set(const wxArrayString& rows)
{
    m_rows = rows;
    SetItemCount(m_rows.size());
    SetSelection(wxNOT_FOUND);
    ScrollToRow(0);
    Refresh();
}

int OfferList::GetRowHeight() const { return GetCharHeight() + 2 * kRowPadding; }

int OfferList::HitTest(const wxPoint& point) const
{
    if (!GetClientRect().Contains(point))
        return wxNOT_FOUND;
    return VirtualHitTest(point.y);
}

wxCoord OfferList::OnMeasureItem(size_t) const { return GetRowHeight(); }

void OfferList::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const
{
    dc.SetFont(GetFont());
    dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    // The list does not scroll sideways: a keyword wider than the field ends in an ellipsis.
    const wxString text = wxControl::Ellipsize(m_rows[n], dc, wxELLIPSIZE_END, rect.width - 8);
    dc.DrawText(text, rect.x + 4, rect.y + kRowPadding);
}

AutoCompleteCombo::AutoCompleteCombo(wxWindow* parent)
    : wxComboBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                 wxDefaultValidator, "comboBox")
{
    m_popup = new wxPopupWindow(this, wxBORDER_NONE);
    m_offer = new OfferList(m_popup);
    // A click picks. The press only marks the row: the list's own handling
    // would take the keyboard from the field, which closes the offer.
    m_offer->Bind(wxEVT_LEFT_DOWN, &AutoCompleteCombo::OnPress, this);
    m_offer->Bind(wxEVT_LEFT_DCLICK, &AutoCompleteCombo::OnPress, this);
    m_offer->Bind(wxEVT_LEFT_UP, &AutoCompleteCombo::OnPick, this);
    Bind(wxEVT_TEXT, &AutoCompleteCombo::OnText, this);
    Bind(wxEVT_KILL_FOCUS, &AutoCompleteCombo::OnKillFocus, this);
    Bind(wxEVT_KEY_DOWN, &AutoCompleteCombo::OnKeyDown, this);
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
    // Only what the user types is offered, not a text the program sets.
    if (m_matches.empty() || !HasFocus())
        HideOffer();
    else
        ShowOffer();
    event.Skip();
    Thaw();
    running = false;
}

void AutoCompleteCombo::ShowOffer()
{
    const wxSize field = GetSize();
    // As high as its rows, up to the limit; the list scrolls for more. The
    // size comes first: rows put into a smaller list would show its scroll
    // bar in too little room.
    const int rows = std::min<int>(kMaxRows, int(m_matches.size()));
    const int height = rows * m_offer->GetRowHeight() + m_offer->GetWindowBorderSize().y;
    m_offer->SetSize(field.x, height);
    m_popup->SetClientSize(field.x, height);
    m_offer->Set(m_matches);
    m_popup->Position(ClientToScreen(wxPoint(0, 0)), wxSize(0, field.y));
    if (!m_popup->IsShown())
        m_popup->Show();
}

void AutoCompleteCombo::HideOffer()
{
    if (m_popup->IsShown())
        m_popup->Hide();
}

void AutoCompleteCombo::OnPress(wxMouseEvent& event)
{
    const int row = m_offer->HitTest(event.GetPosition());
    if (row != wxNOT_FOUND)
        m_offer->SetSelection(row);
}

void AutoCompleteCombo::OnPick(wxMouseEvent& event)
{
    event.Skip();
    const int row = m_offer->HitTest(event.GetPosition());
    if (row == wxNOT_FOUND)
        return;
    SetValue(m_offer->GetString(unsigned(row)));
    HideOffer();
    SetInsertionPointEnd();
    SetFocus();
}

void AutoCompleteCombo::OnKillFocus(wxFocusEvent& event)
{
    HideOffer();
    event.Skip();
}

void AutoCompleteCombo::OnKeyDown(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE && m_popup->IsShown()) {
        HideOffer();
        return;
    }
    event.Skip();
}
