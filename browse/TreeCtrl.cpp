#include "TreeCtrl.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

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
    if (event.GetEventType() == wxEVT_TREE_SEL_CHANGED) {
        ++m_selChanged;
        // The generic tree redraws the lines whose selection changed; the
        // current item's mark may be on another.
        if (m_markShown) {
            m_markShown = false;
            Refresh();
        }
        // The generic tree with multiple selection does not scroll to an item
        // chosen by the keys: a chosen item on show comes into view, before
        // the handlers (which need not pass the event on) run.
        const wxTreeItemId item = static_cast<wxTreeEvent&>(event).GetItem();
        if (event.GetEventObject() == this && item.IsOk() && IsSelected(item) && IsOpenedTo(item))
            ScrollTo(item);
    }
    return wxTreeCtrl::TryBefore(event);
}

bool TreeCtrl::IsOpenedTo(const wxTreeItemId& item) const
{
    for (wxTreeItemId parent = GetItemParent(item); parent.IsOk(); parent = GetItemParent(parent))
        if (!IsExpanded(parent))
            return false;
    return true;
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
    Bind(wxEVT_KILL_FOCUS, &TreeCtrl::OnKillFocus, this);
    Bind(wxEVT_KEY_DOWN, &TreeCtrl::OnKeyDown, this);
#ifndef __WXMSW__
    Bind(wxEVT_PAINT, &TreeCtrl::OnPaintMark, this);
#endif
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
    RefreshCurrent();
    event.Skip();
}

// The current item's mark is drawn with the focus only.
void TreeCtrl::OnKillFocus(wxFocusEvent& event)
{
    RefreshCurrent();
    event.Skip();
}

void TreeCtrl::RefreshCurrent()
{
    wxRect r;
    const wxTreeItemId current = GetFocusedItem();
    if (current.IsOk() && GetBoundingRect(current, r))
        RefreshRect(r.Inflate(4, 2));
}

void TreeCtrl::OnPaintMark(wxPaintEvent& event)
{
    wxGenericTreeCtrl::OnPaint(event);
    // On GTK the generic tree shows the current item only when it is
    // selected: a current item that is not chosen (the first after Tab) gets
    // a frame in the highlight colour, so that the keys' starting place shows.
    const wxTreeItemId current = GetFocusedItem();
    if (!HasFocus() || !current.IsOk() || IsSelected(current) || (HasFlag(wxTR_HIDE_ROOT) && current == GetRootItem()))
        return;
    wxRect r;
    if (!GetBoundingRect(current, r, true))
        return;
    m_markShown = true;
    wxPaintDC dc(this);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r.Inflate(2, 0));
}

// The current item can go while the tree has the focus (a recount deletes it).
void TreeCtrl::OnKeyDown(wxKeyEvent& event)
{
    EnsureCurrentItem();
    event.Skip();
}
