#pragma once
// The desktop's folder chooser (GTK's, through wxDirDialog), with a path box,
// typing to find and the user's places.
#include <wx/dirdlg.h>

class FolderChooser : public wxDirDialog {
public:
    // Opens in StartFolder(startPath).
    FolderChooser(wxWindow* parent, const wxString& title, const wxString& startPath);

    // Opens the chooser at the folder and makes it the answer, also when the
    // dialog ends without a choice inside GTK (an answer from a modal hook).
    void SetPath(const wxString& path) override;

    // The folder itself when it exists, else its nearest existing parent,
    // else (none stored, or a relative path) the user's home.
    static wxString StartFolder(const wxString& stored);
};
