#include "ExifToolProcess.h"

#include "metadata/Property.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/strconv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>
#include <stdexcept>

namespace {

std::atomic<int> s_startTimeoutMs{30000};
std::atomic<int> s_replyTimeoutMs{120000};

// Binary replies are read in blocks of this size.
const size_t kBinaryBlock = 102400;

// A deadline that never comes: each wait is then as long as a poll allows.
constexpr int64_t kNoDeadline = INT64_MAX / 2;

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void ThrowStartFailure(bool ended = false)
{
    const std::string what = ToUtf8(_("Failed to start exiftool"));
    if (ended)
        throw ExifToolEndedAtStart(what);
    throw std::runtime_error(what);
}

wxString DecodeLine(const std::string& raw)
{
    wxString line = FromUtf8(raw);
    // One stray byte must not blank the whole line.
    if (line.empty() && !raw.empty())
        line = wxString(raw.data(), wxMBConvUTF8(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA), raw.size());
    return line;
}

}  // namespace

// ---------------------------------------------------------------------------
// ExifToolProcess

std::shared_ptr<ExifToolProcess> ExifToolProcess::Create()
{
    return std::shared_ptr<ExifToolProcess>(new ExifToolProcess());
}

ExifToolProcess::ExifToolProcess()
{
    wxLogDebug("%s", "ExifToolProcess::ExifToolProcess");
    m_impl.reset(new Impl());
    m_pid = m_impl->GetPid();
}

ExifToolProcess::~ExifToolProcess()
{
    wxLogDebug("%s", "ExifToolProcess::~ExifToolProcess");
    m_impl->Terminate();
    m_impl->WaitStopped();
}

bool ExifToolProcess::IsDead() const { return m_impl->IsDead(); }

void ExifToolProcess::SetTimeouts(int startMs, int replyMs)
{
    s_startTimeoutMs = startMs;
    s_replyTimeoutMs = replyMs;
}

int ExifToolProcess::GetReplyTimeout() { return s_replyTimeoutMs; }
int ExifToolProcess::GetStartTimeout() { return s_startTimeoutMs; }

// ---------------------------------------------------------------------------
// ExifToolProcess::Impl

ExifToolProcess::Impl::Impl()
{
    wxLogDebug("%s", "ExifToolProcess::Impl::Impl");
    Start();
}

ExifToolProcess::Impl::~Impl()
{
    wxLogDebug("%s", "ExifToolProcess::Impl::~Impl");
}

void ExifToolProcess::Impl::Start()
{
    if (m_started)
        return;
    std::string why;
    if (!m_child.Start({"exiftool", "-stay_open", "true", "-@", "-"}, &why)) {
        wxLogDebug("%s: %s", "ExifToolProcess::Impl::Start", FromUtf8(why));
        ThrowStartFailure();
    }
    m_pid = static_cast<int>(m_child.GetPid());
    m_started = true;

    // Any program can be named exiftool, and a missing interpreter only shows
    // once the child runs: only an answered command proves a working one.
    bool ok = false;
    {
        std::unique_lock<std::mutex> lock(m_commandMutex);
        m_busy = true;
    }
    m_replyDone = false;
    const std::string n = std::to_string(++m_commandNo);
    m_terminator = "{ready" + n + "}";
    m_deadline = SteadyMs() + s_startTimeoutMs;
    const std::string wire = "-ver\n-execute" + n + "\n";
    // A write refused is a child that no longer reads: it ended.
    bool ended = true;
    m_processEnded = false;
    if (m_child.WriteAll(wire.data(), wire.size(), RemainingMs())) {
        ok = WaitReady();
        ended = m_processEnded;
    }
    EndCommand();
    if (!ok) {
        wxLogDebug("%s: no answer from exiftool (pid %d)", "ExifToolProcess::Impl::Start", m_pid);
        m_child.Kill();
        m_started = false;
        ThrowStartFailure(ended);
    }
}

int ExifToolProcess::Impl::RemainingMs() const
{
    const int64_t left = m_deadline - SteadyMs();
    return left > 0 ? static_cast<int>(std::min<int64_t>(left, INT_MAX)) : 0;
}

bool ExifToolProcess::Impl::Execute(const wxString& args, const wxString& fileName, bool withoutTimeLimit)
{
    return ExecuteUtf8(ToUtf8(args), fileName, withoutTimeLimit);
}

bool ExifToolProcess::Impl::ExecuteUtf8(const std::string& args, const wxString& fileName, bool withoutTimeLimit)
{
    m_processEnded = false;
    // exiftool writes a command's complaints before its reply's end: after a
    // reply read to its end nothing of that command can follow.
    const bool previousComplete = std::exchange(m_replyComplete, false);
    // A line break in the name would make the rest of it further arguments:
    // such a name goes as a C string ("#[CSTR]" line). exiftool's C strings
    // cannot hold "$" or "@", so a name with both is refused.
    const bool breaks = fileName.find_first_of("\r\n") != wxString::npos;
    if (breaks && fileName.find_first_of("$@") != wxString::npos) {
        LOG_DIAGNOSTIC("Refused to pass a file name that holds a line break and \"$\" or \"@\" to exiftool: %s", fileName);
        return false;
    }
    {
        std::unique_lock<std::mutex> lock(m_commandMutex);
        m_commandFree.wait(lock, [this] { return !m_busy; });
        m_busy = true;
    }
    if (!m_started || m_child.IsDead()) {
        m_processEnded = true;
        EndCommand();
        return false;
    }
    // Complaints about an earlier command belong to that one.
    if (!previousComplete)
        HasError();
    m_commandErrors.clear();
    m_replyDone = false;
    const std::string n = std::to_string(++m_commandNo);
    m_terminator = "{ready" + n + "}";
    m_deadline = withoutTimeLimit ? kNoDeadline : SteadyMs() + s_replyTimeoutMs;
    if (!m_out.empty()) {
        wxLogDebug("%s: %d bytes without a command dropped", "ExifToolProcess::Impl::Execute",
                   static_cast<int>(m_out.size()));
        m_out.clear();
    }
    // The name travels as its file-system bytes, UTF-8 here.
    const std::string name = breaks ? "#[CSTR]" + ToUtf8(EscapeC(fileName, false)) : ToUtf8(fileName);
    std::string wire;
    wire.reserve(args.size() + name.size() + n.size() + 11);
    wire.append(args).append("\n").append(name).append("\n-execute").append(n).append("\n");
    if (!m_child.WriteAll(wire.data(), wire.size(), RemainingMs())) {
        Fail("does not take commands");
        m_processEnded = true;
        EndCommand();
        return false;
    }
    m_justSent = true;
    return true;
}

void ExifToolProcess::Impl::Fail(const char* why)
{
    LOG_DIAGNOSTIC_WARNING("exiftool (pid %d) %s; the process is stopped", m_pid, why);
    m_child.Kill();
    m_replyDone = true;
    m_replyComplete = false;
}

bool ExifToolProcess::Impl::Fill(std::string& into)
{
    char buf[65536];
    size_t got = 0;
    const bool waitFirst = m_justSent;
    m_justSent = false;
    switch (m_child.ReadOutput(buf, sizeof buf, got, RemainingMs(), waitFirst)) {
    case ChildProcess::ReadStatus::Data:
        into.append(buf, got);
        return true;
    case ChildProcess::ReadStatus::Eof:
        Fail("ended before its reply was complete");
        m_processEnded = true;
        break;
    case ChildProcess::ReadStatus::Timeout:
        Fail("gave no reply in time");
        break;
    case ChildProcess::ReadStatus::Error:
        Fail("could not be read");
        m_processEnded = true;
        break;
    }
    return false;
}

bool ExifToolProcess::Impl::ReadRawLine(std::string& line)
{
    size_t from = 0;
    for (;;) {
        const size_t pos = m_out.find('\n', from);
        if (pos != std::string::npos) {
            line.assign(m_out, 0, pos);
            m_out.erase(0, pos + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        from = m_out.size();
        if (!Fill(m_out))
            return false;
    }
}

bool ExifToolProcess::Impl::ReadLine(wxString& line, bool& done)
{
    line.clear();
    done = false;
    if (m_replyDone) {
        done = true;
        return false;
    }
    std::string raw;
    const bool ok = ReadRawLine(raw);
    if (!ok)
        done = true;
    else if (raw == m_terminator)  // only the whole line ends the reply
        done = m_replyDone = true;
    else
        line = DecodeLine(raw);
    // stderr is drained while waiting for output; collected once per reply,
    // not with a system call per line.
    if (done) {
        HasError();
        m_replyComplete = ok;
    }
    return ok;
}

bool ExifToolProcess::Impl::WaitReady()
{
    wxString line;
    bool done = false;
    while (!done)
        if (!ReadLine(line, done))
            return false;
    return true;
}

int ExifToolProcess::Impl::ReadBinary(wxMemoryBuffer& buffer)
{
    if (m_replyDone)
        return -1;
    const std::string end = m_terminator + "\n";
    const size_t start = buffer.GetDataLen();
    if (!m_out.empty()) {
        buffer.AppendData(m_out.data(), m_out.size());
        m_out.clear();
    }
    // Only the end of all data read so far is tested: the terminator is the
    // last thing exiftool writes, and the data before it is never scanned.
    for (;;) {
        const size_t len = buffer.GetDataLen();
        if (len - start >= end.size() &&
            std::memcmp(static_cast<const char*>(buffer.GetData()) + len - end.size(), end.data(), end.size()) == 0)
            break;
        char* at = static_cast<char*>(buffer.GetAppendBuf(kBinaryBlock));
        size_t got = 0;
        const ChildProcess::ReadStatus status =
            m_child.ReadOutput(at, kBinaryBlock, got, RemainingMs(), std::exchange(m_justSent, false));
        if (status != ChildProcess::ReadStatus::Data) {
            Fail(status == ChildProcess::ReadStatus::Timeout ? "gave no reply in time"
                                                             : "ended before its reply was complete");
            m_processEnded = status != ChildProcess::ReadStatus::Timeout;
            buffer.SetDataLen(start);
            HasError();
            return -1;
        }
        buffer.UngetAppendBuf(got);
    }
    m_replyDone = true;
    HasError();
    m_replyComplete = true;
    buffer.SetDataLen(buffer.GetDataLen() - end.size());
    return static_cast<int>(buffer.GetDataLen());
}

bool ExifToolProcess::Impl::HasError()
{
    m_child.TakeErrors(m_err);
    bool any = false;
    size_t begin = 0;
    for (size_t pos; (pos = m_err.find('\n', begin)) != std::string::npos; begin = pos + 1) {
        size_t stop = pos;
        if (stop > begin && m_err[stop - 1] == '\r')
            --stop;
        const wxString line = DecodeLine(m_err.substr(begin, stop - begin));
        wxLogDebug("err: %s", line);
        m_commandErrors.push_back(line);
        any = true;
    }
    m_err.erase(0, begin);
    return any;
}

void ExifToolProcess::Impl::EndCommand()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    if (!m_busy)
        return;
    m_busy = false;
    m_commandFree.notify_one();
}

bool ExifToolProcess::Impl::IsBusy()
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    return m_busy;
}

void ExifToolProcess::Impl::Abandon()
{
    wxLogDebug("%s: command left open on pid %d", "ExifToolProcess::Impl::Abandon", m_pid);
    Fail("was left inside a command");
    EndCommand();
}

bool ExifToolProcess::Impl::IsDead() { return !m_started || m_child.IsDead(); }

void ExifToolProcess::Impl::Terminate()
{
    wxLogDebug("%s", "ExifToolProcess::Impl::Terminate");
    if (IsBusy())  // only the last owner stops a process: nobody can still end it
        Abandon();
    if (!m_started)
        return;
    if (!m_child.IsDead()) {
        // In -stay_open mode a closed stdin alone does not end exiftool.
        static const char stop[] = "-stay_open\nfalse\n\n\n-execute\n";
        m_child.WriteAll(stop, sizeof stop - 1, 1000);
    }
    m_child.CloseInput();
    m_started = false;
}

void ExifToolProcess::Impl::WaitStopped()
{
    if (!m_child.WaitExit(2000))
        m_child.Kill();
    HasError();
}

// ---------------------------------------------------------------------------
// ExifToolProcessPool

namespace {

std::shared_ptr<ExifToolProcess> StartProcess()
{
    for (int attempt = 0;; ++attempt) {
        try {
            return ExifToolProcess::Create();
        } catch (const ExifToolEndedAtStart&) {
            if (attempt >= ExifToolProcessPool::kStartRetries)
                throw;
            wxLogWarning(_("exiftool ended while starting; starting it again"));
        }
    }
}

}  // namespace

ExifToolProcessPool::ExifToolProcessPool()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle.push_back(StartProcess());
}

ExifToolProcessPool::~ExifToolProcessPool()
{
    std::deque<std::shared_ptr<ExifToolProcess>> idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        idle.swap(m_idle);
    }
    wxLogDebug("%s remains %d processes", "ExifToolProcessPool::~ExifToolProcessPool", static_cast<int>(idle.size()));
    while (!idle.empty())
        idle.pop_front();
}

std::shared_ptr<ExifToolProcess> ExifToolProcessPool::Borrow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The one returned last: its caches are warm, and a command that follows
    // another (a write's read-back) finds it. A process that died while idle
    // (killed, crashed) is never lent.
    while (!m_idle.empty() && m_idle.back()->IsDead()) {
        wxLogDebug("%s: dead process %d dropped", "ExifToolProcessPool::Borrow", m_idle.back()->GetPid());
        m_idle.pop_back();
    }
    if (m_idle.empty())
        m_idle.push_back(StartProcess());
    std::shared_ptr<ExifToolProcess> process = m_idle.back();
    m_idle.pop_back();
    return process;
}

void ExifToolProcessPool::Return(std::shared_ptr<ExifToolProcess> process)
{
    if (!process)
        return;
    ExifToolProcess::Impl& impl = process->GetImpl();
    if (impl.IsBusy())
        impl.Abandon();
    // One that ended later is dropped when it is next lent.
    if (!impl.ReplyComplete() && impl.IsDead()) {
        wxLogDebug("%s: dead process %d dropped", "ExifToolProcessPool::Return", process->GetPid());
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle.push_back(std::move(process));
}

size_t ExifToolProcessPool::GetIdleCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle.size();
}

// ---------------------------------------------------------------------------
// ExifToolProcessPoolLocker

ExifToolProcessPoolLocker::ExifToolProcessPoolLocker() : m_process(ExifToolProcessPool::Instance()->Borrow()) {}

ExifToolProcessPoolLocker::~ExifToolProcessPoolLocker()
{
    ExifToolProcessPool::Instance()->Return(m_process);
    m_process.reset();
}
