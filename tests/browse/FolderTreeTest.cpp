// The album tree in a real window with a real catalog, real folders, the
// real exiftool and the worker threads: albums added through the tree's
// commands, followed on disk, taken offline and connected again, deleted.
#include "../workers/MetaIoTestUtil.h"

#include <browse/DesktopShell.h>
#include <browse/FolderChooser.h>
#include <app/MainFrame.h>
#include <browse/FolderPane.h>
#include <browse/SearchPane.h>
#include <browse/FolderTree.h>
#include <browse/ThumbView.h>
#include <browse/ViewData.h>
#include <browse/ViewPanel.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <catalog/Settings.h>
#include <query/Hawk.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/FSWatcher.h>
#include <workers/ImagePool.h>
#include <workers/MetaReader.h>
#include <workers/MetaWriter.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dirdlg.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/srchctrl.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

using namespace metaio_test;
using testing_support::AssertCounter;
using testing_support::FileExists;
using testing_support::LogCapture;
using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Answers every modal dialog instead of showing it, and counts them.
struct Answerer : testing_support::ModalAnswerer {
    explicit Answerer(std::function<int(wxDialog*)> answer)
        : ModalAnswerer([this, answer](wxDialog* dialog) {
              ++dialogs;
              return answer(dialog);
          })
    {
    }
    int dialogs = 0;
};

// The directory chooser picks `path`; message boxes get `answer`.
std::function<int(wxDialog*)> ChooseDir(const std::string& path, int answer = wxID_OK)
{
    return [path, answer](wxDialog* dialog) {
        if (FolderChooser* dir = dynamic_cast<FolderChooser*>(dialog)) {
            dir->SetPath(FromUtf8(path));
            return static_cast<int>(wxID_OK);
        }
        return answer;
    };
}

// A photo with a camera make, tagged by the real exiftool.
void MakePhoto(const std::string& path, int size, const std::string& make)
{
    metadata_test::MakeJpeg(path, size);
    Tag(path, {"-EXIF:Make=" + make});
}

class FolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell.reset(new testing_support::ShellSession);
        frame = shell->Frame();
        pane = dynamic_cast<FolderPane*>(shell->Find(ID_FOLDER_PANE));
        tree = dynamic_cast<FolderTree*>(shell->Find(ID_FOLDER_TREE));
        ASSERT_NE(pane, nullptr);
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(pane->GetTree(), tree);
        // The start-up's synchronisation of every album is reaped.
        WaitIdle();
    }
    void TearDown() override
    {
        tree = nullptr;
        shell.reset();
    }
    // Closes the main window as the program's exit does; true when it went.
    bool CloseFrame()
    {
        tree = nullptr;
        return shell->Close();
    }

    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }
    // The command as a context-menu entry: it starts at the tree.
    void TreeCommand(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(tree);
        tree->GetEventHandler()->ProcessEvent(event);
    }
    void AddAlbum(const std::string& path)
    {
        Answerer answer(ChooseDir(path));
        Command(ID_ADD_ALBUM);
        ASSERT_EQ(answer.dialogs, 1);
        ASSERT_TRUE(answer.Messages().empty()) << ToUtf8(answer.Messages()[0]);
    }

    // Adds the album, waits for its readers and opens the root and the album
    // as a user would.
    void AddAlbumAndOpen(const std::string& path)
    {
        AddAlbum(path);
        WaitIdle();
        OpenAlbum(path);
    }
    // Opens the root and then the synchronised album once the tree shows all
    // of the album's sub-folders. The album's item comes with one poll of the
    // catalog, its sub-folders may come with a later one, and an item without
    // children cannot be expanded: a user would wait for its button too.
    void OpenAlbum(const std::string& path)
    {
        ASSERT_TRUE(PumpEventsUntil([&] { return Item(path).IsOk(); }));
        tree->Expand(tree->GetRootItem());
        ASSERT_TRUE(PumpEventsUntil([&] {
            const wxTreeItemId item = Item(path);
            return item.IsOk() && static_cast<int64_t>(tree->GetChildrenCount(item, false)) ==
                                      Scalar("select count(*) from FolderList where parent=" +
                                             std::to_string(tree->GetItemFolder(item)->id) + ";");
        })) << ::testing::PrintToString(Lines());
        tree->Expand(Item(path));
        ASSERT_TRUE(tree->IsExpanded(Item(path)) || !tree->ItemHasChildren(Item(path)));
    }
    // A pending title edit of the file, as the editors leave it.
    void PendingEdit(const std::string& file, const std::string& title)
    {
        const std::string id = std::to_string(FileId(file));
        Exec("delete from FileProperty where typeId=43 and fileId=" + id + ";");
        Exec("insert into FileProperty (fileId,typeId,value) values (" + id + ",43,'" + title + "');");
        Exec("insert into FileChange (fileId,typeId) values (" + id + ",43);");
    }

    // Synchronisations reaped and every read ended.
    void WaitIdle()
    {
        ASSERT_TRUE(PumpEventsUntil(
            [&] {
                return tree->RunningSyncs() == 0 &&
                       Scalar("select count(*) from FileRead where status in (0,1,2,3);") == 0;
            },
            90000));
    }
    // The tree's items as indented labels, depth first.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        std::function<void(const wxTreeItemId&, int)> walk = [&](const wxTreeItemId& item, int depth) {
            out.push_back(std::string(2 * depth, ' ') + ToUtf8(tree->GetItemText(item)));
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
                walk(c, depth + 1);
        };
        if (tree->GetRootItem().IsOk())
            walk(tree->GetRootItem(), 0);
        return out;
    }
    bool WaitLines(const std::vector<std::string>& expected, int ms = 15000)
    {
        return PumpEventsUntil([&] { return Lines() == expected; }, ms);
    }
    wxTreeItemId Item(const std::string& path)
    {
        const FolderPtr folder = Folder::GetFolder(FromUtf8(path));
        return folder ? tree->FindItem(tree->GetRootItem(), folder->id) : wxTreeItemId();
    }
    void Choose(const std::vector<wxTreeItemId>& items)
    {
        tree->UnselectAll();
        for (const wxTreeItemId& item : items) {
            tree->EnsureVisible(item);
            tree->SelectItem(item);
        }
    }
    // Names of the files in the view's table, sorted.
    std::vector<std::string> ViewNames()
    {
        std::vector<std::string> out;
        CppSQLite3Query q =
            GetDb().execQuery("select name from FileInfo where id in (select fileId from _ViewFiltered) order by name;");
        for (; !q.eof(); q.nextRow())
            out.push_back(ToUtf8(q.getWxStringField(0)));
        return out;
    }
    bool UpdateEnabled(int id) { return testing_support::UpdateUIEnabled(frame, id); }
    std::string FolderSnapshot()
    {
        std::string out;
        CppSQLite3Query q = GetDb().execQuery(
            "select id,name,fullName,parent,onLine,picNumThis,picNumAll from FolderList order by id;");
        for (; !q.eof(); q.nextRow()) {
            for (int c = 0; c < 7; ++c)
                out += ToUtf8(q.getWxStringField(c)) + "|";
            out += "\n";
        }
        return out + std::to_string(Scalar("select count(*) from FileInfo;"));
    }
    std::unique_ptr<testing_support::ShellSession> shell;
    wxFrame* frame = nullptr;
    FolderPane* pane = nullptr;
    FolderTree* tree = nullptr;
};

// An album of photos in nested folders:
//   <root>/Trip: a.jpg b.jpg, Day 1: c.jpg d.jpg, Day 1/Noon: e.jpg, Day 2: (none)
struct Album {
    std::string root;
    explicit Album(const std::string& name = "Trip") : root(MakeTempDir("photos") + "/" + name)
    {
        for (const std::string d : {"", "/Day 1", "/Day 1/Noon", "/Day 2"})
            mkdir((root + d).c_str(), 0755);
        int n = 0;
        for (const std::string f : {"/a.jpg", "/b.jpg", "/Day 1/c.jpg", "/Day 1/d.jpg", "/Day 1/Noon/e.jpg"}) {
            MakePhoto(root + f, 96 + 16 * n, "Cam" + std::to_string(n));
            ++n;
        }
        WriteFile(root + "/notes.txt", "not a photo");
    }
};

}  // namespace

TEST_F(FolderTreeTest, AnAlbumAddedThroughTheCommandShowsItsFoldersAndDrivesTheView)
{
    EXPECT_EQ(Lines(), std::vector<std::string>{"All (0)"});
    Album album;
    AddAlbum(album.root);
    WaitIdle();
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/addfolder", ""), FromUtf8(album.root));
    // As a user opens them: the root, then the album.
    OpenAlbum(album.root);
    ASSERT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"})) << ::testing::PrintToString(Lines());

    // The album chosen: its photos in the middle column, thumbnails loaded.
    Choose({Item(album.root)});
    ViewPanel* view = dynamic_cast<ViewPanel*>(shell->Find(ID_VIEW_PANEL));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(PumpEventsUntil([&] { return view->viewData->Size() == 5; }));
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            CppSQLite3Query q = GetDb().execQuery("select path,name from FileInfo;");
            for (; !q.eof(); q.nextRow()) {
                ImagePool::CacheEntry entry;
                const wxString file = Folder::JoinPath(q.getWxStringField(0), q.getWxStringField(1));
                if (!ImagePool::Instance()->GetEntry(file, entry) || entry.loadedSize < g_thumbSize)
                    return false;
            }
            return true;
        },
        30000));
    view->thumbView->Refresh();
    PumpEventsFor(300);
    EXPECT_FALSE(testing_support::SaveScreenshot(frame, "album-tree").empty());

    // A sub-folder with and without its sub-folders, in the view too.
    Choose({Item(album.root + "/Day 1")});
    EXPECT_EQ(Hawk::Instance()->folderIds, std::vector<int64_t>{Folder::GetFolder(FromUtf8(album.root + "/Day 1"))->id});
    EXPECT_EQ(ViewNames(), (std::vector<std::string>{"c.jpg", "d.jpg", "e.jpg"}));
    EXPECT_TRUE(PumpEventsUntil([&] { return view->viewData->Size() == 3; }));
    Command(ID_INCLUDE_SUBFOLDERS);
    EXPECT_FALSE(tree->IncludesSubfolders());
    EXPECT_EQ(ViewNames(), (std::vector<std::string>{"c.jpg", "d.jpg"}));
    EXPECT_TRUE(PumpEventsUntil([&] { return view->viewData->Size() == 2; }));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"All (0)", "  Trip(2)", "    Day 1(2)", "      Noon(1)", "    Day 2(0)"}));
    Command(ID_INCLUDE_SUBFOLDERS);
    EXPECT_EQ(ViewNames(), (std::vector<std::string>{"c.jpg", "d.jpg", "e.jpg"}));

    // The root and a sub-folder together: both ids reach the query engine.
    Choose({tree->GetRootItem(), Item(album.root + "/Day 1/Noon")});
    EXPECT_EQ(Hawk::Instance()->folderIds.size(), 2u);
    EXPECT_EQ(ViewNames().size(), 5u);
}

TEST_F(FolderTreeTest, AddAlbumAsksTheDesktopsFolderChooserAtTheLastFolderUsed)
{
    Album album;
    const std::string last = MakeTempDir("last");
    WriteConfigString("/unconfigurable/last/addfolder", FromUtf8(last));
    std::vector<wxString> starts;
    auto answer = [&](int id) {
        return [&starts, id](wxDialog* dialog) {
            wxDirDialog* chooser = dynamic_cast<wxDirDialog*>(dialog);
            EXPECT_NE(chooser, nullptr) << "the toolkit's folder chooser";
            starts.push_back(chooser ? chooser->GetPath() : wxString());
            return id;
        };
    };
    {
        // Cancelled: nothing added, the last folder kept.
        Answerer cancel(answer(wxID_CANCEL));
        Command(ID_ADD_ALBUM);
        EXPECT_EQ(cancel.dialogs, 1);
    }
    EXPECT_EQ(Scalar("select count(*) from FolderList where id<>1;"), 0);
    EXPECT_EQ(ReadConfigString("/unconfigurable/last/addfolder", ""), FromUtf8(last));
    AddAlbum(album.root);
    {
        // The next time it opens at the folder just chosen.
        Answerer again(answer(wxID_CANCEL));
        Command(ID_ADD_ALBUM);
    }
    EXPECT_EQ(starts, (std::vector<wxString>{FromUtf8(last), FromUtf8(album.root)}));
}

// The folder GTK's chooser shows (empty on its Recent view, where a typed
// path is not taken); the toolkit is loaded already, its headers are not needed.
wxString ChooserFolder(wxDialog* chooser)
{
    using Get = char* (*)(void*);
    using Free = void (*)(void*);
    static const Get get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
    static const Free release = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_free"));
    if (!get || !release || !chooser->GetHandle())
        return "(no chooser)";
    char* folder = get(chooser->GetHandle());
    const wxString path = folder ? wxString::FromUTF8(folder) : wxString();
    release(folder);
    return path;
}

// Lets the chooser open; once GTK shows a folder in it (or after 3 s) notes
// that folder and the dialog's path, then cancels it.
class ChooserWatch : public wxModalDialogHook {
public:
    ChooserWatch()
    {
        m_timer.Bind(wxEVT_TIMER, &ChooserWatch::OnTimer, this);
        Register();
    }
    ~ChooserWatch() override { Unregister(); }
    int dialogs = 0;
    wxString path, shown;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++dialogs;
        m_dialog = dialog;
        m_start = wxGetLocalTimeMillis();
        m_timer.Start(50);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { m_timer.Stop(); }

private:
    void OnTimer(wxTimerEvent&)
    {
        shown = ChooserFolder(m_dialog);
        if (shown.empty() && wxGetLocalTimeMillis() - m_start < 3000)
            return;
        m_timer.Stop();
        if (wxDirDialog* chooser = dynamic_cast<wxDirDialog*>(m_dialog))
            path = chooser->GetPath();
        m_dialog->EndModal(wxID_CANCEL);
    }
    wxTimer m_timer;
    wxDialog* m_dialog = nullptr;
    wxLongLong m_start;
};

TEST_F(FolderTreeTest, TheChooserOpensInTheStoredFoldersNearestExistingFolderElseHome)
{
    const std::string home = ToUtf8(wxGetHomeDir());
    const std::string kept = MakeTempDir("kept");
    WriteFile(kept + "/photo.jpg", "x");
    struct Case {
        const char* what;
        const char* stored;  // null: nothing stored yet
        std::string expected;
    };
    const std::string gone = kept + "/gone/deeper", file = kept + "/photo.jpg";
    const Case cases[] = {
        {"a first start", nullptr, home},
        {"an empty setting", "", home},
        {"the stored folder", kept.c_str(), kept},
        {"gone, with its parent", gone.c_str(), kept},
        {"a file", file.c_str(), kept},
        {"a relative path", "photos/trip", home},
        {"only the root is left", "/nonexistent-vistrel/a", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored)
            WriteConfigString("/unconfigurable/last/addfolder", FromUtf8(c.stored));
        ChooserWatch watch;
        Command(ID_ADD_ALBUM);
        ASSERT_EQ(watch.dialogs, 1);
        EXPECT_EQ(watch.path, FromUtf8(c.expected));
        EXPECT_EQ(watch.shown, FromUtf8(c.expected));
    }
    EXPECT_EQ(Scalar("select count(*) from FolderList where id<>1;"), 0);
}

TEST_F(FolderTreeTest, TheChosenFoldersViewFollowsTheReadsThatLandInThem)
{
    // "All" is chosen at start, while the catalog is empty.
    ASSERT_TRUE(PumpEventsUntil([&] { return tree->GetCurrentItem() == tree->GetRootItem(); }));
    EXPECT_TRUE(ViewNames().empty());
    Album album;
    AddAlbum(album.root);
    WaitIdle();
    // Nothing chosen again: the view shows the album's files once they are read.
    ASSERT_TRUE(PumpEventsUntil([&] { return ViewNames().size() == 5u; }, 10000)) << ViewNames().size();
    EXPECT_EQ(Hawk::Instance()->folderIds, std::vector<int64_t>{1});
    ViewPanel* panel = dynamic_cast<ViewPanel*>(shell->Find(ID_VIEW_PANEL));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->viewData->Size(), 5);
    EXPECT_TRUE(panel->BuildStatusText().StartsWith("(0/5) | ")) << ToUtf8(panel->BuildStatusText());

    // A file that goes from the album leaves the view too.
    ASSERT_EQ(std::remove((album.root + "/a.jpg").c_str()), 0);
    EXPECT_TRUE(PumpEventsUntil([&] { return panel->viewData->Size() == 4; }, 30000))
        << panel->viewData->Size();
}

TEST_F(FolderTreeTest, AtTheNextStartTheRootOffersTheAlbumsItHolds)
{
    Album album;
    AddAlbumAndOpen(album.root);
    ASSERT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"}));
    tree = nullptr;
    shell.reset();
    // The catalog as the last run left it, its change flag taken: nothing in
    // FolderList changes at this start.
    Exec("delete from TableUpdate;");
    shell.reset(new testing_support::ShellSession);
    tree = dynamic_cast<FolderTree*>(shell->Find(ID_FOLDER_TREE));
    ASSERT_NE(tree, nullptr);
    // The tree's first rebuild, before it had a size, gave the root its album.
    ASSERT_EQ(tree->GetChildrenCount(tree->GetRootItem(), false), 1u) << ::testing::PrintToString(Lines());
    WaitIdle();
    tree->Expand(tree->GetRootItem());
    tree->Expand(Item(album.root));
    EXPECT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"}))
        << ::testing::PrintToString(Lines());
}

TEST_F(FolderTreeTest, ChangesOnDiskReachTheTreeWhileItRuns)
{
    Album album;
    AddAlbumAndOpen(album.root);
    ASSERT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"}));
    ASSERT_TRUE(PumpEventsUntil([&] { return tree->GetWatcher()->GetWatchedAlbums().count(FromUtf8(album.root)) > 0; }));

    // A photo renamed: the count stays, the catalog follows the name.
    ASSERT_EQ(std::rename((album.root + "/a.jpg").c_str(), (album.root + "/renamed.jpg").c_str()), 0);
    // A new folder, then a photo in it.
    ASSERT_EQ(mkdir((album.root + "/Day 3").c_str(), 0755), 0);
    ASSERT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)", "    Day 3(0)"}))
        << ::testing::PrintToString(Lines());
    MakePhoto(album.root + "/Day 3/f.jpg", 64, "Late");
    ASSERT_TRUE(WaitLines({"All (6)", "  Trip(6)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)", "    Day 3(1)"}, 30000))
        << ::testing::PrintToString(Lines());
    ASSERT_TRUE(PumpEventsUntil([&] { return FileId(album.root + "/renamed.jpg") > 0; }, 30000));
    EXPECT_EQ(FileId(album.root + "/a.jpg"), -1);
    // A folder removed on disk leaves the tree.
    ASSERT_EQ(rmdir((album.root + "/Day 2").c_str()), 0);
    EXPECT_TRUE(WaitLines({"All (6)", "  Trip(6)", "    Day 1(3)", "      Noon(1)", "    Day 3(1)"}, 30000))
        << ::testing::PrintToString(Lines());
}

TEST_F(FolderTreeTest, AMovedAlbumGoesOfflineKeepingItsFilesAndComesBackWhenConnected)
{
    Album album;
    AddAlbumAndOpen(album.root);
    ASSERT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"}));
    PendingEdit(album.root + "/Day 1/c.jpg", "Pending title");
    const int64_t albumId = Folder::GetFolder(FromUtf8(album.root))->id;

    const std::string moved = MakeTempDir("elsewhere") + "/Trip moved";
    ASSERT_EQ(std::rename(album.root.c_str(), moved.c_str()), 0);
    const wxTreeItemId item = Item(album.root);
    ASSERT_TRUE(item.IsOk());
    ASSERT_TRUE(PumpEventsUntil([&] { return tree->GetItemImage(item) == 2; }, 10000));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"All (5)", "  Trip(5)"}));
    EXPECT_EQ(tree->GetItemFolder(item)->GetTooltip(), "Unreachable: " + FromUtf8(album.root));
    EXPECT_EQ(Scalar("select count(*) from FileInfo;"), 5);
    EXPECT_EQ(Scalar("select count(*) from FileChange;"), 1);

    // Connect Album needs the one offline album chosen.
    Choose({item});
    {
        Answerer answer(ChooseDir(moved));
        TreeCommand(ID_CONNECT_ALBUM);
        EXPECT_EQ(answer.dialogs, 1);
    }
    // New name and path: the item is a new one, at the end.
    ASSERT_TRUE(PumpEventsUntil([&] { return Item(moved).IsOk() && tree->GetItemImage(Item(moved)) == 1; }, 10000));
    tree->Expand(Item(moved));
    EXPECT_TRUE(WaitLines({"All (5)", "  Trip moved(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"}) ||
                WaitLines({"All (5)", "  Trip moved(5)", "    Day 2(0)", "    Day 1(3)", "      Noon(1)"}))
        << ::testing::PrintToString(Lines());
    EXPECT_EQ(Folder::GetFolder(FromUtf8(moved))->id, albumId);
    const int64_t c = FileId(moved + "/Day 1/c.jpg");
    ASSERT_GT(c, 0);
    EXPECT_EQ(ChangedTypeIds(c), std::vector<int>{43});
    EXPECT_EQ(Value(c, 43), "Pending title");
    EXPECT_EQ(Scalar("select count(*) from FileInfo;"), 5);
}

TEST_F(FolderTreeTest, ConnectingAnAlbumToAFolderTheCatalogHoldsIsRefused)
{
    Album album, other("Other");
    AddAlbumAndOpen(album.root);
    AddAlbumAndOpen(other.root);
    ASSERT_EQ(std::rename(album.root.c_str(), (album.root + " gone").c_str()), 0);
    const wxTreeItemId item = Item(album.root);
    ASSERT_TRUE(PumpEventsUntil([&] { return tree->GetItemImage(item) == 2; }, 10000));
    const std::string before = FolderSnapshot();
    Choose({item});
    Answerer answer(ChooseDir(other.root + "/Day 1"));
    TreeCommand(ID_CONNECT_ALBUM);
    EXPECT_EQ(answer.Messages(), std::vector<wxString>{"Message|The folder has been connected to other album"});
    EXPECT_EQ(FolderSnapshot(), before);
}

TEST_F(FolderTreeTest, ConnectRefusesEveryFolderThatWouldOverlapAnotherAlbum)
{
    Album album, other("Other");
    AddAlbumAndOpen(album.root);
    AddAlbumAndOpen(other.root);
    PendingEdit(other.root + "/a.jpg", "Kept title");
    mkdir((other.root + "/Day 2/not yet seen").c_str(), 0755);
    const std::string moved = album.root + " gone";
    ASSERT_EQ(std::rename(album.root.c_str(), moved.c_str()), 0);
    const wxTreeItemId item = Item(album.root);
    ASSERT_TRUE(PumpEventsUntil([&] { return tree->GetItemImage(item) == 2; }, 10000));
    const std::string unseen = other.root + "/Day 2/not yet seen";
    // The watcher may catalogue the new folder at any moment of the test: it
    // is left out of what must stay as it was.
    const auto snapshot = [&] {
        std::string kept, line;
        std::istringstream rows(FolderSnapshot());
        while (std::getline(rows, line))
            if (line.find("|" + unseen + "|") == std::string::npos)
                kept += line + "\n";
        return kept;
    };
    const std::string before = snapshot();
    const std::string holder = other.root.substr(0, other.root.rfind('/'));
    // The folder holding the other album, the album itself, a folder inside
    // it that the catalog has not seen yet, and one it holds.
    for (const std::string& path : {holder, other.root, unseen, other.root + "/Day 1"}) {
        SCOPED_TRACE(path);
        Choose({item});
        Answerer answer(ChooseDir(path));
        TreeCommand(ID_CONNECT_ALBUM);
        EXPECT_EQ(answer.Messages(), std::vector<wxString>{"Message|The folder has been connected to other album"});
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(tree->GetItemImage(item), 2);
    }
    EXPECT_EQ(Value(FileId(other.root + "/a.jpg"), 43), "Kept title");
    // The folder that holds the connected album's own old place is no other album's.
    Choose({item});
    {
        Answerer answer(ChooseDir(moved));
        TreeCommand(ID_CONNECT_ALBUM);
        EXPECT_TRUE(answer.Messages().empty());
    }
    EXPECT_TRUE(PumpEventsUntil([&] { return Item(moved).IsOk() && tree->GetItemImage(Item(moved)) == 1; }, 10000));
}

TEST_F(FolderTreeTest, DeleteAlbumWithPendingEditsNeedsAnExplicitYes)
{
    Album album, other("Other");
    AddAlbumAndOpen(album.root);
    AddAlbumAndOpen(other.root);
    PendingEdit(album.root + "/a.jpg", "Unsaved");
    PendingEdit(other.root + "/b.jpg", "Other unsaved");
    const std::string before = FolderSnapshot();
    const int64_t keptFile = FileId(other.root + "/b.jpg");

    // Neither the root nor two albums at once can be deleted.
    Choose({tree->GetRootItem()});
    EXPECT_FALSE(UpdateEnabled(ID_DELETE_ALBUM));
    Choose({Item(album.root), Item(other.root)});
    EXPECT_FALSE(UpdateEnabled(ID_DELETE_ALBUM));
    Command(ID_DELETE_ALBUM);
    Choose({Item(album.root)});
    EXPECT_TRUE(UpdateEnabled(ID_DELETE_ALBUM));

    for (int answer : {static_cast<int>(wxID_NO), static_cast<int>(wxID_CANCEL)}) {
        SCOPED_TRACE(answer);
        Answerer hook([answer](wxDialog*) { return answer; });
        Command(ID_DELETE_ALBUM);
        EXPECT_EQ(hook.Messages(), std::vector<wxString>{"Please confirm|1 files have not been saved...\ncontinue removing?"});
        EXPECT_EQ(FolderSnapshot(), before);
    }

    {
        Answerer hook([](wxDialog*) { return static_cast<int>(wxID_YES); });
        Command(ID_DELETE_ALBUM);
        EXPECT_EQ(hook.dialogs, 1);
    }
    EXPECT_EQ(Folders(), (std::vector<std::string>{other.root, other.root + "/Day 1", other.root + "/Day 1/Noon",
                                                   other.root + "/Day 2"}));
    EXPECT_EQ(Scalar("select count(*) from FileInfo;"), 5);
    EXPECT_EQ(Scalar("select count(*) from FileInfo where path not like " + std::string("'") + other.root + "%';"), 0);
    EXPECT_EQ(Scalar("select count(distinct fileId) from FileProperty where fileId not in (select id from FileInfo);"), 0);
    EXPECT_EQ(ChangedTypeIds(keptFile), std::vector<int>{43});
    EXPECT_EQ(Scalar("select count(*) from FileChange;"), 1);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=1;"), 5);
    // The delete rebuilt the tree: what it shows follows from the catalog and
    // the opened items alone, at once.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"All (5)", "  Other(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"}));
    // The selection went with the album: the view is empty.
    EXPECT_TRUE(Hawk::Instance()->folderIds.empty());
    EXPECT_TRUE(ViewNames().empty());
}

TEST_F(FolderTreeTest, AFolderTheCatalogHoldsIsNotAddedAgain)
{
    Album album;
    AddAlbumAndOpen(album.root);
    mkdir((album.root + "/Day 2/not yet seen").c_str(), 0755);
    const std::string before = FolderSnapshot();
    // The album, folders inside it, and the folder that holds it.
    const std::string cases[] = {album.root, album.root + "/", album.root + "/Day 1", album.root + "/Day 1/Noon",
                                 album.root + "/Day 2/not yet seen", album.root.substr(0, album.root.rfind('/'))};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        Answerer answer(ChooseDir(path));
        Command(ID_ADD_ALBUM);
        ASSERT_EQ(answer.Messages().size(), 1u);
        EXPECT_EQ(answer.Messages()[0], "Message|The folder '" + Folder::NormalizePath(FromUtf8(path)) + "' already existed.");
        EXPECT_EQ(tree->RunningSyncs(), 0u);
        EXPECT_EQ(FolderSnapshot(), before);
    }
    // Letter case makes another folder on Linux.
    EXPECT_EQ(Folder::GetFolder(FromUtf8(album.root + "/day 1")), FolderPtr());
}

TEST_F(FolderTreeTest, AFolderReachedThroughALinkIsTheFolderItLinksTo)
{
    AssertCounter asserts;
    Album album, offline("Other");
    AddAlbumAndOpen(album.root);
    AddAlbumAndOpen(offline.root);
    PendingEdit(album.root + "/a.jpg", "Pending title");
    PendingEdit(offline.root + "/a.jpg", "Other title");
    ASSERT_EQ(std::rename(offline.root.c_str(), (offline.root + " gone").c_str()), 0);
    const wxTreeItemId offlineItem = Item(offline.root);
    ASSERT_TRUE(PumpEventsUntil([&] { return tree->GetItemImage(offlineItem) == 2; }, 10000));

    const std::string links = MakeTempDir("links");
    const std::pair<const char*, std::string> cases[] = {{"/TripLink", album.root},
                                                         {"/HolderLink", album.root.substr(0, album.root.rfind('/'))},
                                                         {"/DayLink", album.root + "/Day 1"}};
    for (const auto& c : cases)
        ASSERT_EQ(symlink(c.second.c_str(), (links + c.first).c_str()), 0);
    const std::string before = FolderSnapshot();
    for (const auto& c : cases) {
        const std::string link = links + c.first;
        SCOPED_TRACE(link);
        {
            Answerer answer(ChooseDir(link));
            Command(ID_ADD_ALBUM);
            EXPECT_EQ(answer.Messages(), std::vector<wxString>{"Message|The folder '" + FromUtf8(link) + "' already existed."});
            EXPECT_EQ(tree->RunningSyncs(), 0u);
        }
        {
            Choose({offlineItem});
            Answerer answer(ChooseDir(link));
            TreeCommand(ID_CONNECT_ALBUM);
            EXPECT_EQ(answer.Messages(), std::vector<wxString>{"Message|The folder has been connected to other album"});
            EXPECT_EQ(tree->GetItemImage(offlineItem), 2);
        }
        EXPECT_EQ(FolderSnapshot(), before);
    }
    EXPECT_EQ(Scalar("select count(*) from FileChange;"), 2);
    EXPECT_EQ(ChangedTypeIds(FileId(album.root + "/a.jpg")), std::vector<int>{43});
    EXPECT_EQ(Value(FileId(album.root + "/a.jpg"), 43), "Pending title");

    // A link to a folder that no album holds makes an album under the
    // link's path, the name the user chose; its real path is then taken.
    Album third("Third");
    const std::string link = links + "/ThirdLink";
    ASSERT_EQ(symlink(third.root.c_str(), link.c_str()), 0);
    AddAlbum(link);
    WaitIdle();
    ASSERT_NE(Folder::GetFolder(FromUtf8(link)), FolderPtr());
    EXPECT_GT(FileId(link + "/Day 1/Noon/e.jpg"), 0);
    EXPECT_EQ(Folder::GetFolder(FromUtf8(third.root)), FolderPtr());
    const std::string withThird = FolderSnapshot();
    {
        Answerer answer(ChooseDir(third.root + "/Day 1"));
        Command(ID_ADD_ALBUM);
        EXPECT_EQ(answer.Messages(),
                  std::vector<wxString>{"Message|The folder '" + FromUtf8(third.root) + "/Day 1' already existed."});
    }
    EXPECT_EQ(FolderSnapshot(), withThird);
    // Each folder is watched once, through whichever path came first.
    PumpEventsFor(2 * FSWatcher::kRoundMs + 500);
    EXPECT_EQ(asserts.Messages(), std::vector<std::string>());
}

TEST_F(FolderTreeTest, DroppedFoldersBecomeAlbumsAndDroppedFilesAreIgnored)
{
    Album album, other("Other");
    AddAlbumAndOpen(album.root);
    const std::string before = FolderSnapshot();
    DropTargetFolderTree drop(tree);
    wxArrayString paths;
    paths.Add(FromUtf8(album.root + "/a.jpg"));
    paths.Add(FromUtf8(album.root + "/notes.txt"));
    EXPECT_FALSE(drop.OnDropFiles(10, 10, paths));
    EXPECT_EQ(FolderSnapshot(), before);

    paths.Add(FromUtf8(album.root + "/Day 1"));
    paths.Add(FromUtf8(other.root));
    {
        Answerer answer([](wxDialog*) { return static_cast<int>(wxID_OK); });
        EXPECT_TRUE(drop.OnDropFiles(10, 10, paths));
        EXPECT_EQ(answer.Messages(), std::vector<wxString>{"Message|The folder '" + FromUtf8(album.root + "/Day 1") + "' already existed."});
    }
    WaitIdle();
    const FolderPtr added = Folder::GetFolder(FromUtf8(other.root));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->parent, 1);
    EXPECT_EQ(added->picNumAll, 5);
}

TEST_F(FolderTreeTest, TheTreeKeepsItsItemsAndFollowsCatalogChanges)
{
    Album album;
    AddAlbumAndOpen(album.root);
    ASSERT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"}));
    const wxTreeItemId day2 = Item(album.root + "/Day 2");

    // A renamed folder: its item goes, a new one comes at the end.
    Choose({Item(album.root + "/Day 1")});
    ASSERT_EQ(ViewNames().size(), 3u);
    Folder::ChangeFolder(Folder::GetFolder(FromUtf8(album.root + "/Day 1"))->id,
                         wxFileName::DirName(FromUtf8(album.root + "/Day One")));
    EXPECT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 2(0)", "    Day One(3)", "      Noon(1)"}))
        << ::testing::PrintToString(Lines());
    EXPECT_EQ(Item(album.root + "/Day 2"), day2);
    EXPECT_FALSE(tree->IsExpanded(Item(album.root + "/Day One")));
    // The selected item went through the base's delete: the empty choice reached the view.
    wxArrayTreeItemIds selections;
    EXPECT_EQ(tree->GetSelections(selections), 0u);
    EXPECT_TRUE(Hawk::Instance()->folderIds.empty());
    EXPECT_TRUE(ViewNames().empty());

    // Selecting by id: an existing item (twice runs the query twice), a missing one nothing.
    const FolderPtr day2Folder = Folder::GetFolder(FromUtf8(album.root + "/Day 2"));
    for (int round = 0; round < 2; ++round) {
        Hawk::Instance()->folderIds.clear();
        wxCommandEvent event(EVT_SELECT_FOLDER);
        event.SetString(wxString::Format("%lld", static_cast<long long>(day2Folder->id)));
        tree->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(Hawk::Instance()->folderIds, std::vector<int64_t>{day2Folder->id});
    }
    wxCommandEvent missing(EVT_SELECT_FOLDER);
    missing.SetString("999");
    tree->GetEventHandler()->ProcessEvent(missing);
    EXPECT_EQ(tree->GetSelections(selections), 1u);
    EXPECT_EQ(selections[0], day2);
}

TEST_F(FolderTreeTest, FoldersOutOfSightKeepTheirSubFolders)
{
    // More folders than the tree has rows, so the last ones lie below the
    // visible part; the last holds Noon, which holds Late.
    wxRect row;
    ASSERT_TRUE(tree->GetBoundingRect(tree->GetRootItem(), row));
    ASSERT_GT(row.height, 0);
    const int folders = std::max(30, tree->GetClientSize().y / row.height + 4);
    const std::string root = MakeTempDir("photos") + "/Many";
    mkdir(root.c_str(), 0755);
    auto name = [](int n) { return "Day " + std::string(n < 10 ? "0" : "") + std::to_string(n); };
    for (int n = 1; n <= folders; ++n)
        mkdir((root + "/" + name(n)).c_str(), 0755);
    const std::string last = root + "/" + name(folders);
    mkdir((last + "/Noon").c_str(), 0755);
    mkdir((last + "/Noon/Late").c_str(), 0755);
    MakePhoto(last + "/Noon/e.jpg", 64, "Cam");
    // Opened and scrolled down to, as a user would.
    AddAlbumAndOpen(root);
    tree->EnsureVisible(Item(last));
    tree->Expand(Item(last));
    std::vector<std::string> expected{"All (1)", "  Many(1)"};
    for (int n = 1; n <= folders; ++n)
        expected.push_back("    " + name(n) + (n == folders ? "(1)" : "(0)"));
    expected.insert(expected.end(), {"      Noon(1)", "        Late(0)"});
    ASSERT_EQ(Lines(), expected);

    // Back at the top: the last folder is opened but out of sight.
    tree->EnsureVisible(tree->GetRootItem());
    ASSERT_TRUE(tree->IsExpanded(Item(last)));
    ASSERT_FALSE(tree->IsVisible(Item(last)));
    // Both counts shown in turn: two rebuilds while the folder is away.
    Command(ID_INCLUDE_SUBFOLDERS);
    Command(ID_INCLUDE_SUBFOLDERS);
    EXPECT_EQ(Lines(), expected);
    // Scrolled back, it still shows its sub-folder, and Noon its expand button.
    tree->EnsureVisible(Item(last + "/Noon"));
    EXPECT_TRUE(tree->IsExpanded(Item(last)));
    EXPECT_TRUE(tree->ItemHasChildren(Item(last + "/Noon")));
}

TEST_F(FolderTreeTest, ClosingWhileASynchronisationRunsWaitsForIt)
{
    // Enough files that the synchronisation is still busy when the window goes.
    const std::string big = MakeTempDir("big");
    for (int d = 0; d < 20; ++d) {
        const std::string dir = big + "/d" + std::to_string(d);
        mkdir(dir.c_str(), 0755);
        for (int f = 0; f < 150; ++f)
            WriteFile(dir + "/p" + std::to_string(f) + ".jpg", "x");
    }
    LogCapture log;
    tree->AddAlbumFolder(FromUtf8(big));
    ASSERT_EQ(tree->RunningSyncs(), 1u);
    ASSERT_TRUE(CloseFrame());
    const std::vector<LogCapture::Entry> entries = log.Entries();
    int syncEnded = -1, treeGone = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text.Contains("ThreadSyncFolder::~ThreadSyncFolder") && syncEnded < 0)
            syncEnded = static_cast<int>(i);
        if (entries[i].text.Contains("FolderTree::~FolderTree"))
            treeGone = static_cast<int>(i);
    }
    ASSERT_GE(syncEnded, 0);
    ASSERT_GE(treeGone, 0);
    EXPECT_LT(syncEnded, treeGone);
    EXPECT_EQ(log.Count("", wxLOG_Error), 0);
    // What the synchronisation did is in the catalog; it can be closed now.
    EXPECT_TRUE(Folder::GetFolder(FromUtf8(big)));
}

namespace {

// A stand-in for dbus-send that writes its arguments, one a line, into
// <dir>/dbus-send.args.
struct DBusSend {
    DBusSend() : dir(MakeTempDir("tools"))
    {
        const std::string path = dir + "/dbus-send";
        WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir +
                            "/args.tmp'\nmv '" + dir + "/args.tmp' '" + Log() + "'\n");
        chmod(path.c_str(), 0755);
    }
    std::string Log() const { return dir + "/dbus-send.args"; }
    bool Ran() const { return FileExists(Log()); }
    std::string dir;
};

}  // namespace

TEST_F(FolderTreeTest, OpenInExplorerShowsTheChosenFolderOnly)
{
    Album album;
    AddAlbumAndOpen(album.root);
    DBusSend dbus;
    PathOverride path(dbus.dir);
    struct Case {
        const char* what;
        std::vector<wxTreeItemId> items;
        std::string shown;  // empty: nothing is shown
    } cases[] = {
        {"the root", {tree->GetRootItem()}, ""},
        {"two folders", {Item(album.root), Item(album.root + "/Day 2")}, ""},
        {"an album", {Item(album.root)}, album.root},
        {"a sub-folder", {Item(album.root + "/Day 2")}, album.root + "/Day 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(dbus.Log().c_str());
        Choose(c.items);
        TreeCommand(ID_OPEN_IN_EXPLORER);
        if (c.shown.empty()) {
            PumpEventsFor(300);
            EXPECT_FALSE(dbus.Ran());
        } else {
            ASSERT_TRUE(PumpEventsUntil([&] { return dbus.Ran(); }));
            EXPECT_NE(ReadFile(dbus.Log()).find("\narray:string:" + ToUtf8(FileUri(FromUtf8(c.shown))) + "\n"),
                      std::string::npos)
                << ReadFile(dbus.Log());
        }
    }
}

TEST_F(FolderTreeTest, AnUnreadableAlbumGoesOfflineAndKeepsItsFiles)
{
    Album album;
    AddAlbumAndOpen(album.root);
    ASSERT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"}));
    const wxTreeItemId item = Item(album.root);
    {
        // Threads started meanwhile (the synchronisation) meet the permission bits too.
        NoDacOverride noOverride;
        ASSERT_EQ(chmod(album.root.c_str(), 0), 0);
        ASSERT_TRUE(PumpEventsUntil([&] { return tree->GetItemImage(item) == 2; }, 10000));
        EXPECT_EQ(Lines(), (std::vector<std::string>{"All (5)", "  Trip(5)"}));
        // A synchronisation of every album meanwhile keeps the files.
        wxCommandEvent sync(EVT_SYNC_FOLDER);
        sync.SetString("1");
        tree->GetEventHandler()->ProcessEvent(sync);
        WaitIdle();
        EXPECT_EQ(Scalar("select count(*) from FileInfo;"), 5);
        EXPECT_EQ(Scalar("select picNumAll from FolderList where id=1;"), 5);
        ASSERT_EQ(chmod(album.root.c_str(), 0755), 0);
    }
    ASSERT_TRUE(PumpEventsUntil([&] { return tree->GetItemImage(item) == 1; }, 10000));
    tree->Expand(item);
    EXPECT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"}))
        << ::testing::PrintToString(Lines());
}

TEST(FollowPace, AFollowWaitsTenTimesItsCostAndAtLeastASecond)
{
    struct Case {
        int64_t start, end;  // the last follow
        int64_t now;
        bool due;
    };
    const Case cases[] = {
        {0, 0, 999, false},  // nothing measured: a second apart
        {0, 0, 1000, true},
        {5000, 5050, 5999, false},  // cheap: still a second
        {5000, 5050, 6000, true},
        {5000, 5400, 8999, false},  // 400 ms of work: four seconds more
        {5000, 5400, 9000, true},
        {5000, 4000, 6000, true},  // a clock that went back counts as no cost
    };
    for (const Case& c : cases) {
        FollowPace pace;
        EXPECT_TRUE(pace.Due(0));
        pace.Followed(c.start, c.end);
        EXPECT_EQ(pace.Due(c.now), c.due) << c.start << ".." << c.end << " at " << c.now;
    }
}

// What the window shows must end equal to the catalog after each step a user
// takes at any size: the view follows reads at its own pace, the statistics
// come after it, and the status line is set with the view.
TEST_F(FolderTreeTest, AfterAnIngestAClickAndASearchTheViewTheTreeAndTheStatusLineEqualTheCatalog)
{
    ViewPanel* panel = dynamic_cast<ViewPanel*>(shell->Find(ID_VIEW_PANEL));
    SearchPane* search = dynamic_cast<SearchPane*>(shell->Find(ID_SEARCH_PANE));
    ASSERT_TRUE(panel && search && frame->GetStatusBar());
    const auto shown = [&] { return ToUtf8(frame->GetStatusBar()->GetStatusText(0)); };
    // The view's files, the status line's count and the root's label against
    // the catalog's own answer for the step.
    const auto ends = [&](const char* step, const std::string& files) {
        const std::vector<int64_t> expected = [&] {
            std::vector<int64_t> ids;
            CppSQLite3Query q = GetDb().execQuery("select id from FileInfo where " + files + " order by id;");
            for (; !q.eof(); q.nextRow())
                ids.push_back(q.getInt64Field(0));
            return ids;
        }();
        const std::string count = "(0/" + std::to_string(expected.size()) + ") | ";
        const std::string root = "All (" + std::to_string(Scalar("select picNumAll from FolderList where id=1;")) + ")";
        const bool equal = PumpEventsUntil(
            [&] {
                std::vector<int64_t> view = panel->viewData->fileIds[0];
                std::sort(view.begin(), view.end());
                return view == expected && shown().rfind(count, 0) == 0 &&
                       ToUtf8(tree->GetItemText(tree->GetRootItem())) == root;
            },
            15000);
        EXPECT_TRUE(equal) << step << ": view " << panel->viewData->Size() << " of " << expected.size()
                           << ", status '" << shown() << "', root '" << ToUtf8(tree->GetItemText(tree->GetRootItem()))
                           << "' for '" << root << "'";
    };

    ASSERT_TRUE(PumpEventsUntil([&] { return tree->GetCurrentItem() == tree->GetRootItem(); }));
    Album album;
    AddAlbum(album.root);
    WaitIdle();
    ends("ingest", "1");
    EXPECT_NE(shown().find("Read:, 0 remaining, 5 done, 0 failed"), std::string::npos) << shown();

    OpenAlbum(album.root);
    Choose({Item(album.root + "/Day 1")});
    ends("click on a folder", "path like '%/Day 1%'");
    Choose({tree->GetRootItem()});
    ends("click on the root", "1");

    search->searchCtrl->ChangeValue("Cam3");
    wxCommandEvent enter(wxEVT_SEARCH, search->searchCtrl->GetId());
    enter.SetEventObject(search->searchCtrl);
    enter.SetString("Cam3");
    search->searchCtrl->GetEventHandler()->ProcessEvent(enter);
    ends("search", "name='d.jpg'");
}
