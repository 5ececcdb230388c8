#include "ReportView.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <catalog/Settings.h>
#include <catalog/TypeNames.h>
#include <editing/PropertyPool.h>
#include <metadata/Properties.h>
#include <query/Hawk.h>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/rearrangectrl.h>
#include <wx/settings.h>

#include <algorithm>

namespace {

const char* const KEY_COLS = "/unconfigurable/last/cols";

wxString ColGroup(size_t n) { return wxString(KEY_COLS) + wxString::Format("/col%u", static_cast<unsigned>(n)); }

// Columns are stored by the field's untranslated name, so that they survive a
// change of the interface language.
wxString StoredName(const wxString& displayName)
{
    return UntranslatedNameFromTypeId(Properties::TypeIdFromName(displayName));
}

// The display name of a stored column name: the untranslated name, or a
// display name as an older store may hold it. Empty when it is no field.
wxString DisplayNameOf(const wxString& stored, const std::vector<wxString>& names)
{
    for (const wxString& n : names)
        if (stored == StoredName(n))
            return n;
    for (const wxString& n : names)
        if (stored == n)
            return n;
    return wxString();
}

bool Contains(const ColOrder& order, const wxString& name)
{
    return std::any_of(order.begin(), order.end(), [&](const ColOrderItem& c) { return c.name == name; });
}

}  // namespace

ReportView::ReportView(wxWindow* parent, ViewDataPtr data_)
    : wxListView(parent, ID_REPORT_VIEW, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL,
                 wxDefaultValidator, "listCtrl"),
      View(std::move(data_)),
      columnOrder(std::make_shared<ColOrder>(LoadCols()))
{
    BuildCols(*columnOrder);
    Bind(wxEVT_LIST_COL_CLICK, &ReportView::OnColClick, this);
    Bind(wxEVT_LIST_COL_RIGHT_CLICK, &ReportView::OnColRightClick, this);
    Bind(wxEVT_MENU, &ReportView::OnCustomize, this, ID_CUSTOMIZE);
    Bind(wxEVT_MENU, &ReportView::OnOrder, this, ID_ORDER);
    // The view panel's tool bar sends Customize to the panel.
    customizeSource = parent;
    if (customizeSource)
        customizeSource->Bind(wxEVT_MENU, &ReportView::OnCustomize, this, ID_CUSTOMIZE);
    Bind(wxEVT_SHOW, &ReportView::OnShow, this);
    BindViewEvents(true);
    Bind(wxEVT_CHAR, &ReportView::OnChar, this);
}

ReportView::~ReportView()
{
    SaveCols(GetShownCols());
    Unbind(wxEVT_LIST_COL_CLICK, &ReportView::OnColClick, this);
    Unbind(wxEVT_LIST_COL_RIGHT_CLICK, &ReportView::OnColRightClick, this);
    Unbind(wxEVT_MENU, &ReportView::OnCustomize, this, ID_CUSTOMIZE);
    Unbind(wxEVT_MENU, &ReportView::OnOrder, this, ID_ORDER);
    if (customizeSource)
        customizeSource->Unbind(wxEVT_MENU, &ReportView::OnCustomize, this, ID_CUSTOMIZE);
    Unbind(wxEVT_SHOW, &ReportView::OnShow, this);
    BindViewEvents(false);
    Unbind(wxEVT_CHAR, &ReportView::OnChar, this);
    columnOrder.reset();
}

// ---- columns

ColOrder ReportView::LoadCols()
{
    std::vector<wxString> names = Properties::GetNames();
    ColOrder order;
    ConfigAccess config;
    const long num = config->ReadLong(wxString(KEY_COLS) + "/num", 0);
    for (long n = 0; n < num; ++n) {
        const wxString group = ColGroup(static_cast<size_t>(n));
        const wxString name = DisplayNameOf(config->Read(group + "/name", ""), names);
        if (name.empty())
            continue;
        auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end())
            continue;  // the same field stored twice
        names.erase(it);
        ColOrderItem item;
        item.name = name;
        item.width = static_cast<int>(config->ReadLong(group + "/width", wxLIST_AUTOSIZE_USEHEADER));
        item.shown = config->ReadLong(group + "/shown", 0) != 0;
        order.push_back(item);
    }
    // With nothing usable stored (a first run, or names from elsewhere) every
    // field shows, else the fields new since then are appended hidden.
    const bool showRest = order.empty();
    for (const wxString& name : names) {
        ColOrderItem item;
        item.name = name;
        item.shown = showRest;
        order.push_back(item);
    }
    return order;
}

void ReportView::SaveCols(const ColOrder& current)
{
    MergeCols(*columnOrder, current);
    const ColOrder& order = *columnOrder;
    ConfigAccess config;
    config->Write(wxString(KEY_COLS) + "/num", static_cast<long>(order.size()));
    for (size_t n = 0; n < order.size(); ++n) {
        const wxString group = ColGroup(n);
        config->Write(group + "/name", StoredName(order[n].name));
        config->Write(group + "/width", static_cast<long>(order[n].width));
        config->Write(group + "/shown", order[n].shown ? 1L : 0L);
    }
    config.MarkWritten();
}

void ReportView::MergeCols(ColOrder& order, const ColOrder& front)
{
    ColOrder merged = front;
    for (const ColOrderItem& item : order)
        if (!Contains(front, item.name))
            merged.push_back(item);
    order = std::move(merged);
}

ColOrder ReportView::GetShownCols()
{
    // GTK's list cannot reorder its headings: the display order is the column order.
    ColOrder shown;
    for (int c = 0; c < GetColumnCount(); ++c) {
        ColOrderItem item;
        item.name = GetColName(c);
        item.width = GetColumnWidth(c);
        item.shown = true;
        shown.push_back(item);
    }
    return shown;
}

void ReportView::BuildCols(const ColOrder& order)
{
    DeleteAllColumns();
    int column = 0;
    for (const ColOrderItem& item : order)
        if (item.shown)
            InsertColumn(column++, item.name, wxLIST_FORMAT_LEFT, item.width);
}

wxString ReportView::GetColName(int column) const
{
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    if (column < 0 || column >= GetColumnCount() || !GetColumn(column, item))
        return wxString();
    return item.GetText();
}

bool ReportView::RearrangeCols(const ColOrder& current, ColOrder& order)
{
    MergeCols(order, current);
    wxArrayInt indexes;
    wxArrayString items;
    for (size_t k = 0; k < order.size(); ++k) {
        items.Add(order[k].name);
        indexes.Add(order[k].shown ? static_cast<int>(k) : ~static_cast<int>(k));
    }
    wxRearrangeDialog dialog(nullptr, _("You can also uncheck the items you don't like at all."),
                             _("Sort the items in order of preference"), indexes, items, wxDefaultPosition,
                             "wxRearrangeDlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    ColOrder rebuilt;
    for (int d : dialog.GetOrder()) {
        const size_t k = static_cast<size_t>(d >= 0 ? d : ~d);
        if (k >= order.size())
            continue;
        ColOrderItem item = order[k];
        item.shown = d >= 0;
        rebuilt.push_back(item);
    }
    order = std::move(rebuilt);
    return true;
}

void ReportView::Customize()
{
    const ColOrder current = GetShownCols();
    if (RearrangeCols(current, *columnOrder)) {
        BuildCols(*columnOrder);
        RefreshView();
    }
}

void ReportView::OnCustomize(wxCommandEvent&)
{
    wxLogDebug("%s", "ReportView::OnCustomize");
    Customize();
}

wxMenu* ReportView::MakeColMenu(int column)
{
    wxMenu* menu = new wxMenu;
    if (column >= 0) {
        menu->Append(ID_ORDER, _("&Order"));
        clickedColumn = column;
    }
    menu->Append(ID_CUSTOMIZE, _("&Customize..."));
    return menu;
}

void ReportView::OnColRightClick(wxListEvent& event)
{
    std::unique_ptr<wxMenu> menu(MakeColMenu(event.GetColumn()));
    PopupMenu(menu.get());
}

// "Order" sorts by the column it was opened on, as a heading click does.
void ReportView::OnOrder(wxCommandEvent&) { SortByColumn(clickedColumn); }

void ReportView::OnColClick(wxListEvent& event) { SortByColumn(event.GetColumn()); }

void ReportView::SortByColumn(int column)
{
    if (column < 0 || column >= GetColumnCount())
        return;
    ViewData& d = *data;
    const int s = d.currentSource;
    const wxString heading = GetColName(column);
    if (heading != d.orderBy[s]) {
        d.orderBy[s] = heading;
        d.orderAsc[s] = true;
    } else {
        d.orderAsc[s] = !d.orderAsc[s];
    }
    d.SetFileIds(s, Hawk::Instance()->GetViewFiles(Properties::TypeIdFromName(heading), s, d.orderAsc[s]));
    RefreshView();
}

// ---- the View slots

void ReportView::RefreshView()
{
    if (refreshing)
        return;
    refreshing = true;
    wxLogDebug("%s", "ReportView::RefreshView");
    Freeze();
    SetItemCount(data->Size());
    FollowFocus();
    // Rows are whole scroll steps: the first row moved with the kept file
    // keeps every file on screen in place.
    data->keptBefore[data->currentSource] = data->keptAfter[data->currentSource] = -1;
    const int first = data->firstVisible[data->currentSource];
    if (first >= 0 && first < data->Size())
        ScrollToTop(first);
    Refresh(true);
    Thaw();
    refreshing = false;
}

int ReportView::HitTest(int x, int y)
{
    int flags = 0;
    const long item = wxListView::HitTest(wxPoint(x, y), flags);
    return item >= 0 && item < data->Size() ? static_cast<int>(item) : -1;
}

void ReportView::ShownRange(int& first, int& last)
{
    first = static_cast<int>(GetTopItem());
    last = std::min(first + GetCountPerPage(), GetItemCount() - 1);
}

void ReportView::RefreshItems(const std::set<int>& items)
{
    FollowFocus();
    int top = 0, last = -1;
    ShownRange(top, last);
    for (int i : items)
        if (i >= top && i <= last)
            RefreshItem(i);
}

void ReportView::RefreshVisible()
{
    FollowFocus();
    int top = 0, last = -1;
    ShownRange(top, last);
    for (int i = top; i <= last; ++i)
        RefreshItem(i);
}

// The native list draws a focus mark on its own current row: it stays on the
// program's focus (setting it selects nothing in a multiple-selection list).
void ReportView::FollowFocus()
{
    const int focus = data->Focus();
    if (focus >= 0 && focus < GetItemCount() && GetFocusedItem() != focus)
        SetItemState(focus, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
}

// Only made visible, the first item of a list read again with rows added
// above it would end at the bottom of the page.
void ReportView::ScrollToTop(int index)
{
    EnsureVisible(index);
    const int top = static_cast<int>(GetTopItem());
    wxRect rect;
    if (top != index && GetItemRect(index, rect) && rect.GetHeight() > 0)
        ScrollList(0, (index - top) * rect.GetHeight());
}

void ReportView::MakeVisible(int index)
{
    if (index >= 0 && index < GetItemCount())
        EnsureVisible(index);
}

wxRect ReportView::ItemRect(int index)
{
    wxRect rect;
    if (index < 0 || index >= GetItemCount() || !GetItemRect(index, rect))
        return wxRect();
    return rect;
}

// ---- the virtual list's callbacks

wxString ReportView::OnGetItemText(long item, long column) const
{
    if (item < 0 || item >= data->Size())
        return wxString();
    const int64_t id = data->GetFileId(static_cast<int>(item));
    const PropertiesPtr props = PropertyPool::Instance()->Get(id);
    wxString text;
    if (column == 0 && Folder::InFileChange(id))
        text = "* ";
    const std::shared_ptr<Property> property = props->Find(GetColName(static_cast<int>(column)));
    if (property)
        text += property->value->displayText;
    return text;
}

wxItemAttr* ReportView::OnGetItemAttr(long item) const
{
    static wxItemAttr focused(wxColour(255, 0, 0), wxNullColour, wxNullFont);
    static wxItemAttr selected(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT),
                               wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), wxNullFont);
    static wxItemAttr both(wxColour(255, 0, 0), wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), wxNullFont);
    const bool isSelected = data->IsSelected(static_cast<int>(item));
    const bool isFocused = item == data->focus[data->currentSource];
    if (isSelected)
        return isFocused ? &both : &selected;
    return isFocused ? &focused : nullptr;
}

// ---- show and keys

void ReportView::OnShow(wxShowEvent& event)
{
    if (!event.IsShown())
        data->firstVisible[data->currentSource] = static_cast<int>(GetTopItem());
    event.Skip();
}

// Left and Right are the list's own (they scroll sideways). Printable
// characters and Insert stop here: the native list's type-ahead and Insert
// would select rows that the program's selection does not hold.
void ReportView::OnChar(wxKeyEvent& event)
{
    const wxChar c = event.GetUnicodeKey();
    if (event.GetKeyCode() == WXK_INSERT || (!event.HasModifiers() && c > ' ' && c != WXK_DELETE))
        return;
    HandleNavigationKey(event, 1, GetCountPerPage(), false);
}
