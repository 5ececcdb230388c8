/*
 * Holds the windows an attribute row opens. A transient popup lists a field's most frequent values
 * with their counts and closes on a click elsewhere or on Escape. A text dialog refuses input that
 * Properties::RefuseText objects to, and a date dialog builds a ChangeTime that either shifts or
 * sets. A find-and-replace dialog runs passes through a callback and reports each result. The
 * popup's value column width persists in the configuration; the replace dialog's rectangle is kept
 * in file-level variables only for the current run.
 */
#include "DlgAttrib.h"

#include <catalog/Settings.h>
#include <catalog/SqlFunctions.h>
#include <catalog/Utils.h>
#include <metadata/Properties.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <algorithm>

// Read when a popup is built (default 80) and written back when it is destroyed.
const char* const KEY_EXPAND_VALUE_WIDTH = "/unconfigurable/last/placement/attrib/expand/width";

// ---------------------------------------------------------------- PopupAttribExpand

PopupAttribExpand::PopupAttribExpand(wxWindow* parent, const ValueCounts& rows, bool more)
    : wxPopupTransientWindow(parent, wxBORDER_NONE), m_rows(rows)
{
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    m_list = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_THEME);
    // The stored width is read as a long and narrowed to the int that the column takes.
    m_list->InsertColumn(0, _("Value"), wxLIST_FORMAT_LEFT,
                         static_cast<int>(ReadConfigLong(KEY_EXPAND_VALUE_WIDTH, 80)));
    m_list->InsertColumn(1, _("Count"), wxLIST_FORMAT_LEFT);
    long index = 0;
    for (const ValueCount& row : m_rows) {
        m_list->InsertItem(index, row.text);
        m_list->SetItem(index, 1, wxString::Format("%d", row.count));
        ++index;
    }
    // Set when the caller fetched more values than it passes in; a '...' row in both columns marks
    // the rest.
    if (more) {
        m_list->InsertItem(index, "...");
        m_list->SetItem(index, 1, "...");
    }
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(m_list, 1, wxEXPAND);
    panel->SetSizerAndFit(panelSizer);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(sizer);
    // The caller chooses the size; the fitted one is no lower bound.
    SetMinSize(wxDefaultSize);
}

PopupAttribExpand::~PopupAttribExpand()
{
    // The hook on the top-level window must go before this object does, or a later key would call
    // into a deleted popup.
    StopTakingKeys();
    // A column the user widened stays wide next time.
    WriteConfigLong(KEY_EXPAND_VALUE_WIDTH, m_list->GetColumnWidth(0));
    wxLogDebug("PopupAttribExpand::~PopupAttribExpand");
}

void PopupAttribExpand::Popup(wxWindow* focus)
{
    // Remembered so that Escape can hand the focus back after the popup closes.
    m_focusBefore = wxWindow::FindFocus();
    // Keys go to the window that has the focus, not to the popup, so Escape is caught on that
    // window's top-level parent. Without a focused window, the parent's top-level window is used
    // instead.
    wxWindow* keys = m_focusBefore ? wxGetTopLevelParent(m_focusBefore) : nullptr;
    if (!keys && GetParent())
        keys = wxGetTopLevelParent(GetParent());
    // The m_keyWindow check keeps a second Popup call from binding the hook twice.
    if (keys && !m_keyWindow) {
        m_keyWindow = keys;
        keys->Bind(wxEVT_CHAR_HOOK, &PopupAttribExpand::OnCharHook, this);
    }
    // Keys that do reach the popup (its list) too.
    Bind(wxEVT_CHAR_HOOK, &PopupAttribExpand::OnCharHook, this);
    wxPopupTransientWindow::Popup(focus);
}

void PopupAttribExpand::OnCharHook(wxKeyEvent& event)
{
    // Other keys, and an Escape that arrives while hiding or being deleted, go on to their usual
    // handlers.
    if (event.GetKeyCode() != WXK_ESCAPE || !IsShown() || IsBeingDeleted()) {
        event.Skip();
        return;
    }
    // A click elsewhere puts the focus where it clicked; Escape puts it back.
    wxWeakRef<wxWindow> back = m_focusBefore;
    // Dismissal runs OnDismiss, which destroys the popup; the weak reference copied just before it
    // is all that is used afterwards, and it empties if that window was deleted.
    DismissAndNotify();
    // Focus goes back only to a window that can still take it.
    if (back && back->IsShownOnScreen() && back->IsEnabled())
        back->SetFocus();
}

void PopupAttribExpand::StopTakingKeys()
{
    if (m_keyWindow)
        m_keyWindow->Unbind(wxEVT_CHAR_HOOK, &PopupAttribExpand::OnCharHook, this);
    // Clearing the pointer makes the second call, from the destructor after OnDismiss, do nothing.
    m_keyWindow = nullptr;
}

void PopupAttribExpand::OnDismiss()
{
    StopTakingKeys();
    // The popup owns itself: the code that opened it never deletes it.
    Destroy();
}

// ---------------------------------------------------------------- DlgAttribEditText

DlgAttribEditText::DlgAttribEditText(wxWindow* parent, int typeId)
    : wxDialog(parent, wxID_ANY, _("Edit"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_typeId(typeId)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_text = new wxTextCtrl(this, wxID_ANY);
    sizer->Add(m_text, 1, wxEXPAND | wxALL, 5);
    // The refusal line stays hidden until OnOk has a reason to show, so a fresh dialog has no
    // blank gap.
    m_refusal = new wxStaticText(this, wxID_ANY, wxString());
    m_refusal->SetForegroundColour(*wxRED);
    m_refusal->Hide();
    sizer->Add(m_refusal, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    sizer->Add(new wxStaticLine(this), 0, wxEXPAND);
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);
    SetSizerAndFit(sizer);
    Centre();
    m_text->SetFocus();
    // Bound on the dialog, so the check runs before the default OK handling closes it.
    Bind(wxEVT_BUTTON, &DlgAttribEditText::OnOk, this, wxID_OK);
}

void DlgAttribEditText::OnOk(wxCommandEvent& event)
{
    const wxString text = m_text->GetValue();
    // A negative type id skips the check; any non-empty reason blocks the text.
    const wxString refusal = m_typeId >= 0 ? Properties::RefuseText(m_typeId, text) : wxString();
    if (!refusal.empty()) {
        // The dialog stays open with the text, for the user to mend.
        m_refusal->SetLabel(refusal);
        // Wraps at the text field's width, but never narrower than 300 DIP, so a short field does
        // not stack the reason word by word.
        m_refusal->Wrap(std::max(m_text->GetSize().GetWidth(), FromDIP(300)));
        m_refusal->Show();
        // Grows the dialog to fit the line that has just appeared.
        GetSizer()->SetSizeHints(this);
        m_text->SetFocus();
        return;
    }
    m_result = text;
    // Skipping lets the default handler end the modal loop with wxID_OK; only an accepted text
    // reaches here.
    event.Skip();
}

// ---------------------------------------------------------------- DlgAttribEditTime

DlgAttribEditTime::DlgAttribEditTime(const wxString& fieldName, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, _("Set ") + fieldName, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_change(0, true, 0, 0, 0)
{
    // Pixel spacing: border around each control, indent for the nested choices, gap between the
    // day and time pairs.
    const int border = 5, indent = 12, gap = 6;
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    // A radio group is the run of buttons created after its first one, so the
    // two top-level choices are created before the direction pair.
    m_shift = new wxRadioButton(this, wxID_ANY, _("Shift date and time"), wxDefaultPosition, wxDefaultSize,
                                wxRB_GROUP);
    // Created straight after m_shift with no group flag, so it shares that group: choosing one
    // unchecks the other.
    m_set = new wxRadioButton(this, wxID_ANY, _("Set as following"));
    m_shift->SetValue(true);
    sizer->Add(m_shift, 0, wxALL, border);

    auto* direction = new wxBoxSizer(wxHORIZONTAL);
    direction->AddSpacer(indent);
    // wxRB_GROUP starts a separate group, so choosing a direction leaves the Shift or Set choice
    // alone.
    m_forward = new wxRadioButton(this, wxID_ANY, _("Forward"), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_forward->SetValue(true);
    m_backward = new wxRadioButton(this, wxID_ANY, _("Backward"));
    direction->Add(m_forward, 0, wxALL, border);
    direction->Add(m_backward, 0, wxALL, border);
    sizer->Add(direction);

    auto* span = new wxBoxSizer(wxHORIZONTAL);
    span->AddSpacer(indent);
    auto* daysLabel = new wxStaticText(this, wxID_ANY, _("Days"));
    m_days = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxSP_ARROW_KEYS, 0, 999, 0);
    auto* shiftTimeLabel = new wxStaticText(this, wxID_ANY, _("Time"));
    m_shiftTime = new wxTimePickerCtrl(this, wxID_ANY);
    // The shift's time part starts at zero, so OK with only days entered moves by whole days.
    m_shiftTime->SetTime(0, 0, 0);
    span->Add(daysLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
    span->Add(m_days, 0, wxALL, border);
    span->AddSpacer(gap);
    span->Add(shiftTimeLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
    span->Add(m_shiftTime, 0, wxALL, border);
    sizer->Add(span);

    sizer->AddSpacer(indent);

    sizer->Add(m_set, 0, wxALL, border);

    // The fixed date and time start at the current moment.
    const wxDateTime now = wxDateTime::Now();
    auto* fixed = new wxBoxSizer(wxHORIZONTAL);
    fixed->AddSpacer(indent);
    auto* dateLabel = new wxStaticText(this, wxID_ANY, _("Date"));
    m_date = new wxDatePickerCtrl(this, wxID_ANY, now, wxDefaultPosition, wxDefaultSize,
                                  wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    auto* setTimeLabel = new wxStaticText(this, wxID_ANY, _("Time"));
    m_setTime = new wxTimePickerCtrl(this, wxID_ANY, now);
    fixed->Add(dateLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
    fixed->Add(m_date, 0, wxALL, border);
    fixed->AddSpacer(gap);
    fixed->Add(setTimeLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
    fixed->Add(m_setTime, 0, wxALL, border);
    sizer->Add(fixed);

    sizer->Add(new wxStaticLine(this), 0, wxEXPAND);
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, border);
    SetSizerAndFit(sizer);
    Centre();
    // m_set was created second for its radio group, which would also put it second in tab order;
    // moving it after the shift controls makes Tab follow the layout.
    m_set->MoveAfterInTabOrder(m_shiftTime);
    // Shift is the preselected choice, so the cursor starts in its first field.
    m_days->SetFocus();

    // Each control of a choice is greyed out while the other choice is selected.
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_forward, m_backward, daysLabel, m_days, shiftTimeLabel,
                                                        m_shiftTime})
        w->Bind(wxEVT_UPDATE_UI, &DlgAttribEditTime::OnUpdateShiftControls, this);
    for (wxWindow* w : std::initializer_list<wxWindow*>{dateLabel, m_date, setTimeLabel, m_setTime})
        w->Bind(wxEVT_UPDATE_UI, &DlgAttribEditTime::OnUpdateSetControls, this);
    Bind(wxEVT_BUTTON, &DlgAttribEditTime::OnOk, this, wxID_OK);
}

void DlgAttribEditTime::OnUpdateShiftControls(wxUpdateUIEvent& event) { event.Enable(m_shift->GetValue()); }

void DlgAttribEditTime::OnUpdateSetControls(wxUpdateUIEvent& event) { event.Enable(m_set->GetValue()); }

void DlgAttribEditTime::OnOk(wxCommandEvent& event)
{
    int hour = 0, minute = 0, second = 0;
    if (m_shift->GetValue()) {
        m_shiftTime->GetTime(&hour, &minute, &second);
        // For example, 2 days Backward with a time of 01:30:00 gives ChangeTime(2, false, 1, 30,
        // 0).
        m_change = ChangeTime(m_days->GetValue(), m_forward->GetValue(), hour, minute, second);
    } else {
        // The calendar date of one picker with the clock of the other, built
        // from parts so no day of the old month can leak in.
        const wxDateTime day = m_date->GetValue();
        m_setTime->GetTime(&hour, &minute, &second);
        // wxDateTime months count from zero, so March is 2 here and 3 in the call.
        m_change = ChangeTime::SetTo(day.GetYear(), day.GetMonth() + 1, day.GetDay(), hour, minute, second);
    }
    // Skipping lets the default handler close the dialog with wxID_OK.
    event.Skip();
}

// ---------------------------------------------------------------- DlgReplaceString

namespace {

// Where the last replace dialog was closed, for the next one of this run.
int g_replaceX = 0, g_replaceY = 0, g_replaceWidth = 0, g_replaceHeight = 0;

}  // namespace

DlgReplaceString::DlgReplaceString(wxWindow* parent, const wxString& title, const wxString& find,
                                   ReplaceFunction replace)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_find(find),
      m_replace(std::move(replace))
{
    const int border = 5;
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    // Two columns, label and field; column 1 grows, so the fields widen with the dialog.
    auto* grid = new wxFlexGridSizer(2, 1, 1);
    grid->AddGrowableCol(1);
    m_findCtrl = new wxTextCtrl(this, wxID_ANY, m_find);
    m_withCtrl = new wxTextCtrl(this, wxID_ANY, m_with);
    // Room for a phrase: the fitted dialog would otherwise give the fields a word's width.
    for (wxTextCtrl* text : {m_findCtrl, m_withCtrl})
        text->SetMinSize(wxSize(FromDIP(240), -1));
    grid->Add(new wxStaticText(this, wxID_ANY, _("Find:")), 0, wxALL, border);
    grid->Add(m_findCtrl, 0, wxEXPAND | wxALL, border);
    grid->Add(new wxStaticText(this, wxID_ANY, _("Replace With:")), 0, wxALL, border);
    grid->Add(m_withCtrl, 0, wxEXPAND | wxALL, border);
    sizer->Add(grid, 0, wxEXPAND);

    auto* options = new wxBoxSizer(wxVERTICAL);
    m_matchCase = new wxCheckBox(this, wxID_ANY, _("&Match case"));
    m_wholeWord = new wxCheckBox(this, wxID_ANY, _("Match &whole word"));
    m_wildcards = new wxCheckBox(this, wxID_ANY, _("&Use wildcards ('*' and '?')"));
    m_regex = new wxCheckBox(this, wxID_ANY, _("Use regular &expressions"));
    // Matching is case-sensitive until the user unchecks the box.
    m_matchCase->SetValue(true);
    for (wxCheckBox* box : {m_matchCase, m_wholeWord, m_wildcards, m_regex})
        options->Add(box, 0, wxEXPAND | wxALL, border);
    sizer->Add(options, 0, wxALIGN_RIGHT | wxALL, border);

    sizer->Add(new wxStaticLine(this), 0, wxEXPAND);
    m_status = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    sizer->Add(m_status, 0, wxEXPAND | wxALL, border);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* replaceButton = new wxButton(this, wxID_REPLACE, _("&Replace"));
    // Enter in either text field runs a pass, as a click does.
    replaceButton->SetDefault();
    buttons->Add(replaceButton, 0, wxALL, border);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel")), 0, wxALL, border);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, border);

    SetSizer(sizer);
    // A dialog opened again in the same run starts where the last one closed; the first one
    // centres on the screen.
    if (g_replaceWidth >= 1 && g_replaceHeight >= 1)
        SetSize(g_replaceX, g_replaceY, g_replaceWidth, g_replaceHeight);
    else
        CentreOnScreen();
    // Fit sizes the dialog to its content after the position is chosen.
    Fit();
    m_findCtrl->SetFocus();

    // Replace stays disabled while the find field is empty.
    Bind(wxEVT_UPDATE_UI, &DlgReplaceString::OnUpdateReplace, this, wxID_REPLACE);
    // Wildcards and regular expressions exclude each other; each handler unchecks the other box.
    m_wildcards->Bind(wxEVT_CHECKBOX, &DlgReplaceString::OnCheckWildcards, this);
    m_regex->Bind(wxEVT_CHECKBOX, &DlgReplaceString::OnCheckRegex, this);
    Bind(wxEVT_BUTTON, &DlgReplaceString::OnReplace, this, wxID_REPLACE);
}

// The rectangle survives only for the current run; nothing is written to the configuration.
DlgReplaceString::~DlgReplaceString()
{
    const wxRect r = GetRect();
    g_replaceX = r.x;
    g_replaceY = r.y;
    g_replaceWidth = r.width;
    g_replaceHeight = r.height;
}

int DlgReplaceString::GetFlags() const
{
    // One bit per box: case 1, whole word 2, wildcards 4, regex 8. For example, Match case with
    // regular expressions gives 1 | 8 = 9, which the callback receives as is.
    return (m_matchCase->GetValue() ? 1 : 0) | (m_wholeWord->GetValue() ? 2 : 0) | (m_wildcards->GetValue() ? 4 : 0) |
           (m_regex->GetValue() ? 8 : 0);
}

void DlgReplaceString::OnUpdateReplace(wxUpdateUIEvent& event) { event.Enable(!m_findCtrl->IsEmpty()); }

void DlgReplaceString::OnCheckWildcards(wxCommandEvent&)
{
    // At most one pattern mode stays checked: checking wildcards drops the regex.
    if (m_wildcards->GetValue() && m_regex->GetValue())
        m_regex->SetValue(false);
}

void DlgReplaceString::OnCheckRegex(wxCommandEvent&)
{
    // Checking the regex drops wildcards, the mirror of OnCheckWildcards.
    if (m_regex->GetValue() && m_wildcards->GetValue())
        m_wildcards->SetValue(false);
}

void DlgReplaceString::ShowStatus(const wxString& text, bool failure)
{
    // wxNullColour returns the label to the theme's default colour after an earlier failure.
    m_status->SetForegroundColour(failure ? *wxRED : wxNullColour);
    m_status->SetLabel(text);
    // A long reason takes more lines, never a wider dialog.
    m_status->Wrap(GetClientSize().GetWidth() - FromDIP(10));
    Layout();
    // Layout places the wrapped lines and Fit then grows the dialog's height to show them.
    Fit();
}

void DlgReplaceString::OnReplace(wxCommandEvent&)
{
    // Nothing to find, nothing to do (the button is disabled then).
    if (m_findCtrl->IsEmpty())
        return;
    // Kept in members, so the values of the last pass remain after the dialog's fields change.
    m_find = m_findCtrl->GetValue();
    m_with = m_withCtrl->GetValue();
    const int flags = GetFlags();
    // Checked before any file is touched: a pattern that cannot compile is
    // the user's to mend, not a result of zero.
    const std::string fault = ReplacePatternFault(ToUtf8(m_find), flags);
    if (!fault.empty()) {
        ShowStatus(wxString::Format(_("The pattern is not a valid regular expression: %s."), FromUtf8(fault)), true);
        return;
    }
    // Without a callback a pass counts as zero. The dialog stays open, so each click runs another
    // pass and replaces the status line.
    const int n = m_replace ? m_replace(m_find, m_with, flags) : 0;
    ShowStatus(wxString::Format(_("%d occurrences replaced"), n), false);
}
