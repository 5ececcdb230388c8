/*
 * Implements the shared fixtures and helpers of the panel tests. CatalogTest opens a connection
 * and applies the schema before each test, then tears the pools down afterwards. PanelTest adds a
 * shown frame that holds a PropertyPanel. The free helpers write files and their FileProperty rows
 * by SQL, rewrite FileSelect, and read values back. A typical test adds files, calls SelectFiles,
 * then checks the panel once queued events have been pumped.
 */
#include "PanelTestUtil.h"

#include <editing/PropertyPanel.h>
#include <editing/PropertyPool.h>
#include <support/TestSupport.h>

#include <wx/sizer.h>

namespace panel_test {

void CatalogTest::SetUp()
{
    // Takes a connection for this thread before the schema is applied; TearDown releases it by the
    // same thread id.
    DbPool::Instance()->GetDb();
    InitDatabase();
}

void CatalogTest::TearDown()
{
    // Order matters here: the property pool goes first, then this thread's connection is released,
    // then the connection pool itself is deleted.
    PropertyPool::Delete();
    DbPool::Instance()->Release(wxThread::GetCurrentId());
    DbPool::Delete();
}

int64_t AddFile(const std::string& name, const std::vector<std::pair<int, std::string>>& rows)
{
    CppSQLite3DB& db = GetDb();
    // Uses insert or ignore so that a second AddFile in the same test does not insert folder id 2
    // again.
    db.execDML("insert or ignore into FolderList (id,name,fullName,parent) values (2,'photos','/photos',1);");
    CppSQLite3Statement st = db.compileStatement("insert into FileInfo (folderId,name,path) values (2,?,'/photos');");
    st.bindText(1, name);
    st.execDML();
    const int64_t id = db.lastRowId();
    // The name (type 0) and path (type 1) rows come first, so AddFile("a.jpg", {{39,"Canon"}})
    // writes the rows 0 "a.jpg", 1 "/photos" and 39 "Canon" for the new id.
    std::vector<std::pair<int, std::string>> all = {{0, name}, {1, "/photos"}};
    all.insert(all.end(), rows.begin(), rows.end());
    AddRows(id, all);
    return id;
}

void AddRows(int64_t fileId, const std::vector<std::pair<int, std::string>>& rows)
{
    CppSQLite3Statement row =
        GetDb().compileStatement("insert into FileProperty (fileId,typeId,value) values (?,?,?);");
    for (const auto& r : rows) {
        row.bindInt64(1, fileId);
        row.bindInt(2, r.first);
        row.bindText(3, r.second);
        row.execDML();
        // Resetting lets the one compiled statement be bound and run again for the next row.
        row.reset();
    }
}

void Select(const std::vector<int64_t>& ids)
{
    // Emptied first so that no earlier selection survives next to the new ids.
    DeleteTable("FileSelect");
    InsertTempData("FileSelect", ids);
}

std::vector<std::string> Values(int64_t fileId, int typeId)
{
    std::vector<std::string> values;
    // Ordering by rowid gives the values in insertion order.
    CppSQLite3Query q = GetDb().execQuery("select value from FileProperty where fileId=" + std::to_string(fileId) +
                                          " and typeId=" + std::to_string(typeId) + " order by rowid;");
    while (!q.eof()) {
        values.push_back(q.getStringField(0));
        q.nextRow();
    }
    return values;
}

int CountRows(const std::string& sql) { return GetDb().execScalar(sql); }

void PanelTest::SetUp()
{
    CatalogTest::SetUp();
    frame = new wxFrame(nullptr, wxID_ANY, "Vistrel", wxPoint(0, 0), wxSize(420, 800));
    panel = new PropertyPanel(frame);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    frame->Layout();
    // Lets the show and layout events run before the test body starts.
    testing_support::PumpEventsFor(50);
}

void PanelTest::TearDown()
{
    // Destroying a top-level window is deferred, so events are pumped to let it go away before the
    // catalog is torn down.
    frame->Destroy();
    testing_support::PumpEventsFor(20);
    CatalogTest::TearDown();
}

void PanelTest::SelectFiles(const std::vector<int64_t>& ids, int64_t current)
{
    // FileSelect is rewritten before the event is sent, because the panel counts the selection
    // from that table while handling the event.
    Select(ids);
    SendFileSelected(current);
}

void PanelTest::SendFileSelected(int64_t id)
{
    // Queued as the views queue it; a clone reaches the panel.
    wxQueueEvent(panel, new CustomEvent<int64_t>(EVT_FILE_SELECTED, -1, id));
    testing_support::PumpEventsFor(30);
}

}  // namespace panel_test
