#pragma once
// The "Keywords" page of the property panel: the selected files' keywords
// with their counts, removal of chosen keywords from every selected file, find
// and replace within them, a typed keyword added to every selected file that
// lacks it, and the recently added (hot) keywords to add again.

#include "PropertyPage.h"

#include <wx/panel.h>

class AutoCompleteCombo;
class wxButton;
class wxKeyEvent;
class wxListCtrl;
class wxUpdateUIEvent;

class PageKeyword : public wxPanel, public PropertyPage {
public:
    PageKeyword(wxWindow* parent, const int64_t* fileId);
    ~PageKeyword() override;

    void DoUpdate() override;
    // The field, Add, the keyword list, Remove, Replace, the hot list, hot Add.
    std::vector<wxWindow*> KeyStops() override;

    // Adds the keyword to every selected file that lacks it (compared with case).
    void AddKeyword(const wxString& keyword);
    // Records the keyword as the newest hot keyword.
    void AddHotKeyword(const wxString& keyword);
    // The replace dialog's callback: the number of selected files whose keywords changed.
    int ReplaceCallback(const wxString& find, const wxString& with, int flags);

    wxListCtrl* GetKeywordList() const { return m_list; }
    wxListCtrl* GetHotList() const { return m_hotList; }
    AutoCompleteCombo* GetKeywordField() const { return m_field; }

private:
    void OnRemove(wxCommandEvent& event);
    void OnReplace(wxCommandEvent& event);
    void OnAdd(wxCommandEvent& event);
    void OnAddHot(wxCommandEvent& event);
    void OnUpdateRemove(wxUpdateUIEvent& event);
    void OnUpdateReplace(wxUpdateUIEvent& event);
    void OnUpdateAdd(wxUpdateUIEvent& event);
    void OnUpdateAddHot(wxUpdateUIEvent& event);
    // Enter in the field adds its keyword, as Add does; Delete on the
    // keyword list removes the selected keywords, as Remove does.
    void OnCharHook(wxKeyEvent& event);

    wxListCtrl* m_list;
    AutoCompleteCombo* m_field;
    wxListCtrl* m_hotList;
    wxButton* m_add;
    wxButton* m_remove;
    wxButton* m_replace;
    wxButton* m_addHot;
};
