#include "PaneRing.h"

#include <browse/BrowsePanel.h>
#include <browse/FilterPane.h>
#include <browse/FilterTree.h>
#include <browse/FolderPane.h>
#include <browse/FolderTree.h>
#include <browse/SearchPane.h>
#include <browse/ViewPanel.h>
#include <catalog/Events.h>
#include <editing/PropertyPanel.h>

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/sashwin.h>
#include <wx/srchctrl.h>

namespace {

// The first window under root with the id and of the class T: some ids are
// shared with the property rows' buttons.
template <class T>
T* FindPane(wxWindow* root, int id)
{
    if (root->GetId() == id)
        if (T* found = dynamic_cast<T*>(root))
            return found;
    for (wxWindow* child : root->GetChildren())
        if (T* found = FindPane<T>(child, id))
            return found;
    return nullptr;
}

bool OnShow(wxWindow* window) { return window && window->IsShownOnScreen() && window->IsEnabled(); }

}  // namespace

PaneRing::PaneRing(wxFrame* frame) : m_frame(frame)
{
    m_panes[kAlbums] = FindPane<FolderPane>(frame, ID_FOLDER_PANE);
    m_panes[kSearch] = FindPane<SearchPane>(frame, ID_SEARCH_PANE);
    m_panes[kStats] = FindPane<FilterPane>(frame, ID_FILTER_PANE);
    m_panes[kView] = FindPane<ViewPanel>(frame, ID_VIEW_PANEL);
    m_panes[kProperties] = FindPane<PropertyPanel>(frame, ID_PROPERTY_PANEL);
    // A pane paints its own background: where it has no control (the property
    // panel's header) the frame's colour behind it must not show.
    for (wxWindow* pane : m_panes)
        if (pane) {
            pane->SetBackgroundColour(pane->GetBackgroundColour());
            pane->GetParent()->Bind(wxEVT_PAINT, &PaneRing::OnFramePaint, this);
        }
    m_frame->Bind(wxEVT_CHAR_HOOK, &PaneRing::OnCharHook, this);
    m_frame->Bind(wxEVT_IDLE, &PaneRing::OnIdle, this);
}

PaneRing::~PaneRing()
{
    m_frame->Unbind(wxEVT_CHAR_HOOK, &PaneRing::OnCharHook, this);
    m_frame->Unbind(wxEVT_IDLE, &PaneRing::OnIdle, this);
    for (wxWindow* pane : m_panes)
        if (pane)
            pane->GetParent()->Unbind(wxEVT_PAINT, &PaneRing::OnFramePaint, this);
}

wxWindow* PaneRing::PaneWindow(Pane pane) const { return pane >= 0 && pane < kPaneCount ? m_panes[pane] : nullptr; }

PaneRing::Pane PaneRing::PaneOf(const wxWindow* window) const
{
    for (; window && window != m_frame; window = window->GetParent())
        for (int p = 0; p < kPaneCount; ++p)
            if (window == m_panes[p])
                return Pane(p);
    return kNoPane;
}

wxWindow* PaneRing::FocusTarget(Pane pane) const
{
    wxWindow* window = PaneWindow(pane);
    wxWindow* target = nullptr;
    if (!window)
        return nullptr;
    switch (pane) {
    case kAlbums:
        target = static_cast<FolderPane*>(window)->GetTree();
        break;
    case kSearch:
        target = static_cast<SearchPane*>(window)->searchCtrl;
        break;
    case kStats:
        target = static_cast<FilterPane*>(window)->filterTree;
        break;
    case kView:
        target = static_cast<ViewPanel*>(window)->currentView;
        break;
    case kProperties: {
        const std::vector<wxWindow*> stops = Stops(pane);
        if (!stops.empty())
            return stops.front();
        wxNotebook* book = static_cast<PropertyPanel*>(window)->GetNotebook();
        target = book->GetCurrentPage() ? book->GetCurrentPage() : book;
        break;
    }
    default:
        break;
    }
    return OnShow(target) ? target : nullptr;
}

std::vector<wxWindow*> PaneRing::Stops(Pane pane) const
{
    std::vector<wxWindow*> stops;
    wxWindow* window = PaneWindow(pane);
    if (window && (pane == kProperties || pane == kView)) {
        for (wxWindow* stop : pane == kProperties ? static_cast<PropertyPanel*>(window)->KeyStops()
                                                  : static_cast<ViewPanel*>(window)->KeyStops())
            if (OnShow(stop))
                stops.push_back(stop);
    } else if (wxWindow* target = FocusTarget(pane)) {
        stops.push_back(target);
    }
    return stops;
}

bool PaneRing::Step(bool forward)
{
    wxWindow* focus = wxWindow::FindFocus();
    const Pane pane = PaneOf(focus);
    const std::vector<wxWindow*> stops = Stops(pane);
    for (size_t i = 0; i < stops.size(); ++i) {
        if (!stops[i]->IsDescendant(focus))
            continue;
        const size_t next = forward ? i + 1 : i - 1;
        if (next < stops.size()) {
            stops[next]->SetFocus();
            return true;
        }
        break;
    }
    return Cycle(forward, !forward);
}

bool PaneRing::Cycle(bool forward, bool atLastStop)
{
    Pane from = PaneOf(wxWindow::FindFocus());
    if (from == kNoPane)
        from = m_last;
    const int step = forward ? 1 : kPaneCount - 1;
    int p = from == kNoPane ? (forward ? kPaneCount - 1 : 0) : from;
    for (int tries = 0; tries < kPaneCount; ++tries) {
        p = (p + step) % kPaneCount;
        const std::vector<wxWindow*> stops = Stops(Pane(p));
        if (!stops.empty()) {
            (atLastStop ? stops.back() : stops.front())->SetFocus();
            m_last = Pane(p);
            Mark(Pane(p));
            return true;
        }
    }
    return false;
}

void PaneRing::OnCharHook(wxKeyEvent& event)
{
    // Tab goes through the pane's stops and then on to the next pane, F6
    // straight to the next pane; the way is the same from every control.
    // Ctrl+Tab is the notebook's.
    const int code = event.GetKeyCode();
    if ((code == WXK_TAB || code == WXK_F6) && !event.ControlDown() && !event.AltDown() && !event.MetaDown()) {
        wxWindow* focus = wxWindow::FindFocus();
        const bool forward = !event.ShiftDown();
        if ((!focus || wxGetTopLevelParent(focus) == m_frame) && (code == WXK_TAB ? Step(forward) : Cycle(forward)))
            return;
    }
    event.Skip();
}

void PaneRing::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    Follow();
}

void PaneRing::Follow()
{
    wxWindow* focus = wxWindow::FindFocus();
    // A dialog or a popup has the keyboard; the focus comes back from there.
    if (focus && wxGetTopLevelParent(focus) != m_frame)
        return;
    if (focus && focus->IsShownOnScreen()) {
        m_rescued = nullptr;
        const Pane pane = PaneOf(focus);
        if (pane != kNoPane) {
            m_last = pane;
            Mark(pane);
        }
        return;
    }
    if (!m_frame->IsActive())
        return;
    // The focused control went away (a property row's buttons after the page
    // was rebuilt or emptied): the pane that held it takes the focus, else the view.
    wxWindow* target = m_last == kNoPane ? nullptr : FocusTarget(m_last);
    Pane pane = m_last;
    if (!target) {
        pane = kView;
        target = FocusTarget(kView);
    }
    // Once per loss: a window that does not take the focus is not asked at every idle.
    if (!target || target == m_rescued)
        return;
    m_rescued = target;
    target->SetFocus();
    m_last = pane;
    Mark(pane);
}

void PaneRing::Mark(Pane pane)
{
    if (pane == m_marked)
        return;
    // The frame is drawn on the sash window that holds the pane.
    auto frameOf = [this](Pane p) -> wxWindow* {
        wxWindow* window = p == kNoPane ? nullptr : PaneWindow(p);
        return window ? window->GetParent() : nullptr;
    };
    wxWindow* old = frameOf(m_marked);
    m_marked = pane;
    if (old)
        old->Refresh();
    if (wxWindow* now = frameOf(pane))
        now->Refresh();
}

void PaneRing::OnFramePaint(wxPaintEvent& event)
{
    wxWindow* pane = PaneWindow(m_marked);
    auto* sash = dynamic_cast<wxSashWindow*>(event.GetEventObject());
    if (!pane || !sash || pane->GetParent() != sash) {
        event.Skip();
        return;
    }
    // What the sash window draws itself, then the frame over its extra
    // border: a side next to a sash has the sash beside the frame, not a
    // wider frame, so the frame is equally wide all round.
    wxPaintDC dc(sash);
    sash->DrawBorders(dc);
    sash->DrawSashes(dc);
    const wxRect r = pane->GetRect();
    DrawPaneFrame(dc, r);
}
