#include "SearchPane.h"

#include "BrowsePanel.h"

#include <catalog/Events.h>
#include <catalog/TypeNames.h>
#include <query/Hawk.h>
#include <resources/Icons.h>

#include <wx/busyinfo.h>
#include <wx/laywin.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

namespace {

// Only ASCII white space is trimmed; other blanks may be part of a value.
bool IsAsciiSpace(wxUniChar c)
{
    const wxUniChar::value_type v = c.GetValue();
    return v == ' ' || v == '\t' || v == '\n' || v == '\r' || v == '\v' || v == '\f';
}

wxString TrimAscii(const wxString& text)
{
    size_t begin = 0;
    size_t end = text.length();
    while (begin < end && IsAsciiSpace(text[begin]))
        ++begin;
    while (end > begin && IsAsciiSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

}  // namespace

// ---------------------------------------------------------------- SearchTextList

SearchTextList::SearchTextList(wxWindow* parent)
    : wxListCtrl(parent, ID_SEARCH_TEXT_LIST, wxDefaultPosition, wxDefaultSize, wxLC_LIST, wxDefaultValidator,
                 "listCtrl")
{
    Bind(EVT_HAWK_UPDATED, &SearchTextList::OnUpdate, this);
    Bind(wxEVT_LIST_ITEM_SELECTED, &SearchTextList::OnSelectionChanged, this);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &SearchTextList::OnSelectionChanged, this);
}

SearchTextList::~SearchTextList()
{
    Unbind(EVT_HAWK_UPDATED, &SearchTextList::OnUpdate, this);
    Unbind(wxEVT_LIST_ITEM_SELECTED, &SearchTextList::OnSelectionChanged, this);
    Unbind(wxEVT_LIST_ITEM_DESELECTED, &SearchTextList::OnSelectionChanged, this);
}

void SearchTextList::OnUpdate(wxCommandEvent&)
{
    // Emptying the list is no choice of fields by the user.
    m_refilling = true;
    DeleteAllItems();
    const std::vector<FieldCount> counts = Hawk::Instance()->fieldCounts;
    for (size_t i = 0; i < counts.size(); ++i) {
        const long item = InsertItem(static_cast<long>(i),
                                     NameFromTypeId(counts[i].typeId) + wxString::Format(" (%d)", counts[i].count));
        SetItemData(item, counts[i].typeId);
    }
    m_refilling = false;
}

void SearchTextList::OnSelectionChanged(wxListEvent&)
{
    if (m_refilling)
        return;
    std::vector<int32_t> typeIds;
    for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        typeIds.push_back(static_cast<int32_t>(GetItemData(item)));
    // No field chosen: the text is matched in every field.
    Hawk::Instance()->SetSearchFields(typeIds);
}

// ---------------------------------------------------------------- SearchPane

SearchPane::SearchPane(wxWindow* parent)
    : wxPanel(parent, ID_SEARCH_PANE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel")
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    m_toolbar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT, "toolbar");
    m_toolbar->AddCheckTool(ID_EXPAND_COLLAPSE, wxString(), LoadIconResource("IDR_WINDOW"), wxNullBitmap,
                            _("Expand/Collapse"));
    m_toolbar->AddStretchableSpace();
    m_toolbar->AddSeparator();
    m_toolbar->AddControl(
        new wxStaticText(m_toolbar, wxID_ANY, _("Search"), wxDefaultPosition, wxDefaultSize, 0, "staticText"));
    m_toolbar->Realize();
    // The size is not laid out yet: the best size is the height it will get.
    toolbarHeight = m_toolbar->GetBestSize().GetHeight();
    sizer->Add(m_toolbar, 0, wxEXPAND);

    searchCtrl = new wxSearchCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                                  wxDefaultValidator, "searchCtrl");
    searchCtrl->ShowSearchButton(true);
    searchCtrl->ShowCancelButton(true);
    sizer->Add(searchCtrl, 0, wxEXPAND);

    m_list = new SearchTextList(this);
    m_list->SetMinSize(wxSize(-1, kLeastListHeight));
    sizer->Add(m_list, 1, wxEXPAND);
    SetSizer(sizer);

    Bind(wxEVT_TOOL, &SearchPane::OnExpandCollapse, this, ID_EXPAND_COLLAPSE);
    Bind(wxEVT_UPDATE_UI, &SearchPane::OnUpdateExpandCollapse, this, ID_EXPAND_COLLAPSE);
    // The search runs on the search event alone, which the box sends for
    // Enter with text in it. An empty box sends none: its Enter, caught at the
    // box before the box's own handler, clears the search.
    Bind(wxEVT_SEARCH, &SearchPane::OnSearch, this);
    searchCtrl->Bind(wxEVT_TEXT_ENTER, &SearchPane::OnTextEnter, this);
    searchCtrl->Bind(wxEVT_CHAR_HOOK, &SearchPane::OnCharHook, this);
    Bind(wxEVT_SEARCH_CANCEL, &SearchPane::OnCancel, this);
}

SearchPane::~SearchPane()
{
    Unbind(wxEVT_TOOL, &SearchPane::OnExpandCollapse, this, ID_EXPAND_COLLAPSE);
    Unbind(wxEVT_UPDATE_UI, &SearchPane::OnUpdateExpandCollapse, this, ID_EXPAND_COLLAPSE);
    Unbind(wxEVT_SEARCH, &SearchPane::OnSearch, this);
    searchCtrl->Unbind(wxEVT_TEXT_ENTER, &SearchPane::OnTextEnter, this);
    searchCtrl->Unbind(wxEVT_CHAR_HOOK, &SearchPane::OnCharHook, this);
    Unbind(wxEVT_SEARCH_CANCEL, &SearchPane::OnCancel, this);
}

void SearchPane::OnSearch(wxCommandEvent&)
{
    wxBusyInfo busy(_("Searching..."));
    Hawk* hawk = Hawk::Instance();
    // Fields chosen for an earlier text would silently narrow this one; the
    // refilled list shows none chosen, and so does the search.
    hawk->searchTypeIds.clear();
    hawk->SetSearchText(TrimAscii(searchCtrl->GetValue()));
    searchActive = true;
}

void SearchPane::OnTextEnter(wxCommandEvent& event)
{
    event.Skip();
    if (searchCtrl->IsEmpty())
        ClearSearch();
}

void SearchPane::OnCancel(wxCommandEvent&) { ClearSearch(); }

void SearchPane::OnCharHook(wxKeyEvent& event)
{
    // Escape empties the box, as the cancel icon does; the typed text goes
    // even when it was never searched for.
    if (event.GetKeyCode() != WXK_ESCAPE || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    searchCtrl->ChangeValue(wxString());
    ClearSearch();
}

void SearchPane::ClearSearch()
{
    if (!searchActive)
        return;
    searchActive = false;
    searchCtrl->ChangeValue(wxString());
    Hawk* hawk = Hawk::Instance();
    hawk->searchTypeIds.clear();
    hawk->SetSearchText(wxString());
}

void SearchPane::OnExpandCollapse(wxCommandEvent&)
{
    expanded = !expanded;
    wxSizer* sizer = GetSizer();
    auto* sash = dynamic_cast<wxSashLayoutWindow*>(GetParent());
    if (!expanded) {
        const wxSize size = GetSize();
        savedWidth = size.GetWidth();
        savedHeight = size.GetHeight();
        // The sash window is larger than the pane by its border and sash;
        // restoring the pane's size needs that much on top.
        if (sash)
            m_sashExtra = sash->GetSize() - size;
        sizer->Show(size_t(1), false);
        sizer->Show(size_t(2), false);
        Fit();
        if (sash) {
            sash->SetDefaultSize(GetSize() + wxSize(0, 2 * sash->GetExtraBorderSize()));
            sash->SetSashVisible(wxSASH_BOTTOM, false);
        }
    } else {
        sizer->Show(size_t(1), true);
        sizer->Show(size_t(2), true);
        Fit();
        if (sash) {
            sash->SetDefaultSize(wxSize(savedWidth, savedHeight) + m_sashExtra);
            sash->SetSashVisible(wxSASH_BOTTOM, true);
        }
    }
    if (!sash)
        return;
    sash->Fit();
    if (wxWindow* panel = sash->GetParent())
        BrowsePanel::LayoutSashWindows(panel);
}

void SearchPane::OnUpdateExpandCollapse(wxUpdateUIEvent& event) { event.Check(expanded); }
