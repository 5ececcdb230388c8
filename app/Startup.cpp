#include "Startup.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <stdexcept>

#include <catalog/Database.h>
#include <catalog/Extensions.h>
#include <catalog/Paths.h>
#include <catalog/Settings.h>
#include <catalog/Utils.h>
#include <editing/PropertyPool.h>
#include <metadata/PicasaFaces.h>
#include <query/Hawk.h>
#include <workers/ExifToolProcess.h>
#include <workers/ImagePool.h>
#include <workers/MetaReader.h>
#include <workers/MetaWriter.h>

namespace {
// Whether the schema step made the work tables that the exit drops.
bool g_catalogOpen = false;

void OpenCatalogFile()
{
    CppSQLite3DB& db = DbPool::Instance()->GetDb();
    db.execDML("pragma synchronous=off");
    // Commits append to the write-ahead log instead of creating and deleting a
    // journal: readers and the writer share one write lock, so commits are the
    // catalog's bottleneck. The pragma answers the mode in force.
    db.execQuery("pragma journal_mode=wal;");
    // The connections share one page cache: 16 MiB keeps the work tables and
    // the field ranges a query at the root reads (the default is 2 MiB).
    db.execDML("pragma cache_size=-16384;");
    // A checkpoint every 40 MiB of log instead of 4: the index pages a run of
    // commits shares are copied into the catalog once, not at every checkpoint.
    db.execQuery("pragma wal_autocheckpoint=10000;");
    InitDatabase();
}
}  // namespace

void OpenCatalog()
{
    try {
        OpenCatalogFile();
    } catch (const CppSQLite3Exception& e) {
        if ((e.errorCode() & 0xff) == SQLITE_BUSY) {
            // Still locked after the busy timeout: a backup or sync tool, a
            // database browser, or another copy of the program holds it.
            // Closed at once: the exit's clean-up would wait for the lock again.
            DbPool::Delete();
            throw std::runtime_error(ToUtf8(wxString::Format(
                _("The catalog '%s' is locked by another program. Close that program, then start Vistrel again."),
                GetCatalogFileName())));
        }
        // SQLite's reason alone ("file is not a database") does not say
        // which file; its code is no word of the user's.
        throw std::runtime_error(ToUtf8(
            wxString::Format(_("The catalog '%s' cannot be opened: %s"), GetCatalogFileName(), FromUtf8(e.reason()))));
    }
    g_catalogOpen = true;
}

void CloseCatalog()
{
    if (!DbPool::Exists())
        return;
    // A catalog that never opened has no work tables to drop.
    if (g_catalogOpen)
        DropWorkTables();
    g_catalogOpen = false;
    DbPool::Instance()->Release(wxThread::GetCurrentId());
    DbPool::Delete();
}

void SaveFileTypes(const wxArrayString& patterns)
{
    wxString joined;
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (i)
            joined += ";";
        joined += patterns[i];
    }
    ConfigAccess config;
    config->Write(KEY_EXTENSIONS_EXTS, joined);
    config->Write(KEY_EXTENSIONS_CHANGED, true);
    config.MarkWritten();
}

void CreateServices()
{
    ExifToolProcessPool::Instance();
    Hawk::Instance();
    PicasaFaces::Instance();
    ThreadPondRead::Instance();
    ThreadPondSave::Instance();
}

void DestroyServices()
{
    ThreadPondRead::Delete();
    ThreadPondSave::Delete();
    ImagePool::Delete();
    PropertyPool::Delete();
    Hawk::Delete();
    PicasaFaces::Delete();
    CloseCatalog();
    ExifToolProcessPool::Delete();
}
