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

void TreeCtrl::BindKeyboard()
{
    Bind(wxEVT_SET_FOCUS, &TreeCtrl::OnSetFocus, this);
    Bind(wxEVT_KEY_DOWN, &TreeCtrl::OnKeyDown, this);
}

void TreeCtrl::EnsureCurrentItem()
{
    const wxTreeItemId root = GetRootItem();
    if (!root.IsOk())
        return;
    const bool rootHidden = HasFlag(wxTR_HIDE_ROOT);
    const wxTreeItemId current = GetFocusedItem();
    if (current.IsOk() && !(rootHidden && current == root))
        return;
    wxTreeItemId first = root;
    if (rootHidden) {
        wxTreeItemIdValue cookie;
        first = GetFirstChild(root, cookie);
    }
    if (!first.IsOk())
        return;
#ifdef __WXMSW__
    SetFocusedItem(first);
#else
    // The generic tree's SetFocusedItem selects the item, which would choose
    // a filter or an album by itself: only the current item is moved.
    m_current = m_key_current = static_cast<wxGenericTreeItem*>(first.GetID());
    RefreshLine(m_current);
#endif
}

void TreeCtrl::OnSetFocus(wxFocusEvent& event)
{
    EnsureCurrentItem();
    event.Skip();
}

// The current item can go while the tree has the focus (a recount deletes it).
void TreeCtrl::OnKeyDown(wxKeyEvent& event)
{
    EnsureCurrentItem();
    event.Skip();
}
