#include "PageMeta.h"

#include "PropertyPool.h"

#include <catalog/Events.h>

#include <wx/intl.h>
#include <wx/menu.h>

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
}

void PageMeta::DoUpdate()
{
    if (m_actionDepth > 0) {
        m_updatePending = true;
        return;
    }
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
    if (!row) {
        event.Skip();
        return;
    }
    if (modifiers == wxMOD_NONE && (code == WXK_RETURN || code == WXK_NUMPAD_ENTER || code == WXK_F2)) {
        // A row without Edit takes the key all the same: the grid would move
        // the keyboard into the cell's text, which takes no typing.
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

    wxPGWindowList windows = wxPGTextCtrlEditor::CreateControls(grid, property, pos, strip->GetPrimarySize());
    strip->Finalize(grid, pos);
    for (unsigned int i = 0; i < strip->GetCount(); ++i) {
        strip->GetButton(i)->SetToolTip(wxGetTranslation(kButtons[i].tooltip));
        strip->GetButton(i)->Enable(offered[i]);
    }
    windows.SetSecondary(strip);
    return windows;
}
