/*
 * Test helpers that open the preferences dialog, run a script against it once it is visible, and
 * then close it by pressing a button. Other helpers find pages and the list, text and radio
 * controls on them by walking the window tree. They drive those controls with the same command
 * events a user click would send. RunPreferences defers the script with CallAfter, so the script
 * runs inside the dialog's own modal loop.
 */
#include "PrefTestUtil.h"

#include <PreferencesDialog.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

namespace pref_test {

namespace {

// Depth-first walk over all descendants that appends, in tree order, every W whose name matches,
// or every W when name is empty.
template <class W>
void Collect(wxWindow* window, std::vector<W*>& found, const wxString& name = wxString())
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* w = dynamic_cast<W*>(child))
            if (name.empty() || w->GetName() == name)
                found.push_back(w);
        Collect(child, found, name);
    }
}

}  // namespace

// A dialog that is not a property sheet yields nullptr quietly; a missing title also records a
// non-fatal gtest failure, so callers must still check for null.
wxWindow* Shown::Page(const wxString& title) const
{
    auto* sheet = dynamic_cast<wxPropertySheetDialog*>(m_dialog);
    if (!sheet)
        return nullptr;
    wxBookCtrlBase* book = sheet->GetBookCtrl();
    for (size_t i = 0; i < book->GetPageCount(); ++i)
        if (book->GetPageText(i) == title)
            return book->GetPage(i);
    ADD_FAILURE() << "no page " << title;
    return nullptr;
}

std::vector<wxString> Shown::PageTitles() const
{
    std::vector<wxString> titles;
    if (auto* sheet = dynamic_cast<wxPropertySheetDialog*>(m_dialog))
        for (size_t i = 0; i < sheet->GetBookCtrl()->GetPageCount(); ++i)
            titles.push_back(sheet->GetBookCtrl()->GetPageText(i));
    return titles;
}

bool RunPreferences(const std::function<void()>& open, const Script& script, int button,
                    const std::function<void(wxDialog*)>& beforeShow)
{
    bool shown = false;
    testing_support::ModalAnswerer hook([&](wxDialog* dialog) {
        shown = true;
        if (beforeShow)
            beforeShow(dialog);
        // Shown for real; the script runs inside its modal loop.
        wxTheApp->CallAfter([&script, dialog, button] {
            Shown shownDialog(dialog);
            testing_support::PumpEventsUntil([dialog] { return dialog->IsShownOnScreen(); }, 3000);
            testing_support::PumpEventsFor(100);
            script(shownDialog);
            // A missing or disabled button still ends the dialog with wxID_CANCEL, so the modal
            // loop always exits.
            if (!Press(dialog, button))
                dialog->EndModal(wxID_CANCEL);
        });
        return wxID_NONE;
    });
    open();
    return shown;
}

bool RunPreferences(wxWindow* parent, const Script& script, int button)
{
    return RunPreferences(
        [parent] {
            PreferencesDialog dialog(parent);
            dialog.ShowModal();
        },
        script, button);
}

bool Enabled(wxWindow* window, int id)
{
    // Update-UI handlers run first, so the enabled state is current rather than stale.
    window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxWindow* button = window->FindWindow(id);
    return button && button->IsEnabled();
}

bool Press(wxWindow* window, int id)
{
    if (!Enabled(window, id))
        return false;
    wxWindow* button = window->FindWindow(id);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
    return true;
}

wxListCtrl* List(wxWindow* page)
{
    std::vector<wxListCtrl*> lists;
    Collect(page, lists, "listCtrl");
    // Returns null when there are zero or several lists, so an ambiguous page is not silently
    // resolved.
    return lists.size() == 1 ? lists[0] : nullptr;
}

wxTextCtrl* Text(wxWindow* page, int index)
{
    std::vector<wxTextCtrl*> texts;
    Collect(page, texts, "text");
    return index < int(texts.size()) ? texts[index] : nullptr;
}

std::vector<wxString> Items(wxListCtrl* list)
{
    std::vector<wxString> items;
    for (long i = 0; i < list->GetItemCount(); ++i)
        items.push_back(list->GetItemText(i));
    return items;
}

void SelectItems(wxListCtrl* list, const std::vector<wxString>& texts)
{
    for (long i = 0; i < list->GetItemCount(); ++i) {
        const bool chosen = std::find(texts.begin(), texts.end(), list->GetItemText(i)) != texts.end();
        // Unlisted items are deselected, so afterwards exactly the matching items are selected.
        list->SetItemState(i, chosen ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
}

std::vector<wxRadioButton*> Radios(wxWindow* page)
{
    std::vector<wxRadioButton*> radios;
    Collect(page, radios);
    return radios;
}

wxRadioButton* Radio(wxWindow* page, const wxString& label, int index)
{
    for (wxRadioButton* radio : Radios(page))
        if (radio->GetLabel() == label && index-- == 0)
            return radio;
    ADD_FAILURE() << "no radio " << label;
    return nullptr;
}

void Choose(wxRadioButton* radio)
{
    // SetValue sends no event, so a wxEVT_RADIOBUTTON with int 1 follows to run the page's
    // handlers.
    radio->SetValue(true);
    wxCommandEvent click(wxEVT_RADIOBUTTON, radio->GetId());
    click.SetEventObject(radio);
    click.SetInt(1);
    radio->ProcessWindowEvent(click);
}

// Unlike ChangeValue, SetValue emits a text-changed event.
void Type(wxTextCtrl* text, const wxString& value) { text->SetValue(value); }

}  // namespace pref_test
