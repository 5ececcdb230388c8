#pragma once
// The owner of a set of joinable worker threads (the metadata readers, the
// metadata writer). The derived pool stops its threads in its destructor.

#include <wx/thread.h>

#include <memory>
#include <vector>

class ThreadPond {
public:
    ThreadPond() = default;
    ThreadPond(const ThreadPond&) = delete;
    ThreadPond& operator=(const ThreadPond&) = delete;
    // Only drops the thread objects: they must have been stopped by then.
    virtual ~ThreadPond();

protected:
    // Creates the thread with the default stack size, runs it and keeps it;
    // false (logged) when the system refused the thread.
    bool StartThread(const std::shared_ptr<wxThread>& thread);
    // Asks each thread in turn to stop and waits until it has returned from
    // its entry point (each finishes the piece of work in hand first).
    void DeleteThreads();

    std::vector<std::shared_ptr<wxThread>> threads;
};
