/*
 * Edits one segment's set of values on a list page; it is instantiated for each of the seven
 * ConfigSegment types. The constructor builds the page, loads the segment and fills the list. Add,
 * Delete and Default each change m_segment.values and then refill the list from it, so item i
 * always stands for the set's i-th value. Nothing is written until the dialog calls Save on OK.
 */
#include "PrefSegment.h"

#include <catalog/Events.h>

#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <iterator>

template <class T>
PrefSegment<T>::PrefSegment(wxWindow* parent) : PrefPanel(parent)
{
    const PrefListControls controls = BuildPrefListPage(this, wxSize(200, 200));
    m_list = controls.list;
    m_text = controls.text;
    m_segment.Load();
    Refill();
    Bind(wxEVT_UPDATE_UI, &PrefSegment::OnUpdateDelete, this, ID_PREF_DELETE);
    Bind(wxEVT_UPDATE_UI, &PrefSegment::OnUpdateAdd, this, ID_PREF_ADD);
    Bind(wxEVT_BUTTON, &PrefSegment::OnDelete, this, ID_PREF_DELETE);
    Bind(wxEVT_BUTTON, &PrefSegment::OnAdd, this, ID_PREF_ADD);
    Bind(wxEVT_BUTTON, &PrefSegment::OnDefault, this, ID_PREF_DEFAULT);
}

template <class T>
PrefSegment<T>::~PrefSegment() = default;

template <class T>
void PrefSegment<T>::Refill()
{
    wxArrayString texts;
    for (const Value& v : m_segment.values)
        texts.push_back(v.ToStr());
    RefillPrefList(m_list, texts);
}

template <class T>
void PrefSegment<T>::OnUpdateDelete(wxUpdateUIEvent& event)
{
    UpdatePrefDelete(m_list, event);
}

template <class T>
void PrefSegment<T>::OnUpdateAdd(wxUpdateUIEvent& event)
{
    // PressButton checks this enabled state, so a text that is no value is never added from the
    // keys or at OK.
    event.Enable(IsValidPrefValue<Value>(m_text->GetValue()));
}

template <class T>
void PrefSegment<T>::OnDelete(wxCommandEvent&)
{
    // Item i shows the i-th value of the set; its text may be rounded (1500
    // bytes shows as KB) and would not parse back to the same value.
    std::vector<typename T::Set::iterator> chosen;
    const long size = long(m_segment.values.size());
    // Every iterator is taken before any erase: erasing first would shift the positions that later
    // selected items refer to.
    for (long item : SelectedPrefItems(m_list))
        if (item < size)
            chosen.push_back(std::next(m_segment.values.begin(), item));
    for (const auto& it : chosen)
        m_segment.values.erase(it);
    Refill();
}

template <class T>
void PrefSegment<T>::OnAdd(wxCommandEvent&)
{
    Value v;
    // Reached only while OnUpdateAdd finds the text valid, so the parse result is not checked
    // here.
    v.FromStr(m_text->GetValue());
    m_segment.values.insert(v);
    Refill();
}

template <class T>
void PrefSegment<T>::OnDefault(wxCommandEvent&)
{
    // Replaces the whole set with the type's defaults; the stored values change only on Save.
    m_segment.values = T().GetDefault();
    Refill();
}

template <class T>
void PrefSegment<T>::Save()
{
    m_segment.Save();
}

// The definitions live only in this file: these match the header's extern declarations, so other
// files use these instances.
template class PrefSegment<ConfigSegmentFileSize>;
template class PrefSegment<ConfigSegmentAperture>;
template class PrefSegment<ConfigSegmentIso>;
template class PrefSegment<ConfigSegmentShutterSpeed>;
template class PrefSegment<ConfigSegmentExpoComp>;
template class PrefSegment<ConfigSegmentFocalLength>;
template class PrefSegment<ConfigSegmentFocalLength35efl>;
