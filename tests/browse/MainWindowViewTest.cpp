// The file views inside the program's own main window: an album of real
// photos read by exiftool is shown as thumbnails in the middle column.
#include "../workers/MetaIoTestUtil.h"
#include "ViewTestUtil.h"

#include <browse/ThumbView.h>
#include <browse/ViewPanel.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <query/Hawk.h>
#include <app/MainFrame.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>
#include <workers/ImagePool.h>

#include <gtest/gtest.h>
#include <wx/frame.h>

using namespace metaio_test;
using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

TEST(MainWindowView, AnAlbumOfPhotosShowsItsThumbnailsInTheMiddleColumn)
{
    testing_support::ShellSession shell;
    ViewPanel* panel = dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->GetParent()->GetId(), ID_SASH_VIEW);

    const std::string album = MakeTempDir("Holiday");
    const char* const titles[] = {"Harbour", "Lighthouse", "Dunes", "Market", "Old town", "Sunset"};
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        const std::string path = album + "/IMG_" + std::to_string(1000 + i) + ".jpg";
        view_test::MakePhoto(path, 320 - 40 * (i % 2), 240 + 40 * (i % 2), 30 + 55 * i);
        Tag(path, {"-EXIF:Make=Canon", "-EXIF:Model=EOS " + std::to_string(5 + i) + "D",
                   std::string("-EXIF:XPTitle=") + titles[i]});
        files.push_back(path);
    }
    const int64_t folderId = AddFolder(album);
    ASSERT_GT(folderId, 0);
    // Catalogued as a synchronisation does it, then read in full by the readers.
    ASSERT_TRUE(view_test::CatalogueAndRead(files, folderId));
    EXPECT_EQ(Value(FileId(files[2]), 43), "Dunes");

    Hawk::Instance()->SetFolders({folderId}, true);
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->viewData->Size() == 6; }));
    ThumbView* thumbs = panel->thumbView;
    ASSERT_TRUE(thumbs->IsShownOnScreen());
    EXPECT_GE(thumbs->GetCols(), 2);

    // One photo selected with a click, as a user would.
    wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
    const wxPoint cell = thumbs->CalcScrolledPosition(thumbs->CellPosition(1));
    down.SetPosition(cell + wxPoint(40, 40));
    up.SetPosition(cell + wxPoint(40, 40));
    thumbs->GetEventHandler()->ProcessEvent(down);
    thumbs->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(panel->viewData->Selects(), std::set<int>{1});

    // The thumbnails are loaded, the selection is published.
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            for (const std::string& f : files) {
                ImagePool::CacheEntry entry;
                if (!ImagePool::Instance()->GetEntry(FromUtf8(f), entry) || entry.loadedSize < g_thumbSize)
                    return false;
            }
            return true;
        },
        30000));
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return Scalar("select fileId from FileSelect;") == panel->viewData->GetFileId(1); }, 3000));
    thumbs->Refresh();
    PumpEventsFor(500);
    const wxString shot = testing_support::SaveScreenshot(shell.Frame(), "views-main-window");
    EXPECT_FALSE(shot.empty());
}
