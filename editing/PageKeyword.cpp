#include "PageKeyword.h"

PageKeyword::PageKeyword(wxWindow* parent, const int64_t* fileId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      PropertyPage(fileId)
{
}

// The keyword list and its actions are not built yet; the page stays empty.
void PageKeyword::DoUpdate() {}
