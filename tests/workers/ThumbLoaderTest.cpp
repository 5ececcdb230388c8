// Thumbnail loaders: real image files made here, the real exiftool for the
// preview fallback, real loader threads.
#include "support/TestSupport.h"
#include "workers/ExifToolProcess.h"
#include "workers/ImageLoader.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testing_support::MakeTempDir;
using testing_support::WriteFile;

namespace {

struct Delivery {
    wxString fileName;
    int size;
    int width;
    int height;
    std::vector<unsigned char> rgb;
};

// What the loader hands over, recorded from whatever thread it runs on.
std::mutex g_mutex;
std::condition_variable g_delivered;
std::vector<Delivery> g_deliveries;

// Has the shape of the callback handed to ImageLoader::Create, and ignores the pool pointer. It
// may run on the loader's own thread, so shared state is touched only under g_mutex.
void Record(ImagePool*, const wxString& fileName, const wxImage& image, int size)
{
    Delivery d{fileName.Clone(), size, image.GetWidth(), image.GetHeight(), {}};
    // The size_t cast widens the product before multiplying. Only the three RGB bytes per pixel
    // are kept, so any alpha is never compared.
    d.rgb.assign(image.GetData(), image.GetData() + size_t(image.GetWidth()) * image.GetHeight() * 3);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_deliveries.push_back(std::move(d));
    // Waiters recheck the count in their predicate, so a wake before enough records exist is
    // harmless.
    g_delivered.notify_all();
}

std::vector<Delivery> WaitForDeliveries(size_t count, int timeoutMs = 20000)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    // Waits until count records exist or the timeout passes, whichever comes first. With timeoutMs
    // 0 the predicate is checked once and there is no wait, so such callers rely on the callback
    // having run already. Callers check the returned size themselves.
    g_delivered.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return g_deliveries.size() >= count; });
    // Returns a copy taken under the lock, so later deliveries cannot change what the caller
    // inspects.
    return g_deliveries;
}

// Lays out bytes exactly as Record does, so a delivery's rgb compares with == against a whole
// image.
std::vector<unsigned char> Pixels(const wxImage& image)
{
    return std::vector<unsigned char>(image.GetData(),
                                      image.GetData() + size_t(image.GetWidth()) * image.GetHeight() * 3);
}

// A picture with some structure, so that decoders have something to do.
void MakeImage(const std::string& path, int w, int h, wxBitmapType type)
{
    wxImage image(w, h, false);
    // Red ramps left to right and green top to bottom. Blue is 0 or 200 in 16-pixel squares: at x
    // 20, y 5 the square sum is 1 + 0, which is odd, so blue is 200.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetRGB(x, y, (x * 255) / w, (y * 255) / h, ((x / 16 + y / 16) % 2) * 200);
    // A failed ASSERT returns only from this helper. The calling test goes on and then fails on
    // the missing file.
    ASSERT_TRUE(image.SaveFile(FromUtf8(path), type)) << path;
}

int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

class ThumbLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A function-local static, so the image handlers are registered once per process however
        // many tests run.
        static bool handlers = false;
        if (!handlers) {
            wxInitAllImageHandlers();
            handlers = true;
        }
        // The pool is made on the main thread, as at start-up.
        ExifToolProcessPool::Instance();
        dir = MakeTempDir("thumbs");
        // Cleared under the lock so that no record from an earlier test is counted by this one.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_deliveries.clear();
    }
    // Each test deletes the exiftool pool, and SetUp creates it again for the next test.
    void TearDown() override { ExifToolProcessPool::Delete(); }

    std::string dir;
};

struct DecodeCase {
    const char* name;
    wxBitmapType type;
    int width;
    int height;
    // The requested thumbnail edge. The tests accept a result whose longer side is at most twice
    // this.
    int edge;
};

TEST_F(ThumbLoaderTest, DecodesAtMostTwiceTheEdgeKeepingTheShape)
{
    // big.jpg is 1000 wide, above 2 * 120 = 240, so its longer side must land between 121 and 240.
    // small.png is 100, below 240, so it must stay at 100.
    const DecodeCase cases[] = {
        {"big.jpg", wxBITMAP_TYPE_JPEG, 1000, 800, 120},  // "MaxWidth"/"MaxHeight" 240
        {"tall.jpg", wxBITMAP_TYPE_JPEG, 300, 1200, 50},
        {"wide.png", wxBITMAP_TYPE_PNG, 1200, 300, 120},
        {"small.png", wxBITMAP_TYPE_PNG, 100, 80, 120},  // never enlarged
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        MakeImage(path, c.width, c.height, c.type);
        const wxImage image = ImageLoader::Load(FromUtf8(path), c.edge);
        ASSERT_TRUE(image.IsOk());
        const int larger = std::max(image.GetWidth(), image.GetHeight());
        EXPECT_LE(larger, 2 * c.edge);
        // Only pictures larger than twice the edge are reduced, and never below the edge itself.
        // Smaller pictures keep their size.
        if (std::max(c.width, c.height) > 2 * c.edge)
            EXPECT_GT(larger, c.edge) << "halved no further than needed";
        else
            EXPECT_EQ(larger, std::max(c.width, c.height));
        // Compares aspect ratios. 1000 x 800 gives 1.25, so the decoded picture must stay within 5
        // percent of that.
        const double ratio = (double(image.GetWidth()) / image.GetHeight()) / (double(c.width) / c.height);
        EXPECT_NEAR(ratio, 1.0, 0.05);
    }
}

// Four coloured quarters: red top left, green top right, blue bottom left,
// white bottom right.
void MakeQuarters(const std::string& path, int w, int h, wxBitmapType type = wxBITMAP_TYPE_JPEG)
{
    wxImage image(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For width 320 the right half starts at x 160. With an odd size, the extra column or
            // row falls to the right or bottom.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            if (!right && !bottom)
                image.SetRGB(x, y, 255, 0, 0);
            else if (right && !bottom)
                image.SetRGB(x, y, 0, 255, 0);
            else if (!right)
                image.SetRGB(x, y, 0, 0, 255);
            else
                image.SetRGB(x, y, 255, 255, 255);
        }
    image.SetOption(wxIMAGE_OPTION_QUALITY, 95);
    ASSERT_TRUE(image.SaveFile(FromUtf8(path), type)) << path;
}

// The quarter colours as seen, clockwise from top left, one letter each.
std::string Quarters(const wxImage& image)
{
    const int w = image.GetWidth(), h = image.GetHeight();
    std::string seen;
    // Samples the centre of each quarter, clockwise from top left. For 320 x 160 these are
    // (80,40), (240,40), (240,120) and (80,120), so an unturned picture reads "RGWB".
    for (const wxPoint& p : {wxPoint(w / 4, h / 4), wxPoint(3 * w / 4, h / 4), wxPoint(3 * w / 4, 3 * h / 4),
                             wxPoint(w / 4, 3 * h / 4)}) {
        const bool r = image.GetRed(p.x, p.y) > 128, g = image.GetGreen(p.x, p.y) > 128,
                   b = image.GetBlue(p.x, p.y) > 128;
        // A channel counts as on above 128. All three on give W; otherwise the first of red, green
        // and blue that is on wins, and none on gives '?'.
        seen += r && g && b ? 'W' : r ? 'R' : g ? 'G' : b ? 'B' : '?';
    }
    return seen;
}

TEST_F(ThumbLoaderTest, JpegsAreTurnedAsTheirExifOrientationSays)
{
    struct Case {
        int orientation;
        const char* byteOrder;  // of the EXIF block exiftool writes
        int edge;
        const char* quarters;  // top left, top right, bottom right, bottom left
        bool portrait;
    };
    // Orientations 5 to 8 swap the sides, so the 320 x 160 file must come out portrait.
    // Orientation 0 writes no tag, and the picture stays as stored.
    const Case cases[] = {
        {1, "MM", 200, "RGWB", false}, {2, "MM", 200, "GRBW", false}, {3, "MM", 200, "WBRG", false},
        {4, "MM", 200, "BWGR", false}, {5, "MM", 200, "RBWG", true},  {6, "MM", 200, "BRGW", true},
        {7, "MM", 200, "WGRB", true},  {8, "MM", 200, "GWBR", true},  {6, "II", 200, "BRGW", true},
        {8, "II", 40, "GWBR", true},   // decoded at a quarter, then turned
        {0, "MM", 200, "RGWB", false},  // no Orientation tag
    };
    // One exiftool run tags them all.
    auto pathOf = [&](const Case& c) {
        // Names differ by orientation, byte order and edge, for example "o6II200.jpg", so no two
        // cases share a file.
        return dir + "/o" + std::to_string(c.orientation) + c.byteOrder + std::to_string(c.edge) + ".jpg";
    };
    std::string args;
    for (const Case& c : cases) {
        MakeQuarters(pathOf(c), 320, 160);
        // Each line holds one argument of exiftool's -@ file, and every file's block ends with
        // -execute, so one process tags all of them in turn. The # sets the Orientation as a
        // number.
        args += std::string("-q\n-overwrite_original\n-ExifByteOrder=") + c.byteOrder + "\n-EXIF:Make=Test\n";
        if (c.orientation > 0)
            args += "-EXIF:Orientation#=" + std::to_string(c.orientation) + "\n";
        args += pathOf(c) + "\n-execute\n";
    }
    WriteFile(dir + "/args", args);
    ASSERT_EQ(Shell("exiftool -@ '" + dir + "/args'"), 0);
    for (const Case& c : cases) {
        const std::string path = pathOf(c);
        SCOPED_TRACE(path);
        // For the II case with edge 40 the limit is 80: 320 x 160 is cut to a quarter, 80 x 40,
        // then turned to 40 x 80.
        const wxImage image = ImageLoader::Load(FromUtf8(path), c.edge);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(Quarters(image), c.quarters);
        EXPECT_EQ(image.GetHeight() > image.GetWidth(), c.portrait) << image.GetWidth() << "x" << image.GetHeight();
        EXPECT_LE(std::max(image.GetWidth(), image.GetHeight()), 2 * c.edge);
    }
}

TEST_F(ThumbLoaderTest, TiffPngAndPreviewThumbnailsFollowTheFileOrientation)
{
    // The quarters an upright viewer shows for each Orientation, clockwise
    // from top left, of the 320 x 160 picture stored as "RGWB".
    const char* const upright[] = {"", "RGWB", "GRBW", "WBRG", "BWGR", "RBWG", "BRGW", "WGRB", "GWBR"};
    enum Kind { kTiff, kPng, kPreview, kTaggedPreview };
    struct Case {
        Kind kind;
        const char* ext;
        const char* what;
    };
    const Case kinds[] = {
        {kTiff, "tif", "TIFF decoded by the toolkit, whose reader already flips"},
        {kPng, "png", "PNG with an eXIf chunk"},
        {kPreview, "mie", "file shown from its embedded preview"},
        // Only the file's Orientation counts: the preview is not turned twice.
        {kTaggedPreview, "mie", "preview carrying the file's Orientation itself"},
    };
    const std::string stand = dir + "/stand.jpg";
    MakeImage(stand, 16, 16, wxBITMAP_TYPE_JPEG);
    std::string args;
    auto pathOf = [&](const Case& c, int orientation) {
        return dir + "/k" + std::to_string(c.kind) + "o" + std::to_string(orientation) + "." + c.ext;
    };
    for (const Case& c : kinds)
        for (int o = 1; o <= 8; ++o) {
            const std::string path = pathOf(c, o);
            // TIFF and PNG carry the Orientation tag themselves and are tagged in place.
            if (c.kind == kTiff || c.kind == kPng) {
                MakeQuarters(path, 320, 160, c.kind == kTiff ? wxBITMAP_TYPE_TIFF : wxBITMAP_TYPE_PNG);
                args += "-q\n-overwrite_original\n-Orientation#=" + std::to_string(o) + "\n" + path + "\n-execute\n";
                continue;
            }
            // Preview kinds first get a quarters JPEG. The MIE is then copied from the small stand
            // image with -o, the JPEG is embedded as its PreviewImage, and the MIE's Orientation
            // is set. For kTaggedPreview the JPEG gets the same Orientation before embedding.
            const std::string preview = path + ".jpg";
            MakeQuarters(preview, 320, 160);
            if (c.kind == kTaggedPreview)
                args += "-q\n-overwrite_original\n-Orientation#=" + std::to_string(o) + "\n" + preview +
                        "\n-execute\n";
            args += "-q\n-o\n" + path + "\n" + stand + "\n-execute\n";
            args += "-q\n-overwrite_original\n-PreviewImage<=" + preview + "\n-Orientation#=" + std::to_string(o) +
                    "\n" + path + "\n-execute\n";
        }
    WriteFile(dir + "/args", args);
    ASSERT_EQ(Shell("exiftool -@ '" + dir + "/args'"), 0);
    {
        wxImage direct;
        wxLogNull noLog;
        // kinds[2] is the plain preview kind. The toolkit's failure here shows the loader must go
        // through the preview, and wxLogNull keeps that expected failure out of the log.
        ASSERT_FALSE(direct.LoadFile(FromUtf8(pathOf(kinds[2], 6)), wxBITMAP_TYPE_ANY)) << "needs its preview";
    }
    for (const Case& c : kinds)
        for (int o = 1; o <= 8; ++o) {
            const std::string path = pathOf(c, o);
            SCOPED_TRACE(testing::Message() << c.what << ", Orientation " << o);
            const wxImage image = ImageLoader::Load(FromUtf8(path), 200);
            ASSERT_TRUE(image.IsOk());
            EXPECT_EQ(Quarters(image), upright[o]);
            // Edge 200 allows 400, which is above 320, so nothing is reduced. Only Orientations 5
            // to 8 swap the sides, to 160 x 320.
            EXPECT_EQ(image.GetWidth(), o >= 5 ? 160 : 320);
            EXPECT_EQ(image.GetHeight(), o >= 5 ? 320 : 160);
        }
}

TEST_F(ThumbLoaderTest, DamagedExifLeavesThePictureAsStored)
{
    const std::string tagged = dir + "/tagged.jpg";
    MakeQuarters(tagged, 320, 160);
    ASSERT_EQ(Shell("exiftool -q -overwrite_original -ExifByteOrder=MM -EXIF:Orientation#=6 '" + tagged + "'"), 0);
    const std::string bytes = testing_support::ReadFile(tagged);
    // tiff is where the EXIF header written above starts, and entry is where the searched ten-byte
    // entry starts. The cases patch fixed offsets from these two.
    const size_t tiff = bytes.find(std::string("Exif\0\0MM\0*", 10));
    const size_t entry = bytes.find(std::string("\x01\x12\0\x03\0\0\0\x01\0\x06", 10));
    ASSERT_NE(tiff, std::string::npos);
    ASSERT_NE(entry, std::string::npos);
    struct Case {
        const char* what;
        size_t at;
        std::string patch;
        const char* quarters;
    };
    // The first three patches must leave the picture as stored. The last must still turn it by the
    // Orientation 6 written above.
    const Case cases[] = {
        {"directory past the block's end", tiff + 10, std::string("\xff\xff\xff\xf0", 4), "RGWB"},
        {"Orientation 9", entry + 8, std::string("\0\x09", 2), "RGWB"},
        {"Orientation as a long", entry + 2, std::string("\0\x04", 2), "RGWB"},
        // The entries that are there are still read.
        {"more entries counted than the block holds", tiff + 14, std::string("\xff\xff", 2), "BRGW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case patches a fresh copy of the untouched bytes, so damages never add up. The
        // same path is rewritten each time.
        std::string damaged = bytes;
        damaged.replace(c.at, c.patch.size(), c.patch);
        const std::string path = dir + "/damaged.jpg";
        WriteFile(path, damaged);
        const wxImage image = ImageLoader::Load(FromUtf8(path), 200);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(Quarters(image), c.quarters);
    }
}

TEST_F(ThumbLoaderTest, FileTheHandlersCannotReadIsShownFromItsPreview)
{
    // A MIE file holds metadata and a preview but no image any handler knows.
    const std::string src = dir + "/src.jpg";
    const std::string preview = dir + "/preview.jpg";
    const std::string mie = dir + "/photo.mie";
    MakeImage(src, 64, 64, wxBITMAP_TYPE_JPEG);
    MakeImage(preview, 320, 200, wxBITMAP_TYPE_JPEG);
    ASSERT_EQ(Shell("exiftool -q -o '" + mie + "' '" + src + "'"), 0);
    ASSERT_EQ(Shell("exiftool -q -overwrite_original '-PreviewImage<=" + preview + "' '" + mie + "'"), 0);
    {
        wxImage direct;
        wxLogNull noLog;
        // Shows the toolkit cannot read the MIE, so the picture loaded below can only come from
        // its preview.
        ASSERT_FALSE(direct.LoadFile(FromUtf8(mie), wxBITMAP_TYPE_ANY)) << "the test needs an unreadable file";
    }

    const wxImage image = ImageLoader::Load(FromUtf8(mie), 120);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetWidth(), 160) << "the 320 x 200 preview, halved to fit 240";
    EXPECT_EQ(image.GetHeight(), 100);

    // The same process serves the next command: the binary reply was read to its end.
    std::shared_ptr<ImageLoader> loader = ImageLoader::Create(nullptr, &Record);
    // Edge 50 allows 100, so the 320-wide preview is halved twice, to the 80 checked below.
    loader->AddRequest(FromUtf8(mie), ImageLoader::kNormalList, 50);
    ASSERT_TRUE(loader->LoadNext(ImageLoader::kNormalList));
    // With timeout 0, the delivery must already be recorded when LoadNext returns.
    const std::vector<Delivery> got = WaitForDeliveries(1, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].width, 80);
    EXPECT_EQ(got[0].size, 50);
}

TEST_F(ThumbLoaderTest, FileWithoutReadablePreviewGetsTheDefaultImage)
{
    const std::string text = dir + "/notes.jpg";
    WriteFile(text, "this is no picture at all\n");
    const std::string bad = dir + "/broken.nef";
    // A TIFF-style header followed by 200 filler bytes. The "gone" path is never written, so three
    // different failures share one expected result.
    WriteFile(bad, std::string("II*\0", 4) + std::string(200, '\x7f'));
    const std::string gone = dir + "/vanished.jpg";

    const wxImage def = ImageLoader::MakeDefaultImage();
    ASSERT_TRUE(def.IsOk());
    EXPECT_GT(def.GetWidth(), 1);

    std::shared_ptr<ImageLoader> loader = ImageLoader::Create(nullptr, &Record);
    for (const std::string& f : {text, bad, gone})
        loader->AddRequest(FromUtf8(f), ImageLoader::kHighList, 120);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(loader->LoadNext(ImageLoader::kHighList));
    const std::vector<Delivery> got = WaitForDeliveries(3, 0);
    ASSERT_EQ(got.size(), 3u);
    const std::vector<unsigned char> expected = Pixels(def);
    // Every failure keeps its requested size of 120 but carries the default image's dimensions and
    // pixels.
    for (const Delivery& d : got) {
        SCOPED_TRACE(d.fileName.utf8_str().data());
        EXPECT_EQ(d.size, 120);
        EXPECT_EQ(d.width, def.GetWidth());
        EXPECT_EQ(d.height, def.GetHeight());
        EXPECT_TRUE(d.rgb == expected);
    }
    // All three entries were taken, so the high list is empty and LoadNext reports false.
    EXPECT_FALSE(loader->LoadNext(ImageLoader::kHighList)) << "the list is empty now";
}

TEST_F(ThumbLoaderTest, HighPriorityFirstAndCancelledRequestsAreDroppedUnread)
{
    // Served the way the thread serves: high list first, then one normal.
    std::shared_ptr<ImageLoader> loader = ImageLoader::Create(nullptr, &Record);
    std::vector<std::string> files;
    for (const char* n : {"a.png", "b.png", "c.png", "d.png"}) {
        files.push_back(dir + "/" + n);
        MakeImage(files.back(), 40, 30, wxBITMAP_TYPE_PNG);
    }
    // Queued so far: high holds b and c at size 30, and normal holds a, d and c at size 120.
    loader->AddRequest(FromUtf8(files[0]), ImageLoader::kNormalList, 120);
    loader->AddRequest(FromUtf8(files[1]), ImageLoader::kHighList, 30);
    loader->AddRequest(FromUtf8(files[2]), ImageLoader::kHighList, 30);
    loader->AddRequest(FromUtf8(files[3]), ImageLoader::kNormalList, 120);
    loader->AddRequest(FromUtf8(files[2]), ImageLoader::kNormalList, 120);
    // Cancelling by name marks every entry for c in both lists. The checks below show the entries
    // stay in place, flagged.
    loader->CancelRequest(FromUtf8(files[2]));

    const std::vector<ImageLoader::Request_> high = loader->GetRequests(ImageLoader::kHighList);
    ASSERT_EQ(high.size(), 2u);
    EXPECT_FALSE(high[0].cancelled);
    EXPECT_TRUE(high[1].cancelled);
    EXPECT_TRUE(loader->GetRequests(ImageLoader::kNormalList)[2].cancelled) << "both lists are flagged";

    // Each round tries the high list first and takes one normal entry only when the high list
    // yields nothing.
    for (int round = 0; round < 5; ++round)
        if (!loader->LoadNext(ImageLoader::kHighList))
            loader->LoadNext(ImageLoader::kNormalList);
    const std::vector<Delivery> got = WaitForDeliveries(3, 0);
    ASSERT_EQ(got.size(), 3u);
    // The expected order is b, a, d: b comes from the high list at size 30, then the normal list
    // follows in order, and c is never delivered.
    EXPECT_EQ(got[0].fileName, FromUtf8(files[1]));
    EXPECT_EQ(got[1].fileName, FromUtf8(files[0]));
    EXPECT_EQ(got[2].fileName, FromUtf8(files[3]));
    EXPECT_EQ(got[0].size, 30);
    EXPECT_EQ(got[2].size, 120);
}

TEST_F(ThumbLoaderTest, ThreadServesQueuedRequestsInOrderAndStopsWhenIdle)
{
    std::shared_ptr<ImageLoader> loader = ImageLoader::Create(nullptr, &Record);
    const std::string a = dir + "/a.jpg", b = dir + "/b.jpg", c = dir + "/c.jpg";
    for (const std::string& f : {a, b, c})
        MakeImage(f, 200, 100, wxBITMAP_TYPE_JPEG);
    loader->AddRequest(FromUtf8(a), ImageLoader::kNormalList, 120);
    loader->AddRequest(FromUtf8(b), ImageLoader::kNormalList, 120);
    loader->AddRequest(FromUtf8(c), ImageLoader::kHighList, 30);
    loader->CancelRequest(FromUtf8(b));
    // Qualified to reach the thread's Create rather than the ImageLoader::Create factory used
    // above.
    ASSERT_EQ(loader->wxThread::Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(loader->Run(), wxTHREAD_NO_ERROR);

    // The thread delivers by itself, so this waits with the default limit of 20 seconds.
    std::vector<Delivery> got = WaitForDeliveries(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].fileName, FromUtf8(c));
    EXPECT_EQ(got[1].fileName, FromUtf8(a));
    EXPECT_EQ(got[1].width, 200);

    // Idle now: the stop request is seen between two waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Blocks until the thread has ended, and must end with no error while it is idle.
    EXPECT_EQ(loader->Delete(nullptr, wxTHREAD_WAIT_BLOCK), wxTHREAD_NO_ERROR);
    // With timeout 0: no third record exists after the thread stopped, so b was skipped.
    EXPECT_EQ(WaitForDeliveries(3, 0).size(), 2u) << "the cancelled request was never decoded";
}

}  // namespace
