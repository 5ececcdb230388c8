/*
 * Runs exiftool as a child process in stay-open mode, reading argument lines from one pipe and
 * answering on another, and exchanges numbered commands with it. The constructor forks and execs
 * it, then sends -ver, so construction returns only once the process answers. Command appends
 * -executeN and reads until the matching {readyN} line, keeping the whole reply in m_reply until
 * the next call. Stop closes the input, reaps the child and returns its peak memory. The
 * destructor calls Stop only if it has not run yet.
 */
#include "RawExifTool.h"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

RawExifTool::RawExifTool()
{
    int in[2], out[2];
    // Close-on-exec keeps the other pipe ends out of exiftool; dup2 onto 0 and 1 clears that flag
    // on the copies, so only stdin and stdout stay open in the child.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("exiftool", "exiftool", "-stay_open", "True", "-@", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
    Command("-ver\n");  // the process has started once it answers
}

RawExifTool::~RawExifTool()
{
    if (m_in >= 0)
        Stop();
}

const std::string& RawExifTool::Command(const std::string& argsAndFile)
{
    const std::string n = std::to_string(++m_no);
    const std::string text = argsAndFile + "-execute" + n + "\n";
    const std::string ready = "{ready" + n + "}\n";
    for (size_t done = 0; done < text.size();) {
        const ssize_t w = write(m_in, text.data() + done, text.size() - done);
        if (w <= 0)
            throw std::runtime_error("exiftool stopped reading");
        done += static_cast<size_t>(w);
    }
    m_reply.clear();
    char buf[65536];
    // Reads until the reply ends with this command's own ready line; a reply split over several
    // reads is joined first. End of file or a read error throws.
    while (m_reply.size() < ready.size() ||
           m_reply.compare(m_reply.size() - ready.size(), ready.size(), ready) != 0) {
        const ssize_t r = read(m_out, buf, sizeof buf);
        if (r <= 0)
            throw std::runtime_error("exiftool reply cut off");
        m_reply.append(buf, static_cast<size_t>(r));
    }
    return m_reply;
}

long RawExifTool::Stop()
{
    const char bye[] = "-stay_open\nFalse\n";
    (void)!write(m_in, bye, sizeof bye - 1);
    close(m_in);
    m_in = -1;
    rusage usage{};
    int status = 0;
    // Retries only when a signal interrupts the wait; ru_maxrss is reported in KiB on Linux.
    while (wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    close(m_out);
    return usage.ru_maxrss;
}

}  // namespace bench
