#pragma once
// The "File Types" page: the file-name patterns of the files the catalog reads.
#include "PrefPanel.h"

#include <set>

class PrefExtension : public PrefPanel {
public:
    explicit PrefExtension(wxWindow* parent);
    ~PrefExtension() override;
    void Save() override;

private:
    wxArrayString PatternList() const;
    void Refill();
    void Fill(const wxString& joined);
    wxString TypedPattern() const;
    void OnUpdateDelete(wxUpdateUIEvent& event);
    void OnUpdateAdd(wxUpdateUIEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnAdd(wxCommandEvent& event);
    void OnDefault(wxCommandEvent& event);

    std::set<wxString> m_patterns;
    wxListCtrl* m_list;
    wxTextCtrl* m_text;
};
