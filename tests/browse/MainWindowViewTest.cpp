// The file views inside the program's own main window: an album of real
// photos read by exiftool is shown as thumbnails in the middle column, and
// what the watcher reads again of a photo replaced on disk reaches its row,
// its thumbnail and the property panel.
#include "../workers/MetaIoTestUtil.h"
#include "ViewTestUtil.h"

#include <browse/FolderTree.h>
#include <browse/ReportView.h>
#include <browse/ThumbView.h>
#include <browse/ViewPanel.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <query/Hawk.h>
#include <app/MainFrame.h>
#include <editing/PageMeta.h>
#include <editing/PropertyPanel.h>
#include <editing/PropertyPool.h>
#include <editing/SelectionEdits.h>
#include <metadata/Properties.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>
#include <workers/FSWatcher.h>
#include <workers/ImagePool.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdio>
#include <fstream>
#include <map>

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

namespace {

// Reaches the list's protected cell-text callback (through a pointer to
// member, the list not being a ShownText).
struct ShownText : ReportView {
    static wxString Of(const ReportView& report, long item, long column)
    {
        return (report.*(&ShownText::OnGetItemText))(item, column);
    }
};

int ColumnOf(ReportView* report, const wxString& name)
{
    for (int c = 0; c < report->GetColumnCount(); ++c)
        if (report->GetColName(c) == name)
            return c;
    return -1;
}

// A field of the file as the catalog holds it, in the text the windows show.
wxString CatalogText(int64_t fileId, const wxString& field)
{
    const PropertiesPtr props = MakeProperties();
    props->ReadDb(fileId);
    const std::shared_ptr<Property> property = props->Find(field);
    return property ? property->value->displayText : wxString("<no field>");
}

wxString PanelCell(PropertyPanel* panel, const char* field)
{
    wxPGProperty* row = panel->GetPageMeta()->GetPropertyByName(field);
    return row ? row->GetValueAsString() : wxString("<no row>");
}

// What the report list draws of its rows: at each paint, the texts of the
// rows it repaints, taken just before the list draws them.
class RowPaints {
public:
    RowPaints(ReportView* report, std::vector<int> columns)
        : m_report(report), m_main(report->GetMainWindowOfCompositeControl()), m_columns(std::move(columns))
    {
        m_main->Bind(wxEVT_PAINT, &RowPaints::OnPaint, this);
    }
    ~RowPaints() { m_main->Unbind(wxEVT_PAINT, &RowPaints::OnPaint, this); }

    std::vector<wxString> Shown(int row) const
    {
        const auto it = m_shown.find(row);
        return it == m_shown.end() ? std::vector<wxString>() : it->second;
    }

private:
    void OnPaint(wxPaintEvent& event)
    {
        event.Skip();
        const wxRegion& update = m_main->GetUpdateRegion();
        for (int i = 0; i < m_report->GetItemCount(); ++i) {
            wxRect rect = m_report->ItemRect(i);
            rect.SetPosition(m_main->ScreenToClient(m_report->ClientToScreen(rect.GetPosition())));
            if (rect.IsEmpty() || update.Contains(rect) == wxOutRegion)
                continue;
            std::vector<wxString>& texts = m_shown[i];
            texts.clear();
            for (int c : m_columns)
                texts.push_back(ShownText::Of(*m_report, i, c));
        }
    }

    ReportView* m_report;
    wxWindow* m_main;
    std::vector<int> m_columns;
    std::map<int, std::vector<wxString>> m_shown;
};

std::string Joined(const std::vector<wxString>& texts)
{
    std::string s;
    for (const wxString& t : texts)
        s += (s.empty() ? "" : " | ") + ToUtf8(t);
    return s;
}

// Three photos in an album the program watches, read by its readers and shown
// in the view: their full names in view order.
std::vector<std::string> WatchedAlbum(testing_support::ShellSession& shell, ViewPanel* panel, const std::string& name)
{
    const std::string album = MakeTempDir(name);
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(album + "/p0" + std::to_string(i) + ".jpg");
        view_test::MakePhoto(files.back(), 200 + 20 * i, 150, 40 + 100 * i);
    }
    Tag(files[0], {"-EXIF:Make=Canon"});
    const int64_t folderId = AddFolder(album);
    EXPECT_GT(folderId, 0);
    EXPECT_TRUE(view_test::CatalogueAndRead(files, folderId));
    Hawk::Instance()->SetFolders({folderId}, true);
    EXPECT_TRUE(PumpEventsUntil([&] { return panel->viewData->Size() == 3; }));
    auto* tree = dynamic_cast<FolderTree*>(shell.Find(ID_FOLDER_TREE));
    EXPECT_NE(tree, nullptr);
    EXPECT_TRUE(PumpEventsUntil(
        [&] { return tree && tree->GetWatcher() && tree->GetWatcher()->GetWatchedAlbums().count(FromUtf8(album)); },
        20000))
        << "the album is not watched";
    return files;
}

// Replaces the photo as editors and downloads do: the new one written beside
// it under another name, then moved over it.
void ReplaceByMove(const std::string& photo, int width, int height, int hue, const std::string& software)
{
    const std::string made = MakeTempDir("Made") + "/new.jpg";
    view_test::MakePhoto(made, width, height, hue);
    Tag(made, {"-EXIF:Software=" + software});
    const std::string temp = photo + ".part";
    std::ifstream in(made, std::ios::binary);
    std::ofstream out(temp, std::ios::binary);
    out << in.rdbuf();
    out.close();
    ASSERT_TRUE(out.good()) << temp;
    ASSERT_EQ(std::rename(temp.c_str(), photo.c_str()), 0) << photo;
}

}  // namespace

TEST(MainWindowView, APhotoReplacedOnDiskShowsItsNewValuesInItsRowAndOnThePanelWithoutAClick)
{
    testing_support::ShellSession shell;
    ViewPanel* panel = dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
    auto* properties = dynamic_cast<PropertyPanel*>(shell.Find(ID_PROPERTY_PANEL));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(properties, nullptr);
    panel->SetViewMode(1);
    const std::vector<std::string> files = WatchedAlbum(shell, panel, "Replaced");
    ReportView* report = panel->reportView;
    ASSERT_TRUE(report->IsShownOnScreen());
    const int sizeColumn = ColumnOf(report, "File Size"), softwareColumn = ColumnOf(report, "Software");
    ASSERT_GE(sizeColumn, 0);
    ASSERT_GE(softwareColumn, 0);

    // The middle photo selected; the panel shows it.
    ViewData& data = *panel->viewData;
    const int64_t chosen = FileId(files[1]), other = FileId(files[2]);
    ASSERT_EQ(data.GetFileId(1), chosen);
    data.Selects() = {1};
    data.Focus() = 1;
    data.MarkSelectChanged();
    report->RefreshVisible();
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return properties->GetCurrentFileId() == chosen &&
                   PanelCell(properties, "File Size") == CatalogText(chosen, "File Size");
        },
        5000));
    EXPECT_EQ(PanelCell(properties, "Software"), "");
    int panelTold = 0;
    properties->Bind(EVT_FILE_SELECTED, [&](CustomEvent<int64_t>& e) {
        ++panelTold;
        e.Skip();
    });
    RowPaints paints(report, {sizeColumn, softwareColumn});

    ReplaceByMove(files[1], 640, 480, 200, "Develop One");
    ASSERT_TRUE(PumpEventsUntil([&] { return Value(chosen, 21) == "Develop One"; }, 60000)) << "not read again";
    EXPECT_EQ(FileId(files[1]), chosen) << "the photo has a new catalog row";
    const wxString size = CatalogText(chosen, "File Size");
    // Nothing is clicked: the row is drawn anew, the panel rebuilt.
    const std::vector<wxString> row{size, "Develop One"};
    EXPECT_TRUE(PumpEventsUntil([&] { return paints.Shown(1) == row; }, 10000))
        << "row drawn as: " << Joined(paints.Shown(1)) << "; the catalog holds " << ToUtf8(size);
    EXPECT_TRUE(PumpEventsUntil(
        [&] { return PanelCell(properties, "Software") == "Develop One" && PanelCell(properties, "File Size") == size; },
        10000))
        << ToUtf8(PanelCell(properties, "Software")) << " " << ToUtf8(PanelCell(properties, "File Size"));
    EXPECT_EQ(properties->GetCurrentFileId(), chosen);
    EXPECT_EQ(data.Selects(), std::set<int>{1});
    EXPECT_EQ(Scalar("select group_concat(fileId) from FileSelect;"), chosen);

    // A photo not selected: its row only, while rows keep being drawn (the
    // property pool serves a burst of requests from memory).
    const int toldBefore = panelTold;
    ReplaceByMove(files[2], 480, 360, 300, "Studio Nine");
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            PropertyPool::Instance()->Get(other);
            return Value(other, 21) == "Studio Nine";
        },
        60000))
        << "not read again";
    const std::vector<wxString> otherRow{CatalogText(other, "File Size"), "Studio Nine"};
    EXPECT_TRUE(PumpEventsUntil(
        [&] {
            PropertyPool::Instance()->Get(other);
            return paints.Shown(2) == otherRow;
        },
        10000))
        << "row drawn as: " << Joined(paints.Shown(2));
    PumpEventsFor(300);
    EXPECT_EQ(panelTold, toldBefore) << "the panel was rebuilt for a photo it does not show";
    EXPECT_EQ(PanelCell(properties, "Software"), "Develop One");
    const wxString shot = testing_support::SaveScreenshot(shell.Frame(), "report-after-replace");
    EXPECT_FALSE(shot.empty());
}

TEST(MainWindowView, APhotoReplacedOnDiskShowsItsNewThumbnailWithoutAClick)
{
    testing_support::ShellSession shell;
    ViewPanel* panel = dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
    ASSERT_NE(panel, nullptr);
    panel->SetViewMode(0);
    const std::vector<std::string> files = WatchedAlbum(shell, panel, "Thumbs");
    ASSERT_TRUE(panel->thumbView->IsShownOnScreen());
    ASSERT_TRUE(PumpEventsUntil([&] { return ThumbnailsLoaded(files); }, 30000));
    const int64_t id = FileId(files[1]);

    // Landscape before, portrait after.
    ReplaceByMove(files[1], 240, 320, 120, "Develop One");
    ASSERT_TRUE(PumpEventsUntil([&] { return Value(id, 21) == "Develop One"; }, 60000)) << "not read again";
    const auto portrait = [&] {
        ImagePool::CacheEntry entry;
        return ImagePool::Instance()->GetEntry(FromUtf8(files[1]), entry) && entry.loadedSize >= g_thumbSize &&
               entry.image.GetHeight() > entry.image.GetWidth();
    };
    EXPECT_TRUE(PumpEventsUntil(portrait, 20000)) << "the cell still shows the photo it replaced";
}

// A position saved as typed is kept as the file gives it back, as every
// photo read shows it: the panel of the saved photo shows that form at once,
// not the text typed.
TEST(MainWindowView, ASavedPositionShowsOnThePanelInTheFormTheFileGivesBack)
{
    testing_support::ShellSession shell;
    ViewPanel* panel = dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
    auto* properties = dynamic_cast<PropertyPanel*>(shell.Find(ID_PROPERTY_PANEL));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(properties, nullptr);
    const std::vector<std::string> files = WatchedAlbum(shell, panel, "Positions");
    ViewData& data = *panel->viewData;
    const int64_t chosen = FileId(files[1]);
    ASSERT_EQ(data.GetFileId(1), chosen);
    data.Selects() = {1};
    data.Focus() = 1;
    data.MarkSelectChanged();
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return properties->GetCurrentFileId() == chosen &&
                   Scalar("select group_concat(fileId) from FileSelect;") == chosen;
        },
        5000));

    const wxString typed = "48.8584, 2.2945";
    ASSERT_EQ(SetTextInSelection(48, typed), 1);
    data.MarkSelectChanged();
    ASSERT_TRUE(PumpEventsUntil([&] { return PanelCell(properties, "GPS Position") == typed; }, 5000))
        << ToUtf8(PanelCell(properties, "GPS Position"));

    wxCommandEvent save(wxEVT_MENU, wxID_SAVE);
    shell.Frame()->GetEventHandler()->ProcessEvent(save);
    ASSERT_TRUE(PumpEventsUntil([&] { return Scalar("select count(*) from FileChange;") == 0; }, 60000));
    const wxString fileForm = CatalogText(chosen, "GPS Position");
    EXPECT_EQ(fileForm, "48 deg 51' 30.24\" N, 2 deg 17' 40.20\" E");
    EXPECT_TRUE(PumpEventsUntil([&] { return PanelCell(properties, "GPS Position") == fileForm; }, 10000))
        << ToUtf8(PanelCell(properties, "GPS Position"));
    EXPECT_EQ(properties->GetCurrentFileId(), chosen);
}
