#include "PreferencesDialog.h"

#include "PrefExtension.h"
#include "PrefGeneral.h"
#include "PrefSegment.h"
#include "PrefView.h"

#include <browse/BrowsePanel.h>
#include <catalog/MessageBox.h>

#include <wx/bookctrl.h>
#include <wx/dcclient.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/treebook.h>
#include <wx/treectrl.h>

#include <set>

PreferencesDialog::PreferencesDialog(wxWindow* parent)
{
    SetSheetStyle(wxPROPSHEET_TREEBOOK);
    Create(parent, wxID_ANY, _("Preferences"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog");
    CreateButtons(wxOK | wxCANCEL);

    wxTreebook* book = wxDynamicCast(GetBookCtrl(), wxTreebook);
    book->AddPage(new PrefGeneral(book), _("General"), false);
    book->AddPage(new PrefView(book), _("View"), false);
    book->AddPage(new PrefExtension(book), _("File Types"), false);
    book->AddPage(new wxPanel(book, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
                  _("Value Range"), false);
    book->AddSubPage(new PrefSegment<ConfigSegmentFileSize>(book), _("File Size"), false);
    book->AddSubPage(new PrefSegment<ConfigSegmentAperture>(book), _("Aperture"), false);
    book->AddSubPage(new PrefSegment<ConfigSegmentIso>(book), _("ISO"), false);
    book->AddSubPage(new PrefSegment<ConfigSegmentShutterSpeed>(book), _("Shutter Speed"), false);
    book->AddSubPage(new PrefSegment<ConfigSegmentExpoComp>(book), _("Exposure Compensation"), false);
    book->AddSubPage(new PrefSegment<ConfigSegmentFocalLength>(book), _("Focal Length"), false);
    book->AddSubPage(new PrefSegment<ConfigSegmentFocalLength35efl>(book), _("Focal Length 35mm"), false);
    for (size_t i = 0; i < book->GetPageCount(); ++i)
        book->ExpandNode(i);

    // GTK draws the focus of its own widgets, but the page tree and the value
    // lists are the toolkit's generic controls: their mark (a dotted line on
    // the current row, lost on the tree's blue, drawn on a list with or
    // without the focus) does not show where the keyboard is. The one with the
    // focus wears a frame in the highlight colour, as the main window's panes
    // do; it is drawn on the windows around it, so the gap between the tree
    // and the page is widened for it.
    book->SetInternalBorder(book->GetInternalBorder() + kPaneFrameWidth);
    m_framed.push_back(book->GetTreeCtrl());
    for (size_t i = 0; i < book->GetPageCount(); ++i)
        if (auto* page = dynamic_cast<PrefPanel*>(book->GetPage(i)))
            if (page->List())
                m_framed.push_back(page->List());
    std::set<wxWindow*> painted;
    for (wxWindow* control : m_framed)
        for (wxWindow* around = control->GetParent(); around; around = around->GetParent()) {
            if (painted.insert(around).second)
                around->Bind(wxEVT_PAINT, &PreferencesDialog::OnFramePaint, this);
            if (around == this)
                break;
        }
    Bind(wxEVT_IDLE, &PreferencesDialog::OnIdle, this);

    LayoutDialog();
    Centre(wxBOTH);
    Bind(wxEVT_BUTTON, &PreferencesDialog::OnOk, this, wxID_OK);
    // The keyboard starts on the page tree, where Up and Down choose a page.
    book->GetTreeCtrl()->SetFocus();
}

void PreferencesDialog::OnOk(wxCommandEvent& event)
{
    wxBookCtrlBase* book = GetBookCtrl();
    // What is still typed in a value field is added, as its Add would; a text
    // that is no value keeps the dialog open, with a word and the field shown.
    for (size_t i = 0; i < book->GetPageCount(); ++i) {
        auto* page = dynamic_cast<PrefPanel*>(book->GetPage(i));
        if (page && !page->AddTyped()) {
            book->SetSelection(i);
            wxTextCtrl* field = page->Field();
            ShowMessageBox(wxString::Format(_("'%s' is not a valid %s value and was not added. Correct it or "
                                              "clear the field."),
                                            field->GetValue(), book->GetPageText(i)),
                           "Message", wxOK | wxCENTRE, this);
            field->SetFocus();
            field->SelectAll();
            return;
        }
    }
    for (size_t i = 0; i < book->GetPageCount(); ++i) {
        if (auto* page = dynamic_cast<PrefPanel*>(book->GetPage(i))) {
            wxLogDebug("%s:%p", "PreferencesDialog::OnOk", static_cast<void*>(page));
            page->Save();
        }
    }
    event.Skip();
}

void PreferencesDialog::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    wxWindow* focus = wxWindow::FindFocus();
    wxWindow* marked = nullptr;
    for (wxWindow* control : m_framed)
        if (control->IsDescendant(focus) && control->IsShownOnScreen())
            marked = control;
    if (marked == m_marked)
        return;
    RefreshFrame(m_marked);
    m_marked = marked;
    RefreshFrame(m_marked);
}

void PreferencesDialog::RefreshFrame(wxWindow* control)
{
    if (!control)
        return;
    const wxRect screen = control->GetScreenRect().Inflate(kPaneFrameWidth);
    for (wxWindow* around = control->GetParent(); around; around = around->GetParent()) {
        around->RefreshRect(wxRect(around->ScreenToClient(screen.GetTopLeft()), screen.GetSize()));
        if (around == this)
            break;
    }
}

void PreferencesDialog::OnFramePaint(wxPaintEvent& event)
{
    auto* around = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!around)
        return;
    wxPaintDC dc(around);
    if (!m_marked || !around->IsDescendant(m_marked) || m_marked == around)
        return;
    wxRect r = m_marked->GetScreenRect();
    r.SetPosition(around->ScreenToClient(r.GetTopLeft()));
    DrawPaneFrame(dc, r);
}
