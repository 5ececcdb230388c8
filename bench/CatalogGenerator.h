#pragma once
// Fills the open catalog with generated photos directly in SQL, for the
// query benchmark.

#include <cstdint>

namespace bench {

struct GeneratedCatalog {
    int64_t albumId = 0;
    int64_t firstFolderId = 0;  // a leaf folder of 100 files, the same in every size
    int64_t files = 0;
    int64_t properties = 0;
};

// `files` photos, 100 to a leaf folder, ten leaf folders to a set folder,
// about 50 FileProperty rows each; one transaction. The first leaf folder
// holds the same files whatever `files` is.
GeneratedCatalog GenerateCatalog(int files);

}  // namespace bench
