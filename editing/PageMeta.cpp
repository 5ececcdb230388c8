#include "PageMeta.h"

#include "PropertyPool.h"

#include <catalog/Events.h>

#include <wx/intl.h>
#include <wx/menu.h>

#include <algorithm>

namespace {

const char* const kEditorName = "AttribPGEditor";

// The registry is process-wide and refuses a second editor of one name: one
// registration serves every page.
wxPGEditor* RegisteredEditor()
{
    if (wxPGEditor* editor = wxPropertyGridInterface::GetEditorByName(kEditorName))
        return editor;
    return wxPropertyGrid::DoRegisterEditorClass(new AttribPGEditor(), kEditorName);
}

struct RowButton {
    int id;
    const char* label;
    const char* tooltip;
    // The same action in the row's menu, with its mnemonic.
    const char* menuItem;
};

// In strip order; labels are fixed letters, tooltips and menu items are translated.
const RowButton kButtons[] = {
    {ID_ROW_EXPAND, "V", wxTRANSLATE("Expand"), wxTRANSLATE("E&xpand")},
    {ID_ROW_EDIT, "E", wxTRANSLATE("Edit"), wxTRANSLATE("&Edit...")},
    {ID_ROW_REPLACE, "R", wxTRANSLATE("Replace"), wxTRANSLATE("&Replace...")},
    {ID_ROW_DELETE, "D", wxTRANSLATE("Delete"), wxTRANSLATE("&Delete")},
};

bool Offers(const AttribPtr& attrib, int id)
{
    switch (id) {
    case ID_ROW_EXPAND:
        return attrib->CanExpand();
    case ID_ROW_EDIT:
        return attrib->CanEdit();
    case ID_ROW_REPLACE:
        return attrib->CanReplace();
    case ID_ROW_DELETE:
        return attrib->CanDelete();
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------

PageMeta::PageMeta(wxWindow* parent, const int64_t* fileId)
    : wxPropertyGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "wxPropertyGrid"),
      PropertyPage(fileId),
      m_tree(MakeAttribTree()),
      m_editor(RegisteredEditor())
{
    // The row buttons take no keyboard focus: their actions have keys of their own.
    Bind(wxEVT_CHAR_HOOK, &PageMeta::OnCharHook, this);
    Bind(wxEVT_MENU, &PageMeta::OnRowMenu, this, ID_ROW_EXPAND, ID_ROW_DELETE);
    Bind(wxEVT_SET_FOCUS, &PageMeta::OnSetFocus, this);
    Bind(wxEVT_LEFT_DOWN, &PageMeta::OnMouseDown, this);
    Bind(wxEVT_RIGHT_DOWN, &PageMeta::OnMouseDown, this);
}

void PageMeta::DoUpdate()
{
    if (m_actionDepth > 0) {
        m_updatePending = true;
        return;
    }
    if (wxPGProperty* selected = GetSelection())
        m_currentField = selected->GetName();
    // The next photo's rows where this one's were: the same fields line up.
    const wxPoint viewStart = GetViewStart();
    Clear();
    const int64_t fileId = CurrentFileId();
    if (fileId < 0)
        return;
    m_tree->SetProperties(PropertyPool::Instance()->Get(fileId));
    for (const AttribCategoryPtr& category : m_tree->GetCategories()) {
        Append(new wxPropertyCategory(category->GetName()));
        for (const AttribPtr& attrib : category->GetAttribs()) {
            AttribPGProperty* row = new AttribPGProperty(attrib);
            row->ChangeFlag(wxPG_PROP_READONLY, true);
            row->SetEditor(m_editor);
            Append(row);
        }
    }
    // The default splitter sits at a fixed place that cuts the field names.
    SetSplitterLeft();
    Scroll(viewStart);
    if (HasKeyboard())
        SelectCurrentRow();
}

void PageMeta::ScrollWindow(int dx, int dy, const wxRect* rect)
{
    // The editor of the row left is hidden and deleted when idle; GTK
    // complains when a scroll moves a hidden window, as selecting a row out
    // of sight does at once. It goes before the scroll (no handler of its own
    // runs: a row's action does not change the selected row).
    DeletePendingObjects();
    wxPropertyGrid::ScrollWindow(dx, dy, rect);
}

bool PageMeta::HasKeyboard() const { return IsDescendant(wxWindow::FindFocus()); }

void PageMeta::SelectCurrentRow()
{
    if (GetSelection())
        return;
    wxPGProperty* row = m_currentField.empty() ? nullptr : GetPropertyByName(m_currentField);
    // Else the first field: a selected heading shows no more than a dotted frame.
    for (wxPropertyGridIterator it = GetIterator(wxPG_ITERATE_VISIBLE); !row && !it.AtEnd(); it.Next())
        if (!(*it)->IsCategory())
            row = *it;
    if (!row)
        return;
    EnsureVisible(row);
    SelectProperty(row);
}

void PageMeta::OnSetFocus(wxFocusEvent& event)
{
    event.Skip();
    // After the event: a click that brought the focus selects its own row first.
    CallAfter([this] {
        if (HasKeyboard())
            SelectCurrentRow();
    });
}

void PageMeta::OnMouseDown(wxMouseEvent& event)
{
    event.Skip();
    if (!HasKeyboard())
        SetFocus();
}

void PageMeta::MoveRow(int code)
{
    const int flags = wxPG_ITERATE_VISIBLE;
    wxPGProperty* target = nullptr;
    if (code == WXK_HOME || code == WXK_NUMPAD_HOME) {
        target = wxPropertyGridInterface::GetFirst(flags);
    } else if (code == WXK_END || code == WXK_NUMPAD_END) {
        target = GetLastItem(flags);
    } else {
        // A page of rows on, or back, as far as there are rows.
        const int step = std::max(1, GetClientSize().y / std::max(1, GetRowHeight()) - 1);
        const bool down = code == WXK_PAGEDOWN || code == WXK_NUMPAD_PAGEDOWN;
        wxPGProperty* selected = GetSelection();
        if (!selected)
            selected = wxPropertyGridInterface::GetFirst(flags);
        target = selected;
        wxPropertyGridIterator it = GetIterator(flags, selected);
        for (int i = 0; i < step; ++i) {
            if (down)
                it.Next();
            else
                it.Prev();
            if (it.AtEnd())
                break;
            target = *it;
        }
    }
    if (!target)
        return;
    EnsureVisible(target);
    SelectProperty(target);
}

bool PageMeta::ProcessEvent(wxEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_DOWN || type == wxEVT_CHAR) {
        const wxKeyEvent& key = static_cast<const wxKeyEvent&>(event);
        const int code = key.GetKeyCode();
        const bool move = code == WXK_UP || code == WXK_DOWN || code == WXK_LEFT || code == WXK_RIGHT ||
                          code == WXK_PAGEUP || code == WXK_PAGEDOWN || code == WXK_HOME || code == WXK_END;
        if ((key.ControlDown() || key.AltDown()) && !move)
            return false;
    }
    return wxPropertyGrid::ProcessEvent(event);
}

void PageMeta::OnCharHook(wxKeyEvent& event)
{
    auto* row = dynamic_cast<AttribPGProperty*>(GetSelection());
    const int code = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    if (modifiers == wxMOD_NONE && event.GetEventObject() == this &&
        (code == WXK_HOME || code == WXK_END || code == WXK_PAGEUP || code == WXK_PAGEDOWN ||
         code == WXK_NUMPAD_HOME || code == WXK_NUMPAD_END || code == WXK_NUMPAD_PAGEUP ||
         code == WXK_NUMPAD_PAGEDOWN)) {
        MoveRow(code);
        return;
    }
    if (!row) {
        event.Skip();
        return;
    }
    if (modifiers == wxMOD_NONE && (code == WXK_RETURN || code == WXK_NUMPAD_ENTER || code == WXK_F2)) {
        // A row without Edit takes the key all the same, and does nothing.
        if (row->GetAttrib()->CanEdit())
            row->RunAction(this, ID_ROW_EDIT);
        return;
    }
    if ((code == WXK_MENU && modifiers == wxMOD_NONE) || (code == WXK_F10 && modifiers == wxMOD_SHIFT)) {
        ShowRowMenu(row);
        return;
    }
    event.Skip();
}

void PageMeta::ShowRowMenu(AttribPGProperty* row)
{
    wxMenu menu;
    for (const RowButton& b : kButtons)
        if (Offers(row->GetAttrib(), b.id))
            menu.Append(b.id, wxGetTranslation(b.menuItem));
    if (menu.GetMenuItemCount() == 0)
        return;
    // Under the row's value cell, where the buttons are.
    EnsureVisible(row);
    const wxRect cell = GetPropertyRect(row, row);
    PopupMenu(&menu, CalcScrolledPosition(wxPoint(GetSplitterPosition(), cell.GetBottom() + 1)));
}

void PageMeta::OnRowMenu(wxCommandEvent& event)
{
    // The menu was built for the selected row, which it leaves selected.
    if (auto* row = dynamic_cast<AttribPGProperty*>(GetSelection()); row && Offers(row->GetAttrib(), event.GetId()))
        row->RunAction(this, event.GetId());
}

void PageMeta::EndRowAction()
{
    if (--m_actionDepth > 0 || !m_updatePending)
        return;
    m_updatePending = false;
    // Not now: the row that ends its action is still on the stack.
    CallAfter([this] { DoUpdate(); });
}

// ---------------------------------------------------------------------------

AttribPGProperty::AttribPGProperty(const AttribPtr& attrib)
    : wxStringProperty(attrib->GetName(), attrib->GetName(), attrib->GetValue()->displayText), m_attrib(attrib)
{
}

bool AttribPGProperty::OnEvent(wxPropertyGrid* grid, wxWindow* primary, wxEvent& event)
{
    if (event.GetEventType() != wxEVT_BUTTON)
        return wxStringProperty::OnEvent(grid, primary, event);
    const int id = event.GetId();
    if (id < ID_ROW_EXPAND || id > ID_ROW_DELETE)
        return wxStringProperty::OnEvent(grid, primary, event);
    // A button that does not apply is disabled; a click sent to it anyway does nothing.
    if (auto* button = wxDynamicCast(event.GetEventObject(), wxWindow); button && !button->IsEnabled())
        return false;

    RunAction(dynamic_cast<PageMeta*>(grid), id);
    return false;
}

void AttribPGProperty::RunAction(PageMeta* page, int id)
{
    if (page)
        page->BeginRowAction();
    const AttribPtr attrib = m_attrib;
    bool reload = false;
    switch (id) {
    case ID_ROW_EXPAND:
        attrib->OnExpand(this);
        break;
    case ID_ROW_EDIT:
        reload = attrib->OnEdit(this);
        break;
    case ID_ROW_REPLACE:
        reload = attrib->OnReplace(this);
        break;
    case ID_ROW_DELETE:
        reload = attrib->OnDelete(this);
        break;
    }
    if (reload) {
        attrib->Reload();
        // A field whose rows are gone keeps its value on reload: after a
        // deletion the cell is emptied instead.
        SetValue(id == ID_ROW_DELETE ? wxString() : attrib->GetValue()->displayText);
        // The edited files now carry the change mark: the file views repaint.
        for (int view : {ID_THUMB_VIEW, ID_REPORT_VIEW})
            if (wxWindow* window = wxWindow::FindWindowById(view))
                window->Refresh();
    }
    if (page)
        page->EndRowAction();
}

// ---------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(AttribPGEditor, wxPGTextCtrlEditor);

wxPGWindowList AttribPGEditor::CreateControls(wxPropertyGrid* grid, wxPGProperty* property, const wxPoint& pos,
                                              const wxSize& size) const
{
    auto* row = dynamic_cast<AttribPGProperty*>(property);
    if (!row)
        return wxPGTextCtrlEditor::CreateControls(grid, property, pos, size);

    const AttribPtr attrib = row->GetAttrib();
    const bool offered[] = {attrib->CanExpand(), attrib->CanEdit(), attrib->CanReplace(), attrib->CanDelete()};
    // Every row has all four buttons in one place whatever the selection: a
    // strip that dropped the ones that do not apply moved the others, and a
    // click aimed at one hit its neighbour. Those are disabled instead.
    wxPGMultiButton* strip = new wxPGMultiButton(grid, size);
    for (const RowButton& b : kButtons)
        strip->Add(b.label, b.id);

    // No primary window: the grid draws the value (a read-only text control
    // showed a caret and took typing that went nowhere).
    wxPGWindowList windows(nullptr);
    strip->Finalize(grid, pos);
    for (unsigned int i = 0; i < strip->GetCount(); ++i) {
        strip->GetButton(i)->SetToolTip(wxGetTranslation(kButtons[i].tooltip));
        strip->GetButton(i)->Enable(offered[i]);
    }
    windows.SetSecondary(strip);
    return windows;
}
