/*
 * Builds the panel: a header over a notebook holding the metadata and keyword pages, both reading
 * this panel's m_fileId. A file-selected event stores the new id, relabels the header from the
 * FileSelect count and the file's name, then rebuilds only the page on show. Switching pages
 * rebuilds the newly shown one. Ctrl key combinations cycle the pages and give the keyboard to the
 * new page.
 */
#include "PropertyPanel.h"

#include "PageKeyword.h"
#include "PageMeta.h"

#include <catalog/Database.h>
#include <catalog/Utils.h>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

PropertyPanel::PropertyPanel(wxWindow* parent)
    : wxPanel(parent, ID_PROPERTY_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
    m_header = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxALIGN_RIGHT | wxST_NO_AUTORESIZE, "staticText");
    m_notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");
    // The pages keep the address of m_fileId and read it at every update, so assigning it in
    // OnUpdateFiles is all they need.
    m_pageMeta = new PageMeta(m_notebook, &m_fileId);
    m_notebook->AddPage(m_pageMeta, _("Meta Data"), false);
    m_pageKeyword = new PageKeyword(m_notebook, &m_fileId);
    m_notebook->AddPage(m_pageKeyword, _("Keywords"), false);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_header, 0, wxEXPAND);
    sizer->Add(m_notebook, 1, wxEXPAND);
    SetSizer(sizer);

    // Bound last: adding the pages must not rebuild them.
    Bind(EVT_FILE_SELECTED, &PropertyPanel::OnUpdateFiles, this);
    m_notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &PropertyPanel::OnPageChanged, this);
    Bind(wxEVT_CHAR_HOOK, &PropertyPanel::OnCharHook, this);
}

std::vector<wxWindow*> PropertyPanel::KeyStops() const
{
    if (auto* page = dynamic_cast<PropertyPage*>(m_notebook->GetCurrentPage()))
        return page->KeyStops();
    return {};
}

void PropertyPanel::OnUpdateFiles(CustomEvent<int64_t>& event)
{
    m_fileId = event.GetValue();
    std::string sql;
    try {
        CppSQLite3DB& db = GetDb();
        sql = "select count(*) from FileSelect";
        const int count = db.execScalar(sql.c_str());
        wxString text;
        if (count == 1) {
            sql = "select name from FileInfo where id=" + std::to_string(m_fileId);
            CppSQLite3Query q = db.execQuery(sql.c_str());
            // A FileInfo row that is missing for the id gives an empty name in the header.
            const wxString name = q.eof() ? wxString() : FromUtf8(q.getStringField(0));
            text = wxString::Format(_("File '%s'"), name);
        } else {
            // Also used for an empty selection, e.g. "For 0 files".
            text = wxString::Format(_("For %d files"), count);
        }
        m_header->SetLabel(text);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "PropertyPanel::OnUpdateFiles");
    }
    // Rebuilt after a failed count too, with the header as it was.
    UpdateShownPage();
}

void PropertyPanel::OnPageChanged(wxBookCtrlEvent& event)
{
    // Skipped so the notebook's own handling of the change still runs.
    event.Skip();
    UpdateShownPage();
}

void PropertyPanel::OnCharHook(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    int step = 0;
    if (modifiers == wxMOD_CONTROL && (code == WXK_PAGEDOWN || code == WXK_NUMPAD_PAGEDOWN || code == WXK_TAB))
        step = 1;
    else if ((modifiers == wxMOD_CONTROL && (code == WXK_PAGEUP || code == WXK_NUMPAD_PAGEUP)) ||
             (modifiers == (wxMOD_CONTROL | wxMOD_SHIFT) && code == WXK_TAB))
        step = -1;
    const int count = int(m_notebook->GetPageCount());
    // Any other key, or a notebook without pages, goes on to the focused control.
    if (step == 0 || count == 0) {
        event.Skip();
        return;
    }
    const int shown = m_notebook->GetSelection();
    // Wraps around: with 2 pages, shown 1 and step 1 give (1+1+2)%2=0; shown 0 and step -1 give
    // (0-1+2)%2=1. Adding count keeps the sum from going negative.
    m_notebook->SetSelection(size_t((shown + step + count) % count));
    // The keyboard goes with the page: the control it had is hidden now.
    for (wxWindow* stop : KeyStops())
        if (stop->IsEnabled()) {
            stop->SetFocus();
            break;
        }
}

void PropertyPanel::UpdateShownPage()
{
    // GetCurrentPage can be null, and a page that is no PropertyPage is not rebuilt.
    if (auto* page = dynamic_cast<PropertyPage*>(m_notebook->GetCurrentPage()))
        page->DoUpdate();
}
