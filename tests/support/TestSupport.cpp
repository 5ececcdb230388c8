#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {
std::string g_root;
std::atomic<int> g_counter{0};
}  // namespace

void SetTempRoot(const std::string& root) { g_root = root; }

const std::string& TempRoot() { return g_root; }

std::string MakeTempDir(const std::string& prefix)
{
    std::string dir = g_root + "/" + prefix + "-" + std::to_string(++g_counter);
    if (mkdir(dir.c_str(), 0777) != 0)
        throw std::runtime_error("cannot create " + dir);
    return dir;
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

LogCapture::LogCapture()
{
    m_previousLevel = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Max);
    m_previous = wxLog::SetActiveTarget(this);
}

LogCapture::~LogCapture()
{
    wxLog::FlushActive();
    wxLog::SetActiveTarget(m_previous);
    wxLog::SetLogLevel(m_previousLevel);
}

void LogCapture::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back({level, msg});
}

std::vector<LogCapture::Entry> LogCapture::Entries()
{
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

int LogCapture::Count(const wxString& part, wxLogLevel level)
{
    int n = 0;
    for (const Entry& e : Entries())
        if (e.text.Contains(part) && (level == static_cast<wxLogLevel>(-1) || e.level == level))
            ++n;
    return n;
}

void LogCapture::Clear()
{
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

}  // namespace testing_support
