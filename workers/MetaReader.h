#pragma once
// The metadata readers: worker threads that empty the read queue (FileRead),
// reading new or modified files through exiftool into the catalog and only
// refreshing the read-only flag of unchanged ones.

#include "ReadStore.h"
#include "ThreadPond.h"
#include "catalog/Utils.h"
#include "metadata/Properties.h"

#include <wx/string.h>
#include <wx/thread.h>

#include <condition_variable>
#include <memory>
#include <mutex>

class MetaReader : public wxThread {
public:
    // A read that fails because the file cannot be opened (yet) is queued
    // again this many times before it fails; a photo whose read fails is
    // named to the user once, until it is read.
    static constexpr int kFailedReadRetries = 3;

    static std::shared_ptr<MetaReader> Create();
    ~MetaReader() override;

    // The work of one loop turn, on the calling thread's connection.
    // The oldest queued file once it has waited 500 ms, marked running;
    // empty when there is nothing to do yet, with *dueInMs (when given) set to
    // how long the oldest entry still has to wait (0 for an empty queue).
    static wxString PickTask(int64_t* dueInMs = nullptr);
    // Reads or refreshes a picked file and returns once the store has ended
    // its queue entry. When `next` is given, the next due file is picked in
    // the same commit (empty when there is none, or on a failure path).
    static void ProcessTask(const wxString& fullName, wxString* next = nullptr);
    // Puts a picked entry that was never processed back into the queue.
    static void Unpick(const wxString& fullName);
    // One exiftool read of the file, once more on a fresh process when the
    // first one ended in the middle; empty when the command failed (no
    // process, refused name, reply cut off or timed out) or exiftool could
    // not open the file (then *unopenable is set).
    static PropertiesPtr ReadProperties(const wxString& fullName, bool* unopenable = nullptr);
    // Stores a fresh read; the fields with pending edits keep their catalog
    // rows, so the edit and its change mark stay true. Raises when the rows
    // could not be stored (logged).
    static void StoreProperties(PropertyRows& rows, const wxString& fullName);

protected:
    ExitCode Entry() override;
    // Wakes the reader waiting to be deleted (on the deleting thread).
    void OnDelete() override;

private:
    MetaReader();
    // Reads or refreshes the file and hands the result to the store; with
    // `wait`, returns once it is committed (see ProcessTask).
    static void Process(const ReadTask& task, bool wait, wxString* next);

    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_deleting = false;
};

// One reader per processor, started at construction, stopped at destruction
// with the store they hand their files to.
class ThreadPondRead : public ThreadPond, public Singleton<ThreadPondRead> {
public:
    ThreadPondRead();
    // The number of readers of pools made from now on; 0 (the default): one
    // per processor this process may use.
    static void SetReaderCount(int count);
    ~ThreadPondRead() override;
};
