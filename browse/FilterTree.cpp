/*
 * Two tree controls whose items hold shared pointers to query nodes as item data, kept in line
 * with those nodes by MergeChildItems. StaticFilterTree mirrors its FilterArray root: adding or
 * deleting filters changes the nodes first, then Sync rebuilds the items and the root goes to Hawk
 * as the static filter. In FilterTree, each Hawk update starts a one-shot timer; the recount gives
 * the hidden root a new StatsTree and syncs only expanded items in one transaction, and expanding
 * an item syncs it lazily. FilterTree's selection becomes the dynamic filter, and "Add Filter"
 * hands copies of it to the StaticFilterTree found by its window id.
 */
#include "FilterTree.h"

#include <catalog/Database.h>
#include <catalog/Events.h>
#include <query/Hawk.h>
#include <query/StatsTree.h>

#include <wx/log.h>
#include <wx/menu.h>
#include <wx/stopwatch.h>

#include <exception>
#include <functional>
#include <memory>

namespace {

// The statistics count the files after the static filter.
const char* const STATS_TABLE = "_AfterStaticFilter";

// Brings the child items of `item` in line with `nodes`, matching items to
// nodes by name so that kept items keep their expanded state and selection:
// `matches` tells whether an item shows a node of that name, `reuse` updates
// a kept item, `fill` a new one; items left over are deleted.
template <class Node>
void MergeChildItems(TreeCtrl& tree, const wxTreeItemId& item, const std::vector<std::shared_ptr<Node>>& nodes,
                     const std::function<bool(const wxTreeItemId&, const Node&)>& matches,
                     const std::function<void(const wxTreeItemId&, const std::shared_ptr<Node>&)>& reuse,
                     const std::function<void(const wxTreeItemId&, const std::shared_ptr<Node>&)>& fill,
                     const std::function<void(const std::shared_ptr<Node>&)>& before = nullptr)
{
    // cursor is the first child not yet matched; all items before it are already in their final
    // order.
    wxTreeItemIdValue cookie;
    wxTreeItemId cursor = tree.GetFirstChild(item, cookie);
    for (const std::shared_ptr<Node>& node : nodes) {
        if (before)
            before(node);
        if (!cursor.IsOk()) {
            fill(tree.AppendItem(item, wxString()), node);
            continue;
        }
        // The search runs forward from cursor only, so an item passed over is never matched again.
        wxTreeItemId found = cursor;
        while (found.IsOk() && !matches(found, *node))
            found = tree.GetNextSibling(found);
        if (found.IsOk()) {
            // Items between cursor and the match are deleted. For example, items A B C with nodes
            // C A: C is found, A and B are deleted, then A finds no cursor and gets a new appended
            // item. A reorder therefore recreates items.
            while (cursor != found) {
                const wxTreeItemId next = tree.GetNextSibling(cursor);
                tree.Delete(cursor);
                cursor = next;
            }
            reuse(found, node);
            cursor = tree.GetNextSibling(found);
            continue;
        }
        // An unmatched node gets a new item just before cursor, or the first position when cursor
        // is the first child; cursor stays, so later nodes still search from it.
        const wxTreeItemId previous = tree.GetPrevSibling(cursor);
        fill(previous.IsOk() ? tree.InsertItem(item, previous, wxString()) : tree.PrependItem(item, wxString()),
             node);
    }
    // Items after the last match show no node any more.
    while (cursor.IsOk()) {
        const wxTreeItemId next = tree.GetNextSibling(cursor);
        tree.Delete(cursor);
        cursor = next;
    }
}

// Gives an item new data; the tree does not release the old one itself.
template <class Data, class Ptr>
void ReplaceItemData(wxTreeCtrl& tree, const wxTreeItemId& item, const Ptr& node)
{
    // The old data is deleted only after the new data is set, so the item never points at freed
    // data; for shared pointers the old node's reference is dropped here.
    wxTreeItemData* old = tree.GetItemData(item);
    tree.SetItemData(item, new Data(node));
    delete old;
}

// Returns an empty pointer for an invalid item or for an item whose data is missing or of another
// type, such as FilterTree's root before its first count.
template <class Ptr>
Ptr DataOf(const wxTreeCtrl& tree, const wxTreeItemId& item)
{
    if (!item.IsOk())
        return Ptr();
    auto* data = dynamic_cast<TreeItemData<Ptr>*>(tree.GetItemData(item));
    return data ? data->GetData() : Ptr();
}

wxArrayTreeItemIds SelectedItems(const wxTreeCtrl& tree)
{
    wxArrayTreeItemIds selected;
    tree.GetSelections(selected);
    return selected;
}

// A pop-up menu of one command at the mouse position.
void PopupCommand(wxWindow* window, int id, const wxString& text)
{
    wxMenu menu;
    menu.Append(id, text);
    // PopupMenu returns after the menu closes; a chosen command arrives as wxEVT_MENU with id,
    // handled by the window's bound handler.
    window->PopupMenu(&menu);
}

// One recount or expansion: one transaction, timed in the debug log.
class TimedTransaction {
public:
    // If the transaction cannot begin, m_locker stays empty and Commit does nothing.
    explicit TimedTransaction(const char* name) : m_name(name)
    {
        try {
            m_locker = std::make_unique<TransactionLocker>();
        } catch (const std::exception& e) {
            // The reads still run, each in its own transaction.
            LOG_DIAGNOSTIC("%s (%s) %s:%d", FromUtf8(e.what()), "begin immediate transaction;", m_name, __LINE__);
            NoteStorageFailure(e);
        }
    }
    ~TimedTransaction()
    {
        // The time is logged before the locker is released, so it leaves out any rollback.
        wxLogDebug("%s \t %d(ms)", m_name, static_cast<int>(m_watch.Time()));
        m_locker.reset();
    }
    // A recount may run the pipeline again (a chosen value gone): its work
    // tables are kept. Left without it, the guard rolls back.
    void Commit()
    {
        // A failed commit is only logged; the locker is still released in the destructor.
        try {
            if (m_locker)
                m_locker->Commit();
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, "end transaction;", m_name);
        }
    }
    TimedTransaction(const TimedTransaction&) = delete;
    TimedTransaction& operator=(const TimedTransaction&) = delete;

private:
    const char* m_name;
    wxStopWatch m_watch;
    std::unique_ptr<TransactionLocker> m_locker;
};

}  // namespace

// ---------------------------------------------------------------- StaticFilterTree

StaticFilterTree::StaticFilterTree(wxWindow* parent)
    : TreeCtrl(parent, ID_STATIC_FILTER_TREE, wxDefaultPosition, wxDefaultSize,
               wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE),
      filterRoot(FilterArray::Create())
{
    SetName("treeCtrl");
    SetMinSize(wxSize(-1, 100));
    // The root item holds filterRoot, so Sync(GetRootItem()) starts from the kept filters' root.
    AddRoot(filterRoot->name, -1, -1, new FilterItemData(filterRoot));
    Bind(wxEVT_TREE_ITEM_MENU, &StaticFilterTree::OnItemMenu, this);
    Bind(wxEVT_MENU, &StaticFilterTree::OnDelete, this, ID_DELETE_FILTER);
}

StaticFilterTree::~StaticFilterTree()
{
    Unbind(wxEVT_TREE_ITEM_MENU, &StaticFilterTree::OnItemMenu, this);
    Unbind(wxEVT_MENU, &StaticFilterTree::OnDelete, this, ID_DELETE_FILTER);
    filterRoot.reset();
}

FilterPtr StaticFilterTree::NodeOf(const wxTreeItemId& item) const { return DataOf<FilterPtr>(*this, item); }

void StaticFilterTree::AddFilters(const std::vector<FilterPtr>& filters)
{
    bool changed = false;
    for (const FilterPtr& filter : filters)
        changed = filterRoot->AddChild(filter) || changed;
    if (!changed)
        return;
    Sync(GetRootItem());
    ExpandAll();
    Hawk::Instance()->SetStaticFilter(filterRoot);
}

// Every item found is reached through the recursion in show, so the whole subtree is synced.
void StaticFilterTree::Sync(const wxTreeItemId& item)
{
    const FilterPtr node = NodeOf(item);
    if (!node)
        return;
    SetItemText(item, node->name);
    wxLogDebug("sync %s", node->name);
    const auto show = [this](const wxTreeItemId& child, const FilterPtr& x) {
        // An item of the same name shows the same node; should it ever hold
        // another, it takes the tree's one so Delete acts on the kept filter.
        if (NodeOf(child) != x)
            ReplaceItemData<FilterItemData>(*this, child, x);
        Sync(child);
    };
    MergeChildItems<Filter>(
        *this, item, node->children,
        [this](const wxTreeItemId& child, const Filter& x) {
            const FilterPtr held = NodeOf(child);
            return held && held->name == x.name;
        },
        show, show);
}

void StaticFilterTree::OnItemMenu(wxTreeEvent&)
{
    // The menu appears only when something is selected; Delete acts on the whole selection.
    if (!SelectedItems(*this).empty())
        PopupCommand(this, ID_DELETE_FILTER, _("&Delete"));
}

void StaticFilterTree::OnDelete(wxCommandEvent&)
{
    // Nodes first, items after: the items' data keeps every node alive meanwhile.
    for (const wxTreeItemId item : SelectedItems(*this)) {
        if (const FilterPtr node = NodeOf(item))
            node->Remove();
    }
    // Sync then drops each item whose node is no longer among its parent's children, and the
    // changed root goes back to Hawk.
    Sync(GetRootItem());
    Hawk::Instance()->SetStaticFilter(filterRoot);
}

// ---------------------------------------------------------------- FilterTree

FilterTree::FilterTree(wxWindow* parent)
    : TreeCtrl(parent, ID_FILTER_TREE, wxDefaultPosition, wxDefaultSize,
               wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE | wxTR_HIDE_ROOT),
      filterRoot(FilterArray::Create())
{
    SetName("treeCtrl");
    // The hidden root has no data until the first recount, so NodeOf is empty and Sync does
    // nothing before then.
    AddRoot(wxString());
    Bind(wxEVT_TREE_ITEM_EXPANDING, &FilterTree::OnItemExpanding, this);
    Bind(wxEVT_TREE_SEL_CHANGED, &FilterTree::OnSelChanged, this);
    Bind(wxEVT_TREE_ITEM_MENU, &FilterTree::OnItemMenu, this);
    Bind(wxEVT_MENU, &FilterTree::OnAddFilter, this, ID_ADD_FILTER);
    Bind(EVT_HAWK_UPDATED, &FilterTree::OnUpdateStats, this);
    // The timer's events go to this window, bound by the timer's id.
    recountTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &FilterTree::OnRecount, this, recountTimer.GetId());
}

FilterTree::~FilterTree()
{
    Unbind(wxEVT_TREE_ITEM_EXPANDING, &FilterTree::OnItemExpanding, this);
    Unbind(wxEVT_TREE_SEL_CHANGED, &FilterTree::OnSelChanged, this);
    Unbind(wxEVT_TREE_ITEM_MENU, &FilterTree::OnItemMenu, this);
    Unbind(wxEVT_MENU, &FilterTree::OnAddFilter, this, ID_ADD_FILTER);
    Unbind(EVT_HAWK_UPDATED, &FilterTree::OnUpdateStats, this);
    // The timer is stopped before its handler is unbound, so no further tick is delivered to this
    // window.
    recountTimer.Stop();
    Unbind(wxEVT_TIMER, &FilterTree::OnRecount, this, recountTimer.GetId());
    filterRoot.reset();
}

StatsPtr FilterTree::NodeOf(const wxTreeItemId& item) const { return DataOf<StatsPtr>(*this, item); }

void FilterTree::SetNode(const wxTreeItemId& item, const StatsPtr& node)
{
    ReplaceItemData<StatsItemData>(*this, item, node);
    SetItemText(item, node->GetLabel());
    // The expander shows before the children are read, so expanding the item can fill them lazily.
    SetItemHasChildren(item, node->HasChildren());
}

namespace {
// Long enough for the toolkit to draw what the view's update changed.
constexpr int kRecountDelayMs = 40;
}  // namespace

void FilterTree::OnUpdateStats(wxCommandEvent&)
{
    // A running timer is not restarted, so the delay runs from the first update, and later updates
    // inside those 40 ms share its recount.
    if (!recountTimer.IsRunning())
        recountTimer.StartOnce(kRecountDelayMs);
}

void FilterTree::OnRecount(wxTimerEvent&)
{
    TimedTransaction recount("FilterTree::OnUpdateStats");
    // The root gets a new StatsTree, and items that match by name are switched to its nodes in
    // Sync.
    SetNode(GetRootItem(), StatsTree::Create());
    Sync(GetRootItem(), true);
    recount.Commit();
}

void FilterTree::OnItemExpanding(wxTreeEvent& event)
{
    TimedTransaction expansion("FilterTree::OnItemExpanding");
    // The expanding event comes before the item counts as expanded, hence the force.
    Sync(event.GetItem(), true);
    expansion.Commit();
}

void FilterTree::Sync(const wxTreeItemId& item, bool force)
{
    // force lets the hidden root and an expanding item through. A collapsed item keeps its old
    // child items until it is expanded, which syncs it.
    if (!force && !IsExpanded(item))
        return;
    const StatsPtr node = NodeOf(item);
    if (!node)
        return;
    node->ReadDb(STATS_TABLE);
    SetItemText(item, node->GetLabel());
    wxLogDebug("sync %s", GetItemText(item));
    const auto show = [this](const wxTreeItemId& child, const StatsPtr& x) { SetNode(child, x); };
    MergeChildItems<Stats>(
        *this, item, node->children,
        [this](const wxTreeItemId& child, const Stats& x) {
            const StatsPtr held = NodeOf(child);
            return held && held->GetName() == x.GetName();
        },
        show, show, [](const StatsPtr& x) { x->UpdateCount(STATS_TABLE); });
    wxTreeItemIdValue cookie;
    // Children are synced without force, so only expanded branches read their own children.
    for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie))
        Sync(child, false);
}

void FilterTree::OnSelChanged(wxTreeEvent&)
{
    filterRoot->Remove();
    for (const wxTreeItemId item : SelectedItems(*this)) {
        // One filter is made per selected item that holds a node; filterRoot is passed on each
        // selection change.
        if (const StatsPtr node = NodeOf(item))
            filterRoot->AddChild(node->CreateFilter());
    }
    // With nothing chosen the root has no children and lets every file through.
    Hawk::Instance()->SetDynamicFilter(filterRoot);
}

void FilterTree::OnItemMenu(wxTreeEvent& event)
{
    // A right-click on empty space gives no item and no menu; the command then acts on the whole
    // selection, not only on the clicked item.
    if (!event.GetItem().IsOk())
        return;
    wxLogDebug("%s(%s)", "FilterTree::OnItemMenu", GetItemText(event.GetItem()));
    PopupCommand(this, ID_ADD_FILTER, _("&Add Filter"));
}

void FilterTree::OnAddFilter(wxCommandEvent&)
{
    std::vector<FilterPtr> filters;
    for (const wxTreeItemId item : SelectedItems(*this)) {
        if (const StatsPtr node = NodeOf(item))
            filters.push_back(node->CreateFilter());
    }
    // If no window with that id is a StaticFilterTree, the filters are dropped; an empty list
    // changes nothing there.
    if (auto* kept = dynamic_cast<StaticFilterTree*>(FindProgramWindow(ID_STATIC_FILTER_TREE)))
        kept->AddFilters(filters);
}
