#include "Utils.h"

#include <wx/log.h>
#include <wx/thread.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <mutex>
#include <sched.h>

namespace {
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}
}  // namespace

std::string FormatC(const char* format, ...)
{
    locale_t previous = uselocale(CLocale());
    char buf[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    std::string out;
    if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
        out.assign(buf, static_cast<size_t>(n));
    } else if (n >= 0) {
        out.resize(static_cast<size_t>(n) + 1);
        va_start(args, format);
        std::vsnprintf(&out[0], out.size(), format, args);
        va_end(args);
        out.resize(static_cast<size_t>(n));
    }
    uselocale(previous);
    return out;
}

double ParseDoubleC(const std::string& text, size_t* end)
{
    char* stop = nullptr;
    double value = strtod_l(text.c_str(), &stop, CLocale());
    if (end)
        *end = static_cast<size_t>(stop - text.c_str());
    return value;
}

int AllowedProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const int n = wxThread::GetCPUCount();
    return n > 0 ? n : 1;
}

int64_t GetTimeMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<wxString> SplitByTab(const wxString& line)
{
    std::vector<wxString> pieces;
    wxString::const_iterator start = line.begin();
    for (wxString::const_iterator it = line.begin(); it != line.end(); ++it) {
        if (*it == '\t') {
            pieces.emplace_back(start, it);
            start = it + 1;
        }
    }
    if (start != line.end())
        pieces.emplace_back(start, line.end());
    return pieces;
}

bool IsDebugLogging()
{
    return wxLog::GetLogLevel() >= wxLOG_Debug && wxLog::GetActiveTarget() != nullptr;
}

#if wxUSE_STACKWALKER
void StackDump::OnStackFrame(const wxStackFrame& frame)
{
    if (m_frames++ >= m_maxFrames)
        return;
    m_dump += wxString::Format("[%02u] ", static_cast<unsigned>(frame.GetLevel()));
    const wxString name = frame.GetName();
    if (!name.empty())
        m_dump += wxString::Format("%-40s", name);
    else
        m_dump += wxString::Format("%p", frame.GetAddress());
    if (frame.HasSourceLocation())
        m_dump += wxString::Format("\t%s:%u", frame.GetFileName(), static_cast<unsigned>(frame.GetLine()));
    m_dump += "\n";
}
#endif

wxString ShortStackDump()
{
#if wxUSE_STACKWALKER
    // The walk runs addr2line for file names; do it only when the entry is kept.
    if (!IsDebugLogging())
        return wxString();
    // The toolkit's walker keeps the frames in static storage: one walk at a
    // time, or another thread's walk frees the names this one reads.
    static std::mutex walking;
    std::lock_guard<std::mutex> lock(walking);
    // Depth 5 counted from the top, the skipped frame included.
    StackDump dump(4);
    dump.Walk(1, 5);
    return dump.GetDump();
#else
    return wxString();
#endif
}

void LogNotInTransaction(const char* sql)
{
    if (!IsDebugLogging())
        return;
    wxLogDebug("NOT IN TRANSACTION: [%s]\n%s", FromUtf8(sql), ShortStackDump());
}
