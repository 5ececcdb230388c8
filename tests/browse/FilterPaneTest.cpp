// The filter pane in a real window over a real catalog: the statistics tree's
// counts against the files each node's filter keeps, the dynamic and the kept
// filters narrowing the view, and the statistics export.
#include "PaneTestUtil.h"

#include <catalog/Events.h>
#include <query/Hawk.h>
#include <support/TestSupport.h>

#include <catalog/Settings.h>

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <functional>
#include <sys/stat.h>
#include <map>
#include <string>
#include <vector>

using namespace pane_test;
using namespace query_test;

namespace {

// The fixture shows the photo catalog in a real filter pane, and its helpers walk the statistics
// tree and the kept filter tree and send them commands.
class FilterPaneTest : public PaneTest {
protected:
    void ShowAll() { ShowPhotoCatalog(); }
    // Chooses every node below the item in turn, opening each one that has
    // children: a node's count, its label and the files its filter keeps agree.
    void CheckSubtree(const wxTreeItemId& item, int& checked)
    {
        // A cookie carries the position of the GetFirstChild/GetNextChild walk over the item's
        // children.
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie)) {
            const StatsPtr node = tree->NodeOf(c);
            ASSERT_TRUE(node);
            Choose(c);
            const wxString label = tree->GetItemText(c);
            // A node that makes no filter is a category, so choosing it must leave every file in
            // the view.
            if (node->CreateFilter()) {
                // For a filtering node, the view's size, the node's count and the number in the
                // label must all be equal.
                EXPECT_EQ(ViewFiles().size(), static_cast<size_t>(node->count)) << label;
                EXPECT_EQ(LabelCount(label), node->count) << label;
                ++checked;
            } else {
                EXPECT_EQ(ViewFiles(), all) << label << ": a category lets every file through";
            }
            // The child is expanded before the recursive call, so each level is chosen while it is
            // open.
            if (tree->ItemHasChildren(c)) {
                tree->Expand(c);
                CheckSubtree(c, checked);
            }
        }
    }
    // The counts a field's value items show, by value name.
    std::map<wxString, int> Counts(const wxTreeItemId& field)
    {
        std::map<wxString, int> counts;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(field, cookie); c.IsOk(); c = tree->GetNextChild(field, cookie))
            counts[tree->NodeOf(c)->GetName()] = LabelCount(tree->GetItemText(c));
        return counts;
    }
    void Command(wxWindow* target, int id)
    {
        // The synthesized menu event carries the target as its object and is processed at once
        // through the target's own handler, as a context menu choice would be.
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(event);
    }
    // The kept filter tree's item texts, depth-first, indented by level.
    std::string KeptItems()
    {
        std::string out;
        // A std::function is needed here because the lambda calls itself for each child.
        std::function<void(const wxTreeItemId&, int)> walk = [&](const wxTreeItemId& item, int depth) {
            // Each level adds one space, so keeping Canon under Make prints "Filter\n Make\n
            // Canon\n".
            out += std::string(depth, ' ') + ToUtf8(kept->GetItemText(item)) + "\n";
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = kept->GetFirstChild(item, cookie); c.IsOk(); c = kept->GetNextChild(item, cookie))
                walk(c, depth + 1);
        };
        walk(kept->GetRootItem(), 0);
        return out;
    }
    wxTreeItemId KeptItem(std::initializer_list<const char*> path)
    {
        wxTreeItemId item = kept->GetRootItem();
        for (const char* name : path) {
            wxTreeItemIdValue cookie;
            wxTreeItemId c = kept->GetFirstChild(item, cookie);
            // Each step looks for the exact item text among the children of the item found so far.
            while (c.IsOk() && kept->GetItemText(c) != name)
                c = kept->GetNextChild(item, cookie);
            // A missing name records a failure but lets the walk go on, and the invalid item it
            // then returns fails the checks that use it.
            EXPECT_TRUE(c.IsOk()) << name;
            item = c;
        }
        return item;
    }

    // The ids of every photo in the catalog, which is what the view holds when no filter applies.
    const Ids all = PhotosWhere([](int) { return true; });
};

TEST_F(FilterPaneTest, EveryNodeCountsTheFilesItsFilterKeeps)
{
    ShowAll();
    // A node on the root item shows that the first statistics have reached the tree.
    ASSERT_TRUE(tree->NodeOf(tree->GetRootItem())) << "the first statistics arrived";
    EXPECT_EQ(ViewFiles(), all);

    // Known values first: the makes, an aperture range and a keyword level.
    const wxTreeItemId make = Open({"Camera", "Make"});
    EXPECT_EQ(LabelCount(tree->GetItemText(make)), 27);
    // Each photo falls in exactly one of the four remainders of its id modulo four, so the four
    // counts add up to 36 files.
    EXPECT_EQ(Counts(make), (std::map<wxString, int>{{"-", 9}, {"Canon", 9}, {"Nikon", 9}, {"Sony", 9}}));
    Choose(Child(make, "Nikon"));
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 4 == 2; }));
    Choose(Child(make, "-"));
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 4 == 0; }));

    const wxTreeItemId aperture = Open({"Shooting", "Aperture"});
    // The range covers the apertures 4.0 and 5.6, which are the photos with remainder 2 or 3
    // modulo six, so 12 of the 36.
    const wxTreeItemId range = Child(aperture, "4.0 ~ 8.0");
    ASSERT_TRUE(range.IsOk());
    EXPECT_EQ(LabelCount(tree->GetItemText(range)), 12);
    Choose(range);
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 6 == 2 || id % 6 == 3; })) << "4.0 and 5.6";

    const wxTreeItemId paris = Open({"Annotation", "Key Words", "Places"});
    ASSERT_TRUE(paris.IsOk());
    EXPECT_EQ(LabelCount(tree->GetItemText(paris)), 24);
    Choose(Child(paris, "Paris"));
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 3 == 0; }));
    Choose(Child(Open({"Annotation", "Key Words"}), "People"));
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 5 == 0; }));

    // Several values of one field are alternatives; different fields all apply.
    tree->UnselectAll();
    tree->SelectItem(Child(make, "Canon"));
    tree->SelectItem(Child(make, "Sony"));
    // Canon and Sony together are remainders 1 and 3 modulo four, so every odd id.
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 2 == 1; }));
    tree->SelectItem(range);
    // The aperture range then keeps only odd ids with remainder 3 modulo six, so id 9 stays while
    // ids 2 and 11 go.
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 2 == 1 && id % 6 == 3; }));
    tree->UnselectAll();
    tree->SelectItem(Child(make, "Canon"));
    // Passing false to SelectItem deselects the item, which leaves nothing chosen.
    tree->SelectItem(Child(make, "Canon"), false);
    EXPECT_EQ(ViewFiles(), all) << "nothing chosen";

    // Then every node of the whole tree.
    int checked = 0;
    CheckSubtree(tree->GetRootItem(), checked);
    // The check asks for more than 60 filtering nodes, so a walk that stops early fails.
    EXPECT_GT(checked, 60);
}

TEST_F(FilterPaneTest, ShowsTheMakesWithTheirCountsAndTheChosenMakesFiles)
{
    ShowAll();
    const wxTreeItemId make = Open({"Camera", "Make"});
    const wxTreeItemId sony = Child(make, "Sony");
    Choose(sony);
    tree->SetFocusedItem(sony);
    EXPECT_EQ(tree->GetItemText(sony), "Sony  (9)");
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 4 == 3; }));
    Screenshot("filter-pane-make");
}

TEST_F(FilterPaneTest, KeptFiltersCombineWithTheChosenNodeAndGoAgainOnDelete)
{
    ShowAll();
    const wxTreeItemId make = Open({"Camera", "Make"});
    Choose(Child(make, "Canon"));
    const Ids canon = PhotosWhere([](int id) { return id % 4 == 1; });
    EXPECT_EQ(ViewFiles(), canon);

    // Adding the filter copies the chosen node into the kept tree, with its value placed under its
    // field.
    Command(tree, ID_ADD_FILTER);
    EXPECT_EQ(KeptItems(), "Filter\n Make\n  Canon\n");
    EXPECT_TRUE(kept->IsExpanded(KeptItem({"Make"})));
    // The engine's kept filter is the same object as the kept tree's root, so the two cannot drift
    // apart.
    EXPECT_EQ(Hawk::Instance()->staticFilter, kept->filterRoot);
    Settle();
    // The statistics now count the kept files only; the open Make item stays
    // open and shows the new counts.
    EXPECT_TRUE(tree->IsExpanded(make));
    // With only Canon kept, the Nikon and Sony items disappear, while the "-" item stays and shows
    // 0.
    EXPECT_EQ(Counts(make), (std::map<wxString, int>{{"-", 0}, {"Canon", 9}}));
    EXPECT_EQ(LabelCount(tree->GetItemText(Open({"Shooting", "Aperture"}))), 9);

    // Another node combines with the kept one.
    const wxTreeItemId paris = Child(Open({"Annotation", "Key Words", "Places"}), "Paris");
    // Paris is every third photo, and every twelfth photo is both Paris and Canon, so 3 of the 36
    // files.
    EXPECT_EQ(LabelCount(tree->GetItemText(paris)), 3);
    Choose(paris);
    const Ids canonInParis = PhotosWhere([](int id) { return id % 4 == 1 && id % 3 == 0; });
    EXPECT_EQ(ViewFiles(), canonInParis);

    // Adding an equal filter merges: nothing new is kept.
    Choose(Child(make, "Canon"));
    Command(tree, ID_ADD_FILTER);
    // Keeping an equal filter a second time merges into the existing one, so the kept tree does
    // not change.
    EXPECT_EQ(KeptItems(), "Filter\n Make\n  Canon\n");

    // Keep Paris too, then delete the Make field: Paris alone is left.
    Choose(paris);
    Command(tree, ID_ADD_FILTER);
    Settle();
    EXPECT_EQ(KeptItems(), "Filter\n Make\n  Canon\n Key Words\n  Places\n   Paris\n");
    // The table after the kept filter holds the files that pass both kept fields.
    EXPECT_EQ(TableIds(TABLE_AFTER_STATIC_FILTER), canonInParis);
    kept->UnselectAll();
    kept->SelectItem(KeptItem({"Make"}));
    // Deleting a field item removes the field together with all its kept values.
    Command(kept, ID_DELETE_FILTER);
    EXPECT_EQ(KeptItems(), "Filter\n Key Words\n  Places\n   Paris\n");
    const Ids inParis = PhotosWhere([](int id) { return id % 3 == 0; });
    EXPECT_EQ(TableIds(TABLE_AFTER_STATIC_FILTER), inParis);
    Settle();
    // The 12 Paris photos spread evenly over the four make groups, 3 in each.
    EXPECT_EQ(Counts(make), (std::map<wxString, int>{{"-", 3}, {"Canon", 3}, {"Nikon", 3}, {"Sony", 3}}));

    // Delete on the root "Filter" drops every kept filter.
    kept->UnselectAll();
    kept->SelectItem(kept->GetRootItem());
    // Deleting the root empties the kept tree, but the root item itself stays.
    Command(kept, ID_DELETE_FILTER);
    EXPECT_EQ(KeptItems(), "Filter\n");
    Settle();
    EXPECT_EQ(TableIds(TABLE_AFTER_STATIC_FILTER), all);
    EXPECT_EQ(Counts(make), (std::map<wxString, int>{{"-", 9}, {"Canon", 9}, {"Nikon", 9}, {"Sony", 9}}));
}

TEST_F(FilterPaneTest, AddFilterWithOnlyACategoryChosenKeepsNothing)
{
    ShowAll();
    const wxTreeItemId camera = Open({"Camera"});
    Choose(camera);
    EXPECT_EQ(ViewFiles(), all);
    Command(tree, ID_ADD_FILTER);
    EXPECT_EQ(KeptItems(), "Filter\n");
    // An empty kept tree gives the engine no kept filter at all.
    EXPECT_FALSE(Hawk::Instance()->staticFilter) << "no pipeline ran for it";
}

TEST_F(FilterPaneTest, ARecountDropsVanishedValuesAndAChosenOneEmptiesTheDynamicFilter)
{
    ShowAll();
    const wxTreeItemId make = Open({"Camera", "Make"});
    const wxTreeItemId sony = Child(make, "Sony");
    Choose(Child(make, "Nikon"));
    // Nikon's files leave the catalog's folder choice: its item goes, the
    // items after it are kept and recounted, and the view shows every file
    // again because the chosen node is gone.
    Exec("update FileInfo set folderId=3 where id % 4 = 2;"
         "insert into FolderList (id,name,fullName,parent,onLine) values (3,'other','/other',1,1);");
    Hawk::Instance()->SetFolders({2}, false);
    Settle();
    EXPECT_EQ(Counts(make), (std::map<wxString, int>{{"-", 9}, {"Canon", 9}, {"Sony", 9}}));
    // The Sony item keeps its id through the recount.
    EXPECT_EQ(Child(make, "Sony"), sony) << "the item is reused";
    wxArrayTreeItemIds selected;
    // The chosen Nikon item vanished, so nothing is left selected.
    EXPECT_EQ(tree->GetSelections(selected), 0u);
    EXPECT_EQ(ViewFiles(), PhotosWhere([](int id) { return id % 4 != 2; }));
}

}  // namespace

namespace {

// Answers the file selector with a path (empty: cancel) and a message box
// with OK, recording what was asked.
class DialogAnswers : public wxModalDialogHook {
public:
    // The hook is registered for the object's lifetime, so scoping it to one export limits which
    // dialogs it answers.
    explicit DialogAnswers(const wxString& path_) : path(path_) { Register(); }
    ~DialogAnswers() override { Unregister(); }

    // Returning any value other than wxID_NONE makes the dialog's ShowModal return that value
    // without showing the dialog.
    int Enter(wxDialog* dialog) override
    {
        if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
            asked.push_back(files->GetMessage());
            folders.push_back(files->GetDirectory());
            styles.push_back(files->GetWindowStyle());
            // An empty path answers the file selector with Cancel.
            if (path.empty())
                return wxID_CANCEL;
            files->SetPath(path);
            // The native chooser takes its folder in a while.
            testing_support::PumpEventsUntil([&] { return files->GetPath() == path; }, 3000);
            return wxID_OK;
        }
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            // A message box is recorded as "title: message".
            asked.push_back(box->GetTitle() + ": " + box->GetMessage());
            return wxID_OK;
        }
        // Any other dialog is shown as usual.
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

    wxString path;
    std::vector<wxString> asked;
    std::vector<wxString> folders;
    std::vector<long> styles;
};

class ExportStatsTest : public FilterPaneTest {
protected:
    // Expected text: each leading '>' stands for one TAB.
    static std::string Tabbed(const std::string& text)
    {
        std::string out;
        bool lineStart = true;
        for (char c : text) {
            // Only a run of '>' at the very start of a line becomes tabs, so ">>>- (3)" turns into
            // three tabs followed by "- (3)".
            out += lineStart && c == '>' ? '\t' : c;
            // The line-start state stays on only while the leading run of '>' continues, and a
            // newline turns it back on.
            lineStart = (lineStart && c == '>') || c == '\n';
        }
        return out;
    }
    void Export()
    {
        // The export is started by a tool event sent to the filter pane.
        wxCommandEvent event(wxEVT_TOOL, ID_EXPORT);
        filterPane->GetEventHandler()->ProcessEvent(event);
    }
};

TEST_F(ExportStatsTest, WritesTheWholeTreeAsTabIndentedUtf8Lines)
{
    // The three files give a make with a nested model level and a make written in wide characters,
    // both of which the export has to lay out.
    std::string sql = R"SQL(
insert into FolderList (id,name,fullName,parent,onLine) values (2,'photos','/photos',1,1);
insert into FileInfo (id,folderId,name,path) values (1,2,'1.jpg','/photos'),(2,2,'2.jpg','/photos'),(3,2,'3.jpg','/photos');
insert into FileProperty (fileId,typeId,value) values
  (1,39,'Canon'),(1,40,'EOS R'),(1,26,2.8),(1,47,'Trip:Rome'),
  (2,39,'佳能'),(2,26,5.6),(2,43,'Lunch'),
  (3,39,'Canon'),(3,40,'EOS R'),(3,47,'Trip:Oslo'),(3,47,'Home');
)SQL";
    for (size_t at; (at = sql.find("'/photos'")) != std::string::npos;)
        sql.replace(at, 9, "'" + PhotosDir() + "'");
    Exec(sql);
    // Folder 2 was inserted as a child of folder 1, and folder 1 is the one chosen here.
    Hawk::Instance()->SetFolders({1}, true);
    Settle();
    const std::string dir = testing_support::MakeTempDir("export");
    const std::string path = dir + "/stats.txt";
    // The file holds older content beforehand, so the check shows the export replaces it rather
    // than appending.
    testing_support::WriteFile(path, "old content that is replaced entirely");
    DialogAnswers answers(wxString::FromUTF8(path));
    Export();
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0], "Export Stats to File");
    EXPECT_TRUE(answers.styles[0] & wxFD_OVERWRITE_PROMPT);
    // On success the folder of the chosen file is stored as the last export folder.
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/export_path", ""), wxString::FromUTF8(dir));

    // Every node at every level, whatever the tree on screen shows; the
    // labels padded to the widest sibling, a wide character counting two.
    EXPECT_EQ(testing_support::ReadFile(path), Tabbed(R"(Stats
>File
>>File Size     (0)
>>>-           (3)
>>> ~ 1MB      (0)
>>>1MB ~ 2MB   (0)
>>>2MB ~ 5MB   (0)
>>>5MB ~ 10MB  (0)
>>>10MB ~ 20MB (0)
>>>20MB ~      (0)
>>Readonly      (0)
>>>- (3)
>>File Type     (0)
>>>- (3)
>>Time Taken
>>>Year    (0)
>>>>- (3)
>>>Month   (0)
>>>>- (3)
>>>Day     (0)
>>>>- (3)
>>>Weekday (0)
>>>>- (3)
>>>Hour    (0)
>>>>- (3)
>>Time Modified
>>>Year    (0)
>>>>- (3)
>>>Month   (0)
>>>>- (3)
>>>Day     (0)
>>>>- (3)
>>>Weekday (0)
>>>>- (3)
>>>Hour    (0)
>>>>- (3)
>>Software      (0)
>>>- (3)
>Picture
>>Quality (0)
>>>- (3)
>>Style   (0)
>>>- (3)
>Shooting
>>Aperture              (2)
>>>-           (1)
>>> ~ 2.0      (0)
>>>2.0 ~ 4.0   (1)
>>>4.0 ~ 8.0   (1)
>>>8.0 ~ 16.0  (0)
>>>16.0 ~ 32.0 (0)
>>>32.0 ~      (0)
>>Shutter Speed         (0)
>>>-               (3)
>>> ~ 1/4000       (0)
>>>1/4000 ~ 1/1000 (0)
>>>1/1000 ~ 1/250  (0)
>>>1/250 ~ 1/60    (0)
>>>1/60 ~ 1/15     (0)
>>>1/15 ~ 1/4      (0)
>>>1/4 ~ 1         (0)
>>>1 ~ 4           (0)
>>>4 ~ 15          (0)
>>>15 ~            (0)
>>ISO                   (0)
>>>-            (3)
>>> ~ 100       (0)
>>>100 ~ 200    (0)
>>>200 ~ 400    (0)
>>>400 ~ 800    (0)
>>>800 ~ 1600   (0)
>>>1600 ~ 3200  (0)
>>>3200 ~ 6400  (0)
>>>6400 ~ 12800 (0)
>>>12800 ~      (0)
>>White Balance         (0)
>>>- (3)
>>Flash                 (0)
>>>- (3)
>>Exposure program      (0)
>>>- (3)
>>Exposure Mode         (0)
>>>- (3)
>>Exposure Compensation (0)
>>>-         (3)
>>> ~ -3     (0)
>>>-3 ~ -2   (0)
>>>-2 ~ -1   (0)
>>>-1 ~ -1/2 (0)
>>>-1/2 ~ 0  (0)
>>>0 ~ 1/2   (0)
>>>1/2 ~ 1   (0)
>>>1 ~ 2     (0)
>>>2 ~ 3     (0)
>>>3 ~       (0)
>>Metering Mode         (0)
>>>- (3)
>>Focus Mode            (0)
>>>- (3)
>>Focal Length          (0)
>>>-             (3)
>>> ~ 5.0        (0)
>>>5.0 ~ 15.0    (0)
>>>15.0 ~ 45.0   (0)
>>>45.0 ~ 100.0  (0)
>>>100.0 ~ 200.0 (0)
>>>200.0 ~ 500.0 (0)
>>>500.0 ~       (0)
>>Focal Length 35mm     (0)
>>>-             (3)
>>> ~ 5.0        (0)
>>>5.0 ~ 15.0    (0)
>>>15.0 ~ 45.0   (0)
>>>45.0 ~ 100.0  (0)
>>>100.0 ~ 200.0 (0)
>>>200.0 ~ 500.0 (0)
>>>500.0 ~       (0)
>>Camera Orientation    (0)
>>>- (3)
>Camera
>>Make (3)
>>>-     (0)
>>>Canon (2)
>>>>-     (0)
>>>>EOS R (2)
>>>佳能  (1)
>>>>- (1)
>>Lens (0)
>>>- (3)
>Annotation
>>Title        (1)
>>>- (2)
>>>* (1)
>>Author       (0)
>>>- (3)
>>>* (0)
>>Copyright    (0)
>>>- (3)
>>>* (0)
>>Comment      (0)
>>>- (3)
>>>* (0)
>>Key Words    (2)
>>>-    (1)
>>>Home (1)
>>>Trip (2)
>>>>Oslo (1)
>>>>Rome (1)
>>GPS Position (0)
>>>- (3)
>>>* (0)
)"));
}

TEST_F(ExportStatsTest, ACancelOrAFileThatCannotBeOpenedWritesNothing)
{
    WriteConfigString("/unconfigurable/last/export_path", "/earlier");
    {
        // The cancelling hook lives in its own block, so it is unregistered before the next hook
        // answers.
        DialogAnswers cancel("");
        Export();
        ASSERT_EQ(cancel.asked.size(), 1u);
        // The selector opens in the last export folder taken from the configuration.
        EXPECT_EQ(cancel.folders[0], "/earlier") << "the last folder is offered";
    }
    // A folder where the file should be: the selector gives it, opening fails.
    const std::string folder = testing_support::MakeTempDir("blocked");
    const std::string blocked = folder + "/stats.txt";
    // A directory takes the file's name, so the selector returns the path but the file cannot be
    // opened for writing.
    ASSERT_EQ(mkdir(blocked.c_str(), 0777), 0);
    DialogAnswers answers(wxString::FromUTF8(blocked));
    Export();
    // The failure is reported in a message box after the selector closes.
    EXPECT_EQ(answers.asked, (std::vector<wxString>{"Export Stats to File", "Message: Failed to open file"}));
    // A failed export leaves the stored last folder unchanged.
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/export_path", ""), "/earlier");
    struct stat info {};
    // The directory is still there, so the failed export did not replace it.
    EXPECT_TRUE(stat(blocked.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

}  // namespace
