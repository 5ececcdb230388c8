#pragma once
// A resizable directory chooser: a folder tree with OK and Cancel. GTK's
// native chooser hands its choice only to a real click inside GTK, so this
// one is built from the toolkit's own folder control.
#include <wx/dialog.h>

class wxGenericDirCtrl;

class FolderChooser : public wxDialog {
public:
    FolderChooser(wxWindow* parent, const wxString& title, const wxString& startPath);

    wxString GetPath() const;
    void SetPath(const wxString& path);

private:
    wxGenericDirCtrl* m_dirs;
};
