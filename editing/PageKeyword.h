#pragma once
// The "Keywords" page of the property panel.

#include "PropertyPage.h"

#include <wx/panel.h>

class PageKeyword : public wxPanel, public PropertyPage {
public:
    PageKeyword(wxWindow* parent, const int64_t* fileId);
    ~PageKeyword() override = default;

    void DoUpdate() override;
};
