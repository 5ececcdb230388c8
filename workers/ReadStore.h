#pragma once
// The one thread that writes the metadata readers' results into the catalog.
// Readers hand over each file they have read and go on with the next one;
// what has gathered goes into one transaction, each file's rows with its
// queue status, and the same transaction picks the readers' next files. A
// file whose rows cannot be stored leaves none of them and fails alone.
// When another connection waits for the transaction (the window reads the
// tables it writes), the turn commits the files stored so far after a few
// milliseconds and goes on in a new one once the waiter got in.
// When the catalog cannot be written (a full disk, an I/O error, another
// process's lock lasting past the busy timeout) the uncommitted part of the
// turn is undone instead: its files and the picks no reader took go back to
// the queue, nothing more is picked, and the store tries again every few
// seconds until a turn commits. The user is warned once, naming the catalog,
// until files are stored again. One writer keeps the catalog's write lock
// from passing between the readers, and a commit of many files writes each
// shared index page once instead of once per file.

#include "catalog/CppSQLite3.h"
#include "catalog/FileQueue.h"

#include <wx/string.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A picked file with what the catalog holds about it, looked up when it was
// picked so that the reader needs no catalog access of its own.
struct ReadTask {
    wxString fullName;
    int64_t folderId = -1;  // the catalog folder of its directory; -1: none
    int64_t fileId = -1;    // -1: not catalogued; -2: the lookup failed
    int64_t storedModification = 0;

    // On the calling thread's connection.
    static ReadTask LookUp(const wxString& fullName);
    // The file must be read through exiftool: it has no catalog row, its
    // modification time differs from the stored one (0 after a failed
    // lookup), or its stored read is unsettled (SetReadUnsettled).
    bool IsChanged(int64_t modification) const;
};

class ReadStore {
public:
    // Runs in the store's transaction on its thread; raises when the file's
    // rows could not be stored.
    using Work = std::function<void()>;

    // The running store, started on first use.
    static ReadStore& Get();
    // Commits what has gathered, puts picks no reader took back in the queue,
    // ends the thread and closes its connection. Call once no reader or
    // caller uses the store any more; a later Get starts a new one.
    static void Stop();

    // Hands a file over: `work` (may be empty), then the file's queue entry
    // gets `outcome`; when the work raises, nothing it did is kept and the
    // entry fails. The work may run more than once. Returns at once.
    void Submit(const wxString& fullName, Work work, FileRead::Event outcome);
    // The same, returning once the file's transaction has ended. With `next`,
    // the oldest due file is picked in the same commit (empty when there is
    // none or the commit failed).
    void SubmitAndWait(const wxString& fullName, Work work, FileRead::Event outcome, wxString* next = nullptr);

    // The pool's readers: the store keeps files picked ahead for them, twice
    // their number at first and more when they run out while it writes.
    void SetReaders(int count);
    // The next picked file for a pool reader, who hands it back with
    // Submit; false when none came within waitMs or picking has stopped.
    bool Take(ReadTask& task, int waitMs);
    // No more picks: the pool is stopping; waiting readers return at once.
    void StopPicking();
    bool IsPicking();

    // Runs fn on the store's thread between transactions and waits for it.
    void Call(const std::function<void()>& fn);

    // Transactions and files written since the start of the process.
    struct Counts {
        uint64_t commits = 0;
        uint64_t files = 0;
    };
    static Counts GetCounts();

    // Puts running entries back in the queue, in one transaction on the
    // calling thread's connection; entries in another status are left alone.
    // False when that failed (logged).
    static bool Requeue(const std::vector<wxString>& names);

private:
    ReadStore();
    ~ReadStore();

    struct Job {
        wxString fullName;
        Work work;
        FileRead::Event outcome;
        // Waiting callers only.
        wxString* next = nullptr;
        bool* done = nullptr;
    };

    void Loop();
    // One transaction, or several when others wait for it: the running
    // entries of `requeue` back to queued, the jobs, then up to `wanted`
    // picks. False when its last part did not commit: its picks were rolled
    // back and the entries of that part's jobs are queued again (the jobs of
    // parts committed before stay stored); those that could not be are left
    // in `requeue` (empty after a commit). `failure`: the SQLite code when
    // the catalog could not be written, else 0.
    bool WriteTurn(std::vector<Job>& jobs, std::vector<wxString>& requeue, size_t wanted,
                   std::vector<ReadTask>& picks, int64_t& dueInMs, int& failure);
    static void RequeueRunning(CppSQLite3DB& db, const std::vector<wxString>& names);
    static void TellPaused(int failure);

    std::mutex m_mutex;
    std::condition_variable m_wake;      // the store: jobs, demand, stop
    std::condition_variable m_finished;  // readers and waiting callers
    std::vector<Job> m_jobs;
    std::deque<ReadTask> m_picked;
    std::vector<std::function<void()>> m_calls;
    size_t m_readers = 0;
    size_t m_ahead = 0;          // picks to keep ready
    bool m_storing = false;      // a turn with files is being written
    bool m_starved = false;      // a reader found no pick meanwhile
    size_t m_callers = 0;        // gathered jobs whose caller waits
    size_t m_busy = 0;           // pool readers with a file in hand
    int64_t m_gatherStartMs = 0;  // when the first of m_jobs came
    int64_t m_nextPickMs = 0;  // no pick is tried before then (nothing due)
    bool m_picking = true;
    bool m_stopping = false;
    std::vector<wxString> m_requeue;  // running entries that failed turns could not put back
    bool m_paused = false;
    int64_t m_retryMs = 0;  // a paused store's next try
    bool m_told = false;    // the user knows of the pause

    std::thread m_thread;
};
