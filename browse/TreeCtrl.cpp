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

bool TreeCtrl::TryBefore(wxEvent& event)
{
    if (event.GetEventType() == wxEVT_TREE_SEL_CHANGED)
        ++m_selChanged;
    return wxTreeCtrl::TryBefore(event);
}

void TreeCtrl::Delete(const wxTreeItemId& item)
{
    if (!item.IsOk())
        return;
    if (IsSubtreeSelected(item)) {
        // Ports differ in whether UnselectAll reports the cleared selection
        // (the generic tree on GTK does not); report it here only when it did
        // not, so the handler sees the empty selection exactly once.
        const wxTreeItemId focused = GetFocusedItem();
        const unsigned before = m_selChanged;
        UnselectAll();
        if (m_selChanged == before) {
            wxTreeEvent event(wxEVT_TREE_SEL_CHANGED, this, wxTreeItemId());
            event.SetOldItem(focused);
            ProcessWindowEvent(event);
        }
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
    // The generic tree reports unselecting an item that is not selected as a
    // change; nothing changes, so nothing is reported.
    if (!select && !IsSelected(item))
        return;
    wxTreeCtrl::SelectItem(item, select);
}
