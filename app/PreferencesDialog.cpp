#include "PreferencesDialog.h"

#include "PrefExtension.h"
#include "PrefGeneral.h"
#include "PrefSegment.h"
#include "PrefView.h"

#include <wx/bookctrl.h>
#include <wx/log.h>
#include <wx/treebook.h>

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

    LayoutDialog();
    Centre(wxBOTH);
    Bind(wxEVT_BUTTON, &PreferencesDialog::OnOk, this, wxID_OK);
}

void PreferencesDialog::OnOk(wxCommandEvent& event)
{
    wxBookCtrlBase* book = GetBookCtrl();
    for (size_t i = 0; i < book->GetPageCount(); ++i) {
        if (auto* page = dynamic_cast<PrefPanel*>(book->GetPage(i))) {
            wxLogDebug("%s:%p", "PreferencesDialog::OnOk", static_cast<void*>(page));
            page->Save();
        }
    }
    event.Skip();
}
