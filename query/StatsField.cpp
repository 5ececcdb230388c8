/*
 * Holds SQL helpers shared by the field nodes: counting the files that have a field, counting a
 * table's rows, and naming a field's filter.
 */
#include "StatsField.h"

#include "StatsTree.h"

namespace {
constexpr int kKeywordTypeId = 47;
}

namespace stats_detail {

int CountFieldFiles(const wxString& table, int typeId, wxString& sql)
{
    sql = (typeId == kKeywordTypeId ? "select count(distinct fileId) from " : "select count(*) from ") +
          WithFileProperty(table) + " where typeId=" + wxString::Format("%d", typeId) + ";";
    return GetDb().execScalar(sql);
}

int CountTableFiles(const wxString& table, wxString& sql)
{
    sql = "select count(*) from " + table + ";";
    return GetDb().execScalar(sql);
}

wxString FieldFilterName(const Stats& field)
{
    const StatsPtr p = field.GetParent();
    // Under a date category, "Year" becomes "Time Taken/Year".
    if (dynamic_cast<const StatsCategoryDate*>(p.get()))
        return p->name + "/" + field.name;
    return field.name;
}

}  // namespace stats_detail
