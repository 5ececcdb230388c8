/*
 * Gives each metadata field id its display name, translated or not, from one table of English
 * texts in id order. wxTRANSLATE only marks the texts for message extraction. NameFromTypeId
 * translates the whole table at its first call and keeps the result, while
 * UntranslatedNameFromTypeId converts its entry anew on each call.
 */
#include "TypeNames.h"

#include "Utils.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <array>

namespace {

// The index is the type id, so entry i must name id i. Inserting a name shifts every later id and
// changes what stored ids mean.
const char* const kNames[TYPE_ID_COUNT] = {
    wxTRANSLATE("File Name"),
    wxTRANSLATE("Path"),
    wxTRANSLATE("File Size"),
    wxTRANSLATE("Readonly"),
    wxTRANSLATE("File Type"),
    wxTRANSLATE("Time Taken"),
    wxTRANSLATE("Year taken"),
    wxTRANSLATE("Month taken"),
    wxTRANSLATE("Day taken"),
    wxTRANSLATE("Weekday taken"),
    wxTRANSLATE("Hour taken"),
    wxTRANSLATE("Minute taken"),
    wxTRANSLATE("Second taken"),
    wxTRANSLATE("Time Modified"),
    wxTRANSLATE("Year modified"),
    wxTRANSLATE("Month modified"),
    wxTRANSLATE("Day modified"),
    wxTRANSLATE("Weekday modified"),
    wxTRANSLATE("Hour modified"),
    wxTRANSLATE("Minute modified"),
    wxTRANSLATE("Second modified"),
    wxTRANSLATE("Software"),
    wxTRANSLATE("Width"),
    wxTRANSLATE("Height"),
    wxTRANSLATE("Quality"),
    wxTRANSLATE("Style"),
    wxTRANSLATE("Aperture"),
    wxTRANSLATE("Shutter Speed"),
    wxTRANSLATE("ISO"),
    wxTRANSLATE("White Balance"),
    wxTRANSLATE("Flash"),
    wxTRANSLATE("Exposure program"),
    wxTRANSLATE("Exposure Mode"),
    wxTRANSLATE("Exposure Compensation"),
    wxTRANSLATE("Metering Mode"),
    wxTRANSLATE("Focus Mode"),
    wxTRANSLATE("Focal Length"),
    wxTRANSLATE("Focal Length 35mm"),
    wxTRANSLATE("Camera Orientation"),
    wxTRANSLATE("Make"),
    wxTRANSLATE("Model"),
    wxTRANSLATE("Serial"),
    wxTRANSLATE("Lens"),
    wxTRANSLATE("Title"),
    wxTRANSLATE("Author"),
    wxTRANSLATE("Copyright"),
    wxTRANSLATE("Comment"),
    wxTRANSLATE("Key Words"),
    wxTRANSLATE("GPS Position"),
};

}  // namespace

const wxString& NameFromTypeId(int typeId)
{
    // Built once, even when readers and the main thread ask at the same moment.
    static const std::array<wxString, TYPE_ID_COUNT> table = [] {
        std::array<wxString, TYPE_ID_COUNT> t;
        for (int i = 0; i < TYPE_ID_COUNT; ++i)
            t[i] = wxGetTranslation(wxString::FromUTF8(kNames[i]));
        return t;
    }();
    // A static empty text, so the returned reference stays valid for an unknown id too.
    static const wxString empty;
    // Ids outside 0 to TYPE_ID_COUNT - 1, e.g. -1 or 49, log a diagnostic and get the empty text.
    if (typeId < 0 || typeId >= TYPE_ID_COUNT) {
        LOG_DIAGNOSTIC("No name of id %d found, %s:%d", typeId, "NameFromTypeId", __LINE__);
        return empty;
    }
    return table[typeId];
}

wxString UntranslatedNameFromTypeId(int typeId)
{
    if (typeId < 0 || typeId >= TYPE_ID_COUNT)
        return wxString();
    return wxString::FromUTF8(kNames[typeId]);
}
