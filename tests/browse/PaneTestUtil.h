#pragma once
// Shared fixture of the search and filter pane tests: a real catalog of 36
// photos with known values, and a top window holding the browse panel with
// its panes.
#include "../query/QueryTestUtil.h"

#include <browse/BrowsePanel.h>
#include <browse/FilterPane.h>
#include <browse/FilterTree.h>
#include <browse/SearchPane.h>

#include <wx/frame.h>
#include <wx/laywin.h>

#include <functional>
#include <string>

namespace pane_test {

using query_test::Ids;

// The photos, ids 1 to 36 in folder 2. Each value follows from the id:
//   Make (39):     id % 4 == 1 "Canon", 2 "Nikon", 3 "Sony", 0 none
//   Aperture (26): {1.8, 2.8, 4.0, 5.6, 8.0, 11.0}[id % 6]
//   Key Words (47): id % 3 == 0 "Places:Paris", 1 "Places:Rome",
//                   2 none; and id % 5 == 0 also "People:O'Brien"
// and a few texts for the search (see the .cpp).
// The rows name the folder given; with images, each file is written there as
// a small JPEG coloured by its make.
constexpr int kPhotos = 36;
// A real folder, so the album tree keeps the album online.
const std::string& PhotosDir();
void LoadPhotoCatalog(const std::string& folder = PhotosDir(), bool withImages = false);
// Loads the photos and chooses every album, as the album tree does at start.
void ShowPhotoCatalog(const std::string& folder = PhotosDir(), bool withImages = false);
// The ids for which pred holds.
Ids PhotosWhere(const std::function<bool(int id)>& pred);

// The child item whose node is named so (UTF-8), invalid when there is none.
wxTreeItemId ChildNamed(FilterTree* tree, const wxTreeItemId& parent, const char* utf8Name);
// Expands the path of node names (UTF-8) below the hidden root; the last item.
wxTreeItemId OpenPath(FilterTree* tree, std::initializer_list<const char*> path);

// Runs the search as the control's Enter or search button does.
void RunSearch(SearchPane* pane, const wxString& text);

class PaneTest : public query_test::CatalogTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The files the view shows now.
    Ids ViewFiles() const;
    // Lets queued events (the statistics refresh, the field list) arrive.
    void Settle();
    // The child item whose node is named so, invalid when there is none.
    wxTreeItemId Child(const wxTreeItemId& parent, const wxString& name) const;
    // Expands the path of node names below the hidden root; the last item.
    wxTreeItemId Open(std::initializer_list<const char*> path);
    // Selects exactly that item as a user's click does.
    void Choose(const wxTreeItemId& item);
    // The count a label shows, -1 without one.
    static int LabelCount(const wxString& label);
    void Screenshot(const std::string& name);

    wxFrame* frame = nullptr;
    BrowsePanel* browse = nullptr;
    wxSashLayoutWindow* searchSash = nullptr;
    SearchPane* searchPane = nullptr;
    FilterPane* filterPane = nullptr;
    FilterTree* tree = nullptr;
    StaticFilterTree* kept = nullptr;
};

}  // namespace pane_test
