#pragma once
// The interface of the two file views and what they share: the mouse and
// keyboard selection logic over ViewData's indexes and the commands on the
// selected files (copy, drag, open, revert, save, save all, context menu).

#include "ViewData.h"

#include <wx/event.h>
#include <wx/gdicmn.h>

#include <cstdint>
#include <set>
#include <vector>

class wxWindow;
class wxFileDataObject;

// Save All asks for confirmation while this is set (never stored).
extern bool g_confirmSaveAll;

class View {
public:
    explicit View(ViewDataPtr data);
    virtual ~View();

    virtual void RefreshView() = 0;
    virtual int HitTest(int x, int y) = 0;
    virtual void RefreshItems(const std::set<int>& items) = 0;
    virtual void RefreshVisible() = 0;
    virtual void MakeVisible(int index) = 0;
    // The item's place in the view window's client area (it may lie outside).
    virtual wxRect ItemRect(int index) = 0;
    // The first and last index on screen now (last < first when none).
    virtual void ShownRange(int& first, int& last) = 0;

    // The files were read again: those of them on screen are drawn anew.
    void RefreshFiles(const std::set<int64_t>& fileIds);

    // Mouse handlers, bound by each view on its own window.
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);

    // Keyboard actions; the views turn keys into targets.
    void MoveFocus(int target, bool shift, bool ctrl);
    void ToggleSelection(bool shift);
    // A view's character handler: Space toggles, Home and End go to the ends,
    // Up and Down move by rowStep, Page Up and Down by pageStep, Left and Right
    // by one when horizontal; any other key is passed on.
    void HandleNavigationKey(wxKeyEvent& event, int rowStep, int pageStep, bool horizontal);

    void SelectAll();
    void InvertSelection();

    // Commands on the selection.
    void Copy();
    bool SelectsHaveChange();
    void OnRevert();
    void OnSave();
    static void ConfirmSaveAll();
    // Save All as the menu does it: asks first while g_confirmSaveAll is set.
    static void SaveAll();
    void OnContextMenu(wxContextMenuEvent& event);
    // Where a menu opened from the keyboard for the item goes: the middle of
    // its part on screen, or the view's top-left corner when none shows.
    wxPoint KeyboardMenuPoint(int index);
    void OpenFile(int index);

    ViewDataPtr data;
    bool dragArmed = false;

protected:
    wxWindow* ViewWindow();
    // Binds (or unbinds) the mouse handlers and the context menu on the view's window.
    void BindViewEvents(bool bind);
    // Starts the drag of the file list; the outcome is not used.
    virtual void DoDragFiles(wxFileDataObject& files);

private:
    enum class Click { Press, Release };
    void ActOnLeftClick(Click when, int i, bool ctrl, bool shift, std::set<int>& dirty);
    // Adds every selected index to dirty and empties the selection.
    void ClearInto(std::set<int>& dirty);
    // The selection becomes the range of a and b (clipped to the list).
    void SelectRange(int a, int b, std::set<int>& dirty);
    void SelectOnly(int i, std::set<int>& dirty);
    bool InList(int i) const { return i >= 0 && i < data->Size(); }
    // Publishes the selection at once and returns the selected full names.
    std::vector<wxString> PublishAndGetNames();
    // The distinct selected files that have rows in FileChange, through a
    // temporary table of the selection; the caller holds a transaction.
    std::vector<int64_t> ChangedSelectedIds(wxString& sql);
};
