// The metadata readers: the read queue, the exact read command (a stand-in
// exiftool records it), what is stored, and the real exiftool where the
// values matter.
#include "MetaIoTestUtil.h"

#include <catalog/Folder.h>
#include <catalog/Paths.h>
#include <metadata/PicasaFaces.h>
#include <metadata/Properties.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/MetaReader.h>
#include <workers/ReadStore.h>
#include <workers/ThreadSyncFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/thread.h>

using namespace metaio_test;
using testing_support::LogCapture;
using testing_support::MakeTempDir;
using testing_support::PumpEventsUntil;
using testing_support::WriteFile;

namespace {

class ReaderTest : public CatalogTest {
protected:
    // Queues the file, makes it due and picks it as a reader would.
    void Pick(const std::string& file)
    {
        ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(file)));
        Exec("update FileRead set time=time-1000;");
        ASSERT_EQ(ToUtf8(MetaReader::PickTask()), file);
        ASSERT_EQ(ReadStatus(file), FileRead::RUNNING);
    }
    void Read(const std::string& file)
    {
        Pick(file);
        MetaReader::ProcessTask(FromUtf8(file));
    }
};

const std::string kHandshake = "-ver\n-execute1\n";

// Keeps the catalog's write lock, taken by the caller, until exiftool has
// been asked for every one of the files, however slowly the readers run,
// and a little past, while they hand their files over.
void HoldUntilAsked(const StandIn& standIn, const std::vector<std::string>& files)
{
    const auto asked = [&] {
        const std::string log = standIn.Log();
        return std::all_of(files.begin(), files.end(),
                           [&](const std::string& f) { return log.find(f) != std::string::npos; });
    };
    for (int i = 0; i < 6000 && !asked(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

}  // namespace

TEST_F(ReaderTest, ReadCommandIsSentExactlyAndItsReplyIsStoredByTheReaderThreads)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    standIn.SetReply("EXIF\tMake\tCanon\n"
                     "EXIF\tMake\tNikon\n"            // a second value of a key: the first stays
                     "EXIF\tModel\tEOS\t5D\n"         // a TAB inside the value: dropped
                     "EXIF\tSoftware\t\n"             // an empty value: dropped
                     "EXIF\tXPTitle\tT\xc3\xaate\n"   // UTF-8
                     "Warning: ignored\n");
    const std::string dir = MakeTempDir("\xc3\xa9t\xc3\xa9");
    const std::string file = dir + "/IMG 0001.jpg";
    metadata_test::MakeJpeg(file);
    const int64_t folder = AddFolder(dir);
    ExifToolProcessPool::Instance();
    ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(file)));

    ThreadPondRead::Instance();
    ASSERT_TRUE(PumpEventsUntil([&] { return ReadStatus(file) == FileRead::DONE; }, 20000));

    EXPECT_EQ(standIn.Log(), kHandshake + kReadOptions + kReadArgs + "\n" + file + "\n-execute2\n");
    const int64_t id = FileId(file);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Scalar("select folderId from FileInfo where id=" + std::to_string(id)), folder);
    EXPECT_EQ(Value(id, 0), "IMG 0001.jpg");
    EXPECT_EQ(Value(id, 1), dir);
    EXPECT_EQ(Value(id, 39), "Canon");
    EXPECT_TRUE(Values(id, 40).empty());
    EXPECT_TRUE(Values(id, 21).empty());
    EXPECT_EQ(Value(id, 43), "T\xc3\xaate");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(Value(id, 2), std::to_string(st.st_size));
}

TEST_F(ReaderTest, PicksOnlyTheOldestQueuedFileOnceItIsHalfASecondOld)
{
    const int64_t now = GetTimeMs();
    Exec("insert into FileRead (fullName,status,time) values ('/p/young.jpg',1," + std::to_string(now - 100) + ");");
    Exec("insert into FileRead (fullName,status,time) values ('/p/future.jpg',1," + std::to_string(now + 3600000) +
         ");");
    Exec("insert into FileRead (fullName,status,time) values ('/p/done.jpg',4,0);");
    Exec("insert into FileRead (fullName,status,time) values ('/p/failed.jpg',5,0);");

    // The oldest queued file is too young, and no other file is looked at.
    EXPECT_EQ(MetaReader::PickTask(), "");
    EXPECT_EQ(ReadStatus("/p/young.jpg"), FileRead::QUEUED);
    EXPECT_EQ(ReadStatus("/p/future.jpg"), FileRead::QUEUED);

    Exec("update FileRead set time=" + std::to_string(now - 600) + " where fullName='/p/young.jpg';");
    EXPECT_EQ(MetaReader::PickTask(), "/p/young.jpg");
    EXPECT_EQ(ReadStatus("/p/young.jpg"), FileRead::RUNNING);
    // A stamp in the future (the clock was set back) does not hold a file up.
    EXPECT_EQ(MetaReader::PickTask(), "/p/future.jpg");
    EXPECT_EQ(MetaReader::PickTask(), "");
    EXPECT_EQ(ReadStatus("/p/done.jpg"), FileRead::DONE);
    EXPECT_EQ(ReadStatus("/p/failed.jpg"), FileRead::FAILED);
}

TEST_F(ReaderTest, FinishingAFilePicksTheNextAndAnUnusedPickGoesBackToTheQueue)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    ExifToolProcessPool::Instance();
    const std::string dir = MakeTempDir("photos");
    const int64_t folder = AddFolder(dir);
    const std::string first = dir + "/a.jpg", second = dir + "/b.jpg";
    for (const std::string& f : {first, second}) {
        metadata_test::MakeJpeg(f);
        ASSERT_GT(CatalogueFile(f, folder), 0);
    }
    Pick(first);
    ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(second)));
    Exec("update FileRead set time=time-1000;");
    wxString next;
    MetaReader::ProcessTask(FromUtf8(first), &next);
    EXPECT_EQ(ReadStatus(first), FileRead::DONE);
    EXPECT_EQ(ToUtf8(next), second);
    EXPECT_EQ(ReadStatus(second), FileRead::RUNNING);

    // A reader told to stop before it processed its pick puts it back.
    MetaReader::Unpick(next);
    EXPECT_EQ(ReadStatus(second), FileRead::QUEUED);
    MetaReader::Unpick(FromUtf8(first));  // not running: left as it is
    EXPECT_EQ(ReadStatus(first), FileRead::DONE);
}

TEST_F(ReaderTest, ReadersFinishingTogetherShareACommitAndEachGetsItsOwnNextFile)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    standIn.SetReply("EXIF\tMake\tCanon\n");
    ExifToolProcessPool::Instance();
    const std::string dir = MakeTempDir("together");
    AddFolder(dir);
    constexpr int kReaders = 4, kQueuedAfter = 3;
    std::vector<std::string> files;
    for (int i = 0; i < kReaders + kQueuedAfter; ++i) {
        files.push_back(dir + "/f" + std::to_string(i) + ".jpg");
        metadata_test::MakeJpeg(files.back());
    }
    for (int i = 0; i < kReaders; ++i)
        Pick(files[static_cast<size_t>(i)]);
    for (int i = kReaders; i < kReaders + kQueuedAfter; ++i)
        ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(files[static_cast<size_t>(i)])));
    Exec("update FileRead set time=time-1000;");

    // The write lock is held here while the readers finish their reads, so
    // they arrive at the commit together.
    ASSERT_TRUE(GetDb().beginTransaction());
    std::vector<wxString> next(kReaders);
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&, i] {
            MetaReader::ProcessTask(FromUtf8(files[static_cast<size_t>(i)]), &next[static_cast<size_t>(i)]);
            DbPool::Instance()->Release(wxThread::GetCurrentId());
        });
    HoldUntilAsked(standIn, std::vector<std::string>(files.begin(), files.begin() + kReaders));
    GetDb().endTransaction();
    for (std::thread& t : readers)
        t.join();

    for (int i = 0; i < kReaders; ++i) {
        const std::string& f = files[static_cast<size_t>(i)];
        EXPECT_EQ(ReadStatus(f), FileRead::DONE) << f;
        const int64_t id = FileId(f);
        ASSERT_GT(id, 0) << f;
        EXPECT_EQ(Values(id, 39), std::vector<std::string>{"Canon"}) << f;
    }
    EXPECT_EQ(Scalar("select count(*) from FileInfo;"), kReaders);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=1;"), kReaders);
    // Every queued file went to exactly one reader; the last reader got none.
    std::set<std::string> handedOut;
    int without = 0;
    for (const wxString& n : next) {
        if (n.empty())
            ++without;
        else
            EXPECT_TRUE(handedOut.insert(ToUtf8(n)).second) << "picked twice: " << n;
    }
    EXPECT_EQ(without, kReaders - kQueuedAfter);
    for (int i = kReaders; i < kReaders + kQueuedAfter; ++i) {
        const std::string& f = files[static_cast<size_t>(i)];
        EXPECT_EQ(handedOut.count(f), 1u) << f;
        EXPECT_EQ(ReadStatus(f), FileRead::RUNNING) << f;
    }
}

TEST_F(ReaderTest, EntriesThatNeedNoExiftoolCommand)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    ExifToolProcessPool::Instance();
    const std::string dir = MakeTempDir("photos");
    const int64_t folder = AddFolder(dir);

    // A file that is gone, and one in a folder the catalog does not hold.
    Read(dir + "/missing.jpg");
    EXPECT_EQ(ReadStatus(dir + "/missing.jpg"), FileRead::FAILED);
    const std::string other = MakeTempDir("other") + "/a.jpg";
    metadata_test::MakeJpeg(other);
    Read(other);
    EXPECT_EQ(ReadStatus(other), FileRead::FAILED);
    EXPECT_EQ(FileId(other), -1);

    // An unchanged file whose stored read-only flag is stale: only that row is
    // rewritten.
    const std::string file = dir + "/same.jpg";
    metadata_test::MakeJpeg(file);
    const int64_t id = CatalogueFile(file, folder);
    ASSERT_GT(id, 0);
    Exec("update FileProperty set value=1 where fileId=" + std::to_string(id) + " and typeId=3;");
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(id) + ",43,'kept');");
    const int64_t rows = Scalar("select count(*) from FileProperty where fileId=" + std::to_string(id));
    Read(file);
    EXPECT_EQ(ReadStatus(file), FileRead::DONE);
    EXPECT_EQ(Values(id, 3), std::vector<std::string>{"0"});
    EXPECT_EQ(Value(id, 43), "kept");
    EXPECT_EQ(Scalar("select count(*) from FileProperty where fileId=" + std::to_string(id)), rows);

    EXPECT_EQ(standIn.Log(), kHandshake);
}

TEST_F(ReaderTest, PathWithLineBreakIsSentAsOneCStringAndOneExiftoolCannotTakeFails)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    ExifToolProcessPool::Instance();
    const std::string dir = MakeTempDir("photos");
    AddFolder(dir);
    const std::string file = dir + "/a\n-delete_original!\nb.jpg";
    metadata_test::MakeJpeg(file);
    Read(file);
    EXPECT_EQ(ReadStatus(file), FileRead::DONE);
    const int64_t id = FileId(file);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Value(id, 0), "a\n-delete_original!\nb.jpg");
    EXPECT_EQ(standIn.Log(),
              kHandshake + kReadOptions + kReadArgs + "\n#[CSTR]" + dir + "/a\\n-delete_original!\\nb.jpg\n-execute2\n");

    const std::string refused = dir + "/$HOME\n.jpg";
    metadata_test::MakeJpeg(refused);
    LogCapture capture;
    Read(refused);
    EXPECT_EQ(ReadStatus(refused), FileRead::FAILED);
    EXPECT_EQ(FileId(refused), -1);
    EXPECT_TRUE(capture.Contains("line break"));
    EXPECT_EQ(standIn.Log().find("$HOME"), std::string::npos);
}

TEST_F(ReaderTest, ReplyThatTimesOutFailsAndTheNextFileIsReadOnANewProcess)
{
    const int startTimeout = ExifToolProcess::GetStartTimeout(), replyTimeout = ExifToolProcess::GetReplyTimeout();
    ExifToolProcess::SetTimeouts(30000, 1500);
    StandIn standIn;
    PathOverride path(standIn.dir);
    ExifToolProcessPool::Instance();
    const std::string dir = MakeTempDir("photos");
    AddFolder(dir);
    const std::string hung = dir + "/corrupt.jpg", next = dir + "/next.jpg";
    metadata_test::MakeJpeg(hung);
    metadata_test::MakeJpeg(next);

    standIn.SetReply("EXIF\tMake\tCanon\n");
    WriteFile(standIn.delay(), "30");
    Read(hung);
    EXPECT_EQ(ReadStatus(hung), FileRead::FAILED);
    // Nothing of the cut-off reply is stored.
    EXPECT_EQ(FileId(hung), -1);

    std::remove(standIn.delay().c_str());
    Read(next);
    EXPECT_EQ(ReadStatus(next), FileRead::DONE);
    EXPECT_EQ(Value(FileId(next), 39), "Canon");
    // A second start handshake: the hung process was replaced.
    EXPECT_NE(standIn.Log().find(kHandshake, 1), std::string::npos);
    ExifToolProcess::SetTimeouts(startTimeout, replyTimeout);
}

TEST_F(ReaderTest, FieldsWithPendingEditsKeepThemWhenTheFileIsReadAgain)
{
    const std::string dir = MakeTempDir("photos");
    const std::string file = dir + "/a.jpg";
    metadata_test::MakeJpeg(file);
    Tag(file, {"-EXIF:Make=Canon", "-EXIF:XPTitle=On disk", "-EXIF:DateTimeOriginal=2020:01:02 03:04:05"});
    AddFolder(dir);
    ExifToolProcessPool::Instance();
    Read(file);
    ASSERT_EQ(ReadStatus(file), FileRead::DONE);
    const int64_t id = FileId(file);
    const std::string idText = std::to_string(id);
    ASSERT_EQ(Value(id, 43), "On disk");
    ASSERT_EQ(Value(id, 6), "2020");

    // The user's edits, not saved yet: a title, and a date whose change mark
    // names only its main row.
    Exec("update FileProperty set value='Mine' where fileId=" + idText + " and typeId=43;");
    Exec("update FileProperty set value=1999 where fileId=" + idText + " and typeId=6;");
    Exec("update FileProperty set value=915148800 where fileId=" + idText + " and typeId=5;");
    Exec("insert into FileChange (fileId,typeId) values (" + idText + ",43);");
    Exec("insert into FileChange (fileId,typeId) values (" + idText + ",5);");

    // Meanwhile another program changes the file.
    Tag(file, {"-EXIF:Make=Nikon", "-EXIF:XPTitle=Changed", "-EXIF:DateTimeOriginal=2021:06:07 08:09:10"});
    SetMTime(file, 1600000000);
    Read(file);
    EXPECT_EQ(ReadStatus(file), FileRead::DONE);
    EXPECT_EQ(Value(id, 39), "Nikon");
    EXPECT_EQ(Values(id, 43), std::vector<std::string>{"Mine"});
    EXPECT_EQ(Values(id, 5), std::vector<std::string>{"915148800"});
    EXPECT_EQ(Values(id, 6), std::vector<std::string>{"1999"});
    EXPECT_EQ(Value(id, 7), "1");  // the month of the stored date, not June
    EXPECT_EQ(ChangedTypeIds(id), (std::vector<int>{5, 43}));
}

TEST_F(ReaderTest, TitleReadyReadBeforeAnotherFileLeavesItsMakeAndModelRight)
{
    const std::string dir = MakeTempDir("photos");
    const std::string a = dir + "/a.jpg", b = dir + "/b.jpg";
    metadata_test::MakeJpeg(a);
    metadata_test::MakeJpeg(b);
    Tag(a, {"-EXIF:XPTitle={ready}", "-EXIF:Make=Fake", "-EXIF:Copyright={ready3}"});
    Tag(b, {"-EXIF:Make=Canon", "-EXIF:Model=Canon EOS 5D"});
    AddFolder(dir);
    ExifToolProcessPool::Instance();
    Read(a);
    Read(b);
    // Both on the one process, one after the other.
    EXPECT_EQ(ExifToolProcessPool::Instance()->GetIdleCount(), 1u);
    EXPECT_EQ(ReadStatus(a), FileRead::DONE);
    EXPECT_EQ(ReadStatus(b), FileRead::DONE);
    EXPECT_EQ(Value(FileId(a), 43), "{ready}");
    EXPECT_EQ(Value(FileId(a), 45), "{ready3}");
    EXPECT_EQ(Value(FileId(b), 39), "Canon");
    EXPECT_EQ(Value(FileId(b), 40), "Canon EOS 5D");
    EXPECT_TRUE(Values(FileId(b), 43).empty());
}

TEST_F(ReaderTest, FaceNamesMergedIntoKeywordsBecomePendingChanges)
{
    const std::string contacts = ToUtf8(GetXdgDataHome()) + "/Google/Picasa2/contacts";
    ASSERT_EQ(std::system(("mkdir -p '" + contacts + "'").c_str()), 0);
    WriteFile(contacts + "/contacts.xml", "<contacts><contact id=\"a1\" name=\"Ann\"/></contacts>\n");
    PicasaFaces::Delete();
    PicasaFaces::Instance();
    StandIn standIn;
    PathOverride path(standIn.dir);
    standIn.SetReply("IPTC\tKeywords\tsea\n");
    ExifToolProcessPool::Instance();
    const std::string dir = MakeTempDir("photos");
    WriteFile(dir + "/.picasa.ini", "[IMG_1.jpg]\nfaces=rect64(1),a1\n[IMG_2.jpg]\n");
    AddFolder(dir);
    const std::string withFace = dir + "/IMG_1.jpg", without = dir + "/IMG_2.jpg";
    metadata_test::MakeJpeg(withFace);
    metadata_test::MakeJpeg(without);
    Read(withFace);
    Read(without);
    EXPECT_EQ(ReadStatus(withFace), FileRead::DONE);
    EXPECT_EQ(Values(FileId(withFace), 47), (std::vector<std::string>{"Ann", "sea"}));
    EXPECT_EQ(ChangedTypeIds(FileId(withFace)), std::vector<int>{47});
    EXPECT_EQ(Values(FileId(without), 47), std::vector<std::string>{"sea"});
    EXPECT_TRUE(ChangedTypeIds(FileId(without)).empty());
}

namespace {

// The read pool on a stand-in exiftool, with every reader started.
struct StartedPool {
    StartedPool() : path(standIn.dir)
    {
        ExifToolProcessPool::Instance();
        ThreadPondRead::Instance();
        started = PumpEventsUntil([&] { return capture.Count("MetaReader::Entry ") == readers; }, 10000);
    }
    StandIn standIn;
    PathOverride path;
    LogCapture capture;
    const int readers = AllowedProcessorCount();
    bool started = false;
};

}  // namespace

TEST_F(ReaderTest, PoolRunsOneReaderPerProcessorAndKeepsOnlyQueuedEntriesAtExit)
{
    StartedPool pool;
    ASSERT_TRUE(pool.started);
    LogCapture& capture = pool.capture;
    const int readers = pool.readers;

    // The queued entry is not due for half a second.
    // The entry's age at exit is at most the time measured from here.
    const auto start = std::chrono::steady_clock::now();
    const std::string now = std::to_string(GetTimeMs());
    for (const auto& row : std::vector<std::pair<const char*, int>>{{"/q/none.jpg", 0},
                                                                    {"/q/queued.jpg", 1},
                                                                    {"/q/requeued.jpg", 2},
                                                                    {"/q/running.jpg", 3},
                                                                    {"/q/done.jpg", 4},
                                                                    {"/q/failed.jpg", 5}})
        Exec(std::string("insert into FileRead (fullName,status,time) values ('") + row.first + "'," +
             std::to_string(row.second) + "," + now + ");");
    ThreadPondRead::Delete();
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(capture.Count("thread quits MetaReader::Entry"), readers);
    EXPECT_EQ(capture.Count("MetaReader::~MetaReader"), readers);
    EXPECT_EQ(Scalar("select count(*) from FileRead where status!=1;"), 0);
    // The readers stop one after the other, each after its 100 ms nap: with
    // many processors one may have taken the entry meanwhile.
    if (took < std::chrono::milliseconds(450)) {
        EXPECT_EQ(ReadQueue(), (std::vector<std::pair<std::string, int>>{{"/q/queued.jpg", FileRead::QUEUED}}));
    }
    // Each reader's connection is gone with it; the main thread's remains.
    EXPECT_EQ(DbPool::Instance()->ConnectionCount(), 1u);
}

// The pool stops its readers one after the other; those not yet stopped
// must wait idle, not ask the store for files again and again.
TEST_F(ReaderTest, ReadersWaitingToBeStoppedUseNoProcessor)
{
    StartedPool pool;
    ASSERT_TRUE(pool.started);
    LogCapture& capture = pool.capture;
    const int readers = pool.readers;

    // The readers' own processor time: the store, the log and the sanitizers
    // work in other threads meanwhile. Each reader names its thread on entry.
    std::vector<clockid_t> clocks;
    for (const LogCapture::Entry& entry : capture.Entries()) {
        unsigned long id = 0;
        clockid_t clock;
        if (entry.text.StartsWith("MetaReader::Entry ") && entry.text.AfterFirst(' ').ToULong(&id) &&
            pthread_getcpuclockid(static_cast<pthread_t>(id), &clock) == 0)
            clocks.push_back(clock);
    }
    ASSERT_EQ(clocks.size(), size_t(readers));

    ReadStore::Get().StopPicking();
    const auto cpuSeconds = [&clocks] {
        double sum = 0;
        for (const clockid_t clock : clocks) {
            timespec t{};
            clock_gettime(clock, &t);
            sum += t.tv_sec + t.tv_nsec / 1e9;
        }
        return sum;
    };
    const double before = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double used = cpuSeconds() - before;
    // Spinning readers would use a processor each for the whole wait.
    EXPECT_LT(used, 0.1) << readers << " readers";

    ThreadPondRead::Delete();
    EXPECT_EQ(capture.Count("thread quits MetaReader::Entry"), readers);
    EXPECT_EQ(DbPool::Instance()->ConnectionCount(), 1u);
}

namespace {

// Waits (without the main loop) until the stand-in has been sent `text`.
bool WaitForInput(const StandIn& standIn, const std::string& text)
{
    for (int i = 0; i < 200; ++i) {
        if (standIn.Log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int64_t StoredModification(int64_t fileId)
{
    return Scalar("select modification from FileInfo where id=" + std::to_string(fileId) + ";");
}

// A stand-in exiftool that answers every read with the make "Canon", and a
// catalogued folder for the photos.
struct CanonReads {
    CanonReads() : path(standIn.dir), dir(MakeTempDir("photos")), folder(AddFolder(dir))
    {
        standIn.SetReply("EXIF\tMake\tCanon\n");
        ExifToolProcessPool::Instance();
    }
    StandIn standIn;
    PathOverride path;
    std::string dir;
    int64_t folder;
};

}  // namespace

// The modification time stored is the one the file had before exiftool read
// it: another program's change during the read is read again later.
TEST_F(ReaderTest, ChangeMadeDuringTheReadIsNotRecordedAsRead)
{
    CanonReads setup;
    const StandIn& standIn = setup.standIn;
    const std::string& dir = setup.dir;
    WriteFile(standIn.delay(), "1");
    const std::string fresh = dir + "/new.jpg", known = dir + "/known.jpg";
    metadata_test::MakeJpeg(fresh);
    metadata_test::MakeJpeg(known);
    ASSERT_GT(CatalogueFile(known, setup.folder), 0);
    int command = 2;
    for (const std::string& file : {fresh, known}) {
        SCOPED_TRACE(file);
        SetMTime(file, 1500000000);
        Pick(file);
        std::thread reader([&] {
            MetaReader::ProcessTask(FromUtf8(file));
            DbPool::Instance()->Release(wxThread::GetCurrentId());
        });
        EXPECT_TRUE(WaitForInput(standIn, "-execute" + std::to_string(command++) + "\n"));
        SetMTime(file, 1500000500);
        reader.join();
        EXPECT_EQ(ReadStatus(file), FileRead::DONE);
        EXPECT_EQ(StoredModification(FileId(file)), 1500000000);
        EXPECT_TRUE(Folder::IsFileChanged(FromUtf8(file)));
    }
}

// exiftool killed in the middle of a read says nothing about the file: the
// read is made once more on a fresh process.
TEST_F(ReaderTest, ReadWhoseExiftoolDiesIsRetriedOnAFreshProcess)
{
    CanonReads setup;
    const std::string file = setup.dir + "/a.jpg";
    metadata_test::MakeJpeg(file);
    WriteFile(setup.standIn.die(), "");
    LogCapture capture;
    Read(file);
    EXPECT_EQ(ReadStatus(file), FileRead::DONE);
    EXPECT_EQ(Value(FileId(file), 39), "Canon");
    EXPECT_TRUE(capture.Contains("exiftool ended while reading"));
    EXPECT_NE(setup.standIn.Log().find(kHandshake, 1), std::string::npos) << "a second process answered";
}

// A process that ends while it starts says nothing about the file either:
// the file is read on the next one, as after an end in the middle.
TEST_F(ReaderTest, ReadWhoseExiftoolEndsWhileStartingIsReadOnTheNextStart)
{
    const std::string dir = MakeTempDir("photos");
    AddFolder(dir);
    for (const char* how : {"exit", "read", "kill"}) {
        SCOPED_TRACE(how);
        DyingStarts starts(how);
        starts.DieAt({2});
        const std::string file = dir + "/" + how + ".jpg";
        metadata_test::MakeJpeg(file);
        LogCapture capture;
        {
            // The pool's first process is busy: the read needs a second one.
            ExifToolProcessPoolLocker busy;
            Read(file);
        }
        EXPECT_EQ(ReadStatus(file), FileRead::DONE);
        EXPECT_GT(FileId(file), 0);
        EXPECT_EQ(starts.Starts(), 3);
        EXPECT_TRUE(capture.Contains("exiftool ended while starting"));
        ExifToolProcessPool::Delete();
    }
}

// Once more only: a file whose processes keep ending fails.
TEST_F(ReaderTest, ReadWhoseExiftoolEndsAtEveryStartFailsAfterTwoStarts)
{
    const std::string dir = MakeTempDir("photos");
    AddFolder(dir);
    const std::string file = dir + "/a.jpg";
    metadata_test::MakeJpeg(file);
    DyingStarts starts("exit");
    starts.DieAt({2, 3, 4, 5, 6});
    LogCapture capture;
    {
        ExifToolProcessPoolLocker busy;
        Read(file);
    }
    EXPECT_EQ(ReadStatus(file), FileRead::FAILED);
    EXPECT_EQ(FileId(file), -1);
    EXPECT_EQ(starts.Starts(), 3);
    EXPECT_TRUE(capture.Contains("Failed to start exiftool"));
}

// The reader pool grows to one process per reader: the death of one of
// those starts costs no photo.
TEST_F(ReaderTest, EveryPhotoIsReadWhenAReadersExiftoolEndsWhileStarting)
{
    const std::string dir = MakeTempDir("photos");
    AddFolder(dir);
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i) {
        files.push_back(dir + "/p" + std::to_string(i) + ".jpg");
        metadata_test::MakeJpeg(files.back(), 32 + i);
    }
    DyingStarts starts("exit");
    starts.DieAt({2});
    ThreadPondRead::SetReaderCount(3);
    ExifToolProcessPool::Instance();
    for (const std::string& f : files)
        ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(f)));
    ThreadPondRead::Instance();
    const bool ended = PumpEventsUntil(
        [] { return Scalar("select count(*) from FileRead where status in (4,5);") == 30; }, 120000);
    ThreadPondRead::SetReaderCount(0);
    ASSERT_TRUE(ended) << ::testing::PrintToString(ReadQueue());
    EXPECT_EQ(Scalar("select count(*) from FileRead where status=" + std::to_string(FileRead::DONE) + ";"), 30)
        << ::testing::PrintToString(ReadQueue());
    EXPECT_EQ(Scalar("select count(*) from FileInfo;"), 30);
    EXPECT_GE(starts.Starts(), 3);
}

// A change during the read that leaves the modification time as it was (a
// write within the same second, a program that sets the time) makes the file
// count as changed, so that it is read again in full; that read, made once
// its second is over, settles it.
TEST_F(ReaderTest, ChangeDuringTheReadThatKeepsTheTimeIsReadAgain)
{
    CanonReads setup;
    const StandIn& standIn = setup.standIn;
    WriteFile(standIn.delay(), "1");
    const std::string file = setup.dir + "/a.jpg";
    metadata_test::MakeJpeg(file);
    SetMTime(file, 1500000000);
    Pick(file);
    std::thread reader([&] {
        MetaReader::ProcessTask(FromUtf8(file));
        DbPool::Instance()->Release(wxThread::GetCurrentId());
    });
    EXPECT_TRUE(WaitForInput(standIn, "-execute2\n"));
    metadata_test::MakeJpeg(file, 40);
    SetMTime(file, 1500000000);
    reader.join();
    EXPECT_EQ(ReadStatus(file), FileRead::DONE);
    const int64_t id = FileId(file);
    EXPECT_EQ(StoredModification(id), 1500000000);
    EXPECT_TRUE(Folder::IsFileChanged(FromUtf8(file)));

    std::remove(standIn.delay().c_str());
    Read(file);
    EXPECT_TRUE(WaitForInput(standIn, "-execute3\n"));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(Value(id, 2), std::to_string(st.st_size));
    EXPECT_FALSE(Folder::IsFileChanged(FromUtf8(file)));
    // Settled: the next request only looks at the read-only flag.
    Read(file);
    EXPECT_EQ(standIn.Log().find("-execute4\n"), std::string::npos);
    EXPECT_EQ(ReadStatus(file), FileRead::DONE);
}

// A file exiftool cannot open is tried again a few times (it may be given
// read permission once written); then it ends failed with no modification
// time, so it is read in full as soon as it can be opened, and the user is
// told once, in words that name it.
TEST_F(ReaderTest, FileThatCannotBeOpenedFailsAndIsReadOnceItCanBe)
{
    ExifToolProcessPool::Instance();
    const std::string dir = MakeTempDir("photos");
    const int64_t folder = AddFolder(dir);
    const std::string file = dir + "/locked.jpg";
    metadata_test::MakeJpeg(file);
    const int64_t id = CatalogueFile(file, folder);
    ASSERT_GT(id, 0);
    Tag(file, {"-EXIF:Make=Canon"});
    SetMTime(file, 1500000000);
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    const int64_t stored = StoredModification(id);
    // What the user is told: warnings and errors.
    const auto told = [](LogCapture& capture) {
        std::vector<std::string> texts;
        for (const LogCapture::Entry& e : capture.Entries())
            if (e.level <= wxLOG_Warning)
                texts.push_back(ToUtf8(e.text));
        return texts;
    };
    {
        NoDacOverride noOverride;
        LogCapture capture;
        for (int i = 0; i < MetaReader::kFailedReadRetries; ++i) {
            Read(file);
            EXPECT_EQ(ReadStatus(file), FileRead::QUEUED);
        }
        EXPECT_EQ(StoredModification(id), stored);
        EXPECT_EQ(told(capture), std::vector<std::string>{});
        Read(file);
        EXPECT_EQ(ReadStatus(file), FileRead::FAILED);
        const std::vector<std::string> once = {"Cannot open '" + file + "' to read its metadata"};
        EXPECT_EQ(told(capture), once);
        // Asked again (another notification): tried again, but not told again.
        for (int i = 0; i <= MetaReader::kFailedReadRetries; ++i)
            Read(file);
        EXPECT_EQ(ReadStatus(file), FileRead::FAILED);
        EXPECT_EQ(told(capture), once);
    }
    EXPECT_EQ(ReadStatus(file), FileRead::FAILED);
    EXPECT_EQ(StoredModification(id), 0);
    EXPECT_TRUE(Values(id, 39).empty());

    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_TRUE(Folder::IsFileChanged(FromUtf8(file)));
    Read(file);
    EXPECT_EQ(ReadStatus(file), FileRead::DONE);
    EXPECT_EQ(StoredModification(id), 1500000000);
    EXPECT_EQ(Value(id, 39), "Canon");

    // Readable by its next try: read, and nothing told.
    const std::string later = dir + "/later.jpg";
    metadata_test::MakeJpeg(later);
    Tag(later, {"-EXIF:Make=Nikon"});
    ASSERT_EQ(chmod(later.c_str(), 0), 0);
    {
        NoDacOverride noOverride;
        LogCapture capture;
        Read(later);
        EXPECT_EQ(ReadStatus(later), FileRead::QUEUED);
        ASSERT_EQ(chmod(later.c_str(), 0644), 0);
        Read(later);
        EXPECT_EQ(ReadStatus(later), FileRead::DONE);
        EXPECT_EQ(told(capture), std::vector<std::string>{});
    }
    EXPECT_EQ(Value(FileId(later), 39), "Nikon");
}

// Readers finishing together share a commit; a file whose rows fail to store
// leaves none of them behind and ends failed, the other is stored.
TEST_F(ReaderTest, FileWhoseStoreFailsInASharedCommitLeavesNoRows)
{
    CanonReads setup;
    const std::string good = setup.dir + "/good.jpg", bad = setup.dir + "/bad.jpg";
    for (const std::string& f : {good, bad}) {
        metadata_test::MakeJpeg(f);
        Pick(f);
    }
    Exec("create trigger refuse before insert on FileProperty when new.value='Canon' and new.fileId in"
         " (select id from FileInfo where name='bad.jpg') begin select raise(abort, 'refused'); end;");

    ASSERT_TRUE(GetDb().beginTransaction());
    std::vector<std::thread> readers;
    for (const std::string& f : {good, bad})
        readers.emplace_back([f] {
            MetaReader::ProcessTask(FromUtf8(f));
            DbPool::Instance()->Release(wxThread::GetCurrentId());
        });
    HoldUntilAsked(setup.standIn, {good, bad});
    GetDb().endTransaction();
    for (std::thread& t : readers)
        t.join();

    EXPECT_EQ(ReadStatus(good), FileRead::DONE);
    EXPECT_EQ(Value(FileId(good), 39), "Canon");
    EXPECT_EQ(ReadStatus(bad), FileRead::FAILED);
    EXPECT_EQ(FileId(bad), -1);
    EXPECT_EQ(Scalar("select count(*) from FileProperty where fileId not in (select id from FileInfo);"), 0);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=1;"), 1);
}

// A shared commit that fails is rolled back: its files go back to the queue
// instead of staying running until the program ends.
TEST_F(ReaderTest, CommitThatFailsPutsItsFilesBackInTheQueue)
{
    CanonReads setup;
    const std::string file = setup.dir + "/a.jpg", next = setup.dir + "/b.jpg";
    metadata_test::MakeJpeg(file);
    metadata_test::MakeJpeg(next);
    Pick(file);
    ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(next)));
    Exec("update FileRead set time=time-1000;");
    // A constraint checked only at commit, on the store's connection.
    ReadStore::Get().Call([] { GetDb().execDML("pragma foreign_keys=on;"); });
    Exec("create table Audit (folder integer references FolderList (id) deferrable initially deferred);"
         "create trigger audit after insert on FileInfo begin insert into Audit values (-5); end;");
    LogCapture capture;
    wxString picked = "unset";
    std::thread reader([&] {
        MetaReader::ProcessTask(FromUtf8(file), &picked);
        DbPool::Instance()->Release(wxThread::GetCurrentId());
    });
    reader.join();
    EXPECT_TRUE(capture.Contains("FOREIGN KEY"));
    EXPECT_EQ(ReadStatus(file), FileRead::QUEUED);
    EXPECT_EQ(ReadStatus(next), FileRead::QUEUED);
    EXPECT_TRUE(picked.empty()) << picked;
    EXPECT_EQ(FileId(file), -1);
}

namespace {

// Queues `count` new photos in the setup's folder, all due at once.
std::vector<std::string> QueueDuePhotos(const CanonReads& setup, int count)
{
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(setup.dir + "/f" + std::to_string(i) + ".jpg");
        metadata_test::MakeJpeg(files.back());
        EXPECT_TRUE(Folder::RequestFileRead(FromUtf8(files.back())));
    }
    Exec("update FileRead set time=time-1000;");
    return files;
}

// Folders whose own count or count with their subfolders differs from the
// file rows they hold.
int64_t FoldersCountedWrong()
{
    return Scalar("with recursive below(top, id) as (select id, id from FolderList"
                  " union all select below.top, f.id from below join FolderList f on f.parent=below.id)"
                  " select count(*) from FolderList d where"
                  " picNumThis != (select count(*) from FileInfo where folderId=d.id) or"
                  " picNumAll != (select count(*) from FileInfo where folderId in (select id from below where top=d.id));");
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

}  // namespace

// The pool's readers hand their files to one store, which commits several at
// a time; a file whose rows cannot be stored fails alone, without a trace.
TEST_F(ReaderTest, PoolFileWhoseStoreFailsFailsAloneInItsSharedCommit)
{
    CanonReads setup;
    constexpr int kFiles = 40;
    const std::vector<std::string> files = QueueDuePhotos(setup, kFiles);
    const std::string bad = files[17];
    Exec("create trigger refuse before insert on FileProperty when new.value='Canon' and new.fileId in"
         " (select id from FileInfo where name='f17.jpg') begin select raise(abort, 'refused'); end;");
    Exec("delete from TableUpdate;");
    const ReadStore::Counts before = ReadStore::GetCounts();
    ThreadPondRead::Instance();
    // The store counts a commit once it has returned.
    ASSERT_TRUE(PumpEventsUntil([&] { return ReadStore::GetCounts().files - before.files == kFiles; }, 30000));
    const ReadStore::Counts after = ReadStore::GetCounts();
    ASSERT_LT(after.commits - before.commits, after.files - before.files) << "no commit held several files";

    for (const std::string& f : files) {
        if (f == bad) {
            EXPECT_EQ(ReadStatus(f), FileRead::FAILED);
            EXPECT_EQ(FileId(f), -1);
        } else {
            EXPECT_EQ(ReadStatus(f), FileRead::DONE) << f;
            EXPECT_EQ(Values(FileId(f), 39), std::vector<std::string>{"Canon"}) << f;
        }
    }
    EXPECT_EQ(Scalar("select count(*) from FileProperty where fileId not in (select id from FileInfo);"), 0);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=1;"), kFiles - 1);
    // The store counts a commit's files in their folders at once; the failed
    // file, rolled back on its own, is not among them.
    EXPECT_EQ(FoldersCountedWrong(), 0);
    EXPECT_EQ(Scalar("select count(*) from TableUpdate where name='FolderList';"), 1);
}

namespace {

// One large turn of the store: `count` picked files handed over while the
// store is held, so that they share one turn. Each file's work stores the
// rows a read without exiftool makes, after `before(k)`; from the third file
// on it waits for a second connection to have asked for the status of the
// last file (the store wrote that table from the first file on), then takes
// a few milliseconds, so the turn outlasts the question.
struct LargeTurn {
    std::vector<std::string> files;
    std::atomic<bool> asking{false}, answered{false};
    int lastStatus = -1;  // the last file's status, as the second connection saw it
    int64_t storedThen = -1;  // the folder's file rows then
    std::string folderId;

    int64_t Stored() const { return Scalar("select count(*) from FileInfo where folderId=" + folderId + ";"); }

    // Waits for the flag, at most 10 s (the old store let no one in).
    static void Await(const std::atomic<bool>& flag)
    {
        for (int i = 0; i < 1000 && !flag; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waits until a connection is blocked by another's transaction or the
    // flag is set, at most 60 s.
    static void AwaitBlocked(const std::atomic<bool>& flag)
    {
        for (int i = 0; i < 6000 && BlockedConnections() == 0 && !flag; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void Run(const CanonReads& setup, int count, const std::function<void(int)>& before)
    {
        files = QueueDuePhotos(setup, count);
        std::vector<std::shared_ptr<PropertyRows>> rows;
        for (const std::string& f : files) {
            ASSERT_EQ(ToUtf8(MetaReader::PickTask()), f);
            const ReadTask task = ReadTask::LookUp(FromUtf8(f));
            ASSERT_GE(task.folderId, 0);
            folderId = std::to_string(task.folderId);
            const PropertiesPtr props = MakeProperties();
            props->ReadExif(wxFileName(FromUtf8(f)), TagValueMap());
            props->folderId = task.folderId;
            int64_t modification = 0;
            ASSERT_TRUE(Folder::GetModificationTime(FromUtf8(f), modification));
            props->modification = modification;
            rows.push_back(std::make_shared<PropertyRows>(props->MakeRows()));
        }
        std::atomic<bool> holding{false}, handed{false}, storing{false};
        std::thread holder([&] { ReadStore::Get().Call([&] { holding = true; Await(handed); }); });
        Await(holding);
        for (int k = 0; k < count; ++k) {
            const wxString name = FromUtf8(files[static_cast<size_t>(k)]);
            ReadStore::Get().Submit(
                name,
                [this, k, name, row = rows[static_cast<size_t>(k)], &before, &storing] {
                    if (k == 1)
                        storing = true;
                    if (k >= 2) {
                        Await(asking);
                        // The asker is waiting for the turn before it goes on,
                        // however late its thread runs.
                        if (k == 2)
                            AwaitBlocked(answered);
                        std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    }
                    before(k);
                    MetaReader::StoreProperties(*row, name);
                },
                FileRead::SUCCEED);
        }
        std::thread asker([&] {
            Await(storing);
            asking = true;
            lastStatus = ReadStatus(files.back());
            storedThen = Stored();
            answered = true;
            DbPool::Instance()->Release(wxThread::GetCurrentId());
        });
        handed = true;
        holder.join();
        asker.join();
        ReadStore::Get().Call([] {});  // after the turn
    }
};

}  // namespace

// The store's large turn lets a reader of its tables in: the answer comes
// before the turn's last file is committed, and a file that fails after such
// a commit fails alone while the files committed before stay stored.
TEST_F(ReaderTest, LargeTurnLetsAWaitingReaderInAndAFileFailingLaterFailsAlone)
{
    CanonReads setup;
    constexpr int kFiles = 60, kBad = 45;
    LargeTurn turn;
    LogCapture capture;
    turn.Run(setup, kFiles, [&turn](int k) {
        if (k != kBad)
            return;
        LargeTurn::Await(turn.answered);
        throw std::runtime_error("refused");
    });
    ASSERT_TRUE(turn.answered);
    EXPECT_EQ(turn.lastStatus, FileRead::RUNNING) << "the reader waited for the whole turn";
    EXPECT_GT(turn.storedThen, 0);
    for (int k = 0; k < kFiles; ++k) {
        const std::string& f = turn.files[static_cast<size_t>(k)];
        if (k == kBad) {
            EXPECT_EQ(ReadStatus(f), FileRead::FAILED);
            EXPECT_EQ(FileId(f), -1);
        } else {
            EXPECT_EQ(ReadStatus(f), FileRead::DONE) << f;
            EXPECT_GT(FileId(f), 0) << f;
        }
    }
    EXPECT_EQ(turn.Stored(), kFiles - 1);
    EXPECT_EQ(Scalar("select picNumThis from FolderList where id=" + turn.folderId + ";"), kFiles - 1);
    EXPECT_EQ(FoldersCountedWrong(), 0);
    EXPECT_TRUE(PumpEventsUntil([&] { return capture.Count("is not stored: refused", wxLOG_Error) > 0; }, 10000));
    EXPECT_EQ(capture.Count("is not stored: refused", wxLOG_Error), 1);
}

// The catalog's disk fills up after such a commit: the files committed
// before stay stored and are not read again, the rest go back to the queue.
TEST_F(ReaderTest, FullDiskAfterAPartOfALargeTurnKeepsThatPartStored)
{
    CanonReads setup;
    constexpr int kFiles = 60, kFull = 45;
    Exec("create table if not exists Filler (b blob);");
    LargeTurn turn;
    LogCapture capture;
    turn.Run(setup, kFiles, [&turn](int k) {
        if (k != kFull)
            return;
        LargeTurn::Await(turn.answered);
        const int pages = GetDb().execScalar("pragma page_count;");
        GetDb().execQuery("pragma max_page_count=" + std::to_string(pages) + ";");
        GetDb().execDML("insert into Filler values (zeroblob(1000000));");
    });
    ASSERT_TRUE(turn.answered);
    EXPECT_EQ(turn.lastStatus, FileRead::RUNNING) << "the reader waited for the whole turn";
    EXPECT_TRUE(PumpEventsUntil([&] { return capture.Count("is full", wxLOG_Warning) > 0; }, 10000));
    EXPECT_EQ(capture.Count("The disk of the catalog '" + GetCatalogFileName() + "' is full", wxLOG_Warning), 1);
    ReadStore::Get().Call([] { GetDb().execQuery("pragma max_page_count=1073741823;"); });
    // The store puts the rest back once it can write again.
    ASSERT_TRUE(PumpEventsUntil([] { return Scalar("select count(*) from FileRead where status=3;") == 0; }, 30000));
    int64_t done = 0, queued = 0;
    for (int k = 0; k < kFiles; ++k) {
        const std::string& f = turn.files[static_cast<size_t>(k)];
        const int status = ReadStatus(f);
        if (status == FileRead::DONE) {
            ++done;
            EXPECT_LT(k, kFull) << f;
            EXPECT_GT(FileId(f), 0) << f;
        } else {
            ++queued;
            EXPECT_EQ(status, FileRead::QUEUED) << f;
            EXPECT_EQ(FileId(f), -1) << f;
        }
    }
    EXPECT_GE(done, turn.storedThen);
    EXPECT_GT(done, 0);
    EXPECT_GE(queued, kFiles - kFull);
    EXPECT_EQ(turn.Stored(), done);
    EXPECT_EQ(Scalar("select picNumThis from FolderList where id=" + turn.folderId + ";"), done);
    EXPECT_EQ(Scalar("select count(*) from Filler;"), 0);
    EXPECT_EQ(FoldersCountedWrong(), 0);
}

// Stopping the pool while read files wait for a commit: they are stored,
// the files picked for the readers go back to the queue, nothing is lost and
// nothing is left running.
TEST_F(ReaderTest, StoppingThePoolStoresTheGatheredFilesAndQueuesTheRest)
{
    CanonReads setup;
    // Far more than the store picks ahead (512) and than fast readers get
    // through before the lock is taken: some must still be queued at the stop.
    constexpr int kFiles = 3000;
    const std::vector<std::string> files = QueueDuePhotos(setup, kFiles);
    ThreadPondRead::Instance();
    ASSERT_TRUE(PumpEventsUntil([] { return Scalar("select count(*) from FileInfo;") > 0; }, 30000));

    // Another connection takes the write lock: the readers go on reading what
    // was picked for them, and the store cannot commit it.
    // Held until the stop has begun, however long the steps before it take.
    ReadStore& store = ReadStore::Get();
    std::atomic<bool> locked{false};
    std::thread holder([&] {
        GetDb().beginTransaction();
        locked = true;
        for (int i = 0; i < 6000 && store.IsPicking(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        GetDb().endTransaction();
        DbPool::Instance()->Release(wxThread::GetCurrentId());
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int64_t storedBefore = Scalar("select count(*) from FileInfo;");
    const auto readSoFar = [&] { return CountOf(setup.standIn.Log(), "-fast\n"); };
    for (int i = 0; i < 3000 && readSoFar() <= static_cast<size_t>(storedBefore); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t readBefore = readSoFar();
    ThreadPondRead::Delete();
    holder.join();

    const int64_t stored = Scalar("select count(*) from FileInfo;");
    const size_t read = CountOf(setup.standIn.Log(), "-fast\n");
    ASSERT_LT(static_cast<size_t>(storedBefore), readBefore) << "no file waited for the commit";
    ASSERT_LT(read, static_cast<size_t>(kFiles)) << "every file was read before the stop";
    // Every file exiftool read is in the catalog, every other one still queued.
    EXPECT_EQ(static_cast<size_t>(stored), read);
    EXPECT_EQ(Scalar("select count(*) from FileRead where status!=1;"), 0);
    EXPECT_EQ(Scalar("select count(*) from FileRead;") + stored, kFiles);
    EXPECT_EQ(Scalar("select count(*) from FileRead inner join FileInfo on fullName=path||'/'||name;"), 0);
    EXPECT_EQ(Scalar("select count(*) from FileInfo where id not in (select fileId from FileProperty where typeId=39"
                     " and value='Canon');"),
              0);
    EXPECT_EQ(DbPool::Instance()->ConnectionCount(), 1u);
}

namespace {

// Photos queued for the pool in a catalogued folder, all due at once, read
// through the real exiftool; the catalog in write-ahead-log mode, as the
// application keeps it.
std::vector<std::string> QueueIngest(int count)
{
    GetDb().execQuery("pragma journal_mode=wal;");
    GetDb().execQuery("pragma wal_autocheckpoint=10000;");
    const std::string dir = MakeTempDir("photos");
    AddFolder(dir);
    std::vector<std::string> files;
    TransactionLocker locker;
    for (int i = 0; i < count; ++i) {
        files.push_back(dir + "/p" + std::to_string(i) + ".jpg");
        metadata_test::MakeJpeg(files.back());
        EXPECT_TRUE(Folder::RequestFileRead(FromUtf8(files.back())));
    }
    Exec("update FileRead set time=time-1000;");
    locker.Commit();
    return files;
}

int64_t Stored() { return Scalar("select count(*) from FileInfo;"); }
int64_t ReadDone() { return Scalar("select count(*) from FileRead where status=" + std::to_string(FileRead::DONE) + ";"); }

// Each stored file with its rows, as text.
std::map<int64_t, std::string> StoredRows()
{
    std::map<int64_t, std::string> rows;
    CppSQLite3Query q = GetDb().execQuery("select i.id, i.name, p.typeId, quote(p.value) from FileInfo i"
                                          " left join FileProperty p on p.fileId=i.id order by i.id, p.rowid;");
    for (; !q.eof(); q.nextRow())
        rows[q.getInt64Field(0)] += q.getStringField(1) + " " + q.getStringField(2) + "=" + q.getStringField(3) + ";";
    return rows;
}

// Every file read and stored once, nothing left running, a sound catalog.
void ExpectIngestComplete(int files)
{
    EXPECT_EQ(Scalar("select count(*) from FileRead where status!=" + std::to_string(FileRead::DONE) + ";"), 0);
    EXPECT_EQ(Scalar("select count(*) from FileRead;"), files);
    EXPECT_EQ(Stored(), files);
    EXPECT_EQ(Scalar("select count(*) from FileInfo where id not in (select fileId from FileProperty);"), 0);
    EXPECT_EQ(Scalar("select picNumAll from FolderList where id=1;"), files);
    EXPECT_EQ(GetDb().execQuery("pragma integrity_check;").getStringField(0), "ok");
}

}  // namespace

// A backup or sync tool holds the catalog in the middle of an ingest for
// longer than the busy timeout: the store gives up waiting, puts its files
// back in the queue, says so once and goes on by itself once the lock is gone.
TEST_F(ReaderTest, IngestOutlastsAnotherProgramsLockOnTheCatalog)
{
    constexpr int kFiles = 600;
    QueueIngest(kFiles);
    LogCapture capture;
    ExifToolProcessPool::Instance();
    ThreadPondRead::Instance();
    ASSERT_TRUE(PumpEventsUntil([] { return Stored() > 0; }, 30000));

    testing_support::SqliteLockHolder holder(ToUtf8(GetCatalogFileName()));
    ASSERT_TRUE(holder.Take());
    ASSERT_LT(Stored(), kFiles) << "the ingest ended before the lock";
    // Held until the store has stopped waiting for it.
    const bool told = PumpEventsUntil(
        [&] { return capture.Count("is locked by another program", wxLOG_Warning) > 0; }, 30000);
    EXPECT_EQ(holder.Release(), 0);
    ASSERT_TRUE(told);

    ASSERT_TRUE(PumpEventsUntil([] { return ReadDone() == kFiles; }, 60000));
    ExpectIngestComplete(kFiles);
    EXPECT_EQ(capture.Count("'" + GetCatalogFileName() + "' is locked by another program", wxLOG_Warning), 1);
    EXPECT_EQ(capture.Count("SQLITE_BUSY", wxLOG_Error), 0);
}

namespace {

// The catalog folder (XDG_DATA_HOME) on a tmpfs of 4 MiB of its own: room
// for the catalog of the ingest below, twice over.
class FullDiskTest : public ReaderTest {
protected:
    void SetUp() override
    {
        disk = MakeTempDir("disk");
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs for the catalog (needs root): " << std::strerror(errno);
        }
        mounted = true;
        const char* old = std::getenv("XDG_DATA_HOME");
        hadDataHome = old != nullptr;
        oldDataHome = old ? old : "";
        setenv("XDG_DATA_HOME", disk.c_str(), 1);
        ReaderTest::SetUp();
    }
    void TearDown() override
    {
        if (!mounted)
            return;
        ReaderTest::TearDown();
        if (hadDataHome)
            setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        umount2(disk.c_str(), MNT_DETACH);
    }
    // Writes the file until the disk is full.
    void Fill(const std::string& path)
    {
        // Close-on-exec: an exiftool started meanwhile must not keep it.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
    }

    std::string disk;
    bool mounted = false;
    bool hadDataHome = false;
    std::string oldDataHome;
};

}  // namespace

// The catalog's disk fills up in the middle of an ingest: reading pauses
// with one warning naming the catalog, nothing stored is lost, and once
// there is space again every file is read.
TEST_F(FullDiskTest, IngestPausesOnAFullCatalogDiskAndEndsOnceThereIsSpace)
{
    ASSERT_EQ(ToUtf8(GetCatalogFileName()).rfind(disk, 0), 0u);
    constexpr int kFiles = 300;
    QueueIngest(kFiles);
    LogCapture capture;
    ExifToolProcessPool::Instance();
    ThreadPondRead::Instance();
    ASSERT_TRUE(PumpEventsUntil([] { return Stored() > 0; }, 30000));
    const std::string filler = disk + "/filler";
    Fill(filler);
    const std::map<int64_t, std::string> before = StoredRows();

    ASSERT_TRUE(PumpEventsUntil([&] { return capture.Count("is full", wxLOG_Warning) > 0; }, 30000));
    ASSERT_LT(Stored(), kFiles) << "the ingest ended before the disk was full";
    ASSERT_EQ(unlink(filler.c_str()), 0);

    ASSERT_TRUE(PumpEventsUntil([] { return ReadDone() == kFiles; }, 60000));
    ExpectIngestComplete(kFiles);
    const std::map<int64_t, std::string> after = StoredRows();
    for (const auto& row : before) {
        const auto it = after.find(row.first);
        ASSERT_NE(it, after.end()) << row.second;
        EXPECT_EQ(it->second, row.second);
    }
    EXPECT_EQ(capture.Count("The disk of the catalog '" + GetCatalogFileName() + "' is full", wxLOG_Warning), 1);
    EXPECT_EQ(capture.Count("SQLITE_FULL", wxLOG_Error), 0);
}

// Commits fail at each point of a synchronisation and the ingest that
// follows it: the folder's requests, then the store's picks, its turns and
// its requeues. The code that made each write learns of it and does it
// again: once commits go through every file is read, none stays running or
// queued.
TEST_F(ReaderTest, EveryFileIsReadWhenCommitsOfTheSyncAndTheIngestFail)
{
    constexpr int kFiles = 120;
    const std::string dir = MakeTempDir("photos");
    for (int i = 0; i < kFiles; ++i)
        metadata_test::MakeJpeg(dir + "/p" + std::to_string(i) + ".jpg");
    const int64_t folder = AddFolder(dir);
    LogCapture capture;
    {
        // The synchronisation's thread: its folder's requests.
        CommitFaults faults([] { return !wxThread::IsMain(); }, 1);
        std::atomic<bool> stop{false}, done{false};
        std::thread sync([&] {
            SyncFolderTree(folder, [&] { return stop.load(); });
            DbPool::Instance()->Release(wxThread::GetCurrentId());
            done = true;
        });
        const bool ended = PumpEventsUntil([&] { return done.load(); }, 30000);
        stop = true;
        sync.join();
        ASSERT_TRUE(ended) << "the synchronisation did not end";
        EXPECT_EQ(CommitFaults::Failed(), 1);
    }
    ASSERT_EQ(Scalar("select count(*) from FileRead where status=" + std::to_string(FileRead::QUEUED) + ";"), kFiles);

    {
        // Every third commit of the store at first: picks and turns with
        // files, and the requeues of a turn that failed.
        std::atomic<int> commits{0};
        CommitFaults faults([&] { return ++commits % 3 == 0; }, 4);
        ExifToolProcessPool::Instance();
        ThreadPondRead::Instance();
        ASSERT_TRUE(PumpEventsUntil([] { return ReadDone() == kFiles; }, 90000))
            << ReadDone() << " read, " << CommitFaults::Failed() << " commits failed";
        EXPECT_EQ(CommitFaults::Failed(), 4);
    }
    ExpectIngestComplete(kFiles);
    EXPECT_GE(capture.Count("The disk of the catalog '" + GetCatalogFileName() + "' is full", wxLOG_Warning), 1);
}
