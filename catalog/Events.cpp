#include "Events.h"

#include <wx/app.h>
#include <wx/window.h>

wxDEFINE_EVENT(EVT_HAWK_UPDATED, wxCommandEvent);
wxDEFINE_EVENT(EVT_IMAGE_LOADED, wxCommandEvent);
wxDEFINE_EVENT(EVT_SYNC_FOLDER, wxCommandEvent);
wxDEFINE_EVENT(EVT_SELECT_FOLDER, wxCommandEvent);
wxDEFINE_EVENT(EVT_STATUS_TEXT, wxCommandEvent);
wxDEFINE_EVENT(EVT_SYNC_FOLDER_DONE, wxCommandEvent);
wxDEFINE_EVENT(EVT_FILE_SELECTED, CustomEvent<int64_t>);

wxWindow* FindProgramWindow(int id)
{
    // A console application (tests, tools) has no windows to look in.
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app || !app->IsGUI())
        return nullptr;
    wxWindow* top = wxTheApp->GetTopWindow();
    if (!top)
        return nullptr;
    if (top->GetId() == id)
        return top;
    return top->FindWindow(id);
}

bool QueueToWindow(int id, wxEvent* event)
{
    wxWindow* target = FindProgramWindow(id);
    if (!target) {
        delete event;
        return false;
    }
    wxQueueEvent(target, event);
    return true;
}
