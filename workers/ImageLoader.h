#pragma once
// A thread that decodes thumbnails for the thumbnail cache: requests on a
// high-priority and a normal list, each decoded with the toolkit's image
// handlers at about twice the wanted edge, else from the preview image that
// exiftool finds in the file, else as the built-in placeholder. Decoded
// pictures are turned as the file's EXIF Orientation says.

#include <wx/image.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <list>
#include <memory>
#include <vector>

class ImagePool;

class ImageLoader : public wxThread {
public:
    // Runs on the loader's thread; the image belongs to the loader, so the
    // receiver keeps a deep copy only.
    using Callback = void (*)(ImagePool* pool, const wxString& fileName, const wxImage& image, int size);

    class Request_ {
    public:
        Request_(const wxString& fileName = wxString(), int size = 0);
        virtual ~Request_();

        wxString fileName;
        int size;
        bool cancelled;
    };

    static constexpr int kHighList = 1;
    static constexpr int kNormalList = 0;
    static constexpr size_t kPreviewReserve = 20971520;

    // The thread is neither created nor run. Without a callback the loader
    // delivers to ImagePool::ImageLoadedCallback.
    static std::shared_ptr<ImageLoader> Create(ImagePool* pool, Callback callback = nullptr);
    ~ImageLoader() override;

    void AddRequest(const wxString& fileName, int list, int size);
    // Flags every queued request for the file; they are dropped when taken.
    void CancelRequest(const wxString& fileName);
    // Serves the front request of the list; false when there was none.
    bool LoadNext(int list);

    // Copies of the queued requests of one list, front first.
    std::vector<Request_> GetRequests(int list);

    // Decodes the file for the edge `size`, upright; an invalid image when
    // neither the file nor its preview can be decoded.
    static wxImage Load(const wxString& fileName, int size);
    // The placeholder for files that cannot be decoded.
    static wxImage MakeDefaultImage();

protected:
    ExitCode Entry() override;

private:
    ImageLoader(ImagePool* pool, Callback callback);

    ImagePool* pool;
    Callback callback;
    std::list<Request_> requests[2];
    wxMutex listMutex[2];
    wxSemaphore pending;
    wxImage defaultImage;  // used by this loader alone
};
