#pragma once
// The file views in a real window: a frame (6001) holding the middle column
// (6015) with the view panel and a stand-in property panel (6013) that
// records the file ids it is sent; the catalog is real, and so are the
// albums of small JPEG files the tests make.

#include "../workers/MetaIoTestUtil.h"

#include <browse/ThumbView.h>
#include <browse/ViewData.h>
#include <browse/ViewPanel.h>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <set>
#include <string>
#include <vector>

namespace view_test {

// A JPEG of that size with a colour gradient and a bar, so thumbnails differ.
void MakePhoto(const std::string& path, int width, int height, int hue);

// Catalogues the files as a synchronisation does, then has the readers read
// them in full with exiftool (needs the running readers of the program's
// session); false when they did not all finish in time.
bool CatalogueAndRead(const std::vector<std::string>& files, int64_t folderId);

class ViewPanelTest : public metaio_test::CatalogTest {
public:
    void SetUp() override;
    void TearDown() override;

    // n photos "p00.jpg".. in a new folder, catalogued without exiftool and
    // shown by the query engine; their full names in view order.
    std::vector<std::string> LoadAlbum(int n, const std::string& ext = "jpg");
    // Runs the query engine over the folder and waits for the view's list.
    void ShowFolder(int64_t folderId, int expectedCount);

    ThumbView* Thumb() { return panel->thumbView; }
    ViewData& Data() { return *panel->viewData; }
    void SetState(const std::set<int>& selection, int focus, int anchor);

    // Mouse and keys through the view's own event handlers; index -1 is a
    // point in the gap beside the cells.
    void Mouse(wxEventType type, int index, bool ctrl = false, bool shift = false);
    void Click(int index, bool ctrl = false, bool shift = false);
    void Key(int keyCode, bool shift = false, bool ctrl = false);
    // The client point at the middle of cell index (scrolled coordinates).
    wxPoint CellCentre(int index);
    // A menu command as the main frame's menu sends it.
    void MenuCommand(int id);

    std::vector<int64_t> FileSelectIds();

    // The view's client area as the screen shows it (reliable only on a
    // display of the test's own, see OwnDisplayTest.cpp).
    wxImage Grab();
    // What the view's paint draws, into a bitmap of its client size: the same
    // drawing as on the screen, without the other windows of a shared display.
    wxImage Render();
    // Whether the image drawn in cell index (of a Grab or Render) equals the given one.
    bool CellShows(const wxImage& drawn, int index, const wxImage& expected);
    // Whether the drawn cell shows (nine tenths of) the icon's opaque part at
    // (dx, dy) of the cell.
    bool IconShows(const wxImage& drawn, int index, const wxImage& icon, int dx, int dy);
    // The pool holds the file's thumbnail at the current edge.
    bool Loaded(const std::string& path);

    wxFrame* frame = nullptr;
    wxPanel* middle = nullptr;
    wxPanel* property = nullptr;
    ViewPanel* panel = nullptr;
    std::vector<int64_t> fileSelected;  // values of EVT_FILE_SELECTED, in order
    std::vector<wxString> statusTexts;
    int64_t folderId = -1;
    std::string albumDir;
};

}  // namespace view_test
