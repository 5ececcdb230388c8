// The pipeline tells the search field list (6006), the statistics tree (6009)
// and the view panel (6010), in a real window tree under the main loop.
#include "QueryTestUtil.h"

#include <catalog/Events.h>
#include <query/FilterField.h>
#include <query/Hawk.h>
#include <support/TestSupport.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <map>

using namespace query_test;
using testing_support::LogCapture;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

namespace {

// Each test starts from a catalog holding three files in folder 2 and a live window tree: the
// search field list and the filter tree sit in a browse panel, and the view panel sits directly in
// the frame. Every window records the int of each EVT_HAWK_UPDATED event it gets.
class HawkEventsTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        // Files 11 and 13 have Make (39) Canon and 12 has Nikon. Only 11 and 12 have a type 28
        // value (800 and 100), and only 13 has a type 43 value, so a search for "title" can match
        // just file 13.
        Exec(R"SQL(
insert into FolderList (id,name,fullName,parent,onLine) values (2,'a','/a',1,1);
insert into FileInfo (id,folderId,name,path) values (11,2,'11.jpg','/a'),(12,2,'12.jpg','/a'),(13,2,'13.jpg','/a');
insert into FileProperty (fileId,typeId,value) values
  (11,39,'Canon'),(11,28,800),(12,39,'Nikon'),(12,28,100),(13,39,'Canon'),(13,43,'some title');
)SQL");
        frame = new wxFrame(nullptr, ID_MAIN_FRAME, "test");
        wxPanel* browse = new wxPanel(frame, ID_BROWSE_PANEL);
        for (int id : {ID_SEARCH_TEXT_LIST, ID_FILTER_TREE, ID_VIEW_PANEL}) {
            // The cast gives both arms of the conditional the same type, so the view panel's
            // parent is the frame and the other two panels' parent is the browse panel.
            wxWindow* w = new wxPanel(id == ID_VIEW_PANEL ? static_cast<wxWindow*>(frame) : browse, id);
            w->Bind(EVT_HAWK_UPDATED, [this, id](wxCommandEvent& e) {
                // Each window keeps its own history, so Delivered can count the events per window.
                received[id].push_back(e.GetInt());
                // The view reads the committed result when it is told.
                if (id == ID_VIEW_PANEL)
                    viewFiles = Hawk::Instance()->GetViewFiles(28, e.GetInt(), true);
            });
        }
        wxTheApp->SetTopWindow(frame);
        frame->Show();
    }
    void TearDown() override
    {
        // The frame stops being the top window before it is destroyed. A top-level window's
        // Destroy only schedules deletion, so the pump gives the frame time to go before the Hawk
        // instance is deleted.
        wxTheApp->SetTopWindow(nullptr);
        frame->Destroy();
        PumpEventsFor(50);
        Hawk::Delete();
        CatalogTest::TearDown();
    }
    // Lets the queued events arrive; the counts per window since the last call.
    std::map<int, size_t> Delivered()
    {
        // The view panel is the marker because every run these tests start tells it. The wait
        // fails the test if nothing reaches the view within 5000 ms.
        const size_t before = received[ID_VIEW_PANEL].size();
        EXPECT_TRUE(PumpEventsUntil([&] { return received[ID_VIEW_PANEL].size() > before; }, 5000));
        // The extra 100 ms lets the other windows' events land after the view's event.
        PumpEventsFor(100);
        std::map<int, size_t> counts;
        for (auto& r : received) {
            // Only events since the last call count. For example, if a window has 3 events
            // recorded and 2 were already seen, its count is 1.
            counts[r.first] = r.second.size() - seen[r.first];
            seen[r.first] = r.second.size();
            // The whole history is checked on every call, so any event carrying a non-zero int
            // fails the test.
            for (int value : r.second)
                EXPECT_EQ(value, 0) << "window " << r.first;
        }
        return counts;
    }

    wxFrame* frame = nullptr;
    // All three ids are present from the start, so the returned map always has three keys and a
    // window that was not told shows a count of 0.
    std::map<int, std::vector<int>> received{{ID_SEARCH_TEXT_LIST, {}}, {ID_FILTER_TREE, {}}, {ID_VIEW_PANEL, {}}};
    std::map<int, size_t> seen{{ID_SEARCH_TEXT_LIST, 0}, {ID_FILTER_TREE, 0}, {ID_VIEW_PANEL, 0}};
    // The view handler fills this with the files sorted ascending by type 28.
    std::vector<int64_t> viewFiles;
};

using Counts = std::map<int, size_t>;

// The filter is a root holding one Make group with a Canon value, which keeps files 11 and 13 of
// the fixture.
FilterPtr CanonFilter()
{
    auto root = FilterArray::Create();
    FilterPtr make = FilterFieldGroup<TextValue>::Create("Make", 39);
    TextValue canon;
    canon.FromStr("Canon");
    make->children.push_back(FilterValue<TextValue>::Create(make.get(), canon));
    root->AddChild(make);
    return root;
}

}  // namespace

TEST_F(HawkEventsTest, EachStageTellsTheWindowsThatShowItsResult)
{
    Hawk& hawk = *Hawk::Instance();
    hawk.SetFolders({2}, false);
    // Nothing has arrived yet because the events are queued, not sent while SetFolders runs.
    EXPECT_TRUE(received[ID_VIEW_PANEL].empty()) << "queued, not handled during the run";
    EXPECT_EQ(Delivered(), (Counts{{ID_SEARCH_TEXT_LIST, 1}, {ID_FILTER_TREE, 1}, {ID_VIEW_PANEL, 1}}));
    // Ascending by type 28: file 13 has no value and comes first, then 12 (100) and 11 (800).
    EXPECT_EQ(viewFiles, (std::vector<int64_t>{13, 12, 11}));

    // A change of the dynamic filter alone leaves the statistics untouched.
    hawk.SetDynamicFilter(CanonFilter());
    EXPECT_EQ(Delivered(), (Counts{{ID_SEARCH_TEXT_LIST, 0}, {ID_FILTER_TREE, 0}, {ID_VIEW_PANEL, 1}}));
    // Nikon file 12 drops out and the order stays the same.
    EXPECT_EQ(viewFiles, (std::vector<int64_t>{13, 11}));

    hawk.SetStaticFilter(CanonFilter());
    // A static filter retells the filter tree and the view but not the search field list.
    EXPECT_EQ(Delivered(), (Counts{{ID_SEARCH_TEXT_LIST, 0}, {ID_FILTER_TREE, 1}, {ID_VIEW_PANEL, 1}}));
    hawk.SetSearchFields({43});
    // Changing the search fields while the search text is empty still leaves the field list
    // untold.
    EXPECT_EQ(Delivered(), (Counts{{ID_SEARCH_TEXT_LIST, 0}, {ID_FILTER_TREE, 1}, {ID_VIEW_PANEL, 1}}));
    hawk.SetSearchText("title");
    EXPECT_EQ(Delivered(), (Counts{{ID_SEARCH_TEXT_LIST, 1}, {ID_FILTER_TREE, 1}, {ID_VIEW_PANEL, 1}}));
    // File 13 is the only one with a title containing "title", and it is also a Canon file.
    EXPECT_EQ(viewFiles, (std::vector<int64_t>{13}));
    // An empty search text tells the field list too, which then empties.
    hawk.SetSearchText("");
    EXPECT_EQ(Delivered(), (Counts{{ID_SEARCH_TEXT_LIST, 1}, {ID_FILTER_TREE, 1}, {ID_VIEW_PANEL, 1}}));
    EXPECT_TRUE(hawk.fieldCounts.empty());
}

TEST_F(HawkEventsTest, DatabaseFailuresAreLoggedAndTheWindowsAreStillTold)
{
    Hawk& hawk = *Hawk::Instance();
    // A search text is set first so that the later folder run also reruns the search text stage.
    // Delivered then clears the counts.
    hawk.SetSearchText("Canon");
    Delivered();
    LogCapture log;
    // Without the after-folder table, the folder stage fails, and so does the search text stage
    // that reads from it.
    DropTable(TABLE_AFTER_FOLDER);
    EXPECT_NO_THROW(hawk.SetFolders({2}, false));
    EXPECT_GE(log.Count("Hawk::CreateTableFolders", wxLOG_Error), 1);
    EXPECT_GE(log.Count("Hawk::CreateTableAfterSearchText", wxLOG_Error), 1);
    // The failed count does not refill the field list; the others are told.
    EXPECT_EQ(Delivered(), (Counts{{ID_SEARCH_TEXT_LIST, 0}, {ID_FILTER_TREE, 1}, {ID_VIEW_PANEL, 1}}));
    // No transaction is left open after the failed run.
    EXPECT_FALSE(GetDb().inTransaction());
}
