#pragma once
// A running "exiftool -stay_open true -@ -" and the pool that lends those
// processes to worker threads.
//
// One command on a process: Execute, then the reads up to the reply's end
// (ReadLine until `done`, WaitReady, or one ReadBinary), then EndCommand.
// Each command is numbered ("-execute<N>", answered by "{ready<N>}"), so a
// value that holds "{ready}" can never end a reply early.
//
// A process whose child dies, breaks its pipe or does not answer in time is
// killed and marked dead; the pool never lends it again.

#include "ChildProcess.h"
#include "catalog/Utils.h"

#include <wx/buffer.h>
#include <wx/string.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// The start failure of a child that ended before it answered the start
// handshake (killed, crashed, out of memory): unlike a missing program or one
// that never answers, another start may well work.
class ExifToolEndedAtStart : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ExifToolProcess : private Uncopiable {
public:
    class Impl;

    // Starts exiftool; throws std::runtime_error "Failed to start exiftool"
    // (translated) when it is missing or does not answer the start handshake,
    // ExifToolEndedAtStart when it ended during the handshake.
    static std::shared_ptr<ExifToolProcess> Create();
    virtual ~ExifToolProcess();

    Impl& GetImpl() const { return *m_impl; }
    int GetPid() const { return m_pid; }
    bool IsDead() const;

    // Time allowed for the start handshake and for one command's reply
    // (generous by default: a corrupt file can hang exiftool for a while).
    static void SetTimeouts(int startMs, int replyMs);
    static int GetReplyTimeout();
    static int GetStartTimeout();

private:
    ExifToolProcess();

    std::unique_ptr<Impl> m_impl;
    int m_pid = 0;
};

class ExifToolProcess::Impl : private Uncopiable {
public:
    Impl();
    ~Impl();

    // Sends the argument text as it is, a line feed, the file name, a line
    // feed and "-execute<N>"; a name holding CR or LF goes as a "#[CSTR]" line
    // with C escapes, so it stays one argument. False when nothing was
    // started: the process is stopped or dead, the name holds a line break
    // and "$" or "@" (a C string line cannot carry those), or the child no
    // longer reads.
    // withoutTimeLimit: the reply is awaited as long as the process lives
    // (writes: a kill in the middle could leave a file half rewritten).
    bool Execute(const wxString& args, const wxString& fileName, bool withoutTimeLimit = false);
    // As Execute, with the arguments already in UTF-8.
    bool ExecuteUtf8(const std::string& args, const wxString& fileName, bool withoutTimeLimit = false);
    // The last command failed because the process ended or broke its pipes
    // (killed, crashed), not because of its file or a time-out.
    bool ProcessEnded() const { return m_processEnded; }

    // One line of the reply, without its line end. The reply's own end line
    // yields an empty line with `done` set. False, with `done` set, when the
    // reply failed (end of stream, time-out: the process is then dead) or
    // no command is open.
    bool ReadLine(wxString& line, bool& done);

    // Drops the rest of the reply; false when it failed.
    bool WaitReady();

    // Appends the reply's bytes, without the end line, after the buffer's
    // current data; returns the new data length, or -1 when the reply failed.
    int ReadBinary(wxMemoryBuffer& buffer);

    // Logs the lines waiting on stderr as "err: %s" (debug); true if any.
    bool HasError();
    // The stderr lines logged since the open (or last) command's Execute: a
    // write is judged by its warnings too.
    std::vector<wxString> GetCommandErrors() const { return m_commandErrors; }

    // Releases the command; harmless when none is open.
    void EndCommand();

    // Sends "-stay_open\nfalse\n" and closes stdin; no reply is read.
    void Terminate();

    // Waits for the child to end after Terminate, killing it when it takes
    // too long, and reaps it.
    void WaitStopped();

    int GetPid() const { return m_pid; }
    bool IsDead();
    // The last command's reply came to its end: the process was alive then.
    bool ReplyComplete() const { return m_replyComplete; }
    // A command was started and not ended (its holder left without EndCommand).
    bool IsBusy();
    // Ends an abandoned command: its reply state is unknown, so the process is
    // killed.
    void Abandon();

private:
    void Start();
    bool ReadRawLine(std::string& line);
    bool Fill(std::string& into);
    void Fail(const char* why);
    int RemainingMs() const;

    ChildProcess m_child;
    bool m_started = false;
    int m_pid = 0;
    // One command at a time: m_busy is set from Execute to EndCommand.
    // A flag rather than a held mutex, so that any thread may end it.
    std::mutex m_commandMutex;
    std::condition_variable m_commandFree;
    bool m_busy = false;
    bool m_replyDone = true;
    unsigned m_commandNo = 0;
    std::string m_terminator;  // "{ready<N>}" of the open command
    int64_t m_deadline = 0;    // steady-clock ms
    std::string m_out;         // stdout bytes read past the last line
    std::string m_err;         // stderr bytes not yet logged
    std::vector<wxString> m_commandErrors;
    bool m_processEnded = false;
    bool m_justSent = false;  // a command was written and nothing read since
    // The last command's reply was read to its end, its complaints taken.
    bool m_replyComplete = false;
};

// Lends each process to one thread at a time; grows to the largest number of
// simultaneous borrowers and replaces processes that died.
class ExifToolProcessPool : public Singleton<ExifToolProcessPool> {
public:
    // Starts once more after a process that ended while starting, as a read
    // whose process ended is read once more.
    static constexpr int kStartRetries = 1;

    // Starts one process; throws std::runtime_error when exiftool cannot start.
    ExifToolProcessPool();
    ~ExifToolProcessPool() override;

    // The live process returned most recently, or a new one when none is
    // idle (throws std::runtime_error when it cannot start).
    std::shared_ptr<ExifToolProcess> Borrow();
    // Back to the idle ones, lent next; a dead process, or one whose command
    // was left open, is dropped instead.
    void Return(std::shared_ptr<ExifToolProcess> process);

    size_t GetIdleCount();

private:
    std::deque<std::shared_ptr<ExifToolProcess>> m_idle;
    std::mutex m_mutex;
};

// Borrows a process for the scope of one command and returns it, also when
// an exception leaves the scope.
class ExifToolProcessPoolLocker : private Uncopiable {
public:
    ExifToolProcessPoolLocker();
    virtual ~ExifToolProcessPoolLocker();
    std::shared_ptr<ExifToolProcess> Get() const { return m_process; }

private:
    std::shared_ptr<ExifToolProcess> m_process;
};
