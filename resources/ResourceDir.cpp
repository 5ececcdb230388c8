/*
 * Resolves resource files against the folder set by SetResourceDir, or against the executable's
 * own folder while that is empty.
 */
#include "ResourceDir.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

namespace {
wxString g_override;
}

wxString GetResourceDir()
{
    if (!g_override.empty())
        return g_override;
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

void SetResourceDir(const wxString& dir) { g_override = dir; }

wxString GetResourcePath(const wxString& relative)
{
    return GetResourceDir() + wxFileName::GetPathSeparator() + relative;
}
