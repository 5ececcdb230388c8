#pragma once
// The query pipeline: which files the view shows. Hawk holds the current
// choices (folders, search text, search fields, static and dynamic filter) and
// computes the work tables stage by stage, each stage reading the previous
// one's table, so a changed choice recomputes only the stages from it on:
//   folders -> "_AfterFolder" -> search fields -> "_AfterSearchFields"
//   -> static filter -> "_AfterStaticFilter" -> dynamic filter
//   -> "_AfterDynamicFilter" -> "_ViewFiltered".
// After a run the search field list (6006), the statistics tree (6009) and the
// view panel (6010) are told with EVT_HAWK_UPDATED. Main thread only.

#include "Filter.h"

#include <catalog/Utils.h>

#include <wx/string.h>

#include <cstdint>
#include <vector>

// Hits of the search text in one field: files whose value contains it.
class FieldCount {
public:
    FieldCount(int32_t typeId_ = 0, int32_t count_ = 0) : typeId(typeId_), count(count_) {}
    virtual ~FieldCount() = default;

    int32_t typeId;
    int32_t count;
};

class Hawk : public Singleton<Hawk> {
public:
    Hawk();
    ~Hawk() override;

    // Each setter stores its input, marks its stage and every later one to be
    // recomputed (and the earlier ones not), then runs Update.
    void SetFolders(const std::vector<int64_t>& ids, bool includeSubfolders);
    void SetSearchText(const wxString& text);  // trimmed by the caller; empty clears
    void SetSearchFields(const std::vector<int32_t>& typeIds);
    void SetStaticFilter(FilterPtr filter);
    void SetDynamicFilter(FilterPtr filter);

    // Runs the stages whose flag is set, in one transaction, and notifies the
    // windows. Database failures are logged; nothing is thrown.
    void Update();

    // The view table's files sorted by the field's value; files without the
    // field first when ascending, last when descending. Each file once.
    std::vector<int64_t> GetViewFiles(int typeId, int viewSource, bool ascending);
    void GetViewFiles(int typeId, std::vector<int64_t>& ids, int viewSource, bool ascending);
    // "_ViewFiltered" for 0, "_ViewMarked" for 1, else empty.
    static wxString GetViewTable(int viewSource);

    std::vector<int64_t> folderIds;
    bool recursive;
    wxString searchText;
    std::vector<int32_t> searchTypeIds;
    std::vector<FieldCount> fieldCounts;
    FilterPtr staticFilter;
    FilterPtr dynamicFilter;
    bool dirtyFolders;
    bool dirtySearchText;
    bool dirtySearchFields;
    bool dirtyStaticFilter;
    bool dirtyDynamicFilter;

private:
    // The search-text stage of this run left its matching pairs for the
    // search-fields stage.
    bool searchHitsReady;

    void SetDirty(bool folders, bool text, bool fields, bool staticStage, bool dynamicStage);
    void CreateTableFolders();
    void CreateTableAfterSearchText();
    void CreateTableAfterSearchFields();
    void CreateTableAfterFilter(bool dynamicStage);
    void NotifyView();
};
