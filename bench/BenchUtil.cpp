/*
 * Reads Linux /proc files to measure benchmark runs: peak resident memory, CPU time of a process
 * or thread, bytes written, child processes and load. Around these it offers wall and thread-CPU
 * clocks, medians and command-line lookups. PrepareHome changes only this process's environment,
 * so it must run before anything reads HOME or the XDG folders. Each /proc reader opens its file
 * afresh on every call and answers 0, an empty list or "unknown" when the file cannot be read.
 */
#include "BenchUtil.h"

#include <catalog/Utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace bench {

std::string PrepareHome(const std::string& tag)
{
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the trailing six X's in place,
    // so the pattern is copied into a writable, NUL-ended buffer.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vistrel-" + tag + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("cannot make a temp dir for " + pattern);
    const std::string home = buf.data();
    std::filesystem::create_directories(home + "/data");
    std::filesystem::create_directories(home + "/config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    return home;
}

void RemoveTree(const std::string& dir)
{
    std::error_code ec;
    // The error_code overload reports failures in ec instead of throwing, so a missing or partly
    // removed tree passes silently.
    std::filesystem::remove_all(dir, ec);
}

long PeakRssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // A line like "VmHWM:   12345 kB" gives 12345: strtol skips the blanks after the six-character
    // key and stops at " kB".
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

long SelfPeakRssKb() { return PeakRssKb(getpid()); }

void ResetSelfPeakRss()
{
    // "5" sets the process's peak resident size back to its current size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

namespace {

// utime + stime of a /proc stat file.
double StatCpuSeconds(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks: the fields that follow it start after
    // its closing parenthesis. utime and stime are fields 14 and 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Skipping ") " makes the first extracted field the line's third. In "42 (a b) S 1 ..." rfind
    // finds the last ")", so the blank inside the name does not shift the count. The ticks of
    // fields 14 and 15 are then divided by ticks per second: 250 + 50 ticks at 100 per second give
    // 3.0.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::strtod(field.c_str(), nullptr);
    const long perSecond = sysconf(_SC_CLK_TCK);
    return perSecond > 0 ? ticks / static_cast<double>(perSecond) : 0;
}

}  // namespace

double CpuSeconds(pid_t pid) { return StatCpuSeconds("/proc/" + std::to_string(pid) + "/stat"); }

double ThreadCpuSeconds(pid_t tid) { return StatCpuSeconds("/proc/self/task/" + std::to_string(tid) + "/stat"); }

double SelfCpuSeconds() { return CpuSeconds(getpid()); }

std::vector<pid_t> Children()
{
    std::vector<pid_t> out;
    const pid_t self = getpid();
    DIR* dir = opendir("/proc");
    if (!dir)
        return out;
    while (dirent* e = readdir(dir)) {
        // atol gives 0 for names that are not numbers, such as "self", so only process folders
        // pass; a process gone since readdir simply yields no PPid line.
        const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("PPid:", 0) == 0) {
                if (std::atol(line.c_str() + 5) == self)
                    out.push_back(pid);
                break;
            }
    }
    closedir(dir);
    return out;
}

double SelfWrittenBytes()
{
    std::ifstream in("/proc/self/io");
    std::string key;
    double value = 0;
    // The file holds "key: value" pairs; reading stops at "wchar:" or at the first failed
    // extraction, which gives 0.
    while (in >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

int CoreCount()
{
    return AllowedProcessorCount();
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen))
        return "unknown";
    return one + " " + five + " " + fifteen;
}

double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double ThreadCpuMs()
{
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return 0;
    return static_cast<double>(ts.tv_sec) * 1000 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Sorting works on a copy: {3,1,2} gives 2, {4,1,3,2} gives (2+3)/2 = 2.5, and an empty vector
    // gives 0.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Spread SpreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;
    s.median = Median(values);
    s.low = *std::min_element(values.begin(), values.end());
    s.high = *std::max_element(values.begin(), values.end());
    return s;
}

std::vector<double> TimeRuns(int runs, const std::function<void(int)>& step, const std::function<void(int)>& between)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // between runs before the clock starts, so only step's wall time is stored; runs of 0 or
        // less give an empty vector.
        if (between)
            between(i);
        const double t = NowMs();
        step(i);
        ms.push_back(NowMs() - t);
    }
    return ms;
}

long OptionLong(int argc, char** argv, const char* name, long fallback)
{
    // The loop stops before the last argument, so a name with no value after it falls back; the
    // first match wins and a non-numeric value gives 0.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::strtol(argv[i + 1], nullptr, 10);
    return fallback;
}

std::string OptionText(int argc, char** argv, const char* name, const std::string& fallback)
{
    // As in OptionLong, the name needs a following argument; the value comes back as written.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

bool OptionFlag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

}  // namespace bench
