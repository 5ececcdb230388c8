// Ingest throughput: an album of generated JPEGs is synchronised into a fresh
// catalog and read by R readers, end to end (the walk and the 500 ms wait of
// a queued file included), against the floor of R bare "exiftool -stay_open"
// processes fed the same files with the same read arguments, one command per
// file. A floor with several files per command is measured for reference.
// Each round runs the three sides one after the other, in an order turned by
// one each round, so a slower spell of the machine weighs on all of them; the
// ratio is taken within each round.
//
//   bench_ingest [--files N] [--readers R] [--rounds K] [--batch B] [--photos DIR] [--catalog-only]
//
// N: 10000 photos; R: the processors this process may use; K: 3 rounds; B:
// 20 files per command of the batched floor. With --photos the generated
// photos are kept in DIR and reused by the next run with the same N.
#include "BenchUtil.h"
#include "RawExifTool.h"
#include "PhotoGenerator.h"

#include <app/Startup.h>
#include <catalog/Database.h>
#include <catalog/Folder.h>
#include <metadata/PicasaFaces.h>
#include <metadata/Properties.h>
#include <workers/ExifToolProcess.h>
#include <workers/MetaReader.h>
#include <workers/ReadStore.h>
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
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Result {
    double ms = 0;
    double selfCpu = 0, childCpu = 0;  // seconds used during the timed part
    double storeCpu = 0, readersCpu = 0;  // of selfCpu: the store's thread, the readers
    double firstMs = 0;                 // when the first file was done
    double writtenBytes = 0;            // by this process
    uint64_t commits = 0, stored = 0;   // the store's commits and their files
    long childPeakKb = 0;  // summed over the exiftool processes
    int children = 0;
};

// CPU seconds of this process's threads that have the name (the store's and
// the readers' threads name themselves), so far.
double ThreadsCpu(const std::string& name)
{
    double sum = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::atol(e->d_name));
        if (tid <= 0)
            continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name)
            sum += bench::ThreadCpuSeconds(tid);
    }
    closedir(dir);
    return sum;
}

double ChildrenCpu()
{
    double sum = 0;
    for (pid_t pid : bench::Children())
        sum += bench::CpuSeconds(pid);
    return sum;
}

// `processes` bare exiftools take the files in turn, `batch` per command.
Result RunFloor(const std::vector<std::string>& files, int processes, const std::string& readArgs, size_t batch)
{
    std::vector<std::unique_ptr<bench::RawExifTool>> tools;
    for (int i = 0; i < processes; ++i)
        tools.push_back(std::make_unique<bench::RawExifTool>());
    std::atomic<size_t> next{0};
    std::atomic<size_t> lines{0};
    const double cpu0 = ChildrenCpu(), self0 = bench::SelfCpuSeconds();
    const double t0 = bench::NowMs();
    std::vector<std::thread> threads;
    for (int i = 0; i < processes; ++i)
        threads.emplace_back([&, i] {
            bench::RawExifTool& tool = *tools[static_cast<size_t>(i)];
            size_t mine = 0;
            for (size_t k = next.fetch_add(batch); k < files.size(); k = next.fetch_add(batch)) {
                std::string command = readArgs;
                for (size_t f = k; f < std::min(files.size(), k + batch); ++f)
                    command += files[f] + "\n";
                tool.Command(command);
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
    ThreadPondRead::SetReaderCount(readers);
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
    const double written0 = bench::SelfWrittenBytes();
    const ReadStore::Counts counts0 = ReadStore::GetCounts();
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
    // The synchronisation has queued every file. Two probes of the status
    // index every 20 ms, one index step each: this connection shares the
    // store's cache and locks, and its CPU counts as the catalog's. (Counting
    // the open entries cost about 0.02 ms of CPU a file at 10000 files.)
    for (;;) {
        bool open = false, done = false;
        {
            CppSQLite3Query q = GetDb().execQuery(
                "select exists (select 1 from FileRead where status<4), exists (select 1 from FileRead where status=4);");
            open = q.getInt64Field(0) != 0;
            done = q.getInt64Field(1) != 0;
        }
        if (r.firstMs == 0 && done)
            r.firstMs = bench::NowMs() - t0;
        if (!open)
            break;
        if (bench::NowMs() > limit)
            throw std::runtime_error("the readers did not finish in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.ms = bench::NowMs() - t0;
    r.childCpu = ChildrenCpu() - cpu0;
    r.selfCpu = bench::SelfCpuSeconds() - self0;
    r.writtenBytes = bench::SelfWrittenBytes() - written0;
    // The pool's threads started after t0.
    r.storeCpu = ThreadsCpu("vistrel-store");
    r.readersCpu = ThreadsCpu("vistrel-reader");
    // While the pool's processes still run: their peak resident sets.
    for (pid_t pid : bench::Children()) {
        peak += bench::PeakRssKb(pid);
        ++r.children;
    }
    r.childPeakKb = peak;
    const int64_t done = Scalar("select count(*) from FileRead where status=4;");
    const int64_t catalogued = Scalar("select count(*) from FileInfo;");
    const int64_t rows = Scalar("select count(*) from FileProperty;");
    if (done != static_cast<int64_t>(expected) || catalogued != static_cast<int64_t>(expected))
        throw std::runtime_error("not every file was read into the catalog");

    ThreadPondRead::Delete();
    const ReadStore::Counts counts1 = ReadStore::GetCounts();
    r.commits = counts1.commits - counts0.commits;
    r.stored = counts1.files - counts0.files;
    std::printf("  catalog: walk %.0f ms, %lld read, %.1f properties per file, %.1f files per commit\n", synced - t0,
                static_cast<long long>(done), static_cast<double>(rows) / static_cast<double>(catalogued),
                static_cast<double>(r.stored) / static_cast<double>(std::max<uint64_t>(1, r.commits)));
    PicasaFaces::Delete();
    CloseCatalog();
    ExifToolProcessPool::Delete();
    // Lets the next round's connection pool configure SQLite afresh.
    sqlite3_shutdown();
    return r;
}

// Median and range of one figure over the rounds.
struct Spread {
    double median, low, high;
};

Spread SpreadOf(const std::vector<Result>& runs, const std::function<double(const Result&)>& figure)
{
    std::vector<double> values;
    for (const Result& r : runs)
        values.push_back(figure(r));
    return {bench::Median(values), *std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

void PrintTime(const char* label, const std::vector<Result>& runs, int files)
{
    const Spread ms = SpreadOf(runs, [](const Result& r) { return r.ms; });
    std::printf("%-34s %7.0f ms  %7.1f files/s  (%.0f - %.0f ms)\n", label, ms.median, files / (ms.median / 1000),
                ms.low, ms.high);
}

int Run(int argc, char** argv)
{
    const int files = static_cast<int>(bench::OptionLong(argc, argv, "--files", 10000));
    const int rounds = std::max(1, static_cast<int>(bench::OptionLong(argc, argv, "--rounds", 3)));
    const size_t batch = static_cast<size_t>(std::max(2L, bench::OptionLong(argc, argv, "--batch", 20)));
    // Only the catalog side, for profiling it.
    const bool catalogOnly = bench::OptionFlag(argc, argv, "--catalog-only");
    const int cores = bench::CoreCount();
    // Both sides run this many exiftool processes: the reader pool's own
    // size unless asked otherwise.
    int readers = static_cast<int>(bench::OptionLong(argc, argv, "--readers", 0));
    if (readers <= 0)
        readers = cores;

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
        std::printf("cores: %d this process may use (%ld online); %d readers and %d exiftool processes a side; "
                    "%d files; load average %s\n",
                    cores, sysconf(_SC_NPROCESSORS_ONLN), readers, readers, files, bench::LoadAverage().c_str());

        const std::string readArgs = ToUtf8(Properties::GetReadOptions() + Properties::GetReadArgs());
        enum Side { kFloor, kCatalog, kBatched };
        const char* const names[] = {"floor", "catalog", "batched"};
        std::vector<Result> floors, catalogs, batches;
        std::vector<double> ratios, cpus;
        for (int round = 0; round < rounds; ++round) {
            std::printf("round %d:\n", round + 1);
            for (int k = 0; k < 3; ++k) {
                const Side side = static_cast<Side>((round + k) % 3);
                if (catalogOnly && side != kCatalog)
                    continue;
                Result r;
                if (side == kCatalog) {
                    r = RunCatalog(album, paths.size(), readers);
                    bench::RemoveTree(home + "/data/Vistrel");  // each round starts from an empty catalog
                    catalogs.push_back(r);
                } else {
                    r = RunFloor(paths, readers, readArgs, side == kFloor ? 1 : batch);
                    (side == kFloor ? floors : batches).push_back(r);
                }
                std::printf("  %-7s %7.0f ms\n", names[side], r.ms);
            }
            std::printf("  catalog's cpu per file: store thread %.2f ms, readers %.2f ms\n",
                        catalogs.back().storeCpu * 1000 / files, catalogs.back().readersCpu * 1000 / files);
            if (catalogOnly) {
                std::printf("  catalog's own cpu %.2f ms per file\n", catalogs.back().selfCpu * 1000 / files);
                continue;
            }
            ratios.push_back(floors.back().ms / catalogs.back().ms);
            cpus.push_back(catalogs.back().selfCpu * 1000 / files);
            std::printf("  catalog/floor %.2f, catalog's own cpu %.2f ms per file, first file done after %.0f ms\n",
                        ratios.back(), cpus.back(), catalogs.back().firstMs);
        }

        if (catalogOnly) {
            bench::RemoveTree(home);
            return rc;
        }
        std::printf("\nmedians of %d rounds (lowest - highest); load average now %s\n", rounds,
                    bench::LoadAverage().c_str());
        PrintTime("raw exiftool floor, 1 file/command", floors, files);
        PrintTime("catalog ingest, end to end", catalogs, files);
        PrintTime(("batched floor, " + std::to_string(batch) + " files/command").c_str(), batches, files);
        const auto range = [](const std::vector<double>& v) {
            return Spread{bench::Median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
        };
        const Spread ratio = range(ratios), cpu = range(cpus);
        std::printf("ratio catalog/floor (paired by round): %.2f (%.2f - %.2f), goal at least 0.85\n", ratio.median,
                    ratio.low, ratio.high);
        std::printf("catalog's own cpu per file: %.2f ms (%.2f - %.2f), goal under 0.6 ms\n", cpu.median, cpu.low,
                    cpu.high);
        const Spread store = SpreadOf(catalogs, [&](const Result& r) { return r.storeCpu * 1000 / files; });
        const Spread readersCpu = SpreadOf(catalogs, [&](const Result& r) { return r.readersCpu * 1000 / files; });
        std::printf("  of which the store thread %.2f ms (%.2f - %.2f), the readers %.2f ms (%.2f - %.2f)\n",
                    store.median, store.low, store.high, readersCpu.median, readersCpu.low, readersCpu.high);
        const Spread first = SpreadOf(catalogs, [](const Result& r) { return r.firstMs; });
        const Spread reading = SpreadOf(catalogs, [](const Result& r) { return r.ms - r.firstMs; });
        const Spread floorMs = SpreadOf(floors, [](const Result& r) { return r.ms; });
        std::printf("catalog: first file done after %.0f ms (the walk, then the 500 ms wait); from then on %.2f of "
                    "the floor's rate\n",
                    first.median, floorMs.median / reading.median);
        const Spread written = SpreadOf(catalogs, [&](const Result& r) { return r.writtenBytes / 1024 / files; });
        const Spread perCommit = SpreadOf(catalogs, [](const Result& r) {
            return static_cast<double>(r.stored) / static_cast<double>(std::max<uint64_t>(1, r.commits));
        });
        std::printf("catalog: %.0f KiB written per file, %.1f files per commit\n", written.median, perCommit.median);
        const Spread floorChild = SpreadOf(floors, [&](const Result& r) { return r.childCpu * 1000 / files; });
        const Spread catalogChild = SpreadOf(catalogs, [&](const Result& r) { return r.childCpu * 1000 / files; });
        const Spread batchChild = SpreadOf(batches, [&](const Result& r) { return r.childCpu * 1000 / files; });
        std::printf("exiftool cpu per file: floor %.2f ms, catalog %.2f ms, batched %.2f ms\n", floorChild.median,
                    catalogChild.median, batchChild.median);
        const Result& c = catalogs.back();
        const Result& f = floors.back();
        std::printf("peak memory: process %.1f MiB, catalog's %d exiftool %.1f MiB, floor's %d exiftool %.1f MiB\n",
                    bench::SelfPeakRssKb() / 1024.0, c.children, c.childPeakKb / 1024.0, f.children,
                    f.childPeakKb / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ingest: %s\n", e.what());
        rc = 1;
    }
    bench::RemoveTree(home);
    return rc;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
