#pragma once
// Display columns of a text in a fixed-pitch font, so that the counts of
// sibling statistics labels line up: a combining character takes no column, an
// East Asian wide character two, a control character makes the width -1.
// Text is measured as UTF-16 code units, each unit classified on its own (a
// character beyond U+FFFF is two units of one column each).

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Whether c is a combining (zero-width) character of the Unicode 5.0 tables.
bool IsCombiningChar(uint32_t c);

// Columns of at most n units of text, stopping at a NUL; -1 when a control
// character is met.
int StringDisplayWidth(const char16_t* text, size_t n);

// The text as UTF-16 code units.
std::u16string ToUtf16(const wxString& text);

// Columns of the whole text.
int StringDisplayWidth(const wxString& text);
