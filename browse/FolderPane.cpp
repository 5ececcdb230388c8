#include "FolderPane.h"

#include <catalog/Events.h>

FolderPane::FolderPane(wxWindow* parent) : wxPanel(parent, ID_FOLDER_PANE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel") {}
