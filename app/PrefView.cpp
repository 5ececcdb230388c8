/*
 * Shows the date/time formats as a single group of radio buttons, selects the stored one and
 * writes the selected one back on Save. Each RadioDatum pairs a format string with its button,
 * whose label is the current time written in that format.
 */
#include "PrefView.h"

#include <catalog/Settings.h>

#include <wx/datetime.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

// The label is formatted once at construction, so it keeps the time at which the dialog opened.
PrefView::RadioDatum::RadioDatum(bool firstOfGroup, const wxString& value_, wxWindow* parent)
    : value(value_),
      radio(new wxRadioButton(parent, wxID_ANY, wxDateTime::Now().Format(value_), wxDefaultPosition, wxDefaultSize,
                              firstOfGroup ? wxRB_GROUP : 0, wxDefaultValidator, "radioButton"))
{
}

PrefView::RadioDatum::~RadioDatum() = default;

PrefView::PrefView(wxWindow* parent) : PrefPanel(parent)
{
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, this, _("Date/Time format"));
    for (const char* format : {"%c", "%x %a %X", DEFAULT_DATETIME_FORMAT}) {
        // m_data.empty() is true only for the first format, so the three buttons form one group.
        m_data.push_back(std::make_unique<RadioDatum>(m_data.empty(), format, box->GetStaticBox()));
        box->Add(m_data.back()->radio, 0, wxEXPAND | wxALL, 2);
    }
    SetSizer(box);

    const wxString stored = ReadConfigString(KEY_DATETIME_FORMAT, DEFAULT_DATETIME_FORMAT);
    // A stored format that matches none of the choices leaves the first one, "%c", selected.
    RadioDatum* chosen = m_data.front().get();
    for (const auto& datum : m_data)
        if (datum->value == stored)
            chosen = datum.get();
    chosen->radio->SetValue(true);
}

PrefView::~PrefView() = default;

void PrefView::Save()
{
    // The first checked button is written; when none is checked, nothing is written.
    for (const auto& datum : m_data) {
        if (datum->radio->GetValue()) {
            WriteConfigString(KEY_DATETIME_FORMAT, datum->value);
            return;
        }
    }
}
