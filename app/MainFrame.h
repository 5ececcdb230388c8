#pragma once
// The program's only top-level window: menus, status line and three columns
// (browse panel, view panel, property panel), each in a sash window whose
// width the user drags and the next start restores.
#include <wx/frame.h>

#include <memory>

class wxConfigBase;
class wxSashEvent;
class PaneRing;

class MainFrame : public wxFrame {
public:
    MainFrame();
    ~MainFrame() override;

    bool Show(bool show = true) override;

    // Settings path of the placement and the column widths.
    static const char* const kPlacementPath;

private:
    void BuildMenus();
    void BuildColumns(wxConfigBase& config);
    void LayoutColumns();

    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnSashDrag(wxSashEvent& event);
    void OnPreferences(wxCommandEvent& event);
    void OnStatusText(wxCommandEvent& event);
    void StorePlacement();
    void OnIdleShowMenuBar(wxIdleEvent& event);
    void OnIdleShowStatus(wxIdleEvent& event);
    void OnFirstMove(wxMoveEvent& event);
    void ShowStatus(const wxString& text);
    bool StatusHeld();

    // Tab round the panes, the mark on the focused one.
    std::unique_ptr<PaneRing> m_paneRing;
    // Where the constructor put the frame: the window manager's first move
    // takes it there again.
    wxRect m_placement;
    // A status text that came while the first show was held back.
    bool m_statusHeld = false;
    wxString m_heldStatus;
};
