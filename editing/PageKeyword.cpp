/*
 * Shows the keywords of the selected files (FileSelect joined with FileProperty) with their row
 * counts, offers every stored keyword as a completion candidate, and lists the hot keywords from
 * HotKeywords. Remove, add and replace each run inside a TransactionLocker and insert FileChange
 * rows for the files they touch before changing FileProperty. Every action ends with DoUpdate,
 * which clears and refills all three lists from the database. The constructor reads the keyword
 * list's column widths and the destructor writes them back under the same keys.
 */
#include "PageKeyword.h"

#include "AutoCompleteCombo.h"
#include "DlgAttrib.h"
#include "SelectionEdits.h"

#include <catalog/Database.h>
#include <catalog/Events.h>
#include <catalog/Settings.h>
#include <catalog/Utils.h>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/wupdlock.h>

#include <ctime>

namespace {

// The typeId under which FileProperty rows hold keywords; every query in this file filters on it.
constexpr int kKeywords = 47;
// The least width of the lists and the keyword field.
constexpr int kNarrowest = 60;
const char* const KEY_COLS = "/unconfigurable/last/pagekeywords/cols";

// For example, column 1 gives KEY_COLS followed by "/col1/width".
wxString WidthKey(int column) { return wxString(KEY_COLS) + wxString::Format("/col%d/width", column); }

// Keyword texts are values of type 47: every statement binds the type id to ?1.
CppSQLite3Statement Prepare(const std::string& text, std::string& sql)
{
    // The text is stored before compiling, so a compile failure still leaves the failing statement
    // in the caller's sql for LOG_SQL_ERROR.
    sql = text;
    CppSQLite3Statement stmt = GetDb().compileStatement(sql);
    stmt.bindInt(1, kKeywords);
    return stmt;
}

// For statements that take the keyword as ?2 in addition to the type id in ?1.
void Run(const std::string& text, const wxString& value, std::string& sql)
{
    CppSQLite3Statement stmt = Prepare(text, sql);
    stmt.bindText(2, value);
    stmt.execDML();
}

// Whether the key came from the control (or the inner window that has the
// keyboard for it, as the list's has).
bool From(const wxKeyEvent& event, const wxWindow* control)
{
    // Climbs from the event's window through its parents, so a key from a child of the control
    // still counts. A source that is not a window gives false.
    for (auto* w = wxDynamicCast(event.GetEventObject(), wxWindow); w; w = w->GetParent())
        if (w == control)
            return true;
    return false;
}

// after = -1 searches from the first row; the result is -1 when no selected row follows after.
long FirstSelected(wxListCtrl* list, long after = -1)
{
    return list->GetNextItem(after, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

}  // namespace

PageKeyword::PageKeyword(wxWindow* parent, const int64_t* fileId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      PropertyPage(fileId)
{
    m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(200, 100), wxLC_REPORT | wxBORDER_THEME,
                            wxDefaultValidator, "listCtrl");
    m_list->InsertColumn(0, _("Keywords"), wxLIST_FORMAT_LEFT);
    m_list->InsertColumn(1, _("Count"), wxLIST_FORMAT_LEFT);
    {
        ConfigAccess config;
        // A column with no stored width starts 50 pixels wide.
        for (int c = 0; c < 2; ++c)
            m_list->SetColumnWidth(c, static_cast<int>(config->ReadLong(WidthKey(c), 50)));
    }
    m_remove = new wxButton(this, ID_KEYWORD_REMOVE, _("Remove"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button");
    m_replace = new wxButton(this, ID_KEYWORD_REPLACE, _("Replace..."), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button");
    wxBoxSizer* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(m_remove, 0, wxALL, 5);
    buttons->Add(m_replace, 0, wxALL, 5);

    m_field = new AutoCompleteCombo(this);
    m_field->SetHint(_("Input to add keyword..."));

    m_add = new wxButton(this, ID_KEYWORD_ADD, _("Add"), wxDefaultPosition, wxDefaultSize, 0,
                         wxDefaultValidator, "button");
    m_hotList = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(200, 100), wxLC_LIST | wxBORDER_THEME,
                               wxDefaultValidator, "listCtrl");
    m_addHot = new wxButton(this, ID_HOT_KEYWORD_ADD, _("Add"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button");

    // Two columns with gaps of 3. The rows are list and buttons, field and Add, then hot list and
    // hot Add. Extra height goes two parts to the keyword list and one part to the hot list, while
    // the field row keeps its own height.
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 3, 3);
    grid->AddGrowableCol(0);
    grid->AddGrowableRow(0, 2);
    grid->AddGrowableRow(2, 1);
    grid->Add(m_list, 1, wxEXPAND | wxALL, 5);
    grid->Add(buttons);
    grid->Add(m_field, 1, wxEXPAND | wxALL, 5);
    grid->Add(m_add, 0, wxALL, 5);
    grid->Add(m_hotList, 1, wxEXPAND | wxALL, 5);
    grid->Add(m_addHot, 0, wxALL, 5);
    // The lists and the field give way to the buttons beside them: at their
    // own widths the buttons went past the right edge of a narrow column
    // (the first window's).
    for (wxWindow* narrow : std::initializer_list<wxWindow*>{m_list, m_field, m_hotList})
        narrow->SetMinSize(wxSize(kNarrowest, narrow->GetMinSize().y));
    SetSizer(grid);

    Bind(wxEVT_UPDATE_UI, &PageKeyword::OnUpdateRemove, this, ID_KEYWORD_REMOVE);
    Bind(wxEVT_UPDATE_UI, &PageKeyword::OnUpdateReplace, this, ID_KEYWORD_REPLACE);
    Bind(wxEVT_UPDATE_UI, &PageKeyword::OnUpdateAdd, this, ID_KEYWORD_ADD);
    Bind(wxEVT_UPDATE_UI, &PageKeyword::OnUpdateAddHot, this, ID_HOT_KEYWORD_ADD);
    Bind(wxEVT_BUTTON, &PageKeyword::OnRemove, this, ID_KEYWORD_REMOVE);
    Bind(wxEVT_BUTTON, &PageKeyword::OnReplace, this, ID_KEYWORD_REPLACE);
    Bind(wxEVT_BUTTON, &PageKeyword::OnAdd, this, ID_KEYWORD_ADD);
    Bind(wxEVT_BUTTON, &PageKeyword::OnAddHot, this, ID_HOT_KEYWORD_ADD);
    // The hook gets keys from the child controls before they do, which OnCharHook needs.
    Bind(wxEVT_CHAR_HOOK, &PageKeyword::OnCharHook, this);
}

PageKeyword::~PageKeyword()
{
    // The widths are written under the same keys the constructor reads them from.
    ConfigAccess config;
    for (int c = 0; c < 2; ++c)
        config->Write(WidthKey(c), static_cast<long>(m_list->GetColumnWidth(c)));
    config.MarkWritten();
}

void PageKeyword::DoUpdate()
{
    std::string sql;
    try {
        CppSQLite3DB& db = GetDb();
        m_list->DeleteAllItems();
        // count(*) counts FileProperty rows, so a file holding one keyword twice adds 2 to that
        // keyword's count.
        sql = "select value, count(*) from FileSelect cross join FileProperty using(fileId) where typeId=" +
              std::to_string(kKeywords) + " group by value order by value;";
        long n = 0;
        for (CppSQLite3Query q = db.execQuery(sql.c_str()); !q.eof(); q.nextRow(), ++n) {
            m_list->InsertItem(n, FromUtf8(q.getStringField(0)));
            m_list->SetItem(n, 1, FromUtf8(q.getStringField(1)));
        }

        wxArrayString& candidates = m_field->Candidates();
        candidates.clear();
        // No FileSelect join here: the candidates come from every file, not just the selected
        // ones.
        sql = "select value from FileProperty where typeId=" + std::to_string(kKeywords) +
              " group by value order by value;";
        for (CppSQLite3Query q = db.execQuery(sql.c_str()); !q.eof(); q.nextRow())
            candidates.Add(FromUtf8(q.getStringField(0)));

        m_hotList->DeleteAllItems();
        // Equal times (adds within one second): the later insert first.
        sql = "select value from HotKeywords order by latest desc, rowid desc;";
        n = 0;
        for (CppSQLite3Query q = db.execQuery(sql.c_str()); !q.eof(); q.nextRow(), ++n)
            m_hotList->InsertItem(n, FromUtf8(q.getStringField(0)));
    } catch (const CppSQLite3Exception& e) {
        // sql still holds the query that failed. The lists cleared before it stay partly filled.
        LOG_SQL_ERROR(e, sql, "PageKeyword::DoUpdate");
    }
}

void PageKeyword::OnRemove(wxCommandEvent&)
{
    std::string sql;
    try {
        // After row n is deleted, the next row moves into n, so the search restarts after n - 1.
        // With rows 2 and 3 selected, 2 goes, the old 3 becomes 2 and is found from 1. For n = 0
        // the search restarts from -1, which is the top.
        for (long n = FirstSelected(m_list); n != -1; n = FirstSelected(m_list, n - 1)) {
            wxWindowUpdateLocker frozen(m_list);
            const wxString keyword = m_list->GetItemText(n, 0);
            {
                // Each keyword gets its own transaction. The FileChange insert must come first,
                // because it selects the very rows the delete then removes.
                TransactionLocker locker;
                Run("insert into FileChange (fileId,typeId) select fileId, typeId from FileSelect cross join "
                    "FileProperty using(fileId) where typeId=?1 and value=?2;",
                    keyword, sql);
                Run("delete from FileProperty where rowid in (select FileProperty.rowid from FileSelect cross join "
                    "FileProperty using(fileId) where typeId=?1 and value=?2);",
                    keyword, sql);
                locker.Commit();
            }
            // The row goes only after the commit. On an exception the loop stops, and keywords
            // already committed stay removed.
            m_list->DeleteItem(n);
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "PageKeyword::OnRemove");
    }
}

void PageKeyword::OnReplace(wxCommandEvent&)
{
    const long n = FirstSelected(m_list);
    // The first selected keyword fills the find field; with no selection it starts empty.
    const wxString find = n == -1 ? wxString() : m_list->GetItemText(n, 0);
    // The dialog is modal and lives on this stack, so the captured this outlives every callback.
    DlgReplaceString dialog(this, _("Replace keyword"), find,
                            [this](const wxString& f, const wxString& w, int flags) { return ReplaceCallback(f, w, flags); });
    dialog.ShowModal();
}

int PageKeyword::ReplaceCallback(const wxString& find, const wxString& with, int flags)
{
    int count = 0;
    std::string sql;
    try {
        TransactionLocker locker;
        std::vector<int64_t> changedFiles;
        // Fills changedFiles with the files whose keywords changed; the cleanup below is limited
        // to those files.
        count = ReplaceTextInSelection(kKeywords, find, with, flags, &changedFiles);
        if (count > 0) {
            // A keyword replaced by nothing is gone, and a file that now holds
            // one keyword twice keeps it once; only in the files this replace
            // changed, which the count the user sees tells.
            TempTable changed;
            InsertTempData(changed.GetName(), changedFiles);
            const std::string inChanged = " and fileId in " + ToUtf8(changed.GetName());
            Prepare("delete from FileProperty where typeId=?1" + inChanged + " and ifnull(value,'')='';", sql)
                .execDML();
            // Keeps the lowest rowid for each file and value. For example, if a file holds "cat"
            // at rowid 10 and "dog" at rowid 12, replacing dog with cat leaves two "cat" rows, and
            // rowid 12 is deleted.
            Prepare("delete from FileProperty where typeId=?1" + inChanged +
                        " and rowid not in (select min(rowid) from FileProperty where typeId=?1" + inChanged +
                        " group by fileId, value);",
                    sql)
                .execDML();
        }
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "PageKeyword::ReplaceCallback");
        count = 0;  // rolled back: nothing was replaced
    }
    // Runs after success and after failure alike, so the lists always show the stored state.
    DoUpdate();
    return count;
}

void PageKeyword::AddKeyword(const wxString& keyword)
{
    std::string sql;
    try {
        TransactionLocker locker;
        TempTable temp;
        const std::string t = ToUtf8(temp.GetName());
        CopyTable("FileSelect", temp.GetName());
        // The temp copy of the selection keeps only files lacking an exact match. With 5 files
        // selected and 2 already holding the keyword, 3 rows are marked and inserted.
        Run("delete from " + t + " where fileId in (select fileId from FileProperty where typeId=?1 and value=?2);",
            keyword, sql);
        Prepare("insert into FileChange (fileId,typeId) select fileId,?1 from " + t + ";", sql).execDML();
        Run("insert into FileProperty (fileId,typeId,value) select fileId,?1,?2 from " + t + ";", keyword, sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "PageKeyword::AddKeyword");
    }
}

void PageKeyword::AddHotKeyword(const wxString& keyword)
{
    std::string sql;
    try {
        TransactionLocker locker;
        // The 19 newest stay; with the new one the list holds at most 20.
        sql = "delete from HotKeywords where value in (select value from HotKeywords order by latest desc, rowid "
              "desc limit -1 offset 19);";
        GetDb().execDML(sql.c_str());
        sql = "insert into HotKeywords (value,latest) values (?1,?2);";
        CppSQLite3Statement stmt = GetDb().compileStatement(sql);
        stmt.bindText(1, keyword);
        // The time is in whole seconds, which is why DoUpdate breaks ties by rowid.
        stmt.bindInt64(2, static_cast<int64_t>(std::time(nullptr)));
        stmt.execDML();
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "PageKeyword::AddHotKeyword");
    }
}

void PageKeyword::OnAdd(wxCommandEvent&)
{
    // Surrounding whitespace is dropped, and a blank field adds nothing, as OnUpdateAdd's check
    // shows.
    const wxString keyword = m_field->GetValue().Strip(wxString::both);
    if (keyword.empty())
        return;
    AddKeyword(keyword);
    AddHotKeyword(keyword);
    DoUpdate();
}

void PageKeyword::OnAddHot(wxCommandEvent&)
{
    // Rows are not deleted here, so the search continues after n. The hot list is rebuilt only by
    // the single DoUpdate after the loop, so the row indices stay valid while the loop runs.
    for (long n = FirstSelected(m_hotList); n != -1; n = FirstSelected(m_hotList, n)) {
        const wxString keyword = m_hotList->GetItemText(n);
        AddKeyword(keyword);
        AddHotKeyword(keyword);
    }
    DoUpdate();
}

std::vector<wxWindow*> PageKeyword::KeyStops()
{
    // The field first: typing a keyword is what the page is opened for.
    return {m_field, m_add, m_list, m_remove, m_replace, m_hotList, m_addHot};
}

void PageKeyword::OnCharHook(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    if (event.GetModifiers() == wxMOD_NONE) {
        // Only unmodified keys are taken here; anything else falls through to Skip.
        if ((code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && From(event, m_field)) {
            // The offer is for typing on; the keyword is taken.
            if (m_field->GetOfferPopup()->IsShown())
                m_field->GetOfferPopup()->Hide();
            // OnAdd is called directly, so the Add button's enabled state is not consulted;
            // OnAdd's own empty check covers a blank field.
            wxCommandEvent add(wxEVT_BUTTON, ID_KEYWORD_ADD);
            OnAdd(add);
            return;
        }
        // Delete with nothing selected goes on to the list as usual.
        if (code == WXK_DELETE && From(event, m_list) && m_list->GetSelectedItemCount() > 0) {
            wxCommandEvent remove(wxEVT_BUTTON, ID_KEYWORD_REMOVE);
            OnRemove(remove);
            return;
        }
    }
    // Lets every other key reach its control.
    event.Skip();
}

void PageKeyword::OnUpdateRemove(wxUpdateUIEvent& event) { event.Enable(m_list->GetSelectedItemCount() > 0); }
// Always enabled: the dialog can take a find text even when no keyword is selected.
void PageKeyword::OnUpdateReplace(wxUpdateUIEvent& event) { event.Enable(true); }
void PageKeyword::OnUpdateAdd(wxUpdateUIEvent& event)
{
    event.Enable(!m_field->GetValue().Strip(wxString::both).empty());
}
void PageKeyword::OnUpdateAddHot(wxUpdateUIEvent& event) { event.Enable(m_hotList->GetSelectedItemCount() > 0); }
