/*
 * Defines the program's event types and gets events from any thread to windows. A mutex-guarded
 * list of handlers receives each batch of read file names. A window id is resolved below the
 * application's top window before an event is queued to it. The toolkit owns an event once it is
 * queued; an event with no target is deleted here instead.
 */
#include "Events.h"

#include <wx/app.h>
#include <wx/window.h>

#include <algorithm>
#include <mutex>

wxDEFINE_EVENT(EVT_HAWK_UPDATED, wxCommandEvent);
wxDEFINE_EVENT(EVT_IMAGE_LOADED, wxCommandEvent);
wxDEFINE_EVENT(EVT_SYNC_FOLDER, wxCommandEvent);
wxDEFINE_EVENT(EVT_SELECT_FOLDER, wxCommandEvent);
wxDEFINE_EVENT(EVT_STATUS_TEXT, wxCommandEvent);
wxDEFINE_EVENT(EVT_SYNC_FOLDER_DONE, wxCommandEvent);
wxDEFINE_EVENT(EVT_FILE_SELECTED, CustomEvent<int64_t>);
wxDEFINE_EVENT(EVT_FILES_READ, CustomEvent<FileNames>);

namespace {

std::mutex g_readListenersMutex;
std::vector<wxEvtHandler*> g_readListeners;

}  // namespace

void AddReadListener(wxEvtHandler* handler)
{
    std::lock_guard<std::mutex> lock(g_readListenersMutex);
    // Adding a handler twice keeps a single entry, so it gets one event per batch.
    if (std::find(g_readListeners.begin(), g_readListeners.end(), handler) == g_readListeners.end())
        g_readListeners.push_back(handler);
}

void RemoveReadListener(wxEvtHandler* handler)
{
    std::lock_guard<std::mutex> lock(g_readListenersMutex);
    // Removes every occurrence of the handler; removing an unknown handler changes nothing.
    g_readListeners.erase(std::remove(g_readListeners.begin(), g_readListeners.end(), handler),
                          g_readListeners.end());
}

void TellFilesRead(const FileNames& names)
{
    if (names.empty())
        return;
    // The lock is held while queuing, so nothing is queued to a handler once RemoveReadListener
    // has returned on any thread; events queued before then stay queued.
    std::lock_guard<std::mutex> lock(g_readListenersMutex);
    for (wxEvtHandler* handler : g_readListeners) {
        // Copies of their own: the strings cross to the main thread.
        FileNames copies;
        copies.reserve(names.size());
        for (const wxString& name : names)
            copies.push_back(name.Clone());
        wxQueueEvent(handler, new CustomEvent<FileNames>(EVT_FILES_READ, 0, std::move(copies)));
    }
}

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
