#include "ThreadPond.h"

#include <catalog/Utils.h>

#include <wx/log.h>

ThreadPond::~ThreadPond() { threads.clear(); }

bool ThreadPond::StartThread(const std::shared_ptr<wxThread>& thread)
{
    if (thread->Create() != wxTHREAD_NO_ERROR) {
        LOG_DIAGNOSTIC("%s: cannot create a worker thread", "ThreadPond::StartThread");
        return false;
    }
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        LOG_DIAGNOSTIC("%s: cannot run a worker thread", "ThreadPond::StartThread");
        return false;
    }
    threads.push_back(thread);
    return true;
}

void ThreadPond::DeleteThreads()
{
    // Blocking wait: the pools are deleted at exit, when no event handling is
    // wanted any more.
    for (const std::shared_ptr<wxThread>& thread : threads)
        thread->Delete(nullptr, wxTHREAD_WAIT_BLOCK);
}
