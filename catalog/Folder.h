#pragma once
// The catalog's folder tree (FolderList) and its files (FileInfo): snapshots of
// folder rows, the operations that keep folders, files and picture counts in
// step, file lookups, the extension filter and the read and save queues.
// Every static operation runs on the calling thread's own connection.
//
// Paths are absolute Linux paths without a closing separator ("/" alone stays
// "/"); letter case is significant.

#include "FileQueue.h"

#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CppSQLite3Statement;
class Folder;
using FolderPtr = std::shared_ptr<Folder>;

class Folder {
public:
    Folder(int64_t id, const wxString& name, const wxString& fullName, int64_t parent, int32_t picNumThis,
           int32_t picNumAll, bool onLine);
    virtual ~Folder();

    // The album tree's text: name, "(", count, ")"; the count includes the
    // sub-folders' files when includeSubfolders is set.
    virtual wxString GetLabel(bool includeSubfolders) const;
    virtual wxString GetTooltip() const;

    int64_t id;
    int64_t parent;
    wxString name;
    wxString fullName;
    int32_t picNumThis;
    int32_t picNumAll;
    bool onLine;

    // ---- the tree, read only
    // FolderAll for id 1, FolderAlbum for a parent of 1, else a plain Folder.
    static FolderPtr Make(int64_t id, const wxString& name, const wxString& fullName, int64_t parent,
                          int32_t picNumThis, int32_t picNumAll, bool onLine);
    // Empty when there is no such row, or after a logged database error.
    static FolderPtr Create(int64_t id);
    static FolderPtr GetFolder(const wxString& fullName);
    static bool FolderExists(const wxString& fullName);
    // Append (never clear) the children; with recursive, whole subtrees follow.
    static void GetChildren(int64_t id, std::vector<int64_t>& ids, bool recursive = false);
    static void GetChildren(int64_t id, std::set<wxString>& fullNames, bool recursive = false);
    static void GetChildren(int64_t id, std::vector<FolderPtr>& folders, bool recursive = false);
    // The folder and every folder below it into folderTable, their files into fileTable.
    static void GetTree(int64_t id, const wxString& folderTable, const wxString& fileTable);

    // ---- bookkeeping
    // The new row's id; -1 when the folder was catalogued already (it is moved
    // under parent with its counts) or on failure.
    static int64_t AddFolder(const wxFileName& dir, int64_t parent);
    // The folder's id, new or existing; -1 when neither it nor its parent
    // directory is catalogued.
    static int64_t AddFolderByPath(const wxString& path);
    static void SetOnlineState(int64_t id, bool onLine);
    // New path for the folder and its subtree. When the new path lies in
    // another catalogued folder, the folder moves under it with its counts.
    static void ChangeFolder(int64_t id, const wxFileName& dir);
    static bool RenameFolder(const wxString& oldPath, const wxString& newPath);
    // Forgets the folder's tree; the files that had pending changes, by full
    // path, are added to droppedEdits once the deletion is committed.
    static void DeleteFolder(const wxString& path, std::vector<wxString>* droppedEdits = nullptr);
    static void DeleteFolder(int64_t id, std::vector<wxString>* droppedEdits = nullptr);
    // Creates the FileInfo row (modification time as raw seconds since the
    // epoch: `modification` when not negative, else the file's now; its
    // nanoseconds when the file's time is that second) and
    // counts the file in its folder and every ancestor. No transaction of its
    // own. -1 when the file does not exist as a regular file or on failure
    // before the insert.
    static int64_t InsertFileInfo(const wxFileName& file, int64_t folderId, int64_t modification = -1);
    // While one is open on a thread, the files its InsertFileInfo adds are
    // counted by Apply, once per folder, instead of one count per folder
    // chain and file: the same counts, in the same transaction when Apply
    // runs before its commit.
    class CountBatch {
    public:
        CountBatch();
        ~CountBatch();
        CountBatch(const CountBatch&) = delete;
        CountBatch& operator=(const CountBatch&) = delete;
        // The files counted so far, for Forget after a rollback to a savepoint.
        size_t Mark() const { return m_folders.size(); }
        void Forget(size_t mark);
        // Adds the files counted since the last Apply or Forget to their folders. Raises
        // CppSQLite3Exception (the batch is then empty).
        void Apply();
        // One new file in the folder.
        void Add(int64_t folderId) { m_folders.push_back(folderId); }

    private:
        // Folders of the files counted, one entry per file.
        std::vector<int64_t> m_folders;
    };
    // Forgets one file: its rows and its count. True when it had pending
    // changes and they went with it (committed). The name has nothing to do
    // with the Win32 call.
    static bool DeleteFileW(const wxString& fullPath);
    // The file's row, with its properties, pending changes and save state,
    // takes the new path in the catalogued folder that holds it; the counts
    // follow. A row already at newPath goes (that file was replaced);
    // *droppedEdits tells whether it had pending changes. The row's id; -1
    // when the file or the new folder is not catalogued, -2 after a logged
    // catalog error (nothing changed).
    static int64_t RenameFile(const wxString& oldPath, const wxString& newPath, bool* droppedEdits = nullptr);
    // True once after any number of changes of the table since the last call.
    static bool TableUpdated(const wxString& tableName);

    // ---- lookups
    static void GetFiles(int64_t folderId, std::set<wxString>& out, bool recursive = false);
    // A file row as the synchronisation compares it with the disk.
    struct FileRow {
        int64_t id = -1;
        int64_t modification = 0;
        bool hasFlag = false;  // a row of the flag type was found
        wxString flag;         // its value
    };
    // The folder's files in one query: `names` what GetFiles gives for the
    // folder at folderPath, `rows` its FileInfo rows keyed by their own path
    // and name, each with the first value of the flag type. False after a
    // logged catalog error (what was read stays).
    static bool GetFileRows(int64_t folderId, const wxString& folderPath, int flagTypeId,
                            std::set<wxString>& names, std::map<wxString, FileRow>& rows);
    static int64_t GetFileId(const wxString& fullPath);  // -1 when not catalogued
    static wxString GetFileFromId(int64_t fileId);       // empty when unknown
    // The known ones of the files, in one statement.
    static std::map<int64_t, wxString> GetFilesFromIds(const std::vector<int64_t>& fileIds);
    static void GetSelects(std::vector<wxString>& out);
    // Whether the file on disk must be read again: true for a file the
    // catalog does not hold or whose modification time differs; false when
    // there is no regular file at the path.
    static bool IsFileChanged(const wxString& fullPath);
    // The id and stored modification time of the file row (dir, name); -1
    // when there is none. Raises CppSQLite3Exception: for callers inside a
    // transaction of their own.
    static int64_t LookupFileRow(const wxString& dir, const wxString& name, int64_t& modification);
    static const char* const kFileRowSql;
    static bool DirExists(const wxString& path);
    static void GetFilesUnderFolder(const wxString& table, int64_t folderId);
    // ext without the dot, matched without regard to case.
    static bool IsSupportedExtension(const wxString& ext);

    // ---- read and save queues
    // False when the catalog could not be written (logged); an illegal
    // transition is logged and stores nothing.
    static bool ChangeFileReadStatus(const wxString& fullPath, FileRead::Event event);
    static bool ChangeFileSaveStatus(int64_t fileId, FileSave::Event event);
    static bool RequestFileRead(const wxString& fullPath);
    static void RequestFileSave(int64_t fileId);
    static void ChangeFile(int64_t fileId, const std::set<int>& typeIds);
    static void SaveAll();
    static int GetFileChangeNum();
    static int GetFileChangeNum(int64_t folderId);
    static bool InFileChange(int64_t fileId);

    // ---- paths
    // Drops closing separators ("/" alone stays).
    static wxString NormalizePath(const wxString& path);
    // dir + "/" + name, without doubling the separator of "/".
    static wxString JoinPath(const wxString& dir, const wxString& name);
    // Directory part (no closing separator; "/" for a file in the root) and name.
    static void SplitPath(const wxString& fullPath, wxString& dir, wxString& name);
    // The text after the last dot of the file name, without the dot.
    static wxString GetExtension(const wxString& fullPath);
    // What a stat tells of a regular file: its modification time as
    // FileInfo keeps it (seconds, and nanoseconds of that second) and what
    // else a write or a file put in its place changes.
    struct FileStat {
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
        int64_t ctimeNs = 0;  // the change time, in nanoseconds since the epoch
        int64_t size = 0;
        uint64_t inode = 0;
    };
    // False when there is no regular file at the path.
    static bool StatFile(const wxString& fullPath, FileStat& out);
    // st_mtime of a regular file, raw seconds since the epoch; false when
    // there is no regular file at the path. The one clock of FileInfo.modification.
    static bool GetModificationTime(const wxString& fullPath, int64_t& seconds);
    // The file's stored time set to 0, so that a read takes its content as
    // changed whatever its time. No transaction of its own; throws on failure.
    static void ForgetModification(const wxString& fullPath);
    // The nanoseconds of the file's modification time, for FileInfo.modificationNs,
    // when its seconds are `seconds`; null (unknown) otherwise.
    static void BindNanoseconds(CppSQLite3Statement& stmt, int param, const wxString& fullPath, int64_t seconds);

private:
    // True when the folder's own row took the new path.
    static bool ChangeFolderPaths(int64_t id, const wxString& fullPath);
    // The file's id and stored modification time; -1 when not catalogued,
    // -2 after a logged catalog error.
    static int64_t FindFile(const wxString& fullPath, int64_t& modification, const char* func);
};

// The root, id 1.
class FolderAll : public Folder {
public:
    using Folder::Folder;
    wxString GetLabel(bool includeSubfolders) const override;
};

// A child of the root: a folder the user chose.
class FolderAlbum : public Folder {
public:
    using Folder::Folder;
    wxString GetTooltip() const override;
};
