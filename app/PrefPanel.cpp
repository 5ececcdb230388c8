/*
 * Gives the preference pages their shared keyboard handling and builds the list-page layout.
 * BuildPrefListPage puts the list, the field and three buttons in a grid, then calls UseListKeys,
 * which keeps the list and field, hooks the page's keys and notes typing in the field. The keys
 * and the dialog's OK both press buttons through PressButton, which refreshes a button's enabled
 * state first, so a button its update handler greys out is not pressed. The remaining helpers
 * serve the list pages' own handlers.
 */
#include "PrefPanel.h"

#include <browse/ToolButton.h>
#include <catalog/Events.h>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

// Hands the focus on to the next control of its page when it greys out.
class PrefButton : public wxButton {
public:
    PrefButton(wxWindow* parent, int id, const wxString& label)
        : wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button")
    {
    }
    bool Enable(bool enable = true) override
    {
        HandOnFocusBeforeGreying(this, enable);
        return wxButton::Enable(enable);
    }
};

// Whether the key event comes from the control or from a window inside it.
bool From(const wxKeyEvent& event, wxWindow* control)
{
    // IsDescendant also counts the control itself, so a key on the list's own window is from the
    // list.
    return control->IsDescendant(wxDynamicCast(event.GetEventObject(), wxWindow));
}

}  // namespace

PrefPanel::PrefPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
}

void PrefPanel::UseListKeys(wxListCtrl* list, wxTextCtrl* field)
{
    m_list = list;
    m_field = field;
    // The hook sees a key before the focused control does, so Enter and Delete can be taken here.
    Bind(wxEVT_CHAR_HOOK, &PrefPanel::OnCharHook, this);
    m_field->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        m_typed = true;
        event.Skip();
    });
    // On the button itself, so before the page's own handler.
    if (wxWindow* add = FindWindow(ID_PREF_ADD))
        add->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            // Cleared before the page's handler adds the text, so AddTyped at OK does not add the
            // same text a second time.
            m_typed = false;
            event.Skip();
        });
}

bool PrefPanel::PressButton(int id)
{
    wxWindow* button = FindWindow(id);
    if (!button)
        return false;
    // Runs the update handlers now, so IsEnabled matches the text as it is at this moment rather
    // than as of the last idle time.
    button->UpdateWindowUI();
    if (!button->IsEnabled())
        return false;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    // Sent to the button itself and passed up from there, as a real click is, so the button's own
    // handlers run before the page's.
    button->ProcessWindowEvent(click);
    return true;
}

bool PrefPanel::AddTyped()
{
    // Nothing to add counts as success: a page with no field, no typing since the last Add, or
    // only blanks. Otherwise the result is whether Add was enabled and pressed, e.g. a text that
    // is no value leaves Add greyed and gives false.
    if (!m_field || !m_typed || m_field->GetValue().Strip(wxString::both).empty())
        return true;
    return PressButton(ID_PREF_ADD);
}

void PrefPanel::OnCharHook(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    // Enter or Delete with a modifier, such as Shift+Enter, is left to the controls.
    if (event.GetModifiers() == wxMOD_NONE) {
        // Text that is no value goes on to the dialog's OK, which tells so.
        if ((code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && From(event, m_field) && PressButton(ID_PREF_ADD))
            return;
        if ((code == WXK_DELETE || code == WXK_NUMPAD_DELETE) && From(event, m_list) &&
            PressButton(ID_PREF_DELETE))
            return;
    }
    // Other keys, and Enter or Delete when nothing was pressed, go on to the controls and the
    // dialog.
    event.Skip();
}

PrefListControls BuildPrefListPage(PrefPanel* page, const wxSize& listSize)
{
    // Two columns with gaps of 4 and 3; items fill row by row: list and Delete, text and Add, then
    // Default alone in the third row's first column.
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 4, 3);
    grid->AddGrowableCol(0);
    grid->AddGrowableRow(0);
    PrefListControls controls;
    controls.list = new wxListCtrl(page, wxID_ANY, wxDefaultPosition, listSize, wxLC_LIST | wxBORDER_THEME,
                                   wxDefaultValidator, "listCtrl");
    grid->Add(controls.list, 1, wxEXPAND | wxALL, 5);
    auto button = [page, grid](int id, const wxString& label) {
        grid->Add(new PrefButton(page, id, label), 0, wxALL, 5);
    };
    button(ID_PREF_DELETE, _("Delete"));
    controls.text = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "text");
    grid->Add(controls.text, 1, wxEXPAND | wxALL, 5);
    button(ID_PREF_ADD, _("Add"));
    button(ID_PREF_DEFAULT, _("Default"));
    page->SetSizer(grid);
    // Last, because UseListKeys looks up the Add button, which must already exist.
    page->UseListKeys(controls.list, controls.text);
    return controls;
}

void RefillPrefList(wxListCtrl* list, const wxArrayString& texts)
{
    // The keyboard's current row stays at its place (the last row when that
    // went): without one the arrows do nothing after a Delete.
    const long current = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    list->DeleteAllItems();
    for (size_t i = 0; i < texts.size(); ++i)
        list->InsertItem(long(i), texts[i]);
    const long count = list->GetItemCount();
    // Example: the focused row 4 of 5, then 3 items after a Delete, puts the focus on row 2. With
    // no focused row before, none is set.
    if (current >= 0 && count > 0)
        list->SetItemState(std::min(current, count - 1), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
}

std::vector<long> SelectedPrefItems(wxListCtrl* list)
{
    std::vector<long> items;
    // Each search starts after the previous hit, so the positions come in ascending order.
    for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        items.push_back(i);
    return items;
}

void UpdatePrefDelete(wxListCtrl* list, wxUpdateUIEvent& event) { event.Enable(list->GetSelectedItemCount() > 0); }
