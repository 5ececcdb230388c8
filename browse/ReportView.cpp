#include "ReportView.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>

#include <wx/intl.h>

ReportView::ReportView(wxWindow* parent, ViewDataPtr data_)
    : wxListView(parent, ID_REPORT_VIEW, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL,
                 wxDefaultValidator, "listCtrl"),
      View(std::move(data_))
{
    InsertColumn(0, _("File Name"), wxLIST_FORMAT_LEFT, 300);
    BindViewEvents(true);
}

ReportView::~ReportView() { BindViewEvents(false); }

void ReportView::RefreshView()
{
    SetItemCount(data->Size());
    Refresh();
}

int ReportView::HitTest(int x, int y)
{
    int flags = 0;
    const long item = wxListView::HitTest(wxPoint(x, y), flags);
    return item >= 0 && item < data->Size() ? static_cast<int>(item) : -1;
}

void ReportView::RefreshItems(const std::set<int>& items)
{
    for (int i : items)
        if (i >= 0 && i < GetItemCount())
            RefreshItem(i);
}

void ReportView::RefreshVisible() { Refresh(); }

void ReportView::MakeVisible(int index)
{
    if (index >= 0 && index < GetItemCount())
        EnsureVisible(index);
}

wxString ReportView::OnGetItemText(long item, long column) const
{
    if (item < 0 || item >= data->Size())
        return wxString();
    const wxString full = Folder::GetFileFromId(data->GetFileId(static_cast<int>(item)));
    wxString dir, name;
    Folder::SplitPath(full, dir, name);
    return (Folder::InFileChange(data->GetFileId(static_cast<int>(item))) ? "* " : "") + name;
}
