// The exiftool process pool, with real exiftool processes and real threads.
#include "support/TestSupport.h"
#include "workers/ExifToolProcess.h"
#include "ExifToolTestUtil.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using testing_support::LogCapture;
using testing_support::MakeTempDir;

namespace {

class PoolTest : public ::testing::Test {
protected:
    // Deleting the singleton after each test makes the next test's Instance() build a fresh pool,
    // so counts such as the one idle process expected right after Instance() hold in every test.
    void TearDown() override { ExifToolProcessPool::Delete(); }
};

// Looks in /proc for the process: it counts as gone when its stat file is missing or unreadable,
// or its state is 'Z' (ended, not yet reaped); otherwise it polls every 20 ms until waitMs runs
// out.
bool ProcessGone(pid_t pid, int waitMs = 0)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!stat || !std::getline(stat, text))
            return true;
        // The name in parentheses may itself contain ')' or spaces, so the state letter is taken
        // two characters after the last ')': in "42 (x) Z 1 ..." that is the Z.
        const size_t paren = text.rfind(')');
        if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z')
            return true;
        // The deadline is checked only after one look, so waitMs 0 means a single check.
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}


// Lets the test decide when each of several threads goes on.
class Gate {
public:
    // Setting the flag under the lock lets a Wait that starts later pass at once; a Gate, once
    // opened, stays open.
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers spurious wakeups and returns at once if the gate is already open.
        m_cv.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

}  // namespace

TEST_F(PoolTest, GrowsToTheSimultaneousBorrowersAndLendsTheOneReturnedLastFirst)
{
    ExifToolProcessPool* pool = ExifToolProcessPool::Instance();
    // A new pool has one process ready before anyone borrows.
    EXPECT_EQ(pool->GetIdleCount(), 1u);

    // Two threads hold a process at the same time; the second one returns first.
    Gate bothHold, checked, firstReturns, secondReturned;
    std::atomic<int> holding{0};
    int pidFirst = 0, pidSecond = 0;
    std::thread first([&] {
        ExifToolProcessPoolLocker locker;
        pidFirst = locker.Get()->GetPid();
        // Whichever thread brings the count to 2 opens the gate, so the main thread checks idle
        // processes only while both hold one.
        if (++holding == 2)
            bothHold.Open();
        firstReturns.Wait();
    });
    std::thread second([&] {
        {
            ExifToolProcessPoolLocker locker;
            pidSecond = locker.Get()->GetPid();
            if (++holding == 2)
                bothHold.Open();
            checked.Wait();
        }
        secondReturned.Open();
    });
    // Order: both hold, the idle count is checked, second returns, then first returns, so first is
    // the one returned last.
    bothHold.Wait();
    EXPECT_EQ(pool->GetIdleCount(), 0u);
    checked.Open();
    secondReturned.Wait();
    firstReturns.Open();
    first.join();
    second.join();

    EXPECT_NE(pidFirst, pidSecond);
    // The pool grew to two because two borrowers held processes at once; both are now idle.
    EXPECT_EQ(pool->GetIdleCount(), 2u);
    // The one returned last is lent first.
    std::shared_ptr<ExifToolProcess> a = pool->Borrow();
    std::shared_ptr<ExifToolProcess> b = pool->Borrow();
    EXPECT_EQ(a->GetPid(), pidFirst);
    EXPECT_EQ(b->GetPid(), pidSecond);
    // Returning a before b puts pidSecond on top, which is why every borrow in the loop below
    // expects pidSecond.
    pool->Return(a);
    pool->Return(b);

    // Commands one after the other (a write, then its read-back) go to one
    // warm process while the other stays idle.
    for (int i = 0; i < 3; ++i) {
        ExifToolProcessPoolLocker locker;
        EXPECT_EQ(locker.Get()->GetPid(), pidSecond) << "borrow " << i;
        EXPECT_TRUE(RunText(*locker.Get(), "-ver", ""));
    }
    EXPECT_EQ(pool->GetIdleCount(), 2u);
}

TEST_F(PoolTest, ThreadsReadingAtOnceEachGetTheirOwnReplies)
{
    // wxImage needs the JPEG handler to save the test pictures.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    const std::string dir = MakeTempDir("photos");
    const int kFiles = 4;
    {
        ExifToolProcessPoolLocker locker;
        for (int i = 0; i < kFiles; ++i) {
            const std::string file = dir + "/p" + std::to_string(i) + ".jpg";
            wxImage image(16, 16);
            ASSERT_TRUE(image.SaveFile(FromUtf8(file), wxBITMAP_TYPE_JPEG));
            std::vector<wxString> lines;
            // Arguments go one per line; each file gets its own Make, "Maker i".
            ASSERT_TRUE(RunText(*locker.Get(), "-overwrite_original\n-IFD0:Make=Maker " + std::to_string(i), file, &lines));
        }
    }
    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                // Threads start at different files and shift each round (thread 1, round 2 reads
                // p3), so a reply crossed between threads shows up as a wrong Make.
                const int i = (t + round) % kFiles;
                ExifToolProcessPoolLocker locker;
                std::vector<wxString> lines;
                if (!RunText(*locker.Get(), "-fast\n-m\n-G\n-t\n-s\n-IFD0:Make\n", dir + "/p" + std::to_string(i) + ".jpg",
                         &lines)) {
                    ++failed;
                    continue;
                }
                // With -G -t -s exactly one line comes back, tab-separated, with the group printed
                // as EXIF although the tag was written as IFD0.
                if (lines.size() != 1 || lines[0] != wxString::Format("EXIF\tMake\tMaker %d", i))
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0);
    const size_t idle = ExifToolProcessPool::Instance()->GetIdleCount();
    // There is at most one process per thread and at least the first one.
    EXPECT_GE(idle, 1u);
    EXPECT_LE(idle, 4u);
}

TEST_F(PoolTest, DeadProcessIsNeverLentAgainAndIsReplaced)
{
    ExifToolProcessPool* pool = ExifToolProcessPool::Instance();

    // Killed while idle: skipped by the next borrower.
    int killedIdle;
    {
        ExifToolProcessPoolLocker locker;
        // The locker returns the process at scope end, so the kill below hits an idle process.
        killedIdle = locker.Get()->GetPid();
    }
    ASSERT_EQ(kill(killedIdle, SIGKILL), 0);
    // Waiting until it has ended makes sure the next borrower meets a dead process rather than a
    // dying one.
    ASSERT_TRUE(ProcessGone(killedIdle, 5000));
    int replacement;
    {
        ExifToolProcessPoolLocker locker;
        replacement = locker.Get()->GetPid();
        EXPECT_NE(replacement, killedIdle);
        EXPECT_TRUE(RunText(*locker.Get(), "-ver", ""));
    }

    // Dies while lent: its command fails and it is dropped when returned.
    {
        ExifToolProcessPoolLocker locker;
        ASSERT_EQ(locker.Get()->GetPid(), replacement);
        kill(replacement, SIGKILL);
        ASSERT_TRUE(ProcessGone(replacement, 5000));
        EXPECT_FALSE(RunText(*locker.Get(), "-ver", ""));
    }
    // The dead process was dropped on return, not put back as idle.
    EXPECT_EQ(pool->GetIdleCount(), 0u);
    {
        ExifToolProcessPoolLocker locker;
        EXPECT_NE(locker.Get()->GetPid(), replacement);
        EXPECT_TRUE(RunText(*locker.Get(), "-ver", ""));
    }
    // The new process is idle again once its locker is gone.
    EXPECT_EQ(pool->GetIdleCount(), 1u);
}

TEST_F(PoolTest, HungProcessTimesOutAndIsReplaced)
{
    // The timeouts are saved and put back at the end; the reply timeout of 1500 ms makes the hang
    // show quickly.
    const int startMs = ExifToolProcess::GetStartTimeout(), replyMs = ExifToolProcess::GetReplyTimeout();
    ExifToolProcess::SetTimeouts(startMs, 1500);
    ExifToolProcessPool* pool = ExifToolProcessPool::Instance();
    int hung;
    {
        ExifToolProcessPoolLocker locker;
        hung = locker.Get()->GetPid();
        // A stopped exiftool answers nothing, like one stuck on a corrupt file.
        ASSERT_EQ(kill(hung, SIGSTOP), 0);
        EXPECT_FALSE(RunText(*locker.Get(), "-ver", ""));
    }
    // A single check: by the time the locker has returned it, the hung process has already been
    // ended.
    EXPECT_TRUE(ProcessGone(hung));
    EXPECT_EQ(pool->GetIdleCount(), 0u);
    {
        ExifToolProcessPoolLocker locker;
        EXPECT_NE(locker.Get()->GetPid(), hung);
        EXPECT_TRUE(RunText(*locker.Get(), "-ver", ""));
    }
    ExifToolProcess::SetTimeouts(startMs, replyMs);
}

TEST_F(PoolTest, LockerReturnsTheProcessWhenAnExceptionLeavesTheScope)
{
    ExifToolProcessPool* pool = ExifToolProcessPool::Instance();
    int pid = 0;
    // After a complete command: returned and lent again.
    try {
        ExifToolProcessPoolLocker locker;
        pid = locker.Get()->GetPid();
        ASSERT_TRUE(RunText(*locker.Get(), "-ver", ""));
        // The exception leaves the scope after the reply was read, so the locker puts the process
        // back as idle.
        throw std::runtime_error("caller failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(pool->GetIdleCount(), 1u);

    // In the middle of a command: its reply is unread, so the process cannot
    // be trusted to stay in step; it is stopped, and the next borrower gets a
    // fresh one instead of waiting forever for the open command.
    try {
        ExifToolProcessPoolLocker locker;
        ASSERT_EQ(locker.Get()->GetPid(), pid);
        // Execute through the implementation sends the command without reading its reply.
        ASSERT_TRUE(locker.Get()->GetImpl().Execute("-ver", ""));
        throw std::runtime_error("caller failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_EQ(pool->GetIdleCount(), 0u);
    ExifToolProcessPoolLocker locker;
    EXPECT_NE(locker.Get()->GetPid(), pid);
    std::vector<wxString> lines;
    EXPECT_TRUE(RunText(*locker.Get(), "-ver", "", &lines));
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(PoolTest, DeletingThePoolStopsEveryProcess)
{
    ExifToolProcessPool* pool = ExifToolProcessPool::Instance();
    std::vector<std::shared_ptr<ExifToolProcess>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(pool->Borrow());
    std::vector<int> pids;
    for (auto& p : held) {
        pids.push_back(p->GetPid());
        pool->Return(p);
    }
    held.clear();
    LogCapture capture;
    ExifToolProcessPool::Delete();
    // The pool logs the number of processes it still had when it was deleted.
    EXPECT_EQ(capture.Count("ExifToolProcessPool::~ExifToolProcessPool remains 3 processes", wxLOG_Debug), 1);
    for (int pid : pids)
        EXPECT_FALSE(testing_support::FileExists("/proc/" + std::to_string(pid))) << pid;  // ended and reaped
}

TEST_F(PoolTest, StartFailureLeavesTheConstructorAndBorrow)
{
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    const std::string empty = MakeTempDir("empty");

    // With PATH set to an empty folder, exiftool cannot be found, so no process can start.
    setenv("PATH", empty.c_str(), 1);
    try {
        ExifToolProcessPool::Instance();
        ADD_FAILURE() << "pool created";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to start exiftool");
    }
    // A pool whose constructor failed is not kept as the instance.
    EXPECT_FALSE(ExifToolProcessPool::Exists());

    // With a pool that has one process, a second borrower that cannot start
    // another gets the error; the first one is unaffected.
    setenv("PATH", saved.c_str(), 1);
    // With the real PATH the pool starts, and its only process goes to this locker.
    ExifToolProcessPoolLocker first;
    setenv("PATH", empty.c_str(), 1);
    // No process is idle, so this borrow must start one and throws instead.
    EXPECT_THROW(ExifToolProcessPoolLocker second, std::runtime_error);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(RunText(*first.Get(), "-ver", ""));
}
