// The album tree in a real window with a real catalog, real folders, the
// real exiftool and the worker threads: albums added through the tree's
// commands, followed on disk, taken offline and connected again, deleted.
#include "../workers/MetaIoTestUtil.h"

#include <browse/FolderChooser.h>
#include <browse/FolderPane.h>
#include <browse/FolderTree.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <catalog/Settings.h>
#include <query/Hawk.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/MetaReader.h>
#include <workers/MetaWriter.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dirdlg.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace metaio_test;
using testing_support::LogCapture;
using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;
using testing_support::WriteFile;

namespace {

// Answers every modal dialog instead of showing it.
class Answerer : public wxModalDialogHook {
public:
    explicit Answerer(std::function<int(wxDialog*)> answer) : m_answer(std::move(answer)) { Register(); }
    ~Answerer() override { Unregister(); }
    std::vector<wxString> messages;
    int dialogs = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++dialogs;
        if (wxMessageDialog* box = wxDynamicCast(dialog, wxMessageDialog))
            messages.push_back(box->GetMessage());
        return m_answer(dialog);
    }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_answer;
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

class FolderTreeTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        ExifToolProcessPool::Instance();
        ThreadPondRead::Instance();
        ThreadPondSave::Instance();
        frame = new wxFrame(nullptr, ID_MAIN_FRAME, "Vistrel", wxPoint(0, 0), wxSize(360, 480));
        wxTheApp->SetTopWindow(frame);
        pane = new FolderPane(frame);
        tree = pane->GetTree();
        frame->Show();
        PumpEventsFor(100);
    }
    void TearDown() override
    {
        CloseFrame();
        Hawk::Delete();
        CatalogTest::TearDown();
    }
    void CloseFrame()
    {
        if (!frame)
            return;
        frame->Destroy();
        wxFrame* f = frame;
        frame = nullptr;
        tree = nullptr;
        PumpEventsUntil([f] { return !wxTheApp->IsScheduledForDestruction(f); }, 60000);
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
        ASSERT_TRUE(answer.messages.empty()) << ToUtf8(answer.messages[0]);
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
    bool UpdateEnabled(int id)
    {
        wxUpdateUIEvent event(id);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
        return event.GetEnabled();
    }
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
    void Screenshot(const std::string& name)
    {
        PumpEventsFor(300);
        frame->Raise();
        frame->Update();
        PumpEventsFor(300);
        const wxRect r = frame->GetScreenRect();
        wxBitmap bitmap(r.width, r.height);
        {
            wxMemoryDC mem(bitmap);
            wxScreenDC screen;
            mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
        }
        const std::string dir = std::string(VISTREL_BUILD_DIR) + "/screenshots";
        mkdir(dir.c_str(), 0755);
        EXPECT_TRUE(bitmap.SaveFile(FromUtf8(dir + "/" + name + ".png"), wxBITMAP_TYPE_PNG));
    }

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
    ASSERT_TRUE(PumpEventsUntil([&] { return Item(album.root).IsOk(); }));
    // As a user opens them: the root, then the album.
    tree->Expand(tree->GetRootItem());
    tree->Expand(Item(album.root));
    ASSERT_TRUE(WaitLines({"All (5)", "  Trip(5)", "    Day 1(3)", "      Noon(1)", "    Day 2(0)"})) << ::testing::PrintToString(Lines());
    Screenshot("album-tree");

    // A sub-folder with and without its sub-folders.
    Choose({Item(album.root + "/Day 1")});
    EXPECT_EQ(Hawk::Instance()->folderIds, std::vector<int64_t>{Folder::GetFolder(FromUtf8(album.root + "/Day 1"))->id});
    EXPECT_EQ(ViewNames(), (std::vector<std::string>{"c.jpg", "d.jpg", "e.jpg"}));
    Command(ID_INCLUDE_SUBFOLDERS);
    EXPECT_FALSE(tree->IncludesSubfolders());
    EXPECT_EQ(ViewNames(), (std::vector<std::string>{"c.jpg", "d.jpg"}));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"All (0)", "  Trip(2)", "    Day 1(2)", "      Noon(1)", "    Day 2(0)"}));
    Command(ID_INCLUDE_SUBFOLDERS);
    EXPECT_EQ(ViewNames(), (std::vector<std::string>{"c.jpg", "d.jpg", "e.jpg"}));

    // The root and a sub-folder together: both ids reach the query engine.
    Choose({tree->GetRootItem(), Item(album.root + "/Day 1/Noon")});
    EXPECT_EQ(Hawk::Instance()->folderIds.size(), 2u);
    EXPECT_EQ(ViewNames().size(), 5u);
}
