#pragma once
// Shared helpers of the reader, writer, synchronisation and end-to-end tests:
// a fresh catalog with the worker pools torn down in order, a stand-in
// exiftool that records its input, and catalog lookups.

#include "../metadata/MetadataTestUtil.h"

#include <catalog/Database.h>
#include <catalog/Utils.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/string.h>

#include <cstdint>
#include <map>
#include <functional>
#include <string>
#include <vector>

class FSWatcher;

namespace metaio_test {

// Opens the catalog as the application does; at the end deletes the worker
// pools, the exiftool pool, the face import and the connection pool, in the
// application's exit order.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Drops the calling thread's DAC override capabilities for the scope, so that
// a root test run meets permission bits too; threads created meanwhile
// inherit the drop.
class NoDacOverride {
public:
    NoDacOverride();
    ~NoDacOverride();
    NoDacOverride(const NoDacOverride&) = delete;
    NoDacOverride& operator=(const NoDacOverride&) = delete;

private:
    struct Saved;
    Saved* m_saved;
    bool m_dropped = false;
};

// The catalog plus an owner window for synchronisation threads, as the album
// tree is (GUI suites only).
class SyncOwnerTest : public CatalogTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // One synchronisation from start to EVT_SYNC_FOLDER_DONE, as the album tree
    // runs it; withoutDacOverride creates the thread without root's permission
    // overrides (see NoDacOverride).
    void RunSync(int64_t id, bool withoutDacOverride = false);

    wxFrame* frame = nullptr;
    std::vector<void*> finished;
};

// Puts `dir` first on PATH for the scope.
class PathOverride {
public:
    explicit PathOverride(const std::string& dir);
    ~PathOverride();

private:
    std::string m_old;
};

// A perl stand-in for exiftool, in a folder of its own (put it on PATH). It
// appends every byte of its stdin to log(), answers "-execute<N>" with
// "{ready<N>}", and before that, from the second command on (the first is
// the start handshake), prints the file reply() to stdout and the file
// errors() to stderr, each when present, then sleeps `delay()` seconds when
// that file holds a number (`writeDelay()` seconds for writes only). It
// also keeps each process's stdin apart (ProcessLogs). It
// stops on "-stay_open false", and exits at a command while the file die()
// exists, removing it (a process killed in the middle of a command).
struct StandIn {
    StandIn();
    std::string dir;
    std::string log() const { return dir + "/stdin"; }
    std::string reply() const { return dir + "/reply"; }
    std::string errors() const { return dir + "/errors"; }
    std::string delay() const { return dir + "/delay"; }
    std::string writeDelay() const { return dir + "/writedelay"; }
    std::string die() const { return dir + "/die"; }
    void SetReply(const std::string& text) const;
    void SetErrors(const std::string& text) const;
    std::string Log() const;
    // Each process's own stdin (also in log()), in no particular order.
    std::vector<std::string> ProcessLogs() const;
};

// The real exiftool behind a script of that name first on PATH while alive,
// except at the starts (counted from 1) listed by DieAt: there the process
// ends before it answers the start handshake, at once ("exit"), after the
// first byte of the handshake ("read"), or by SIGKILL ("kill").
struct DyingStarts {
    explicit DyingStarts(const std::string& how);
    void DieAt(const std::vector<int>& starts) const;
    int Starts() const;
    std::string real;
    std::string dir;
    PathOverride path;
};

// The real exiftool behind a script of that name first on PATH while alive,
// holding a write at the moment it has made its temporary file beside the
// photo: while the file hold() exists, such a write creates held() and waits
// until hold() is gone (a minute at most), then goes on.
struct HeldWrites {
    HeldWrites();
    std::string hold() const { return dir + "/hold"; }
    std::string held() const { return dir + "/held"; }
    std::string real;
    std::string dir;
    PathOverride path;
};

// The options of a read: C escapes in values, list items joined by 0x1f.
extern const char* const kReadOptions;
// The lines exiftool is asked for by a read, in field order.
extern const char* const kReadArgs;

// A FolderList row for the directory under parent; its id.
int64_t AddFolder(const std::string& dir, int64_t parent = 1);
// Catalogues the file as a read without exiftool would (file-system fields
// only); its id.
int64_t CatalogueFile(const std::string& path, int64_t folderId);

// -1 when the entry is missing.
int ReadStatus(const std::string& fullName);
int SaveStatus(int64_t fileId);
// Statuses of all FileRead rows by full name.
std::vector<std::pair<std::string, int>> ReadQueue();
// The values of the file's rows of that type id, as texts in rowid order.
std::vector<std::string> Values(int64_t fileId, int typeId);
std::string Value(int64_t fileId, int typeId);
std::vector<int> ChangedTypeIds(int64_t fileId);
int64_t FileId(const std::string& path);
// Full paths of the folders under the root, sorted.
std::vector<std::string> Folders();
// One SQL statement, or a scalar.
void Exec(const std::string& sql);
int64_t Scalar(const std::string& sql);

// Runs the real exiftool on the file with the arguments (tags it in place).
void Tag(const std::string& path, const std::vector<std::string>& args);
// "-G -s -t" output of the real exiftool: "Group:Tag" -> value.
std::map<std::string, std::string> ExifTags(const std::string& path, const std::vector<std::string>& tags);

// The values as exiftool holds them ("-j -G -s" output of the tags, real
// text, no escapes): "Group:Tag" -> the items of a list, or the one value.
std::map<std::string, std::vector<std::string>> ExifValues(const std::string& path,
                                                           const std::vector<std::string>& tags);

// Sets the file's modification time to `seconds` since the epoch.
void SetMTime(const std::string& path, int64_t seconds);

// Processes that are children of this one and still run.
std::vector<int> LiveChildren();

// Pumps events until nothing is queued by the watcher and nothing is left to
// read, for longer than the watcher needs to act on what it has seen; false
// when that does not come within 90 s.
bool WatcherAndReadersSettle(FSWatcher& watcher);

// For the scope, a commit of any connection fails as on a full disk
// (SetCommitFault) when `when` holds, at most `times` times; `when` is asked
// only while failures are left.
class CommitFaults {
public:
    CommitFaults(std::function<bool()> when, int times);
    ~CommitFaults();
    CommitFaults(const CommitFaults&) = delete;
    CommitFaults& operator=(const CommitFaults&) = delete;
    static int Failed();
};

}  // namespace metaio_test
