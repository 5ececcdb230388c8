#pragma once
// The program's own SQL functions, registered on every catalog connection:
//   token(text, delimiter, n)             n-th field of a hierarchical keyword
//   search(text, pattern, caseSensitive)  1 when the regular expression matches
//   replace(text, find, replacement, flags)  find and replace of the edit dialogs
// Texts are UTF-8; matching runs on decoded characters.

#include "Regex.h"

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>

// Flag bits of the replace dialog.
enum ReplaceFlags {
    REPLACE_MATCH_CASE = 1,
    REPLACE_WHOLE_WORD = 2,
    REPLACE_WILDCARDS = 4,
    REPLACE_REGEX = 8,
};

void RegisterSqlFunctions(sqlite3* db);


// The n-th field of text split at the first character of delimiter; nullopt
// when there is no such field (n negative, beyond the last field, or an empty
// field at the very end).
std::optional<std::string> Token(const std::string& text, const std::string& delimiter, int n);

// A backslash before every regular-expression metacharacter.
std::wstring EscapeRegex(const std::wstring& text);

// Replaces every occurrence of `from` by `to`, searching on after the insertion.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to);

// The body of SQL replace, on UTF-8 texts. Throws PatternError or RegexLimitError.
std::string RegexReplace(const std::string& text, const std::string& find, const std::string& replacement,
                         int flags);

// Why the find text with these flags makes no valid pattern for SQL replace
// (the engine's words), or empty when it does.
std::string ReplacePatternFault(const std::string& find, int flags);

// The body of SQL search, on UTF-8 texts. Throws PatternError or RegexLimitError.
bool RegexSearch(const std::string& text, const std::string& pattern, bool caseSensitive);
