#pragma once
// Shared helpers of the property panel tests: a real catalog with files put in
// by SQL, the published selection, and a frame holding a property panel.

#include "../metadata/MetadataTestUtil.h"

#include <catalog/Database.h>
#include <catalog/Utils.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/string.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class PropertyPanel;


namespace panel_test {

// Opens the catalog and applies the schema; at the end drops the property pool
// and the connection pool, as the application's exit does.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A FileInfo row in folder /photos (created on first use) with its name and
// path rows and the given FileProperty rows (type id, value text); its id.
int64_t AddFile(const std::string& name, const std::vector<std::pair<int, std::string>>& rows = {});
// Adds FileProperty rows (type id, value text) to the file.
void AddRows(int64_t fileId, const std::vector<std::pair<int, std::string>>& rows);
// Rewrites FileSelect as the views do.
void Select(const std::vector<int64_t>& ids);
// The file's values of the type id, in row order.
std::vector<std::string> Values(int64_t fileId, int typeId);
int CountRows(const std::string& sql);

// A catalog plus a shown frame with a property panel filling it.
class PanelTest : public CatalogTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Publishes the selection and sends the chosen file id to the panel.
    void SelectFiles(const std::vector<int64_t>& ids, int64_t current);
    void SendFileSelected(int64_t id);

    wxFrame* frame = nullptr;
    PropertyPanel* panel = nullptr;
};

}  // namespace panel_test
