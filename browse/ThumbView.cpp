/*
 * Draws the current file list as a scrolled grid of thumbnails. The grid's layout comes from
 * CalcGeometry, using the client width and the item count. On each paint, OnDraw writes the
 * visible index range into ViewData and rebuilds the cells map with one Thumbnail per visible
 * item. RefreshItems, RefreshVisible and OnImageLoaded draw only cells that this map holds,
 * straight through a client DC. When the list is read again, KeepPlace uses ViewData's
 * keptBefore/keptAfter pair to keep a file at the same height on screen. The scroll unit of 10
 * pixels also serves as the fallback wherever the unit is read back.
 */
#include "ThumbView.h"

#include "ViewIcons.h"

#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <workers/ImagePool.h>

#include <wx/dcclient.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

// A file that exists and that this process may not write (by its effective
// rights, so a test that gives up root's overrides sees the permission bits).
bool IsLocked(const wxString& path)
{
    // An empty path, such as a file id with no path found, is drawn without a lock.
    if (path.empty())
        return false;
    const std::string p = ToUtf8(path);
    // A missing file is not shown as locked, even though the write test would fail for it.
    if (access(p.c_str(), F_OK) != 0)
        return false;
    return faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0;
}

}  // namespace

Thumbnail::Thumbnail(int64_t fileId_, const wxString& path_) : fileId(fileId_), path(path_) {}

// Asks the image pool to drop work on this path. Because OnDraw clears the cells on each paint,
// items that scroll out of view give up their pending loads.
Thumbnail::~Thumbnail()
{
    if (!path.empty() && ImagePool::Exists())
        ImagePool::Instance()->Cancel(path);
}

ThumbnailPtr MakeThumbnail(int64_t fileId, const wxString& path) { return std::make_shared<Thumbnail>(fileId, path); }

// The cell is a (T+2)-square frame, blue when selected and grey otherwise. The image is centred
// inside it: with T 100, an image 100 by 60 is drawn at y+1+20. The lock and change marks sit on
// the top edge. The DC's pen and brush are restored before returning.
void Thumbnail::Draw(wxDC& dc, const Thumbnail& thumb, int x, int y)
{
    const int T = g_thumbSize;
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();

    dc.SetPen(wxPen(thumb.selected ? wxColour(0, 0, 200) : wxColour(200, 200, 200), 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(x, y, T + 2, T + 2);

    if (!thumb.path.empty()) {
        // An image still loading is not OK, so only the frame shows. OnImageLoaded draws the cell
        // again when the image arrives.
        const wxImage image = ImagePool::Instance()->GetImage(thumb.path);
        if (image.IsOk())
            dc.DrawBitmap(wxBitmap(image), x + 1 + (T - image.GetWidth()) / 2, y + 1 + (T - image.GetHeight()) / 2,
                          false);
    }
    if (thumb.focused) {
        dc.SetPen(wxPen(wxColour(0, 0, 200), 1, wxPENSTYLE_SHORT_DASH));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(x + 1, y + 1, T, T);
    }
    if (IsLocked(thumb.path)) {
        const wxBitmap& lock = ViewIcon("IDR_LOCK");
        if (lock.IsOk())
            dc.DrawBitmap(lock, x + 2, y, true);
    }
    if (Folder::InFileChange(thumb.fileId)) {
        const wxBitmap& mark = ViewIcon("IDR_CHANGE_MARK");
        if (mark.IsOk())
            dc.DrawBitmap(mark, x + 19, y, true);
    }
    dc.SetPen(oldPen);
    dc.SetBrush(oldBrush);
}

// Each column needs at least T+4 pixels. With w 500 and T 100: cols 4, hgap (500-408)/5 = 18, and
// 10 items make 3 rows with height 3*102+4*18 = 378. At most one column gives a centred cell. A
// width under T+6, including 0 before the first layout, gives width T+6 and a gap of 2, which
// brings the horizontal scroll bar.
ThumbView::Geometry ThumbView::CalcGeometry(int w, int T, int count)
{
    Geometry g;
    g.cols = static_cast<int>(static_cast<double>(w) / (T + 4));
    if (g.cols > 1) {
        g.hgap = (w - g.cols * (T + 2)) / (g.cols + 1);
        g.virtualWidth = w;
    } else {
        g.cols = 1;
        if (w < T + 6) {
            g.hgap = 2;
            g.virtualWidth = T + 6;
        } else {
            g.hgap = (w - (T + 2)) / 2;
            g.virtualWidth = w;
        }
    }
    g.vgap = g.hgap;
    g.rows = static_cast<int>(std::ceil(static_cast<float>(count) / static_cast<float>(g.cols)));
    g.virtualHeight = g.rows * (T + 2) + (g.rows + 1) * g.vgap;
    return g;
}

ThumbView::ThumbView(wxWindow* parent, ViewDataPtr data_)
    : wxScrolled<wxPanel>(parent, ID_THUMB_VIEW, wxDefaultPosition, wxDefaultSize,
                          wxHSCROLL | wxVSCROLL | wxBORDER_THEME, "panel"),
      View(std::move(data_))
{
    SetScrollRate(10, 10);
    SetBackgroundColour(*wxWHITE);
    ImagePool::Instance()->AddListener(this);
    Bind(EVT_IMAGE_LOADED, &ThumbView::OnImageLoaded, this);
    Bind(wxEVT_SIZE, &ThumbView::OnSize, this);
    BindViewEvents(true);
    Bind(wxEVT_CHAR, &ThumbView::OnChar, this);
}

ThumbView::~ThumbView()
{
    if (ImagePool::Exists())
        ImagePool::Instance()->RemoveListener(this);
    Unbind(EVT_IMAGE_LOADED, &ThumbView::OnImageLoaded, this);
    Unbind(wxEVT_SIZE, &ThumbView::OnSize, this);
    BindViewEvents(false);
    Unbind(wxEVT_CHAR, &ThumbView::OnChar, this);
    cells.clear();
}

// A pitch is one cell of T+2 plus one gap. With T 100 and gap 18 it is 120.
int ThumbView::HPitch() const { return hgap + g_thumbSize + 2; }
int ThumbView::VPitch() const { return vgap + g_thumbSize + 2; }

// Gives the unscrolled top-left of a cell. cols is 0 before the first layout and is taken as 1
// here to avoid dividing by zero.
wxPoint ThumbView::CellPosition(int index) const
{
    const int c = cols > 0 ? cols : 1;
    return wxPoint(hgap + (index % c) * HPitch(), vgap + (index / c) * VPitch());
}

// Every position calculation reads the cols, rows and gaps set here, so these must change together
// with the virtual size.
void ThumbView::CalcVirtualSize()
{
    const Geometry g = CalcGeometry(GetClientSize().GetWidth(), g_thumbSize, count);
    cols = g.cols;
    rows = g.rows;
    hgap = g.hgap;
    vgap = g.vgap;
    SetVirtualSize(g.virtualWidth, g.virtualHeight);
}

void ThumbView::RefreshView()
{
    // Blocks a nested call, such as a size event from the new virtual size reaching OnSize.
    if (refreshing)
        return;
    refreshing = true;
    wxLogDebug("ThumbView::RefreshView");
    // A KeepPlace that succeeds has already counted, laid out and scrolled. Otherwise the view
    // returns to the first visible item stored for this source.
    if (!KeepPlace()) {
        count = data->Size();
        CalcVirtualSize();
        ScrollToId(data->firstVisible[data->currentSource]);
    }
    Refresh(true);
    refreshing = false;
}

void ThumbView::OnSize(wxSizeEvent& event)
{
    wxLogDebug("ThumbView::OnSize");
    RefreshView();
}

void ThumbView::ScrollToId(int index)
{
    wxLogDebug("%s :%d", "ThumbView::ScrollToId", index);
    // Clears the exact place that KeepPlace kept, since this scroll moves away from it.
    placed.top = -1;
    if (index < 0) {
        Scroll(0, 0);
        return;
    }
    const int c = cols > 0 ? cols : 1;
    int first = 0, last = 0;
    GetVisibleRange(first, last);
    // Already the top row: the view stays where the user left it.
    if (first / c == index / c)
        return;
    // The row on top at the same depth into it, in whole scroll units that
    // never show the row above: else the next drawing would note that row as
    // the first visible one, and each refresh would move the view up a row.
    int x0 = 0, y0 = 0;
    CalcUnscrolledPosition(0, 0, &x0, &y0);
    // Example: VPitch 120 and vgap 18, so row 2 starts at 258, and the view top is at 300, giving
    // a depth of 42. Index row 5 then gives a target of 18+600+42 = 660, which is unit 66. The cap
    // of VPitch-10 keeps the rounding up by up to 9 pixels inside the row.
    const int depth = std::min(std::max(y0 - (vgap + first / c * VPitch()), 0), VPitch() - 10);
    const int target = vgap + index / c * VPitch() + depth;
    Scroll(0, (target + 9) / 10);
}

bool ThumbView::KeepPlace()
{
    const int s = data->currentSource;
    const int before = data->keptBefore[s], after = data->keptAfter[s];
    // The kept pair is used up by every call, so it applies to one refresh only. Without it, or
    // before the first layout, the caller lays out the grid itself.
    data->keptBefore[s] = data->keptAfter[s] = -1;
    if (before < 0 || after < 0 || cols <= 0)
        return false;
    int x0 = 0, y0 = 0;
    CalcUnscrolledPosition(0, 0, &x0, &y0);
    int unitX = 10, unitY = 10;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    if (unitY <= 0)
        unitY = 10;
    // While the view has not scrolled and the grid is unchanged, the exact top from the last
    // KeepPlace replaces the top rounded to scroll units. This stops repeated refreshes from
    // drifting.
    if (placed.top >= 0 && GetViewStart().y == placed.unit && placed.cols == cols && placed.pitch == VPitch())
        y0 = placed.top;
    // Measured in the grid as it is drawn, placed in the grid of the new count.
    const int offset = CellPosition(before).y - y0;
    count = data->Size();
    CalcVirtualSize();
    const int top = CellPosition(after).y - offset;
    // The nearest scroll unit, unless it would show a strip of the row
    // above the one the place starts with: then the one below.
    const auto rowAt = [this](int y) { return std::max(0, (y - vgap) / VPitch()); };
    int unit = std::max((top + unitY / 2) / unitY, 0);
    // Rounding to the nearest unit may land a few pixels above top, in the row before; then the
    // unit is rounded up.
    if (top > 0 && rowAt(unit * unitY) < rowAt(top))
        unit = (top + unitY - 1) / unitY;
    Scroll(0, unit);
    placed = Placed{top, GetViewStart().y, cols, VPitch()};
    // Clamped at an end of the list: that is where the view now is.
    if (placed.unit != unit || top < 0)
        placed.top = -1;
    return true;
}

void ThumbView::GetVisibleRange(int& first, int& last)
{
    int x0 = 0, y0 = 0;
    CalcUnscrolledPosition(0, 0, &x0, &y0);
    const wxSize size = GetClientSize();
    // A row that is only partly visible counts: with the top at 300, (300-18)/120 gives row 2,
    // which spans 258 to 377. last can pass the final item in a short last row, so callers bound
    // it by the data size.
    first = std::max(0, (y0 - vgap) / VPitch()) * cols + std::max(0, (x0 - hgap) / HPitch());
    const int lastCol = std::min((x0 + size.GetWidth() - 1 - hgap) / HPitch(), cols - 1);
    const int lastRow = std::min((y0 + size.GetHeight() - 1 - vgap) / VPitch(), rows - 1);
    last = lastRow * cols + lastCol;
}

void ThumbView::ShownRange(int& first, int& last)
{
    // Before the first layout cols is 0, and this gives the empty range 0 to -1.
    first = 0;
    last = -1;
    if (cols > 0)
        GetVisibleRange(first, last);
}

// Whole rows that fit, at least one, times the column count: a height of 300 with a pitch of 120
// gives 2 rows, which is 8 items with 4 columns.
int ThumbView::GetItemsPerPage() { return std::max(1, GetClientSize().GetHeight() / VPitch()) * cols; }

void ThumbView::OnDraw(wxDC& dc)
{
    // The vertical scroll bar comes or goes with a new virtual height, which
    // changes the client width without a size event. The grid is laid out
    // again after the drawing, while the toolkit is not placing its bars.
    const Geometry now = CalcGeometry(GetClientSize().GetWidth(), g_thumbSize, count);
    if (!relayoutQueued && (now.cols != cols || now.hgap != hgap)) {
        relayoutQueued = true;
        CallAfter([this] {
            relayoutQueued = false;
            RefreshView();
        });
    }
    int first = 0, last = -1;
    GetVisibleRange(first, last);
    // RefreshItems and RefreshVisible draw only inside this stored range, and RefreshView scrolls
    // back to its first item.
    data->firstVisible[data->currentSource] = first;
    data->lastVisible[data->currentSource] = last;
    wxLogDebug("%s id1:%d id2:%d", "ThumbView::OnDraw", first, last);
    cells.clear();
    std::vector<int64_t> ids;
    for (int i = first; i <= last && i < data->Size(); ++i)
        ids.push_back(data->GetFileId(i));
    // One statement for the cells: one each could wait once per cell for a
    // background writer's transaction.
    const std::map<int64_t, wxString> paths = Folder::GetFilesFromIds(ids);
    for (int i = first; i <= last && i < data->Size(); ++i) {
        const int64_t id = data->GetFileId(i);
        const auto path = paths.find(id);
        // A file with no path gets an empty path, so it is drawn as a bare frame.
        cells[i] = MakeThumbnail(id, path == paths.end() ? wxString() : path->second);
        DrawCell(dc, i);
    }
}

void ThumbView::DrawCell(wxDC& dc, int index)
{
    auto it = cells.find(index);
    // Only indexes that the last OnDraw put in cells are drawn. The selected and focused flags are
    // read again from ViewData on each call.
    if (it == cells.end())
        return;
    Thumbnail& thumb = *it->second;
    thumb.selected = data->IsSelected(index);
    thumb.focused = index == data->Focus();
    const wxPoint p = CellPosition(index);
    Thumbnail::Draw(dc, thumb, p.x, p.y);
}

void ThumbView::RefreshItems(const std::set<int>& items)
{
    // Draws outside a paint event. DoPrepareDC applies the scroll offset so that cell positions
    // can stay unscrolled.
    wxClientDC dc(this);
    DoPrepareDC(dc);
    const int s = data->currentSource;
    for (int i : items)
        if (i >= data->firstVisible[s] && i <= data->lastVisible[s])
            DrawCell(dc, i);
}

void ThumbView::RefreshVisible()
{
    wxClientDC dc(this);
    DoPrepareDC(dc);
    const int s = data->currentSource;
    // A negative first visible index draws nothing.
    for (int i = data->firstVisible[s]; i <= data->lastVisible[s] && i >= 0; ++i)
        DrawCell(dc, i);
}

int ThumbView::HitTest(int x, int y)
{
    int ux = 0, uy = 0;
    CalcUnscrolledPosition(x, y, &ux, &uy);
    const int dx = ux - hgap, dy = uy - vgap;
    const int col = dx / HPitch(), rx = dx % HPitch();
    const int row = dy / VPitch(), ry = dy % VPitch();
    const int T = g_thumbSize;
    // Integer division rounds toward zero, so a point left of the first gap gives col 0 with a
    // negative rx, which the test rejects. Example: pitch 120 and hgap 18 with x 130 gives rx 112,
    // which is past the cell's 102 and falls in a gap, so the result is -1.
    if (col < 0 || row < 0 || rx < 0 || ry < 0 || rx >= T + 2 || ry >= T + 2 || col >= cols)
        return -1;
    const int index = row * cols + col;
    return index < count ? index : -1;
}

void ThumbView::MakeVisible(int index)
{
    const wxPoint p = CellPosition(index);
    // The cell counts with its trailing gap, so the item is shown with the gap after it. The
    // scroll moves by the smallest dy that fits it, and the horizontal position is kept.
    const wxRect cell(p.x, p.y, HPitch(), VPitch());
    int vx = 0, vy = 0;
    CalcUnscrolledPosition(0, 0, &vx, &vy);
    const wxRect view(wxPoint(vx, vy), GetClientSize());
    if (view.Contains(cell))
        return;
    int dy = 0;
    if (cell.GetBottom() > view.GetBottom())
        dy = cell.GetTop() + cell.GetHeight() - view.GetHeight() - view.GetTop();
    if (cell.GetTop() < view.GetTop())
        dy = cell.GetTop() - view.GetTop();
    int ux = 10, uy = 10;
    GetScrollPixelsPerUnit(&ux, &uy);
    if (uy <= 0)
        uy = 10;
    // Moves smaller than one scroll unit are skipped.
    if (std::abs(dy) < uy)
        return;
    wxLogDebug("%s :%d", "ThumbView::MakeVisible", index);
    placed.top = -1;
    Scroll(view.GetLeft() / (ux > 0 ? ux : 10), (view.GetTop() + dy) / uy);
}

wxRect ThumbView::ItemRect(int index)
{
    // The cell's frame in client coordinates, without its gap.
    return wxRect(CalcScrolledPosition(CellPosition(index)), wxSize(g_thumbSize + 2, g_thumbSize + 2));
}

void ThumbView::OnChar(wxKeyEvent& event) { HandleNavigationKey(event, cols, GetItemsPerPage(), true); }

void ThumbView::OnImageLoaded(wxCommandEvent& event)
{
    const wxString& name = event.GetString();
    // The event's string is the loaded path. Only the first visible cell with that path is drawn
    // again, and an item outside the view has no cell to draw.
    for (const auto& [index, thumb] : cells) {
        if (thumb->path != name)
            continue;
        wxClientDC dc(this);
        DoPrepareDC(dc);
        const wxPoint p = CellPosition(index);
        Thumbnail::Draw(dc, *thumb, p.x, p.y);
        return;
    }
}
