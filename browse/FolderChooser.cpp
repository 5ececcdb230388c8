#include "FolderChooser.h"

#include <wx/dirctrl.h>
#include <wx/sizer.h>

FolderChooser::FolderChooser(wxWindow* parent, const wxString& title, const wxString& startPath)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(420, 480),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    m_dirs = new wxGenericDirCtrl(this, wxID_ANY, startPath, wxDefaultPosition, wxDefaultSize,
                                  wxDIRCTRL_DIR_ONLY | wxDIRCTRL_3D_INTERNAL, wxString(), 0, "wxDirCtrl");
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_dirs, 1, wxEXPAND | wxALL, 8);
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizer(sizer);
    SetSize(wxSize(420, 480));
    CentreOnParent();
}

wxString FolderChooser::GetPath() const { return m_dirs->GetPath(); }

void FolderChooser::SetPath(const wxString& path) { m_dirs->SetPath(path); }
