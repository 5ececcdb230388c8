#pragma once
// The program's own event types and the fixed window and command ids by which
// events are addressed. Worker threads reach windows only by queued events.

#include <wx/event.h>

#include <cstdint>

class wxWindow;

// Command events; what each carries:
wxDECLARE_EVENT(EVT_HAWK_UPDATED, wxCommandEvent);      // int: 0 the filtered list, 1 the marked list
wxDECLARE_EVENT(EVT_IMAGE_LOADED, wxCommandEvent);      // string: the file's full name
wxDECLARE_EVENT(EVT_SYNC_FOLDER, wxCommandEvent);       // string: folder id in decimal
wxDECLARE_EVENT(EVT_SELECT_FOLDER, wxCommandEvent);     // string: folder id in decimal
wxDECLARE_EVENT(EVT_STATUS_TEXT, wxCommandEvent);       // string: status-line text
wxDECLARE_EVENT(EVT_SYNC_FOLDER_DONE, wxCommandEvent);  // client data: the finished sync thread

// An event that carries one value (a 64-bit file id for EVT_FILE_SELECTED).
template <class T>
class CustomEvent : public wxCommandEvent {
public:
    CustomEvent(wxEventType type = wxEVT_NULL, int id = -1, T value = T()) : wxCommandEvent(type, id), m_value(value)
    {
    }
    wxEvent* Clone() const override { return new CustomEvent(*this); }
    T GetValue() const { return m_value; }
    void SetValue(T value) { m_value = value; }

private:
    T m_value;
};

wxDECLARE_EVENT(EVT_FILE_SELECTED, CustomEvent<int64_t>);

// Fixed window ids of the window tree.
enum WindowId {
    ID_MAIN_FRAME = 6001,
    ID_BROWSE_PANEL = 6002,
    ID_FOLDER_PANE = 6003,
    ID_FOLDER_TREE = 6004,
    ID_SEARCH_PANE = 6005,
    ID_SEARCH_TEXT_LIST = 6006,
    ID_FILTER_PANE = 6007,
    ID_STATIC_FILTER_TREE = 6008,
    ID_FILTER_TREE = 6009,
    ID_VIEW_PANEL = 6010,
    ID_THUMB_VIEW = 6011,
    ID_REPORT_VIEW = 6012,
    ID_PROPERTY_PANEL = 6013,
    ID_SASH_BROWSE = 6014,
    ID_SASH_VIEW = 6015,
    ID_SASH_PROPERTY = 6016,
};

// The window with that id below the application's top window, or null.
wxWindow* FindProgramWindow(int id);

// Queues the event to the window with that id below the top window; the event
// is deleted when there is no such window. False when it was not delivered.
bool QueueToWindow(int id, wxEvent* event);
