#include "PropertyPanel.h"

#include <catalog/Events.h>

PropertyPanel::PropertyPanel(wxWindow* parent)
    : wxPanel(parent, ID_PROPERTY_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel")
{
}
