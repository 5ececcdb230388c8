/*
 * Wraps PCRE2 for UTF-8 patterns and subjects. A Regex compiles once and owns its code. Each Find
 * runs with a shared, read-only match context that holds the match, depth and heap limits, and
 * with a per-thread match-data block that is reused across calls. Find turns PCRE2's output vector
 * into byte-offset pairs in a Match, and turns any engine error other than no-match into
 * RegexLimitError, so a caller gets either a full result or an exception. FindAll steps Find
 * through the subject; SanitizeUtf8 and AppendUtf8 produce the valid UTF-8 that the UTF option
 * demands.
 */
#include "Regex.h"

#include "Utils.h"

// Selects PCRE2's 8-bit code units, so patterns and subjects are UTF-8 byte strings; it must come
// before the include.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <wx/log.h>

#include <algorithm>

namespace {

// Generous for real patterns on 50,000-character values, small enough that a
// runaway pattern ends within a second or so and its frames stay far below
// the heap limit.
constexpr uint32_t kMatchLimit = 10000000;
constexpr uint32_t kDepthLimit = 200000;
// pcre2_set_heap_limit counts in kibibytes, so this allows 256 MiB.
constexpr uint32_t kHeapLimitKiB = 256 * 1024;

pcre2_code* Code(void* p) { return static_cast<pcre2_code*>(p); }

std::string ErrorText(int code)
{
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

// Only read by the matches, so all threads share it.
pcre2_match_context* Limits()
{
    // Built once, on first use; the initialisation of a static local is thread-safe. It is never
    // freed and lasts for the whole process.
    static pcre2_match_context* const context = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(c, kMatchLimit);
        pcre2_set_depth_limit(c, kDepthLimit);
        pcre2_set_heap_limit(c, kHeapLimitKiB);
        return c;
    }();
    return context;
}

// One match block per thread, kept from match to match: the engine keeps its
// backtracking frames in it, and making both anew cost more than most matches.
pcre2_match_data* ThreadMatchData(uint32_t pairs)
{
    struct Block {
        pcre2_match_data* data = nullptr;
        uint32_t pairs = 0;
        // Frees the block when its thread ends.
        ~Block() { pcre2_match_data_free(data); }
    };
    thread_local Block block;
    // The block only grows: one at least as large as asked for is reused, and a new one holds at
    // least 16 pairs. If allocation fails, the old block stays and null is returned, which Find
    // turns into RegexLimitError.
    if (block.pairs < pairs) {
        const uint32_t size = std::max<uint32_t>(pairs, 16);
        pcre2_match_data* data = pcre2_match_data_create(size, nullptr);
        if (!data)
            return nullptr;
        pcre2_match_data_free(block.data);
        block.data = data;
        block.pairs = size;
    }
    return block.data;
}

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp)
{
    // Example: U+00E9 gives 0xC3 0xA9, that is 0xC0|3 and 0x80|0x29.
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

std::string SanitizeUtf8(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // The lead byte gives the number of continuation bytes: 110xxxxx one, 1110xxxx two,
        // 11110xxx three. A stray continuation byte, or a lead byte of 0xF8 and above, gets -1 and
        // is invalid.
        int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t cp = extra == 1 ? c & 0x1Fu : extra == 2 ? c & 0x0Fu : c & 0x07u;
        bool ok = extra > 0;
        for (int k = 1; ok && k <= extra; ++k) {
            // A sequence cut short by the end of the text is invalid.
            if (i + k >= n) {
                ok = false;
                break;
            }
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3Fu);
        }
        // The smallest code point each length may carry, so overlong forms are rejected: C0 80
        // decodes to 0, which is below 0x80. Values above U+10FFFF and surrogates are rejected as
        // well.
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        // Only the lead byte is replaced and skipped; the bytes after it are examined again from
        // the start. Each byte that cannot begin a valid sequence therefore gives its own U+FFFD:
        // a truncated E2 82 followed by "A" yields two U+FFFD, then "A".
        if (!ok) {
            AppendUtf8(out, 0xFFFD);
            ++i;
            continue;
        }
        // A valid sequence is copied as its original bytes.
        out.append(s, i, static_cast<size_t>(extra) + 1);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

PatternError::PatternError(const std::string& reason, size_t offset)
    : std::runtime_error("invalid pattern: " + reason + " at offset " + std::to_string(offset)), m_reason(reason)
{
}

// A group that did not match, or is out of range, gives an empty string, the same as a group that
// matched nothing.
std::string Regex::Match::Str(const std::string& subject, size_t group) const
{
    if (!Matched(group))
        return std::string();
    return subject.substr(groups[group].first, groups[group].second - groups[group].first);
}

Regex::Regex(const std::string& pattern, bool caseSensitive)
{
    // ECMAScript habits: \uhhhh and \xhh escapes, $ only at the very end.
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The length is passed, so an embedded NUL byte is part of the pattern. On failure, offset is
    // where compiling stopped, and it is carried in PatternError's message.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                     &offset, nullptr);
    if (!code)
        throw PatternError(ErrorText(error), offset);
    m_code = code;
    uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    // One pair for the whole match plus one for each capture group; Find asks the thread block for
    // at least this many.
    m_groups = captures + 1;
}

Regex::~Regex() { pcre2_code_free(Code(m_code)); }

// The moved-from object is left with null code, which pcre2_code_free ignores in its destructor.
Regex::Regex(Regex&& other) noexcept : m_code(other.m_code), m_groups(other.m_groups) { other.m_code = nullptr; }

Regex& Regex::operator=(Regex&& other) noexcept
{
    if (this != &other) {
        // Frees the current code before taking over the other's, so no compiled pattern leaks or
        // is freed twice.
        pcre2_code_free(Code(m_code));
        m_code = other.m_code;
        m_groups = other.m_groups;
        other.m_code = nullptr;
    }
    return *this;
}

bool Regex::Find(const std::string& subject, size_t from, Match& m, unsigned options) const
{
    // The block is shared by every Find on this thread, so its results are copied into m below
    // before any other match can overwrite them.
    pcre2_match_data* const data = ThreadMatchData(m_groups);
    if (!data)
        throw RegexLimitError("out of memory for a match");
    const int rc = pcre2_match(Code(m_code), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                               options, data, Limits());
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc < 0) {
        const std::string message = "pattern match stopped: " + ErrorText(rc);
        LOG_DIAGNOSTIC("%s (%zu characters of text)", wxString::FromUTF8(message.c_str()), subject.size());
        throw RegexLimitError(message);
    }
    // The block may be larger than this pattern needs: only its own groups
    // are set by this match.
    const uint32_t count = m_groups;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    // Every group starts as (npos, npos), and only the groups PCRE2 set get offsets, so Matched
    // tells which groups took part.
    m.groups.assign(count, std::make_pair(npos, npos));
    for (uint32_t g = 0; g < count; ++g)
        if (ovector[2 * g] != PCRE2_UNSET)
            m.groups[g] = std::make_pair(static_cast<size_t>(ovector[2 * g]), static_cast<size_t>(ovector[2 * g + 1]));
    return true;
}

bool Regex::Search(const std::string& subject) const
{
    Match m;
    return Find(subject, 0, m, 0);
}

bool Regex::FullMatch(const std::string& subject, Match* m) const
{
    Match local;
    // ANCHORED together with ENDANCHORED requires the match to span the whole subject, whatever
    // anchors the pattern itself contains.
    return Find(subject, 0, m ? *m : local, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::vector<Regex::Match> Regex::FindAll(const std::string& subject) const
{
    std::vector<Match> all;
    size_t from = 0;
    unsigned options = 0;
    // The test is <= so that an empty match at the very end of the subject is still tried.
    while (from <= subject.size()) {
        Match m;
        if (!Find(subject, from, m, options)) {
            if (options == 0)
                break;
            // No non-empty match at the place of an empty one: step one character.
            options = 0;
            // Also skips continuation bytes, so the next start offset falls on a code point
            // boundary, as the UTF option requires.
            ++from;
            while (from < subject.size() && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80)
                ++from;
            continue;
        }
        all.push_back(m);
        from = m.end();
        // After an empty match, the search retries at the same place for a non-empty match
        // anchored there. Example: a* on "ba" gives an empty match at 0; the anchored retry fails;
        // the search steps to 1 and finds "a" at 1..2, then an empty match at 2.
        options = m.begin() == m.end() ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
    return all;
}

bool FullMatchFixed(const Regex& pattern, const std::string& text, Regex::Match* m)
{
    try {
        // Only the limit error is caught; Find has already logged it. The pattern was compiled
        // earlier, so PatternError cannot arise here.
        return pattern.FullMatch(text, m);
    } catch (const RegexLimitError&) {
        return false;
    }
}
