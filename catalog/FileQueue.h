#pragma once
// The read queue (FileRead, keyed by full path) and the save queue (FileSave,
// keyed by file id) share one set of events, statuses and one state table.
// The operations that drive them are static members of Folder (Folder.h).

#include <cstdint>

struct FileRead {
    enum Event { NEW = 0, START = 1, SUCCEED = 2, FAIL = 3 };
    enum Status { NONE = 0, QUEUED = 1, REQUEUED = 2, RUNNING = 3, DONE = 4, FAILED = 5 };
};

struct FileSave {
    enum Event { NEW = 0, START = 1, SUCCEED = 2, FAIL = 3 };
    enum Status { NONE = 0, QUEUED = 1, REQUEUED = 2, RUNNING = 3, DONE = 4, FAILED = 5 };
};

constexpr int QUEUE_STATUS_COUNT = 6;
constexpr int QUEUE_EVENT_COUNT = 4;

// New status by current status and event, row by row; -1 is an illegal transition.
extern const int32_t QueueTransitions[QUEUE_STATUS_COUNT * QUEUE_EVENT_COUNT];

// The table's entry; -1 also for a status or event outside the table.
int NextQueueStatus(int status, int event);

// Entries a crash left RUNNING or REQUEUED would never be picked again: puts
// them back to QUEUED in both queues. Run once at start, before any worker.
// A read found interrupted more than kInterruptedReadRetries times (its
// attempts) is FAILED instead, logged with its name, and stays so: such
// entries are kept at exit and new requests leave them alone.
void ResetInterruptedQueueEntries();
constexpr int kInterruptedReadRetries = 2;

class wxString;
// The read of the file was given up after repeated interruptions.
bool IsReadGivenUp(const wxString& fullPath);

// The catalog tells a changed file by its modification time in whole
// seconds: a file that changes again within the second its stored read saw
// keeps that time. Such a read (made within that second, or while the file
// changed) is unsettled, and its file counts as changed until a read made
// once its second is over is stored. By file id, for the run of the program;
// any thread.
void SetReadUnsettled(int64_t fileId, bool unsettled);
bool IsReadUnsettled(int64_t fileId);
