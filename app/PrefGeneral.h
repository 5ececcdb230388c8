#pragma once
// The "General" page: the keyword and export delimiters and the Picasa switch.
#include "PrefPanel.h"

#include <wx/dynarray.h>

#include <memory>
#include <vector>

class wxCheckBox;
class wxRadioButton;
class wxStaticBoxSizer;

class PrefGeneral : public PrefPanel {
public:
    // One delimiter choice of a group.
    class RadioDatum {
    public:
        RadioDatum(const wxString& value_, const wxString& label_, wxWindow* parent, bool firstOfGroup);
        virtual ~RadioDatum();
        wxString value;
        wxString label;
        wxRadioButton* radio;  // owned by its parent window
    };
    using RadioData = std::vector<std::unique_ptr<RadioDatum>>;

    explicit PrefGeneral(wxWindow* parent);
    ~PrefGeneral() override;
    void Save() override;

private:
    // A box with the choices, then its "Other" row; selects the stored value.
    wxStaticBoxSizer* BuildGroup(const wxString& title, const std::vector<std::pair<wxString, wxString>>& choices,
                                 RadioData& data, wxRadioButton*& other, wxTextCtrl*& otherText, bool withNote);
    static void Select(const RadioData& data, wxRadioButton* other, wxTextCtrl* otherText, const wxString& stored);
    // The value of the first selected choice; empty and false when none is.
    static bool Chosen(const RadioData& data, wxString& value);
    void OnDefault(wxCommandEvent& event);
    void OnUpdateKeywordOther(wxUpdateUIEvent& event);
    void OnUpdateExportOther(wxUpdateUIEvent& event);

    RadioData m_keywordData;
    wxRadioButton* m_keywordOther;
    wxTextCtrl* m_keywordOtherText;
    RadioData m_exportData;
    wxRadioButton* m_exportOther;
    wxTextCtrl* m_exportOtherText;
    wxCheckBox* m_picasa;
};
