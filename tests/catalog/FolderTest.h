#pragma once
// A real catalog in the test's own data folder and real directory trees in its
// temporary folder, for the folder, lookup and queue tests.

#include <catalog/Database.h>
#include <catalog/Folder.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <utility>
#include <vector>

class CatalogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        DbPool::Instance()->GetDb();
        InitDatabase();
        m_root = testing_support::MakeTempDir("photos");
    }
    void TearDown() override { DbPool::Delete(); }

    static wxString W(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

    // A directory below the test's temporary tree, parents included.
    std::string Dir(const std::string& relative)
    {
        std::string path = m_root;
        size_t start = 0;
        while (start <= relative.size()) {
            size_t end = relative.find('/', start);
            if (end == std::string::npos)
                end = relative.size();
            path += "/" + relative.substr(start, end - start);
            mkdir(path.c_str(), 0777);
            start = end + 1;
        }
        return path;
    }

    // A small file with the given modification time (seconds since the epoch).
    static std::string File(const std::string& path, long mtime = 1500000000)
    {
        testing_support::WriteFile(path, "not really an image");
        SetMtime(path, mtime);
        return path;
    }

    static void SetMtime(const std::string& path, long mtime)
    {
        struct utimbuf times;
        times.actime = mtime;
        times.modtime = mtime;
        utime(path.c_str(), &times);
    }

    static int64_t AddAlbum(const std::string& path) { return Folder::AddFolder(wxFileName(W(path)), 1); }
    static int64_t AddSub(const std::string& path, int64_t parent)
    {
        return Folder::AddFolder(wxFileName(W(path)), parent);
    }

    // Catalogs a file as the metadata store does: the FileInfo row with its
    // count, plus its file-name (0) and folder-path (1) properties.
    static int64_t AddFile(const std::string& path, int64_t folderId)
    {
        TransactionLocker locker;
        const int64_t id = Folder::InsertFileInfo(wxFileName(W(path)), folderId);
        if (id < 0)
            return id;
        wxString dir, name;
        Folder::SplitPath(W(path), dir, name);
        CppSQLite3Statement stmt = GetDb().compileStatement("insert into FileProperty (fileId,typeId,value) values (?,?,?);");
        stmt.bindInt64(1, id);
        stmt.bindInt(2, 0);
        stmt.bindText(3, name);
        stmt.execDML();
        stmt.reset();
        stmt.bindInt(2, 1);
        stmt.bindText(3, dir);
        stmt.execDML();
        locker.Commit();
        return id;
    }

    static int Scalar(const std::string& sql) { return GetDb().execScalar(sql); }
    static std::string Text(const std::string& sql)
    {
        CppSQLite3Query q = GetDb().execQuery(sql);
        return q.eof() ? std::string("<none>") : q.getStringField(0);
    }

    // (picNumThis, picNumAll) of a folder row.
    static std::pair<int, int> Counts(int64_t id)
    {
        CppSQLite3Query q =
            GetDb().execQuery("select picNumThis,picNumAll from FolderList where id=" + std::to_string(id));
        if (q.eof())
            return {-1, -1};
        return {q.getIntField(0), q.getIntField(1)};
    }

    // The ids of folder rows whose counts disagree with FileInfo and with
    // their children, whose full name is not their parent's plus their name,
    // or whose files' paths are not their full name. Empty when all is sound.
    static std::vector<int64_t> InconsistentFolders()
    {
        std::vector<int64_t> ids;
        CppSQLite3Query q = GetDb().execQuery(
            "select f.id from FolderList f where"
            " f.picNumThis != (select count(*) from FileInfo where folderId=f.id)"
            " or f.picNumAll != f.picNumThis + coalesce((select sum(c.picNumAll) from FolderList c where c.parent=f.id),0)"
            " or (f.parent > 1 and f.fullName != (select case when p.fullName='/' then '/' || f.name"
            "      else p.fullName || '/' || f.name end from FolderList p where p.id=f.parent))"
            " or exists (select 1 from FileInfo i where i.folderId=f.id and i.path != f.fullName)"
            " or (f.id=1 and f.picNumAll != (select count(*) from FileInfo));");
        while (!q.eof()) {
            ids.push_back(q.getInt64Field(0));
            q.nextRow();
        }
        return ids;
    }

    std::string m_root;
};
