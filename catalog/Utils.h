#pragma once
// Small services shared by every subsystem: explicit UTF-8 conversion, the
// millisecond clock, TAB splitting, stack dumps for diagnostics and the
// singleton and non-copyable bases.

#include <wx/log.h>
#include <wx/stackwalk.h>
#include <wx/string.h>

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// Text crosses into SQLite, files and processes as UTF-8, whatever the C locale.
// The results are the toolkit's (utf8_str, FromUTF8: invalid input gives an
// empty text); well-formed text is converted here, in one pass.
std::string ToUtf8(const wxString& s);
wxString FromUtf8(const char* data, size_t length);
inline wxString FromUtf8(const std::string& s) { return FromUtf8(s.data(), s.size()); }
inline wxString FromUtf8(const char* s) { return s ? FromUtf8(s, std::char_traits<char>::length(s)) : wxString(); }

// printf-style formatting in the C locale, whatever LC_NUMERIC the toolkit set:
// "2.8" never becomes "2,8" in SQL, settings or catalog texts.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline wxString FormatCw(const std::string& s) { return FromUtf8(s); }
// strtod in the C locale; `end` (optional) receives the number of characters used.
double ParseDoubleC(const std::string& text, size_t* end = nullptr);

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t GetTimeMs();

// Processors this process may run on (its affinity mask, as set by taskset or
// a container), at least 1: worker pools are sized by it, not by the machine.
int AllowedProcessorCount();

// The pieces between TAB characters; a trailing empty piece is not added.
std::vector<wxString> SplitByTab(const wxString& line);

// Whether debug-level entries are recorded at all (decides costly diagnostics).
bool IsDebugLogging();

#if wxUSE_STACKWALKER
class StackDump : public wxStackWalker {
public:
    // Reports at most maxFrames frames (the walker's own depth limit is a hint
    // some platforms ignore).
    explicit StackDump(size_t maxFrames = 200) : m_maxFrames(maxFrames) {}
    const wxString& GetDump() const { return m_dump; }

protected:
    void OnStackFrame(const wxStackFrame& frame) override;

private:
    size_t m_maxFrames;
    size_t m_frames = 0;
    wxString m_dump;
};
#endif

// The short stack of the caller, or an empty text when debug logging is off.
wxString ShortStackDump();

// Debug entry for SQL run outside any transaction.
void LogNotInTransaction(const char* sql);

class Uncopiable {
protected:
    Uncopiable() = default;
    ~Uncopiable() = default;

public:
    Uncopiable(const Uncopiable&) = delete;
    Uncopiable& operator=(const Uncopiable&) = delete;
};

// One global instance per class, created on first use (start-up, main thread)
// and deleted explicitly at exit.
template <class T>
class Singleton {
public:
    static T* Instance()
    {
        if (!s_instance)
            s_instance = new T();
        return s_instance;
    }
    static bool Exists() { return s_instance != nullptr; }
    static void Delete()
    {
        delete s_instance;
        s_instance = nullptr;
    }

protected:
    Singleton() = default;
    virtual ~Singleton() = default;

private:
    static inline T* s_instance = nullptr;
};

// Internal diagnostics (SQL, function names, source positions, codes) are
// marked with this component: the program's log writes them to standard
// error and never shows them in a dialog. The levels stay those of the
// plain wxLogError/wxLogWarning they replace.
inline constexpr const char kDiagnosticComponent[] = "vistrel/diagnostic";
#define LOG_DIAGNOSTIC_AT(level)                                          \
    wxDO_IF(wxLog::IsLevelEnabled(level, kDiagnosticComponent))           \
    wxLogger(level, __FILE__, __LINE__, __WXFUNCTION__, kDiagnosticComponent).Log
#define LOG_DIAGNOSTIC LOG_DIAGNOSTIC_AT(wxLOG_Error)
#define LOG_DIAGNOSTIC_WARNING LOG_DIAGNOSTIC_AT(wxLOG_Warning)

// Tells the user, once for a burst of failures, that the catalog cannot be
// written: its disk is full, it gives input/output errors, another program
// holds its lock, or it is read-only, damaged or gone. Other errors (and
// non-SQL exceptions) say nothing here: their details are diagnostics.
// A burst ends when no such failure came for StorageBurstQuietMs().
void NoteStorageFailure(const std::exception& e);
void NoteStorageFailure(int errorCode);
int StorageBurstQuietMs();
void SetStorageBurstQuietMs(int ms);  // tests

// After the logged failure of a user's own change (an edit, a save or revert
// request): when the catalog could not be written, tells the user that the
// change was not made, in any burst. True when it told.
bool TellChangeRefused(const std::exception& e);

// Callers that run SQL catch CppSQLite3Exception and log it this way:
// "%s (%s) %s:%d" with the exception's text, the SQL, the function and the
// line, as a diagnostic, plus the one notice of a storage failure.
inline const wxString& LogText(const wxString& s) { return s; }
inline wxString LogText(const std::string& s) { return FromUtf8(s); }
inline wxString LogText(const char* s) { return FromUtf8(s); }
#define LOG_SQL_ERROR(e, sql, func)                                                                  \
    do {                                                                                             \
        LOG_DIAGNOSTIC("%s (%s) %s:%d", FromUtf8((e).what()), LogText(sql), LogText(func), __LINE__); \
        NoteStorageFailure(e);                                                                       \
    } while (0)
