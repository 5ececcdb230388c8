/*
 * Builds two radio groups for delimiters and a checkbox. Each group has fixed choices, an "Other"
 * button and a text box. The constructor builds each group and then marks the stored delimiter
 * with Select: a stored value that matches no choice goes into the text box under "Other". Save
 * reads the checked choice or, under "Other", the typed text, replaces unusable values with the
 * defaults, and writes all three settings. The Default button only resets the buttons, and nothing
 * reaches the settings until Save.
 */
#include "PrefGeneral.h"

#include <catalog/Events.h>
#include <catalog/Settings.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

const char* const kDefaultKeywordDelimiter = ":";
const char* const kDefaultExportDelimiter = "|";

using Choices = std::vector<std::pair<wxString, wxString>>;

// Each label is 16 characters: the name padded, then the character quoted.
Choices KeywordChoices()
{
    return {{":", _("Colon        ':'")},     {"|", _("Vertical bar '|'")},  {"/", _("Slash        '/'")},
            {"\\", _("Backslash    '\\'")}, {";", _("Semicolon    ';'")}, {"\t", _("Tab             ")}};
}

Choices ExportChoices()
{
    Choices choices = KeywordChoices();
    // Inserting before the last entry keeps Tab at the end, so the export list is colon, bar,
    // slash, backslash, semicolon, comma, tab.
    choices.insert(choices.end() - 1, {",", _("Comma        ','")});
    return choices;
}

}  // namespace

// wxRB_GROUP on the first button starts a new radio group, and later buttons made with style 0,
// including "Other", join it, so checking one unchecks the rest.
PrefGeneral::RadioDatum::RadioDatum(const wxString& value_, const wxString& label_, wxWindow* parent,
                                    bool firstOfGroup)
    : value(value_), label(label_),
      radio(new wxRadioButton(parent, wxID_ANY, label_, wxDefaultPosition, wxDefaultSize,
                              firstOfGroup ? wxRB_GROUP : 0, wxDefaultValidator, "radioButton"))
{
}

PrefGeneral::RadioDatum::~RadioDatum() = default;

PrefGeneral::PrefGeneral(wxWindow* parent) : PrefPanel(parent)
{
    wxBoxSizer* page = new wxBoxSizer(wxVERTICAL);
    page->Add(BuildGroup(_("Hierarchical keyword delimiter"), KeywordChoices(), m_keywordData, m_keywordOther,
                         m_keywordOtherText, true),
              0, wxEXPAND | wxALL, 2);
    Select(m_keywordData, m_keywordOther, m_keywordOtherText,
           ReadConfigString(KEY_KEYWORD_DELIMITER, kDefaultKeywordDelimiter));
    page->Add(BuildGroup(_("File export delimiter"), ExportChoices(), m_exportData, m_exportOther, m_exportOtherText,
                         false),
              0, wxEXPAND | wxALL, 2);
    Select(m_exportData, m_exportOther, m_exportOtherText,
           ReadConfigString(KEY_EXPORT_DELIMITER, kDefaultExportDelimiter));

    m_picasa = new wxCheckBox(this, wxID_ANY, _("Import keywords from Picasa"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "check");
    m_picasa->SetValue(ReadConfigBool(KEY_PICASA_ENABLE, true));
    page->Add(m_picasa, 0, wxALL, 5);
    page->Add(new wxButton(this, ID_PREF_DEFAULT, _("Default"), wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "button"),
              0, wxALL, 2);
    SetSizer(page);

    Bind(wxEVT_BUTTON, &PrefGeneral::OnDefault, this, ID_PREF_DEFAULT);
    m_keywordOtherText->Bind(wxEVT_UPDATE_UI, &PrefGeneral::OnUpdateKeywordOther, this);
    m_exportOtherText->Bind(wxEVT_UPDATE_UI, &PrefGeneral::OnUpdateExportOther, this);
}

PrefGeneral::~PrefGeneral() = default;

wxStaticBoxSizer* PrefGeneral::BuildGroup(const wxString& title, const Choices& choices, RadioData& data,
                                          wxRadioButton*& other, wxTextCtrl*& otherText, bool withNote)
{
    wxStaticBoxSizer* box = new wxStaticBoxSizer(wxVERTICAL, this, title);
    wxWindow* parent = box->GetStaticBox();
    for (const auto& choice : choices) {
        // data.empty() is true only for the group's first choice, so exactly that button starts
        // the group.
        data.push_back(std::make_unique<RadioDatum>(choice.first, choice.second, parent, data.empty()));
        box->Add(data.back()->radio, 0, wxEXPAND | wxALL, 2);
    }
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    other = new wxRadioButton(parent, wxID_ANY, _("Other"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                              "radioButton");
    row->Add(other, 0, wxEXPAND | wxALL, 2);
    // Select replaces this text in both of its branches, right after the group is built.
    otherText = new wxTextCtrl(parent, wxID_ANY, "12345", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                               "text");
    row->Add(otherText, 1, wxEXPAND | wxALL, 2);
    if (withNote)
        row->Add(new wxStaticText(parent, wxID_ANY, _("Do not use ','")), 0, wxEXPAND | wxALL, 2);
    box->Add(row, 0, wxEXPAND);
    return box;
}

// A stored "#" matches no choice, so "Other" is checked and the text box shows "#". ChangeValue
// sets the text without sending a text-changed event.
void PrefGeneral::Select(const RadioData& data, wxRadioButton* other, wxTextCtrl* otherText, const wxString& stored)
{
    for (const auto& datum : data) {
        if (datum->value == stored) {
            datum->radio->SetValue(true);
            otherText->ChangeValue(wxEmptyString);
            return;
        }
    }
    other->SetValue(true);
    otherText->ChangeValue(stored);
}

// A false result means "Other" or no button is checked, and the caller then falls back to the text
// box.
bool PrefGeneral::Chosen(const RadioData& data, wxString& value)
{
    for (const auto& datum : data) {
        if (datum->radio->GetValue()) {
            value = datum->value;
            return true;
        }
    }
    value.clear();
    return false;
}

void PrefGeneral::OnDefault(wxCommandEvent&)
{
    // Checking the default button unchecks the rest of its group, "Other" included, but leaves the
    // typed text in place.
    for (const auto& datum : m_keywordData)
        if (datum->value == kDefaultKeywordDelimiter)
            datum->radio->SetValue(true);
    for (const auto& datum : m_exportData)
        if (datum->value == kDefaultExportDelimiter)
            datum->radio->SetValue(true);
    m_picasa->SetValue(true);
}

// The text box is editable only while its group's "Other" button is checked.
void PrefGeneral::OnUpdateKeywordOther(wxUpdateUIEvent& event) { event.Enable(m_keywordOther->GetValue()); }

void PrefGeneral::OnUpdateExportOther(wxUpdateUIEvent& event) { event.Enable(m_exportOther->GetValue()); }

void PrefGeneral::Save()
{
    wxString keyword;
    if (!Chosen(m_keywordData, keyword))
        keyword = m_keywordOtherText->GetValue();
    if (keyword.empty()) {
        keyword = kDefaultKeywordDelimiter;
    } else {
        // One character; ',' separates the keywords themselves.
        keyword.Truncate(1);
        if (keyword == ",")
            keyword = kDefaultKeywordDelimiter;
    }
    WriteConfigString(KEY_KEYWORD_DELIMITER, keyword);

    wxString exportDelimiter;
    if (!Chosen(m_exportData, exportDelimiter))
        exportDelimiter = m_exportOtherText->GetValue();
    // The export delimiter is not truncated, so a typed "||" is saved as it is, and only an empty
    // value falls back to '|'.
    if (exportDelimiter.empty())
        exportDelimiter = kDefaultExportDelimiter;
    WriteConfigString(KEY_EXPORT_DELIMITER, exportDelimiter);

    WriteConfigBool(KEY_PICASA_ENABLE, m_picasa->GetValue());
}
