#include "PageMeta.h"

PageMeta::PageMeta(wxWindow* parent, const int64_t* fileId)
    : wxPropertyGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "wxPropertyGrid"), PropertyPage(fileId)
{
}

void PageMeta::DoUpdate()
{
    Clear();
    if (CurrentFileId() < 0)
        return;
}
