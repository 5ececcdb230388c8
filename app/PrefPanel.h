#pragma once
// The base of the preferences dialog's pages, and the list-page layout that
// the File Types page and the value-range pages share.
#include <wx/arrstr.h>
#include <wx/panel.h>

#include <vector>

class wxListCtrl;
class wxTextCtrl;
class wxUpdateUIEvent;

class PrefPanel : public wxPanel {
public:
    explicit PrefPanel(wxWindow* parent);
    // Writes the page's settings; the dialog calls it on OK for every page.
    virtual void Save() = 0;
};

// A list page: list and "Delete", text and "Add", "Default", in a two-column
// grid whose first column and row take the extra space. The buttons carry
// ID_PREF_DELETE, ID_PREF_ADD and ID_PREF_DEFAULT.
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
