// The thumbnail grid: geometry, hit tests, the placeholder of an undecodable
// file, the selection frame and the cell marks, checked on the pixels that
// the view's paint draws.
#include "ViewTestUtil.h"

#include <catalog/Events.h>
#include <support/TestSupport.h>
#include <workers/ImagePool.h>

#include <gtest/gtest.h>
#include <resources/Icons.h>
#include <sys/stat.h>

using namespace view_test;
using namespace metaio_test;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;
using testing_support::WriteFile;

namespace {

class ThumbViewTest : public ViewPanelTest {};

}  // namespace

TEST(ThumbGeometry, ColumnsGapsAndVirtualSizeFollowTheWidthAndThumbnailSize)
{
    struct Case {
        int width, thumb, count;
        int cols, gap, rows, virtualWidth, virtualHeight;
    };
    const Case cases[] = {
        {1000, 120, 17, 8, 2, 3, 1000, 3 * 122 + 4 * 2},
        {1000, 120, 16, 8, 2, 2, 1000, 2 * 122 + 3 * 2},
        {200, 120, 3, 1, 39, 3, 200, 3 * 122 + 4 * 39},
        {100, 120, 2, 1, 2, 2, 126, 2 * 122 + 3 * 2},
        {126, 120, 1, 1, 2, 1, 126, 122 + 2 * 2},
        {1000, 120, 0, 8, 2, 0, 1000, 2},
        {1000, 64, 40, 14, 5, 3, 1000, 3 * 66 + 4 * 5},
        {500, 1024, 1, 1, 2, 1, 1030, 1026 + 2 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px, T " << c.thumb << ", " << c.count << " items");
        const ThumbView::Geometry g = ThumbView::CalcGeometry(c.width, c.thumb, c.count);
        EXPECT_EQ(g.cols, c.cols);
        EXPECT_EQ(g.hgap, c.gap);
        EXPECT_EQ(g.vgap, c.gap);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.virtualWidth, c.virtualWidth);
        EXPECT_EQ(g.virtualHeight, c.virtualHeight);
    }
}

TEST_F(ThumbViewTest, CellsLieOnTheGridAndGapsHitNothing)
{
    LoadAlbum(17);
    Thumb()->SetClientSize(1000, 500);
    PumpEventsFor(100);
    ASSERT_EQ(Thumb()->GetClientSize().GetWidth(), 1000);
    EXPECT_EQ(Thumb()->GetCols(), 8);
    EXPECT_EQ(Thumb()->GetHGap(), 2);
    EXPECT_EQ(Thumb()->CellPosition(9), wxPoint(126, 126));
    Thumb()->Scroll(0, 0);
    struct Hit {
        int x, y, index;
    };
    const Hit hits[] = {
        {126, 126, 9},          // the corner of cell 9
        {126 + 121, 126 + 121, 9},
        {126 + 122, 130, -1},   // the gap right of cell 9
        {125, 130, -1},         // the gap left of it
        {2 + 8 * 124, 10, -1},  // right of the last column
        {1, 1, -1},
        {2 + 124, 2 + 2 * 124, -1},  // row 2 ends at index 16
        {2, 2 + 2 * 124, 16},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(Thumb()->HitTest(h.x, h.y), h.index) << h.x << "," << h.y;
    int first = 0, last = 0;
    Thumb()->GetVisibleRange(first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 8 * 3 - 1) << "the last row counts whole, past the end of the list";
    EXPECT_EQ(Thumb()->GetItemsPerPage(), 8 * 4);
}

TEST_F(ThumbViewTest, AFileThatCannotBeDecodedShowsThePlaceholder)
{
    std::vector<std::string> files = LoadAlbum(1);
    files.push_back(albumDir + "/p01.jpg");
    WriteFile(files[1], "this is no picture at all");
    ASSERT_GT(CatalogueFile(files[1], folderId), 0);
    ShowFolder(folderId, 2);
    ASSERT_TRUE(PumpEventsUntil([&] { return Loaded(files[1]); }, 20000));
    const wxImage placeholder = ImagePool::Instance()->GetImage(FromUtf8(files[1]));
    // The pool's grey picture of an unknown image, not the white square of a load in progress.
    int grey = 0;
    for (int y = 0; y < placeholder.GetHeight(); ++y)
        for (int x = 0; x < placeholder.GetWidth(); ++x)
            grey += placeholder.GetRed(x, y) < 240 && placeholder.GetRed(x, y) == placeholder.GetBlue(x, y);
    EXPECT_GT(grey, placeholder.GetWidth() * placeholder.GetHeight() / 10);
    EXPECT_GT(placeholder.GetWidth(), 60);
    bool shown = false;
    for (int attempt = 0; attempt < 40 && !shown; ++attempt) {
        shown = CellShows(Render(), 1, ImagePool::Instance()->GetImage(FromUtf8(files[1])));
        if (!shown)
            PumpEventsFor(200);
    }
    EXPECT_TRUE(shown);
}

TEST_F(ThumbViewTest, SelectionAndFocusAreDrawnOnTheCellFrames)
{
    LoadAlbum(4);
    PumpEventsFor(300);
    Click(2);
    const int T = g_thumbSize;
    bool ok = false;
    for (int attempt = 0; attempt < 40 && !ok; ++attempt) {
        PumpEventsFor(50);
        const wxImage screen = Render();
        auto framePixel = [&](int index) {
            const wxPoint c = Thumb()->CalcScrolledPosition(Thumb()->CellPosition(index));
            return wxColour(screen.GetRed(c.x + T / 2, c.y), screen.GetGreen(c.x + T / 2, c.y),
                            screen.GetBlue(c.x + T / 2, c.y));
        };
        ok = framePixel(2) == wxColour(0, 0, 200) && framePixel(1) == wxColour(200, 200, 200);
    }
    EXPECT_TRUE(ok) << "selected cell framed in blue, the others in grey";
}

TEST_F(ThumbViewTest, ChangeAndLockMarksFollowTheCatalogAndTheFileSystem)
{
    const std::vector<std::string> files = LoadAlbum(3);
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(Data().GetFileId(1)) + ",43);");
    ASSERT_EQ(chmod(files[2].c_str(), 0444), 0);
    const wxImage change = LoadImageResource("IDR_CHANGE_MARK");
    const wxImage lock = LoadImageResource("IDR_LOCK");
    ASSERT_TRUE(change.IsOk() && lock.IsOk());
    auto shows = [&](const wxImage& screen, int index, const wxImage& icon, int dx, int dy) {
        return IconShows(screen, index, icon, dx, dy);
    };
    // Root writes any file: the lock is judged by the rights without its overrides.
    NoDacOverride asUser;
    bool ok = false;
    for (int attempt = 0; attempt < 40 && !ok; ++attempt) {
        PumpEventsFor(100);
        const wxImage screen = Render();
        ok = shows(screen, 1, change, 19, 0) && shows(screen, 2, lock, 2, 0) && !shows(screen, 0, change, 19, 0) &&
             !shows(screen, 0, lock, 2, 0) && !shows(screen, 1, lock, 2, 0) && !shows(screen, 2, change, 19, 0);
    }
    EXPECT_TRUE(ok);
}

TEST_F(ThumbViewTest, AnEndedSaveRepaintsTheViewWithoutItsChangeMark)
{
    LoadAlbum(2);
    const std::string id = std::to_string(Data().GetFileId(1));
    Exec("insert into FileChange (fileId,typeId) values (" + id + ",43);");
    const wxImage mark = LoadImageResource("IDR_CHANGE_MARK");
    ASSERT_TRUE(mark.IsOk());
    int paints = 0;
    Thumb()->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    Thumb()->Refresh();
    ASSERT_TRUE(PumpEventsUntil([&] { return paints > 0; }, 3000));
    ASSERT_TRUE(IconShows(Render(), 1, mark, 19, 0));
    // Quiet: the status line's ticks alone do not repaint.
    PumpEventsFor(1200);
    paints = 0;
    PumpEventsFor(1200);
    ASSERT_EQ(paints, 0);
    // The writer ends the file's save: its pending change goes, the queue
    // counts it done, and nothing else asks the view to draw.
    Exec("delete from FileChange where fileId=" + id + ";");
    Exec("insert into FileSave (fileId,status) values (" + id + ",4);");
    EXPECT_TRUE(PumpEventsUntil([&] { return paints > 0; }, 3000));
    EXPECT_FALSE(IconShows(Render(), 1, mark, 19, 0));
}

TEST_F(ThumbViewTest, APhotoTakenUprightShowsUprightInItsCell)
{
    // Stored 96x64 with a white bar across it; the camera says: turn it a
    // quarter clockwise.
    const std::string dir = testing_support::MakeTempDir("upright");
    const std::string path = dir + "/portrait.jpg";
    MakePhoto(path, 96, 64, 200);
    Tag(path, {"-EXIF:Orientation#=6"});
    folderId = AddFolder(dir);
    ASSERT_GT(CatalogueFile(path, folderId), 0);
    ShowFolder(folderId, 1);
    ASSERT_TRUE(PumpEventsUntil([&] { return Loaded(path); }, 20000));
    // Fitted to the cell as before, now standing.
    const wxImage image = ImagePool::Instance()->GetImage(FromUtf8(path));
    EXPECT_EQ(image.GetWidth(), 80);
    EXPECT_EQ(image.GetHeight(), 120);
    // The bar runs down the picture, a little left of its middle.
    auto white = [&](int x, int y) { return image.GetRed(x, y) > 240 && image.GetGreen(x, y) > 240; };
    EXPECT_TRUE(white(48, 40));
    EXPECT_TRUE(white(48, 80));
    EXPECT_FALSE(white(20, 60));
    EXPECT_FALSE(white(70, 60));
    bool shown = false;
    for (int attempt = 0; attempt < 40 && !shown; ++attempt) {
        shown = CellShows(Render(), 0, ImagePool::Instance()->GetImage(FromUtf8(path)));
        if (!shown)
            PumpEventsFor(200);
    }
    EXPECT_TRUE(shown);
}

TEST_F(ThumbViewTest, TheGridIsLaidOutAgainWhenTheScrollBarLeavesItsWidth)
{
    g_thumbSize = 120;
    const int n = 60;
    LoadAlbum(n);
    Thumb()->RefreshView();
    PumpEventsFor(300);
    const int total = Thumb()->GetSize().GetWidth();
    // Eight rows of 120 px thumbnails need the vertical scroll bar.
    ASSERT_LT(Thumb()->GetClientSize().GetWidth(), total - 5);
    ASSERT_EQ(Thumb()->GetCols(), ThumbView::CalcGeometry(Thumb()->GetClientSize().GetWidth(), 120, n).cols);

    // The slider's new size: four rows of 64 px fit, and the bar goes.
    wxWindow* slider = frame->FindWindow(ID_THUMB_SIZE);
    ASSERT_NE(slider, nullptr);
    wxScrollEvent event(wxEVT_SCROLL_CHANGED, ID_THUMB_SIZE, 64);
    event.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(event);
    ASSERT_EQ(g_thumbSize, 64);
    ASSERT_TRUE(PumpEventsUntil([&] { return Thumb()->GetClientSize().GetWidth() > total - 5; }, 3000));
    EXPECT_TRUE(PumpEventsUntil(
        [&] { return Thumb()->GetCols() == ThumbView::CalcGeometry(Thumb()->GetClientSize().GetWidth(), 64, n).cols; },
        3000))
        << Thumb()->GetCols() << " columns at client width " << Thumb()->GetClientSize().GetWidth();
    // Each cell lies where the width puts it.
    const int cols = Thumb()->GetCols();
    const wxPoint last = Thumb()->CellPosition(cols - 1);
    EXPECT_LE(last.x + 66, Thumb()->GetClientSize().GetWidth());
    EXPECT_EQ(Thumb()->HitTest(last.x + 30, last.y + 30), cols - 1);
}
