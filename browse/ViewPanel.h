#pragma once
// Placeholder until the pane is built: a panel of the right class and id.
#include <wx/panel.h>

class ViewPanel : public wxPanel {
public:
    explicit ViewPanel(wxWindow* parent);
};
