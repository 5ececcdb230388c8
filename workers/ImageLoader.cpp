#include "ImageLoader.h"

#include "ExifToolProcess.h"
#include "ImagePool.h"

#include "catalog/Database.h"
#include "catalog/Utils.h"
#include "resources/Resources.h"

#include <wx/buffer.h>
#include <wx/ffile.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

namespace {

void SetMaxSize(wxImage& image, int size)
{
    const wxString max = FormatCw(FormatC("%d", 2 * size));
    image.SetOption(wxIMAGE_OPTION_MAX_WIDTH, max);
    image.SetOption(wxIMAGE_OPTION_MAX_HEIGHT, max);
}

uint32_t ReadUnsigned(const unsigned char* p, int bytes, bool bigEndian)
{
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k)
        v |= static_cast<uint32_t>(p[bigEndian ? k : bytes - 1 - k]) << (8 * (bytes - 1 - k));
    return v;
}

// Reads `n` bytes at `offset` of a TIFF structure; false when they are not
// all there.
using ReadAt = std::function<bool(uint64_t offset, size_t n, unsigned char* into)>;

// The Orientation tag (1 to 8) of the first directory of a TIFF structure: a
// TIFF file, or the EXIF block of a JPEG or PNG; 1 when it has none.
int OrientationOfTiff(const ReadAt& read)
{
    unsigned char head[8];
    if (!read(0, 8, head) || (head[0] != 'I' && head[0] != 'M') || head[1] != head[0])
        return 1;
    const bool big = head[0] == 'M';
    if (ReadUnsigned(&head[2], 2, big) != 42)
        return 1;
    const uint32_t ifd = ReadUnsigned(&head[4], 4, big);
    unsigned char count[2];
    if (!read(ifd, 2, count))
        return 1;
    const uint32_t entries = ReadUnsigned(count, 2, big);
    for (uint32_t k = 0; k < entries; ++k) {
        unsigned char entry[12];
        if (!read(uint64_t(ifd) + 2 + uint64_t(12) * k, 12, entry))
            break;
        if (ReadUnsigned(&entry[0], 2, big) != 0x0112 || ReadUnsigned(&entry[2], 2, big) != 3)
            continue;
        const uint32_t value = ReadUnsigned(&entry[8], 2, big);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

int OrientationOfBlock(const std::vector<unsigned char>& block)
{
    return OrientationOfTiff([&](uint64_t offset, size_t n, unsigned char* into) {
        if (offset > block.size() || n > block.size() - offset)
            return false;
        std::memcpy(into, block.data() + offset, n);
        return true;
    });
}

// The directory of the TIFF file itself, read in place: the file may be large.
int TiffOrientation(wxFFile& file)
{
    return OrientationOfTiff([&](uint64_t offset, size_t n, unsigned char* into) {
        return file.Seek(static_cast<wxFileOffset>(offset)) && file.Read(into, n) == n;
    });
}

// The EXIF block of a JPEG: its APP1 segment before the image data.
int JpegOrientation(wxFFile& file)
{
    unsigned char head[4];
    if (file.Read(head, 2) != 2 || head[0] != 0xFF || head[1] != 0xD8)
        return 1;
    while (file.Read(head, 4) == 4 && head[0] == 0xFF) {
        const unsigned marker = head[1];
        const uint32_t length = ReadUnsigned(&head[2], 2, true);
        // Start of scan or end of image: no EXIF block comes after.
        if (marker == 0xDA || marker == 0xD9 || length < 2)
            return 1;
        if (marker == 0xE1 && length >= 16) {
            std::vector<unsigned char> body(length - 2);
            if (file.Read(body.data(), body.size()) != body.size())
                return 1;
            if (std::memcmp(body.data(), "Exif\0\0", 6) == 0)
                return OrientationOfBlock(std::vector<unsigned char>(body.begin() + 6, body.end()));
            continue;
        }
        if (!file.Seek(length - 2, wxFromCurrent))
            return 1;
    }
    return 1;
}

// The EXIF block of a PNG: its eXIf chunk, wherever it lies.
int PngOrientation(wxFFile& file)
{
    unsigned char head[8];
    if (file.Read(head, 8) != 8 || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0)
        return 1;
    while (file.Read(head, 8) == 8) {
        const uint32_t length = ReadUnsigned(head, 4, true);
        if (std::memcmp(&head[4], "IEND", 4) == 0)
            return 1;
        if (std::memcmp(&head[4], "eXIf", 4) == 0) {
            if (length > (1u << 24))
                return 1;
            std::vector<unsigned char> body(length);
            return file.Read(body.data(), length) == length ? OrientationOfBlock(body) : 1;
        }
        // The chunk's data and its check sum.
        if (!file.Seek(wxFileOffset(length) + 4, wxFromCurrent))
            return 1;
    }
    return 1;
}

// The Orientation the file's own EXIF gives, for the formats that hold one
// and that the toolkit decodes.
int FileOrientation(const wxString& fileName, wxBitmapType type)
{
    if (type != wxBITMAP_TYPE_JPEG && type != wxBITMAP_TYPE_TIFF && type != wxBITMAP_TYPE_PNG)
        return 1;
    wxFFile file(fileName, "rb");
    if (!file.IsOpened())
        return 1;
    if (type == wxBITMAP_TYPE_JPEG)
        return JpegOrientation(file);
    return type == wxBITMAP_TYPE_TIFF ? TiffOrientation(file) : PngOrientation(file);
}

// Turns the decoded pixels the way the camera meant them to be seen.
void ApplyOrientation(wxImage& image, int orientation)
{
    switch (orientation) {
    case 2:
        image = image.Mirror(true);
        break;
    case 3:
        image = image.Rotate180();
        break;
    case 4:
        image = image.Mirror(false);
        break;
    case 5:
        image = image.Rotate90(true).Mirror(true);
        break;
    case 6:
        image = image.Rotate90(true);
        break;
    case 7:
        image = image.Rotate90(false).Mirror(true);
        break;
    case 8:
        image = image.Rotate90(false);
        break;
    default:
        break;
    }
}

// What is left to do after the toolkit's TIFF reader: libtiff's RGBA reader
// mirrors and flips as the tag says but never swaps rows for columns, so 2 to
// 4 come out upright and 5 to 8 still need the swap, which after their flips
// is a transpose (5) or a transverse (7).
int TiffRemainder(int orientation)
{
    static const int remainder[9] = {1, 1, 1, 1, 1, 5, 7, 5, 7};
    return orientation >= 1 && orientation <= 8 ? remainder[orientation] : 1;
}

// The file's Orientation as exiftool reads it, for the preview it extracted:
// the preview keeps the sensor's layout whatever its own tags say. 1 when
// exiftool gives none.
int ExifToolOrientation(ExifToolProcess::Impl& impl, const wxString& fileName)
{
    if (!impl.Execute("-n\n-s3\n-Orientation", fileName))
        return 1;
    wxString line;
    bool done = false;
    long value = 1;
    if (impl.ReadLine(line, done) && !done) {
        if (!line.ToLong(&value) || value < 1 || value > 8)
            value = 1;
        impl.WaitReady();
    }
    impl.EndCommand();
    return static_cast<int>(value);
}

// The preview that exiftool extracts from the file, decoded and turned as the
// file says; invalid when there is none or it cannot be decoded.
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
        if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY))
            return wxImage();
        ApplyOrientation(image, ExifToolOrientation(impl, fileName));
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
    if (image.LoadFile(fileName, wxBITMAP_TYPE_ANY)) {
        // From the file's own EXIF: the catalog keeps no Orientation, and the
        // file is what the pixels came with.
        const wxBitmapType type = image.GetType();
        const int orientation = FileOrientation(fileName, type);
        ApplyOrientation(image, type == wxBITMAP_TYPE_TIFF ? TiffRemainder(orientation) : orientation);
        return image;
    }
    return LoadPreview(fileName, size);
}
