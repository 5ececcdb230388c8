#pragma once
// A bare "exiftool -stay_open True -@ -": write a command, read up to its
// "{ready<N>}" line, nothing else. The floor the program's own exiftool
// traffic is measured against.

#include <string>
#include <sys/types.h>

namespace bench {

class RawExifTool {
public:
    RawExifTool();
    ~RawExifTool();
    RawExifTool(const RawExifTool&) = delete;
    RawExifTool& operator=(const RawExifTool&) = delete;

    // Sends the argument lines (each ending in a line feed), waits for the
    // reply and answers it.
    const std::string& Command(const std::string& argsAndFile);
    const std::string& Reply() const { return m_reply; }
    pid_t Pid() const { return m_pid; }

    // Ends the process; its peak memory in KiB from the kernel's accounting.
    long Stop();

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    unsigned m_no = 0;
    std::string m_reply;
};

}  // namespace bench
