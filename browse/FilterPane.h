#pragma once
// Placeholder until the pane is built: a panel of the right class and id.
#include <wx/panel.h>

class FilterPane : public wxPanel {
public:
    explicit FilterPane(wxWindow* parent);
    int toolbarHeight = 24;
};
