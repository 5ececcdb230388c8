#pragma once
// The state behind both file views: per data source (0 the filtered list,
// 1 the marked list) the file ids in display order, the sort order, the
// selected indexes, focus, anchor and visible range. The selection reaches
// the catalog (FileSelect) and the property panel only through
// SyncFileSelect, after it has been quiet for a moment.

#include <wx/stopwatch.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class ViewData {
public:
    static constexpr int kSources = 2;
    // The selection must have been unchanged this long before it is published.
    static constexpr long kQuietMs = 100;

    ViewData();
    ~ViewData();
    ViewData(const ViewData&) = delete;
    ViewData& operator=(const ViewData&) = delete;

    void Load();
    void Save();

    // On the current source. Each marks the selection changed, also when
    // nothing actually changed.
    void Select(int index);
    void Deselect(int index);
    void ClearSelection();
    void MarkSelectChanged();

    int64_t GetFileId(int index) const;
    int Size() const { return static_cast<int>(fileIds[currentSource].size()); }
    bool IsSelected(int index) const { return selects[currentSource].count(index) != 0; }

    // Replaces the list of a source: its selection empties (a selection
    // change) and its visible range is unknown; focus and anchor stay.
    void SetFileIds(int source, std::vector<int64_t> ids);
    // The same list read again (files came, went or moved): the files still
    // listed stay selected, focus and anchor follow their files (one whose
    // file left keeps its index, within the list), and the files on screen
    // stay at their place on screen: the focus when it was on screen, else
    // the first file on screen still listed, is the one kept in place
    // (keptBefore and keptAfter), and firstVisible moves with it. Only a
    // selected file that left, or a selection that is empty, is a selection
    // change, so that the catalog and the property panel are not told again
    // of the files they hold.
    void RefreshFileIds(int source, std::vector<int64_t> ids);

    // The file ids of the selected indexes, in ascending index order.
    std::vector<int64_t> GetSelectedIds() const;
    // Rewrites FileSelect with the selected files at once, in one
    // transaction. False when that failed (logged, FileSelect unchanged);
    // *storageFailure then tells whether the catalog could not be written.
    bool PublishSelection(bool* storageFailure = nullptr) const;
    // The flush, called on every tick of the view panel's timer. While the
    // catalog cannot be written the selection stays pending and is tried
    // again, without waiting for the lock, until it is published; only then
    // does the property panel hear of it, so that its edits act on the files
    // it shows.
    void SyncFileSelect();
    // Files read again (by catalog id): when the property panel shows one of
    // them and the selection it was told of still holds, it is told again,
    // so that it shows their new values.
    void RetellSelection(const std::set<int64_t>& readIds);

    // Files queued for reading again by a revert. Once the reader has ended
    // them all, AwaitedReadsEnded answers true, once.
    void AwaitReads(const std::vector<wxString>& fullNames);
    bool AwaitedReadsEnded();

    std::set<int>& Selects() { return selects[currentSource]; }
    int& Focus() { return focus[currentSource]; }
    int& Anchor() { return anchor[currentSource]; }

    int currentSource = 0;
    int firstVisible[kSources] = {0, 0};
    int lastVisible[kSources] = {0, 0};
    // The file the last refresh keeps in place on screen: its index before
    // and after it, for the view's next RefreshView, which takes them; -1
    // when there is none.
    int keptBefore[kSources] = {-1, -1};
    int keptAfter[kSources] = {-1, -1};
    std::vector<int64_t> fileIds[kSources];
    wxString orderBy[kSources];
    bool orderAsc[kSources] = {true, true};
    std::set<int> selects[kSources];
    int focus[kSources] = {-1, -1};
    int anchor[kSources] = {0, 0};
    bool selectChanged = false;
    wxStopWatch selectWatch;
    // The last publish met a catalog that could not be written.
    bool publishRefused = false;
    wxStopWatch refusedWatch;
    static constexpr long kRetryMs = 500;

private:
    // Sends the property panel the file it shows of the selection.
    void TellPropertyPanel();

    std::vector<wxString> awaitedReads;
};

using ViewDataPtr = std::shared_ptr<ViewData>;

extern const char* const KEY_LAST_VIEW;  // "/unconfigurable/last/View"
