#pragma once
// The base of the preferences dialog's pages, and the list-page layout that
// the File Types page and the value-range pages share.
#include <wx/arrstr.h>
#include <wx/panel.h>

#include <vector>

class wxKeyEvent;
class wxListCtrl;
class wxTextCtrl;
class wxUpdateUIEvent;

class PrefPanel : public wxPanel {
public:
    explicit PrefPanel(wxWindow* parent);
    // Writes the page's settings; the dialog calls it on OK for every page.
    virtual void Save() = 0;

    // A list page's list and value field (null on the other pages).
    wxListCtrl* List() const { return m_list; }
    wxTextCtrl* Field() const { return m_field; }
    // Adds what was typed in the field since its last Add, as Add does; false
    // when that text is not a value of the page (it stays in the field).
    bool AddTyped();
    // The list page's keys: Enter in the field presses Add, Delete in the
    // list presses Delete; typing in the field is noted for AddTyped.
    void UseListKeys(wxListCtrl* list, wxTextCtrl* field);

private:
    void OnCharHook(wxKeyEvent& event);
    // Presses the page's button as a click does, when it is enabled.
    bool PressButton(int id);

    wxListCtrl* m_list = nullptr;
    wxTextCtrl* m_field = nullptr;
    bool m_typed = false;
};

// A list page: list and "Delete", text and "Add", "Default", in a two-column
// grid whose first column and row take the extra space. The buttons carry
// ID_PREF_DELETE, ID_PREF_ADD and ID_PREF_DEFAULT; its keys are the page's
// (UseListKeys).
struct PrefListControls {
    wxListCtrl* list = nullptr;
    wxTextCtrl* text = nullptr;
};
PrefListControls BuildPrefListPage(PrefPanel* page, const wxSize& listSize);

// Deletes every item, then inserts the texts as items 0, 1, 2...
void RefillPrefList(wxListCtrl* list, const wxArrayString& texts);
// The positions of the selected items, ascending.
std::vector<long> SelectedPrefItems(wxListCtrl* list);
// "Delete" enabled while an item is selected.
void UpdatePrefDelete(wxListCtrl* list, wxUpdateUIEvent& event);
