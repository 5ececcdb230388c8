#include "SearchPane.h"

#include <catalog/Events.h>

SearchPane::SearchPane(wxWindow* parent) : wxPanel(parent, ID_SEARCH_PANE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel") {}
