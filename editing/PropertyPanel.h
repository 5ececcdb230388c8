#pragma once
// Placeholder until the panel is built: a panel of the right class and id.
#include <wx/panel.h>

class PropertyPanel : public wxPanel {
public:
    explicit PropertyPanel(wxWindow* parent);
};
