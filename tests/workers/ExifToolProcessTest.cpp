// The exiftool process: the real exiftool on JPEG files made here, and a
// stand-in script first on PATH to see the exact bytes sent and to play a
// missing, dying or hanging exiftool.
#include "support/TestSupport.h"
#include "workers/ExifToolProcess.h"
#include "ExifToolTestUtil.h"
#include "metadata/Property.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing_support::FileExists;
using testing_support::LogCapture;
using testing_support::MakeTempDir;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Puts `dir` first on PATH (or alone) for the scope.
class PathOverride {
public:
    explicit PathOverride(const std::string& dir, bool alone = false)
    {
        const char* old = std::getenv("PATH");
        m_old = old ? old : "";
        const std::string path = alone ? dir : dir + ":" + m_old;
        setenv("PATH", path.c_str(), 1);
    }
    ~PathOverride() { setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

class TimeoutOverride {
public:
    TimeoutOverride(int startMs, int replyMs)
        : m_start(ExifToolProcess::GetStartTimeout()), m_reply(ExifToolProcess::GetReplyTimeout())
    {
        ExifToolProcess::SetTimeouts(startMs, replyMs);
    }
    ~TimeoutOverride() { ExifToolProcess::SetTimeouts(m_start, m_reply); }

private:
    int m_start, m_reply;
};

// A perl stand-in for exiftool in a new folder: it appends every byte it
// reads to `log`, writes its pid to `pidFile`, answers "-execute<N>" with
// "{ready<N>}" after running `onCommand` ($n holds N, 0 when unnumbered; the
// start handshake is command 1), and stops on
// "-stay_open false". `atStart` runs before anything is read.
std::string WriteStandIn(const std::string& log, const std::string& onCommand = "",
                         const std::string& atStart = "", const std::string& pidFile = "")
{
    const std::string dir = MakeTempDir("standin");
    const std::string script = "#!/usr/bin/perl\n"
                               "use strict; use warnings;\n"
                               "binmode STDIN; binmode STDOUT; binmode STDERR; $| = 1;\n"
                               "if ('" + pidFile + "' ne '') { open(my $p, '>', '" + pidFile + "'); print $p $$; close $p; }\n"
                               "open(my $log, '>>', '" + log + "') or die;\n"
                               "binmode $log; select((select($log), $| = 1)[0]);\n" +
                               atStart +
                               "my ($prev, $stop) = ('', 0);\n"
                               "while (defined(my $l = <STDIN>)) {\n"
                               "  print $log $l;\n"
                               "  $stop = 1 if $prev eq \"-stay_open\\n\" && $l eq \"false\\n\";\n"
                               "  $prev = $l;\n"
                               "  if ($l =~ /^-execute(\\d*)\\n\\z/) {\n"
                               "    my $id = $1;\n"
                               "    my $n = $id eq '' ? 0 : $id;\n"
                               "    " + onCommand + "\n"
                               "    print \"{ready$id}\\n\";\n"
                               "    exit 0 if $stop;\n"
                               "  }\n"
                               "}\n";
    const std::string path = dir + "/exiftool";
    WriteFile(path, script);
    chmod(path.c_str(), 0755);
    return dir;
}

void MakeJpeg(const std::string& path, unsigned char red = 200)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    wxImage image(32, 24);
    image.SetRGB(wxRect(0, 0, 32, 24), red, 40, 90);
    ASSERT_TRUE(image.SaveFile(FromUtf8(path), wxBITMAP_TYPE_JPEG));
}


using TagMap = std::map<std::string, std::string>;  // "group:tag" -> value (-G: family 0 groups)

TagMap ReadTags(ExifToolProcess& process, const std::string& file, const std::string& tags)
{
    std::vector<wxString> lines;
    TagMap map;
    EXPECT_TRUE(RunText(process, "-fast\n-m\n-G\n-t\n-s\n" + tags, file, &lines));
    for (const wxString& line : lines) {
        const std::vector<wxString> f = SplitByTab(line);
        if (f.size() == 3)
            map.emplace(ToUtf8(f[0] + ":" + f[1]), ToUtf8(f[2]));
    }
    return map;
}

bool WriteTags(ExifToolProcess& process, const std::string& file, const std::string& assignments)
{
    ExifToolProcess::Impl& impl = process.GetImpl();
    if (!impl.Execute(FromUtf8("-m\n-overwrite_original_in_place\n" + assignments + "-codedcharacterset=utf8"),
                      FromUtf8(file)))
        return false;
    wxString first;
    bool done = false;
    impl.ReadLine(first, done);
    if (!done)
        impl.WaitReady();
    impl.EndCommand();
    return first.Trim(false).StartsWith("1 ");
}

// Gone, or a zombie nobody reaps (it no longer runs).
bool ProcessGone(pid_t pid, int waitMs = 0)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!stat || !std::getline(stat, text))
            return true;
        const size_t paren = text.rfind(')');
        if (paren != std::string::npos && paren + 2 < text.size() &&
            (text[paren + 2] == 'Z' || text[paren + 2] == 'X'))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

pid_t ReadPidFile(const std::string& path, int waitMs = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = ReadFile(path);
        if (!text.empty())
            return static_cast<pid_t>(std::atoi(text.c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bytes on the wire

TEST(ExifToolProcessWire, ReadWriteAndStopCommandsAreSentExactly)
{
    const std::string log = MakeTempDir("log") + "/stdin";
    PathOverride path(WriteStandIn(log));
    const std::string file = "/photos/été 2019/IMG 0001.jpg";
    {
        std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
        // The read command's argument text ends with a line feed: an empty
        // line stands before the path.
        EXPECT_TRUE(RunText(*process, "-fast\n-m\n-G\n-t\n-s\n-IFD0:Make\n-XMP-dc:Title\n", file));
        // The write command's does not.
        EXPECT_TRUE(RunText(*process,
                            "-fast\n-m\n-overwrite_original_in_place\n-XMP-dc:Title=Été\n-codedcharacterset=utf8", file));
        EXPECT_TRUE(RunText(*process, "-b\n-PreviewImage", file));
    }
    EXPECT_EQ(ReadFile(log),
              "-ver\n-execute1\n"
              "-fast\n-m\n-G\n-t\n-s\n-IFD0:Make\n-XMP-dc:Title\n\n/photos/été 2019/IMG 0001.jpg\n-execute2\n"
              "-fast\n-m\n-overwrite_original_in_place\n-XMP-dc:Title=Été\n-codedcharacterset=utf8\n"
              "/photos/été 2019/IMG 0001.jpg\n-execute3\n"
              "-b\n-PreviewImage\n/photos/été 2019/IMG 0001.jpg\n-execute4\n"
              "-stay_open\nfalse\n\n\n-execute\n");
}

TEST(ExifToolProcessWire, FileNameWithLineBreakGoesAsOneCStringArgument)
{
    const std::string log = MakeTempDir("log") + "/stdin";
    PathOverride path(WriteStandIn(log));
    std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
    std::string expected = "-ver\n-execute1\n";
    int n = 1;
    const struct {
        const char* name;
        const char* sent;
    } sent[] = {{"/a/b\n-delete_original!\nc.jpg", "#[CSTR]/a/b\\n-delete_original!\\nc.jpg"},
                {"/a/b\rc.jpg", "#[CSTR]/a/b\\rc.jpg"},
                {"/a/b.jpg\n", "#[CSTR]/a/b.jpg\\n"},
                {"/a/back\\slash\t\"q\"\n.jpg", "#[CSTR]/a/back\\\\slash\t\"q\"\\n.jpg"},
                {"/a/plain \\ $x@y.jpg", "/a/plain \\ $x@y.jpg"}};
    for (const auto& c : sent) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(RunText(*process, "-ver", c.name));
        expected += std::string("-ver\n") + c.sent + "\n-execute" + std::to_string(++n) + "\n";
    }
    // A C string line cannot carry "$" or "@": such a name is refused.
    LogCapture capture;
    for (const char* name : {"/a/$HOME\n.jpg", "/a/me@home\r.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(process->GetImpl().Execute("-fast\n", FromUtf8(name)));
        // Nothing is open: a caller that reads anyway gets a failure at once.
        wxString line;
        bool done = false;
        EXPECT_FALSE(process->GetImpl().ReadLine(line, done));
        EXPECT_TRUE(done);
        process->GetImpl().EndCommand();
    }
    EXPECT_EQ(capture.Count("holds a line break", wxLOG_Error), 2);
    // The process is unharmed and nothing of those commands reached it.
    EXPECT_FALSE(process->IsDead());
    EXPECT_TRUE(RunText(*process, "-ver", "/a/ok.jpg"));
    expected += "-ver\n/a/ok.jpg\n-execute" + std::to_string(++n) + "\n";
    EXPECT_EQ(ReadFile(log), expected);
}

TEST(ExifToolProcessReal, FileNamesWithLineBreaksAreReadAndWritten)
{
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    const std::string dir = MakeTempDir("breaks");
    std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
    for (const char* base : {"line\nbreak.jpg", "carriage\rreturn.jpg", "-ext\nTXT\n.jpg", "tab\tand \\n\n.jpg"}) {
        SCOPED_TRACE(base);
        const std::string file = dir + "/" + base;
        MakeJpeg(file);
        ASSERT_TRUE(WriteTags(*process, file, "-XMP-dc:Title=T\n"));
        // -ec: the name comes back with C escapes, so it is seen whole.
        const TagMap tags = ReadTags(*process, file, "-ec\n-XMP-dc:Title\n-File:Directory\n-File:FileName\n");
        EXPECT_EQ(tags.count("XMP:Title") ? tags.at("XMP:Title") : "", "T");
        EXPECT_EQ(tags.count("File:Directory") ? tags.at("File:Directory") : "", dir);
        EXPECT_EQ(tags.count("File:FileName") ? FromUtf8(tags.at("File:FileName")) : wxString(),
                  EscapeC(FromUtf8(base), true));
    }
}

// ---------------------------------------------------------------------------
// Start

TEST(ExifToolProcessStart, FailsWhenExiftoolIsMissingOrDoesNotAnswer)
{
    TimeoutOverride timeouts(1500, 1500);
    struct Case {
        const char* name;
        std::string atStart;
    };
    const std::vector<Case> cases = {
        {"exits at once", "exit 0;\n"},
        {"never answers", "sleep 1000;\n"},
        {"answers with garbage and ends", "print \"hello\\n\"; exit 3;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeTempDir("run");
        PathOverride path(WriteStandIn(dir + "/stdin", "", c.atStart, dir + "/pid"), true);
        try {
            ExifToolProcess::Create();
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to start exiftool");
        }
        // The child that did not answer is not left running.
        const pid_t pid = ReadPidFile(dir + "/pid");
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(ProcessGone(pid));
    }

    // Not on PATH at all, and a script whose interpreter is missing.
    {
        PathOverride path(MakeTempDir("empty"), true);
        EXPECT_THROW(ExifToolProcess::Create(), std::runtime_error);
    }
    {
        const std::string dir = MakeTempDir("badinterp");
        WriteFile(dir + "/exiftool", "#!/nonexistent/perl\n");
        chmod((dir + "/exiftool").c_str(), 0755);
        PathOverride path(dir, true);
        EXPECT_THROW(ExifToolProcess::Create(), std::runtime_error);
    }
}

TEST(ExifToolProcessStart, RealExiftoolStartsAndStopsCleanly)
{
    LogCapture capture;
    std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
    const pid_t pid = process->GetPid();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(process->IsDead());
    EXPECT_FALSE(ProcessGone(pid));
    std::vector<wxString> lines;
    ASSERT_TRUE(RunText(*process, "-ver", "", &lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].Contains("."));  // a version number such as 12.57
    process.reset();
    // Stopped and reaped, no zombie left behind.
    EXPECT_FALSE(FileExists("/proc/" + std::to_string(pid)));
    EXPECT_TRUE(capture.Contains("ExifToolProcess::Impl::Terminate"));
}

// A file the program holds open without close-on-exec when exiftool starts
// (a photo being written, a test's filler of a disk, the single-instance lock)
// is not held by exiftool too: its space is freed once it is deleted and
// closed, and its disk can be unmounted. A high-numbered copy as well.
TEST(ExifToolProcessStart, HoldsNoneOfTheProgramsOpenFiles)
{
    const std::string file = MakeTempDir("held") + "/open-in-parent";
    WriteFile(file, "x");
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 3);
    const int high = fcntl(fd, F_DUPFD, 900);
    ASSERT_GE(high, 900);
    std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
    const std::string fds = "/proc/" + std::to_string(process->GetPid()) + "/fd";
    std::vector<std::string> held;
    DIR* dir = opendir(fds.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == file)
            held.push_back(entry->d_name);
    }
    closedir(dir);
    close(high);
    close(fd);
    EXPECT_TRUE(held.empty()) << "exiftool holds the file as descriptor " << held.front();
    std::vector<wxString> lines;
    EXPECT_TRUE(RunText(*process, "-ver", "", &lines));
}

// ---------------------------------------------------------------------------
// Replies of the real exiftool

TEST(ExifToolProcessReply, ReadsTagLinesOfARealFile)
{
    const std::string dir = MakeTempDir("photos");
    // The name reaches exiftool as its file-system bytes.
    const std::string file = dir + "/Été 写真 'x'.jpg";
    MakeJpeg(file);
    std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
    ASSERT_TRUE(WriteTags(*process, file, "-IFD0:Make=Canon\n-IFD0:Model=Canon EOS 5D\n-XMP-dc:Title=Été à Pékin 北京\n"));

    const TagMap tags = ReadTags(*process, file, "-IFD0:Make\n-IFD0:Model\n-XMP-dc:Title\n-System:FileName\n");
    EXPECT_EQ(tags.at("EXIF:Make"), "Canon");
    EXPECT_EQ(tags.at("EXIF:Model"), "Canon EOS 5D");
    EXPECT_EQ(tags.at("XMP:Title"), "Été à Pékin 北京");
    EXPECT_EQ(tags.at("File:FileName"), "Été 写真 'x'.jpg");

    // The end line is returned as an empty line with done set, and further
    // reads of the finished reply fail instead of blocking.
    ExifToolProcess::Impl& impl = process->GetImpl();
    ASSERT_TRUE(impl.Execute("-G\n-t\n-IFD0:Make", FromUtf8(file)));
    wxString line;
    bool done = false;
    ASSERT_TRUE(impl.ReadLine(line, done));
    EXPECT_FALSE(done);
    EXPECT_EQ(line, "EXIF\tMake\tCanon");
    ASSERT_TRUE(impl.ReadLine(line, done));
    EXPECT_TRUE(done);
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(impl.ReadLine(line, done));
    EXPECT_TRUE(done);
    impl.EndCommand();
}

TEST(ExifToolProcessReply, ReadyInsideValuesDoesNotThrowRepliesOutOfStep)
{
    const std::string dir = MakeTempDir("photos");
    const std::string other = dir + "/other.jpg";
    MakeJpeg(other, 10);
    std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
    ASSERT_TRUE(WriteTags(*process, other, "-IFD0:Make=NIKON\n-IFD0:Model=D700\n"));

    // Titles that hold the plain marker and the numbers of their own read
    // command and of the one after it (the handshake is 1, the writes 2-7).
    const std::vector<std::string> titles = {"{ready}", "{ready10}", "x {ready12} y", "{ready14}.{ready15}",
                                             "{ready}{ready16}"};
    for (size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        const std::string file = dir + "/t" + std::to_string(i) + ".jpg";
        MakeJpeg(file);
        ASSERT_TRUE(WriteTags(*process, file, "-XMP-dc:Title=" + titles[i] + "\n-IFD0:Make=Canon\n"));
    }
    for (size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        const TagMap first = ReadTags(*process, dir + "/t" + std::to_string(i) + ".jpg", "-XMP-dc:Title\n-IFD0:Make\n");
        EXPECT_EQ(first.at("XMP:Title"), titles[i]);
        EXPECT_EQ(first.at("EXIF:Make"), "Canon");
        const TagMap second = ReadTags(*process, other, "-IFD0:Make\n-IFD0:Model\n-XMP-dc:Title\n");
        EXPECT_EQ(second.at("EXIF:Make"), "NIKON");
        EXPECT_EQ(second.at("EXIF:Model"), "D700");
        EXPECT_EQ(second.count("XMP:Title"), 0u);
    }
}

TEST(ExifToolProcessReply, BinaryRepliesOfAnySize)
{
    const std::string dir = MakeTempDir("photos");
    const std::string file = dir + "/big.jpg";
    MakeJpeg(file);
    // A 3 MB value, written from a file and fetched back in binary form.
    std::string big;
    big.reserve(3 * 1024 * 1024);
    unsigned seed = 7;
    while (big.size() < 3 * 1024 * 1024) {
        seed = seed * 1103515245u + 12345u;
        big += static_cast<char>('a' + (seed >> 16) % 26);
    }
    big += "{ready}\n";  // the plain marker inside the data is just data
    big += "end";
    WriteFile(dir + "/value.txt", big);
    const std::string thumb = dir + "/thumb.jpg";
    MakeJpeg(thumb, 90);
    std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
    ASSERT_TRUE(WriteTags(*process, file, "-XMP-dc:Description<=" + dir + "/value.txt\n-ThumbnailImage<=" + thumb + "\n"));

    ExifToolProcess::Impl& impl = process->GetImpl();
    struct Case {
        const char* args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"-b\n-XMP-dc:Description", big},
        {"-b\n-ThumbnailImage", ReadFile(thumb)},
        {"-b\n-PreviewImage", ""},  // no data: the reply is only the end line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        wxMemoryBuffer buffer(1024);
        buffer.AppendData("head", 4);  // the reply goes after the data already there
        ASSERT_TRUE(impl.Execute(c.args, FromUtf8(file)));
        const int length = impl.ReadBinary(buffer);
        impl.EndCommand();
        ASSERT_EQ(length, static_cast<int>(4 + c.expected.size()));
        EXPECT_EQ(std::string(static_cast<const char*>(buffer.GetData()), buffer.GetDataLen()), "head" + c.expected);
    }
    // Still in step for a text command afterwards.
    std::vector<wxString> lines;
    ASSERT_TRUE(RunText(*process, "-ver", "", &lines));
    EXPECT_EQ(lines.size(), 1u);
}

TEST(ExifToolProcessReply, StandardErrorIsLoggedAndNeverBlocks)
{
    // exiftool's complaint about a missing file, logged as "err: ...".
    {
        LogCapture capture;
        std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
        const std::string missing = MakeTempDir("none") + "/missing.jpg";
        std::vector<wxString> lines;
        ASSERT_TRUE(RunText(*process, "-fast\n-m\n-G\n-t\n-s\n", missing, &lines));
        EXPECT_TRUE(lines.empty());
        // stderr may come just after the reply's end: a later drain logs it.
        for (int i = 0; i < 100 && !capture.Contains("err: Error: File not found"); ++i) {
            process->GetImpl().HasError();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(capture.Count("err: Error: File not found", wxLOG_Debug), 1);
    }
    // Far more than a pipe holds, written before the reply.
    {
        const std::string log = MakeTempDir("log") + "/stdin";
        PathOverride path(WriteStandIn(log, "if ($n > 1) { print STDERR (('w' x 99) . \"\\n\") x 5000; "
                                            "print \"IFD0\\tMake\\tCanon\\n\"; }"));
        LogCapture capture;
        std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
        std::vector<wxString> lines;
        ASSERT_TRUE(RunText(*process, "-fast\n", "/a.jpg", &lines));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "IFD0\tMake\tCanon");
        process->GetImpl().HasError();
        EXPECT_EQ(capture.Count("err: www"), 5000);
    }
}

// ---------------------------------------------------------------------------
// A process that dies or hangs

TEST(ExifToolProcessFailure, DeadProcessFailsItsCommandsWithoutCrashing)
{
    TimeoutOverride timeouts(30000, 3000);
    struct Case {
        const char* name;
        std::string onCommand;
    };
    const std::vector<Case> cases = {
        {"ends in the middle of a reply", "if ($n > 1) { print \"IFD0\\tMake\\tCan\"; exit 1; }"},
        {"ends before replying", "if ($n > 1) { exit 0; }"},
        {"stops reading its input", "if ($n == 1) { print \"{ready1}\\n\"; close STDIN; sleep 1000; }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = MakeTempDir("log") + "/stdin";
        PathOverride path(WriteStandIn(log, c.onCommand));
        std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
        ExifToolProcess::Impl& impl = process->GetImpl();
        // The input pipe may still take the first command when the child
        // has closed it a moment ago; the reply then fails.
        bool ok = impl.Execute("-fast\n", "/a.jpg");
        if (ok) {
            wxString line;
            bool done = false;
            while (!done && ok)
                ok = impl.ReadLine(line, done);
            EXPECT_TRUE(done);
        }
        impl.EndCommand();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(process->IsDead());
        // Later commands fail at once: nothing is written into a dead pipe.
        EXPECT_FALSE(impl.Execute("-fast\n", "/b.jpg"));
        wxMemoryBuffer buffer;
        EXPECT_EQ(impl.ReadBinary(buffer), -1);
        impl.EndCommand();
        EXPECT_TRUE(ProcessGone(process->GetPid()));
    }

    // The real exiftool killed from outside while idle.
    std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
    ASSERT_EQ(kill(process->GetPid(), SIGKILL), 0);
    ASSERT_TRUE(ProcessGone(process->GetPid(), 5000));
    EXPECT_TRUE(process->IsDead());
    EXPECT_FALSE(RunText(*process, "-ver", ""));
}

TEST(ExifToolProcessFailure, ReplyThatNeverComesTimesOut)
{
    TimeoutOverride timeouts(30000, 1500);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string log = MakeTempDir("log") + "/stdin";
        PathOverride path(WriteStandIn(log, "if ($n > 1) { print \"IFD0\\tMake\\tCanon\\n\"; sleep 1000; }"));
        LogCapture capture;
        std::shared_ptr<ExifToolProcess> process = ExifToolProcess::Create();
        ExifToolProcess::Impl& impl = process->GetImpl();
        ASSERT_TRUE(impl.Execute("-fast\n", "/corrupt.jpg"));
        const auto start = std::chrono::steady_clock::now();
        if (binary) {
            wxMemoryBuffer buffer;
            EXPECT_EQ(impl.ReadBinary(buffer), -1);
            EXPECT_EQ(buffer.GetDataLen(), 0u);
        } else {
            wxString line;
            bool done = false;
            ASSERT_TRUE(impl.ReadLine(line, done));  // what came before the hang
            EXPECT_EQ(line, "IFD0\tMake\tCanon");
            EXPECT_FALSE(impl.ReadLine(line, done));
            EXPECT_TRUE(done);
        }
        impl.EndCommand();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        EXPECT_TRUE(process->IsDead());
        EXPECT_TRUE(ProcessGone(process->GetPid()));
        EXPECT_TRUE(capture.Contains("gave no reply in time"));
    }
}

// ---------------------------------------------------------------------------
// No exiftool outlives the program

TEST(ExifToolProcessLifetime, SurvivesTheEndOfTheThreadThatStartedIt)
{
    std::shared_ptr<ExifToolProcess> process;
    std::thread([&] { process = ExifToolProcess::Create(); }).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(process->IsDead());
    std::vector<wxString> lines;
    EXPECT_TRUE(RunText(*process, "-ver", "", &lines));
    EXPECT_EQ(lines.size(), 1u);
}

TEST(ExifToolProcessLifetime, DiesWhenTheProgramIsKilled)
{
    // A copy of this test program starts exiftool from a worker thread and is
    // then killed with SIGKILL: no destructor runs, yet exiftool must end.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        int pid = -1;
        std::shared_ptr<ExifToolProcess> process;
        try {
            std::thread([&] { process = ExifToolProcess::Create(); }).join();
            pid = process->GetPid();
        } catch (...) {
        }
        if (write(report[1], &pid, sizeof pid) != sizeof pid)
            _exit(2);
        for (;;)
            pause();
    }
    struct KillChild {
        pid_t pid;
        ~KillChild()
        {
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    };
    close(report[1]);
    int pid = -1;
    {
        KillChild killer{child};
        const ssize_t n = read(report[0], &pid, sizeof pid);
        close(report[0]);
        ASSERT_EQ(n, static_cast<ssize_t>(sizeof pid));
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(ProcessGone(pid));
    }
    EXPECT_TRUE(ProcessGone(pid, 10000));
    if (!ProcessGone(pid))
        kill(pid, SIGKILL);
}
