#pragma once
// Drives the preferences dialog as a user does: it is shown modally, a script
// acts on its pages while it is up (through the controls' own handlers), then
// OK or Cancel is pressed.
#include <wx/string.h>

#include <functional>
#include <vector>

class wxDialog;
class wxListCtrl;
class wxRadioButton;
class wxTextCtrl;
class wxWindow;

namespace pref_test {

// The dialog while it is shown modally.
class Shown {
public:
    explicit Shown(wxDialog* dialog) : m_dialog(dialog) {}
    wxDialog* Dialog() const { return m_dialog; }
    // The page of the tree book with that (shown) title; fails the test when missing.
    wxWindow* Page(const wxString& title) const;
    std::vector<wxString> PageTitles() const;

private:
    wxDialog* m_dialog;
};

using Script = std::function<void(Shown&)>;

// Opens the dialog by `open` (which must end up in a modal ShowModal), runs the
// script while it is shown, then presses `button` (wxID_OK or wxID_CANCEL).
// Answers whether the dialog was shown. `beforeShow` sees the dialog before it
// shows (a page chosen later is not painted while the script runs).
bool RunPreferences(const std::function<void()>& open, const Script& script, int button = 5100,
                    const std::function<void(wxDialog*)>& beforeShow = nullptr);
// The same for a dialog of its own under `parent`.
bool RunPreferences(wxWindow* parent, const Script& script, int button = 5100);

// Presses the button with that id inside `window` as a click does: the
// update-UI handlers run first, and a disabled button is not pressed.
// Answers whether it was enabled.
bool Press(wxWindow* window, int id);
// Whether the button is enabled after the update-UI handlers ran.
bool Enabled(wxWindow* window, int id);

wxListCtrl* List(wxWindow* page);
// The page's only text control named "text" (General has two: index 0 keyword, 1 export).
wxTextCtrl* Text(wxWindow* page, int index = 0);
// The item texts in list order.
std::vector<wxString> Items(wxListCtrl* list);
// Selects exactly the items with these texts.
void SelectItems(wxListCtrl* list, const std::vector<wxString>& texts);
// The radio buttons of the page in creation order.
std::vector<wxRadioButton*> Radios(wxWindow* page);
// The radio with that label; the first of the given index among equal labels.
wxRadioButton* Radio(wxWindow* page, const wxString& label, int index = 0);
// Selects the radio as a click does.
void Choose(wxRadioButton* radio);
// Types the text into the control (replacing what it held).
void Type(wxTextCtrl* text, const wxString& value);

}  // namespace pref_test
