#pragma once
// Makes small JPEGs with realistic camera metadata for the ingest benchmark.

#include <string>
#include <vector>

namespace bench {

// Writes `count` JPEGs under `album`, 100 to a sub-folder, and tags them with
// one exiftool batch (an argument file) per processor. Returns their full
// paths; throws std::runtime_error when an image or a batch fails.
std::vector<std::string> MakePhotos(const std::string& album, int count);
// The paths MakePhotos gives for the same album and count.
std::vector<std::string> PhotoPaths(const std::string& album, int count);

}  // namespace bench
