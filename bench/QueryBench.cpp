// Query engine at scale: the same timed steps on a catalog of --files photos
// (100k by default) and on one of --small photos (1k), whose first 100-file
// folder is the same. Each step is the median of --runs runs, printed with
// the lowest and highest run.
//
//   bench_query [--files N] [--small M] [--runs R] [--slow MS] [--keep]
//
// --keep leaves the generated catalogs in place (their folder is printed),
// to look at the statements in the sqlite3 shell.
#include "BenchUtil.h"
#include "CatalogGenerator.h"

#include <app/Startup.h>
#include <catalog/Database.h>
#include <query/Filter.h>
#include <query/Hawk.h>
#include <query/StatsTree.h>

#include <sqlite3.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The root search term; its hit count is printed but not checked, so any word works.
const char* const kSearchText = "harbour";

// One row of the final table, in print order. Its name must equal a key RunSteps stores, because
// Run looks each one up with at(), which throws on a missing key.
struct Step {
    const char* name;
    // Rows with this set get the "(goal <= 1.5x)" note after their ratio.
    bool scales;  // its cost should follow the files viewed, not the catalog
};

// These steps are summarised after the table against their goals at the larger catalog: the search
// under 50 ms, the others under 100 ms.
const char* const kRootSearch = "free-text search (root)";
const char* const kRootSteps[] = {"choose the root", "statistics refresh (root)", "sort by Time Taken (root)"};

const Step kSteps[] = {
    {"choose the root", false},
    {"free-text search (root)", false},
    {"choose a 100-file folder", true},
    {"statistics refresh (folder)", true},
    {"dynamic filter from a node (folder)", true},
    {"sort by Time Taken (folder)", true},
    {"statistics export (folder)", true},
    {"statistics refresh (root)", false},
    {"sort by Time Taken (root)", false},
};

// A step's wall time over the runs and the median CPU time of this thread.
struct StepTime {
    bench::Spread wall;
    double cpu = 0;
};
using Timings = std::map<std::string, StepTime>;

// CPU time is taken around step alone, so the reset done by between never counts in the CPU
// median.
StepTime TimeSteps(int runs, const std::function<void()>& step, const std::function<void()>& between = {})
{
    std::vector<double> cpu;
    const std::vector<double> wall = bench::TimeRuns(
        runs,
        [&](int) {
            const double c = bench::ThreadCpuMs();
            step();
            cpu.push_back(bench::ThreadCpuMs() - c);
        },
        [&](int) {
            // An empty std::function throws when called, hence the check.
            if (between)
                between();
        });
    return {bench::SpreadOf(wall), bench::Median(cpu)};
}

// Returns the first direct child with that name; it throws instead of returning null, so a missing
// node stops the run with its name.
Stats* Child(Stats* node, const wxString& name)
{
    for (const StatsPtr& c : node->children)
        if (c->GetName() == name)
            return c.get();
    throw std::runtime_error("no statistics node " + ToUtf8(name));
}

// What the statistics window does at a refresh: the root is read, each
// child counted and labelled, and the expanded items read again in turn.
void SyncItem(Stats* node, const wxString& table, const std::set<wxString>& expanded, size_t& labels)
{
    // Each label is built and its length added to the caller's counter.
    node->ReadDb(table);
    labels += node->GetLabel().length();
    for (const StatsPtr& child : node->children) {
        child->UpdateCount(table);
        // A bool adds 0 or 1, so a child with children adds one more.
        labels += child->GetLabel().length() + child->HasChildren();
    }
    // All children are counted before any is descended into. With the caller's set, the root opens
    // Shooting and Camera, and Camera opens Make.
    for (const StatsPtr& child : node->children)
        if (expanded.count(child->GetName()))
            SyncItem(child.get(), table, expanded, labels);
}

// Builds a new tree on each call and reads it inside one transaction held until return. The Make
// node read here is the one RunSteps picks its filter from.
std::shared_ptr<StatsTree> Refresh(size_t& labels)
{
    static const std::set<wxString> expanded = {"Shooting", "Camera", "Make"};
    TransactionLocker locker;
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    SyncItem(tree.get(), TABLE_AFTER_STATIC_FILTER, expanded, labels);
    return tree;
}

// Writes each visited node's label on its own line, with one tab per depth level, and returns the
// line count. Truncating means the file holds only the last run's output.
size_t Export(const std::string& file)
{
    std::shared_ptr<StatsTree> tree = StatsTree::Create();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    size_t lines = 0;
    TransactionLocker locker;
    tree->Visit(TABLE_AFTER_STATIC_FILTER, 0, [&](int depth, Stats* node) {
        out << std::string(static_cast<size_t>(depth), '\t') << ToUtf8(node->GetLabel()) << '\n';
        ++lines;
    });
    return lines;
}

// --slow MS: statements of the main connection that take longer are printed
// with their query plan, to find what a step spends its time on.
double g_slowMs = -1;

// Callback for sqlite3_trace_v2. For profile events, stmt is the finished statement and nanos
// points to its run time in nanoseconds. It returns 0 in every case.
int OnProfile(unsigned type, void*, void* stmt, void* nanos)
{
    if (type != SQLITE_TRACE_PROFILE || g_slowMs < 0)
        return 0;
    // For example, 2,500,000 ns gives 2.5 ms.
    const double ms = static_cast<double>(*static_cast<sqlite3_int64*>(nanos)) / 1e6;
    if (ms < g_slowMs)
        return 0;
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    std::printf("    %8.2f ms  %s\n", ms, sql ? sql : "");
    sqlite3_stmt* plan = nullptr;
    // The plan is prepared on the statement's own connection; column 3 of each plan row is its
    // detail text.
    if (sql && sqlite3_prepare_v2(sqlite3_db_handle(static_cast<sqlite3_stmt*>(stmt)),
                                  (std::string("explain query plan ") + sql).c_str(), -1, &plan, nullptr) == SQLITE_OK) {
        while (sqlite3_step(plan) == SQLITE_ROW)
            std::printf("                %s\n", reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
    }
    // sqlite3_finalize accepts null, which covers a failed or skipped prepare.
    sqlite3_finalize(plan);
    return 0;
}

int64_t Rows(const wxString& table)
{
    return GetDb().execScalar(ToUtf8("select count(*) from " + table + ";").c_str());
}

// Each catalog lives in its own folder, home/dataN, which is selected through XDG_DATA_HOME before
// the catalog opens. Every step leaves the plain view behind: the search is cleared and the
// dynamic filter is removed before the next step.
Timings RunSteps(int files, int runs, const std::string& home)
{
    const std::string data = home + "/data" + std::to_string(files);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    OpenCatalog();
    // Resetting the peak memory here means the first peak covers generation alone.
    bench::ResetSelfPeakRss();
    double t = bench::NowMs();
    const bench::GeneratedCatalog cat = bench::GenerateCatalog(files);
    std::printf("catalog of %lld files, %lld FileProperty rows (%.1f a file), generated in %.1f s\n",
                static_cast<long long>(cat.files), static_cast<long long>(cat.properties),
                static_cast<double>(cat.properties) / static_cast<double>(cat.files), (bench::NowMs() - t) / 1000);

    std::printf("  peak memory generating: %.1f MiB\n", bench::SelfPeakRssKb() / 1024.0);
    bench::ResetSelfPeakRss();
    // The trace is installed after generation, so only the steps' statements reach OnProfile.
    sqlite3_trace_v2(GetDb().handle(), SQLITE_TRACE_PROFILE, &OnProfile, nullptr);
    Timings out;
    Hawk& hawk = *Hawk::Instance();
    size_t labels = 0;
    out["choose the root"] = TimeSteps(runs, [&] { hawk.SetFolders({1}, true); });
    if (Rows(TABLE_VIEW_FILTERED) != files)
        throw std::runtime_error("the root does not show every file");
    // The first search of a new catalog indexes all its distinct values.
    const int64_t texts = Rows("PropertyText");
    t = bench::NowMs();
    // The indexing first search is timed once, outside the runs.
    hawk.SetSearchText(kSearchText);
    std::printf("  first search (indexes %lld distinct values): %.1f ms\n", static_cast<long long>(texts),
                bench::NowMs() - t);
    // Clearing the text between runs makes every run search from an empty text.
    out[kRootSearch] =
        TimeSteps(runs, [&] { hawk.SetSearchText(kSearchText); }, [&] { hawk.SetSearchText(wxString()); });
    // The last run left the search set, so this count is its hits.
    const int64_t hits = Rows(TABLE_VIEW_FILTERED);
    hawk.SetSearchText(wxString());
    out["statistics refresh (root)"] = TimeSteps(runs, [&] { Refresh(labels); });
    out["sort by Time Taken (root)"] = TimeSteps(runs, [&] { hawk.GetViewFiles(5, 0, true); });

    // The 100-file check relies on the generated catalog's first folder holding exactly 100 files.
    out["choose a 100-file folder"] = TimeSteps(runs, [&] { hawk.SetFolders({cat.firstFolderId}, true); });
    if (Rows(TABLE_VIEW_FILTERED) != 100)
        throw std::runtime_error("the folder does not show its 100 files");
    std::shared_ptr<StatsTree> tree;
    // The tree from the last run is kept, to pick the node clicked below.
    out["statistics refresh (folder)"] = TimeSteps(runs, [&] { tree = Refresh(labels); });

    // The most frequent make of the folder, as a user would click it.
    Stats* make = Child(Child(tree.get(), "Camera"), "Make");
    Stats* node = nullptr;
    // Keeps the largest count; on a tie the earlier child stays, since the comparison is strict.
    for (const StatsPtr& c : make->children)
        if (!node || c->count > node->count)
            node = c.get();
    if (!node)
        throw std::runtime_error("no make counted in the folder");
    out["dynamic filter from a node (folder)"] = TimeSteps(runs, [&] {
        std::shared_ptr<FilterArray> filter = FilterArray::Create();
        filter->AddChild(node->CreateFilter());
        hawk.SetDynamicFilter(filter);
    });
    const int64_t filtered = Rows(TABLE_VIEW_FILTERED);
    // A node's filter must select exactly as many files as the node counted.
    if (filtered != node->count)
        throw std::runtime_error("the make filter does not select the files it counts");
    // An empty filter pointer removes the dynamic filter, so the sort and the export see the whole
    // folder.
    hawk.SetDynamicFilter(FilterPtr());

    std::vector<int64_t> sorted;
    out["sort by Time Taken (folder)"] = TimeSteps(runs, [&] { sorted = hawk.GetViewFiles(5, 0, true); });
    if (sorted.size() != 100)
        throw std::runtime_error("the sorted view lost files");
    size_t lines = 0;
    out["statistics export (folder)"] = TimeSteps(runs, [&] { lines = Export(home + "/stats.txt"); });
    std::printf("  peak memory of the steps: %.1f MiB\n", bench::SelfPeakRssKb() / 1024.0);
    std::printf("  search hits %lld, make '%s' %d files, export %zu lines\n", static_cast<long long>(hits),
                ToUtf8(node->GetLabel()).c_str(), node->count, lines);
    tree.reset();
    Hawk::Delete();
    // The next catalog opens on a new connection; the pool stays (SQLite is
    // configured once per process).
    DropWorkTables();
    DbPool::Instance()->Release(wxThread::GetCurrentId());
    return out;
}

int Run(int argc, char** argv)
{
    // Defaults are 100000 and 1000 files, 7 runs, and -1, which turns the slow-statement printing
    // off.
    const int big = static_cast<int>(bench::OptionLong(argc, argv, "--files", 100000));
    const int small = static_cast<int>(bench::OptionLong(argc, argv, "--small", 1000));
    const int runs = static_cast<int>(bench::OptionLong(argc, argv, "--runs", 7));
    g_slowMs = static_cast<double>(bench::OptionLong(argc, argv, "--slow", -1));
    // Both catalogs need at least 100 files, because each run checks a 100-file folder.
    if (big < 100 || small < 100 || runs < 1) {
        std::fprintf(stderr, "bench_query: --files and --small need at least 100 files, --runs at least 1\n");
        return 2;
    }
    const std::string home = bench::PrepareHome("query");
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fprintf(stderr, "wx initialisation failed\n");
        return 2;
    }
    wxLog::SetLogLevel(wxLOG_Warning);
    int rc = 0;
    try {
        // The small catalog runs first; both use the same home but separate data folders.
        const Timings a = RunSteps(small, runs, home);
        const Timings b = RunSteps(big, runs, home);
        std::printf("cores: %d, median of %d runs [lowest - highest] (ms)\n", bench::CoreCount(), runs);
        std::printf("%-38s %22s %22s %7s\n", "step", FormatC("%d", small).c_str(), FormatC("%d", big).c_str(),
                    "ratio");
        auto cell = [](const bench::Spread& x) {
            return FormatC("%8.2f [%.1f - %.1f]", x.median, x.low, x.high);
        };
        for (const Step& s : kSteps) {
            const bench::Spread& x = a.at(s.name).wall;
            const bench::Spread& y = b.at(s.name).wall;
            // The ratio is the larger catalog's median over the smaller's. For example, 3.0 ms
            // against 2.0 ms prints 1.5x, and a zero small median prints 0.
            std::printf("%-38s %22s %22s %6.1fx%s\n", s.name, cell(x).c_str(), cell(y).c_str(),
                        x.median > 0 ? y.median / x.median : 0.0, s.scales ? "  (goal <= 1.5x)" : "");
        }
        auto summary = [&](const char* name, const char* goal) {
            const StepTime& x = b.at(name);
            std::printf("%s at %d files: %.1f ms [%.1f - %.1f], cpu %.1f ms (goal %s)\n", name, big, x.wall.median,
                        x.wall.low, x.wall.high, x.cpu, goal);
        };
        summary(kRootSearch, "< 50");
        for (const char* name : kRootSteps)
            summary(name, "< 100");
        CloseCatalog();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_query: %s\n", e.what());
        rc = 1;
    }
    // Without --keep the whole home is removed, also after a failed run.
    if (bench::OptionFlag(argc, argv, "--keep"))
        std::printf("catalogs kept in %s\n", home.c_str());
    else
        bench::RemoveTree(home);
    return rc;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
