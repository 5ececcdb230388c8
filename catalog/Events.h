#pragma once
// The program's own event types and the fixed window and command ids by which
// events are addressed. Worker threads reach windows only by queued events.

#include <wx/event.h>

#include <cstdint>
#include <vector>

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

// The full names of the files whose reads a commit of the readers' store has
// just made visible (read anew, read again, or failed), for the windows that
// show their values. Sent from the store's thread.
using FileNames = std::vector<wxString>;
wxDECLARE_EVENT(EVT_FILES_READ, CustomEvent<FileNames>);
// A handler added here gets EVT_FILES_READ queued until it is removed, which
// it must be before it is destroyed. Any thread.
void AddReadListener(wxEvtHandler* handler);
void RemoveReadListener(wxEvtHandler* handler);
// Queues the names to every listener; nothing when there is none.
void TellFilesRead(const FileNames& names);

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

// Fixed command ids; menu commands are created by the main frame and bound
// there by the window that owns their data. Standard ids (wxID_SAVE 5003,
// wxID_COPY 5032, wxID_SELECTALL 5037, wxID_HELP 5009, wxID_ABOUT 5014) keep
// the toolkit's numbers.
enum CommandId {
    ID_ROW_EXPAND = 6000,  // the buttons of a property-grid row: V, E, R, D
    ID_ROW_EDIT = 6001,
    ID_ROW_REPLACE = 6002,
    ID_ROW_DELETE = 6003,
    ID_SASH_FOLDER_PANE = 6017,  // the browse panel's sash windows
    ID_SASH_SEARCH_PANE = 6018,
    ID_SASH_FILTER_PANE = 6019,
    ID_SASH_STATIC_FILTER = 6020,  // the filter pane's sash windows
    ID_SASH_FILTER_TREE = 6021,
    ID_ADD_ALBUM = 6022,
    ID_DELETE_ALBUM = 6023,
    ID_REVERT_TO_SAVED = 6024,
    ID_SAVE_ALL = 6025,
    ID_PREFERENCES = 6026,
    ID_LANGUAGE_ENGLISH = 6027,
    ID_LANGUAGE_CHINESE = 6028,
    ID_CONNECT_ALBUM = 6029,
    ID_INCLUDE_SUBFOLDERS = 6030,
    ID_INVERT_SELECTION = 6031,
    ID_EXPAND_COLLAPSE = 6032,
    ID_ADD_FILTER = 6035,
    ID_DELETE_FILTER = 6036,
    ID_THUMB_MODE = 6037,
    ID_REPORT_MODE = 6038,
    ID_THUMB_SIZE = 6039,
    ID_SORT_FIELD = 6040,
    ID_SORT_ASC = 6041,
    ID_SORT_DESC = 6042,
    ID_MARKED_LIST = 6045,
    ID_EXPORT = 6046,  // selected files on the view panel, statistics on the filter pane
    ID_ORDER = 6047,
    ID_CUSTOMIZE = 6048,
    ID_OPEN_IN_EXPLORER = 6049,
    ID_COPY_FULL_NAME = 6050,
    ID_PREF_DELETE = 6051,  // Delete, Add and Default on the preference pages
    ID_PREF_ADD = 6052,
    ID_PREF_DEFAULT = 6053,
    ID_KEYWORD_REMOVE = 6054,
    ID_KEYWORD_REPLACE = 6055,
    ID_KEYWORD_ADD = 6056,
    ID_HOT_KEYWORD_ADD = 6057,
    ID_SHELL_FIRST = 6999,  // the shell context menu's own items
    ID_SHELL_LAST = 16999,
};

// The window with that id below the application's top window, or null.
wxWindow* FindProgramWindow(int id);

// Queues the event to the window with that id below the top window; the event
// is deleted when there is no such window. False when it was not delivered.
bool QueueToWindow(int id, wxEvent* event);
