#include "SqlFunctions.h"

#include <locale>
#include <memory>
#include <regex>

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
    for (wchar_t wc : w) {
        char32_t cp = static_cast<char32_t>(wc);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Case folding and \w need a Unicode-aware locale whatever the process locale is.
const std::locale& RegexLocale()
{
    static const std::locale loc = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            try {
                return std::locale(name);
            } catch (const std::runtime_error&) {
            }
        }
        return std::locale::classic();
    }();
    return loc;
}

std::wregex Compile(const std::wstring& pattern, bool caseSensitive)
{
    std::wregex re;
    re.imbue(RegexLocale());
    auto flags = std::regex_constants::ECMAScript;
    if (!caseSensitive)
        flags |= std::regex_constants::icase;
    try {
        re.assign(pattern, flags);
    } catch (const std::regex_error& e) {
        throw PatternError(std::string("invalid pattern: ") + e.what());
    }
    return re;
}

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

// sed rules: & is the whole match, \n group n, \c the character c, a final
// backslash is dropped.
std::wstring FormatSed(const std::wsmatch& m, const std::wstring& fmt)
{
    std::wstring out;
    for (size_t i = 0; i < fmt.size(); ++i) {
        wchar_t c = fmt[i];
        if (c == L'&') {
            out += m.str(0);
        } else if (c == L'\\') {
            if (i + 1 >= fmt.size())
                break;
            wchar_t next = fmt[++i];
            if (next >= L'0' && next <= L'9') {
                size_t group = static_cast<size_t>(next - L'0');
                if (group < m.size())
                    out += m.str(group);
            } else {
                out += next;
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring ReplaceMatches(const std::wstring& text, const std::wregex& re, const std::wstring& replacement,
                            bool sedFormat)
{
    std::wstring out;
    auto last = text.cbegin();
    bool any = false;
    for (std::wsregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
        const std::wsmatch& m = *it;
        any = true;
        out.append(last, m[0].first);
        out += sedFormat ? FormatSed(m, replacement) : replacement;
        last = m[0].second;
    }
    if (!any)
        return text;
    out.append(last, text.cend());
    return out;
}

// Compiled patterns are cached per statement while the pattern argument stays
// the same, so a replace over 100k rows compiles once.
struct CachedPattern {
    std::string find;
    int flags;
    std::wregex re;
};

void DeleteCachedPattern(void* p) { delete static_cast<CachedPattern*>(p); }

const std::wregex* GetPattern(sqlite3_context* ctx, int argIndex, const std::string& find, int flags,
                              bool searchMode)
{
    auto* cached = static_cast<CachedPattern*>(sqlite3_get_auxdata(ctx, argIndex));
    if (cached && cached->find == find && cached->flags == flags)
        return &cached->re;
    auto fresh = std::make_unique<CachedPattern>();
    fresh->find = find;
    fresh->flags = flags;
    if (searchMode)
        fresh->re = Compile(DecodeUtf8(find), flags != 0);
    else
        fresh->re = Compile(BuildPattern(DecodeUtf8(find), flags), (flags & REPLACE_MATCH_CASE) != 0);
    CachedPattern* raw = fresh.release();
    sqlite3_set_auxdata(ctx, argIndex, raw, DeleteCachedPattern);
    // SQLite may have deleted it already when the argument is not constant.
    cached = static_cast<CachedPattern*>(sqlite3_get_auxdata(ctx, argIndex));
    if (cached == raw)
        return &cached->re;
    return nullptr;
}

std::string ArgText(sqlite3_value* v)
{
    const unsigned char* t = sqlite3_value_text(v);
    if (!t)
        return std::string();
    return std::string(reinterpret_cast<const char*>(t), sqlite3_value_bytes(v));
}

void ResultText(sqlite3_context* ctx, const std::string& s)
{
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void SqlToken(sqlite3_context* ctx, int, sqlite3_value** argv)
{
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
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    try {
        const std::string pattern = ArgText(argv[1]);
        const int caseSensitive = sqlite3_value_int(argv[2]) != 0 ? 1 : 0;
        const std::wstring text = DecodeUtf8(ArgText(argv[0]));
        const std::wregex* re = GetPattern(ctx, 1, pattern, caseSensitive, true);
        std::wregex local;
        if (!re) {
            local = Compile(DecodeUtf8(pattern), caseSensitive != 0);
            re = &local;
        }
        sqlite3_result_int(ctx, std::regex_search(text, *re) ? 1 : 0);
    } catch (const std::exception& e) {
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
        if (find.empty()) {
            ResultText(ctx, text);
            return;
        }
        const std::wregex* re = GetPattern(ctx, 1, find, flags, false);
        std::wregex local;
        if (!re) {
            local = Compile(BuildPattern(DecodeUtf8(find), flags), (flags & REPLACE_MATCH_CASE) != 0);
            re = &local;
        }
        const std::wstring result =
            ReplaceMatches(DecodeUtf8(text), *re, DecodeUtf8(ArgText(argv[2])), (flags & REPLACE_REGEX) != 0);
        ResultText(ctx, EncodeUtf8(result));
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
        pos += to.size();
    }
    return text;
}

std::string RegexReplace(const std::string& text, const std::string& find, const std::string& replacement,
                         int flags)
{
    if (find.empty())
        return text;
    const std::wregex re = Compile(BuildPattern(DecodeUtf8(find), flags), (flags & REPLACE_MATCH_CASE) != 0);
    return EncodeUtf8(ReplaceMatches(DecodeUtf8(text), re, DecodeUtf8(replacement), (flags & REPLACE_REGEX) != 0));
}

bool RegexSearch(const std::string& text, const std::string& pattern, bool caseSensitive)
{
    const std::wregex re = Compile(DecodeUtf8(pattern), caseSensitive);
    return std::regex_search(DecodeUtf8(text), re);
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
