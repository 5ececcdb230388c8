#pragma once
// The "Meta Data" page of the property panel: the fields of the current file
// in a property grid, one row per field under five category rows.

#include "PropertyPage.h"

#include <wx/propgrid/propgrid.h>

class PageMeta : public wxPropertyGrid, public PropertyPage {
public:
    PageMeta(wxWindow* parent, const int64_t* fileId);
    ~PageMeta() override = default;

    void DoUpdate() override;
};
