#pragma once
// Running one text command on an exiftool process, for the process and pool tests.
#include <catalog/Utils.h>
#include <workers/ExifToolProcess.h>

#include <wx/string.h>

#include <string>
#include <vector>

// The reply lines of one command, before its end line; false when it failed.
inline bool RunText(ExifToolProcess& process, const std::string& args, const std::string& file,
                    std::vector<wxString>* lines = nullptr)
{
    ExifToolProcess::Impl& impl = process.GetImpl();
    if (!impl.Execute(FromUtf8(args), FromUtf8(file)))
        return false;
    bool ok = true, done = false;
    while (!done) {
        wxString line;
        ok = impl.ReadLine(line, done);
        if (ok && lines && !done)
            lines->push_back(line);
    }
    impl.EndCommand();
    return ok;
}
