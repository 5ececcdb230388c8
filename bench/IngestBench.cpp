// Ingest throughput: an album of generated JPEGs is synchronised into a fresh
// catalog and read by the reader pool at its normal size, against the floor
// of the same number of bare "exiftool -stay_open" processes fed the same
// files with the same read arguments, one command per file.
//
//   bench_ingest [--files N] [--readers R] [--rounds K] [--photos DIR]
//
// With --photos the generated photos are kept in DIR and reused by the next
// run with the same N (generating 2000 takes about 20 s).
#include "BenchUtil.h"
#include "PhotoGenerator.h"

#include <app/Startup.h>
#include <catalog/Database.h>
#include <catalog/Folder.h>
#include <metadata/PicasaFaces.h>
#include <metadata/Properties.h>
#include <workers/ExifToolProcess.h>
#include <workers/MetaReader.h>
#include <workers/ThreadSyncFolder.h>

#include <sqlite3.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A bare "exiftool -stay_open True -@ -": write a command, read up to its
// "{ready<N>}" line, nothing else.
class RawExifTool {
public:
    RawExifTool()
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("exiftool", "exiftool", "-stay_open", "True", "-@", "-", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        Command("-ver\n");  // the process has started once it answers
    }
    ~RawExifTool()
    {
        if (m_in >= 0)
            Stop();
    }

    void Command(const std::string& argsAndFile)
    {
        const std::string n = std::to_string(++m_no);
        const std::string text = argsAndFile + "-execute" + n + "\n";
        const std::string ready = "{ready" + n + "}\n";
        for (size_t done = 0; done < text.size();) {
            const ssize_t w = write(m_in, text.data() + done, text.size() - done);
            if (w <= 0)
                throw std::runtime_error("exiftool stopped reading");
            done += static_cast<size_t>(w);
        }
        m_reply.clear();
        char buf[65536];
        while (m_reply.size() < ready.size() ||
               m_reply.compare(m_reply.size() - ready.size(), ready.size(), ready) != 0) {
            const ssize_t r = read(m_out, buf, sizeof buf);
            if (r <= 0)
                throw std::runtime_error("exiftool reply cut off");
            m_reply.append(buf, static_cast<size_t>(r));
        }
    }
    const std::string& Reply() const { return m_reply; }
    pid_t Pid() const { return m_pid; }

    // Ends the process; its peak memory in KiB from the kernel's accounting.
    long Stop()
    {
        const char bye[] = "-stay_open\nFalse\n";
        (void)!write(m_in, bye, sizeof bye - 1);
        close(m_in);
        m_in = -1;
        rusage usage{};
        int status = 0;
        while (wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        close(m_out);
        return usage.ru_maxrss;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    unsigned m_no = 0;
    std::string m_reply;
};

struct Result {
    double ms = 0;
    double selfCpu = 0, childCpu = 0;  // seconds used during the timed part
    double firstMs = 0;                 // when the first file was done
    long childPeakKb = 0;  // summed over the exiftool processes
    int children = 0;
};

double ChildrenCpu()
{
    double sum = 0;
    for (pid_t pid : bench::Children())
        sum += bench::CpuSeconds(pid);
    return sum;
}

Result RunFloor(const std::vector<std::string>& files, int processes, const std::string& readArgs)
{
    std::vector<std::unique_ptr<RawExifTool>> tools;
    for (int i = 0; i < processes; ++i)
        tools.push_back(std::make_unique<RawExifTool>());
    std::atomic<size_t> next{0};
    std::atomic<size_t> lines{0};
    const double cpu0 = ChildrenCpu(), self0 = bench::SelfCpuSeconds();
    const double t0 = bench::NowMs();
    std::vector<std::thread> threads;
    for (int i = 0; i < processes; ++i)
        threads.emplace_back([&, i] {
            RawExifTool& tool = *tools[static_cast<size_t>(i)];
            size_t mine = 0;
            for (size_t k = next++; k < files.size(); k = next++) {
                tool.Command(readArgs + files[k] + "\n");
                for (char c : tool.Reply())
                    mine += c == '\n';
            }
            lines += mine;
        });
    for (std::thread& t : threads)
        t.join();
    Result r;
    r.ms = bench::NowMs() - t0;
    r.childCpu = ChildrenCpu() - cpu0;
    r.selfCpu = bench::SelfCpuSeconds() - self0;
    r.children = processes;
    for (auto& tool : tools)
        r.childPeakKb += tool->Stop();
    if (lines.load() < files.size() * 10)
        throw std::runtime_error("exiftool replies look empty");
    return r;
}

int64_t Scalar(const std::string& sql) { return GetDb().execScalar(sql.c_str()); }

Result RunCatalog(const std::string& album, size_t expected, int readers)
{
    OpenCatalog();  // as the program opens it
    PicasaFaces::Instance();
    // Every reader's exiftool started before the clock, as for the floor.
    {
        std::vector<std::unique_ptr<ExifToolProcessPoolLocker>> warm;
        for (int i = 0; i < readers; ++i)
            warm.push_back(std::make_unique<ExifToolProcessPoolLocker>());
    }
    Folder::AddFolder(wxFileName::DirName(FromUtf8(album)), 1);

    const double cpu0 = ChildrenCpu(), self0 = bench::SelfCpuSeconds();
    const double t0 = bench::NowMs();
    ThreadPondRead::Instance();
    wxEvtHandler owner;
    ThreadSyncFolder* sync = new ThreadSyncFolder(1, &owner);
    if (sync->Create() != wxTHREAD_NO_ERROR || sync->Run() != wxTHREAD_NO_ERROR)
        throw std::runtime_error("cannot start the synchronisation");
    sync->Wait();
    delete sync;
    const double synced = bench::NowMs();

    Result r;
    long peak = 0;
    const double limit = t0 + 600000;
    // The synchronisation has queued every file. One light query per 20 ms:
    // this connection shares the readers' cache and locks.
    for (;;) {
        int64_t open = 0, done = 0;
        {
            CppSQLite3Query q = GetDb().execQuery("select count(*), sum(status=4) from FileRead where status<=4;");
            done = q.getInt64Field(1);
            open = q.getInt64Field(0) - done;
        }
        if (r.firstMs == 0 && done > 0)
            r.firstMs = bench::NowMs() - t0;
        if (open == 0)
            break;
        if (bench::NowMs() > limit)
            throw std::runtime_error("the readers did not finish in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.ms = bench::NowMs() - t0;
    r.childCpu = ChildrenCpu() - cpu0;
    r.selfCpu = bench::SelfCpuSeconds() - self0;
    // While the pool's processes still run: their peak resident sets.
    for (pid_t pid : bench::Children()) {
        peak += bench::PeakRssKb(pid);
        ++r.children;
    }
    r.childPeakKb = peak;
    const int64_t done = Scalar("select count(*) from FileRead where status=4;");
    const int64_t catalogued = Scalar("select count(*) from FileInfo;");
    const int64_t rows = Scalar("select count(*) from FileProperty;");
    std::printf("catalog: walk %.0f ms, %lld read, %lld catalogued, %.1f properties per file\n", synced - t0,
                static_cast<long long>(done), static_cast<long long>(catalogued),
                catalogued ? static_cast<double>(rows) / static_cast<double>(catalogued) : 0.0);
    if (done != static_cast<int64_t>(expected) || catalogued != static_cast<int64_t>(expected))
        throw std::runtime_error("not every file was read into the catalog");

    ThreadPondRead::Delete();
    PicasaFaces::Delete();
    CloseCatalog();
    ExifToolProcessPool::Delete();
    // Lets the next round's connection pool configure SQLite afresh.
    sqlite3_shutdown();
    return r;
}

// The run of median time.
Result MedianRun(std::vector<Result> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.ms < b.ms; });
    return runs[runs.size() / 2];
}

int Run(int argc, char** argv)
{
    const int files = static_cast<int>(bench::OptionLong(argc, argv, "--files", 2000));
    int readers = static_cast<int>(bench::OptionLong(argc, argv, "--readers", 0));
    const int rounds = std::max(1, static_cast<int>(bench::OptionLong(argc, argv, "--rounds", 3)));
    const int cores = bench::CoreCount();
    // The reader pool's own size: one per processor.
    const int poolSize = wxThread::GetCPUCount() > 0 ? wxThread::GetCPUCount() : 1;
    if (readers <= 0)
        readers = poolSize;

    const std::string home = bench::PrepareHome("ingest");
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fprintf(stderr, "wx initialisation failed\n");
        return 2;
    }
    wxLog::SetLogLevel(wxLOG_Warning);

    int rc = 0;
    try {
        const std::string kept = bench::OptionText(argc, argv, "--photos", "");
        const std::string album = kept.empty() ? home + "/album" : kept;
        const std::string marker = album + "/.generated-" + std::to_string(files);
        std::vector<std::string> paths;
        if (!kept.empty() && access(marker.c_str(), F_OK) == 0) {
            paths = bench::PhotoPaths(album, files);
            std::printf("reusing %d photos in %s\n", files, album.c_str());
        } else {
            if (!kept.empty())
                bench::RemoveTree(album);
            const double t = bench::NowMs();
            paths = bench::MakePhotos(album, files);
            std::printf("generated %d photos in %.1f s\n", files, (bench::NowMs() - t) / 1000);
            if (!kept.empty() && std::fopen(marker.c_str(), "w") == nullptr)
                throw std::runtime_error("cannot write " + marker);
        }

        const std::string readArgs = ToUtf8(Properties::GetReadOptions() + Properties::GetReadArgs());
        // Rounds alternate floor and catalog, so a slower spell of the
        // machine weighs on both; each catalog round starts from an empty file.
        std::vector<Result> floors, catalogs;
        for (int round = 0; round < rounds; ++round) {
            floors.push_back(RunFloor(paths, readers, readArgs));
            catalogs.push_back(RunCatalog(album, paths.size(), poolSize));
            bench::RemoveTree(home + "/data/Vistrel");
            std::printf("round %d: floor %.0f ms, catalog %.0f ms (first file done after %.0f ms)\n", round + 1,
                        floors.back().ms, catalogs.back().ms, catalogs.back().firstMs);
        }
        const Result floor = MedianRun(floors), catalog = MedianRun(catalogs);

        const double floorRate = files / (floor.ms / 1000), catalogRate = files / (catalog.ms / 1000);
        std::printf("cores: %d, readers: %d, files: %d, median of %d rounds\n", cores, poolSize, files, rounds);
        std::printf("raw exiftool floor: %8.1f files/s (%.0f ms)\n", floorRate, floor.ms);
        std::printf("catalog ingest:     %8.1f files/s (%.0f ms)\n", catalogRate, catalog.ms);
        std::printf("ratio catalog/floor: %.2f\n", catalogRate / floorRate);
        // Queued files wait 500 ms before a reader may take them: the rate
        // once reading has begun shows the readers' own cost.
        const double readingRate = files / ((catalog.ms - catalog.firstMs) / 1000);
        std::printf("first file done after %.0f ms; rate from then on %.1f files/s, ratio %.2f\n", catalog.firstMs,
                    readingRate, readingRate / floorRate);
        std::printf("cpu per file: floor exiftool %.2f ms; catalog exiftool %.2f ms, catalog process %.2f ms\n",
                    floor.childCpu * 1000 / files, catalog.childCpu * 1000 / files, catalog.selfCpu * 1000 / files);
        std::printf("peak memory: process %.1f MiB, catalog's %d exiftool %.1f MiB, floor's %d exiftool %.1f MiB\n",
                    bench::SelfPeakRssKb() / 1024.0, catalog.children, catalog.childPeakKb / 1024.0, floor.children,
                    floor.childPeakKb / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ingest: %s\n", e.what());
        rc = 1;
    }
    bench::RemoveTree(home);
    return rc;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
