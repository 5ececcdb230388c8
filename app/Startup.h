#pragma once
// The application's start and exit steps, in the order the program relies on.
#include <wx/arrstr.h>

// Start: the main thread's first connection (which creates the pool and
// configures SQLite), "pragma synchronous=off" on it, then the schema step.
// Raises on failure, with a text for the user that names the catalog file
// (also when another process still locks it after the busy timeout); the
// start ends then.
void OpenCatalog();

// Exit: drops the pipeline tables, releases the main thread's connection and
// deletes the pool.
void CloseCatalog();

// The File Types page's save: the patterns joined by ";" into "exts" and the
// "changed" flag set, under "/preferences/extensions".
void SaveFileTypes(const wxArrayString& patterns);

// Start: the process-wide services, in this order: the ExifTool pool (starts
// one exiftool; throws when it cannot), the query engine, the Picasa faces,
// the metadata readers and the writer. Each only when not there yet.
void CreateServices();

// Exit, in this order: the readers, the writer and the thumbnail pool (their
// threads stop), the property pool, the query engine, the Picasa faces, then the catalog
// (CloseCatalog) and last the ExifTool pool, which ends the exiftool processes.
void DestroyServices();
