#pragma once
// The process-wide thumbnail cache behind the thumbnail view. GetImage answers
// at once with what the cache holds (a white placeholder at first), scaled to
// the current edge, and queues what is missing to a loader thread; a delivered
// image is stored and announced with EVT_IMAGE_LOADED (string: the file name)
// to every listener.
//
// The toolkit's images share their pixels through a reference count that is
// not atomic: an image crosses threads only as a deep copy taken under the
// cache's mutex.

#include "ImageLoader.h"

#include "catalog/Utils.h"

#include <wx/event.h>
#include <wx/image.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The thumbnail edge in pixels, set by the view (main thread only).
extern int g_thumbSize;

class ImagePool : public Singleton<ImagePool> {
public:
    struct CacheEntry {
        wxImage image;          // 1 x 1 white until a loader delivers
        int loadedSize = 0;     // edge the stored image was requested for
        int requestedSize = 0;  // largest edge requested so far
        std::shared_ptr<ImageLoader> loader;
        uint64_t fileSize = 0;      // when the entry was made; 0 for a missing file
        int64_t modifiedTicks = 0;  // seconds since 1970, likewise

        // The file exists and its size or modification time differs.
        static bool IsStale(const CacheEntry& entry, const wxString& name);
    };

    static constexpr size_t kMaxEntries = 3000;
    // Bound of the pixel memory held, so that large edges cannot exhaust memory.
    static constexpr uint64_t kDefaultMaxBytes = uint64_t(1) << 30;

    // One loader per processor unless loaderCount is given; runLoaders false
    // leaves their threads unstarted (the requests then stay queued).
    explicit ImagePool(int loaderCount = 0, bool runLoaders = true);
    ~ImagePool() override;

    // Main thread only.
    wxImage GetImage(const wxString& name);
    void Cancel(const wxString& name);
    void AddListener(wxEvtHandler* handler);
    void RemoveListener(wxEvtHandler* handler);

    static void ImageLoadedCallback(ImagePool* pool, const wxString& fileName, const wxImage& image, int size);
    // Loader thread: stores a copy of the image when the file still has an entry.
    void OnImageLoaded(const wxString& fileName, const wxImage& image, int size);
    std::shared_ptr<ImageLoader> PickLoader();

    void SetMaxBytes(uint64_t bytes);
    uint64_t GetImageBytes();
    // A copy of the entry (its image deep-copied); false when there is none.
    bool GetEntry(const wxString& name, CacheEntry& out);
    size_t GetEntryCount();
    const std::vector<std::shared_ptr<ImageLoader>>& GetLoaders() const { return loaders; }

private:
    void EraseEntry(const wxString& name);

    std::set<wxEvtHandler*> listeners;
    std::vector<std::shared_ptr<ImageLoader>> loaders;
    bool loadersRunning;
    size_t nextLoader = 0;
    std::map<wxString, CacheEntry> cache;
    std::deque<wxString> accessQueue;  // one name per entry made, oldest first
    uint64_t imageBytes = 0;
    uint64_t maxBytes = kDefaultMaxBytes;
    wxMutex mutex;
};
