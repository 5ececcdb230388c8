#pragma once
// The report list: a virtual list view of the current file list with one
// column per metadata field. Cell texts come from the property pool; the
// selection and focus are ViewData's, drawn through the row colours. A heading
// click sorts through the query engine; the set, order and widths of the
// columns are the user's and are remembered between runs.

#include "View.h"

#include <wx/listctrl.h>

#include <memory>
#include <vector>

class wxMenu;

struct ColOrderItem {
    wxString name;  // the field's display name, also the heading
    int width = wxLIST_AUTOSIZE_USEHEADER;
    bool shown = false;
};
using ColOrder = std::vector<ColOrderItem>;
using ColOrderPtr = std::shared_ptr<ColOrder>;

class ReportView : public wxListView, public View {
public:
    ReportView(wxWindow* parent, ViewDataPtr data);
    ~ReportView() override;

    void RefreshView() override;
    int HitTest(int x, int y) override;
    void RefreshItems(const std::set<int>& items) override;
    void RefreshVisible() override;
    void MakeVisible(int index) override;
    wxRect ItemRect(int index) override;
    void ShownRange(int& first, int& last) override;

    // The stored column order: every field once, shown or not.
    static ColOrder LoadCols();
    // Merges current in front of the remembered order and stores the result.
    void SaveCols(const ColOrder& current);
    // order becomes front followed by the entries of order that front lacks.
    static void MergeCols(ColOrder& order, const ColOrder& front);
    // The columns on display, in display order, with their present widths.
    ColOrder GetShownCols();
    void BuildCols(const ColOrder& order);
    wxString GetColName(int column) const;
    // Opens the rearrange dialog; rebuilds the columns when it ends with OK.
    void Customize();
    // The heading menu for a click on column (-1: beside the columns).
    wxMenu* MakeColMenu(int column);
    // Sorts the current list by the field of the column, as a heading click does.
    void SortByColumn(int column);

    const ColOrder& GetColumnOrder() const { return *columnOrder; }

protected:
    wxString OnGetItemText(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

private:
    // Puts the native list's current row on the program's focus.
    void FollowFocus();
    // Scrolls the item to the top row, or as near as the list's end allows.
    void ScrollToTop(int index);
    // The dialog's part of Customize: false when it was not closed with OK.
    bool RearrangeCols(const ColOrder& current, ColOrder& order);
    void OnColClick(wxListEvent& event);
    void OnColRightClick(wxListEvent& event);
    void OnCustomize(wxCommandEvent& event);
    void OnOrder(wxCommandEvent& event);
    void OnShow(wxShowEvent& event);
    void OnChar(wxKeyEvent& event);

    ColOrderPtr columnOrder;
    wxWindow* customizeSource = nullptr;
    int clickedColumn = -1;
    bool refreshing = false;
};
