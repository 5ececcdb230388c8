#pragma once
// The thumbnail grid: one square cell per file with its thumbnail, selection
// frame, focus rectangle, and lock and change marks. Thumbnails come from the
// image pool without blocking; a delivered image redraws only its cell.

#include "View.h"

#include <wx/scrolwin.h>

#include <map>
#include <memory>

class wxDC;

class Thumbnail {
public:
    Thumbnail(int64_t fileId, const wxString& path);
    // Cancels the image pool's pending requests for the path.
    virtual ~Thumbnail();

    static void Draw(wxDC& dc, const Thumbnail& thumb, int x, int y);

    int64_t fileId;
    wxString path;
    bool selected = false;
    bool focused = false;
};

using ThumbnailPtr = std::shared_ptr<Thumbnail>;
ThumbnailPtr MakeThumbnail(int64_t fileId, const wxString& path);

class ThumbView : public wxScrolled<wxPanel>, public View {
public:
    // The grid for a client width, thumbnail edge and item count.
    struct Geometry {
        int cols = 0;
        int rows = 0;
        int hgap = 2;
        int vgap = 2;
        int virtualWidth = 0;
        int virtualHeight = 0;
    };
    static Geometry CalcGeometry(int clientWidth, int thumbSize, int count);

    ThumbView(wxWindow* parent, ViewDataPtr data);
    ~ThumbView() override;

    void RefreshView() override;
    int HitTest(int x, int y) override;
    void RefreshItems(const std::set<int>& items) override;
    void RefreshVisible() override;
    void MakeVisible(int index) override;
    wxRect ItemRect(int index) override;
    void ShownRange(int& first, int& last) override;

    void OnDraw(wxDC& dc) override;
    // Repaints come from the paint cycle only.
    void Update() override {}

    // Top-left corner of cell i in the scrolled area.
    wxPoint CellPosition(int index) const;
    void GetVisibleRange(int& first, int& last);
    int GetItemsPerPage();

    int GetCols() const { return cols; }
    int GetRows() const { return rows; }
    int GetHGap() const { return hgap; }
    int GetVGap() const { return vgap; }
    const std::map<int, ThumbnailPtr>& GetCells() const { return cells; }

protected:
    void OnChar(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnImageLoaded(wxCommandEvent& event);

private:
    void CalcVirtualSize();
    void ScrollToId(int index);
    // Scrolls the kept file of a refresh back to its place on screen; false
    // when the refresh kept none. Called before the grid takes the new count.
    bool KeepPlace();
    void DrawCell(wxDC& dc, int index);
    int HPitch() const;
    int VPitch() const;

    std::map<int, ThumbnailPtr> cells;
    int count = 0;
    int hgap = 2;
    int vgap = 2;
    int cols = 0;
    int rows = 0;
    bool refreshing = false;
    bool relayoutQueued = false;
    // The top of the view as KeepPlace wanted it, in pixels of the scrolled
    // area, which the scroll unit rounds; with the grid and the scroll
    // position it was for. The next refresh measures from it while the
    // view has not moved, so the roundings do not add up.
    struct Placed {
        int top = -1;
        int unit = -1;
        int cols = 0;
        int pitch = 0;
    } placed;
};
