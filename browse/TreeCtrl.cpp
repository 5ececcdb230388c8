#include "TreeCtrl.h"

bool TreeCtrl::IsSubtreeSelected(const wxTreeItemId& item) const
{
    if (!item.IsOk())
        return false;
    if (IsSelected(item))
        return true;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie)) {
        if (IsSubtreeSelected(child))
            return true;
    }
    return false;
}

void TreeCtrl::Delete(const wxTreeItemId& item)
{
    if (!item.IsOk())
        return;
    if (IsSubtreeSelected(item)) {
        // The generic tree on GTK clears the selection without an event, so
        // the selection handler is told here.
        UnselectAll();
        wxTreeEvent event(wxEVT_TREE_SEL_CHANGED, this, wxTreeItemId());
        event.SetOldItem(GetFocusedItem());
        ProcessWindowEvent(event);
    }
    wxTreeCtrl::Delete(item);
}

void TreeCtrl::SelectItem(const wxTreeItemId& item, bool select)
{
    if (!item.IsOk())
        return;
    if (select && IsSelected(item)) {
        wxTreeEvent event(wxEVT_TREE_SEL_CHANGED, this, item);
        event.SetOldItem(item);
        ProcessWindowEvent(event);
    }
    wxTreeCtrl::SelectItem(item, select);
}
