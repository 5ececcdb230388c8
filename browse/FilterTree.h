#pragma once
// The two trees of the filter pane. FilterTree shows the statistics of the
// files that passed the folders, the search and the kept filters; its
// selection is the query engine's dynamic filter. StaticFilterTree shows the
// kept filters, the query engine's static filter; it lives in memory only.
#include "TreeCtrl.h"

#include <query/Filter.h>
#include <query/Stats.h>

#include <wx/timer.h>

#include <vector>

using FilterItemData = TreeItemData<FilterPtr>;
using StatsItemData = TreeItemData<StatsPtr>;

class StaticFilterTree : public TreeCtrl {
public:
    explicit StaticFilterTree(wxWindow* parent);
    ~StaticFilterTree() override;

    // Merges the filters into the kept ones; when that changed anything, shows
    // and applies the result.
    void AddFilters(const std::vector<FilterPtr>& filters);
    // Makes the item's subtree show its filter node's subtree.
    void Sync(const wxTreeItemId& item);

    FilterPtr filterRoot;

private:
    FilterPtr NodeOf(const wxTreeItemId& item) const;
    void OnItemMenu(wxTreeEvent& event);
    void OnDelete(wxCommandEvent& event);
};

class FilterTree : public TreeCtrl {
public:
    explicit FilterTree(wxWindow* parent);
    ~FilterTree() override;

    // Makes the item's subtree show its statistics node's subtree with fresh
    // counts; unless forced, only for an expanded item.
    void Sync(const wxTreeItemId& item, bool force);
    // The statistics node an item shows (empty for the root before the first count).
    StatsPtr NodeOf(const wxTreeItemId& item) const;

    FilterPtr filterRoot;

private:
    void SetNode(const wxTreeItemId& item, const StatsPtr& node);
    void OnUpdateStats(wxCommandEvent& event);
    void OnRecount(wxTimerEvent& event);
    void OnItemExpanding(wxTreeEvent& event);
    void OnSelChanged(wxTreeEvent& event);
    void OnItemMenu(wxTreeEvent& event);
    void OnAddFilter(wxCommandEvent& event);

    // The recount waits a moment after the query's run, so that the view's
    // list and count are drawn first; runs close together share one recount.
    wxTimer recountTimer;
};
