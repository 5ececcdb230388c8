/*
 * Implements the shared helpers. UTF-8 conversion runs its own one-pass code where wchar_t holds
 * 32 bits, and uses the toolkit's conversion otherwise or for input the fast path rejects. printf
 * and strtod run in a fixed C locale; there are also the processor count, the clock, TAB splitting
 * and guarded stack dumps for debug logs. The storage-failure notices share one atomic timestamp
 * of the latest failure, so threads failing together produce one warning per burst.
 */
#include "Utils.h"

#include "CppSQLite3.h"
#include "Paths.h"

#include <wx/intl.h>

#include <wx/log.h>
#include <wx/thread.h>

#include <atomic>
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
    // Created once and never freed. FormatC and ParseDoubleC use it, so their numbers do not
    // depend on the process locale.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}
}  // namespace

std::string ToUtf8(const wxString& s)
{
    // chars keeps the wide buffer alive while text points into it.
    const auto chars = s.wc_str();
    const wchar_t* const text = chars;
    const size_t length = s.length();
    std::string out;
    if (sizeof(wchar_t) != 4) {
        const wxScopedCharBuffer buf = s.utf8_str();
        return out.assign(buf.data(), buf.length());
    }
    // The ASCII start, most often the whole text, written in place.
    size_t ascii = 0;
    while (ascii < length && static_cast<uint32_t>(text[ascii]) < 0x80)
        ++ascii;
    out.resize(ascii);
    for (size_t i = 0; i < ascii; ++i)
        out[i] = static_cast<char>(text[i]);
    if (ascii == length)
        return out;
    // Example: abcé gives ascii 3 and out abc, then room for 4 + 1 * 2 = 6 bytes. é, U+00E9, is
    // below 0x800 and becomes 0xC3 0xA9.
    out.reserve(length + (length - ascii) * 2);
    for (size_t i = ascii; i < length; ++i) {
        const uint32_t c = static_cast<uint32_t>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0x10000 && c <= 0x10FFFF) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // A lone surrogate or no code point: as the toolkit has it.
            const wxScopedCharBuffer buf = s.utf8_str();
            // The whole text is converted again, and whatever was written so far is dropped.
            return out.assign(buf.data(), buf.length());
        }
    }
    return out;
}

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

wxString FromUtf8(const char* data, size_t length)
{
    if (sizeof(wchar_t) != 4)
        return wxString::FromUTF8(data, length);
    // Most texts are short: decoded on the stack, then copied once.
    wchar_t local[256];
    std::wstring large;
    wchar_t* out = local;
    // Each input byte yields at most one wide character, so length characters always suffice;
    // inputs of up to 256 bytes stay on the stack.
    if (length > sizeof local / sizeof local[0]) {
        large.resize(length);
        out = &large[0];
    }
    size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + length;
    while (p < end) {
        const uint32_t c = *p;
        const size_t left = static_cast<size_t>(end - p);
        if (c < 0x80) {
            out[n++] = static_cast<wchar_t>(c);
            ++p;
            continue;
        }
        // Only well-formed sequences (no overlong forms, surrogates or code
        // points past U+10FFFF); the toolkit judges everything else.
        if (c >= 0xC2 && c <= 0xDF && left >= 2 && IsContinuation(p[1])) {
            // Lead bytes start at 0xC2, which excludes the overlong two-byte forms led by 0xC0 and
            // 0xC1. The three- and four-byte forms check the decoded value instead; e.g. 0xE0 0x80
            // 0x80 decodes to 0, which is below 0x800, so it goes to the toolkit.
            out[n++] = static_cast<wchar_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
            continue;
        }
        if (c >= 0xE0 && c <= 0xEF && left >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
            const uint32_t v = ((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                out[n++] = static_cast<wchar_t>(v);
                p += 3;
                continue;
            }
        }
        if (c >= 0xF0 && c <= 0xF4 && left >= 4 && IsContinuation(p[1]) && IsContinuation(p[2]) &&
            IsContinuation(p[3])) {
            const uint32_t v = ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            if (v >= 0x10000 && v <= 0x10FFFF) {
                out[n++] = static_cast<wchar_t>(v);
                p += 4;
                continue;
            }
        }
        // Any sequence the fast path rejects hands the whole input to the toolkit, not just the
        // rest.
        return wxString::FromUTF8(data, length);
    }
    return wxString(out, n);
}

std::string FormatC(const char* format, ...)
{
    // uselocale switches only this thread's locale, so other threads keep theirs; the previous
    // locale is restored before returning.
    locale_t previous = uselocale(CLocale());
    char buf[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    std::string out;
    // Results of up to 255 bytes fit the stack buffer. A longer one, e.g. n = 300, is formatted
    // again into 301 bytes to leave room for the terminator, then trimmed to 300. The argument
    // list is started again because the first pass consumed it. A negative n yields an empty
    // string.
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
    // Example: 2.8x gives 2.8 with end 3, while 2,8 gives 2 with end 1, because the C locale reads
    // only the point.
    double value = strtod_l(text.c_str(), &stop, CLocale());
    if (end)
        *end = static_cast<size_t>(stop - text.c_str());
    return value;
}

int AllowedProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A failed call or an empty mask falls back to the machine's count, and a count that is not
    // positive falls back to 1.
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
    // Example: a, TAB, TAB, b, TAB gives a, an empty piece and b. An empty line gives no pieces,
    // and a single TAB gives one empty piece.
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
    // Both a debug log level and an active log target are needed; without a target nothing would
    // be recorded.
    return wxLog::GetLogLevel() >= wxLOG_Debug && wxLog::GetActiveTarget() != nullptr;
}

#if wxUSE_STACKWALKER
void StackDump::OnStackFrame(const wxStackFrame& frame)
{
    // Frames past the limit are still counted but not written.
    if (m_frames++ >= m_maxFrames)
        return;
    m_dump += wxString::Format("[%02u] ", static_cast<unsigned>(frame.GetLevel()));
    const wxString name = frame.GetName();
    // Names are padded to 40 columns, which keeps the file positions aligned; a frame without a
    // name shows its address instead.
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
    // StackDump(4) caps the dump at four frames, whatever number the walker delivers.
    dump.Walk(1, 5);
    return dump.GetDump();
#else
    return wxString();
#endif
}

void LogNotInTransaction(const char* sql)
{
    // Checking first means the conversion and the stack walk cost nothing when debug logging is
    // off.
    if (!IsDebugLogging())
        return;
    wxLogDebug("NOT IN TRANSACTION: [%s]\n%s", FromUtf8(sql), ShortStackDump());
}

// ---------------------------------------------------------------- storage failures

namespace {
// 0 means no failure has been noted yet. The quiet time defaults to 30 seconds.
std::atomic<int64_t> g_lastStorageFailureMs{0};
std::atomic<int> g_storageBurstQuietMs{30000};
}  // namespace

int StorageBurstQuietMs() { return g_storageBurstQuietMs.load(); }

void SetStorageBurstQuietMs(int ms) { g_storageBurstQuietMs.store(ms); }

void NoteStorageFailure(const std::exception& e)
{
    // Exceptions other than CppSQLite3Exception are ignored here.
    if (const auto* sqlError = dynamic_cast<const CppSQLite3Exception*>(&e))
        NoteStorageFailure(sqlError->errorCode());
}

namespace {
// A catalog that cannot be written or read at all: the user hears of it too.
bool IsCatalogFailure(int errorCode)
{
    // The mask keeps the primary result code of an extended code; e.g. SQLITE_IOERR_WRITE, 778,
    // gives 778 & 0xff = 10, which is SQLITE_IOERR.
    switch (errorCode & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN: return true;
    default: return IsStorageFailure(errorCode);
    }
}
}  // namespace

void NoteStorageFailure(int errorCode)
{
    if (!IsCatalogFailure(errorCode))
        return;
    // Every statement of a burst fails alike, on every thread: the user
    // hears of it once, when the first one fails.
    const int64_t now = GetTimeMs();
    // exchange stores the time of every failure, so the quiet time runs from the latest one.
    // Failures at 0, 20 and 40 seconds give a single warning, since no gap reaches 30 seconds. Of
    // two threads failing together, the second reads the first one's time and stays silent.
    const int64_t last = g_lastStorageFailureMs.exchange(now);
    if (last != 0 && now - last < g_storageBurstQuietMs.load())
        return;
    const wxString file = GetCatalogFileName();
    // The BUSY and FULL cases and the default message are reached only for codes that
    // IsStorageFailure accepts.
    switch (errorCode & 0xff) {
    case SQLITE_BUSY:
        wxLogWarning(_("The catalog '%s' is locked by another program. Vistrel cannot store anything in it until "
                       "that program lets it go."),
                     file);
        break;
    case SQLITE_FULL:
        wxLogWarning(_("The disk of the catalog '%s' is full. Vistrel cannot store anything in it until there is "
                       "space again."),
                     file);
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        wxLogWarning(_("The catalog '%s' is read-only: Vistrel cannot store anything in it."), file);
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        wxLogWarning(_("The catalog '%s' is damaged: Vistrel cannot use all of it."), file);
        break;
    case SQLITE_CANTOPEN:
        wxLogWarning(_("The catalog '%s' cannot be opened."), file);
        break;
    default:
        wxLogWarning(_("The catalog '%s' cannot be written (input/output error)."), file);
        break;
    }
}

bool TellChangeRefused(const std::exception& e)
{
    const auto* sqlError = dynamic_cast<const CppSQLite3Exception*>(&e);
    // Only codes that IsStorageFailure accepts count here, and no burst limit applies: every
    // refused change is told.
    if (!sqlError || !IsStorageFailure(sqlError->errorCode()))
        return false;
    wxLogWarning(_("Your change was not made: the catalog cannot be written at the moment. Try again later."));
    return true;
}
