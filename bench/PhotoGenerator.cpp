/*
 * Generates an album of small gradient JPEGs and tags each one with varied EXIF, GPS, XMP and IPTC
 * metadata through exiftool. Paths depend only on the index and the count, so PhotoPaths can
 * rebuild the list that MakePhotos made without touching the disk. MakePhotos takes every random
 * value from one fixed-seed generator, in a fixed order, so with the same standard library a given
 * count always yields the same pictures and tags; reordering any draw changes the whole output. It
 * writes the images, deals each photo's tag commands into one argument file per processor, then
 * runs one exiftool per file in parallel and waits for all of them.
 */
#include "PhotoGenerator.h"

#include "BenchUtil.h"

#include <catalog/Utils.h>

#include <wx/image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// When minFocal equals maxFocal, as for the phone, every shot gets the same focal length.
struct Camera {
    const char* make;
    const char* model;
    const char* lens;
    double minFocal, maxFocal;
};

// Weighted by position: earlier cameras are picked more often, as in a real
// collection where one or two bodies take most pictures.
const Camera kCameras[] = {
    {"Canon", "Canon EOS 5D Mark IV", "EF24-105mm f/4L IS USM", 24, 105},
    {"NIKON CORPORATION", "NIKON D750", "AF-S Nikkor 24-120mm f/4G ED VR", 24, 120},
    {"SONY", "ILCE-7M3", "FE 28-70mm F3.5-5.6 OSS", 28, 70},
    {"Canon", "Canon EOS R6", "RF24-105mm F4 L IS USM", 24, 105},
    {"FUJIFILM", "X-T3", "XF18-55mmF2.8-4 R LM OIS", 18, 55},
    {"Apple", "iPhone 12", "iPhone 12 back dual wide camera 4.2mm f/1.6", 4.2, 4.2},
    {"OLYMPUS CORPORATION", "E-M10MarkII", "M.Zuiko Digital ED 14-42mm F3.5-5.6 EZ", 14, 42},
};

struct Place {
    const char* path;  // keyword path below "Places"
    double lat, lon;
};

// Each photo's position is this base point moved by 0 to 0.0999 degrees on each axis.
const Place kPlaces[] = {
    {"Places:Italy:Rome", 41.9, 12.5},   {"Places:Italy:Venice", 45.44, 12.33},
    {"Places:France:Paris", 48.86, 2.35}, {"Places:Norway:Oslo", 59.91, 10.75},
    {"Places:Spain:Seville", 37.39, -5.98}, {"Places:USA:New York", 40.71, -74.0},
    {"Places:Japan:Kyoto", 35.01, 135.77},
};

// Colon paths joined with commas; the per-photo "-sep ," makes exiftool split the joined text into
// separate keywords.
const char* const kSubjects[] = {"People:Family", "People:Friends:School", "Nature:Birds", "Nature:Flowers:Roses",
                                 "Architecture:Churches", "Food", "Events:Wedding", "Events:Birthday"};
const char* const kTitles[] = {"Morning walk", "Old town", "Harbour at dusk", "Family lunch", "Market day",
                               "Quiet street", "View from the hill", "Birthday cake"};
const double kApertures[] = {1.8, 2.8, 4, 5.6, 8, 11};
const char* const kShutters[] = {"1/30", "1/60", "1/125", "1/250", "1/500", "1/1000", "1/4000", "0.5"};
const int kIsos[] = {100, 200, 400, 800, 1600, 3200, 6400};
// "0" appears three times in eight entries, so a uniform pick gives no compensation 3/8 of the
// time.
const char* const kCompensation[] = {"0", "0", "0", "-1/3", "+1/3", "-2/3", "+1", "-1"};

// Draws that reach n or more wrap around by modulo, so the tail adds weight to the low indices;
// e.g. with n=7 a draw of 9 gives index 2.
size_t Weighted(std::mt19937& rng, size_t n)
{
    // Geometric-like: index 0 about a third of the time.
    std::geometric_distribution<size_t> g(0.35);
    return g(rng) % n;
}

// Two random bytes shift the red and green gradients. The unsigned char arithmetic wraps, e.g.
// r=250 at x=3 gives 259, stored as 3. The function throws if the file cannot be written.
void MakeImage(const std::string& path, std::mt19937& rng)
{
    wxImage image(64, 48);
    const unsigned char r = static_cast<unsigned char>(rng()), g = static_cast<unsigned char>(rng());
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            image.SetRGB(x, y, static_cast<unsigned char>(r + x * 3), static_cast<unsigned char>(g + y * 4),
                         static_cast<unsigned char>(x * y));
    if (!image.SaveFile(FromUtf8(path), wxBITMAP_TYPE_JPEG))
        throw std::runtime_error("cannot write " + path);
}

// Spreads the indexes over 13 years. For count 10000, i=5000 gives 2018 and i=9999 gives 2024. The
// max keeps a count of 0 from dividing by zero.
int YearOf(int i, int count) { return 2012 + (i * 13) / std::max(count, 1); }  // folders follow the years

// Each set of a hundred indexes shares a folder, e.g. i=1234 of 10000 gives
// album/2013/012/IMG_01234.jpg.
std::string PhotoPath(const std::string& album, int i, int count)
{
    return album + "/" + std::to_string(YearOf(i, count)) + "/" + FormatC("%03d", i / 100) + "/" +
           FormatC("IMG_%05d.jpg", i);
}

}  // namespace

// Matches what MakePhotos returns for the same album and count.
std::vector<std::string> PhotoPaths(const std::string& album, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(PhotoPath(album, i, count));
    return paths;
}

std::vector<std::string> MakePhotos(const std::string& album, int count)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    std::mt19937 rng(20240611u);
    std::vector<std::string> paths;
    // One argument file and one exiftool per processor, photos dealt in turn.
    const int tools = std::max(1, std::min(CoreCount(), count));
    std::vector<std::string> argFiles;
    std::vector<std::ofstream> outs;
    for (int t = 0; t < tools; ++t) {
        argFiles.push_back(album + ".args" + std::to_string(t));
        outs.emplace_back(argFiles.back(), std::ios::binary);
    }
    for (int i = 0; i < count; ++i) {
        // Round-robin: photo i goes to file i % tools.
        std::ofstream& args = outs[static_cast<size_t>(i % tools)];
        const int year = YearOf(i, count);
        const std::string path = PhotoPath(album, i, count);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        MakeImage(path, rng);
        paths.push_back(path);

        const Camera& cam = kCameras[Weighted(rng, std::size(kCameras))];
        const Place& place = kPlaces[Weighted(rng, std::size(kPlaces))];
        // Days stop at 28, so every month is valid; hours run from 7 to 20.
        const int month = 1 + static_cast<int>(rng() % 12), day = 1 + static_cast<int>(rng() % 28);
        const int hour = 7 + static_cast<int>(rng() % 14), minute = static_cast<int>(rng() % 60);
        const std::string date = FormatC("%04d:%02d:%02d %02d:%02d:%02d", year, month, day, hour, minute,
                                         static_cast<int>(rng() % 60));
        // The focal length moves through the lens range in hundredths, e.g. 24-105 with a draw of
        // 50 gives 64.5.
        const double focal = cam.minFocal + (cam.maxFocal - cam.minFocal) * static_cast<double>(rng() % 100) / 100.0;

        // Each photo is one block in the argument file: its options, then its path, then -execute,
        // which makes exiftool run the block as a separate command. The "#=" form writes the
        // number as given, without conversion.
        args << "-overwrite_original\n-q\n-q\n-sep\n,\n-EXIF:Make=" << cam.make << "\n-EXIF:Model=" << cam.model << "\n-EXIF:LensModel=" << cam.lens
             << "\n-EXIF:DateTimeOriginal=" << date << "\n-EXIF:CreateDate=" << date << "\n-EXIF:ModifyDate=" << date
             << "\n-EXIF:Software=Firmware 1." << (rng() % 5) << "\n-EXIF:FNumber="
             << FormatC("%g", kApertures[rng() % std::size(kApertures)])
             << "\n-EXIF:ExposureTime=" << kShutters[Weighted(rng, std::size(kShutters))]
             << "\n-EXIF:ISO=" << kIsos[Weighted(rng, std::size(kIsos))]
             << "\n-EXIF:ExposureCompensation=" << kCompensation[rng() % std::size(kCompensation)]
             << "\n-EXIF:ExposureProgram#=" << (1 + rng() % 4) << "\n-EXIF:MeteringMode#=" << (rng() % 2 ? 5 : 2)
             << "\n-EXIF:Flash#=" << (rng() % 5 ? 16 : 9) << "\n-EXIF:FocalLength=" << FormatC("%.1f", focal)
             << "\n-EXIF:XPAuthor=Photographer " << (rng() % 3)
             << "\n-EXIF:Copyright=(c) " << year << " Photographer\n";
        // About one picture in six has no position, one in four no title.
        if (rng() % 6) {
            const double lat = place.lat + static_cast<double>(rng() % 1000) / 10000.0;
            const double lon = place.lon + static_cast<double>(rng() % 1000) / 10000.0;
            // The coordinates are written as absolute values with a hemisphere letter, e.g. a
            // Seville longitude of -5.93 becomes 5.93000 W.
            args << "-GPSLatitude=" << FormatC("%.5f", std::abs(lat)) << "\n-GPSLatitudeRef=" << (lat < 0 ? "S" : "N")
                 << "\n-GPSLongitude=" << FormatC("%.5f", std::abs(lon)) << "\n-GPSLongitudeRef=" << (lon < 0 ? "W" : "E")
                 << "\n";
        }
        if (rng() % 4)
            args << "-EXIF:XPTitle=" << kTitles[rng() % std::size(kTitles)] << " " << (i % 50) << "\n";
        std::string keywords = place.path;
        // Zero to two extra subjects; the same subject can be picked twice.
        const int extra = static_cast<int>(rng() % 3);
        for (int k = 0; k < extra; ++k)
            keywords += std::string(",") + kSubjects[Weighted(rng, std::size(kSubjects))];
        args << "-XMP:Subject=" << keywords << "\n-IPTC:Keywords=" << keywords << "\n";
        args << path << "\n-execute\n";
    }
    for (std::ofstream& out : outs)
        out.close();
    std::vector<pid_t> pids;
    for (const std::string& file : argFiles) {
        const char* argv[] = {"exiftool", "-@", file.c_str(), nullptr};
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Discards exiftool's standard output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // A process that fails to start is simply left out; the size check below catches it.
        if (posix_spawnp(&pid, "exiftool", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0)
            pids.push_back(pid);
        posix_spawn_file_actions_destroy(&actions);
    }
    bool ok = pids.size() == argFiles.size();
    for (pid_t pid : pids) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Every process is waited for even after a failure; all of them must exit normally with
        // status 0.
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The argument files are removed before any throw, so a failure leaves none behind.
    for (const std::string& file : argFiles)
        std::remove(file.c_str());
    if (!ok)
        throw std::runtime_error("exiftool tagging failed");
    return paths;
}

}  // namespace bench
