#pragma once
// The report list's stored columns, written as an earlier run left them.

#include <string>
#include <tuple>
#include <vector>

namespace view_test {

// (stored name, width, shown) per entry, replacing whatever was stored.
void StoreReportCols(const std::vector<std::tuple<std::string, int, bool>>& cols);

}  // namespace view_test
