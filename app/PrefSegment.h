#pragma once
// A value-range page: the boundaries of one statistics field's ranges, with
// Delete, Add and Default, written back on OK.
#include "PrefPanel.h"

#include <metadata/ConfigSegment.h>

// Whether the page accepts the text as a value of V.
template <class V>
bool IsValidPrefValue(const wxString& text)
{
    return V::IsValid(text);
}
// The focal lengths read the aperture's plain decimal form.
template <>
inline bool IsValidPrefValue<ValueFocalLength>(const wxString& text)
{
    return ValueAperture::IsValid(text);
}

template <class T>
class PrefSegment : public PrefPanel {
public:
    using Value = typename T::ValueType;

    explicit PrefSegment(wxWindow* parent);
    ~PrefSegment() override;
    void Save() override;

private:
    void Refill();
    void OnUpdateDelete(wxUpdateUIEvent& event);
    void OnUpdateAdd(wxUpdateUIEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnAdd(wxCommandEvent& event);
    void OnDefault(wxCommandEvent& event);

    T m_segment;
    wxListCtrl* m_list;
    wxTextCtrl* m_text;
};

extern template class PrefSegment<ConfigSegmentFileSize>;
extern template class PrefSegment<ConfigSegmentAperture>;
extern template class PrefSegment<ConfigSegmentIso>;
extern template class PrefSegment<ConfigSegmentShutterSpeed>;
extern template class PrefSegment<ConfigSegmentExpoComp>;
extern template class PrefSegment<ConfigSegmentFocalLength>;
extern template class PrefSegment<ConfigSegmentFocalLength35efl>;
