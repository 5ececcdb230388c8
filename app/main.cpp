// Vistrel's entry point. The main window is not built yet: the program opens
// the catalog, reports where it is, and exits.
#include "Startup.h"

#include <catalog/Paths.h>
#include <catalog/Utils.h>

#include <wx/init.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fprintf(stderr, "Failed to initialise wxWidgets\n");
        return 1;
    }
    try {
        OpenCatalog();
        std::printf("Vistrel: catalog ready at %s\n", ToUtf8(GetCatalogFileName()).c_str());
        std::printf("Vistrel: the main window is not built yet; nothing more to show.\n");
        CloseCatalog();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Vistrel: %s\n", e.what());
        return 1;
    }
    return 0;
}
