#include "ViewPanel.h"

#include <catalog/Events.h>

ViewPanel::ViewPanel(wxWindow* parent) : wxPanel(parent, ID_VIEW_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel") {}
