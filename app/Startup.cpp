#include "Startup.h"

#include <catalog/Database.h>
#include <catalog/Settings.h>

void OpenCatalog()
{
    CppSQLite3DB& db = DbPool::Instance()->GetDb();
    db.execDML("pragma synchronous=off");
    InitDatabase();
}

void CloseCatalog()
{
    if (!DbPool::Exists())
        return;
    DropWorkTables();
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
    config->Write("/preferences/extensions/exts", joined);
    config->Write("/preferences/extensions/changed", true);
    config.MarkWritten();
}
