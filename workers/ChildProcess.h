#pragma once
// A child program with its three standard streams on pipes, usable from any
// thread (wxExecute on Linux must run on the main thread and needs the main
// loop to see a child end).
//
// The child is killed when this program ends, even by a crash: it is forked by
// one long-lived launcher thread and asks for SIGKILL at its parent's death.

#include "catalog/Utils.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess : private Uncopiable {
public:
    enum class ReadStatus { Data, Eof, Timeout, Error };

    ChildProcess() = default;
    // Kills and reaps a child that still runs.
    ~ChildProcess();

    // Starts argv[0], searched on PATH like a shell does, with argv as its
    // arguments. False, with a reason in `error`, when the program cannot be
    // found or executed.
    bool Start(const std::vector<std::string>& argv, std::string* error = nullptr);

    pid_t GetPid() const { return m_pid; }

    // True once the child has ended, has been killed or was never started.
    // Reaps an ended child.
    bool IsDead();

    // Writes all of `size` bytes to the child's stdin. False when the child
    // stopped reading (closed pipe, no room within the time-out).
    bool WriteAll(const char* data, size_t size, int timeoutMs);
    void CloseInput();

    // Reads what stdout has into `buf`, waiting up to `timeoutMs` for the
    // first byte; stderr is collected meanwhile so that a chatty child never
    // blocks on a full error pipe. waitFirst: nothing can be there yet (a
    // command was just sent), so it waits before the first read.
    ReadStatus ReadOutput(char* buf, size_t capacity, size_t& got, int timeoutMs, bool waitFirst = false);

    // Appends the stderr bytes collected so far, and those readable without
    // waiting, to `out`; true when there were any.
    bool TakeErrors(std::string& out);

    // Waits up to `timeoutMs` for the child to end; true when it has (reaped).
    bool WaitExit(int timeoutMs);

    // SIGKILL and reap; the child is dead afterwards.
    void Kill();

private:
    void CloseAll();
    void ReadErrorPipe();
    bool Reap(bool block);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::atomic<bool> m_dead{true};
    bool m_reaped = true;
    std::string m_errBuffer;
};
