#include "ImageLoader.h"

#include "ExifToolProcess.h"
#include "ImagePool.h"

#include "catalog/Database.h"
#include "catalog/Utils.h"
#include "resources/Resources.h"

#include <wx/buffer.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <exception>

namespace {

void SetMaxSize(wxImage& image, int size)
{
    const wxString max = FormatCw(FormatC("%d", 2 * size));
    image.SetOption(wxIMAGE_OPTION_MAX_WIDTH, max);
    image.SetOption(wxIMAGE_OPTION_MAX_HEIGHT, max);
}

// The preview that exiftool extracts from the file, decoded; invalid when
// there is none or it cannot be decoded.
wxImage LoadPreview(const wxString& fileName, int size)
{
    try {
        ExifToolProcessPoolLocker locker;
        std::shared_ptr<ExifToolProcess> process = locker.Get();
        if (!process)
            return wxImage();
        ExifToolProcess::Impl& impl = process->GetImpl();
        if (!impl.Execute("-b\n-PreviewImage", fileName))
            return wxImage();
        wxMemoryBuffer buffer(ImageLoader::kPreviewReserve);
        // Ends at the reply's end line, or at end of stream or time-out when
        // exiftool fails: never waits for data that does not come.
        const int length = impl.ReadBinary(buffer);
        impl.EndCommand();
        if (length <= 0)
            return wxImage();
        wxImage image;
        SetMaxSize(image, size);
        wxMemoryInputStream stream(buffer.GetData(), static_cast<size_t>(length));
        if (image.LoadFile(stream, wxBITMAP_TYPE_ANY))
            return image;
    } catch (const std::exception& e) {
        // exiftool cannot be started: the file gets the placeholder, and the
        // loader thread goes on.
        wxLogDebug("%s: %s", "ImageLoader::LoadNext", FromUtf8(e.what()));
    }
    return wxImage();
}

}  // namespace

ImageLoader::Request_::Request_(const wxString& fileName_, int size_)
    : fileName(fileName_), size(size_), cancelled(false)
{
}

ImageLoader::Request_::~Request_() = default;

std::shared_ptr<ImageLoader> ImageLoader::Create(ImagePool* pool, Callback callback)
{
    return std::shared_ptr<ImageLoader>(new ImageLoader(pool, callback ? callback : &ImagePool::ImageLoadedCallback));
}

ImageLoader::ImageLoader(ImagePool* pool_, Callback callback_)
    : wxThread(wxTHREAD_JOINABLE), pool(pool_), callback(callback_), pending(0, 0), defaultImage(MakeDefaultImage())
{
}

ImageLoader::~ImageLoader()
{
    wxLogDebug("%s %lu", "ImageLoader::~ImageLoader", static_cast<unsigned long>(GetId()));
    if (DbPool::Exists())
        DbPool::Instance()->Release(GetId());
}

wxImage ImageLoader::MakeDefaultImage()
{
    wxImage image;
    const Resource res = FindResource("IDR_UNKNOWN_IMAGE");
    if (res.IsValid()) {
        wxLogNull noLog;
        wxMemoryInputStream stream(res.data, res.size);
        image.LoadFile(stream, wxBITMAP_TYPE_PNG);
    }
    if (!image.IsOk()) {
        // No PNG handler registered: a plain grey square still marks the cell.
        image.Create(128, 128, false);
        image.SetRGB(wxRect(0, 0, 128, 128), 224, 224, 224);
    }
    return image;
}

void ImageLoader::AddRequest(const wxString& fileName, int list, int size)
{
    {
        wxMutexLocker lock(listMutex[list]);
        requests[list].emplace_back(fileName, size);
    }
    pending.Post();
}

void ImageLoader::CancelRequest(const wxString& fileName)
{
    for (int list : {kHighList, kNormalList}) {
        wxMutexLocker lock(listMutex[list]);
        for (Request_& r : requests[list])
            if (r.fileName == fileName)
                r.cancelled = true;
    }
}

std::vector<ImageLoader::Request_> ImageLoader::GetRequests(int list)
{
    wxMutexLocker lock(listMutex[list]);
    return std::vector<Request_>(requests[list].begin(), requests[list].end());
}

wxThread::ExitCode ImageLoader::Entry()
{
    wxLogDebug("%s %lu", "ImageLoader::Entry", static_cast<unsigned long>(GetId()));
    while (!TestDestroy()) {
        if (pending.WaitTimeout(100) == wxSEMA_TIMEOUT)
            continue;
        if (!LoadNext(kHighList))
            LoadNext(kNormalList);
    }
    wxLogDebug("thread quits %s:%d", "ImageLoader::Entry", __LINE__);
    return 0;
}

bool ImageLoader::LoadNext(int list)
{
    Request_ request;
    {
        wxMutexLocker lock(listMutex[list]);
        if (!requests[list].empty()) {
            request = requests[list].front();
            requests[list].pop_front();
        }
    }
    if (request.fileName.empty())
        return false;
    if (request.cancelled)
        return true;
    const wxImage image = Load(request.fileName, request.size);
    callback(pool, request.fileName, image.IsOk() ? image : defaultImage, request.size);
    return true;
}

wxImage ImageLoader::Load(const wxString& fileName, int size)
{
    wxLogNull noLog;
    wxImage image;
    SetMaxSize(image, size);
    if (image.LoadFile(fileName, wxBITMAP_TYPE_ANY))
        return image;
    return LoadPreview(fileName, size);
}
