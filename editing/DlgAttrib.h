#pragma once
// The small windows of the attribute actions: the value ranking popup, the
// text edit, the date and time edit, and find and replace.

#include "ValueCount.h"

#include <metadata/PropertyValue.h>

#include <wx/dialog.h>
#include <wx/popupwin.h>
#include <wx/string.h>
#include <wx/weakref.h>

class wxCheckBox;
class wxDatePickerCtrl;
class wxListCtrl;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;
class wxTimePickerCtrl;
class wxKeyEvent;
class wxUpdateUIEvent;

// Setting that keeps the width of the popup's value column.
extern const char* const KEY_EXPAND_VALUE_WIDTH;

// Lists values with their counts; destroys itself when dismissed, by a
// click elsewhere or by Escape, and gives the focus back where it was.
class PopupAttribExpand : public wxPopupTransientWindow {
public:
    // more: one more value exists than the rows given; a "..." row shows it.
    PopupAttribExpand(wxWindow* parent, const ValueCounts& rows, bool more);
    ~PopupAttribExpand() override;

    void Popup(wxWindow* focus = nullptr) override;

    wxListCtrl* GetList() const { return m_list; }
    const ValueCounts& GetRows() const { return m_rows; }

protected:
    void OnDismiss() override;

private:
    void OnCharHook(wxKeyEvent& event);
    void StopTakingKeys();

    wxListCtrl* m_list;
    ValueCounts m_rows;
    // The keys stay with the window that had the focus, so Escape is taken
    // from its top-level window.
    wxWeakRef<wxWindow> m_keyWindow;
    wxWeakRef<wxWindow> m_focusBefore;
};

// Asks for one line of text. With the type id of a field, OK refuses text
// that the field's tags cannot store and tells why in the dialog.
class DlgAttribEditText : public wxDialog {
public:
    explicit DlgAttribEditText(wxWindow* parent, int typeId = -1);

    // The text entered, after OK.
    const wxString& GetText() const { return m_result; }
    wxTextCtrl* GetTextCtrl() const { return m_text; }
    // Why OK was refused; hidden while it was not.
    wxStaticText* GetRefusal() const { return m_refusal; }

private:
    void OnOk(wxCommandEvent& event);

    int m_typeId;
    wxTextCtrl* m_text;
    wxStaticText* m_refusal;
    wxString m_result;
};

// Asks for a shift of a date (days and a time span, forward or backward) or
// for a fixed date and time.
class DlgAttribEditTime : public wxDialog {
public:
    DlgAttribEditTime(const wxString& fieldName, wxWindow* parent);

    // The edit built by OK (before OK: a shift by nothing).
    ChangeTime GetChangeTime() const { return m_change; }

    wxRadioButton* GetShiftRadio() const { return m_shift; }
    wxRadioButton* GetSetRadio() const { return m_set; }
    wxRadioButton* GetForwardRadio() const { return m_forward; }
    wxRadioButton* GetBackwardRadio() const { return m_backward; }
    wxSpinCtrl* GetDaysCtrl() const { return m_days; }
    wxTimePickerCtrl* GetShiftTimeCtrl() const { return m_shiftTime; }
    wxDatePickerCtrl* GetDateCtrl() const { return m_date; }
    wxTimePickerCtrl* GetSetTimeCtrl() const { return m_setTime; }

private:
    void OnOk(wxCommandEvent& event);
    void OnUpdateShiftControls(wxUpdateUIEvent& event);
    void OnUpdateSetControls(wxUpdateUIEvent& event);

    wxRadioButton* m_shift;
    wxRadioButton* m_set;
    wxRadioButton* m_forward;
    wxRadioButton* m_backward;
    wxSpinCtrl* m_days;
    wxTimePickerCtrl* m_shiftTime;
    wxDatePickerCtrl* m_date;
    wxTimePickerCtrl* m_setTime;
    ChangeTime m_change;
};

// Find and replace: each Replace press calls the function once and shows its
// count; the dialog stays open until Cancel.
class DlgReplaceString : public wxDialog {
public:
    DlgReplaceString(wxWindow* parent, const wxString& title, const wxString& find, ReplaceFunction replace);
    ~DlgReplaceString() override;

    // The option bits of the check boxes.
    int GetFlags() const;

    wxTextCtrl* GetFindCtrl() const { return m_findCtrl; }
    wxTextCtrl* GetWithCtrl() const { return m_withCtrl; }
    wxCheckBox* GetMatchCase() const { return m_matchCase; }
    wxCheckBox* GetWholeWord() const { return m_wholeWord; }
    wxCheckBox* GetWildcards() const { return m_wildcards; }
    wxCheckBox* GetRegex() const { return m_regex; }
    wxStaticText* GetStatus() const { return m_status; }

private:
    void ShowStatus(const wxString& text, bool failure);
    void OnUpdateReplace(wxUpdateUIEvent& event);
    void OnCheckWildcards(wxCommandEvent& event);
    void OnCheckRegex(wxCommandEvent& event);
    void OnReplace(wxCommandEvent& event);

    wxString m_find;
    wxString m_with;
    wxTextCtrl* m_findCtrl;
    wxTextCtrl* m_withCtrl;
    wxCheckBox* m_matchCase;
    wxCheckBox* m_wholeWord;
    wxCheckBox* m_wildcards;
    wxCheckBox* m_regex;
    wxStaticText* m_status;
    ReplaceFunction m_replace;
};
