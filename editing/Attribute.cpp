/*
 * Gives attribute rows their binding and their actions over the selection. AttribBase holds the
 * bound property, its file id and a factory for fresh properties of the field class. The actions
 * pass the field's type id to the selection functions; the date and text subclasses first ask the
 * user through the DlgAttrib dialogs, placed beside the grid row. Each action's boolean answer
 * tells the page whether the row must reload.
 */
#include "Attribute.h"

#include "DlgAttrib.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>

namespace {

wxWindow* GridOf(wxPGProperty* row) { return row ? row->GetGrid() : nullptr; }

// Moves the window next to the row, keeping its size; without a grid it
// stays where its constructor put it.
void PlaceAtRow(wxWindow* window, wxPGProperty* row)
{
    if (wxPropertyGrid* grid = row ? row->GetGrid() : nullptr)
        window->Move(grid->GetGoodEditorDialogPosition(row, window->GetSize()));
}

}  // namespace

// ---------------------------------------------------------------- AttribBase

AttribBase::AttribBase(std::shared_ptr<Property> property, bool edit, bool replace, bool del, PropertyFactory make)
    : Attrib(std::move(property)), m_make(std::move(make)), m_edit(edit), m_replace(replace), m_delete(del)
{
}

wxString AttribBase::GetName() { return m_property->name; }

std::shared_ptr<PropertyValue>& AttribBase::GetValue() { return m_property->value; }

void AttribBase::SetProperty(int64_t fileId, std::shared_ptr<Property> property)
{
    m_fileId = fileId;
    // An empty pointer is replaced by a fresh property, so GetName, GetTypeId and Reload never
    // reach through null.
    m_property = property ? std::move(property) : m_make();
}

bool AttribBase::CanExpand()
{
    // After a failed count the button stays offered.
    const int n = CountSelectedFiles();
    return n > 1 || n < 0;
}

bool AttribBase::CanDelete() { return m_delete && SelectionHasField(GetTypeId()); }

void AttribBase::Reload() { m_property->ReadDb(m_fileId); }

ValueCounts AttribBase::GetTopValueCounts(int limit) { return TopValueCounts(GetTypeId(), limit, m_make); }

bool AttribBase::OnExpand(wxPGProperty* row)
{
    // One row more than shown tells whether there are more values.
    ValueCounts rows = GetTopValueCounts(EXPAND_ROWS + 1);
    // With EXPAND_ROWS at 10, eleven rows are asked for. Eleven answered means more: ten are
    // shown, then a '...' row. Seven answered means all seven show with no '...'.
    const bool more = rows.size() > static_cast<size_t>(EXPAND_ROWS);
    if (more)
        rows.resize(EXPAND_ROWS);
    // The popup destroys itself when it is dismissed, so it is not deleted here. The method
    // answers false because showing values changes nothing.
    auto* popup = new PopupAttribExpand(GridOf(row), rows, more);
    popup->SetSize(200, 200);
    PlaceAtRow(popup, row);
    popup->Popup();
    return false;
}

bool AttribBase::OnDelete(wxPGProperty*)
{
    // Changed files, or a logged error: either way the row shows the catalog again.
    return DeleteFieldInSelection(GetTypeId(), m_property->GetTypeIds()) != 0;
}

// ---------------------------------------------------------------- dates

bool AttribDateTimeBase::OnEdit(wxPGProperty* row)
{
    DlgAttribEditTime dlg(GetName(), GridOf(row));
    PlaceAtRow(&dlg, row);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    // The chosen shift or fixed date goes to the selection, and true makes the row reread the
    // catalog.
    ChangeDateInSelection(m_make, dlg.GetChangeTime());
    return true;
}

// ---------------------------------------------------------------- texts

bool AttribStringBase::OnEdit(wxPGProperty* row)
{
    DlgAttribEditText dlg(GridOf(row), GetTypeId());
    PlaceAtRow(&dlg, row);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    // The text has already passed the dialog's RefuseText check when it arrives here.
    SetTextInSelection(GetTypeId(), dlg.GetText());
    return true;
}

bool AttribStringBase::OnReplace(wxPGProperty* row)
{
    // Every Replace click in the modal dialog runs one pass through ReplaceCallback; the find
    // field starts empty.
    DlgReplaceString dlg(GridOf(row), _("Replace ") + GetName(), wxString(),
                         [this](const wxString& find, const wxString& with, int flags) {
                             return ReplaceCallback(find, with, flags);
                         });
    PlaceAtRow(&dlg, row);
    dlg.ShowModal();
    // Answers true even after Cancel, since each pass ran while the dialog was open.
    return true;
}

int AttribStringBase::ReplaceCallback(const wxString& find, const wxString& with, int flags)
{
    return ReplaceTextInSelection(GetTypeId(), find, with, flags);
}
