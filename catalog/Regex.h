#pragma once
// Regular expressions over UTF-8 texts (PCRE2): Unicode letters for \w and \b,
// Unicode case folding, and match and depth limits. The engine keeps its
// backtracking on the heap, so no subject length can exhaust the stack; a
// pattern that would take too long on a text raises RegexLimitError instead.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Raised for a text that does not form a valid pattern.
class PatternError : public std::runtime_error {
public:
    PatternError(const std::string& reason, size_t offset);
    // The engine's words for what is wrong, without the offset.
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_reason;
};

// Raised when a match hits the engine's limits (or fails inside the engine):
// an error for that one call, never a partial result.
class RegexLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Invalid UTF-8 sequences (and surrogates, overlong forms) become U+FFFD.
std::string SanitizeUtf8(const std::string& text);
// The UTF-8 bytes of one code point.
void AppendUtf8(std::string& out, uint32_t codePoint);

class Regex {
public:
    // Byte offsets into the subject; npos for a group that took no part.
    struct Match {
        std::vector<std::pair<size_t, size_t>> groups;

        size_t begin() const { return groups[0].first; }
        size_t end() const { return groups[0].second; }
        bool Matched(size_t group) const { return group < groups.size() && groups[group].first != npos; }
        std::string Str(const std::string& subject, size_t group) const;
    };
    static constexpr size_t npos = static_cast<size_t>(-1);

    // The pattern must be valid UTF-8 (see SanitizeUtf8). Throws PatternError.
    Regex(const std::string& pattern, bool caseSensitive);
    ~Regex();
    Regex(Regex&& other) noexcept;
    Regex& operator=(Regex&& other) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The first match at or after byte `from` of a valid UTF-8 subject.
    // Throws RegexLimitError.
    bool Search(const std::string& subject, size_t from, Match& m) const { return Find(subject, from, m, 0); }
    bool Search(const std::string& subject) const;
    // The whole subject matches.
    bool FullMatch(const std::string& subject, Match* m = nullptr) const;
    // Every non-overlapping match, in order (an empty match right after
    // another is skipped, as in other engines). Throws RegexLimitError.
    std::vector<Match> FindAll(const std::string& subject) const;

private:
    bool Find(const std::string& subject, size_t from, Match& m, unsigned options) const;

    void* m_code = nullptr;
    uint32_t m_groups = 0;  // the whole match and each capture group
};

// A fixed pattern over the whole of an outside text: a text the engine gives
// up on (logged) does not match.
bool FullMatchFixed(const Regex& pattern, const std::string& text, Regex::Match* m = nullptr);
