/*
 * Runs a program as a child with its stdin, stdout and stderr on non-blocking pipes, so a caller
 * can write to it, read from it and wait for its end, each with a time-out. Start finds the
 * program path and builds argv before forking. It then hands the fork to a single detached
 * launcher thread, whose child sets a parent-death signal, rewires the pipes, closes other
 * descriptors and execs. A failed exec sends its errno back through a close-on-exec status pipe.
 * ReadOutput drains stderr into m_errBuffer while it waits for stdout, and TakeErrors hands that
 * text out. Reap, IsDead, WaitExit and Kill share m_reaped and m_dead, so waitpid succeeds for a
 * child at most once.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to execve so the child gets this process's environment as it is at the fork.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, clamped at 0; callers treat 0 as time-out, e.g. a deadline
// 40 ms ahead gives 40, one 3 ms past gives 0.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Sets fd to -1 after closing, so a repeated call and every later `fd >= 0` check see it as
// closed.
void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// PR_SET_PDEATHSIG fires when the *thread* that forked the child ends, not the
// process. Worker threads come and go, so every child is forked by this one
// thread, which lives until the program ends.
class Launcher {
public:
    // The launcher is allocated and never freed, so its thread, the parent thread of every child,
    // lasts until the process ends; the mutex serialises the first creation across threads.
    static Launcher& Get()
    {
        static std::mutex guard;
        static Launcher* launcher = nullptr;
        static pid_t owner = 0;
        std::lock_guard<std::mutex> lock(guard);
        // A forked copy of this program has no launcher thread: make its own
        // (the copied one is left alone, its locks may be in any state).
        if (!launcher || owner != getpid()) {
            launcher = new Launcher();
            owner = getpid();
        }
        return *launcher;
    }

    // Blocks until the launcher thread has run job; entry lives on this stack, which works because
    // Run cannot return before done is set under the mutex.
    void Run(const std::function<void()>& job)
    {
        Job entry{job, false};
        std::unique_lock<std::mutex> lock(m_mutex);
        m_jobs.push_back(&entry);
        m_wake.notify_all();
        // One condition variable serves the launcher and every waiting caller, hence notify_all
        // and a predicate per waiter.
        m_wake.wait(lock, [&] { return entry.done; });
    }

private:
    struct Job {
        const std::function<void()>& fn;
        bool done;
    };

    Launcher() { std::thread([this] { Loop(); }).detach(); }

    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_jobs.empty(); });
            Job* job = m_jobs.front();
            m_jobs.pop_front();
            lock.unlock();
            // The job runs with the lock released, so other callers can queue meanwhile; done is
            // set back under the lock so the waiting Run sees it.
            job->fn();
            lock.lock();
            job->done = true;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job*> m_jobs;
};

// The path execvp would run, found before the fork (the child may only make
// async-signal-safe calls).
std::string FindProgram(const std::string& name)
{
    // A name containing a slash is not searched on PATH, only checked for execute permission.
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* env = std::getenv("PATH");
    const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty PATH entry means the current directory, e.g. PATH "/usr/bin:" makes the second
        // candidate "./name".
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + name;
        struct stat st;
        // The S_ISREG test skips directories, which can also pass the X_OK check.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return std::string();
        start = end + 1;
    }
}

// One past the highest descriptor the child may have inherited, read before
// the fork.
int DescriptorLimit()
{
    struct rlimit limit;
    // Capped at 1048576 so the close loop in CloseInherited stays bounded when the limit is
    // unlimited or very large.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1048576)
        return 1048576;
    return static_cast<int>(limit.rlim_cur);
}

// In the child: closes every descriptor above the standard streams but
// `keep`, so that the program run holds no file of ours open (a deleted
// file's space, a removable disk, the single-instance lock).
// Async-signal-safe.
void CloseInherited(int keep, int limit)
{
#ifdef SYS_close_range
    // Closes [3, keep-1] then [keep+1, max], e.g. keep 7 closes 3–6 and 8 upward; with keep 3 the
    // first range would be empty and is skipped. If either call fails, the loop below closes them
    // one by one.
    if ((keep == 3 || syscall(SYS_close_range, 3u, static_cast<unsigned>(keep) - 1, 0u) == 0) &&
        syscall(SYS_close_range, static_cast<unsigned>(keep) + 1, ~0u, 0u) == 0)
        return;
#endif
    for (int fd = 3; fd < limit; ++fd)
        if (fd != keep)
            close(fd);
}

void IgnoreSigpipe()
{
    // A write to a child that has died must fail with EPIPE, not end the program.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

ChildProcess::~ChildProcess()
{
    if (!m_reaped)
        Kill();
    CloseAll();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (argv.empty() || !m_reaped)
        return fail("no program or already started");
    CloseAll();
    IgnoreSigpipe();

    const std::string program = FindProgram(argv[0]);
    if (program.empty())
        return fail(argv[0] + ": not found on PATH");

    // The pointers refer into argv's strings, which stay alive because Run blocks until the fork
    // is done; the child has its own copy of this memory.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // All ends are close-on-exec: dup2 clears that flag on descriptors 0–2, so after exec the
    // child holds only those, and status[1] closes when the exec succeeds.
    int in[2], out[2], err[2], status[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return fail(std::strerror(errno));
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        return fail(std::strerror(errno));
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return fail(std::strerror(errno));
    }
    // Carries errno of a failed exec back; closed unread by a successful one.
    if (pipe2(status, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        return fail(std::strerror(errno));
    }

    // Computed in the parent because the child may only make async-signal-safe calls.
    const int fdLimit = DescriptorLimit();
    const pid_t parent = getpid();
    pid_t pid = -1;
    int forkErrno = 0;
    Launcher::Get().Run([&] {
        pid = fork();
        if (pid == 0) {
            // Child: async-signal-safe calls only.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before prctl took effect, no death signal will come; a changed
            // parent pid shows this.
            if (getppid() != parent)
                _exit(127);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            CloseInherited(status[1], fdLimit);
            struct sigaction dfl;
            std::memset(&dfl, 0, sizeof dfl);
            dfl.sa_handler = SIG_DFL;
            // SIGPIPE is ignored in this process and an ignored disposition survives exec, so the
            // default is restored; the signal mask is inherited too and is cleared.
            sigaction(SIGPIPE, &dfl, nullptr);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(program.c_str(), args.data(), environ);
            int e = errno;
            ssize_t ignored = write(status[1], &e, sizeof e);
            (void)ignored;
            _exit(127);
        }
        if (pid < 0)
            forkErrno = errno;
    });

    // The parent must drop the child's ends: otherwise stdout and stderr never reach end of
    // stream, and the status read below would block even after a successful exec.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    close(status[1]);
    if (pid < 0) {
        close(in[1]), close(out[0]), close(err[0]), close(status[0]);
        return fail(std::strerror(forkErrno));
    }

    int execErrno = 0;
    ssize_t n;
    // Returns 0 once exec succeeded (the last write end closed on exec), or the errno bytes after
    // a failed exec.
    do
        n = read(status[0], &execErrno, sizeof execErrno);
    while (n < 0 && errno == EINTR);
    close(status[0]);

    // Set before the exec check so Kill can reap a child that failed to exec and exited with 127.
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
    m_reaped = false;
    m_dead = false;
    m_errBuffer.clear();
    // Non-blocking, so reads and writes return EAGAIN and all waiting goes through poll with a
    // deadline.
    for (int fd : {m_in, m_out, m_err})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    if (n > 0) {
        Kill();
        return fail(program + ": " + std::strerror(execErrno));
    }
    return true;
}

bool ChildProcess::Reap(bool block)
{
    if (m_reaped)
        return true;
    int st = 0;
    pid_t r;
    // WNOHANG makes waitpid return 0 while the child runs; ECHILD (no such child left to wait for)
    // also counts as reaped, so callers do not loop forever.
    do
        r = waitpid(m_pid, &st, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        m_reaped = true;
        m_dead = true;
        return true;
    }
    return false;
}

bool ChildProcess::IsDead()
{
    if (m_dead)
        return true;
    return Reap(false);
}

bool ChildProcess::WriteAll(const char* data, size_t size, int timeoutMs)
{
    if (m_in < 0 || m_dead)
        return false;
    // The time-out covers the whole write, not each partial chunk.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        const ssize_t n = write(m_in, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Because SIGPIPE is ignored, writing to a closed pipe yields EPIPE here instead of a
        // signal.
        if (n < 0 && errno != EAGAIN)
            return false;  // EPIPE: the child is gone
        struct pollfd p = {m_in, POLLOUT, 0};
        const int left = RemainingMs(deadline);
        if (left == 0)
            return false;
        const int r = poll(&p, 1, left);
        if (r < 0 && errno != EINTR)
            return false;
        // Error or hang-up with no room to write means nobody reads; otherwise the loop retries
        // the write.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT))
            return false;
    }
    return true;
}

void ChildProcess::CloseInput() { CloseFd(m_in); }

void ChildProcess::ReadErrorPipe()
{
    if (m_err < 0)
        return;
    char buf[16384];
    for (;;) {
        const ssize_t n = read(m_err, buf, sizeof buf);
        if (n > 0) {
            m_errBuffer.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of stream closes the descriptor so later calls return at once.
        if (n == 0)
            CloseFd(m_err);  // end of stream
        return;          // EAGAIN: nothing more now
    }
}

ChildProcess::ReadStatus ChildProcess::ReadOutput(char* buf, size_t capacity, size_t& got, int timeoutMs,
                                                   bool waitFirst)
{
    got = 0;
    if (m_out < 0)
        return ReadStatus::Eof;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // When waitFirst is set, only the first pass skips the read and goes straight to poll.
    for (bool tryRead = !waitFirst;; tryRead = true) {
        if (tryRead) {
            const ssize_t n = read(m_out, buf, capacity);
            if (n > 0) {
                got = static_cast<size_t>(n);
                return ReadStatus::Data;
            }
            if (n == 0)
                return ReadStatus::Eof;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return ReadStatus::Error;
        }

        struct pollfd p[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        const int left = RemainingMs(deadline);
        if (left == 0)
            return ReadStatus::Timeout;
        const int r = poll(p, m_err >= 0 ? 2 : 1, left);
        if (r < 0 && errno != EINTR)
            return ReadStatus::Error;
        // Draining stderr keeps the child from blocking on a full error pipe; the loop then reads
        // stdout again and, on EAGAIN, polls for the remaining time.
        if (r > 0 && m_err >= 0 && p[1].revents)
            ReadErrorPipe();
    }
}

bool ChildProcess::TakeErrors(std::string& out)
{
    ReadErrorPipe();
    if (m_errBuffer.empty())
        return false;
    out += m_errBuffer;
    m_errBuffer.clear();
    return true;
}

bool ChildProcess::WaitExit(int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Reap(false))
            return true;
        if (RemainingMs(deadline) == 0)
            return false;
        // waitpid has no time-out, so the child is checked every 5 ms; a time-out of 0 still makes
        // one Reap attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::Kill()
{
    if (!m_reaped && m_pid > 0) {
        // SIGKILL cannot be caught, so the blocking reap returns once the child is gone; stdout
        // and stderr stay open, so data already in them can still be read.
        kill(m_pid, SIGKILL);
        Reap(true);
    }
    m_dead = true;
    CloseFd(m_in);
}

void ChildProcess::CloseAll()
{
    CloseFd(m_in);
    CloseFd(m_out);
    CloseFd(m_err);
}
