#pragma once
// The keyboard's way round the main window: Tab and Shift+Tab go through the
// pane's controls (the property panel's page has several, the view its tool
// bar after the view) and then from pane
// to pane in screen order (album tree, search box, statistics tree, view,
// property panel, and round again), F6 and Shift+F6 straight from pane to
// pane; the pane with the focus wears a frame in the highlight colour, and a
// focus left on a control that was destroyed or
// hidden (a property row's button strip after a rebuild) goes back to its
// pane, so that the menu shortcuts, which reach the frame through the focused
// window, keep working.
#include <wx/event.h>

#include <vector>

class wxFrame;
class wxWindow;

class PaneRing : public wxEvtHandler {
public:
    enum Pane { kAlbums, kSearch, kStats, kView, kProperties, kPaneCount, kNoPane = -1 };

    // The frame holds the columns already; the ring lives as long as the frame.
    explicit PaneRing(wxFrame* frame);
    ~PaneRing() override;

    // The pane that holds the window (kNoPane outside them all).
    Pane PaneOf(const wxWindow* window) const;
    // The window of the pane that takes the focus; null when the pane is not on show.
    wxWindow* FocusTarget(Pane pane) const;
    // Focuses the next shown pane after (or, backwards, before) the one with
    // the focus, at its first control (its last with atLastStop); false when
    // no pane is on show.
    bool Cycle(bool forward, bool atLastStop = false);
    // Focuses the next (or the one before) of the controls of the focused
    // pane, or, past its last (first), the next pane as Tab enters it.
    bool Step(bool forward);
    // The shown and enabled controls of the pane that Tab goes through, in order.
    std::vector<wxWindow*> Stops(Pane pane) const;
    // The pane the mark is on.
    Pane Marked() const { return m_marked; }

private:
    void OnCharHook(wxKeyEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnFramePaint(wxPaintEvent& event);
    // Follows the focus: moves the mark, or takes back a focus that was lost.
    void Follow();
    void Mark(Pane pane);
    wxWindow* PaneWindow(Pane pane) const;

    wxFrame* m_frame;
    // The container window of each pane (they live as long as the frame).
    wxWindow* m_panes[kPaneCount] = {};
    // The pane that had the focus last.
    Pane m_last = kNoPane;
    Pane m_marked = kNoPane;
    // The window given a lost focus, until the focus is seen on show again.
    wxWindow* m_rescued = nullptr;
};
