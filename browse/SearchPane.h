#pragma once
// Placeholder until the pane is built: a panel of the right class and id.
#include <wx/panel.h>

class SearchPane : public wxPanel {
public:
    explicit SearchPane(wxWindow* parent);
    int toolbarHeight = 24;
};
