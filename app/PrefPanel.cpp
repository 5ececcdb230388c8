#include "PrefPanel.h"

#include <catalog/Events.h>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

PrefPanel::PrefPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
}

PrefListControls BuildPrefListPage(PrefPanel* page, const wxSize& listSize)
{
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 4, 3);
    grid->AddGrowableCol(0);
    grid->AddGrowableRow(0);
    PrefListControls controls;
    controls.list = new wxListCtrl(page, wxID_ANY, wxDefaultPosition, listSize, wxLC_LIST | wxBORDER_THEME,
                                   wxDefaultValidator, "listCtrl");
    grid->Add(controls.list, 1, wxEXPAND | wxALL, 5);
    auto button = [page, grid](int id, const wxString& label) {
        grid->Add(new wxButton(page, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"), 0,
                  wxALL, 5);
    };
    button(ID_PREF_DELETE, _("Delete"));
    controls.text = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "text");
    grid->Add(controls.text, 1, wxEXPAND | wxALL, 5);
    button(ID_PREF_ADD, _("Add"));
    button(ID_PREF_DEFAULT, _("Default"));
    page->SetSizer(grid);
    return controls;
}

void RefillPrefList(wxListCtrl* list, const wxArrayString& texts)
{
    list->DeleteAllItems();
    for (size_t i = 0; i < texts.size(); ++i)
        list->InsertItem(long(i), texts[i]);
}

std::vector<long> SelectedPrefItems(wxListCtrl* list)
{
    std::vector<long> items;
    for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        items.push_back(i);
    return items;
}

void UpdatePrefDelete(wxListCtrl* list, wxUpdateUIEvent& event) { event.Enable(list->GetSelectedItemCount() > 0); }
