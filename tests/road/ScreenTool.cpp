// The eyes of the user test: makes plain photos, saves the X screen as a PNG,
// and finds on the screen a colour area (a photo's thumbnail) or a text drawn
// in the toolkit's own font (a label, a row, a button).
//
//   vistrel_screen photo FILE W H R G B
//   vistrel_screen shot FILE [X Y W H]           the screen, or that part of it
//   vistrel_screen color R G B [X Y W H]         prints "x y" (centre)
//   vistrel_screen box R G B [X Y W H]           prints "x y w h" of the colour's frame: its
//                                                rows and columns of 100 pixels and more
//   vistrel_screen highlight                     prints "r g b", the toolkit's highlight colour
//   vistrel_screen count R G B X Y W H           prints the number of pixels of the colour
//   vistrel_screen extent R G B X Y W H          prints "x y w h" of the least rectangle that
//                                                holds every pixel of the colour (a focus frame)
//   vistrel_screen text TEXT [bold] [X Y W H]    prints "x y w h" of the first match
//   vistrel_screen like FILE X Y                 whether the screen at X Y shows the
//                                                picture FILE; prints the mean difference
//   vistrel_screen await FILE AT SECONDS OUT [THEN]  waits until the screen shows FILE
//                                                at the "x y" in the file AT; makes the
//                                                file THEN, saves the screen to OUT
//
// Exit status 0 when found or done, 1 when not found, 2 on a usage or I/O error.
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/popupwin.h>
#include <wx/utils.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

wxImage GrabScreen()
{
    // A saved screen instead, to look into a failed search afterwards.
    if (const char* file = std::getenv("VISTREL_SCREEN_IMAGE"))
        return wxImage(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG);
    wxScreenDC screen;
    const wxSize size = screen.GetSize();
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

// The search area: the given one, clipped to the screen, or the whole screen.
Area SearchArea(const wxImage& image, int argc, char** argv, int first)
{
    Area area{0, 0, image.GetWidth(), image.GetHeight()};
    if (argc >= first + 4) {
        area.x = std::max(0, std::atoi(argv[first]));
        area.y = std::max(0, std::atoi(argv[first + 1]));
        area.w = std::min(std::atoi(argv[first + 2]), image.GetWidth() - area.x);
        area.h = std::min(std::atoi(argv[first + 3]), image.GetHeight() - area.y);
    }
    return area;
}

int Luma(const unsigned char* p) { return (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100; }

int MakePhoto(const char* file, int w, int h, int r, int g, int b)
{
    wxImage image(w, h);
    image.SetRGB(wxRect(0, 0, w, h), r, g, b);
    // A lighter band, so it looks like a picture and not like a button.
    image.SetRGB(wxRect(0, h * 3 / 4, w, h / 8), std::min(255, r + 60), std::min(255, g + 60), std::min(255, b + 60));
    image.SetOption(wxIMAGE_OPTION_QUALITY, 95);
    return image.SaveFile(file, wxBITMAP_TYPE_JPEG) ? 0 : 2;
}

// Centre of the area of the colour: the rows and columns holding at least a
// few matching pixels, so a small icon of a similar colour does not count.
// With box, the rectangle of the long lines of the colour (a frame round a
// pane, not a highlighted item).
int FindColour(const wxImage& image, const Area& area, int r, int g, int b, bool box = false)
{
    const int tolerance = 24;
    std::vector<int> rows(image.GetHeight()), cols(image.GetWidth());
    const unsigned char* data = image.GetData();
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x) {
            const unsigned char* p = data + (y * image.GetWidth() + x) * 3;
            if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) {
                ++rows[y];
                ++cols[x];
            }
        }
    const int minimum = box ? 100 : 12;
    int top = -1, bottom = -1, left = -1, right = -1;
    for (int y = 0; y < image.GetHeight(); ++y)
        if (rows[y] >= minimum) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    for (int x = 0; x < image.GetWidth(); ++x)
        if (cols[x] >= minimum) {
            if (left < 0)
                left = x;
            right = x;
        }
    if (top < 0 || left < 0)
        return 1;
    if (box)
        std::printf("%d %d %d %d\n", left, top, right - left + 1, bottom - top + 1);
    else
        std::printf("%d %d\n", (left + right) / 2, (top + bottom) / 2);
    return 0;
}


// A borderless window away from the program's (the display's bottom-right
// corner) shows the text; the window manager gives it no focus.
wxImage DrawOnScreen(const wxString& text, const wxFont& font, const wxSize& size)
{
    const wxSize screen = wxGetDisplaySize();
    wxPopupWindow* popup = new wxPopupWindow(nullptr, wxBORDER_NONE);
    popup->SetBackgroundColour(*wxWHITE);
    popup->SetSize(screen.x - size.x, screen.y - size.y, size.x, size.y);
    bool painted = false;
    popup->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(popup);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetFont(font);
        dc.SetTextForeground(*wxBLACK);
        dc.DrawText(text, 1, 1);
        painted = true;
    });
    popup->Show();
    for (int i = 0; i < 200 && !painted; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    // The server has drawn what the toolkit sent.
    for (int i = 0; i < 5; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(20);
    }
    wxImage image;
    if (painted) {
        wxScreenDC screenDc;
        wxBitmap bitmap(size.x, size.y, 24);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &screenDc, screen.x - size.x, screen.y - size.y);
        memory.SelectObject(wxNullBitmap);
        image = bitmap.ConvertToImage();
    }
    popup->Destroy();
    for (int i = 0; i < 5; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(20);
    }
    return image;
}

int CountColour(const wxImage& image, const Area& area, int r, int g, int b)
{
    const int tolerance = 24;
    int n = 0;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x) {
            const unsigned char* p = image.GetData() + (y * image.GetWidth() + x) * 3;
            if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
                ++n;
        }
    std::printf("%d\n", n);
    return n > 0 ? 0 : 1;
}

int ColourExtent(const wxImage& image, const Area& area, int r, int g, int b)
{
    const int tolerance = 24;
    int left = area.x + area.w, top = area.y + area.h, right = -1, bottom = -1;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x) {
            const unsigned char* p = image.GetData() + (y * image.GetWidth() + x) * 3;
            if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    if (right < 0)
        return 1;
    std::printf("%d %d %d %d\n", left, top, right - left + 1, bottom - top + 1);
    return 0;
}

// The text drawn black on white in the default GUI font; the ink and the
// clear background pixels of that picture are compared with every place of
// the area (dark on light, or light on dark for a selected row).
int FindText(const wxString& text, bool bold, int argc, char** argv, int first)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (bold)
        font.MakeBold();
    if (const char* size = std::getenv("VISTREL_SCREEN_FONT_SIZE"))
        font.SetFractionalPointSize(std::atof(size));
    wxBitmap probe(1, 1, 24);
    wxMemoryDC measure(probe);
    measure.SetFont(font);
    const wxSize extent = measure.GetTextExtent(text);
    measure.SelectObject(wxNullBitmap);
    if (extent.x <= 0 || extent.y <= 0)
        return 2;
    // Drawn in a window of the display, so that it gets the screen's font
    // rendering (hinting, antialiasing), then read back from the screen.
    const wxImage glyphs = DrawOnScreen(text, font, wxSize(extent.x + 2, extent.y + 2));
    if (!glyphs.IsOk())
        return 2;
    wxImage image = GrabScreen();
    // Where the text was shown may still hold it: no one repaints the root window.
    const wxSize screen = wxGetDisplaySize();
    image.SetRGB(wxRect(screen.x - glyphs.GetWidth(), screen.y - glyphs.GetHeight(), glyphs.GetWidth(), glyphs.GetHeight()),
                 128, 128, 128);
    const Area area = SearchArea(image, argc, argv, first);
    struct Offset {
        int dx, dy;
    };
    std::vector<Offset> ink, clear;
    int inkLeft = glyphs.GetWidth(), inkTop = glyphs.GetHeight(), inkRight = 0, inkBottom = 0;
    for (int y = 0; y < glyphs.GetHeight(); ++y)
        for (int x = 0; x < glyphs.GetWidth(); ++x) {
            const int l = Luma(glyphs.GetData() + (y * glyphs.GetWidth() + x) * 3);
            if (l < 90) {
                ink.push_back({x, y});
                inkLeft = std::min(inkLeft, x);
                inkTop = std::min(inkTop, y);
                inkRight = std::max(inkRight, x);
                inkBottom = std::max(inkBottom, y);
            } else if (l > 235) {
                clear.push_back({x, y});
            }
        }
    if (ink.empty())
        return 2;
    // Offsets relative to the ink's corner; background only inside the ink's box.
    for (Offset& o : ink) {
        o.dx -= inkLeft;
        o.dy -= inkTop;
    }
    std::vector<Offset> inside;
    for (const Offset& o : clear)
        if (o.dx >= inkLeft && o.dx <= inkRight && o.dy >= inkTop && o.dy <= inkBottom)
            inside.push_back({o.dx - inkLeft, o.dy - inkTop});
    const int boxW = inkRight - inkLeft + 1, boxH = inkBottom - inkTop + 1;
    const int allowed = static_cast<int>((ink.size() + inside.size()) / 12);
    const int width = image.GetWidth();
    const unsigned char* data = image.GetData();
    std::vector<int> luma(static_cast<size_t>(width) * image.GetHeight());
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = Luma(data + i * 3);
    // Each place is judged against its own ink and background levels, so text
    // on a coloured (selected) background counts as well as black on white.
    const Offset firstInk = ink.front(), firstClear = inside.empty() ? Offset{0, 0} : inside.front();
    for (int y = area.y; y + boxH <= area.y + area.h; ++y)
        for (int x = area.x; x + boxW <= area.x + area.w; ++x) {
            const int* base = luma.data() + static_cast<size_t>(y) * width + x;
            if (std::abs(base[firstInk.dy * width + firstInk.dx] - base[firstClear.dy * width + firstClear.dx]) < 40)
                continue;
            long inkSum = 0, clearSum = 0;
            for (const Offset& o : ink)
                inkSum += base[o.dy * width + o.dx];
            for (const Offset& o : inside)
                clearSum += base[o.dy * width + o.dx];
            const int inkLevel = static_cast<int>(inkSum / static_cast<long>(ink.size()));
            const int clearLevel = inside.empty() ? 255 : static_cast<int>(clearSum / static_cast<long>(inside.size()));
            if (std::abs(inkLevel - clearLevel) < 60)
                continue;
            const int middle = (inkLevel + clearLevel) / 2;
            const bool dark = inkLevel < clearLevel;
            int misses = 0;
            for (const Offset& o : ink)
                if ((base[o.dy * width + o.dx] < middle) != dark && ++misses > allowed)
                    break;
            for (const Offset& o : inside)
                if (misses <= allowed && (base[o.dy * width + o.dx] < middle) == dark)
                    ++misses;
            if (misses > allowed)
                continue;
            std::printf("%d %d %d %d\n", x, y, boxW, boxH);
            return 0;
        }
    return 1;
}

// The mean difference (0-255, over all channels) between the picture and the
// screen below it at x y; the screen shows it when that is small (a JPEG's
// decoders and the screen's depth differ a little).
// -1 when the picture does not fit on the screen there.
double MeanDifference(const wxImage& picture, const wxImage& screen, int x, int y)
{
    const int w = picture.GetWidth(), h = picture.GetHeight();
    if (x < 0 || y < 0 || x + w > screen.GetWidth() || y + h > screen.GetHeight())
        return -1;
    long long sum = 0;
    for (int row = 0; row < h; ++row) {
        const unsigned char* p = picture.GetData() + static_cast<size_t>(row) * w * 3;
        const unsigned char* q = screen.GetData() + (static_cast<size_t>(y + row) * screen.GetWidth() + x) * 3;
        for (int i = 0; i < w * 3; ++i)
            sum += std::abs(p[i] - q[i]);
    }
    return static_cast<double>(sum) / (static_cast<double>(w) * h * 3);
}

constexpr double kAlike = 8;

int LooksLike(const char* file, int x, int y)
{
    wxImage picture;
    if (!picture.LoadFile(wxString::FromUTF8(file)))
        return 2;
    const double mean = MeanDifference(picture, GrabScreen(), x, y);
    if (mean < 0)
        return 2;
    std::printf("%.1f\n", mean);
    return mean < kAlike ? 0 : 1;
}

// Watches the screen (after printing "ready") until the picture shows at the
// place that the file AT names ("x y", written once the window is found),
// give or take a border of 2, then creates the file THEN (when given), saves
// that screen to OUT and prints the mean difference; 1 when it did not show
// within the seconds. Started before the program, it sees a window that shows
// only for a moment, however slowly the test's own commands start.
int AwaitPicture(const char* file, const char* at, int seconds, const char* out, const char* then)
{
    wxImage picture;
    if (!picture.LoadFile(wxString::FromUTF8(file)))
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    double best = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int x = 0, y = 0;
        if (FILE* place = std::fopen(at, "r")) {
            const bool read = std::fscanf(place, "%d %d", &x, &y) == 2;
            std::fclose(place);
            if (read) {
                const wxImage screen = GrabScreen();
                for (int inset = 0; inset <= 2; ++inset) {
                    const double mean = MeanDifference(picture, screen, x + inset, y + inset);
                    if (mean >= 0 && (best < 0 || mean < best))
                        best = mean;
                    if (mean >= 0 && mean < kAlike) {
                        // The test's next step, taken at once.
                        if (then)
                            if (FILE* made = std::fopen(then, "w"))
                                std::fclose(made);
                        std::printf("%.1f\n", mean);
                        std::fflush(stdout);
                        return screen.SaveFile(wxString::FromUTF8(out), wxBITMAP_TYPE_PNG) ? 0 : 2;
                    }
                }
            }
        }
        wxMilliSleep(20);
    }
    std::printf("not shown; least mean difference %.1f\n", best);
    std::fflush(stdout);
    return 1;
}

int Run(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string command = argv[1];
    if (command == "photo" && argc == 8)
        return MakePhoto(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                         std::atoi(argv[7]));
    if (command == "shot" && (argc == 3 || argc == 7)) {
        const wxImage image = GrabScreen();
        const Area a = SearchArea(image, argc, argv, 3);
        const wxImage part = argc == 7 ? image.GetSubImage(wxRect(a.x, a.y, a.w, a.h)) : image;
        return part.IsOk() && part.SaveFile(argv[2], wxBITMAP_TYPE_PNG) ? 0 : 2;
    }
    if ((command == "color" || command == "box") && argc >= 5) {
        const wxImage image = GrabScreen();
        return FindColour(image, SearchArea(image, argc, argv, 5), std::atoi(argv[2]), std::atoi(argv[3]),
                          std::atoi(argv[4]), command == "box");
    }
    if (command == "highlight" && argc == 2) {
        const wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
        std::printf("%d %d %d\n", c.Red(), c.Green(), c.Blue());
        return 0;
    }
    if (command == "count" && argc == 9) {
        const wxImage image = GrabScreen();
        return CountColour(image, SearchArea(image, argc, argv, 5), std::atoi(argv[2]), std::atoi(argv[3]),
                           std::atoi(argv[4]));
    }
    if (command == "extent" && argc == 9) {
        const wxImage image = GrabScreen();
        return ColourExtent(image, SearchArea(image, argc, argv, 5), std::atoi(argv[2]), std::atoi(argv[3]),
                            std::atoi(argv[4]));
    }
    if (command == "text" && argc >= 3) {
        const bool bold = argc >= 4 && std::string(argv[3]) == "bold";
        return FindText(wxString::FromUTF8(argv[2]), bold, argc, argv, bold ? 4 : 3);
    }
    if (command == "like" && argc == 5)
        return LooksLike(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (command == "await" && (argc == 6 || argc == 7))
        return AwaitPicture(argv[2], argv[3], std::atoi(argv[4]), argv[5], argc == 7 ? argv[6] : nullptr);
    std::fprintf(stderr, "vistrel_screen: unknown command or arguments\n");
    return 2;
}

class ScreenToolApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(ScreenToolApp);

int main(int argc, char** argv)
{
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "vistrel_screen: cannot open the display\n");
        return 2;
    }
    wxInitAllImageHandlers();
    wxLog::SetActiveTarget(new wxLogStderr);
    const int rc = Run(argc, argv);
    wxEntryCleanup();
    return rc;
}
