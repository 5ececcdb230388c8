/*
 * Implements the SQL functions token, search and replace and their plain C++ counterparts. Each
 * SQL callback reads its arguments as UTF-8 through ArgText and gets a compiled Regex from
 * GetPattern. GetPattern keeps the Regex as SQLite auxiliary data on the pattern argument, so a
 * statement compiles it once. Replace patterns are built on decoded wide characters by
 * BuildPattern (literal, wildcard or regular expression, optionally whole-word) and encoded back
 * to UTF-8 before compiling; search patterns are compiled as given. Exceptions thrown while
 * compiling or matching become SQL errors of the statement.
 */
#include "SqlFunctions.h"

#include <memory>
#include <vector>

namespace {

// ---- UTF-8 <-> wide (UTF-32 on Linux); invalid bytes become U+FFFD.

std::wstring DecodeUtf8(const std::string& s)
{
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        // The lead byte gives the payload bits and how many continuation bytes follow; e.g. 0xC3
        // 0xA9 gives (0x03 << 6) | 0x29 = 0xE9. A lead byte that fits no form, a sequence cut off
        // by the end, or a byte that is no continuation yields one U+FFFD and resumes at the very
        // next byte, so the bytes after a bad lead are read again as characters of their own.
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= n) {
                ok = false;
                break;
            }
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += extra + 1;
    }
    return out;
}

std::string EncodeUtf8(const std::wstring& w)
{
    std::string out;
    out.reserve(w.size());
    for (wchar_t wc : w)
        AppendUtf8(out, static_cast<uint32_t>(wc));
    return out;
}

// REPLACE_REGEX wins over REPLACE_WILDCARDS, and whole word wraps whatever the chosen branch
// produced. Example with wildcards: find a*b? gives \b(?:a\w*b\w)\b, so a star matches word
// characters only and never crosses a space.
std::wstring BuildPattern(const std::wstring& find, int flags)
{
    std::wstring pattern;
    if (flags & REPLACE_REGEX) {
        pattern = find;
    } else if (flags & REPLACE_WILDCARDS) {
        // Only * and ? are wildcards; every other character is literal.
        for (wchar_t c : find) {
            if (c == L'*')
                pattern += L"\\w*";
            else if (c == L'?')
                pattern += L"\\w";
            else
                pattern += EscapeRegex(std::wstring(1, c));
        }
        pattern = L"\\b(?:" + pattern + L")\\b";
    } else {
        pattern = EscapeRegex(find);
    }
    if (flags & REPLACE_WHOLE_WORD)
        pattern = L"\\b(?:" + pattern + L")\\b";
    return pattern;
}

Regex CompileReplace(const std::string& find, int flags)
{
    // Decoding first lets BuildPattern escape and expand whole characters rather than single bytes
    // of a multibyte sequence; only the match-case bit decides case sensitivity.
    return Regex(EncodeUtf8(BuildPattern(DecodeUtf8(SanitizeUtf8(find)), flags)), (flags & REPLACE_MATCH_CASE) != 0);
}

Regex CompileSearch(const std::string& pattern, bool caseSensitive)
{
    return Regex(SanitizeUtf8(pattern), caseSensitive);
}

// sed rules: & is the whole match, \n group n, \c the character c, a final
// backslash is dropped. Byte by byte: the special characters are ASCII.
std::string FormatSed(const std::string& subject, const Regex::Match& m, const std::string& fmt)
{
    std::string out;
    // Example: subject ab-cd matched by (\w+)-(\w+) with format \2 & gives cd ab-cd. Only one
    // digit follows a backslash, so \12 is group 1 followed by a literal 2.
    for (size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c == '&') {
            out += m.Str(subject, 0);
        } else if (c == '\\') {
            if (i + 1 >= fmt.size())
                break;
            const char next = fmt[++i];
            if (next >= '0' && next <= '9')
                out += m.Str(subject, static_cast<size_t>(next - '0'));
            else
                out += next;
        } else {
            out += c;
        }
    }
    return out;
}

// `text` and `replacement` are valid UTF-8.
std::string ReplaceMatches(const std::string& text, const Regex& re, const std::string& replacement, bool sedFormat)
{
    // The splice below copies the bytes from the end of the previous match to the start of this
    // one, so it needs the matches in ascending order and not overlapping, with begin and end as
    // byte offsets into text. With no match the input comes back unchanged.
    const std::vector<Regex::Match> matches = re.FindAll(text);
    if (matches.empty())
        return text;
    std::string out;
    size_t last = 0;
    for (const Regex::Match& m : matches) {
        out.append(text, last, m.begin() - last);
        out += sedFormat ? FormatSed(text, m, replacement) : replacement;
        last = m.end();
    }
    out.append(text, last, std::string::npos);
    return out;
}

// Compiled patterns are cached per statement while the pattern argument stays
// the same, so a replace over 100k rows compiles once.
struct CachedPattern {
    // find and flags form the cache key: the stored Regex is reused only while both equal those of
    // the current call.
    std::string find;
    int flags;
    Regex re;
};

// SQLite calls this when it discards the auxiliary data; it matches the new in GetPattern.
void DeleteCachedPattern(void* p) { delete static_cast<CachedPattern*>(p); }

// The statement's cached pattern; when SQLite keeps no auxiliary data for the
// argument, `local` holds a fresh one.
const Regex& GetPattern(sqlite3_context* ctx, int argIndex, const std::string& find, int flags, bool searchMode,
                        std::unique_ptr<Regex>& local)
{
    // In search mode flags carries only the case sensitivity, 0 or 1. Comparing find as well keeps
    // an old pattern from being used when the argument differs between rows.
    auto* cached = static_cast<CachedPattern*>(sqlite3_get_auxdata(ctx, argIndex));
    if (cached && cached->find == find && cached->flags == flags)
        return cached->re;
    Regex re = searchMode ? CompileSearch(find, flags != 0) : CompileReplace(find, flags);
    CachedPattern* raw = new CachedPattern{find, flags, std::move(re)};
    // From here SQLite owns raw and deletes it through DeleteCachedPattern, so this code never
    // deletes it.
    sqlite3_set_auxdata(ctx, argIndex, raw, DeleteCachedPattern);
    // SQLite may have deleted it already when the argument is not constant.
    cached = static_cast<CachedPattern*>(sqlite3_get_auxdata(ctx, argIndex));
    if (cached == raw)
        return cached->re;
    // The pattern is compiled a second time into local. The caller must keep local alive for as
    // long as it uses the returned reference.
    local = std::make_unique<Regex>(searchMode ? CompileSearch(find, flags != 0) : CompileReplace(find, flags));
    return *local;
}

std::string ArgText(sqlite3_value* v)
{
    // A NULL argument has no text and gives an empty string. The byte count, not a terminator,
    // bounds the copy, so embedded zero bytes are kept.
    const unsigned char* t = sqlite3_value_text(v);
    if (!t)
        return std::string();
    return std::string(reinterpret_cast<const char*>(t), sqlite3_value_bytes(v));
}

void ResultText(sqlite3_context* ctx, const std::string& s)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since s is gone once the caller returns.
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void SqlToken(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Only a NULL text gives NULL. A NULL delimiter reads as empty, and a NULL n reads as 0.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::optional<std::string> field = Token(ArgText(argv[0]), ArgText(argv[1]), sqlite3_value_int(argv[2]));
    if (field)
        ResultText(ctx, *field);
    else
        sqlite3_result_null(ctx);
}

void SqlSearch(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // A NULL text or pattern gives 0, no match, rather than NULL.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    try {
        // Normalised to 0 or 1 because it doubles as the flags key of the cache in GetPattern.
        const int caseSensitive = sqlite3_value_int(argv[2]) != 0 ? 1 : 0;
        std::unique_ptr<Regex> local;
        const Regex& re = GetPattern(ctx, 1, ArgText(argv[1]), caseSensitive, true, local);
        sqlite3_result_int(ctx, re.Search(SanitizeUtf8(ArgText(argv[0]))) ? 1 : 0);
    } catch (const std::exception& e) {
        // Any std::exception, such as a pattern error, becomes an SQL error that fails the
        // statement instead of passing through SQLite's C code.
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void SqlReplace(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        const std::string text = ArgText(argv[0]);
        const std::string find = ArgText(argv[1]);
        const int flags = sqlite3_value_int(argv[3]);
        // An empty or NULL find returns the text unchanged before anything is compiled.
        if (find.empty()) {
            ResultText(ctx, text);
            return;
        }
        std::unique_ptr<Regex> local;
        const Regex& re = GetPattern(ctx, 1, find, flags, false, local);
        // The replacement follows sed rules only when REPLACE_REGEX is set; otherwise & and
        // backslashes are copied literally.
        ResultText(ctx, ReplaceMatches(SanitizeUtf8(text), re, SanitizeUtf8(ArgText(argv[2])),
                                       (flags & REPLACE_REGEX) != 0));
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// Length in bytes of the UTF-8 character that starts s (1 for a stray byte).
size_t FirstCharLength(const std::string& s)
{
    if (s.empty())
        return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    // E.g. a delimiter of two colons gives 1 byte. A three-byte lead byte followed by a byte that
    // is no continuation also gives 1.
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (len > s.size())
        return 1;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80)
            return 1;
    return len;
}

}  // namespace

std::optional<std::string> Token(const std::string& text, const std::string& delimiter, int n)
{
    if (n < 0)
        return std::nullopt;
    // Only the first character of delimiter splits, so two colons act as one colon. Example: text
    // a:b:c with n 1 skips one delimiter to start 2 and ends at the next delimiter, 3, giving b.
    // Text a:b: with n 2 starts at 4, the end of the text, and gives nullopt.
    const std::string d = delimiter.substr(0, FirstCharLength(delimiter));
    size_t start = 0;
    if (!d.empty()) {
        for (int passed = 0; passed < n; ++passed) {
            size_t pos = text.find(d, start);
            if (pos == std::string::npos)
                return std::nullopt;
            start = pos + d.size();
        }
    } else if (n > 0) {
        return std::nullopt;
    }
    if (start >= text.size())
        return std::nullopt;
    size_t end = d.empty() ? std::string::npos : text.find(d, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::wstring EscapeRegex(const std::wstring& text)
{
    // Each character of this set, the slash included, gets one backslash; e.g. a.b becomes a\.b.
    static const std::wstring special = L"^.$|()[]*+?/\\{}";
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (special.find(c) != std::wstring::npos)
            out += L'\\';
        out += c;
    }
    return out;
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to)
{
    if (from.empty())
        return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::wstring::npos) {
        text.replace(pos, from.size(), to);
        // Moving past the inserted text keeps it from being searched again, so replacing a with aa
        // ends after one pass instead of looping. The empty-from guard above prevents an endless
        // match at a single position.
        pos += to.size();
    }
    return text;
}

std::string RegexReplace(const std::string& text, const std::string& find, const std::string& replacement,
                         int flags)
{
    // Unlike SQL replace, this compiles the pattern on every call.
    if (find.empty())
        return text;
    return ReplaceMatches(SanitizeUtf8(text), CompileReplace(find, flags), SanitizeUtf8(replacement),
                          (flags & REPLACE_REGEX) != 0);
}

std::string ReplacePatternFault(const std::string& find, int flags)
{
    if (find.empty())
        return std::string();
    // Only PatternError is turned into a reason; any other exception from compiling passes to the
    // caller.
    try {
        CompileReplace(find, flags);
        return std::string();
    } catch (const PatternError& e) {
        return e.Reason();
    }
}

bool RegexSearch(const std::string& text, const std::string& pattern, bool caseSensitive)
{
    return CompileSearch(pattern, caseSensitive).Search(SanitizeUtf8(text));
}

void RegisterSqlFunctions(sqlite3* db)
{
    // A failure to register is not fatal: the statements that use a missing
    // function fail on their own.
    const int enc = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "token", 3, enc, nullptr, SqlToken, nullptr, nullptr);
    sqlite3_create_function(db, "search", 3, enc, nullptr, SqlSearch, nullptr, nullptr);
    sqlite3_create_function(db, "replace", 4, enc, nullptr, SqlReplace, nullptr, nullptr);
}
