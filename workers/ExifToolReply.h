#pragma once

#include "ExifToolProcess.h"
#include "metadata/Properties.h"

// The options and tags of a read as exiftool takes them, made once.
inline const std::string& ReadCommandArgs()
{
    static const std::string args = ToUtf8(Properties::GetReadOptions() + Properties::GetReadArgs());
    return args;
}

// Reads the reply of the command just started on `impl` into `reply`, line by
// line, up to its end. False when the process stopped answering.
inline bool ReadReplyInto(ExifToolProcess::Impl& impl, TagValueMap& reply)
{
    bool done = false;
    while (!done) {
        wxString line;
        if (!impl.ReadLine(line, done))
            return false;
        Properties::AddReplyLine(line, reply);
    }
    return true;
}
