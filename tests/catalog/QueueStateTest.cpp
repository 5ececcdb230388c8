// The read and save queues: the state table, the events applied to FileRead
// and FileSave entries with their logged illegal transitions, requests, the
// pending changes and the start-up recovery of interrupted entries.
#include "FolderTest.h"


#include <chrono>
#include <thread>

using testing_support::LogCapture;

namespace {

// Helpers read and write FileRead rows, keyed by fullName, and FileSave rows, keyed by fileId, in
// plain SQL, so a test can move an entry to RUNNING the way the reader or writer would.
class Queues : public CatalogFixture {
protected:
    // The path is turned into a quoted SQL literal through EscapeQuotes, so names such as "Bob's
    // trip.jpg" keep the statement valid.
    static std::string Key(const std::string& path) { return "'" + EscapeQuotes(path) + "'"; }
    static int ReadStatus(const std::string& path)
    {
        CppSQLite3Query q = GetDb().execQuery("select status from FileRead where fullName=" + Key(path));
        // Returns -1 when there is no row, which is distinct from every status, including NONE,
        // which is 0.
        return q.eof() ? -1 : q.getIntField(0);
    }
    static int64_t ReadTime(const std::string& path)
    {
        CppSQLite3Query q = GetDb().execQuery("select time from FileRead where fullName=" + Key(path));
        return q.eof() ? -1 : q.getInt64Field(0);
    }
    static void SetReadStatus(const std::string& path, int status)
    {
        GetDb().execDML("update FileRead set status=" + std::to_string(status) + " where fullName=" + Key(path));
    }
    static int SaveStatus(int64_t id)
    {
        CppSQLite3Query q = GetDb().execQuery("select status from FileSave where fileId=" + std::to_string(id));
        return q.eof() ? -1 : q.getIntField(0);
    }
    static void SetSaveStatus(int64_t id, int status)
    {
        GetDb().execDML("update FileSave set status=" + std::to_string(status) + " where fileId=" + std::to_string(id));
    }
    // A short sleep guarantees that a later request gets a larger millisecond time.
    static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

TEST(QueueTable, EveryStatusAndEvent)
{
    const int dash = -1;
    // Rows are statuses and columns are events, with -1 for illegal. Only QUEUED accepts START.
    // SUCCEED and FAIL are legal only from REQUEUED, where both go back to QUEUED, and from
    // RUNNING. NEW during RUNNING gives REQUEUED, so a request made mid-read is not lost.
    const int expected[6][4] = {
        //            NEW                START             SUCCEED           FAIL
        /* NONE */ {FileRead::QUEUED, dash, dash, dash},
        /* QUEUED */ {FileRead::QUEUED, FileRead::RUNNING, dash, dash},
        /* REQUEUED */ {FileRead::REQUEUED, dash, FileRead::QUEUED, FileRead::QUEUED},
        /* RUNNING */ {FileRead::REQUEUED, dash, FileRead::DONE, FileRead::FAILED},
        /* DONE */ {FileRead::QUEUED, dash, dash, dash},
        /* FAILED */ {FileRead::QUEUED, dash, dash, dash},
    };
    for (int s = 0; s < 6; ++s)
        for (int e = 0; e < 4; ++e)
            EXPECT_EQ(NextQueueStatus(s, e), expected[s][e]) << "status " << s << " event " << e;
    // A status or event outside the table gives -1 instead of indexing past it.
    EXPECT_EQ(NextQueueStatus(6, FileRead::NEW), -1);
    EXPECT_EQ(NextQueueStatus(-1, FileRead::NEW), -1);
    EXPECT_EQ(NextQueueStatus(FileRead::QUEUED, 4), -1);
}

TEST_F(Queues, ReadEntryLifecycle)
{
    LogCapture log;
    const std::string path = m_root + "/a/Bob's trip.jpg";

    // Queue times are in milliseconds, and the first one falls between the times taken before and
    // after.
    const int64_t before = GetTimeMs();
    EXPECT_TRUE(Folder::RequestFileRead(W(path)));
    EXPECT_EQ(ReadStatus(path), FileRead::QUEUED);
    const int64_t first = ReadTime(path);
    EXPECT_GE(first, before);
    EXPECT_LE(first, GetTimeMs());

    // Asked again while waiting: still queued, but further back.
    Sleep(5);
    // From QUEUED, NEW stays QUEUED but refreshes the time, which moves the entry back in the
    // queue.
    Folder::RequestFileRead(W(path));
    EXPECT_EQ(ReadStatus(path), FileRead::QUEUED);
    EXPECT_GT(ReadTime(path), first);

    // The reader takes it by SQL; a request while it runs re-queues.
    SetReadStatus(path, FileRead::RUNNING);
    Folder::RequestFileRead(W(path));
    EXPECT_EQ(ReadStatus(path), FileRead::REQUEUED);
    // REQUEUED followed by SUCCEED returns to QUEUED, so the read asked for mid-run still happens.
    Folder::ChangeFileReadStatus(W(path), FileRead::SUCCEED);
    EXPECT_EQ(ReadStatus(path), FileRead::QUEUED);

    SetReadStatus(path, FileRead::RUNNING);
    Folder::RequestFileRead(W(path));
    // FAIL from REQUEUED also goes back to QUEUED.
    Folder::ChangeFileReadStatus(W(path), FileRead::FAIL);
    EXPECT_EQ(ReadStatus(path), FileRead::QUEUED);

    SetReadStatus(path, FileRead::RUNNING);
    Folder::ChangeFileReadStatus(W(path), FileRead::SUCCEED);
    EXPECT_EQ(ReadStatus(path), FileRead::DONE);
    // A finished entry, DONE or FAILED, is queued again by a new request.
    Folder::RequestFileRead(W(path));
    EXPECT_EQ(ReadStatus(path), FileRead::QUEUED);

    SetReadStatus(path, FileRead::RUNNING);
    Folder::ChangeFileReadStatus(W(path), FileRead::FAIL);
    EXPECT_EQ(ReadStatus(path), FileRead::FAILED);
    Folder::RequestFileRead(W(path));
    EXPECT_EQ(ReadStatus(path), FileRead::QUEUED);

    EXPECT_EQ(log.Count("error transition"), 0);
    // fullName is the key, so every step reuses the one row.
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 1);
}

TEST_F(Queues, IllegalReadTransitionsAreLoggedAndChangeNothing)
{
    LogCapture log;
    const std::string path = m_root + "/x.jpg";
    Folder::RequestFileRead(W(path));
    const int64_t time = ReadTime(path);

    // SUCCEED on a QUEUED entry is illegal. The warning has the form "status (event) > -1", here
    // status 1 with event 2, and neither the status nor the time changes.
    Folder::ChangeFileReadStatus(W(path), FileRead::SUCCEED);
    EXPECT_EQ(log.Count("Folder::ChangeFileReadStatus error transition 1 (2) > -1", wxLOG_Warning), 1);
    EXPECT_EQ(ReadStatus(path), FileRead::QUEUED);
    EXPECT_EQ(ReadTime(path), time);

    // An event for a file without an entry leaves a NONE row behind.
    const std::string other = m_root + "/y.jpg";
    // FAIL for a path with no entry is logged as status 0 with event 3.
    Folder::ChangeFileReadStatus(W(other), FileRead::FAIL);
    EXPECT_EQ(log.Count("Folder::ChangeFileReadStatus error transition 0 (3) > -1", wxLOG_Warning), 1);
    EXPECT_EQ(ReadStatus(other), FileRead::NONE);
    Folder::RequestFileRead(W(other));
    EXPECT_EQ(ReadStatus(other), FileRead::QUEUED);

    // A status outside the table makes every event illegal.
    SetReadStatus(path, 9);
    // Status 9 is outside the table, so even NEW is illegal and the row keeps 9.
    Folder::RequestFileRead(W(path));
    EXPECT_EQ(log.Count("error transition 9 (0) > -1", wxLOG_Warning), 1);
    EXPECT_EQ(ReadStatus(path), 9);
}

TEST_F(Queues, RequestFileReadFiltersByExtensionAndKeysByExactPath)
{
    const std::string lower = m_root + "/pic.JPG";
    const std::string upper = m_root + "/PIC.JPG";
    // Other extensions and names without an extension are refused, and no row is written.
    EXPECT_FALSE(Folder::RequestFileRead(W(m_root + "/notes.txt")));
    EXPECT_FALSE(Folder::RequestFileRead(W(m_root + "/noextension")));
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 0);

    EXPECT_TRUE(Folder::RequestFileRead(W(lower)));
    // The names differ only in case, so the two requests make two rows, and changing one leaves
    // the other alone.
    EXPECT_TRUE(Folder::RequestFileRead(W(upper)));
    SetReadStatus(lower, FileRead::RUNNING);
    EXPECT_EQ(ReadStatus(upper), FileRead::QUEUED);
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 2);
}

TEST_F(Queues, SaveEntryLifecycleAndIllegalEvents)
{
    LogCapture log;
    // The save queue follows the same table, keyed by file id: NEW during RUNNING gives REQUEUED,
    // FAIL then gives QUEUED, and SUCCEED from RUNNING gives DONE.
    Folder::RequestFileSave(42);
    EXPECT_EQ(SaveStatus(42), FileSave::QUEUED);
    SetSaveStatus(42, FileSave::RUNNING);
    Folder::RequestFileSave(42);
    EXPECT_EQ(SaveStatus(42), FileSave::REQUEUED);
    Folder::ChangeFileSaveStatus(42, FileSave::FAIL);
    EXPECT_EQ(SaveStatus(42), FileSave::QUEUED);
    SetSaveStatus(42, FileSave::RUNNING);
    Folder::ChangeFileSaveStatus(42, FileSave::SUCCEED);
    EXPECT_EQ(SaveStatus(42), FileSave::DONE);
    EXPECT_EQ(log.Count("error transition"), 0);

    // FAIL on DONE (status 4, event 3) is logged, and the status is kept.
    Folder::ChangeFileSaveStatus(42, FileSave::FAIL);
    EXPECT_EQ(log.Count("Folder::ChangeFileSaveStatus error transition 4 (3) > -1", wxLOG_Warning), 1);
    EXPECT_EQ(SaveStatus(42), FileSave::DONE);
    // START for an id with no entry is logged as 0 (1) and leaves a NONE row.
    Folder::ChangeFileSaveStatus(7, FileSave::START);
    EXPECT_EQ(log.Count("Folder::ChangeFileSaveStatus error transition 0 (1) > -1", wxLOG_Warning), 1);
    EXPECT_EQ(SaveStatus(7), FileSave::NONE);
}

TEST_F(Queues, RequestsFromManyThreadsMeetInOneEntry)
{
    const std::string path = m_root + "/busy.jpg";
    std::vector<std::thread> threads;
    // Four threads send 80 requests in all for one path.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&path] {
            for (int i = 0; i < 20; ++i)
                Folder::RequestFileRead(W(path));
            // Each thread hands its connection back to the pool by thread id before it ends.
            DbPool::Instance()->Release(wxThread::GetCurrentId());
        });
    for (std::thread& t : threads)
        t.join();
    // The concurrent requests end in one row in the legal QUEUED state.
    EXPECT_EQ(Scalar("select count(*) from FileRead"), 1);
    EXPECT_EQ(ReadStatus(path), FileRead::QUEUED);
}

TEST_F(Queues, ChangeFilePutsBackPendingChanges)
{
    // An empty field list adds no rows.
    Folder::ChangeFile(3, {});
    EXPECT_EQ(Scalar("select count(*) from FileChange"), 0);
    Folder::ChangeFile(3, {47});
    // Rows are unique per file and field: the second call adds only 5, giving 2 rows.
    Folder::ChangeFile(3, {5, 47});
    EXPECT_EQ(Scalar("select count(*) from FileChange"), 2);
    EXPECT_EQ(Scalar("select count(*) from FileChange where fileId=3 and typeId in (5,47)"), 2);
    EXPECT_TRUE(Folder::InFileChange(3));
    // A file with no pending rows is not in FileChange.
    EXPECT_FALSE(Folder::InFileChange(4));
}

TEST_F(Queues, SaveAllQueuesEveryChangedFileOnce)
{
    // With no pending changes nothing is queued.
    Folder::SaveAll();
    EXPECT_EQ(Scalar("select count(*) from FileSave"), 0);

    Folder::ChangeFile(11, {1, 2, 3});
    Folder::ChangeFile(12, {47});
    Folder::ChangeFile(13, {5});
    Folder::SaveAll();
    // Three files with five changed fields in all give three save entries, each with status 1,
    // which is QUEUED.
    EXPECT_EQ(Scalar("select count(*) from FileSave"), 3);
    EXPECT_EQ(Scalar("select count(*) from FileSave where status=1"), 3);
}

TEST_F(Queues, GetFileChangeNumCountsFilesNotFields)
{
    // Dir returns the deepest path, album/sub, so the album's own path is built separately.
    const std::string albumPath = Dir("album/sub");
    const int64_t album = AddAlbum(m_root + "/album");
    const int64_t sub = AddSub(albumPath, album);
    const int64_t other = AddAlbum(Dir("other"));
    const int64_t a = AddFile(File(m_root + "/album/a.jpg"), album);
    const int64_t s = AddFile(File(albumPath + "/s.jpg"), sub);
    const int64_t o = AddFile(File(m_root + "/other/o.jpg"), other);
    // A file with no changes shows that the count is of changed files, not of every file in a
    // folder.
    AddFile(File(m_root + "/album/unchanged.jpg"), album);

    EXPECT_EQ(Folder::GetFileChangeNum(), 0);
    EXPECT_EQ(Folder::GetFileChangeNum(album), 0);
    Folder::ChangeFile(a, {1, 2, 47});
    Folder::ChangeFile(s, {5});
    Folder::ChangeFile(o, {5, 6});
    // Three files count as 3, not as their 6 changed fields.
    EXPECT_EQ(Folder::GetFileChangeNum(), 3);
    // The album's count includes sub's changed file, so it covers the subtree.
    EXPECT_EQ(Folder::GetFileChangeNum(album), 2);
    EXPECT_EQ(Folder::GetFileChangeNum(sub), 1);
    EXPECT_EQ(Folder::GetFileChangeNum(other), 1);
    // The root's count covers every album.
    EXPECT_EQ(Folder::GetFileChangeNum(1), 3);
}

TEST_F(Queues, EntriesInterruptedByACrashAreQueuedAgainAtStart)
{
    {
        TransactionLocker locker;
        // Read rows with statuses 1 to 5 and save rows with statuses 1 to 4, written directly to
        // the tables.
        GetDb().execDML(
            "insert into FileRead (fullName,status,time) values ('/r/queued.jpg',1,10),('/r/requeued.jpg',2,20),"
            "('/r/running.jpg',3,30),('/r/done.jpg',4,40),('/r/failed.jpg',5,50);"
            "insert into FileSave (fileId,status,time) values (1,1,10),(2,2,20),(3,3,30),(4,4,40);");
        locker.Commit();
    }
    // The crashed run's connection goes; the next start opens the catalog again.
    DbPool::Delete();
    DbPool::Instance()->GetDb();
    // InitDatabase runs the start-up recovery of interrupted entries.
    InitDatabase();

    EXPECT_EQ(ReadStatus("/r/queued.jpg"), FileRead::QUEUED);
    EXPECT_EQ(ReadStatus("/r/requeued.jpg"), FileRead::QUEUED);
    // REQUEUED and RUNNING go back to QUEUED, while DONE and FAILED stay as they were.
    EXPECT_EQ(ReadStatus("/r/running.jpg"), FileRead::QUEUED);
    EXPECT_EQ(ReadStatus("/r/done.jpg"), FileRead::DONE);
    EXPECT_EQ(ReadStatus("/r/failed.jpg"), FileRead::FAILED);
    // The time is kept, so the recovered entry keeps its place in the queue.
    EXPECT_EQ(ReadTime("/r/running.jpg"), 30);
    EXPECT_EQ(SaveStatus(2), FileSave::QUEUED);
    // Save entries are recovered by the same rule.
    EXPECT_EQ(SaveStatus(3), FileSave::QUEUED);
    EXPECT_EQ(SaveStatus(4), FileSave::DONE);

    // A re-queued entry taken again now ends like any other.
    SetReadStatus("/r/running.jpg", FileRead::RUNNING);
    Folder::ChangeFileReadStatus("/r/running.jpg", FileRead::SUCCEED);
    // SUCCEED from RUNNING ends in DONE, as for any other entry.
    EXPECT_EQ(ReadStatus("/r/running.jpg"), FileRead::DONE);
}

// A read that ends the program each time it runs (a file that crashes a
// decoder) is retried twice at the following starts, then failed for good
// with a log line naming the file; new requests leave it failed.
TEST_F(Queues, ReadThatKeepsEndingTheProgramIsFailedAfterTwoRetries)
{
    // Only crash is taken by the reader. fine stays queued throughout, as a control.
    const std::string crash = "/r/crash.jpg", fine = "/r/fine.jpg";
    Folder::RequestFileRead(crash);
    Folder::RequestFileRead(fine);
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // The reader takes the file and the program dies during its read.
        SetReadStatus(crash, FileRead::RUNNING);
        DbPool::Delete();
        DbPool::Instance()->GetDb();
        LogCapture log;
        InitDatabase();
        // Each start counts one more interrupted attempt: the first two starts queue the entry
        // again, and the third fails it and logs an error naming the file and the count.
        EXPECT_EQ(ReadStatus(crash), start < 3 ? FileRead::QUEUED : FileRead::FAILED);
        EXPECT_EQ(log.Count("Reading '/r/crash.jpg' was interrupted 3 times", wxLOG_Error), start < 3 ? 0 : 1);
    }
    // An entry that never ran is not touched by the recovery.
    EXPECT_EQ(ReadStatus(fine), FileRead::QUEUED);
    // The synchronisation asks for it again at every start: it stays failed.
    EXPECT_FALSE(Folder::RequestFileRead(crash));
    EXPECT_EQ(ReadStatus(crash), FileRead::FAILED);
    EXPECT_TRUE(Folder::RequestFileRead(fine));
}

// A catalog made before the read queue counted its attempts gets the column
// at the next start and keeps its entries.
TEST_F(Queues, CatalogWithoutTheAttemptsColumnGetsItAtStart)
{
    {
        TransactionLocker locker;
        // FileRead is rebuilt without the attempts column and holds one RUNNING row, status 3.
        GetDb().execDML("drop table FileRead;"
                        "create table FileRead (fullName text not null, status integer, time integer default 0,"
                        " primary key (fullName) on conflict replace);"
                        "insert into FileRead (fullName,status,time) values ('/r/old.jpg',3,30);");
        locker.Commit();
    }
    DbPool::Delete();
    DbPool::Instance()->GetDb();
    InitDatabase();
    // The old row is recovered to QUEUED, and attempts is 1, counting the run it interrupted.
    EXPECT_EQ(ReadStatus("/r/old.jpg"), FileRead::QUEUED);
    EXPECT_EQ(GetDb().execScalar("select attempts from FileRead where fullName='/r/old.jpg';"), 1);
    DbPool::Delete();
    DbPool::Instance()->GetDb();
    // A second start finds the column present and does not try to add it again.
    EXPECT_NO_THROW(InitDatabase());
    // The table ends with exactly one attempts column.
    EXPECT_EQ(GetDb().execScalar("select count(*) from pragma_table_info('FileRead') where name='attempts';"), 1);
}
