#pragma once
// Placeholder until the pane is built: a panel of the right class and id.
#include <wx/panel.h>

class FolderPane : public wxPanel {
public:
    explicit FolderPane(wxWindow* parent);
    int toolbarHeight = 24;
};
