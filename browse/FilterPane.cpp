#include "FilterPane.h"

#include <catalog/Events.h>

FilterPane::FilterPane(wxWindow* parent) : wxPanel(parent, ID_FILTER_PANE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel") {}
