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
#include <wx/image.h>

using namespace metaio_test;
using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

namespace {

// Every file's thumbnail is in the cache at the view's size.
bool ThumbnailsLoaded(const std::vector<std::string>& files)
{
    for (const std::string& f : files) {
        ImagePool::CacheEntry entry;
        if (!ImagePool::Instance()->GetEntry(FromUtf8(f), entry) || entry.loadedSize < g_thumbSize)
            return false;
    }
    return true;
}

}  // namespace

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
    ASSERT_TRUE(PumpEventsUntil([&] { return ThumbnailsLoaded(files); }, 30000));
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return Scalar("select fileId from FileSelect;") == panel->viewData->GetFileId(1); }, 3000));
    thumbs->Refresh();
    PumpEventsFor(500);
    const wxString shot = testing_support::SaveScreenshot(shell.Frame(), "views-main-window");
    EXPECT_FALSE(shot.empty());
}

namespace {

// A portrait picture as an upright viewer sees it: sky blue, a red square in
// the top left corner and a green bar along the bottom.
wxImage UprightPicture()
{
    wxImage image(64, 96);
    image.SetRGB(wxRect(0, 0, 64, 96), 100, 150, 220);
    image.SetRGB(wxRect(0, 0, 20, 20), 230, 20, 20);
    image.SetRGB(wxRect(0, 84, 64, 12), 20, 200, 20);
    return image;
}

// The pixels a camera stores for that picture with the Orientation: the
// picture given the opposite turn.
wxImage StoredFor(const wxImage& upright, int orientation)
{
    switch (orientation) {
    case 2:
        return upright.Mirror(true);
    case 3:
        return upright.Rotate180();
    case 4:
        return upright.Mirror(false);
    case 5:
        return upright.Rotate90(true).Mirror(true);
    case 6:
        return upright.Rotate90(false);
    case 7:
        return upright.Rotate90(false).Mirror(true);
    case 8:
        return upright.Rotate90(true);
    default:
        return upright;
    }
}

}  // namespace

TEST(MainWindowView, PortraitTiffsStandUprightInTheThumbnailView)
{
    testing_support::ShellSession shell;
    ViewPanel* panel = dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
    ASSERT_NE(panel, nullptr);

    // Eight files that all show the same picture: stored each its own way,
    // with the Orientation that turns it back.
    const std::string album = MakeTempDir("Portraits");
    const wxImage upright = UprightPicture();
    std::vector<std::string> files;
    for (int o = 1; o <= 8; ++o) {
        const std::string path = album + "/portrait-" + std::to_string(o) + ".tif";
        ASSERT_TRUE(StoredFor(upright, o).SaveFile(FromUtf8(path), wxBITMAP_TYPE_TIFF));
        Tag(path, {"-Orientation#=" + std::to_string(o)});
        files.push_back(path);
    }
    const int64_t folderId = AddFolder(album);
    ASSERT_TRUE(view_test::CatalogueAndRead(files, folderId));
    Hawk::Instance()->SetFolders({folderId}, true);
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->viewData->Size() == 8; }));
    ThumbView* thumbs = panel->thumbView;
    ASSERT_TRUE(thumbs->IsShownOnScreen());
    ASSERT_TRUE(PumpEventsUntil([&] { return ThumbnailsLoaded(files); }, 30000));
    thumbs->Refresh();
    PumpEventsFor(500);
    const wxString shot = testing_support::SaveScreenshot(shell.Frame(), "thumbs-portrait-tiff");
    EXPECT_FALSE(shot.empty());

    // What the screen showed of each cell, read back from the screenshot:
    // the picture fitted to the edge (two thirds as wide as tall), the red
    // corner top left, the bar below.
    wxImage screen;
    ASSERT_TRUE(screen.LoadFile(shot, wxBITMAP_TYPE_PNG));
    const wxPoint origin = thumbs->ClientToScreen(wxPoint(0, 0)) - shell.Frame()->GetScreenPosition();
    const wxImage seen = screen.GetSubImage(wxRect(origin, thumbs->GetClientSize()));
    const int T = g_thumbSize;
    const int w = T * 2 / 3;
    auto colour = [&](int x, int y) {
        const int r = seen.GetRed(x, y), g = seen.GetGreen(x, y), b = seen.GetBlue(x, y);
        if (r > 240 && g > 240 && b > 240)
            return 'W';
        return r > 200 && g < 80 ? 'R' : g > 160 && r < 80 ? 'G' : b > 180 && r < 140 ? 'S' : '?';
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(files[i]);
        const wxPoint cell = thumbs->CalcScrolledPosition(thumbs->CellPosition(i));
        const int x0 = cell.x + 1 + (T - w) / 2, y0 = cell.y + 1;
        ASSERT_LT(x0 + w, seen.GetWidth());
        ASSERT_LT(y0 + T, seen.GetHeight());
        std::string got;
        for (const wxPoint& p : {wxPoint(x0 + 6, y0 + 6), wxPoint(x0 + w - 6, y0 + 6), wxPoint(x0 + w / 2, y0 + T - 6),
                                 wxPoint(x0 + w / 2, y0 + T / 2), wxPoint(x0 - 4, y0 + T / 2),
                                 wxPoint(x0 + w + 4, y0 + T / 2)})
            got += colour(p.x, p.y);
        // Top left, top right, bottom, middle, and white beside the picture.
        EXPECT_EQ(got, "RSGSWW");
    }
}
