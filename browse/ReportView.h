#pragma once
// Placeholder of the report list until it is built: a virtual list view of
// the current file list that implements View with the shared selection.

#include "View.h"

#include <wx/listctrl.h>

class ReportView : public wxListView, public View {
public:
    ReportView(wxWindow* parent, ViewDataPtr data);
    ~ReportView() override;

    void RefreshView() override;
    int HitTest(int x, int y) override;
    void RefreshItems(const std::set<int>& items) override;
    void RefreshVisible() override;
    void MakeVisible(int index) override;

protected:
    wxString OnGetItemText(long item, long column) const override;
};
