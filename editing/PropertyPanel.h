#pragma once
// The right-hand column of the main window: a header naming the current file
// or counting the selection, over a notebook with the metadata and keyword pages.

#include <catalog/Events.h>

#include <wx/panel.h>

#include <cstdint>
#include <vector>

class wxBookCtrlEvent;
class wxKeyEvent;
class wxNotebook;
class wxStaticText;
class PageMeta;
class PageKeyword;

class PropertyPanel : public wxPanel {
public:
    explicit PropertyPanel(wxWindow* parent);
    ~PropertyPanel() override = default;

    int64_t GetCurrentFileId() const { return m_fileId; }
    wxStaticText* GetHeader() const { return m_header; }
    wxNotebook* GetNotebook() const { return m_notebook; }
    PageMeta* GetPageMeta() const { return m_pageMeta; }
    PageKeyword* GetPageKeyword() const { return m_pageKeyword; }
    // The controls of the page on show that Tab goes through, in order.
    std::vector<wxWindow*> KeyStops() const;

private:
    void OnUpdateFiles(CustomEvent<int64_t>& event);
    void OnPageChanged(wxBookCtrlEvent& event);
    // Ctrl+PageDown and Ctrl+Tab show the next page, Ctrl+PageUp and
    // Ctrl+Shift+Tab the one before, from anywhere in the panel.
    void OnCharHook(wxKeyEvent& event);
    // Rebuilds the page on show; the other one is rebuilt when it is shown.
    void UpdateShownPage();

    wxStaticText* m_header;
    wxNotebook* m_notebook;
    PageMeta* m_pageMeta;
    PageKeyword* m_pageKeyword;
    int64_t m_fileId = -1;
};
