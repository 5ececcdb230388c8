/*
 * Writes report columns into the config as an earlier run would leave them: deletes the cols
 * group, writes num, then one colN group per entry with name, width and shown as 1 or 0, and marks
 * the config written.
 */
#include "ReportTestUtil.h"

#include <catalog/Settings.h>

namespace view_test {

void StoreReportCols(const std::vector<std::tuple<std::string, int, bool>>& cols)
{
    ConfigAccess config;
    config->DeleteGroup("/unconfigurable/last/cols");
    config->Write("/unconfigurable/last/cols/num", static_cast<long>(cols.size()));
    for (size_t n = 0; n < cols.size(); ++n) {
        const wxString group = wxString::Format("/unconfigurable/last/cols/col%u", static_cast<unsigned>(n));
        config->Write(group + "/name", wxString::FromUTF8(std::get<0>(cols[n]).c_str()));
        config->Write(group + "/width", static_cast<long>(std::get<1>(cols[n])));
        config->Write(group + "/shown", std::get<2>(cols[n]) ? 1L : 0L);
    }
    config.MarkWritten();
}

}  // namespace view_test
