#pragma once
// Follows changes that other programs make under the online albums: the
// toolkit's file-system notifications are queued, left to settle and then
// applied to the catalog (folders that appear, vanish or are renamed, image
// files deleted or renamed, modified image files queued for reading). A photo
// whose pending changes go with it (deleted, moved out of every album) is
// named to the user once. Where notifications may have been lost (a folder
// renamed or moved in, the kernel's queue overflowing, an event the toolkit
// could not match) the folder tree, or every album, is synchronised with the
// disk once it has settled. A change
// the catalog cannot take (another program holds it past the busy wait, a
// full disk) stays queued and is tried again a little later.
//
// Threads: the toolkit's watcher exists and is used on the main thread only
// (it needs the running main loop), so notifications arrive there and watches
// are added and removed there, on the watcher thread's request. The watcher
// thread applies due events and works out which albums to watch.

#include <wx/event.h>
#include <wx/fswatcher.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

// One queued notification.
class FSEvent {
public:
    FSEvent(const wxString& path, const wxString& newPath, bool isDir, int changeType);
    virtual ~FSEvent();

    wxString path;     // for a rename, the old path
    wxString newPath;  // the new path of a rename, empty otherwise
    bool isDir;
    int changeType;    // the toolkit's change flag: 1 create, 2 delete, 4 rename, 8 modify
    int64_t time;      // ms since 1970 when made
    // A deletion that was a move out whose move in was not seen: its other
    // half may still come, in the toolkit's next read.
    bool movedOut = false;
    // A rename made of two such halves, joined by the watcher rather than
    // the kernel: the file is checked again when it is applied.
    bool joined = false;
};

class FSWatcher : public wxEvtHandler, public wxThread {
public:
    // A queued move-out, with what the catalog holds of its file once looked up.
    struct MoveOut {
        wxString path;
        bool isDir = false;
        enum { Unread, Known, Absent, Unreadable } row = Unread;
        int64_t modification = 0;
        int64_t nanoseconds = -1;  // of the modification time; -1 not known
        bool hasSize = false;
        int64_t size = 0;
    };

    // How long a notification must stay unrepeated before it is applied, and
    // how often the thread wakes.
    static constexpr int kSettleMs = 1200;
    static constexpr int kRoundMs = 500;
    // How long nothing more is applied after the catalog could not take a
    // change (held by another program, full disk, I/O error).
    static constexpr int kRetryMs = 2000;

    FSWatcher();
    ~FSWatcher() override;

    // Main thread: a notification of the toolkit's watcher.
    void OnFileSystemEvent(wxFileSystemWatcherEvent& e);
    // Queues the event at the end; a queued event with the same path, new path
    // and directory flag is dropped first, so its wait starts again.
    void AddEvent(const FSEvent& event);
    // Watcher thread: applies the events older than the settling time, then
    // the synchronisations whose trees have settled. One that the catalog
    // could not take is kept, in its place, and tried again kRetryMs later;
    // until then nothing after it is applied.
    void ProcessEvents();
    // Asks for a synchronisation of the folder tree at the path (empty: every
    // album), once nothing under it has been notified for the settling time.
    void RequestSync(const wxString& path);
    // Watcher thread: makes the watched trees follow the online albums.
    void UpdateWatches();

    // Copies of the queue, oldest first.
    std::vector<FSEvent> GetQueuedEvents();
    // Main thread: the album paths handed to the toolkit's watcher, and the
    // directories it watches now (with a closing "/").
    std::set<wxString> GetWatchedAlbums() const { return watched; }
    std::vector<wxString> GetWatchedPaths() const;

    // The writer or the watcher, whichever finds first that a photo with
    // pending changes is gone from disk, tells the user; the other does not.
    // True for the first to ask about the photo at the path; a file that is
    // at the path again (notified, or renamed there) starts afresh. Any thread.
    static bool FirstToTellLoss(const wxString& path);
    // Tells the user of each photo that its pending changes went with it,
    // unless that was told already (FirstToTellLoss). Called on the main
    // thread, the warnings reach the screen together: one box, and when there
    // are several, the last named and all of them listed under its details.
    static void TellEditsGone(const std::vector<wxString>& photos);

protected:
    ExitCode Entry() override;

private:
    using Key = std::tuple<wxString, wxString, bool>;

    using DirId = std::pair<uint64_t, uint64_t>;  // device, inode

    // Main thread.
    void WatchTree(wxFileSystemWatcher& to, const wxString& root);
    void ApplyWatches(const std::set<wxString>& roots);
    bool IsWatchedPath(const wxString& dir) const;
    // Drops the watches of the directory and every directory below it; how many.
    int RemoveWatchesUnder(const wxString& path);
    // Main thread: watches every album's tree afresh, after its watches lost
    // track of the disk.
    void RewatchAlbums();
    // Main thread: a move-in (path there now) that the toolkit could not pair.
    // Back under its own name: its queued move-out is dropped (false). A
    // directory: the latest queued move-out, when that is a directory, turns
    // into its rename. A file: the queued move-out of a file that the catalog
    // holds as this one turns into its rename; of several, the one of its
    // name, else the one of its modification time to the nanosecond; none,
    // or a tie: false.
    bool PairMoveIn(const wxString& path, bool isDir);
    // Watcher thread: the files in a directory just catalogued that moved in
    // before it was watched, each the rename of the queued move-out that it
    // is, chosen as PairMoveIn chooses, from both sides.
    void ClaimMovedIn(const wxString& dir);
    // Under the mutex: the queued move-outs that are still queued as such.
    void PruneMovesOut();
    // Under the mutex: the queued move-out at `at` becomes the rename to newPath.
    void JoinMoveOut(std::list<FSEvent>::iterator at, const wxString& newPath);
    // Under the mutex: keeps the catalog rows looked up for the move-outs.
    void KeepRows(const std::vector<MoveOut>& looked);
    // Watcher thread, outside the mutex.
    void Apply(const FSEvent& event);
    void ApplyFileRename(const FSEvent& event);
    void Synchronise(const wxString& path);
    // Back at the head of the queue, unless a newer notification replaced it.
    void Requeue(const FSEvent& event);

    std::unique_ptr<wxFileSystemWatcher> watcher;
    // Time order; `index` finds the queued event of a key without a scan, so
    // a burst of notifications stays linear.
    std::list<FSEvent> events;
    std::map<Key, std::list<FSEvent>::iterator> index;
    // Trees waiting for a synchronisation, and the time of the latest
    // notification under each (few at a time).
    std::map<wxString, int64_t> syncs;
    // The queued move-outs, oldest first (few at a time).
    std::vector<MoveOut> movesOut;
    wxMutex mutex;
    // Nothing is applied before this time (ms since 1970); 0 while no change
    // waits for the catalog.
    std::atomic<int64_t> retryAt{0};
    // Watcher thread: the photos whose pending changes the applied event
    // dropped, told once it is done (a retry's log is muted).
    std::vector<wxString> editsGone;
    std::set<wxString> watched;
    // Main thread: the directory each watch was added on, by watched path.
    std::map<wxString, DirId> watchIds;

    // Watcher thread: the album set last sent to the main thread; the main
    // thread asks for it again when it could not use it yet.
    std::set<wxString> sentRoots;
    std::atomic<bool> resendRoots{true};
};
