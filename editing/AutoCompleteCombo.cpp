#include "AutoCompleteCombo.h"

#include <wx/listbox.h>
#include <wx/popupwin.h>

#include <algorithm>

AutoCompleteCombo::AutoCompleteCombo(wxWindow* parent)
    : wxComboBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                 wxDefaultValidator, "comboBox")
{
    m_popup = new wxPopupWindow(this, wxBORDER_SIMPLE);
    m_offer = new wxListBox(m_popup, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE,
                            wxDefaultValidator, "offer");
    // A click picks; GTK's list selects a row by itself when it shows.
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
    m_offer->Set(m_matches);
    const wxSize field = GetSize();
    // At most eight rows; the list scrolls for more.
    const int rows = std::min<int>(8, int(m_matches.size()));
    const int height = std::min(m_offer->GetBestSize().y, rows * (GetCharHeight() + 10) + 4);
    m_offer->SetSize(field.x, height);
    m_popup->SetClientSize(field.x, height);
    m_popup->Position(ClientToScreen(wxPoint(0, 0)), wxSize(0, field.y));
    if (!m_popup->IsShown())
        m_popup->Show();
}

void AutoCompleteCombo::HideOffer()
{
    if (m_popup->IsShown())
        m_popup->Hide();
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
