#pragma once
// A tool of a tool bar that the keyboard reaches: the toolkit's tools take no
// focus. It draws its icon flat as a tool does, pressed while checked, with a
// frame in the highlight colour while it has the focus; a click, Space or
// Enter sends the tool bar the tool's click (wxEVT_TOOL with its id, its
// checked state as the integer), and its update-UI events check and enable
// it as they would the tool.
#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/toolbar.h>

// For a control about to grey out: while it has the focus, the focus first
// goes on to the next control. GTK would drop it, and the keys that follow
// would reach no window (or a page tree's type-ahead, as the dialog gives it
// the focus back).
void HandOnFocusBeforeGreying(wxWindow* control, bool enable);

// A tool bar whose controls hand the focus on as they grey out: the toolkit
// greys a control tool by its item, before the control's own update-UI.
class KeyToolBar : public wxToolBar {
public:
    using wxToolBar::wxToolBar;

protected:
    void DoEnableTool(wxToolBarToolBase* tool, bool enable) override;
};

class ToolButton : public wxControl {
public:
    enum Kind { kNormal, kRadio };

    // A radio button is checked by its click and unchecked by the update-UI
    // rule only, as a radio tool of a group of its own.
    ToolButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxString& help, Kind kind = kNormal);

    bool IsChecked() const { return m_checked; }
    void SetChecked(bool checked);
    // What a click does, also for Space and Enter.
    void Click();

    bool Enable(bool enable = true) override;
    bool AcceptsFocusFromKeyboard() const override { return IsEnabled(); }

protected:
    wxSize DoGetBestSize() const override;
    void DoUpdateWindowUI(wxUpdateUIEvent& event) override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);

    wxBitmap m_bitmap;
    wxBitmap m_disabled;
    Kind m_kind;
    bool m_checked = false;
    bool m_hover = false;
    bool m_pressed = false;
};

// Holds one control of a tool bar (a slider, whose own focus mark the
// toolkit draws faintly) and frames it in the highlight colour while it
// has the focus, as a ToolButton is framed. Create the control with the
// frame as its parent, then Hold it.
class ToolFocusFrame : public wxControl {
public:
    explicit ToolFocusFrame(wxWindow* parent);
    void Hold(wxWindow* control);
    bool AcceptsFocus() const override { return false; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnChildFocus(wxFocusEvent& event);

    wxWindow* m_control = nullptr;
};
