// Edits over the selection at scale: the same 100 selected files in a catalog
// of --small photos (1k) and of --files photos (100k). Each edit works on the
// selection, so its cost should follow the selected files, not the catalog.
// Each step is the median of --runs runs.
//
//   bench_edit [--files N] [--small M] [--runs R]
#include "BenchUtil.h"
#include "CatalogGenerator.h"

#include <app/Startup.h>
#include <catalog/Database.h>
#include <editing/Attribute.h>
#include <editing/SelectionEdits.h>

#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Order of the printed rows; each name must match a key that RunSteps fills, because Run reads
// them with at(), which throws on a missing key.
const char* const kSteps[] = {
    "availability (V, D)", "ranking of Model", "text edit of Title", "replace in Title (regex)",
    "date shift of Time Taken", "deletion of Software",
};

using Timings = std::map<std::string, double>;

// Each step gets the run index, which several steps use to alternate values; `between` is handed
// to bench::TimeRuns and is used here to restore state for the next run.
double TimeMedian(int runs, const std::function<void(int)>& step, const std::function<void(int)>& between = {})
{
    return bench::Median(bench::TimeRuns(runs, step, between));
}

// A failed check throws and is caught in Run, which prints it and returns 1, so one wrong count
// ends the whole benchmark.
void Expect(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// Each size gets its own data directory, e.g. 1000 files gives home/data1000, so the small and big
// catalogs never share a database.
Timings RunSteps(int files, int runs, const std::string& home)
{
    const std::string data = home + "/data" + std::to_string(files);
    // This must come before OpenCatalog, which picks up the location from the environment.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    OpenCatalog();
    const bench::GeneratedCatalog cat = bench::GenerateCatalog(files);
    std::printf("catalog of %lld files, %lld FileProperty rows\n", static_cast<long long>(cat.files),
                static_cast<long long>(cat.properties));
    {
        // Replaces the selection with the first leaf folder's files. The generator keeps that
        // folder identical at every size, so both runs edit the same 100 files.
        TransactionLocker locker;
        GetDb().execDML("delete from FileSelect; insert into FileSelect select id from FileInfo where folderId=" +
                        std::to_string(cat.firstFolderId) + ";");
        locker.Commit();
    }
    Expect(CountSelectedFiles() == 100, "the selection is not the folder's 100 files");

    Timings out;
    auto model = MakeAttrib<AttribModel>();
    auto software = MakeAttrib<AttribSoftware>();
    out["availability (V, D)"] = TimeMedian(runs, [&](int) {
        Expect(model->CanExpand() && model->CanDelete(), "the model is not offered for expand and delete");
    });
    out["ranking of Model"] = TimeMedian(runs, [&](int) {
        Expect(!model->GetTopValueCounts(EXPAND_ROWS + 1).empty(), "no model ranked");
    });
    // The value alternates with run parity, so each run changes the field instead of writing the
    // text that is already there; all 100 files must be touched.
    out["text edit of Title"] = TimeMedian(runs, [&](int i) {
        Expect(SetTextInSelection(43, i % 2 ? "Beta" : "Alpha") == 100, "the edit missed files");
    });
    // Gives the replace step a known start. An even run turns Alpha into Bepha (the group keeps
    // "pha") and an odd run turns it back, so runs 0, 1 and 2 give Bepha, Alpha, Bepha, and each
    // one matches all 100 files.
    SetTextInSelection(43, "Alpha");
    out["replace in Title (regex)"] = TimeMedian(runs, [&](int i) {
        const bool even = i % 2 == 0;
        Expect(ReplaceTextInSelection(43, even ? "^Al(pha)$" : "^Be(pha)$", even ? "Be\\1" : "Al\\1", 9) == 100,
               "the replace missed files");
    });
    const PropertyFactory taken = FactoryOf<PropertyDateTimeOriginal>();
    out["date shift of Time Taken"] = TimeMedian(runs, [&](int i) {
        // The second argument flips with run parity. The check only asks that some date changed.
        Expect(ChangeDateInSelection(taken, ChangeTime(1, i % 2 == 0, 0, 0, 0)) > 0, "no date shifted");
    });
    // Before each deletion, the untimed step writes the value back into the selection, so every
    // timed deletion has values to remove.
    out["deletion of Software"] = TimeMedian(
        runs, [&](int) { Expect(software->OnDelete(nullptr), "nothing deleted"); },
        [&](int) { SetTextInSelection(21, "Firmware 1.0"); });

    // Drops the attribute objects and this thread's pooled connection before the next size opens
    // its own catalog.
    model.reset();
    software.reset();
    DbPool::Instance()->Release(wxThread::GetCurrentId());
    return out;
}

int Run(int argc, char** argv)
{
    const int big = static_cast<int>(bench::OptionLong(argc, argv, "--files", 100000));
    const int small = static_cast<int>(bench::OptionLong(argc, argv, "--small", 1000));
    const int runs = static_cast<int>(bench::OptionLong(argc, argv, "--runs", 7));
    // The floor of 100 is needed because the selection must hold the first leaf folder's 100
    // files.
    if (big < 100 || small < 100 || runs < 1) {
        std::fprintf(stderr, "bench_edit: --files and --small need at least 100 files, --runs at least 1\n");
        return 2;
    }
    const std::string home = bench::PrepareHome("edit");
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        std::fprintf(stderr, "wx initialisation failed\n");
        return 2;
    }
    wxLog::SetLogLevel(wxLOG_Warning);
    int rc = 0;
    try {
        // The small size runs first, then the big one, both under the same home but in separate
        // data directories.
        const Timings a = RunSteps(small, runs, home);
        const Timings b = RunSteps(big, runs, home);
        std::printf("100 selected files, cores: %d, median of %d runs (ms)\n", bench::CoreCount(), runs);
        std::printf("%-30s %10s %10s %7s\n", "step", FormatC("%d", small).c_str(), FormatC("%d", big).c_str(),
                    "ratio");
        for (const char* s : kSteps) {
            const double x = a.at(s), y = b.at(s);
            // Big over small, e.g. 2.0 ms and 5.0 ms give 2.5x. A zero small time prints 0 rather
            // than dividing.
            std::printf("%-30s %10.2f %10.2f %6.1fx  (goal <= 3x)\n", s, x, y, x > 0 ? y / x : 0.0);
        }
        CloseCatalog();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_edit: %s\n", e.what());
        rc = 1;
    }
    // Runs on success and on failure alike, because the exception is caught above.
    bench::RemoveTree(home);
    return rc;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
