/*
 * Builds the shared pane fixture: one SQL batch of 36 photos whose field values follow from the
 * id, optional solid-colour JPEG files, and a frame holding the browse panel whose panes SetUp
 * finds by window id. Helpers walk the filter tree by node name, run a search as the control does,
 * and compute expected id sets by the same rules the catalog was filled with. TearDown destroys
 * the frame and pumps events before deleting the Hawk instance and the catalog.
 */
#include "PaneTestUtil.h"

#include <catalog/Events.h>
#include <query/Hawk.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/regex.h>
#include <wx/srchctrl.h>

#include <string>

using namespace query_test;
using testing_support::PumpEventsFor;

namespace pane_test {

namespace {

// Indexed by id % 6: id 7 gets 2.8, id 6 gets 1.8.
const double kApertures[] = {1.8, 2.8, 4.0, 5.6, 8.0, 11.0};
// Indexed by id % 4; the null entry means ids divisible by 4 get no Make row at all.
const char* const kMakes[] = {nullptr, "Canon", "Nikon", "Sony"};

// Escapes and wraps in single quotes, so a folder path or a name such as O'Brien can stand in an
// SQL literal.
std::string Quoted(const std::string& s) { return "'" + EscapeQuotes(s) + "'"; }

}  // namespace

const std::string& PhotosDir()
{
    // Made on the first call and shared by every later call and by the default arguments.
    static const std::string dir = testing_support::MakeTempDir("photos");
    return dir;
}

void LoadPhotoCatalog(const std::string& folder, bool withImages)
{
    const std::string path = Quoted(folder);
    // The folder row takes id 2 with parent 1; every FileInfo row below refers to folder 2.
    std::string sql = "insert into FolderList (id,name,fullName,parent,onLine) values (2,'photos'," + path + ",1,1);";
    for (int id = 1; id <= kPhotos; ++id) {
        const std::string n = std::to_string(id);
        sql += "insert into FileInfo (id,folderId,name,path) values (" + n + ",2,'" + n + ".jpg'," + path + ");";
        if (withImages) {
            // Same index as kMakes, so files of one make share a colour; ids divisible by 4 get
            // the first, equal-channel entry.
            static const unsigned char colours[4][3] = {{150, 150, 150}, {200, 40, 40}, {240, 200, 0}, {40, 80, 200}};
            const unsigned char* c = colours[id % 4];
            wxImage image(96, 72);
            image.SetRGB(wxRect(0, 0, 96, 72), c[0], c[1], c[2]);
            image.SaveFile(wxString::FromUTF8(folder + "/" + n + ".jpg"), wxBITMAP_TYPE_JPEG);
        }
        auto add = [&](int typeId, const std::string& value) {
            // The value goes in as given, so callers pass either quoted text or a bare number.
            sql += "insert into FileProperty (fileId,typeId,value) values (" + n + "," + std::to_string(typeId) + "," +
                   value + ");";
        };
        if (kMakes[id % 4])
            add(39, Quoted(kMakes[id % 4]));
        // Every photo gets an aperture row; std::to_string of a double gives six decimals, e.g.
        // 1.8 becomes 1.800000, stored unquoted.
        add(26, std::to_string(kApertures[id % 6]));
        // id 3 gets Paris, id 4 Rome, id 5 no place.
        if (id % 3 != 2)
            add(47, Quoted(id % 3 == 0 ? "Places:Paris" : "Places:Rome"));
        // Ids 5, 10, ... 35 get a second key word, so 15 and 30 hold both Paris and O'Brien.
        if (id % 5 == 0)
            add(47, Quoted("People:O'Brien"));
    }
    // Texts for the search: a quote, and '%' and '_' beside look-alikes that a
    // wildcard would also match.
    sql += "insert into FileProperty (fileId,typeId,value) values"
           " (7,43,'Dinner with O''Brien'),(8,43,'50% off'),(9,43,'50x off'),"
           " (10,43,'a_b test'),(11,43,'axb test'),(12,46,'o''brien again');";
    // All rows, including the search texts, go in with one Exec of the concatenated statements.
    Exec(sql);
}

void ShowPhotoCatalog(const std::string& folder, bool withImages)
{
    LoadPhotoCatalog(folder, withImages);
    // Passes folder 1, the parent the photos folder row names, then pumps so the queued refreshes
    // run before the test looks at the panes.
    Hawk::Instance()->SetFolders({1}, true);
    PumpEventsFor(200);
}

void RunSearch(SearchPane* pane, const wxString& text)
{
    // ChangeValue sets the text without a text-changed event, so only the search event below
    // starts the search.
    pane->searchCtrl->ChangeValue(text);
    wxCommandEvent event(wxEVT_SEARCH, pane->searchCtrl->GetId());
    event.SetEventObject(pane->searchCtrl);
    event.SetString(text);
    // Processed synchronously, so the search has run when this returns.
    pane->searchCtrl->GetEventHandler()->ProcessEvent(event);
}

Ids PhotosWhere(const std::function<bool(int id)>& pred)
{
    Ids ids;
    for (int id = 1; id <= kPhotos; ++id)
        if (pred(id))
            ids.insert(id);
    return ids;
}

wxTreeItemId ChildNamed(FilterTree* tree, const wxTreeItemId& parent, const char* utf8Name)
{
    const wxString name = wxString::FromUTF8(utf8Name);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(parent, cookie); c.IsOk(); c = tree->GetNextChild(parent, cookie)) {
        // Items without a node are skipped and the first matching display name wins.
        const StatsPtr node = tree->NodeOf(c);
        if (node && node->GetName() == name)
            return c;
    }
    return wxTreeItemId();
}

wxTreeItemId OpenPath(FilterTree* tree, std::initializer_list<const char*> path)
{
    wxTreeItemId item = tree->GetRootItem();
    for (const char* name : path) {
        // Each name is looked up among the children of the item found before it, starting at the
        // root.
        item = ChildNamed(tree, item, name);
        // A missing step fails with its name and returns the invalid item at once, so nothing
        // below it is expanded.
        EXPECT_TRUE(item.IsOk()) << name;
        if (!item.IsOk())
            return item;
        tree->Expand(item);
    }
    return item;
}

void PaneTest::SetUp()
{
    CatalogTest::SetUp();
    // BrowsePanel builds the sash and panes found below by id, so those lookups depend on this
    // order.
    frame = new wxFrame(nullptr, ID_MAIN_FRAME, "Vistrel", wxPoint(0, 0), wxSize(420, 900));
    browse = new BrowsePanel(frame);
    searchSash = dynamic_cast<wxSashLayoutWindow*>(frame->FindWindow(ID_SASH_SEARCH_PANE));
    searchPane = dynamic_cast<SearchPane*>(frame->FindWindow(ID_SEARCH_PANE));
    filterPane = dynamic_cast<FilterPane*>(frame->FindWindow(ID_FILTER_PANE));
    // An assertion failure here ends SetUp, leaving the later pointers null.
    ASSERT_TRUE(searchSash && searchPane && filterPane);
    tree = dynamic_cast<FilterTree*>(frame->FindWindow(ID_FILTER_TREE));
    kept = dynamic_cast<StaticFilterTree*>(frame->FindWindow(ID_STATIC_FILTER_TREE));
    ASSERT_TRUE(tree && kept);
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    PumpEventsFor(100);
}

void PaneTest::TearDown()
{
    // Cleared before Destroy; the pump lets the delayed destruction finish before Hawk and the
    // catalog go.
    wxTheApp->SetTopWindow(nullptr);
    frame->Destroy();
    PumpEventsFor(50);
    Hawk::Delete();
    CatalogTest::TearDown();
}

Ids PaneTest::ViewFiles() const { return TableIds(TABLE_VIEW_FILTERED); }

// A fixed wait of 150 ms, not a condition.
void PaneTest::Settle() { PumpEventsFor(150); }

wxTreeItemId PaneTest::Child(const wxTreeItemId& parent, const wxString& name) const
{
    return ChildNamed(tree, parent, name.utf8_str());
}

wxTreeItemId PaneTest::Open(std::initializer_list<const char*> path) { return OpenPath(tree, path); }

void PaneTest::Choose(const wxTreeItemId& item)
{
    // Clearing first leaves exactly one item selected even in a multi-selection tree.
    tree->UnselectAll();
    tree->SelectItem(item);
}

int PaneTest::LabelCount(const wxString& label)
{
    // Matches a trailing " (n)": "Canon (9)" gives 9, "Canon" gives -1.
    wxRegEx count(" \\(([0-9]+)\\)$");
    return count.Matches(label) ? wxAtoi(count.GetMatch(label, 1)) : -1;
}

void PaneTest::Screenshot(const std::string& name)
{
    // Refreshed and pumped so the paint lands before the capture; an empty returned path counts as
    // failure.
    frame->Refresh();
    PumpEventsFor(300);
    EXPECT_FALSE(testing_support::SaveScreenshot(frame, wxString::FromUTF8(name)).empty());
}

}  // namespace pane_test
