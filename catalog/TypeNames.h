#pragma once
#include <wx/string.h>

// Number of metadata fields; type ids run from 0 to TYPE_ID_COUNT - 1.
constexpr int TYPE_ID_COUNT = 49;

// The translated display name of a field; an empty text (and an error entry)
// for an unknown id. The language in force at the first call decides the texts.
const wxString& NameFromTypeId(int typeId);

// The field's display name before translation, the same in every interface
// language (for settings that must survive a language switch); empty for an
// unknown id.
wxString UntranslatedNameFromTypeId(int typeId);
