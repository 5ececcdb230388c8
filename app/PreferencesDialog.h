#pragma once
// The modal preferences dialog: a tree book of the settings pages; OK has
// every page write its settings, Cancel writes nothing. Readers pick the new
// values up the next time they read them.
#include <wx/propdlg.h>

#include <vector>

class PreferencesDialog : public wxPropertySheetDialog {
public:
    explicit PreferencesDialog(wxWindow* parent);

private:
    void OnOk(wxCommandEvent& event);
    // The focus frame: see the constructor.
    void OnIdle(wxIdleEvent& event);
    void OnFramePaint(wxPaintEvent& event);
    void RefreshFrame(wxWindow* control);

    // The page tree and the value lists, which wear the frame while focused.
    std::vector<wxWindow*> m_framed;
    wxWindow* m_marked = nullptr;
};
