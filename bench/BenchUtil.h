#pragma once
// Shared helpers of the benchmark programs: a private HOME so a run never
// touches the user's catalog, peak memory from /proc, medians and options.

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// Makes a fresh folder under the system temp dir and points HOME,
// XDG_DATA_HOME and XDG_CONFIG_HOME into it. Call before wx starts.
std::string PrepareHome(const std::string& tag);
// Removes a folder tree made by PrepareHome.
void RemoveTree(const std::string& dir);

// VmHWM (peak resident set) of a process in KiB; 0 when it cannot be read.
long PeakRssKb(pid_t pid);
long SelfPeakRssKb();
// Starts a new peak for SelfPeakRssKb (Linux; a no-op where unsupported).
void ResetSelfPeakRss();
// CPU time (user + system) a process has used, in seconds; 0 when unknown.
double CpuSeconds(pid_t pid);
// One thread of this process.
double ThreadCpuSeconds(pid_t tid);
double SelfCpuSeconds();
// Bytes this process has written (write and pwrite calls, page cache
// included), from /proc/self/io; 0 when unknown.
double SelfWrittenBytes();
// Processes whose parent is this process.
std::vector<pid_t> Children();

// Processors this process may use (its affinity mask).
int CoreCount();
// The system's 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
std::string LoadAverage();
double NowMs();
// CPU time the calling thread has used, in ms (less swayed by other load than
// the wall time).
double ThreadCpuMs();
double Median(std::vector<double> values);

// A median with the lowest and highest of its values: the spread of rounds
// on a machine that other work shares.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};
Spread SpreadOf(std::vector<double> values);
// Wall times in ms of `runs` runs of step (given the run's index), each after
// an untimed `between`.
std::vector<double> TimeRuns(int runs, const std::function<void(int)>& step,
                             const std::function<void(int)>& between = {});

// "--name value" from the command line, or the fallback.
long OptionLong(int argc, char** argv, const char* name, long fallback);
bool OptionFlag(int argc, char** argv, const char* name);
std::string OptionText(int argc, char** argv, const char* name, const std::string& fallback);

}  // namespace bench
