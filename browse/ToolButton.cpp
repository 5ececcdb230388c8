/*
 * Draws and drives a flat tool button that the keyboard can reach, and a frame that marks the
 * focus of a control it holds. A mouse press captures the pointer, and a release inside the client
 * area calls Click. Space and Enter call Click as well. Click checks a radio button, then sends
 * wxEVT_TOOL through the button's own handler, from where the command event travels up to the tool
 * bar. OnPaint draws from m_checked, m_pressed, m_hover, the enabled state and the focus, so each
 * handler that changes any of these asks for a repaint. ToolButton::Enable and
 * KeyToolBar::DoEnableTool call HandOnFocusBeforeGreying before the toolkit disables anything,
 * while the control still has the focus.
 */
#include "ToolButton.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>
#include <vector>

namespace {
// Room around the icon, the frame's width within it.
constexpr int kToolPad = 5;
// Pen width of the focus frame; the rectangle is deflated by half of it so the whole pen stays
// inside the client area.
constexpr int kToolFrame = 2;
}  // namespace

ToolButton::ToolButton(wxWindow* parent, int id, const wxBitmap& bitmap, const wxString& help, Kind kind)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS),
      m_bitmap(bitmap),
      m_disabled(bitmap.IsOk() ? bitmap.ConvertToDisabled() : bitmap),
      m_kind(kind)
{
    // wxAutoBufferedPaintDC needs the paint background style; OnPaint fills the background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetToolTip(help);
    SetInitialSize(DoGetBestSize());
    Bind(wxEVT_PAINT, &ToolButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &ToolButton::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &ToolButton::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &ToolButton::OnMouse, this);
    Bind(wxEVT_ENTER_WINDOW, &ToolButton::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &ToolButton::OnMouse, this);
    // Dropping m_pressed means a later left-up no longer counts as a click, and the button is no
    // longer drawn down.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_pressed = false;
        Refresh();
    });
    Bind(wxEVT_KEY_DOWN, &ToolButton::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &ToolButton::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &ToolButton::OnFocus, this);
}

wxSize ToolButton::DoGetBestSize() const
{
    // A 24x24 icon gives a 34x34 button; without a bitmap the button is 26x26.
    const wxSize icon = m_bitmap.IsOk() ? m_bitmap.GetSize() : wxSize(16, 16);
    return icon + wxSize(2 * kToolPad, 2 * kToolPad);
}

void ToolButton::SetChecked(bool checked)
{
    // Setting the state it already has does not repaint.
    if (checked == m_checked)
        return;
    m_checked = checked;
    Refresh();
}

void HandOnFocusBeforeGreying(wxWindow* control, bool enable)
{
    // Acts only when a control that is enabled and focused is about to be disabled, and it has a
    // parent whose children can be searched.
    if (enable || !control->IsEnabled() || !control->HasFocus() || !control->GetParent())
        return;
    const wxWindowList& children = control->GetParent()->GetChildren();
    const std::vector<wxWindow*> siblings(children.begin(), children.end());
    const std::ptrdiff_t at = std::find(siblings.begin(), siblings.end(), control) - siblings.begin();
    const auto takes = [](wxWindow* w) { return w->IsShownOnScreen() && w->CanAcceptFocusFromKeyboard(); };
    // The next control that takes the keyboard, else the nearest before.
    for (std::ptrdiff_t i = at + 1; i < std::ptrdiff_t(siblings.size()); ++i)
        if (takes(siblings[i]))
            return siblings[i]->SetFocus();
    // With siblings a, control, c, where c is hidden, the forward loop finds nothing and a gets
    // the focus; if no sibling takes it, the focus stays put.
    for (std::ptrdiff_t i = at - 1; i >= 0; --i)
        if (takes(siblings[i]))
            return siblings[i]->SetFocus();
}

void KeyToolBar::DoEnableTool(wxToolBarToolBase* tool, bool enable)
{
    // Only a control tool has a window that can hold the focus; this runs before the base class
    // disables it.
    if (tool->IsControl())
        HandOnFocusBeforeGreying(tool->GetControl(), enable);
    wxToolBar::DoEnableTool(tool, enable);
}

bool ToolButton::Enable(bool enable)
{
    // Runs before the base class call, while HasFocus still reports true.
    HandOnFocusBeforeGreying(this, enable);
    // The base class returns false when the state does not change; there is then nothing to
    // repaint.
    if (!wxControl::Enable(enable))
        return false;
    Refresh();
    return true;
}

void ToolButton::Click()
{
    // Space, Enter and calls from code do nothing on a disabled button.
    if (!IsEnabled())
        return;
    // Checked before the event goes out, so handlers already see a radio button as checked.
    if (m_kind == kRadio)
        SetChecked(true);
    wxCommandEvent event(wxEVT_TOOL, GetId());
    event.SetEventObject(this);
    event.SetInt(m_kind == kRadio ? 1 : 0);
    // A command event, so it propagates from the button to its parent.
    GetEventHandler()->ProcessEvent(event);
}

void ToolButton::DoUpdateWindowUI(wxUpdateUIEvent& event)
{
    wxControl::DoUpdateWindowUI(event);
    // The checked state goes through SetChecked, which repaints only on a change.
    if (event.GetSetChecked())
        SetChecked(event.GetChecked());
}

void ToolButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxRect all(GetClientSize());
    // The parent's colour is used so the button matches the bar it sits on.
    const wxColour back = GetParent()->GetBackgroundColour();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(back);
    dc.DrawRectangle(all);
    // Drawn down while checked, or while pressed with the pointer inside; a disabled button is
    // never drawn down or hovered. Hover alone draws at lightness 92; down draws at 80 with an
    // edge at 60.
    const bool down = IsEnabled() && (m_checked || (m_pressed && m_hover));
    if (down || (m_hover && IsEnabled())) {
        dc.SetBrush(back.ChangeLightness(down ? 80 : 92));
        dc.SetPen(down ? wxPen(back.ChangeLightness(60)) : *wxTRANSPARENT_PEN);
        dc.DrawRoundedRectangle(all, 3);
    }
    const wxBitmap& icon = IsEnabled() ? m_bitmap : m_disabled;
    if (icon.IsOk())
        dc.DrawBitmap(icon, (all.width - icon.GetWidth()) / 2, (all.height - icon.GetHeight()) / 2, true);
    if (HasFocus()) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), kToolFrame));
        dc.DrawRectangle(wxRect(all).Deflate(kToolFrame / 2));
    }
}

void ToolButton::OnMouse(wxMouseEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_ENTER_WINDOW || type == wxEVT_LEAVE_WINDOW) {
        // Enter and leave fall through to Skip and Refresh below.
        m_hover = type == wxEVT_ENTER_WINDOW;
    } else if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
        // A press on a disabled button neither counts nor captures the pointer.
        m_pressed = IsEnabled();
        m_hover = true;
        if (m_pressed && !HasCapture())
            CaptureMouse();
        // Taken here, the press does not move the keyboard's focus: a click
        // leaves it where it was, as a tool's does.
        Refresh();
        return;
    } else if (type == wxEVT_LEFT_UP) {
        // A click needs a press on this button and a release inside it; dragging out and releasing
        // cancels the click.
        const bool clicked = m_pressed && wxRect(GetClientSize()).Contains(event.GetPosition());
        m_pressed = false;
        if (HasCapture())
            ReleaseMouse();
        m_hover = wxRect(GetClientSize()).Contains(event.GetPosition());
        Refresh();
        // Click runs last, once the capture is released and the released state is set.
        if (clicked)
            Click();
        return;
    }
    event.Skip();
    Refresh();
}

void ToolButton::OnKeyDown(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    // Modifiers are excluded, so keys such as Ctrl+Enter go on to other handlers.
    if ((code == WXK_SPACE || code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
        Click();
        return;
    }
    event.Skip();
}

void ToolButton::OnFocus(wxFocusEvent& event)
{
    // The focus frame depends on HasFocus, so gaining and losing the focus both repaint.
    Refresh();
    event.Skip();
}

ToolFocusFrame::ToolFocusFrame(wxWindow* parent) : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)
{
    Bind(wxEVT_PAINT, &ToolFocusFrame::OnPaint, this);
}

void ToolFocusFrame::Hold(wxWindow* control)
{
    m_control = control;
    // The frame's 2-pixel pen plus a 1-pixel gap: a control whose best size is 100x20 sits at
    // (3,3) in a 106x26 frame.
    const int margin = kToolFrame + 1;
    control->SetPosition(wxPoint(margin, margin));
    SetInitialSize(control->GetBestSize() + wxSize(2 * margin, 2 * margin));
    control->SetSize(control->GetBestSize());
    // Focus events do not propagate to the parent, so the handlers are bound on the control
    // itself.
    control->Bind(wxEVT_SET_FOCUS, &ToolFocusFrame::OnChildFocus, this);
    control->Bind(wxEVT_KILL_FOCUS, &ToolFocusFrame::OnChildFocus, this);
}

void ToolFocusFrame::OnChildFocus(wxFocusEvent& event)
{
    Refresh();
    event.Skip();
}

void ToolFocusFrame::OnPaint(wxPaintEvent&)
{
    // The paint DC is created even when nothing is drawn, since a paint handler must create one.
    wxPaintDC dc(this);
    // Before Hold, or while the control lacks the focus, the frame draws nothing.
    if (!m_control || !m_control->HasFocus())
        return;
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), kToolFrame));
    dc.DrawRectangle(wxRect(GetClientSize()).Deflate(kToolFrame / 2));
}
