#pragma once
// The desktop's folder chooser (GTK's, through wxDirDialog), with a path box,
// typing to find and the user's places.
#include <wx/dirdlg.h>

class FolderChooser : public wxDirDialog {
public:
    FolderChooser(wxWindow* parent, const wxString& title, const wxString& startPath);

    // Opens the chooser at the folder and makes it the answer, also when the
    // dialog ends without a choice inside GTK (an answer from a modal hook).
    void SetPath(const wxString& path) override;
};
