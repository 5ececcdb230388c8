/*
 * Builds the real window the browse tests run in and the tools they use on it. SetUp opens the
 * catalog, then makes a frame with the view panel in the middle column and a narrow property panel
 * on the right whose file-selected events are recorded; TearDown destroys the frame, waits for it
 * to go, then deletes the query engine and image pool singletons before the catalog. LoadAlbum
 * writes small JPEG files, catalogues them and waits until the view lists them. The input helpers
 * send synthetic mouse, key and menu events straight to the handlers, and the image helpers
 * compare drawn cells pixel by pixel.
 */
#include "ViewTestUtil.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <query/Hawk.h>
#include <support/TestSupport.h>
#include <workers/ImagePool.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include <cstdlib>

using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

namespace view_test {

void MakePhoto(const std::string& path, int width, int height, int hue)
{
    wxImage image(width, height);
    // Hue wraps at 360 and is scaled to the 0..1 range wxImage's HSV uses, at saturation 0.7 and
    // value 0.9.
    const wxImage::RGBValue base = wxImage::HSVtoRGB(wxImage::HSVValue((hue % 360) / 360.0, 0.7, 0.9));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red and green brighten from half strength at the left edge toward full at the right;
            // blue fades from full at the top to half at the bottom.
            const double f = 0.5 + 0.5 * x / width;
            image.SetRGB(x, y, static_cast<unsigned char>(base.red * f), static_cast<unsigned char>(base.green * f),
                         static_cast<unsigned char>(base.blue * (1.0 - 0.5 * y / height)));
        }
    // A near-white bar a quarter in and a third down, half the width and an eighth of the height:
    // for 64x48 it covers x 16-47 and y 16-21.
    image.SetRGB(wxRect(width / 4, height / 3, width / 2, height / 8), 250, 250, 250);
    // An ASSERT in a void helper ends only this function; the calling test goes on with the
    // failure recorded.
    ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_JPEG)) << path;
}

bool CatalogueAndRead(const std::vector<std::string>& files, int64_t folderId)
{
    // Stops at the first file that fails to catalogue or to be queued, leaving the rest untouched.
    for (const std::string& f : files) {
        if (metaio_test::CatalogueFile(f, folderId) <= 0)
            return false;
        metaio_test::Exec("update FileInfo set modification=0 where id=" + std::to_string(metaio_test::FileId(f)) +
                          ";");
        if (!Folder::RequestFileRead(FromUtf8(f)))
            return false;
    }
    const int64_t count = static_cast<int64_t>(files.size());
    // Waits up to 60 s until the number of FileRead rows with status 4 equals the number of files;
    // the count covers the whole table, not only these files.
    return PumpEventsUntil(
        [&] { return metaio_test::Scalar("select count(*) from FileRead where status=4;") == count; }, 60000);
}

void ViewPanelTest::SetUp()
{
    CatalogTest::SetUp();
    g_confirmSaveAll = true;
    frame = new wxFrame(nullptr, ID_MAIN_FRAME, "Vistrel", wxPoint(60, 180), wxSize(1200, 800));
    wxTheApp->SetTopWindow(frame);
    middle = new wxPanel(frame, ID_SASH_VIEW);
    // The property panel is 180 wide and not stretched; the middle column takes the rest of the
    // frame.
    property = new wxPanel(frame, ID_PROPERTY_PANEL, wxDefaultPosition, wxSize(180, -1));
    panel = new ViewPanel(middle);
    wxBoxSizer* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(panel, 1, wxEXPAND);
    middle->SetSizer(inner);
    wxBoxSizer* outer = new wxBoxSizer(wxHORIZONTAL);
    outer->Add(middle, 1, wxEXPAND);
    outer->Add(property, 0, wxEXPAND);
    frame->SetSizer(outer);
    property->Bind(EVT_FILE_SELECTED, [this](CustomEvent<int64_t>& e) { fileSelected.push_back(e.GetValue()); });
    frame->Bind(EVT_STATUS_TEXT, [this](wxCommandEvent& e) { statusTexts.push_back(e.GetString()); });
    frame->Show();
    frame->Layout();
    // Lets show and layout events run so cell positions are final before a test computes click
    // points.
    PumpEventsFor(100);
}

void ViewPanelTest::TearDown()
{
    // frame is null when a test destroyed it itself, as StoredViewStateIsReadWithItsRules does.
    if (frame) {
        frame->Destroy();
        // wxWidgets destroys top-level windows later, while events are processed, so this pumps
        // until none is left, for at most 5 s.
        PumpEventsUntil([] { return wxTopLevelWindows.IsEmpty(); }, 5000);
    }
    // The singletons go after the windows and before the catalog teardown.
    Hawk::Delete();
    ImagePool::Delete();
    CatalogTest::TearDown();
}

std::vector<std::string> ViewPanelTest::LoadAlbum(int n, const std::string& ext)
{
    // Each call makes a new folder, so a second album does not mix with the first.
    albumDir = MakeTempDir("album");
    folderId = metaio_test::AddFolder(albumDir);
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) {
        char name[32];
        // Names are p00, p01 and so on; widths cycle 64, 72, 80, 88 and heights 48, 56, 64, so
        // photo 5 is 72x56 with hue 235.
        snprintf(name, sizeof name, "/p%02d.%s", i, ext.c_str());
        const std::string path = albumDir + name;
        MakePhoto(path, 64 + 8 * (i % 4), 48 + 8 * (i % 3), i * 47);
        // EXPECT rather than ASSERT: a failed file is reported and the loop goes on.
        EXPECT_GT(metaio_test::CatalogueFile(path, folderId), 0) << path;
        files.push_back(path);
    }
    ShowFolder(folderId, n);
    return files;
}

void ViewPanelTest::ShowFolder(int64_t id, int expectedCount)
{
    // Queries only this folder, then waits until the view's list has exactly the expected count,
    // and 50 ms more for the events that follow.
    Hawk::Instance()->SetFolders({id}, true);
    ASSERT_TRUE(PumpEventsUntil([&] { return Data().Size() == expectedCount; }));
    PumpEventsFor(50);
}

void ViewPanelTest::SetState(const std::set<int>& selection, int focus, int anchor)
{
    // Writes straight through the references the view data returns: no event is sent and the
    // selection is not marked changed.
    Data().Selects() = selection;
    Data().Focus() = focus;
    Data().Anchor() = anchor;
}

wxPoint ViewPanelTest::CellCentre(int index)
{
    const wxPoint p = Thumb()->CellPosition(index);
    // Cell positions are unscrolled; half the thumbnail edge is added on both axes, then the point
    // is moved into client coordinates. A cell at (10, 10) with an edge of 100 gives (60, 60)
    // before scrolling.
    return Thumb()->CalcScrolledPosition(wxPoint(p.x + g_thumbSize / 2, p.y + g_thumbSize / 2));
}

void ViewPanelTest::Mouse(wxEventType type, int index, bool ctrl, bool shift)
{
    wxPoint p;
    if (index >= 0) {
        p = CellCentre(index);
    } else {
        // The gap left of the first cell.
        const wxPoint c = Thumb()->CellPosition(0);
        // One pixel left of cell 0, at its vertical middle.
        p = Thumb()->CalcScrolledPosition(wxPoint(c.x - 1, c.y + g_thumbSize / 2));
    }
    wxMouseEvent event(type);
    event.SetPosition(p);
    event.SetControlDown(ctrl);
    event.SetShiftDown(shift);
    // The left-button state is set to what it is after the event, down for a press and up for a
    // release; right-button events leave it unset.
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP)
        event.SetLeftDown(type == wxEVT_LEFT_DOWN);
    event.SetEventObject(Thumb());
    // Processed synchronously, so the view's state can be checked as soon as this returns.
    Thumb()->GetEventHandler()->ProcessEvent(event);
}

void ViewPanelTest::Click(int index, bool ctrl, bool shift)
{
    Mouse(wxEVT_LEFT_DOWN, index, ctrl, shift);
    // Press and release at the same point with the same modifiers.
    Mouse(wxEVT_LEFT_UP, index, ctrl, shift);
}

// The order is shift, then ctrl, opposite to Mouse and Click.
void ViewPanelTest::Key(int keyCode, bool shift, bool ctrl)
{
    wxKeyEvent event(wxEVT_CHAR);
    event.m_keyCode = keyCode;
    event.SetShiftDown(shift);
    event.SetControlDown(ctrl);
    event.SetEventObject(Thumb());
    Thumb()->GetEventHandler()->ProcessEvent(event);
}

void ViewPanelTest::MenuCommand(int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    // Sent to the frame's handler, not the view's, as a menu bar command would be.
    frame->GetEventHandler()->ProcessEvent(event);
}

std::vector<int64_t> ViewPanelTest::FileSelectIds()
{
    std::vector<int64_t> ids;
    // Rows in insertion order, which is the order the tests compare against.
    CppSQLite3Query q = GetDb().execQuery("select fileId from FileSelect order by rowid;");
    for (; !q.eof(); q.nextRow())
        ids.push_back(q.getInt64Field(0));
    return ids;
}

wxImage ViewPanelTest::Grab()
{
    // Brings the frame to the front and gives it 30 ms to repaint before the screen area under the
    // view's client rectangle is copied.
    frame->Raise();
    PumpEventsFor(30);
    const wxSize size = Thumb()->GetClientSize();
    const wxPoint origin = Thumb()->ClientToScreen(wxPoint(0, 0));
    wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
    {
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &screen, origin.x, origin.y);
    }
    return bitmap.ConvertToImage();
}

wxImage ViewPanelTest::Render()
{
    const wxSize size = Thumb()->GetClientSize();
    wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
    {
        wxMemoryDC memory(bitmap);
        memory.SetBackground(*wxWHITE_BRUSH);
        memory.Clear();
        // Applies the scroll offset, so cells are drawn where they are on screen.
        Thumb()->DoPrepareDC(memory);
        Thumb()->OnDraw(memory);
    }
    return bitmap.ConvertToImage();
}

bool ViewPanelTest::IconShows(const wxImage& drawn, int index, const wxImage& icon, int dx, int dy)
{
    const wxPoint cell = Thumb()->CalcScrolledPosition(Thumb()->CellPosition(index));
    int opaque = 0, same = 0;
    for (int y = 0; y < icon.GetHeight(); ++y)
        for (int x = 0; x < icon.GetWidth(); ++x) {
            // Pixels with alpha under 250 are skipped, so only the icon's opaque part is compared.
            if (icon.HasAlpha() && icon.GetAlpha(x, y) < 250)
                continue;
            ++opaque;
            const int sx = cell.x + dx + x, sy = cell.y + dy + y;
            same += std::abs(drawn.GetRed(sx, sy) - icon.GetRed(x, y)) <= 3 &&
                    std::abs(drawn.GetGreen(sx, sy) - icon.GetGreen(x, y)) <= 3 &&
                    std::abs(drawn.GetBlue(sx, sy) - icon.GetBlue(x, y)) <= 3;
        }
    // At least nine tenths must match within 3 per channel: 90 of 100 opaque pixels passes, 89
    // fails; an icon with no opaque pixel never matches.
    return opaque > 0 && same * 10 >= opaque * 9;
}

bool ViewPanelTest::CellShows(const wxImage& drawn, int index, const wxImage& expected)
{
    const int T = g_thumbSize;
    const wxPoint cell = Thumb()->CalcScrolledPosition(Thumb()->CellPosition(index));
    // The expected image is centred in the cell, one pixel in from its corner.
    const int x0 = cell.x + 1 + (T - expected.GetWidth()) / 2;
    const int y0 = cell.y + 1 + (T - expected.GetHeight()) / 2;
    // Samples seven points along the image's diagonal at k eighths: for 64x48, k 4 compares image
    // pixel (32, 24).
    for (int k = 1; k < 8; ++k) {
        const int ex = expected.GetWidth() * k / 8, ey = expected.GetHeight() * k / 8;
        const int sx = x0 + ex, sy = y0 + ey;
        // A sample outside the drawn image counts as a mismatch.
        if (sx >= drawn.GetWidth() || sy >= drawn.GetHeight())
            return false;
        if (std::abs(drawn.GetRed(sx, sy) - expected.GetRed(ex, ey)) > 3 ||
            std::abs(drawn.GetGreen(sx, sy) - expected.GetGreen(ex, ey)) > 3 ||
            std::abs(drawn.GetBlue(sx, sy) - expected.GetBlue(ex, ey)) > 3)
            return false;
    }
    return true;
}

bool ViewPanelTest::Loaded(const std::string& path)
{
    ImagePool::CacheEntry entry;
    // True only when the pool has an entry for the file and its loaded size is at least the
    // current thumbnail edge.
    return ImagePool::Instance()->GetEntry(FromUtf8(path), entry) && entry.loadedSize >= g_thumbSize;
}

}  // namespace view_test
