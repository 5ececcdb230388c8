/*
 * Keeps the set of supported extensions that IsSupportedExtension answers from. The set is rebuilt
 * under one mutex from the configured pattern list whenever nothing has been built yet or the
 * stored changed flag is set. Each pattern contributes the lower-cased text after its last dot,
 * and the lower-cased extension asked for is looked up in that set.
 */
#include "Extensions.h"

#include "Folder.h"
#include "Settings.h"

#include <wx/tokenzr.h>

#include <mutex>
#include <set>

const char* const KEY_EXTENSIONS_EXTS = "/preferences/extensions/exts";
const char* const KEY_EXTENSIONS_CHANGED = "/preferences/extensions/changed";
const char* const DEFAULT_EXTENSIONS =
    "*.3FR;*.ARW;*.BMP;*.CR2;*.CRW;*.DCR;*.ERF;*.FFF;*.GIF;*.J2K;*.JNG;*.JPEG;*.JPF;*.JPG;*.JPM;*.JPX;*.K25;"
    "*.KDC;*.MEF;*.MNG;*.MRW;*.NEF;*.NRW;*.ORF;*.PBM;*.PCT;*.PEF;*.PGM;*.PICT;*.PMP;*.PNG;*.PPM;*.PSD;*.RAF;"
    "*.RAW;*.RAW;*.RW2;*.RWL;*.SR2;*.SRF;*.SRW;*.TIF;*.TIFF;*.X3F";

namespace {

std::mutex g_mutex;
std::set<wxString> g_extensions;
bool g_built = false;

}  // namespace

bool IsSupportedExtension(const wxString& ext)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    {
        // Flag, reset and list in one settings access: a list saved by the
        // File Types page (list and flag in one access too) is never lost.
        ConfigAccess config;
        // A missing flag reads as set, so settings without it still cause a rebuild, and the flag
        // is then written back cleared.
        if (!g_built || config->ReadBool(KEY_EXTENSIONS_CHANGED, true)) {
            config->Write(KEY_EXTENSIONS_CHANGED, false);
            config.MarkWritten();
            g_extensions.clear();
            const wxString patterns = config->Read(KEY_EXTENSIONS_EXTS, wxString(DEFAULT_EXTENSIONS));
            wxStringTokenizer tokens(patterns, ";", wxTOKEN_RET_EMPTY_ALL);
            while (tokens.HasMoreTokens()) {
                const wxString piece = tokens.GetNextToken();
                // Example: "*.JPG" gives "jpg"; a piece with no dot, such as an empty one between
                // two semicolons, adds nothing.
                const size_t dot = piece.rfind('.');
                if (dot != wxString::npos)
                    g_extensions.insert(piece.substr(dot + 1).Lower());
            }
            g_built = true;
        }
    }
    return g_extensions.count(ext.Lower()) > 0;
}

bool Folder::IsSupportedExtension(const wxString& ext) { return ::IsSupportedExtension(ext); }
