#pragma once
// The modal preferences dialog: a tree book of the settings pages; OK has
// every page write its settings, Cancel writes nothing. Readers pick the new
// values up the next time they read them.
#include <wx/propdlg.h>

class PreferencesDialog : public wxPropertySheetDialog {
public:
    explicit PreferencesDialog(wxWindow* parent);

private:
    void OnOk(wxCommandEvent& event);
};
