/*
 * Shared between the main thread and the loader threads, guarded by one mutex. GetImage makes an
 * entry holding a 1 x 1 placeholder, gives it a loader in turn and queues requests. The loader
 * calls back through ImageLoadedCallback into OnImageLoaded, which stores a copy, evicts the
 * oldest names while over the byte bound and posts to each listener. imageBytes stays the sum of
 * ImageBytes over the stored images because every make, replace and erase adjusts it.
 */
#include "ImagePool.h"

#include "catalog/Events.h"

#include <wx/log.h>

#include <sys/stat.h>

int g_thumbSize = 120;

namespace {

// Size and modification time (whole seconds) of the file; false when there is
// nothing at the path.
bool StatFile(const wxString& name, uint64_t& size, int64_t& seconds)
{
    struct stat st;
    if (stat(ToUtf8(name).c_str(), &st) != 0)
        return false;
    size = static_cast<uint64_t>(st.st_size);
    // Whole seconds only, so a same-size rewrite within one second compares equal in IsStale.
    seconds = static_cast<int64_t>(st.st_mtime);
    return true;
}

uint64_t ImageBytes(const wxImage& image)
{
    if (!image.IsOk())
        return 0;
    const uint64_t pixels = uint64_t(image.GetWidth()) * uint64_t(image.GetHeight());
    // For example, 120 x 80 without alpha is 9600 pixels times 3, or 28800 bytes; with alpha it is
    // 38400.
    return pixels * (image.HasAlpha() ? 4 : 3);
}

wxImage MakePlaceholder()
{
    wxImage image(1, 1, false);
    image.SetRGB(0, 0, 255, 255, 255);
    return image;
}

}  // namespace

bool ImagePool::CacheEntry::IsStale(const CacheEntry& entry, const wxString& name)
{
    uint64_t size = 0;
    int64_t seconds = 0;
    // A file missing now is not stale, so its entry keeps what it holds.
    if (!StatFile(name, size, seconds))
        return false;
    return size != entry.fileSize || seconds != entry.modifiedTicks;
}

ImagePool::ImagePool(int loaderCount, bool runLoaders) : loadersRunning(runLoaders)
{
    int n = loaderCount > 0 ? loaderCount : AllowedProcessorCount();
    if (n < 1)
        n = 1;
    for (int i = 0; i < n; ++i) {
        std::shared_ptr<ImageLoader> loader = ImageLoader::Create(this);
        if (runLoaders) {
            // Qualified because ImageLoader's static Create hides the thread's own Create.
            loader->wxThread::Create();
            loader->Run();
        }
        loaders.push_back(loader);
    }
}

ImagePool::~ImagePool()
{
    // Only started threads are deleted; each blocks until Entry returns, so no callback reaches a
    // pool being cleared.
    if (loadersRunning)
        for (const std::shared_ptr<ImageLoader>& loader : loaders)
            loader->Delete(nullptr, wxTHREAD_WAIT_BLOCK);
    accessQueue.clear();
    cache.clear();
    loaders.clear();
    listeners.clear();
}

wxImage ImagePool::GetImage(const wxString& name)
{
    // Read once, so one call scales and requests with a single edge.
    const int T = g_thumbSize;
    wxImage copy;
    {
        wxMutexLocker lock(mutex);
        auto it = cache.find(name);
        if (it != cache.end() && CacheEntry::IsStale(it->second, name)) {
            EraseEntry(name);
            it = cache.end();
        }
        if (it == cache.end()) {
            accessQueue.push_back(name);
            if (accessQueue.size() > kMaxEntries) {
                const wxString oldest = accessQueue.front();
                accessQueue.pop_front();
                EraseEntry(oldest);
            }
            CacheEntry entry;
            entry.loader = PickLoader();
            entry.image = MakePlaceholder();
            // The result is ignored: a missing file leaves both fields at 0.
            StatFile(name, entry.fileSize, entry.modifiedTicks);
            imageBytes += ImageBytes(entry.image);
            it = cache.emplace(name, entry).first;
        }
        CacheEntry& entry = it->second;
        copy = entry.image.Copy();

        // Queued under the lock: a loader may evict entries meanwhile.
        if (entry.loader) {
            // With T 120, the first call queues 30 on the high list and 120 on the normal one, and
            // later calls queue nothing. With T 50, only 50 is queued, on the high list. If T then
            // grows to 200 after 120, only 200 is queued, on the normal list.
            if (T >= 60) {
                if (entry.requestedSize == 0) {
                    entry.loader->AddRequest(name, ImageLoader::kHighList, 30);
                    entry.requestedSize = 30;
                }
                if (entry.requestedSize < T) {
                    entry.loader->AddRequest(name, ImageLoader::kNormalList, T);
                    entry.requestedSize = T;
                }
            } else if (entry.requestedSize < T) {
                entry.loader->AddRequest(name, ImageLoader::kHighList, T);
                entry.requestedSize = T;
            }
        }
    }

    const int w = copy.GetWidth();
    const int h = copy.GetHeight();
    const int m = w >= h ? w : h;
    // With 240 x 160 and T 120, f is 0.5, giving 120 x 80. With 1000 x 1, f is 0.12 and the height
    // rounds to 0, so it is clamped to 1.
    if (m != T && m > 0) {
        const float f = static_cast<float>(T) / static_cast<float>(m);
        // A very thin image keeps at least one pixel across.
        int sw = static_cast<int>(w * f + 0.5f);
        int sh = static_cast<int>(h * f + 0.5f);
        if (sw < 1)
            sw = 1;
        if (sh < 1)
            sh = 1;
        copy.Rescale(sw, sh, wxIMAGE_QUALITY_NORMAL);
    }
    return copy;
}

void ImagePool::Cancel(const wxString& name)
{
    wxMutexLocker lock(mutex);
    auto it = cache.find(name);
    if (it == cache.end())
        return;
    CacheEntry& entry = it->second;
    // Nothing is outstanding when the loaded size equals the requested one.
    if (entry.loadedSize == entry.requestedSize)
        return;
    if (entry.loader)
        entry.loader->CancelRequest(name);
    // Lowered so that the next GetImage queues the edge again.
    entry.requestedSize = entry.loadedSize;
}

void ImagePool::AddListener(wxEvtHandler* handler)
{
    wxMutexLocker lock(mutex);
    listeners.insert(handler);
}

void ImagePool::RemoveListener(wxEvtHandler* handler)
{
    wxMutexLocker lock(mutex);
    listeners.erase(handler);
}

void ImagePool::ImageLoadedCallback(ImagePool* pool, const wxString& fileName, const wxImage& image, int size)
{
    pool->OnImageLoaded(fileName, image, size);
}

void ImagePool::OnImageLoaded(const wxString& fileName, const wxImage& image, int size)
{
    wxMutexLocker lock(mutex);
    auto it = cache.find(fileName);
    if (it == cache.end())
        return;
    CacheEntry& entry = it->second;
    imageBytes -= ImageBytes(entry.image);
    entry.image = image.Copy();
    imageBytes += ImageBytes(entry.image);
    entry.loadedSize = size;
    // Oldest entries go first; the one just stored stays.
    while (imageBytes > maxBytes && !accessQueue.empty() && accessQueue.front() != fileName) {
        const wxString oldest = accessQueue.front();
        accessQueue.pop_front();
        EraseEntry(oldest);
    }
    for (wxEvtHandler* handler : listeners) {
        wxCommandEvent* event = new wxCommandEvent(EVT_IMAGE_LOADED, 0);
        // Cloned so the string posted to another thread shares no buffer with the caller's.
        event->SetString(fileName.Clone());
        wxQueueEvent(handler, event);
    }
}

std::shared_ptr<ImageLoader> ImagePool::PickLoader()
{
    if (loaders.empty())
        return std::shared_ptr<ImageLoader>();
    // The index moves before use, so with 4 loaders the picks run 1, 2, 3, 0.
    nextLoader = (nextLoader + 1) % loaders.size();
    return loaders[nextLoader];
}

// The caller holds the mutex.
void ImagePool::EraseEntry(const wxString& name)
{
    auto it = cache.find(name);
    if (it == cache.end())
        return;
    imageBytes -= ImageBytes(it->second.image);
    cache.erase(it);
}

void ImagePool::SetMaxBytes(uint64_t bytes)
{
    wxMutexLocker lock(mutex);
    maxBytes = bytes;
}

uint64_t ImagePool::GetImageBytes()
{
    wxMutexLocker lock(mutex);
    return imageBytes;
}

bool ImagePool::GetEntry(const wxString& name, CacheEntry& out)
{
    wxMutexLocker lock(mutex);
    auto it = cache.find(name);
    if (it == cache.end())
        return false;
    out = it->second;
    // The plain assignment above shares pixels; the deep copy makes the caller's image
    // independent.
    out.image = it->second.image.Copy();
    return true;
}

size_t ImagePool::GetEntryCount()
{
    wxMutexLocker lock(mutex);
    return cache.size();
}
