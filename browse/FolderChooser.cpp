#include "FolderChooser.h"

#include <wx/filename.h>
#include <wx/utils.h>

FolderChooser::FolderChooser(wxWindow* parent, const wxString& title, const wxString& startPath)
    : wxDirDialog(parent, title, StartFolder(startPath), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST)
{
    // GTK opens without a folder on its Recent view, where a path typed into
    // the location box is not taken and Open stays disabled.
    SetPath(StartFolder(startPath));
}

void FolderChooser::SetPath(const wxString& path)
{
    wxDirDialog::SetPath(path);
    wxDirDialogBase::SetPath(path);
}

wxString FolderChooser::StartFolder(const wxString& stored)
{
    wxFileName dir = wxFileName::DirName(stored);
    if (!stored.empty() && dir.IsAbsolute()) {
        while (!dir.DirExists() && dir.GetDirCount() > 0)
            dir.RemoveLastDir();
        if (dir.DirExists())
            return dir.GetPath(wxPATH_GET_VOLUME);
    }
    return wxGetHomeDir();
}
