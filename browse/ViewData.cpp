/*
 * Holds the per-source list, sort and selection state behind the file views, persisting the
 * current source and each source's sort order in the configuration between runs. Selection edits
 * only mark the state changed and restart a stopwatch. SyncFileSelect, called from a timer, later
 * rewrites the catalog's FileSelect table through PublishSelection and then sends the property
 * panel its file. RefreshFileIds carries selection, focus, anchor and the on-screen position
 * across a re-read list. AwaitReads and AwaitedReadsEnded poll FileRead until queued re-reads have
 * all left the counted statuses.
 */
#include "ViewData.h"

#include <catalog/Database.h>
#include <catalog/Events.h>
#include <catalog/Settings.h>
#include <catalog/TypeNames.h>
#include <metadata/Properties.h>

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <unordered_map>

const char* const KEY_LAST_VIEW = "/unconfigurable/last/View";

namespace {

// For source 1 this gives KEY_LAST_VIEW + "/DataSouce1", so each source keeps its own OrderBy and
// OrderAsc keys.
wxString SourceGroup(int source) { return wxString(KEY_LAST_VIEW) + "/DataSouce" + wxString::Format("%d", source); }

// The sort field is stored by its untranslated name, so that it survives a
// change of the interface language.
wxString StoredSortName(const wxString& displayName)
{
    return UntranslatedNameFromTypeId(Properties::TypeIdFromName(displayName));
}

// The display name of a stored sort field: the untranslated name, or a display
// name as an older store holds it; else the file name.
wxString SortNameOf(const wxString& stored)
{
    for (const wxString& n : Properties::GetNames())
        if (stored == StoredSortName(n))
            return n;
    for (const wxString& n : Properties::GetNames())
        if (stored == n)
            return n;
    return NameFromTypeId(0);
}

}  // namespace

ViewData::ViewData()
{
    for (int s = 0; s < kSources; ++s)
        orderBy[s] = _("File Name");
    selectWatch.Start();
    Load();
}

ViewData::~ViewData() { Save(); }

void ViewData::Load()
{
    ConfigAccess config;
    // A stored value outside 0..kSources-1, such as 5 or -1, falls back to 0, so every per-source
    // array is indexed within bounds.
    long source = config->ReadLong(wxString(KEY_LAST_VIEW) + "/CurrentViewDataSource", 0);
    currentSource = source >= 0 && source < kSources ? static_cast<int>(source) : 0;
    for (int s = 0; s < kSources; ++s) {
        orderBy[s] = SortNameOf(config->Read(SourceGroup(s) + "/OrderBy", wxString()));
        orderAsc[s] = config->ReadBool(SourceGroup(s) + "/OrderAsc", true);
    }
}

void ViewData::Save()
{
    ConfigAccess config;
    config->Write(wxString(KEY_LAST_VIEW) + "/CurrentViewDataSource", static_cast<long>(currentSource));
    for (int s = 0; s < kSources; ++s) {
        config->Write(SourceGroup(s) + "/OrderBy", StoredSortName(orderBy[s]));
        // Written as 1 or 0 and read back by ReadBool in Load.
        config->Write(SourceGroup(s) + "/OrderAsc", orderAsc[s] ? 1L : 0L);
    }
    config.MarkWritten();
}

// Each change restarts the stopwatch, so the quiet period counts from the last change, not the
// first.
void ViewData::MarkSelectChanged()
{
    selectChanged = true;
    selectWatch.Start();
}

void ViewData::Select(int index)
{
    Selects().insert(index);
    MarkSelectChanged();
}

void ViewData::Deselect(int index)
{
    Selects().erase(index);
    MarkSelectChanged();
}

void ViewData::ClearSelection()
{
    Selects().clear();
    MarkSelectChanged();
}

// at() throws std::out_of_range for an index outside the current list rather than reading past it.
int64_t ViewData::GetFileId(int index) const { return fileIds[currentSource].at(static_cast<size_t>(index)); }

void ViewData::SetFileIds(int source, std::vector<int64_t> ids)
{
    fileIds[source] = std::move(ids);
    selects[source].clear();
    firstVisible[source] = -1;
    lastVisible[source] = -1;
    keptBefore[source] = keptAfter[source] = -1;
    MarkSelectChanged();
}

void ViewData::RefreshFileIds(int source, std::vector<int64_t> ids)
{
    keptBefore[source] = keptAfter[source] = -1;
    const std::vector<int64_t>& old = fileIds[source];
    // A non-empty identical list returns with the selection untouched; an empty one goes on and so
    // marks a selection change below.
    if (!ids.empty() && ids == old)
        return;
    std::unordered_map<int64_t, int> indexOf;
    indexOf.reserve(ids.size());
    for (size_t k = 0; k < ids.size(); ++k)
        indexOf.emplace(ids[k], static_cast<int>(k));
    const int last = static_cast<int>(ids.size()) - 1;
    // Maps an old index to its file's new index, else clips it to the new list: old focus 7 whose
    // file left, with 5 files now, becomes 4; with an empty list it becomes -1.
    const auto follow = [&](int i) {
        if (i >= 0 && static_cast<size_t>(i) < old.size()) {
            const auto it = indexOf.find(old[static_cast<size_t>(i)]);
            if (it != indexOf.end())
                return it->second;
        }
        return std::min(i, last);
    };
    std::vector<int> kept;
    kept.reserve(selects[source].size());
    // Indexes beyond the old list, and files no longer listed, are dropped.
    for (int i : selects[source]) {
        if (i < 0 || static_cast<size_t>(i) >= old.size())
            continue;
        const auto it = indexOf.find(old[static_cast<size_t>(i)]);
        if (it != indexOf.end())
            kept.push_back(it->second);
    }
    std::sort(kept.begin(), kept.end());
    // True when any selected index was dropped.
    const bool shrunk = kept.size() != selects[source].size();
    // What the user looks at stays where it is on screen: the focus when it
    // is there, else the first file on screen that is still listed. Only when
    // none is does the view keep its place in the list.
    const int oldFocus = focus[source], first = firstVisible[source];
    // lastVisible may be -1 or past the old list's end, so it is clipped before the scan.
    const int lastShown = std::min(lastVisible[source], static_cast<int>(old.size()) - 1);
    const auto listedAt = [&](int i) {
        const auto it = indexOf.find(old[static_cast<size_t>(i)]);
        return it == indexOf.end() ? -1 : it->second;
    };
    // A negative firstVisible (set by SetFileIds) means the visible range is unknown, so nothing
    // is kept in place.
    if (first >= 0) {
        if (oldFocus >= first && oldFocus <= lastShown && listedAt(oldFocus) >= 0) {
            keptBefore[source] = oldFocus;
        } else {
            for (int i = first; i <= lastShown; ++i)
                if (listedAt(i) >= 0) {
                    keptBefore[source] = i;
                    break;
                }
        }
    }
    focus[source] = follow(oldFocus);
    if (keptBefore[source] >= 0) {
        keptAfter[source] = listedAt(keptBefore[source]);
        // The kept file keeps its offset from the top: first 10, kept file at old index 14 and new
        // index 20, gives firstVisible 16; a result below 0 becomes 0.
        firstVisible[source] = std::max(keptAfter[source] - (keptBefore[source] - first), 0);
    } else {
        // With no file kept, the old top index stays, clipped to the new list (-1 when it is
        // empty).
        firstVisible[source] = std::min(first, last);
    }
    // Reset so the view measures the visible range again after redrawing.
    lastVisible[source] = -1;
    // A negative follow result, on an empty list, leaves the anchor at 0.
    anchor[source] = std::max(follow(anchor[source]), 0);
    selects[source] = std::set<int>(kept.begin(), kept.end());
    fileIds[source] = std::move(ids);
    if (shrunk || kept.empty())
        MarkSelectChanged();
}

std::vector<int64_t> ViewData::GetSelectedIds() const
{
    std::vector<int64_t> ids;
    const std::vector<int64_t>& list = fileIds[currentSource];
    for (int i : selects[currentSource])
        if (i >= 0 && static_cast<size_t>(i) < list.size())
            ids.push_back(list[static_cast<size_t>(i)]);
    return ids;
}

bool ViewData::PublishSelection(bool* storageFailure) const
{
    const std::vector<int64_t> ids = GetSelectedIds();
    // The list may still show a file the catalog has forgotten since it was
    // read; the edits must never see its id.
    const char* const sql = "delete from FileSelect where fileId not in (select id from FileInfo);";
    bool ok = true;
    int failure = 0;
    TakeStorageFailure();  // not this publish's
    try {
        TransactionLocker locker;
        // The helpers log and swallow their own failures: one of the catalog
        // rolls the whole publish back.
        DeleteTable("FileSelect");
        InsertTempData("FileSelect", ids);
        GetDb().execDML(sql);
        failure = TakeStorageFailure();
        if (failure == 0)
            locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "ViewData::PublishSelection");
        ok = false;
        failure = TakeStorageFailure();
        // When the exception is itself a storage failure that no helper recorded, its primary
        // SQLite code, the low byte of the extended code, is reported.
        if (failure == 0 && IsStorageFailure(e.errorCode()))
            failure = e.errorCode() & 0xff;
    }
    if (storageFailure)
        *storageFailure = failure != 0;
    // True only when nothing threw and no storage failure was recorded.
    return ok && failure == 0;
}

void ViewData::SyncFileSelect()
{
    // Nothing pending, or the last change was under kQuietMs (100 ms) ago: wait for a later tick.
    if (!selectChanged || selectWatch.Time() < kQuietMs)
        return;
    // After a refused publish, tries come at most every kRetryMs (500 ms).
    if (publishRefused && refusedWatch.Time() < kRetryMs)
        return;
    bool storageFailure = false;
    if (publishRefused) {
        // The user has been told; the window must not freeze on each try.
        NoBusyWait noWait;
        PublishSelection(&storageFailure);
    } else {
        PublishSelection(&storageFailure);
    }
    // Only a storage failure keeps the selection pending; it is then retried without telling the
    // panel.
    publishRefused = storageFailure;
    if (storageFailure) {
        refusedWatch.Start();
        return;
    }
    selectChanged = false;
    TellPropertyPanel();
}

void ViewData::RetellSelection(const std::set<int64_t>& readIds)
{
    // A pending or refused selection reaches the panel by itself.
    if (selectChanged || readIds.empty() || selects[currentSource].empty())
        return;
    // What the panel shows is what FileSelect holds; its index finds them.
    wxString sql = "select count(*) from FileSelect where fileId in (";
    bool firstId = true;
    for (int64_t id : readIds) {
        sql << (firstId ? "" : ",") << wxString::Format("%lld", static_cast<long long>(id));
        firstId = false;
    }
    sql << ");";
    try {
        if (GetDb().execScalar(sql) == 0)
            return;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "ViewData::RetellSelection");
        return;
    }
    TellPropertyPanel();
}

void ViewData::TellPropertyPanel()
{
    // -1 is sent when nothing is selected. The focus wins when it is selected, else the lowest
    // selected index: selection {3, 8} with focus 8 shows index 8, with focus 5 shows index 3.
    int64_t shown = -1;
    const std::set<int>& sel = selects[currentSource];
    const int f = focus[currentSource];
    if (f >= 0 && sel.count(f) && f < Size())
        shown = GetFileId(f);
    else if (!sel.empty() && *sel.begin() < Size())
        shown = GetFileId(*sel.begin());
    QueueToWindow(ID_PROPERTY_PANEL, new CustomEvent<int64_t>(EVT_FILE_SELECTED, -1, shown));
}

void ViewData::AwaitReads(const std::vector<wxString>& fullNames)
{
    // Appended in call order; a name awaited twice is checked twice.
    awaitedReads.insert(awaitedReads.end(), fullNames.begin(), fullNames.end());
}

bool ViewData::AwaitedReadsEnded()
{
    // With nothing awaited the answer is false, so true comes once, on the call that empties the
    // list.
    if (awaitedReads.empty())
        return false;
    const char* const sql = "select count(*) from FileRead where fullName=? and status in (1,2,3);";
    try {
        CppSQLite3Statement stmt = GetDb().cachedStatement(sql);
        // The names before the first one still queued are not asked again.
        size_t ended = 0;
        // Stops at the first name still counted: for [a, b, c] with b still queued, a is erased,
        // [b, c] remain and the answer is false.
        for (; ended < awaitedReads.size(); ++ended) {
            stmt.reset();
            stmt.bindText(1, awaitedReads[ended]);
            CppSQLite3Query q = stmt.execQuery();
            if (!q.eof() && q.getInt64Field(0) > 0)
                break;
        }
        awaitedReads.erase(awaitedReads.begin(), awaitedReads.begin() + static_cast<std::ptrdiff_t>(ended));
        if (!awaitedReads.empty())
            return false;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "ViewData::AwaitedReadsEnded");
        // A query error drops every awaited name and answers true, so the wait ends instead of
        // repeating the failing query.
        awaitedReads.clear();
    }
    return true;
}
