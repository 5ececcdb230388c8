#pragma once
// Base of the program's trees: selection changes made by code reach the
// trees' selection handlers like a user's, and the keyboard acts on a tree
// as soon as it has the focus, on a current item that is marked.
#include <wx/treectrl.h>

#include <utility>

class TreeCtrl : public wxTreeCtrl {
public:
    TreeCtrl() { BindKeyboard(); }
    TreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = wxTR_DEFAULT_STYLE | wxTR_MULTIPLE)
        : wxTreeCtrl(parent, id, pos, size, style)
    {
        BindKeyboard();
    }

    // Clears the selection first when the item's subtree holds any of it, so
    // the selection handler sees the empty selection before the item goes.
    void Delete(const wxTreeItemId& item) override;
    // Selecting an already selected item still runs the selection handler.
    void SelectItem(const wxTreeItemId& item, bool select = true) override;
    bool IsSubtreeSelected(const wxTreeItemId& item) const;
    // Whether every ancestor of the item is expanded, so that the user reaches
    // its row by scrolling.
    bool IsOpenedTo(const wxTreeItemId& item) const;
    // Without a current item the toolkit's tree ignores every key: the first
    // item on show becomes current, selecting nothing, so no handler hears of it.
    void EnsureCurrentItem();

protected:
    // Counts the selection-changed events this tree processes, whoever sent them.
    bool TryBefore(wxEvent& event) override;

private:
    void BindKeyboard();
    void OnSetFocus(wxFocusEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void RefreshCurrent();
    void OnPaintMark(wxPaintEvent& event);

    unsigned m_selChanged = 0;
    // Whether the last drawing marked a current item that was not selected.
    bool m_markShown = false;
};

// Item data holding one shared pointer (a folder, a filter or a statistics node).
template <class Ptr>
class TreeItemData : public wxTreeItemData {
public:
    explicit TreeItemData(Ptr data) : m_data(std::move(data)) {}
    const Ptr& GetData() const { return m_data; }

private:
    Ptr m_data;
};
