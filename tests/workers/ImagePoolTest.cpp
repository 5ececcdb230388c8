// The thumbnail cache: what GetImage answers and which requests it queues
// (loaders kept unstarted so their lists can be read), eviction, staleness,
// the memory bound, and, with running loaders and a real main loop, the
// EVT_IMAGE_LOADED events a listener window receives.
#include "catalog/Events.h"
#include "support/TestSupport.h"
#include "workers/ExifToolProcess.h"
#include "workers/ImagePool.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/window.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using testing_support::MakeTempDir;
using testing_support::PumpEventsUntil;
using testing_support::WriteFile;

namespace {

// One queued loader request reduced to what the tests compare: its list, the edge asked for and
// the cancelled flag. operator== and operator<< let gtest compare vectors of them and print them
// on failure.
struct Req {
    int list;
    int size;
    bool cancelled;
    bool operator==(const Req& o) const { return list == o.list && size == o.size && cancelled == o.cancelled; }
};

// Prints like {list 1, 30, cancelled}, the form failed expectations show.
std::ostream& operator<<(std::ostream& os, const Req& r)
{
    return os << "{list " << r.list << ", " << r.size << (r.cancelled ? ", cancelled}" : "}");
}

// The requests queued for `name` on one loader, high list first.
std::vector<Req> RequestsFor(ImageLoader& loader, const wxString& name)
{
    // Within each list the loader's own order is kept, so a cancelled request and its renewal show
    // up side by side.
    std::vector<Req> out;
    for (int list : {ImageLoader::kHighList, ImageLoader::kNormalList})
        for (const ImageLoader::Request_& r : loader.GetRequests(list))
            if (r.fileName == name)
                out.push_back({list, r.size, r.cancelled});
    return out;
}

// A uniform image of w by h with every channel at v, so one pixel read tells which delivery was
// stored.
wxImage Solid(int w, int h, unsigned char v)
{
    wxImage image(w, h, false);
    image.SetRGB(wxRect(0, 0, w, h), v, v, v);
    return image;
}

// Scans width*height*3 bytes, the RGB data only, and is true when every byte is 255. This is how
// the placeholder answered before any load is recognised.
bool AllWhite(const wxImage& image)
{
    const unsigned char* d = image.GetData();
    const size_t n = size_t(image.GetWidth()) * image.GetHeight() * 3;
    return std::all_of(d, d + n, [](unsigned char c) { return c == 255; });
}

// A gradient, so a decoded thumbnail is never all white and can be told from the placeholder.
// ASSERT on a failed save returns only from this helper.
void MakeJpeg(const std::string& path, int w, int h)
{
    wxImage image(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetRGB(x, y, (x * 200) / w, 40, (y * 200) / h);
    ASSERT_TRUE(image.SaveFile(FromUtf8(path), wxBITMAP_TYPE_JPEG));
}

// Each test starts at a 120-pixel edge in a fresh temporary directory. TearDown deletes the
// ImagePool and ExifToolProcessPool singletons, so loaders and processes a test started do not
// carry into the next.
class ImagePoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_thumbSize = 120;
        dir = MakeTempDir("pool");
    }
    void TearDown() override
    {
        ImagePool::Delete();
        ExifToolProcessPool::Delete();
    }
    // The file need not exist: most tests feed images in by hand through OnImageLoaded.
    wxString Name(const std::string& leaf) const { return FromUtf8(dir + "/" + leaf); }

    std::string dir;
};

TEST_F(ImagePoolTest, FirstAskAnswersAWhiteSquareAndQueuesCoarseThenFull)
{
    ImagePool pool(2, false);
    const wxString name = Name("missing.jpg");
    const wxImage image = pool.GetImage(name);
    // At edge 120 the placeholder is a 120 by 120 white square, and two requests are queued: a
    // coarse 30 on list 1 and the full 120 on list 0.
    EXPECT_EQ(image.GetWidth(), 120);
    EXPECT_EQ(image.GetHeight(), 120);
    EXPECT_TRUE(AllWhite(image));

    // The first pick is the second loader; the other one gets nothing.
    ImageLoader& served = *pool.GetLoaders()[1];
    EXPECT_EQ(RequestsFor(served, name), (std::vector<Req>{{1, 30, false}, {0, 120, false}}));
    EXPECT_TRUE(RequestsFor(*pool.GetLoaders()[0], name).empty());

    // Asking again queues nothing more.
    pool.GetImage(name);
    EXPECT_EQ(RequestsFor(served, name).size(), 2u);

    // Below 60 pixels one high-priority request of the exact edge.
    g_thumbSize = 50;
    const wxString small = Name("small.jpg");
    EXPECT_EQ(pool.GetImage(small).GetWidth(), 50);
    // This second new name was queued on loader 0, after the first went to loader 1.
    EXPECT_EQ(RequestsFor(*pool.GetLoaders()[0], small), (std::vector<Req>{{1, 50, false}}));
}

TEST_F(ImagePoolTest, StoredImageIsScaledToTheCurrentEdge)
{
    struct Case {
        int w, h, edge, outW, outH;
    };
    // Each case gives the stored w and h, the current edge and the expected output. The longer
    // side goes to the edge and the other keeps the proportion: 240x160 at 120 gives 120x80
    // (160*120/240), and 1000x2 gives 120 by 0.24, held at 1.
    const Case cases[] = {
        {240, 160, 120, 120, 80},
        {160, 240, 120, 80, 120},
        {50, 50, 120, 120, 120},  // enlarged
        {120, 90, 120, 120, 90},  // already fits
        {1000, 2, 120, 120, 1},   // never scaled to nothing
    };
    ImagePool pool(1, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.edge);
        g_thumbSize = c.edge;
        const wxString name = Name(std::to_string(c.w) + "x" + std::to_string(c.h));
        // GetImage must come first to create the entry: a delivery for a name with no entry is
        // dropped, as the eviction test shows.
        pool.GetImage(name);
        pool.OnImageLoaded(name, Solid(c.w, c.h, 90), c.edge);
        const wxImage out = pool.GetImage(name);
        EXPECT_EQ(out.GetWidth(), c.outW);
        EXPECT_EQ(out.GetHeight(), c.outH);
        // The pixel value of 90 survives scaling, so the stored image was used and not the
        // placeholder.
        EXPECT_EQ(out.GetRed(0, 0), 90);
    }
}

TEST_F(ImagePoolTest, EdgeChangesRequestOnlyWhatIsMissing)
{
    ImagePool pool(1, false);
    ImageLoader& loader = *pool.GetLoaders()[0];
    const wxString name = Name("edge.jpg");
    pool.GetImage(name);
    g_thumbSize = 200;
    pool.GetImage(name);
    // Raising the edge to 200 adds a single 200 request on list 0. The coarse and 120 requests
    // already queued stay as they were.
    EXPECT_EQ(RequestsFor(loader, name), (std::vector<Req>{{1, 30, false}, {0, 120, false}, {0, 200, false}}));

    g_thumbSize = 80;
    // Nothing is stored yet, so the 80-pixel answer is drawn at the new edge with no request
    // added.
    const wxImage smaller = pool.GetImage(name);
    EXPECT_EQ(smaller.GetWidth(), 80);
    EXPECT_EQ(RequestsFor(loader, name).size(), 3u) << "a smaller edge is scaled down from what is stored";
}

TEST_F(ImagePoolTest, CancelFlagsTheOutstandingRequestAndTheNextAskRequestsAgain)
{
    ImagePool pool(1, false);
    ImageLoader& loader = *pool.GetLoaders()[0];

    const wxString fresh = Name("fresh.jpg");
    pool.GetImage(fresh);
    pool.Cancel(fresh);
    // Cancel flags the outstanding requests in place instead of removing them. The next GetImage
    // appends fresh ones after them in each list, giving four.
    EXPECT_EQ(RequestsFor(loader, fresh), (std::vector<Req>{{1, 30, true}, {0, 120, true}}));
    pool.GetImage(fresh);
    EXPECT_EQ(RequestsFor(loader, fresh),
              (std::vector<Req>{{1, 30, true}, {1, 30, false}, {0, 120, true}, {0, 120, false}}));

    // The coarse image arrived: only the full size is asked for again.
    const wxString half = Name("half.jpg");
    pool.GetImage(half);
    // The coarse delivery satisfies the 30 request, so after Cancel and a new ask only the full
    // size is renewed. That gives three entries: coarse, cancelled 120, new 120.
    pool.OnImageLoaded(half, Solid(30, 20, 10), 30);
    pool.Cancel(half);
    pool.GetImage(half);
    const std::vector<Req> got = RequestsFor(loader, half);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], (Req{0, 120, true}));
    EXPECT_EQ(got[2], (Req{0, 120, false}));

    // Nothing outstanding: Cancel leaves the queue alone.
    const wxString done = Name("done.jpg");
    pool.GetImage(done);
    pool.OnImageLoaded(done, Solid(120, 120, 10), 120);
    pool.Cancel(done);
    // The 120 delivery leaves nothing outstanding, so neither request gets the cancelled flag.
    EXPECT_EQ(RequestsFor(loader, done), (std::vector<Req>{{1, 30, false}, {0, 120, false}}));
}

TEST_F(ImagePoolTest, OldestEntryGoesWhenTheCountBoundIsPassed)
{
    ImagePool pool(1, false);
    ImageLoader& loader = *pool.GetLoaders()[0];
    const wxString first = Name("f0");
    pool.GetImage(first);
    pool.OnImageLoaded(first, Solid(120, 120, 7), 120);
    // Fills the pool to exactly kMaxEntries names, f0 first.
    for (size_t i = 1; i < ImagePool::kMaxEntries; ++i)
        pool.GetImage(Name("f" + std::to_string(i)));
    // Asking again does not renew an entry.
    pool.GetImage(first);
    ImagePool::CacheEntry entry;
    ASSERT_TRUE(pool.GetEntry(first, entry));
    EXPECT_EQ(pool.GetEntryCount(), ImagePool::kMaxEntries);

    // One name more than the bound evicts by creation order, so f0 goes even though it was asked
    // for last.
    pool.GetImage(Name("f" + std::to_string(ImagePool::kMaxEntries)));
    EXPECT_EQ(pool.GetEntryCount(), ImagePool::kMaxEntries);
    EXPECT_FALSE(pool.GetEntry(first, entry)) << "the first name made is the first to go";
    EXPECT_TRUE(pool.GetEntry(Name("f1"), entry));

    // A late delivery for the evicted name is dropped.
    pool.OnImageLoaded(first, Solid(120, 120, 7), 120);
    EXPECT_FALSE(pool.GetEntry(first, entry));

    // Asked again, it starts over with a placeholder and new requests.
    EXPECT_TRUE(AllWhite(pool.GetImage(first)));
    // Four requests: the two from its first life still in the lists, plus two new ones. Re-adding
    // f0 pushes out f1, now the oldest.
    EXPECT_EQ(RequestsFor(loader, first).size(), 4u);
    EXPECT_FALSE(pool.GetEntry(Name("f1"), entry));
}

TEST_F(ImagePoolTest, PixelMemoryIsBounded)
{
    ImagePool pool(1, false);
    // One 100x100 RGB image is 30000 bytes. The bound of 75000 holds two, so a third evicts the
    // oldest.
    const uint64_t one = 100 * 100 * 3;
    pool.SetMaxBytes(one * 5 / 2);
    const wxString a = Name("a"), b = Name("b"), c = Name("c");
    for (const wxString& n : {a, b, c})
        pool.GetImage(n);
    // loadedSize records the third argument, 120, not the image's own 100 pixels, as the check
    // below shows.
    pool.OnImageLoaded(a, Solid(100, 100, 1), 120);
    pool.OnImageLoaded(b, Solid(100, 100, 2), 120);
    ImagePool::CacheEntry entry;
    EXPECT_TRUE(pool.GetEntry(a, entry));
    pool.OnImageLoaded(c, Solid(100, 100, 3), 120);
    EXPECT_LE(pool.GetImageBytes(), one * 5 / 2);
    EXPECT_FALSE(pool.GetEntry(a, entry)) << "oldest first";
    ASSERT_TRUE(pool.GetEntry(b, entry));
    EXPECT_EQ(entry.image.GetRed(0, 0), 2);
    ASSERT_TRUE(pool.GetEntry(c, entry));
    EXPECT_EQ(entry.loadedSize, 120);

    // An image larger than the whole bound is still kept for its own cell.
    pool.SetMaxBytes(10);
    pool.OnImageLoaded(c, Solid(200, 200, 4), 240);
    EXPECT_FALSE(pool.GetEntry(b, entry));
    EXPECT_TRUE(pool.GetEntry(c, entry));
    EXPECT_EQ(pool.GetImageBytes(), uint64_t(200 * 200 * 3));
}

TEST_F(ImagePoolTest, ChangedFileStartsOverButAVanishedOneKeepsItsImage)
{
    ImagePool pool(1, false);
    ImageLoader& loader = *pool.GetLoaders()[0];
    const std::string path = dir + "/photo.jpg";
    WriteFile(path, "first");
    const wxString name = FromUtf8(path);
    pool.GetImage(name);
    pool.OnImageLoaded(name, Solid(120, 120, 50), 120);
    EXPECT_EQ(pool.GetImage(name).GetRed(0, 0), 50);

    // A new modification time alone makes the entry stale.
    struct stat st;
    // Only the modification time moves, 10 seconds back; the size stays the same. The next ask
    // gives the placeholder and two new requests, four in all.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct utimbuf times{st.st_atime, st.st_mtime - 10};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    const wxImage again = pool.GetImage(name);
    EXPECT_TRUE(AllWhite(again));
    EXPECT_EQ(RequestsFor(loader, name).size(), 4u);

    // So does a new size.
    pool.OnImageLoaded(name, Solid(120, 120, 60), 120);
    WriteFile(path, "second, longer");
    // The content grows, but utime puts the earlier time back, so only the size differs from what
    // the entry recorded.
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    EXPECT_TRUE(AllWhite(pool.GetImage(name)));

    pool.OnImageLoaded(name, Solid(120, 120, 70), 120);
    // Once the file is removed its stat fails, and the stored image with value 70 is still
    // answered.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(pool.GetImage(name).GetRed(0, 0), 70) << "a missing file never makes its entry stale";
}

TEST_F(ImagePoolTest, ListenerWindowReceivesImageLoadedWithTheFileName)
{
    ExifToolProcessPool::Instance();
    // The frame is made top window and shown, so the events pumped below have a live window tree
    // to reach the view.
    wxFrame* frame = new wxFrame(nullptr, ID_MAIN_FRAME, "thumbs");
    wxWindow* view = new wxWindow(frame, ID_THUMB_VIEW);
    wxTheApp->SetTopWindow(frame);
    frame->Show();

    std::map<wxString, int> events;
    // Counts events per file name, taken from the event's string.
    view->Bind(EVT_IMAGE_LOADED, [&](wxCommandEvent& e) { ++events[e.GetString()]; });
    ImagePool* pool = ImagePool::Instance();
    pool->AddListener(view);

    const std::string photo = dir + "/photo.jpg";
    MakeJpeg(photo, 480, 320);
    const std::string junk = dir + "/junk.jpg";
    WriteFile(junk, "not a picture");
    const wxString photoName = FromUtf8(photo), junkName = FromUtf8(junk);
    // A real photo and a file that does not decode; each is expected to produce two events.
    EXPECT_TRUE(AllWhite(pool->GetImage(photoName)));
    pool->GetImage(junkName);

    // The coarse and then the full image, one event each.
    ASSERT_TRUE(PumpEventsUntil([&] { return events[photoName] == 2 && events[junkName] == 2; }, 30000));
    ImagePool::CacheEntry entry;
    ASSERT_TRUE(pool->GetEntry(photoName, entry));
    EXPECT_EQ(entry.loadedSize, 120);
    // The entry stores a 240-wide image for the 480x320 photo at edge 120, while GetImage scales
    // it to 120x80 for display.
    EXPECT_EQ(entry.image.GetWidth(), 240);
    const wxImage shown = pool->GetImage(photoName);
    EXPECT_EQ(shown.GetWidth(), 120);
    EXPECT_EQ(shown.GetHeight(), 80);
    EXPECT_FALSE(AllWhite(shown));

    const wxImage def = ImageLoader::MakeDefaultImage();
    // A file that fails to decode is stored as the loader's default image, with loadedSize still
    // 120.
    ASSERT_TRUE(pool->GetEntry(junkName, entry));
    EXPECT_EQ(entry.image.GetWidth(), def.GetWidth());
    EXPECT_EQ(entry.image.GetHeight(), def.GetHeight());
    EXPECT_EQ(entry.loadedSize, 120);

    // A removed listener hears nothing more.
    pool->RemoveListener(view);
    const std::string other = dir + "/other.jpg";
    MakeJpeg(other, 100, 100);
    const wxString otherName = FromUtf8(other);
    pool->GetImage(otherName);
    // Waits for the entry to reach full size, then pumps 100 ms more so any event still queued
    // would arrive before checking that none was counted.
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return pool->GetEntry(otherName, entry) && entry.loadedSize == 120; }, 30000));
    testing_support::PumpEventsFor(100);
    EXPECT_EQ(events.count(otherName), 0u);

    ImagePool::Delete();
    frame->Destroy();
}

}  // namespace
