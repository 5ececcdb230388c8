#pragma once
// The "Meta Data" page of the property panel: the fields of the current file
// in a property grid, one row per attribute under five category rows. Each
// row's button strip acts on all selected files through the row's attribute.

#include "AttribTree.h"
#include "PropertyPage.h"

#include <wx/propgrid/editors.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

class AttribPGEditor;
class AttribPGProperty;

class PageMeta : public wxPropertyGrid, public PropertyPage {
public:
    PageMeta(wxWindow* parent, const int64_t* fileId);
    ~PageMeta() override = default;

    // Rebuilds every row for the current file; with no file the grid stays empty.
    void DoUpdate() override;
    // The grid alone: its rows are gone through with the arrows.
    std::vector<wxWindow*> KeyStops() override { return {this}; }

    const AttribTreePtr& GetAttribTree() const { return m_tree; }
    wxPGEditor* GetRowEditor() const { return m_editor; }

    // A row's action may run a modal loop that delivers a file-selected event;
    // the rows must outlive the action, so such a rebuild waits until it ends.
    void BeginRowAction() { ++m_actionDepth; }
    void EndRowAction();

    // A key with Ctrl or Alt that is no move in the grid is the menus'
    // (Ctrl+P, Alt+E): the grid would take it, and the shortcut would die.
    bool ProcessEvent(wxEvent& event) override;
    void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;

private:
    // On the selected row: Enter, keypad Enter and F2 edit it, the Menu key
    // and Shift+F10 open the menu of the actions it offers; Home, End, Page
    // Up and Page Down move the row, where the grid would only scroll.
    void OnCharHook(wxKeyEvent& event);
    // With the keyboard, a row is always selected: the current field's, else the first.
    void OnSetFocus(wxFocusEvent& event);
    void SelectCurrentRow();
    // A click anywhere on the grid, a row's name too, gives it the keyboard.
    void OnMouseDown(wxMouseEvent& event);
    void MoveRow(int code);
    bool HasKeyboard() const;
    void ShowRowMenu(AttribPGProperty* row);
    void OnRowMenu(wxCommandEvent& event);

    AttribTreePtr m_tree;
    int m_actionDepth = 0;
    bool m_updatePending = false;
    // The field of the row the keyboard was last on: the same field's row is
    // chosen again for the next file (empty before any row was chosen).
    wxString m_currentField;
    // Owned by the grid's editor registry.
    wxPGEditor* m_editor;
};

// One grid row for one (bound) attribute; label, name and value are taken at
// construction. The row is read-only: values change through the buttons only.
class AttribPGProperty : public wxStringProperty {
public:
    explicit AttribPGProperty(const AttribPtr& attrib);
    ~AttribPGProperty() override = default;

    AttribPtr GetAttrib() const { return m_attrib; }
    // Runs the clicked button's action; never reports a value change to the grid.
    bool OnEvent(wxPropertyGrid* grid, wxWindow* primary, wxEvent& event) override;
    // Runs the action of a row button (ID_ROW_EXPAND to ID_ROW_DELETE) over
    // the selection and shows its outcome in the row; page may be null.
    void RunAction(PageMeta* page, int id);

private:
    AttribPtr m_attrib;
};

// The row's button strip (V, E, R, D, each enabled when the attribute offers
// it) at the right end of the cell. The cell gets no text control: a caret
// there looked as if typing would change the value, and typing was lost; the
// grid draws the value and keeps the keyboard.
class AttribPGEditor : public wxPGTextCtrlEditor {
    wxDECLARE_DYNAMIC_CLASS(AttribPGEditor);

public:
    AttribPGEditor() = default;
    ~AttribPGEditor() override = default;

    wxPGWindowList CreateControls(wxPropertyGrid* grid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
};
