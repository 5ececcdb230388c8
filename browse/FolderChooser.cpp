#include "FolderChooser.h"

FolderChooser::FolderChooser(wxWindow* parent, const wxString& title, const wxString& startPath)
    : wxDirDialog(parent, title, startPath, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST)
{
    SetPath(startPath);
}

void FolderChooser::SetPath(const wxString& path)
{
    wxDirDialog::SetPath(path);
    wxDirDialogBase::SetPath(path);
}
