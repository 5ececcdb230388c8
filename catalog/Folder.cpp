/*
 * Keeps the catalog's folder tree (FolderList) and file rows (FileInfo), with their side tables,
 * in step with the disk. Each folder holds picNumThis, its own file count, and picNumAll, the
 * count of its whole subtree. So every file or folder that is added, removed or moved walks the
 * parent chain to adjust picNumAll. Changes run under transaction guards that nest in a caller's
 * transaction. A CountBatch on the calling thread defers the count walks of inserted files to one
 * grouped Apply. Paths are normalized without trailing slashes and split into a directory and a
 * name, which FileInfo stores apart.
 */
#include "Folder.h"

#include "Database.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>

#include <sys/stat.h>

#include <string>
#include <utility>

namespace {

// Decimal text of the value, for SQL composed as text.
wxString Num(int64_t value) { return FromUtf8(std::to_string(value)); }

// Forgets files: their pending changes, save entries, selection, properties
// and FileInfo rows, the FileInfo delete last (its change count tells whether
// a row went). A forgotten file leaves the selection too: an edit over it
// would leave rows that the next file catalogued, given the same id, inherits.
// `files` is " in <table>" or "=<id>"; `sql` holds the statement being run.
void DeleteFileRows(CppSQLite3DB& db, const wxString& files, wxString& sql)
{
    // FileInfo is deleted after the tables keyed by fileId, so db.changes() right after that
    // delete tells whether any file row went.
    for (const char* table : {"FileChange", "FileSave", "FileSelect", "FileProperty"}) {
        sql = wxString("delete from ") + table + " where fileId" + files;
        db.execDML(sql);
    }
    sql = "delete from FileInfo where id" + files;
    db.execDML(sql);
    // A view may list them: with as many files come meanwhile, no count tells it.
    if (db.changes() > 0) {
        sql = "insert into TableUpdate (name) values ('FileGone');";
        db.execDML(sql);
    }
}

// Adds the full paths of the files (FileInfo ids matching `files`) that have
// pending changes.
void AddChangedFiles(CppSQLite3DB& db, const wxString& files, std::vector<wxString>& out, wxString& sql)
{
    // Must run before DeleteFileRows, which deletes the FileChange rows this query tests.
    sql = "select path,name from FileInfo where id" + files + " and id in (select fileId from FileChange);";
    CppSQLite3Query q = db.execQuery(sql);
    for (; !q.eof(); q.nextRow())
        out.push_back(Folder::JoinPath(q.getWxStringField(0), q.getWxStringField(1)));
}

// A text between single quotes, quotes doubled.
wxString Quoted(const wxString& text) { return "'" + EscapeQuotes(text) + "'"; }

// Example: "/a/b/" gives "/a/b".
wxString PathOf(const wxFileName& fn) { return Folder::NormalizePath(fn.GetFullPath()); }

// The last component of a folder path; the file-system root keeps "/".
wxString FolderNameOf(const wxString& fullPath)
{
    if (fullPath == "/")
        return fullPath;
    // Example: "/a/b" gives "b", and "/a" gives "a" because SplitPath puts "/" as its directory.
    wxString dir, name;
    Folder::SplitPath(fullPath, dir, name);
    return name;
}

// The directory that holds the folder; empty for "/" and for a bare name.
wxString ParentDirOf(const wxString& fullPath)
{
    if (fullPath == "/")
        return wxString();
    // Example: "/a/b" gives "/a", "/a" gives "/", and "b" gives an empty directory.
    wxString dir, name;
    Folder::SplitPath(fullPath, dir, name);
    return dir;
}

// Columns name, fullName, parent, picNumThis, picNumAll, onLine from `first` on.
FolderPtr ReadFolder(CppSQLite3Query& q, int first, int64_t id)
{
    // `first` skips leading columns. GetFolder and GetChildren pass 1 because their id is column
    // 0; Create passes 0 because it already knows the id.
    const wxString name = q.getWxStringField(first);
    const wxString fullName = q.getWxStringField(first + 1);
    const int64_t parent = q.getInt64Field(first + 2);
    const int32_t picNumThis = q.getIntField(first + 3);
    const int32_t picNumAll = q.getIntField(first + 4);
    const bool onLine = q.getInt64Field(first + 5) != 0;
    return Folder::Make(id, name, fullName, parent, picNumThis, picNumAll, onLine);
}

// Adds delta to picNumAll of the folder `start` and of every folder above it,
// the root last. `sql` holds the statement being run, for the caller's log.
void WalkUp(CppSQLite3DB& db, int64_t start, int64_t delta, wxString& sql)
{
    // Every new file walks its folder chain: compiled once per connection.
    const char* const update = "update FolderList set picNumAll=picNumAll+? where id=?;";
    const char* const parent = "select parent from FolderList where id=?;";
    const char* step = update;
    try {
        // Example: a walk from folder 9, whose parent is 4, whose parent is 1 with parent 0, adds
        // delta to 9, 4 and 1 and then stops at the id 0. An id with no row ends the walk.
        int64_t a = start;
        while (a > 0) {
            step = update;
            {
                CppSQLite3Statement stmt = db.cachedStatement(update);
                stmt.bindInt64(1, delta);
                stmt.bindInt64(2, a);
                stmt.execDML();
            }
            step = parent;
            CppSQLite3Statement stmt = db.cachedStatement(parent);
            stmt.bindInt64(1, a);
            CppSQLite3Query q = stmt.execQuery();
            if (q.eof())
                break;
            a = q.getInt64Field(0);
        }
    } catch (const CppSQLite3Exception&) {
        // Only then: the text's conversion cost more than the step.
        sql = step;
        throw;
    }
}

// Counts `files` new files in the folder and its chain.
void CountFiles(CppSQLite3DB& db, int64_t folderId, int64_t files, wxString& sql)
{
    // Only the folder itself gains picNumThis; WalkUp then adds the same number to picNumAll of
    // the folder and of each ancestor. Example: 3 new files in folder 9 under 4 add 3 to
    // picNumThis of 9 and to picNumAll of 9 and 4.
    const char* const update = "update FolderList set picNumThis=picNumThis+? where id=?;";
    try {
        CppSQLite3Statement stmt = db.cachedStatement(update);
        stmt.bindInt64(1, files);
        stmt.bindInt64(2, folderId);
        stmt.execDML();
    } catch (const CppSQLite3Exception&) {
        sql = update;
        throw;
    }
    WalkUp(db, folderId, files, sql);
}

// Set only while a CountBatch lives on this thread; InsertFileInfo then records the folder in the
// batch instead of walking the chain at once.
thread_local Folder::CountBatch* t_countBatch = nullptr;

// Whether `folder` is `root` or lies below it.
bool IsInSubtree(CppSQLite3DB& db, int64_t folder, int64_t root, wxString& sql)
{
    // Walks up from `folder`: true on reaching `root`, false when an id of 0 or below or a missing
    // row ends the chain first. Example: folder 12 under 9 under 4 lies in the subtree of 9.
    int64_t a = folder;
    while (a > 0) {
        if (a == root)
            return true;
        sql = "select parent from FolderList where id=" + Num(a);
        CppSQLite3Query q = db.execQuery(sql);
        if (q.eof())
            return false;
        a = q.getInt64Field(0);
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- objects

Folder::Folder(int64_t id_, const wxString& name_, const wxString& fullName_, int64_t parent_, int32_t picNumThis_,
               int32_t picNumAll_, bool onLine_)
    : id(id_), parent(parent_), name(name_), fullName(fullName_), picNumThis(picNumThis_), picNumAll(picNumAll_),
      onLine(onLine_)
{
}

Folder::~Folder() = default;

wxString Folder::GetLabel(bool includeSubfolders) const
{
    // Example: a folder "Trips" with picNumThis 5 and picNumAll 12 reads "Trips(12)" when
    // subfolders are included and "Trips(5)" otherwise.
    return name + "(" + Num(includeSubfolders ? picNumAll : picNumThis) + ")";
}

wxString Folder::GetTooltip() const { return wxString(); }

wxString FolderAll::GetLabel(bool includeSubfolders) const
{
    // Same count rule, but the folder's name is replaced by a translated label.
    return wxGetTranslation("All ") + "(" + Num(includeSubfolders ? picNumAll : picNumThis) + ")";
}

wxString FolderAlbum::GetTooltip() const
{
    // Only an album that is off line shows a tooltip, which names its full path.
    if (onLine)
        return wxString();
    return wxGetTranslation("Unreachable: ") + fullName;
}

FolderPtr Folder::Make(int64_t id, const wxString& name, const wxString& fullName, int64_t parent,
                       int32_t picNumThis, int32_t picNumAll, bool onLine)
{
    // Id 1 is the root entry, its direct children are albums, and every deeper folder is a plain
    // Folder.
    if (id == 1)
        return std::make_shared<FolderAll>(id, name, fullName, parent, picNumThis, picNumAll, onLine);
    if (parent == 1)
        return std::make_shared<FolderAlbum>(id, name, fullName, parent, picNumThis, picNumAll, onLine);
    return std::make_shared<Folder>(id, name, fullName, parent, picNumThis, picNumAll, onLine);
}

// ---------------------------------------------------------------- paths

wxString Folder::NormalizePath(const wxString& path)
{
    wxString out(path);
    // Removes trailing slashes but keeps a lone "/": "/a/b//" becomes "/a/b", and "/" stays "/".
    while (out.length() > 1 && out.Last() == '/')
        out.RemoveLast();
    return out;
}

wxString Folder::JoinPath(const wxString& dir, const wxString& name)
{
    // An empty dir gives the bare name, and a dir ending in "/" (the root) gets no second slash,
    // so JoinPath("/", "x") is "/x". JoinPath(dir, "") yields dir with one trailing slash, which
    // GetFileRows uses as a prefix.
    if (dir.empty())
        return name;
    if (dir.Last() == '/')
        return dir + name;
    return dir + "/" + name;
}

void Folder::SplitPath(const wxString& fullPath, wxString& dir, wxString& name)
{
    // The path is normalized first, so "/a/b/" splits the same way as "/a/b".
    const wxString path = NormalizePath(fullPath);
    const size_t pos = path.rfind('/');
    // Examples: "/a/b" gives "/a" and "b"; "/a" gives "/" and "a"; "a" gives an empty directory
    // and "a".
    if (pos == wxString::npos) {
        dir.clear();
        name = path;
    } else if (pos == 0) {
        dir = "/";
        name = path.substr(1);
    } else {
        dir = path.substr(0, pos);
        name = path.substr(pos + 1);
    }
}

wxString Folder::GetExtension(const wxString& fullPath)
{
    wxString dir, name;
    SplitPath(fullPath, dir, name);
    // Only the last component is searched, so a dot in a folder name does not count: "/x.y/photo"
    // has no extension, and "a.tar.gz" gives "gz".
    const size_t dot = name.rfind('.');
    if (dot == wxString::npos)
        return wxString();
    return name.substr(dot + 1);
}

bool Folder::StatFile(const wxString& fullPath, FileStat& out)
{
    struct stat st;
    // A directory, a device or a missing path fails, so only regular files get their times and
    // size filled in.
    if (stat(ToUtf8(fullPath).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    out.nanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    // The change time as one nanosecond count: the seconds times 10^9 plus the nanosecond part.
    out.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    out.size = static_cast<int64_t>(st.st_size);
    out.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool Folder::GetModificationTime(const wxString& fullPath, int64_t& seconds)
{
    FileStat st;
    if (!StatFile(fullPath, st))
        return false;
    seconds = st.seconds;
    return true;
}

void Folder::BindNanoseconds(CppSQLite3Statement& stmt, int param, const wxString& fullPath, int64_t seconds)
{
    FileStat st;
    // The nanoseconds are stored only while the file still has the given whole-second time.
    // Otherwise they would belong to another modification, so null is stored.
    if (StatFile(fullPath, st) && st.seconds == seconds)
        stmt.bindInt64(param, st.nanoseconds);
    else
        stmt.bindNull(param);
}

void Folder::ForgetModification(const wxString& fullPath)
{
    wxString dir, name;
    SplitPath(fullPath, dir, name);
    // Stores 0 as the time, so the next comparison with the disk's time finds a difference unless
    // that time is 0. There is no try block: a database error reaches the caller.
    CppSQLite3Statement stmt = GetDb().cachedStatement("update FileInfo set modification=0 where +path=? and name=?;");
    stmt.bindText(1, dir);
    stmt.bindText(2, name);
    stmt.execDML();
}

bool Folder::DirExists(const wxString& path)
{
    struct stat st;
    // An empty path is no directory, and no stat call is made for it.
    return !path.empty() && stat(ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------- tree lookups

FolderPtr Folder::Create(int64_t id)
{
    // Returns null both when no row has the id and when the query fails.
    const wxString sql =
        "select name,fullName,parent,picNumThis,picNumAll,onLine from FolderList where id=" + Num(id) + ";";
    try {
        CppSQLite3Query q = GetDb().execQuery(sql);
        if (q.eof())
            return FolderPtr();
        return ReadFolder(q, 0, id);
    } catch (const CppSQLite3Exception& e) {
        // A failed read is no folder: a caller must not take it for an album.
        LOG_SQL_ERROR(e, sql, "Folder::Create");
    }
    return FolderPtr();
}

FolderPtr Folder::GetFolder(const wxString& fullName)
{
    const char* const sql = "select id,name,fullName,parent,picNumThis,picNumAll,onLine from FolderList where fullName=?;";
    try {
        CppSQLite3Statement stmt = GetDb().cachedStatement(sql);
        // The name is normalized first, so "/a/" finds the row of "/a".
        stmt.bindText(1, NormalizePath(fullName));
        CppSQLite3Query q = stmt.execQuery();
        if (q.eof())
            return FolderPtr();
        return ReadFolder(q, 1, q.getInt64Field(0));
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetFolder");
    }
    return FolderPtr();
}

bool Folder::FolderExists(const wxString& fullName)
{
    // The path goes into the SQL as quoted text with its quotes doubled; a failed query answers
    // false.
    const wxString sql = " select count(*) from FolderList where fullName=" + Quoted(NormalizePath(fullName)) + ";";
    try {
        return GetDb().execScalar(sql) != 0;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::FolderExists");
    }
    return false;
}

namespace {

// Visits the child rows of a folder (columns after "id", which is column 0),
// then, when recursive, the subtree of each child in turn.
void ForEachChild(int64_t id, const wxString& columns, bool recursive,
                  const std::function<void(CppSQLite3Query&)>& visit)
{
    // Direct children are collected while the query is open, and their subtrees are visited only
    // after it has closed. The order is every child of `id` first, then each child's subtree in
    // turn. A failed query is logged, and the children read before the failure are still descended
    // into.
    std::vector<int64_t> children;
    const wxString sql = " select id" + columns + " from FolderList where parent=" + Num(id) + ";";
    try {
        CppSQLite3Query q = GetDb().execQuery(sql);
        while (!q.eof()) {
            children.push_back(q.getInt64Field(0));
            visit(q);
            q.nextRow();
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetChildren");
    }
    if (recursive)
        for (int64_t child : children)
            ForEachChild(child, columns, true, visit);
}

}  // namespace

void Folder::GetChildren(int64_t id, std::vector<int64_t>& ids, bool recursive)
{
    // Appends to `ids` without clearing it; GetFilesUnderFolder relies on this to keep its start
    // folder in the list.
    ForEachChild(id, "", recursive, [&](CppSQLite3Query& q) { ids.push_back(q.getInt64Field(0)); });
}

void Folder::GetChildren(int64_t id, std::set<wxString>& fullNames, bool recursive)
{
    ForEachChild(id, ",fullName", recursive, [&](CppSQLite3Query& q) { fullNames.insert(q.getWxStringField(1)); });
}

void Folder::GetChildren(int64_t id, std::vector<FolderPtr>& folders, bool recursive)
{
    ForEachChild(id, ",name,fullName,parent,picNumThis,picNumAll,onLine", recursive,
                 [&](CppSQLite3Query& q) { folders.push_back(ReadFolder(q, 1, q.getInt64Field(0))); });
}

// Fills `fileTable` with the ids of the folder's files and `folderTable` with the folder's id. It
// then recurses into each child while the child query is still open. The nested guards leave the
// commit to the outermost one.
void Folder::GetTree(int64_t id, const wxString& folderTable, const wxString& fileTable)
{
    wxString sql;
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        sql = "insert into " + fileTable + " select id from FileInfo where folderId=" + Num(id);
        db.execDML(sql);
        sql = "insert into " + folderTable + " values (" + Num(id) + ");";
        db.execDML(sql);
        sql = "select id from FolderList where parent=" + Num(id);
        CppSQLite3Query q = db.execQuery(sql);
        while (!q.eof()) {
            GetTree(q.getInt64Field(0), folderTable, fileTable);
            q.nextRow();
        }
        q.finalize();
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetTree");
    }
}

// ---------------------------------------------------------------- bookkeeping

int64_t Folder::AddFolder(const wxFileName& dir, int64_t parent)
{
    // A new path gets a FolderList row under `parent`, and its new id is read back by full name
    // and returned. An existing path is moved instead: its picNumAll leaves the old parent's chain
    // and joins the new one, and its parent is set. That path returns -1, as a database failure
    // does.
    const wxString full = PathOf(dir);
    wxString sql;
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        bool found = false;
        int64_t old = 0, oldParent = 0, n = 0;
        {
            sql = "select id,parent,picNumAll from FolderList where fullName=" + Quoted(full) + ";";
            CppSQLite3Query q = db.execQuery(sql);
            if (!q.eof()) {
                found = true;
                old = q.getInt64Field(0);
                oldParent = q.getInt64Field(1);
                n = q.getInt64Field(2);
            }
        }
        if (!found) {
            sql = "insert into FolderList (name,fullName,parent) values (" + Quoted(FolderNameOf(full)) + "," +
                  Quoted(full) + "," + Num(parent) + ");";
            db.execDML(sql);
            sql = "select id from FolderList where fullName=" + Quoted(full) + ";";
            int64_t id = -1;
            {
                CppSQLite3Query q = db.execQuery(sql);
                if (q.eof())
                    throw CppSQLite3Exception(CPPSQLITE_ERROR, "No record that is just inserted.");
                id = q.getInt64Field(0);
            }
            locker.Commit();
            return id;
        }
        // Already catalogued: it moves under the new parent with its files.
        WalkUp(db, oldParent, -n, sql);
        // Example: a folder with picNumAll 10 moving from under 4 to under 7 takes 10 from 4 and
        // its ancestors and gives 10 to 7 and its ancestors. Its own counts stay as they are.
        WalkUp(db, parent, n, sql);
        sql = "update FolderList set parent=" + Num(parent) + " where id=" + Num(old) + ";";
        db.execDML(sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::AddFolder");
    }
    return -1;
}

int64_t Folder::AddFolderByPath(const wxString& path)
{
    // Adds only one level: the parent directory must already be catalogued, or -1 is returned. An
    // already catalogued path returns its id, and "/" and a bare name have no parent and give -1.
    const wxString full = NormalizePath(path);
    if (FolderPtr folder = GetFolder(full))
        return folder->id;
    const wxString parentDir = ParentDirOf(full);
    if (parentDir.empty())
        return -1;
    FolderPtr parent = GetFolder(parentDir);
    if (!parent)
        return -1;
    return AddFolder(wxFileName(full), parent->id);
}

void Folder::SetOnlineState(int64_t id, bool onLine)
{
    wxLogDebug("%s(%lld,%d)", "Folder::SetOnlineState", static_cast<long long>(id), onLine ? 1 : 0);
    wxString sql;
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        // Sets the flag on this folder and, by recursion inside the open child query, on every
        // folder below it, all within one transaction.
        sql = "update FolderList set onLine=" + Num(onLine ? 1 : 0) + " where id=" + Num(id) + ";";
        db.execDML(sql);
        sql = "select id from FolderList where parent=" + Num(id) + ";";
        CppSQLite3Query q = db.execQuery(sql);
        while (!q.eof()) {
            SetOnlineState(q.getInt64Field(0), onLine);
            q.nextRow();
        }
        q.finalize();
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::SetOnlineState");
    }
}

void Folder::ChangeFolder(int64_t id, const wxFileName& dir)
{
    const wxString full = PathOf(dir);
    wxString sql;
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        // A new place inside another catalogued folder makes that folder the
        // parent; the counts follow, as for a move by AddFolder.
        bool found = false;
        int64_t oldParent = 0, n = 0, newParent = -1;
        // Lookup failures are caught here so that only the re-parenting is skipped; the path
        // change below still runs.
        try {
            {
                sql = "select parent,picNumAll from FolderList where id=" + Num(id) + ";";
                CppSQLite3Query q = db.execQuery(sql);
                if (!q.eof()) {
                    found = true;
                    oldParent = q.getInt64Field(0);
                    n = q.getInt64Field(1);
                }
            }
            const wxString parentDir = ParentDirOf(full);
            if (found && !parentDir.empty()) {
                sql = "select id from FolderList where fullName=" + Quoted(parentDir) + ";";
                CppSQLite3Query q = db.execQuery(sql);
                if (!q.eof())
                    newParent = q.getInt64Field(0);
            }
            // A folder cannot go below itself; that would make the tree a loop.
            if (newParent == oldParent || (newParent > 0 && IsInSubtree(db, newParent, id, sql)))
                newParent = -1;
        } catch (const CppSQLite3Exception& e) {
            LOG_SQL_ERROR(e, sql, "Folder::ChangeFolder");
            newParent = -1;
        }
        // Re-parent only a folder that really took its new path (the path may
        // be taken by another row).
        if (!ChangeFolderPaths(id, full) || newParent <= 0) {
            locker.Commit();
            return;
        }
        WalkUp(db, oldParent, -n, sql);
        WalkUp(db, newParent, n, sql);
        sql = "update FolderList set parent=" + Num(newParent) + " where id=" + Num(id) + ";";
        db.execDML(sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::ChangeFolder");
    }
}

// Runs inside ChangeFolder's transaction; each folder has its own handler.
bool Folder::ChangeFolderPaths(int64_t id, const wxString& fullPath)
{
    // Renames this folder's row and points its files' path, and their path property (type 1), at
    // the new path. After this level's guard has committed, it recurses into each child, which
    // keeps its name below the new path. Only this folder's own update decides the result, and a
    // failure is logged and reads as not moved.
    std::vector<std::pair<int64_t, wxString>> children;
    bool moved = false;
    wxString sql;
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        const wxString path = Quoted(fullPath);
        sql = "update FolderList set name=" + Quoted(FolderNameOf(fullPath)) + ", fullName=" + path +
              " where id=" + Num(id) + ";";
        db.execDML(sql);
        // changes() is 0 when no row has the id.
        moved = db.changes() > 0;
        {
            TempTable t;
            // The ids are listed first so that both updates below touch the same set of files.
            sql = "insert into " + t.GetName() + " select id from FileInfo where folderId=" + Num(id) + ";";
            db.execDML(sql);
            sql = "update FileInfo set path=" + path + " where id in " + t.GetName() + ";";
            db.execDML(sql);
            sql = "update FileProperty set value=" + path + " where typeId=" + Num(1) + " and fileId in " +
                  t.GetName() + ";";
            db.execDML(sql);
        }
        sql = "select id,name from FolderList where parent=" + Num(id) + ";";
        CppSQLite3Query q = db.execQuery(sql);
        while (!q.eof()) {
            children.emplace_back(q.getInt64Field(0), q.getWxStringField(1));
            q.nextRow();
        }
        q.finalize();
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::ChangeFolder");
    }
    for (const auto& child : children)
        ChangeFolderPaths(child.first, JoinPath(fullPath, child.second));
    return moved;
}

bool Folder::RenameFolder(const wxString& oldPath, const wxString& newPath)
{
    // False only when the old path is not catalogued; the outcome of ChangeFolder is not reported.
    FolderPtr folder = GetFolder(oldPath);
    if (!folder)
        return false;
    ChangeFolder(folder->id, wxFileName(NormalizePath(newPath)));
    return true;
}

void Folder::DeleteFolder(const wxString& path, std::vector<wxString>* droppedEdits)
{
    // Edits are gathered locally and handed out only after the commit has gone through. A failed
    // commit raises, so the caller's list stays unchanged.
    std::vector<wxString> dropped;
    const wxString full = NormalizePath(path);
    wxString sql;
    try {
        TransactionLocker locker;
        int64_t id = -1;
        {
            sql = "select id from FolderList where fullName=" + Quoted(full) + ";";
            CppSQLite3Query q = GetDb().execQuery(sql);
            if (!q.eof())
                id = q.getInt64Field(0);
        }
        // A path with no row only logs a warning.
        if (id >= 0)
            DeleteFolder(id, droppedEdits ? &dropped : nullptr);
        else
            LOG_DIAGNOSTIC_WARNING("%s: No path found [%s]", "Folder::DeleteFolder", full);
        locker.Commit();
        if (droppedEdits)
            droppedEdits->insert(droppedEdits->end(), dropped.begin(), dropped.end());
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::DeleteFolder");
    }
}

void Folder::DeleteFolder(int64_t id, std::vector<wxString>* droppedEdits)
{
    wxString sql;
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        TempTable folders, files;
        // GetTree fills the two work tables with the whole subtree: every folder id and every file
        // id under it.
        GetTree(id, folders.GetName(), files.GetName());
        std::vector<wxString> dropped;
        if (droppedEdits)
            AddChangedFiles(db, " in " + files.GetName(), dropped, sql);
        DeleteFileRows(db, " in " + files.GetName(), sql);
        bool found = false;
        int64_t parent = 0, n = 0;
        {
            sql = "select parent,picNumAll from FolderList where id=" + Num(id);
            CppSQLite3Query q = db.execQuery(sql);
            if (!q.eof()) {
                found = true;
                parent = q.getInt64Field(0);
                n = q.getInt64Field(1);
            }
        }
        // Only the parent's chain loses the subtree's count; the deleted folders' own counts go
        // with their rows.
        if (found)
            WalkUp(db, parent, -n, sql);
        sql = "delete from FolderList where id in " + folders.GetName();
        db.execDML(sql);
        locker.Commit();
        if (droppedEdits)
            droppedEdits->insert(droppedEdits->end(), dropped.begin(), dropped.end());
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::DeleteFolder");
    }
}

// Returns the new row's id, or -1 when the path is not a regular file or the database failed.
int64_t Folder::InsertFileInfo(const wxFileName& file, int64_t folderId, int64_t modification)
{
    const wxString full = PathOf(file);
    // One stat gives both the existence test and the time, so nothing can
    // vanish between them.
    FileStat st;
    if (!StatFile(full, st))
        return -1;
    int64_t seconds = st.seconds;
    const int64_t nanoseconds = st.nanoseconds;
    // Example: with `modification` 100 and a file now at 105, the row stores 100 and a null
    // nanosecond value, since the nanoseconds seen belong to 105. With -1, the disk's 105 and its
    // nanoseconds are stored.
    const bool knownNs = modification < 0 || modification == seconds;
    if (modification >= 0)
        seconds = modification;
    wxString dir, name;
    SplitPath(full, dir, name);
    int64_t fileId = -1;
    const char* const insert =
        "insert into FileInfo (folderId,name,path,modification,modificationNs) values (?,?,?,?,?);";
    wxString sql;
    try {
        CppSQLite3DB& db = GetDb();
        {
            CppSQLite3Statement stmt = db.cachedStatement(insert);
            stmt.bindInt64(1, folderId);
            stmt.bindText(2, name);
            stmt.bindText(3, dir);
            stmt.bindInt64(4, seconds);
            if (knownNs)
                stmt.bindInt64(5, nanoseconds);
            else
                stmt.bindNull(5);
            stmt.execDML();
        }
        // lastRowId is the id that the insert just gave the row on this thread's connection.
        fileId = db.lastRowId();
        if (t_countBatch)
            t_countBatch->Add(folderId);
        else
            CountFiles(db, folderId, 1, sql);
    } catch (const CppSQLite3Exception& e) {
        // An empty sql means the insert itself failed, since the count helpers set it only when
        // they fail.
        if (sql.empty())
            sql = insert;
        LOG_SQL_ERROR(e, sql, "Folder::InsertFileInfo");
    }
    return fileId;
}

// Registers the batch as this thread's while it lives; the destructor clears the slot again.
Folder::CountBatch::CountBatch() { t_countBatch = this; }

Folder::CountBatch::~CountBatch() { t_countBatch = nullptr; }

void Folder::CountBatch::Forget(size_t mark)
{
    // Drops the folders recorded after position `mark`; a mark at or past the end changes nothing.
    if (mark < m_folders.size())
        m_folders.resize(mark);
}

void Folder::CountBatch::Apply()
{
    // Example: recorded folders 5, 5, 7 give 2 new files for 5 and 1 for 7, with one CountFiles
    // each. The list is cleared before writing, so after a failure, which is logged and raised
    // again, a second Apply does not count the same files again.
    std::map<int64_t, int64_t> files;
    for (int64_t id : m_folders)
        ++files[id];
    m_folders.clear();
    wxString sql;
    try {
        CppSQLite3DB& db = GetDb();
        for (const auto& folder : files)
            CountFiles(db, folder.first, folder.second, sql);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::CountBatch::Apply");
        throw;
    }
}

// True only when the forgotten file had pending changes; false when it was not catalogued or the
// database failed.
bool Folder::DeleteFileW(const wxString& fullPath)
{
    wxLogDebug("%s(%s)", "Folder::DeleteFileW", fullPath);
    wxString dir, name;
    SplitPath(fullPath, dir, name);
    wxString sql;
    try {
        // The lookup and the deletes form one transaction: of two threads that
        // delete one file, the second finds nothing left to count.
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        int64_t fileId = 0, folderId = 0;
        {
            sql = "select id,folderId from FileInfo where path=" + Quoted(dir) + " and name=" + Quoted(name) + ";";
            CppSQLite3Query q = db.execQuery(sql);
            if (q.eof()) {
                wxLogDebug("%s :no file to delete [%s]", "Folder::DeleteFileW", fullPath);
                return false;
            }
            fileId = q.getInt64Field(0);
            folderId = q.getInt64Field(1);
        }
        std::vector<wxString> changed;
        AddChangedFiles(db, "=" + Num(fileId), changed, sql);
        DeleteFileRows(db, "=" + Num(fileId), sql);
        // After DeleteFileRows, changes() is 1 from the TableUpdate insert when a FileInfo row
        // went, and 0 from the FileInfo delete when none did. So the count drops only for a row
        // that was really removed.
        if (db.changes() >= 1)
            CountFiles(db, folderId, -1, sql);
        locker.Commit();
        return !changed.empty();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::DeleteFileW");
    }
    return false;
}

// Returns the file's id. It returns -1 when the old path is not catalogued or the new directory is
// not a catalogued folder, and -2 on a database failure. A different catalogued file already at
// the new path is forgotten, and droppedEdits tells whether such a file had pending changes.
int64_t Folder::RenameFile(const wxString& oldPath, const wxString& newPath, bool* droppedEdits)
{
    wxLogDebug("%s(%s,%s)", "Folder::RenameFile", oldPath, newPath);
    if (droppedEdits)
        *droppedEdits = false;
    wxString dir, name;
    SplitPath(NormalizePath(newPath), dir, name);
    wxString sql;
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        int64_t modification = 0;
        const int64_t fileId = FindFile(NormalizePath(oldPath), modification, "Folder::RenameFile");
        // The early returns leave the guard uncommitted, and nothing has been written by then.
        if (fileId < 0)
            return fileId;
        int64_t folderId = -1, newFolderId = -1;
        {
            sql = "select folderId from FileInfo where id=" + Num(fileId) + ";";
            CppSQLite3Query q = db.execQuery(sql);
            if (!q.eof())
                folderId = q.getInt64Field(0);
        }
        {
            sql = "select id from FolderList where fullName=" + Quoted(dir) + ";";
            CppSQLite3Query q = db.execQuery(sql);
            if (q.eof())
                return -1;
            newFolderId = q.getInt64Field(0);
        }
        // The photo that the move replaced on disk.
        std::vector<std::pair<int64_t, int64_t>> replaced;
        {
            sql = "select id,folderId from FileInfo where path=" + Quoted(dir) + " and name=" + Quoted(name) +
                  " and id!=" + Num(fileId) + ";";
            CppSQLite3Query q = db.execQuery(sql);
            for (; !q.eof(); q.nextRow())
                replaced.emplace_back(q.getInt64Field(0), q.getInt64Field(1));
        }
        std::vector<wxString> changed;
        for (const auto& row : replaced) {
            AddChangedFiles(db, "=" + Num(row.first), changed, sql);
            DeleteFileRows(db, "=" + Num(row.first), sql);
            // Each replaced row is taken off its own folder's count.
            CountFiles(db, row.second, -1, sql);
        }
        sql = "update FileInfo set folderId=" + Num(newFolderId) + ", path=" + Quoted(dir) + ", name=" + Quoted(name) +
              " where id=" + Num(fileId) + ";";
        db.execDML(sql);
        // Type 0 holds the file's name and type 1 its directory, kept equal to FileInfo's columns.
        sql = "update FileProperty set value=" + Quoted(name) + " where fileId=" + Num(fileId) + " and typeId=0;";
        db.execDML(sql);
        sql = "update FileProperty set value=" + Quoted(dir) + " where fileId=" + Num(fileId) + " and typeId=1;";
        db.execDML(sql);
        // Counts move only between different folders; a rename within one folder keeps them.
        if (newFolderId != folderId) {
            CountFiles(db, folderId, -1, sql);
            CountFiles(db, newFolderId, 1, sql);
        }
        // The views learn of the new name as the album tree learns of folders.
        sql = "insert into TableUpdate (name) values ('FileInfo');";
        db.execDML(sql);
        locker.Commit();
        if (droppedEdits)
            *droppedEdits = !changed.empty();
        return fileId;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::RenameFile");
    }
    return -2;
}

bool Folder::TableUpdated(const wxString& tableName)
{
    // A flag kept as rows named after what changed; DeleteFileRows writes 'FileGone' and
    // RenameFile 'FileInfo'. It answers true when any such row exists and then deletes every row
    // of that name, so the next call is false until a new row is written. A failed delete is
    // logged and still answers true.
    const wxString name = Quoted(tableName);
    wxString sql = "select count(*) from TableUpdate where name=" + name + ";";
    try {
        if (GetDb().execScalar(sql) < 1)
            return false;
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::TableUpdated");
        return false;
    }
    sql = "delete from TableUpdate where name=" + name + ";";
    try {
        TransactionLocker locker;
        GetDb().execDML(sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::TableUpdated");
    }
    return true;
}

// ---------------------------------------------------------------- file lookups

void Folder::GetFiles(int64_t folderId, std::set<wxString>& out, bool recursive)
{
    wxString sql;
    try {
        TransactionLocker locker;
        CppSQLite3DB& db = GetDb();
        // Names are the type-0 property values joined to the folder's full name. The guard is
        // never committed, so the work-table insert is rolled back with the read. Subfolders are
        // visited after this guard has closed, each under its own guard.
        TempTable t;
        sql = "insert into " + t.GetName() + " select id from FileInfo where folderId=" + Num(folderId) + ";";
        db.execDML(sql);
        if (FolderPtr folder = Create(folderId)) {
            sql = "select value from " + t.GetName() + " cross join FileProperty using(fileId) where typeId=" + Num(0) +
                  ";";
            CppSQLite3Query q = db.execQuery(sql);
            while (!q.eof()) {
                out.insert(JoinPath(folder->fullName, q.getWxStringField(0)));
                q.nextRow();
            }
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetFiles");
    }
    if (recursive) {
        std::vector<int64_t> children;
        GetChildren(folderId, children);
        for (int64_t child : children)
            GetFiles(child, out, true);
    }
}

// Fills `rows` with one entry per file of the folder, keyed by full path, and `names` with full
// paths formed from the name properties. Each row is given its first flag value. Returns false
// when the query failed, keeping whatever was read before.
bool Folder::GetFileRows(int64_t folderId, const wxString& folderPath, int flagTypeId, std::set<wxString>& names,
                         std::map<wxString, FileRow>& rows)
{
    // "left": a row without name or flag still gives its modification time.
    // The name and the flag are file fields whose type ids lie close
    // together: one index search per file over the range between them
    // ("+" keeps the list out of the search), not one per type.
    const wxString low = Num(std::min(0, flagTypeId)), high = Num(std::max(0, flagTypeId));
    // Example: flagTypeId 5 gives "between 0 and 5 and +p.typeId in (0,5)"; a flag id of -3 gives
    // the range -3 to 0.
    const wxString sql = "select f.id,f.path,f.name,f.modification,p.typeId,p.value from FileInfo f left join "
                         "FileProperty p on p.fileId=f.id and p.typeId between " +
                         low + " and " + high + " and +p.typeId in (" + Num(0) + "," + Num(flagTypeId) +
                         ") where f.folderId=" + Num(folderId) + ";";
    // A folder's rows nearly all hold its own path, and a name row the
    // file's own name: their bytes are compared instead of decoded and joined
    // again, which cost more than the query.
    const std::string folderBytes = ToUtf8(folderPath);
    const wxString prefix = JoinPath(folderPath, wxString());
    try {
        CppSQLite3Query q = GetDb().execQuery(sql);
        // Null for a row whose path and name an earlier row holds: a lookup
        // by path and name finds only the first.
        std::unordered_map<int64_t, FileRow*> byId;
        // The file of the rows being read: its key and, when it lies in
        // the folder's path, its name's bytes.
        int64_t lastId = -1;
        const wxString* lastKey = nullptr;
        std::string lastName;
        bool lastInFolder = false;
        while (!q.eof()) {
            const int64_t id = q.getInt64Field(0);
            auto found = byId.find(id);
            if (found == byId.end()) {
                FileRow entry;
                entry.id = id;
                entry.modification = q.getInt64Field(3);
                const std::string path = q.getStringField(1);
                lastName = q.getStringField(2);
                // True when the stored path is byte-equal to the folder's; the key is then built
                // from the prepared prefix without decoding the path.
                lastInFolder = path == folderBytes;
                wxString key =
                    lastInFolder ? prefix + FromUtf8(lastName) : JoinPath(FromUtf8(path), FromUtf8(lastName));
                const auto placed = rows.emplace(std::move(key), entry).first;
                lastId = id;
                lastKey = &placed->first;
                FileRow* row = &placed->second;
                // emplace keeps an existing entry under the same key, whose id differs; this id
                // then maps to null and sets no flag.
                found = byId.emplace(id, row->id == id ? row : nullptr).first;
            }
            if (!q.fieldIsNull(4)) {
                const int typeId = q.getIntField(4);
                const std::string value = q.fieldIsNull(5) ? std::string() : q.getStringField(5);
                if (typeId == 0) {
                    // A name row of the file just placed, in the folder's path and equal to its
                    // stored name, reuses that key. Other name values are decoded and joined to
                    // the folder path.
                    if (id == lastId && lastInFolder && value == lastName)
                        names.insert(*lastKey);
                    else
                        names.insert(JoinPath(folderPath, FromUtf8(value)));
                }
                FileRow* row = found->second;
                // Only the first flag row of a file counts.
                if (typeId == flagTypeId && row && !row->hasFlag) {
                    row->hasFlag = true;
                    row->flag = FromUtf8(value);
                }
            }
            q.nextRow();
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetFileRows");
        return false;
    }
    return true;
}

int64_t Folder::GetFileId(const wxString& fullPath)
{
    int64_t modification = 0;
    const int64_t id = FindFile(fullPath, modification, "Folder::GetFileId");
    // Both not found and a failed lookup read as -1.
    return id < 0 ? -1 : id;
}

// "+path": looked up by name, which few files share, rather than by folder,
// which hundreds may share; the same rows.
const char* const Folder::kFileRowSql = "select id,modification from FileInfo where +path=? and name=?;";

int64_t Folder::LookupFileRow(const wxString& dir, const wxString& name, int64_t& modification)
{
    // Raises on a database failure; FindFile catches it.
    CppSQLite3Statement stmt = GetDb().cachedStatement(kFileRowSql);
    stmt.bindText(1, dir);
    stmt.bindText(2, name);
    CppSQLite3Query q = stmt.execQuery();
    if (q.eof())
        return -1;
    modification = q.getInt64Field(1);
    return q.getInt64Field(0);
}

int64_t Folder::FindFile(const wxString& fullPath, int64_t& modification, const char* func)
{
    wxString dir, name;
    SplitPath(fullPath, dir, name);
    try {
        // Gives -1 when no row matches and -2 when the lookup failed (logged); `modification` is
        // set only on a match.
        return LookupFileRow(dir, name, modification);
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, kFileRowSql, func);
    }
    return -2;
}

wxString Folder::GetFileFromId(int64_t fileId)
{
    // Asked for each file the views open or copy: compiled once per connection.
    const char* const sql = "select path,name from FileInfo where id=?;";
    try {
        CppSQLite3Statement stmt = GetDb().cachedStatement(sql);
        stmt.bindInt64(1, fileId);
        CppSQLite3Query q = stmt.execQuery();
        if (!q.eof())
            return JoinPath(q.getWxStringField(0), q.getWxStringField(1));
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetFileFromId");
    }
    return wxString();
}

std::map<int64_t, wxString> Folder::GetFilesFromIds(const std::vector<int64_t>& fileIds)
{
    std::map<int64_t, wxString> paths;
    if (fileIds.empty())
        return paths;
    // All ids go into one IN list. Ids with no row are absent from the map, and repeated ids give
    // one entry.
    wxString sql = "select id,path,name from FileInfo where id in (";
    for (size_t i = 0; i < fileIds.size(); ++i)
        sql << (i ? "," : "") << Num(fileIds[i]);
    sql << ");";
    try {
        CppSQLite3Query q = GetDb().execQuery(sql);
        for (; !q.eof(); q.nextRow())
            paths[q.getInt64Field(0)] = JoinPath(q.getWxStringField(1), q.getWxStringField(2));
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetFilesFromIds");
    }
    return paths;
}

void Folder::GetSelects(std::vector<wxString>& out)
{
    // Appends the selected files' full paths to `out`, keeping what it held before; on failure,
    // the paths read so far stay.
    const char* const sql = "select path,name from FileSelect inner join FileInfo on FileSelect.fileId=FileInfo.id";
    try {
        CppSQLite3Query q = GetDb().execQuery(sql);
        while (!q.eof()) {
            out.push_back(JoinPath(q.getWxStringField(0), q.getWxStringField(1)));
            q.nextRow();
        }
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetSelects");
    }
}

bool Folder::IsFileChanged(const wxString& fullPath)
{
    int64_t seconds = 0;
    // A path that cannot be stat'ed as a regular file never counts as changed, and an uncatalogued
    // one always does.
    if (!GetModificationTime(fullPath, seconds))
        return false;
    int64_t stored = 0;
    const int64_t id = FindFile(fullPath, stored, "Folder::IsFileChanged");
    if (id == -1)
        return true;
    // After a failed lookup the stored time counts as 0.
    return stored != seconds || IsReadUnsettled(id);
}

void Folder::GetFilesUnderFolder(const wxString& table, int64_t folderId)
{
    wxString sql;
    try {
        TransactionLocker locker;
        // The start folder goes first so that its own files are included, and GetChildren appends
        // every folder below it.
        std::vector<int64_t> folders{folderId};
        GetChildren(folderId, folders, true);
        TempTable t;
        InsertTempData(t.GetName(), folders);
        // Rows of the folder work table join FileInfo by folder id, which gives the ids of all
        // files in the subtree.
        sql = "insert into " + table + " select id from " + t.GetName() + " inner join FileInfo on fileId=folderId;";
        GetDb().execDML(sql);
        locker.Commit();
    } catch (const CppSQLite3Exception& e) {
        LOG_SQL_ERROR(e, sql, "Folder::GetFilesUnderFolder");
    }
}
