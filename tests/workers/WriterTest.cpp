// The metadata writer: the save queue, the exact write command (a stand-in
// exiftool records it), the success rule, and pending changes that are never
// lost; the real exiftool for tags it cannot write.
#include "ExifToolTestUtil.h"
#include "MetaIoTestUtil.h"

#include <catalog/Folder.h>
#include <catalog/TypeNames.h>
#include <editing/SelectionEdits.h>
#include <metadata/PropertyFields.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/MetaReader.h>
#include <workers/MetaWriter.h>
#include <TheApp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filename.h>

using namespace metaio_test;
using testing_support::LogCapture;
using testing_support::ShownLog;
using testing_support::MakeTempDir;
using testing_support::PumpEventsUntil;
using testing_support::WriteFile;

namespace {

const std::string kHandshake = "-ver\n-execute1\n";

class WriterTest : public CatalogTest {
protected:
    // A catalogued JPEG in a folder of its own.
    int64_t MakeFile(const std::string& name = "IMG 1.jpg")
    {
        dir = MakeTempDir("ph\xc3\xb6tos");
        file = dir + "/" + name;
        metadata_test::MakeJpeg(file);
        return CatalogueFile(file, AddFolder(dir));
    }
    // A pending edit as the editing code leaves it: the new rows and the mark.
    void Edit(int64_t id, int typeId, const std::string& value)
    {
        const std::string idText = std::to_string(id), type = std::to_string(typeId);
        Exec("delete from FileProperty where fileId=" + idText + " and typeId=" + type + ";");
        Exec("insert into FileProperty (fileId,typeId,value) values (" + idText + "," + type + ",'" +
             EscapeQuotes(value) + "');");
        Exec("insert into FileChange (fileId,typeId) values (" + idText + "," + type + ");");
    }
    // Queues the file and runs one writer turn on this thread.
    void Save(int64_t id)
    {
        Folder::RequestFileSave(id);
        int64_t picked = 0;
        std::set<int> typeIds;
        MetaWriter::PickTask(picked, typeIds);
        ASSERT_EQ(picked, id);
        if (!typeIds.empty())
            MetaWriter::ProcessTask(picked, typeIds);
    }

    // One reader turn on this thread, with the real exiftool.
    void Read(const std::string& path)
    {
        // Even when tagged within the second it was catalogued.
        Exec("update FileInfo set modification=0 where id=" + std::to_string(FileId(path)) + ";");
        ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(path)));
        Exec("update FileRead set time=time-1000;");
        ASSERT_EQ(ToUtf8(MetaReader::PickTask()), path);
        MetaReader::ProcessTask(FromUtf8(path));
        ASSERT_EQ(ReadStatus(path), FileRead::DONE);
    }

    std::string dir, file;
};

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// What the program's log shows the user while `action` runs; *details gets
// what it writes to standard error.
std::vector<wxString> ShownWhile(const std::function<void()>& action, std::string* details = nullptr)
{
    std::vector<wxString> shown;
    FILE* err = std::tmpfile();
    if (!err) {
        ADD_FAILURE() << "no temporary file";
        return shown;
    }
    const wxLogLevel level = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Warning);
    wxLog* previous = wxLog::SetActiveTarget(new ProgramLog(new ShownLog(&shown), err));
    action();
    wxLog::FlushActive();
    delete wxLog::SetActiveTarget(previous);
    wxLog::SetLogLevel(level);
    if (details) {
        details->assign(8192, '\0');
        std::rewind(err);
        details->resize(std::fread(&(*details)[0], 1, details->size(), err));
    }
    std::fclose(err);
    return shown;
}

// The names in the folder that end in exiftool's temporary suffix, sorted.
std::vector<std::string> Temporaries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        const std::string suffix = "_exiftool_tmp";
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST_F(WriterTest, WriteCommandIsSentExactlyAndSuccessClearsTheChanges)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    // The same reply serves the write and the read of the written tags.
    standIn.SetReply("    1 image files updated\nEXIF\tXPTitle\tNew title\n"
                     "EXIF\tXPComment\tline one\\r\\nline\\\\two\\tend\n");
    const int64_t id = MakeFile();
    Edit(id, 43, "New title");
    Edit(id, 46, "line one\r\nline\\two\tend");
    // A size the file does not have: another photo than the one read, which
    // is read again before the write.
    Exec("update FileProperty set value=1 where fileId=" + std::to_string(id) + " and typeId=2;");
    ExifToolProcessPool::Instance();
    Folder::RequestFileSave(id);

    LogCapture capture;
    ThreadPondSave::Instance();
    ASSERT_TRUE(PumpEventsUntil([&] { return SaveStatus(id) == FileSave::DONE; }, 20000));
    const std::string read = ToUtf8(Properties::GetReadOptions()) + kReadArgs + "\n" + file + "\n";
    EXPECT_EQ(standIn.Log(), kHandshake + read + "-execute2\n" +
                                 "-fast\n-m\n-overwrite_original_in_place\n"
                                 // A line break asks for C escapes in every value.
                                 "-ec\n"
                                 "-EXIF:XPTitle=New title\n"
                                 "-EXIF:XPComment=line one\\r\\nline\\\\two\\tend\n"
                                 "-codedcharacterset=utf8\n" +
                                 file + "\n-execute3\n" +
                                 // The read-back asks for the written tags only.
                                 kReadOptions + "-EXIF:XPTitle\n-EXIF:XPComment\n\n" + file + "\n-execute4\n");
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(Value(id, 2), std::to_string(st.st_size));
    EXPECT_EQ(Value(id, 43), "New title");
    ThreadPondSave::Delete();
    EXPECT_EQ(capture.Count("MetaWriter::Entry "), 1);
    EXPECT_EQ(capture.Count("MetaWriter::~MetaWriter"), 1);
}

TEST_F(WriterTest, ReadBackAsksTheWritingProcessForTheWrittenTagsOnly)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    // Two idle processes, as after two simultaneous reads.
    {
        ExifToolProcessPoolLocker first;
        ExifToolProcessPoolLocker second;
    }
    ASSERT_EQ(ExifToolProcessPool::Instance()->GetIdleCount(), 2u);
    const int64_t id = MakeFile();
    // Keywords are read from three tags, the title from one; no other field
    // is asked for.
    standIn.SetReply("    1 image files updated\nEXIF\tXPTitle\tNew title\nEXIF\tXPKeywords\tsea;sun\n");
    Edit(id, 43, "New title");
    Edit(id, 47, "sea");
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(id) + ",47,'sun');");
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::DONE);
    EXPECT_TRUE(ChangedTypeIds(id).empty());

    std::vector<std::string> writing, others;
    for (const std::string& log : standIn.ProcessLogs())
        (log.find("-overwrite_original_in_place\n") != std::string::npos ? writing : others).push_back(log);
    ASSERT_EQ(writing.size(), 1u);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0], kHandshake);
    const std::string& log = writing[0];
    const size_t written = log.find(file + "\n-execute", log.find("-overwrite_original_in_place\n"));
    ASSERT_NE(written, std::string::npos);
    const size_t readBack = log.find('\n', written + file.size() + 1) + 1;
    EXPECT_EQ(log.substr(readBack), std::string(kReadOptions) +
                                        "-EXIF:XPTitle\n-EXIF:XPKeywords\n-IPTC:Keywords\n-XMP:Subject\n\n" +
                                        file + "\n-execute3\n");
}

TEST_F(WriterTest, OnlyAnUpdatedFileThatReadsBackTheValuesIsASuccess)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    struct Case {
        const char* name;
        const char* reply;
        const char* errors;
        bool readBack;  // the read after the write finds the title written
        bool ok;
    };
    const Case cases[] = {
        {"one updated", "    1 image files updated\n", "", true, true},
        // Counted as updated, but the file does not hold the value.
        {"value did not take", "    1 image files updated\n", "Warning: Can't convert EXIF:XPTitle\n", false, false},
        {"minor warning", "    1 image files updated\n", "Warning: [minor] Bad MakerNotes directory\n", true, true},
        // Nothing changed on disk: never done, whatever the file holds.
        {"none updated", "    0 image files updated\n    1 image files unchanged\n", "", true, false},
        {"no output", "", "", true, false},
        {"empty first line", "\n    1 image files updated\n", "", true, false},
        {"not a number", "1x image files updated\n", "", true, false},
        {"error", "Error: File not found - x.jpg\n", "Error: File not found - x.jpg\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.SetReply(std::string(c.reply) + (c.readBack ? std::string("EXIF\tXPTitle\t") + c.name + "\n" : ""));
        standIn.SetErrors(c.errors);
        Edit(id, 43, c.name);
        Save(id);
        EXPECT_EQ(SaveStatus(id), c.ok ? FileSave::DONE : FileSave::FAILED);
        EXPECT_EQ(ChangedTypeIds(id), c.ok ? std::vector<int>{} : std::vector<int>{43});
        Exec("delete from FileChange;");
    }
}

TEST_F(WriterTest, FilesWithNothingToWriteSendNoCommand)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    standIn.SetReply("    1 image files updated\n");
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();

    // No pending change at all: done at once.
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::DONE);

    // A change of a field that exists only in the catalog (the file size):
    // there is nothing to write, so the save fails and the mark stays.
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(id) + ",2);");
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::FAILED);
    EXPECT_EQ(ChangedTypeIds(id), std::vector<int>{2});

    EXPECT_EQ(standIn.Log(), kHandshake);
}

TEST_F(WriterTest, AnEditMadeWhileTheFileIsBeingWrittenStaysPending)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    standIn.SetReply("    1 image files updated\nEXIF\tXPTitle\tFirst\n");
    WriteFile(standIn.delay(), "2");
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    Edit(id, 43, "First");
    Folder::RequestFileSave(id);
    ThreadPondSave::Instance();
    ASSERT_TRUE(PumpEventsUntil([&] { return standIn.Log().find("-execute2\n") != std::string::npos; }, 20000));
    EXPECT_EQ(SaveStatus(id), FileSave::RUNNING);
    Edit(id, 43, "Second");
    Edit(id, 46, "A comment");
    ASSERT_TRUE(PumpEventsUntil([&] { return SaveStatus(id) == FileSave::DONE; }, 20000));
    EXPECT_EQ(ChangedTypeIds(id), (std::vector<int>{43, 46}));
    EXPECT_EQ(Value(id, 43), "Second");
}

TEST_F(WriterTest, ExitFinishesTheFileInHandAndKeepsOnlyQueuedEntries)
{
    StandIn standIn;
    PathOverride path(standIn.dir);
    standIn.SetReply("    1 image files updated\nEXIF\tXPTitle\tTitle\n");
    WriteFile(standIn.delay(), "1");
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    Edit(id, 43, "Title");
    Folder::RequestFileSave(id);
    ThreadPondSave::Instance();
    ASSERT_TRUE(PumpEventsUntil([&] { return standIn.Log().find("-execute2\n") != std::string::npos; }, 20000));
    // Entries of other files in every state, while the writer is busy.
    for (int status = 0; status <= 5; ++status)
        Exec("insert into FileSave (fileId,status,time) values (" + std::to_string(1000 + status) + "," +
             std::to_string(status) + ",0);");
    ThreadPondSave::Delete();
    // The file in hand was written to the end.
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    EXPECT_EQ(Scalar("select count(*) from FileSave;"), 1);
    EXPECT_EQ(SaveStatus(1001), FileSave::QUEUED);
}

TEST_F(WriterTest, TagsExiftoolCannotWriteFailTheSaveAndStayPending)
{
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    const std::string idText = std::to_string(id);
    // The aperture exiftool makes from the F number.
    Tag(file, {"-EXIF:FNumber=4"});
    Read(file);
    ASSERT_EQ(Value(id, 26), "4");

    // The aperture is a Composite field: exiftool writes the title, warns
    // about the aperture and still counts the file as updated. The title
    // took; the aperture stays pending.
    Edit(id, 26, "2.8");
    Edit(id, 43, "With aperture");
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::FAILED);
    EXPECT_EQ(ChangedTypeIds(id), (std::vector<int>{26}));
    EXPECT_EQ(ExifTags(file, {"-EXIF:XPTitle"})["EXIF:XPTitle"], "With aperture");

    // Deleting it: exiftool cannot, the file still holds it, and the delete
    // is not reported as saved.
    Exec("delete from FileChange;");
    Exec("delete from FileProperty where fileId=" + idText + " and typeId=26;");
    Exec("insert into FileChange (fileId,typeId) values (" + idText + ",26);");
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::FAILED);
    EXPECT_EQ(ChangedTypeIds(id), std::vector<int>{26});

    // A writable field alone goes through, and exiftool reads it back.
    Exec("delete from FileChange;");
    Edit(id, 43, "Only the title");
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::DONE);
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    EXPECT_EQ(ExifTags(file, {"-EXIF:XPTitle"})["EXIF:XPTitle"], "Only the title");
}

// exiftool warns that a value cannot be converted and still counts the file
// as updated: the field read back decides, the warning is logged, and the
// field that did not take keeps its pending change.
TEST_F(WriterTest, ValueExiftoolDidNotTakeStaysPendingAndTheSaveFails)
{
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    Edit(id, 31, "Not a program");
    Edit(id, 43, "Taken");
    LogCapture capture;
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::FAILED);
    EXPECT_EQ(ChangedTypeIds(id), std::vector<int>{31});
    EXPECT_TRUE(capture.Contains("Can't convert")) << "exiftool's warning is logged";
    EXPECT_EQ(ExifTags(file, {"-EXIF:XPTitle"})["EXIF:XPTitle"], "Taken");
}

// A write killed in the middle leaves exiftool's temporary file; the next
// save removes it (nothing else writes there) and goes through.
TEST_F(WriterTest, StaleTemporaryFileOfAnInterruptedWriteIsRemoved)
{
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    WriteFile(file + "_exiftool_tmp", "half a photo");
    Edit(id, 43, "After the crash");
    LogCapture capture;
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::DONE);
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    EXPECT_FALSE(testing_support::FileExists(file + "_exiftool_tmp"));
    EXPECT_TRUE(capture.Contains("Removed exiftool's temporary file"));
    EXPECT_EQ(ExifTags(file, {"-EXIF:XPTitle"})["EXIF:XPTitle"], "After the crash");
}

// A write that takes longer than the reply limit is waited for: killing
// exiftool during an in-place write could leave the file half rewritten.
TEST_F(WriterTest, WriteIsWaitedForBeyondTheReplyLimit)
{
    const int startTimeout = ExifToolProcess::GetStartTimeout(), replyTimeout = ExifToolProcess::GetReplyTimeout();
    ExifToolProcess::SetTimeouts(30000, 1000);
    StandIn standIn;
    PathOverride path(standIn.dir);
    standIn.SetReply("    1 image files updated\nEXIF\tXPTitle\tSlow\n");
    WriteFile(standIn.writeDelay(), "3");
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    Edit(id, 43, "Slow");
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::DONE);
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    EXPECT_EQ(standIn.Log().find(kHandshake, 1), std::string::npos) << "the process was not replaced";
    ExifToolProcess::SetTimeouts(startTimeout, replyTimeout);
}

// An editor re-exports the photo under the same name while its Title edit is
// pending: the writer reads the new photo first (the edit kept), then writes
// the edit into it, so that the catalog holds the new photo and the edit.
TEST_F(WriterTest, APhotoReplacedBeforeItsSaveIsReadAgainAndGetsTheEdit)
{
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    Tag(file, {"-EXIF:Make=OldCam", "-EXIF:DateTimeOriginal=2001:02:03 04:05:06"});
    Read(file);
    ASSERT_EQ(Value(id, 39), "OldCam");
    const int64_t oldModification = Scalar("select modification from FileInfo where id=" + std::to_string(id) + ";");
    Edit(id, 43, "Harbour at dawn");

    const std::string exported = dir + "/export.jpg";
    metadata_test::MakeJpeg(exported, 48);
    Tag(exported, {"-EXIF:Make=NewCam", "-EXIF:DateTimeOriginal=2019:08:09 10:11:12"});
    SetMTime(exported, oldModification + 60);
    ASSERT_EQ(std::rename(exported.c_str(), file.c_str()), 0);

    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::DONE);
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    std::map<std::string, std::string> tags = ExifTags(file, {"-EXIF:XPTitle", "-EXIF:Make", "-EXIF:DateTimeOriginal"});
    EXPECT_EQ(tags["EXIF:XPTitle"], "Harbour at dawn");
    EXPECT_EQ(tags["EXIF:Make"], "NewCam");
    EXPECT_EQ(tags["EXIF:DateTimeOriginal"], "2019:08:09 10:11:12");
    // The catalog equals the file.
    EXPECT_EQ(Value(id, 43), "Harbour at dawn");
    EXPECT_EQ(Value(id, 39), "NewCam");
    EXPECT_EQ(Value(id, 6), "2019");
    EXPECT_EQ(Value(id, 10), "10");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(Value(id, 2), std::to_string(st.st_size));
    EXPECT_EQ(Scalar("select modification from FileInfo where id=" + std::to_string(id) + ";"), st.st_mtime);
}

// The replaced photo cannot be read again now: nothing is written blind, the
// user is told which file changed, the edit stays pending and a read is queued.
TEST_F(WriterTest, APhotoReplacedThatCannotBeReadAgainIsNotWrittenAndStaysPending)
{
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    Edit(id, 43, "Harbour at dawn");
    const std::string exported = dir + "/export.jpg";
    metadata_test::MakeJpeg(exported, 48);
    ASSERT_EQ(std::rename(exported.c_str(), file.c_str()), 0);
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    const std::string before = Contents(file);
    {
        NoDacOverride drop;
        LogCapture capture;
        Save(id);
        EXPECT_EQ(capture.Count("Cannot save '" + FromUtf8(file) + "': it changed on disk since it was read",
                                wxLOG_Warning),
                  1);
    }
    EXPECT_EQ(SaveStatus(id), FileSave::FAILED);
    EXPECT_EQ(ChangedTypeIds(id), std::vector<int>{43});
    EXPECT_EQ(Value(id, 43), "Harbour at dawn");
    EXPECT_EQ(ReadStatus(file), FileRead::QUEUED);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(Contents(file), before);
}

// The Windows XP tags hold 16-bit text: a value with a character beyond
// U+FFFF is never written there (it would come back damaged, at every save);
// the file is left as it is and the user is told the field and the
// character. Copyright is no such tag and takes it.
TEST_F(WriterTest, TextTheWindowsTagsCannotHoldIsNotWrittenAndNamesFieldAndCharacter)
{
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    const std::string sunrise = "Sunrise \xf0\x9f\x8c\x85";  // U+1F305
    for (int typeId : {43, 44, 46, 47}) {
        SCOPED_TRACE(typeId);
        Exec("delete from FileChange;");
        Edit(id, typeId, sunrise);
        const std::string before = Contents(file);
        LogCapture capture;
        Save(id);
        EXPECT_EQ(SaveStatus(id), FileSave::FAILED);
        EXPECT_EQ(ChangedTypeIds(id), std::vector<int>{typeId});
        EXPECT_EQ(Value(id, typeId), sunrise);
        EXPECT_EQ(Contents(file), before) << "the file is untouched";
        const wxString message = UnstorableTextMessage(NameFromTypeId(typeId), 0x1F305);
        EXPECT_TRUE(message.Contains(NameFromTypeId(typeId)));
        EXPECT_TRUE(message.Contains(wxString::FromUTF8("\xf0\x9f\x8c\x85")));
        EXPECT_EQ(capture.Count("Cannot save '" + FromUtf8(file) + "': " + message, wxLOG_Warning), 1);
    }

    Exec("delete from FileChange;");
    Exec("delete from FileProperty where fileId=" + std::to_string(id) + " and typeId in (43,44,46,47);");
    Edit(id, 45, sunrise);
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::DONE);
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    EXPECT_EQ(ExifTags(file, {"-EXIF:Copyright"})["EXIF:Copyright"], sunrise);
}

// Windows separates the keywords of XPKeywords with ";": read, they are
// several keywords, blanks trimmed; saved, they go back the same way.
TEST_F(WriterTest, WindowsKeywordsAreSplitAtSemicolonsAndWrittenSo)
{
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    Tag(file, {"-EXIF:XPKeywords=cat; dog ;Rome, Italy"});
    Read(file);
    EXPECT_EQ(Sorted(Values(id, 47)), (std::vector<std::string>{"Rome, Italy", "cat", "dog"}));

    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(id) + ",47,'bird');");
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(id) + ",47);");
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::DONE);
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    EXPECT_EQ(ExifTags(file, {"-EXIF:XPKeywords"})["EXIF:XPKeywords"], "Rome, Italy;bird;cat;dog");
}

// Earlier builds joined XPKeywords with ",". Such a value, made only of
// keywords the IPTC and XMP lists hold, adds no combined keyword; any other
// "," stays inside its keyword. A save writes ";".
TEST_F(WriterTest, XpKeywordsJoinedWithCommasByEarlierBuildsAddNoCombinedKeyword)
{
    ExifToolProcessPool::Instance();
    struct Case {
        std::vector<std::string> tags;
        std::vector<std::string> keywords;  // sorted
        const char* saved;                  // XPKeywords after adding "bird"
    } cases[] = {
        {{"-IPTC:Keywords=cat", "-IPTC:Keywords=dog", "-XMP:Subject=cat", "-XMP:Subject=dog",
          "-EXIF:XPKeywords=cat,dog"},
         {"cat", "dog"},
         "bird;cat;dog"},
        {{"-XMP:Subject=cat", "-XMP:Subject=dog", "-EXIF:XPKeywords=dog, cat"}, {"cat", "dog"}, "bird;cat;dog"},
        // A list keyword holding "," was joined with the others all the same.
        {{"-IPTC:Keywords=Smith, John", "-IPTC:Keywords=cat", "-EXIF:XPKeywords=Smith, John,cat"},
         {"Smith, John", "cat"},
         "Smith, John;bird;cat"},
        {{"-EXIF:XPKeywords=Smith, John"}, {"Smith, John"}, "Smith, John;bird"},
        {{"-IPTC:Keywords=cat", "-EXIF:XPKeywords=cat;dog"}, {"cat", "dog"}, "bird;cat;dog"},
        // Not every piece is a list keyword: the value is one keyword, as Windows means it.
        {{"-IPTC:Keywords=cat", "-EXIF:XPKeywords=cat,dog"}, {"cat", "cat,dog"}, "bird;cat;cat,dog"},
        {{"-IPTC:Keywords=Rome", "-IPTC:Keywords=Italy", "-EXIF:XPKeywords=Rome, Italy;sea"},
         {"Italy", "Rome", "Rome, Italy", "sea"},
         "Italy;Rome;Rome, Italy;bird;sea"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags.back());
        const int64_t id = MakeFile();
        Tag(file, c.tags);
        Read(file);
        EXPECT_EQ(Sorted(Values(id, 47)), c.keywords);
        EXPECT_TRUE(ChangedTypeIds(id).empty()) << "reading alone marks nothing to save";

        Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(id) + ",47,'bird');");
        Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(id) + ",47);");
        Save(id);
        EXPECT_EQ(SaveStatus(id), FileSave::DONE);
        EXPECT_EQ(ExifTags(file, {"-EXIF:XPKeywords"})["EXIF:XPKeywords"], c.saved);
    }
}

// The catalog cannot take a commit of a save, at each of its points: the
// pick, and once the file is written the store of its new size with the
// cleared changes and the entry's end. The writer learns of each and does it
// again: the file holds the edit, the catalog equals the file, nothing stays
// pending or running.
TEST_F(WriterTest, ASaveWhoseCommitsFailEndsStoredAndEqualToTheFile)
{
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile();
    struct stat before;
    const std::string path = file;
    // The file on disk changed since the round began: the write is done.
    const auto written = [&path, &before] {
        struct stat now;
        return stat(path.c_str(), &now) == 0 && (now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                                                 now.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
    };
    const struct {
        const char* point;
        std::function<bool()> when;
        int times;
    } cases[] = {
        {"the pick", [] { return !wxThread::IsMain(); }, 1},
        {"the store after the write", written, 1},
        {"the store after the write, twice", written, 2},
    };
    ThreadPondSave::Instance();
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        // Longer each round: the file's size changes with each write.
        const std::string title = "Title " + std::string(static_cast<size_t>(++round), '+');
        Edit(id, 43, title);
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        {
            CommitFaults faults(c.when, c.times);
            Folder::RequestFileSave(id);
            ASSERT_TRUE(PumpEventsUntil(
                [&] { return SaveStatus(id) == FileSave::DONE && ChangedTypeIds(id).empty(); }, 30000))
                << "status " << SaveStatus(id) << ", " << CommitFaults::Failed() << " commits failed";
            EXPECT_EQ(CommitFaults::Failed(), c.times);
        }
        EXPECT_EQ(ExifTags(file, {"-EXIF:XPTitle"})["EXIF:XPTitle"], title);
        EXPECT_EQ(Value(id, 43), title);
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(Value(id, 2), std::to_string(st.st_size));
        EXPECT_EQ(Scalar("select modification from FileInfo where id=" + std::to_string(id) + ";"), st.st_mtime);
        EXPECT_EQ(Scalar("select count(*) from FileSave where status=" + std::to_string(FileSave::RUNNING) + ";"), 0);
    }
}

// A photo deleted just before its save: the user reads that its edit was not
// saved, in words without function names, transition codes or SQL; standard
// error keeps the details. Gone from disk only (the catalog still holds it
// and its edit) and gone from the catalog too (the watcher was quicker).
TEST_F(WriterTest, ASaveOfAFileGoneFromDiskSaysSoInTheUsersWords)
{
    for (const bool forgotten : {false, true}) {
        SCOPED_TRACE(forgotten ? "gone from disk and catalog" : "gone from disk");
        const int64_t id = MakeFile();
        Edit(id, 43, "Lost title");
        Folder::RequestFileSave(id);
        int64_t picked = 0;
        std::set<int> typeIds;
        wxString pickedName;
        MetaWriter::PickTask(picked, typeIds, &pickedName);
        ASSERT_EQ(picked, id);
        EXPECT_EQ(ToUtf8(pickedName), file);
        ASSERT_EQ(std::remove(file.c_str()), 0);
        if (forgotten)
            Folder::DeleteFileW(FromUtf8(file));

        std::string details;
        const std::vector<wxString> shown = ShownWhile(
            [&] {
                MetaWriter::ProcessTask(picked, typeIds, pickedName);
                Folder::ChangeFileSaveStatus(id, FileSave::FAIL);  // a late end, as a race gives it
            },
            &details);

        ASSERT_EQ(shown.size(), 1u) << details;
        EXPECT_EQ(shown[0], "'" + FromUtf8(file) + "' is no longer on disk, so its changes were not saved");
        for (const char* internal : {"Folder::", "transition", "MetaWriter", "SQLITE", "stay pending"})
            EXPECT_FALSE(shown[0].Contains(internal)) << shown[0];
        EXPECT_NE(details.find("MetaWriter::ProcessTask: file " + std::to_string(id)), std::string::npos) << details;
        if (forgotten) {
            EXPECT_NE(details.find("Folder::ChangeFileSaveStatus error transition"), std::string::npos) << details;
        } else {
            // Still catalogued: the edit stays, the save entry has failed.
            EXPECT_EQ(Scalar("select count(*) from FileChange where fileId=" + std::to_string(id) + ";"), 1);
        }
    }
}

// exiftool saves through "<name>_exiftool_tmp" beside the file: a name within
// 13 bytes of the folder's limit is read but cannot be saved. The user reads
// why and what to do; the edit stays pending and the file is not touched. A
// name that leaves just room is saved.
TEST_F(WriterTest, ANameTooLongForExiftoolsTemporaryFileSaysSoAndKeepsTheEdit)
{
    ExifToolProcessPool::Instance();
    const size_t limit = static_cast<size_t>(pathconf(MakeTempDir("limit").c_str(), _PC_NAME_MAX));
    ASSERT_GT(limit, 20u);
    std::string cjk;
    for (int i = 0; i < 81; ++i)
        cjk += "\xe5\x9b\xbe";  // 图, three bytes
    const size_t room = limit - std::strlen("_exiftool_tmp");
    const struct {
        const char* what;
        std::string name;
        bool saved;
    } cases[] = {
        {"81 CJK characters", cjk + ".jpg", false},
        {"one byte too long", std::string(room + 1 - 4, 'a') + ".jpg", false},
        {"just room", std::string(room - 4, 'b') + ".jpg", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("delete from FileChange;");
        const int64_t id = MakeFile(c.name);
        ASSERT_EQ(ToUtf8(wxFileName(FromUtf8(file)).GetFullName()), c.name);
        Read(file);
        const std::string before = Contents(file);
        Edit(id, 43, "A long name");

        const std::vector<wxString> shown = ShownWhile([&] { Save(id); });

        EXPECT_FALSE(testing_support::FileExists(file + "_exiftool_tmp"));
        if (c.saved) {
            EXPECT_TRUE(shown.empty()) << ToUtf8(shown.front());
            EXPECT_EQ(SaveStatus(id), FileSave::DONE);
            EXPECT_TRUE(ChangedTypeIds(id).empty());
            EXPECT_EQ(ExifTags(file, {"-EXIF:XPTitle"})["EXIF:XPTitle"], "A long name");
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "Cannot write the metadata of '" + FromUtf8(file) +
                                "': its file name is too long for the copy a save makes beside it. Rename the file "
                                "to a shorter name; the changes stay pending");
        EXPECT_EQ(SaveStatus(id), FileSave::FAILED);
        EXPECT_EQ(ChangedTypeIds(id), std::vector<int>{43});
        EXPECT_EQ(Contents(file), before);
    }
}

// A photo renamed while exiftool writes it (held the moment it has made its
// copy beside the photo): exiftool finishes the copy under the old name and,
// finding no photo there, leaves it. The save removes that copy, and only
// it; the edit stays pending under the new name and the next save writes it.
// A temporary file the save did not make (another photo's, or one in the
// way before the call) is left alone.
TEST_F(WriterTest, APhotoRenamedWhileItsSaveRunsLeavesNoCopyAndKeepsItsEdit)
{
    HeldWrites held;
    ExifToolProcessPool::Instance();
    const int64_t id = MakeFile("IMG 1.jpg");
    const std::string other = dir + "/IMG 2.jpg_exiftool_tmp";
    WriteFile(other, "another write's copy");
    Edit(id, 43, "Renamed while saved");
    WriteFile(held.hold(), "");
    Folder::RequestFileSave(id);
    ThreadPondSave::Instance();
    ASSERT_TRUE(PumpEventsUntil([&] { return testing_support::FileExists(held.held()); }, 60000));
    EXPECT_EQ(SaveStatus(id), FileSave::RUNNING);
    EXPECT_EQ(Temporaries(dir), (std::vector<std::string>{"IMG 1.jpg_exiftool_tmp", "IMG 2.jpg_exiftool_tmp"}));
    // Renamed on disk and in the catalog, as the watcher applies it.
    const std::string renamed = dir + "/IMG 1 renamed.jpg";
    ASSERT_EQ(std::rename(file.c_str(), renamed.c_str()), 0);
    ASSERT_EQ(Folder::RenameFile(FromUtf8(file), FromUtf8(renamed)), id);
    ASSERT_EQ(std::remove(held.hold().c_str()), 0);
    ASSERT_TRUE(PumpEventsUntil([&] { return SaveStatus(id) == FileSave::FAILED; }, 60000)) << SaveStatus(id);
    ThreadPondSave::Delete();

    EXPECT_EQ(Temporaries(dir), std::vector<std::string>{"IMG 2.jpg_exiftool_tmp"});
    EXPECT_EQ(Contents(other), "another write's copy");
    EXPECT_EQ(FileId(renamed), id);
    EXPECT_EQ(ChangedTypeIds(id), std::vector<int>{43});
    EXPECT_EQ(ExifTags(renamed, {"-EXIF:XPTitle"}).count("EXIF:XPTitle"), 0u);

    // In the way before the call, where exiftool writes its copy: exiftool
    // refuses, and what was there stays.
    const std::string inTheWay = renamed + "_exiftool_tmp";
    ASSERT_EQ(mkdir(inTheWay.c_str(), 0755), 0);
    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::FAILED);
    struct stat st;
    EXPECT_TRUE(stat(inTheWay.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_EQ(ChangedTypeIds(id), std::vector<int>{43});
    ASSERT_EQ(rmdir(inTheWay.c_str()), 0);

    Save(id);
    EXPECT_EQ(SaveStatus(id), FileSave::DONE);
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    EXPECT_EQ(ExifTags(renamed, {"-EXIF:XPTitle"})["EXIF:XPTitle"], "Renamed while saved");
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>{"IMG 2.jpg_exiftool_tmp"});
}

// Every field a user edits, in the forms people type: the edit as the
// editing code stores it, saved by the real exiftool, read back and found to
// mean what was typed (exiftool prints positions, fractions and dates its
// own way): saved, no warning, nothing left pending, the file holding it.
TEST_F(WriterTest, EveryEditableFieldTakesInTheFormsPeopleTypeIt)
{
    ExifToolProcessPool::Instance();
    // The pool's exiftool, already running: a row costs no program start.
    const auto exiftool = [](const std::string& args, const std::string& path) {
        std::vector<wxString> lines;
        ExifToolProcessPoolLocker locker;
        EXPECT_TRUE(RunText(*locker.Get(), args, path, &lines)) << args;
        return lines;
    };
    const auto text = [](int typeId, const char* utf8) {
        return [typeId, utf8] { return SetTextInSelection(typeId, wxString::FromUTF8(utf8)); };
    };
    const auto date = [](const ChangeTime& change) {
        return [change] { return ChangeDateInSelection(FactoryOf<PropertyDateTimeOriginal>(), change); };
    };
    const char* const paris = "48 deg 51' 30.24\" N, 2 deg 17' 40.20\" E";
    const char* const sydney = "33 deg 51' 24.48\" S, 151 deg 12' 55.08\" W";
    const struct {
        const char* what;
        std::string before;  // a tag of the photo, read into the catalog
        std::function<int()> edit;
        const char* tag;
        std::string inFile;  // as exiftool prints it; empty: not in the file
    } rows[] = {
        {"title with spaces", {}, text(43, "Harbour at dawn"), "EXIF:XPTitle", "Harbour at dawn"},
        {"title with quotes", {}, text(43, "Say \"cheese\", it's 'fine'"), "EXIF:XPTitle",
         "Say \"cheese\", it's 'fine'"},
        {"title in CJK", {}, text(43, "\xe6\xb8\xaf\xe5\x8f\xa3\xe7\x9a\x84\xe9\xbb\x8e\xe6\x98\x8e"),
         "EXIF:XPTitle", "\xe6\xb8\xaf\xe5\x8f\xa3\xe7\x9a\x84\xe9\xbb\x8e\xe6\x98\x8e"},
        {"title with blanks around", {}, text(43, "  Dawn  "), "EXIF:XPTitle", "  Dawn"},
        {"title cleared", "-EXIF:XPTitle=Old title", text(43, ""), "EXIF:XPTitle", ""},
        {"author", {}, text(44, "Zh\xc4\x81ng W\xc4\x9bi \xe5\xbc\xa0\xe4\xbc\x9f"), "EXIF:XPAuthor",
         "Zh\xc4\x81ng W\xc4\x9bi \xe5\xbc\xa0\xe4\xbc\x9f"},
        {"copyright", {}, text(45, "\xc2\xa9 2024 \"Studio\" \xe5\xb7\xa5\xe4\xbd\x9c\xe5\xae\xa4"),
         "EXIF:Copyright", "\xc2\xa9 2024 \"Studio\" \xe5\xb7\xa5\xe4\xbd\x9c\xe5\xae\xa4"},
        {"comment", {}, text(46, "Taken at 6 o'clock; 50% off"), "EXIF:XPComment", "Taken at 6 o'clock; 50% off"},
        {"position, decimal", {}, text(48, "48.8584, 2.2945"), "Composite:GPSPosition", paris},
        {"position, decimal without blank", {}, text(48, "48.8584,2.2945"), "Composite:GPSPosition", paris},
        {"position, decimal with N and E", {}, text(48, "48.8584 N, 2.2945 E"), "Composite:GPSPosition", paris},
        {"position, decimal with degree signs", {}, text(48, "48.8584\xc2\xb0 N, 2.2945\xc2\xb0 E"),
         "Composite:GPSPosition", paris},
        {"position, longitude first by its letter", {}, text(48, "2.2945 E, 48.8584 N"), "Composite:GPSPosition",
         paris},
        {"position, exiftool's own form", {}, text(48, paris), "Composite:GPSPosition", paris},
        {"position, degrees minutes seconds", {},
         text(48, "48\xc2\xb0" "51'30.24\"N 2\xc2\xb0" "17'40.20\"E"), "Composite:GPSPosition", paris},
        {"position, degrees and decimal minutes", {}, text(48, "48\xc2\xb0" "51.504' N, 2\xc2\xb0" "17.67' E"),
         "Composite:GPSPosition", paris},
        {"position, negative", {}, text(48, "-33.8568, -151.2153"), "Composite:GPSPosition", sydney},
        {"position, S and W", {}, text(48, "33.8568 S, 151.2153 W"), "Composite:GPSPosition", sydney},
        {"position apart by a blank", {}, text(48, "40.7128 N 74.006 W"), "Composite:GPSPosition",
         "40 deg 42' 46.08\" N, 74 deg 0' 21.60\" W"},
        {"position to the ten-millionth", {}, text(48, "35.6586123, 139.7454321"), "Composite:GPSPosition",
         "35 deg 39' 31.00\" N, 139 deg 44' 43.56\" E"},
        {"position cleared", "-Composite:GPSPosition=48.8584, 2.2945", text(48, ""), "Composite:GPSPosition", ""},
        {"exposure, a third", {}, text(33, "1/3"), "EXIF:ExposureCompensation", "+1/3"},
        {"exposure, negative two thirds", {}, text(33, "-2/3"), "EXIF:ExposureCompensation", "-2/3"},
        {"exposure, decimal", {}, text(33, "0.7"), "EXIF:ExposureCompensation", "+0.7"},
        {"exposure, negative decimal", {}, text(33, "-0.5"), "EXIF:ExposureCompensation", "-1/2"},
        {"exposure, four decimals", {}, text(33, "0.1234"), "EXIF:ExposureCompensation", "+0.123"},
        {"exposure, whole with a sign", {}, text(33, "+1"), "EXIF:ExposureCompensation", "+1"},
        {"date set", {}, date(ChangeTime::SetTo(2024, 7, 14, 9, 30, 0)), "EXIF:DateTimeOriginal",
         "2024:07:14 09:30:00"},
        {"date shifted forward", "-EXIF:DateTimeOriginal=2019:08:09 10:11:12", date(ChangeTime(1, true, 2, 0, 0)),
         "EXIF:DateTimeOriginal", "2019:08:10 12:11:12"},
        {"date shifted backward over midnight", "-EXIF:DateTimeOriginal=2019:08:09 00:10:00",
         date(ChangeTime(0, false, 0, 30, 0)), "EXIF:DateTimeOriginal", "2019:08:08 23:40:00"},
        {"time modified set", {},
         [] { return ChangeDateInSelection(FactoryOf<PropertyDateTimeModify>(), ChangeTime::SetTo(2001, 2, 3, 4, 5, 6)); },
         "EXIF:ModifyDate", "2001:02:03 04:05:06"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int64_t id = MakeFile();
        if (!row.before.empty()) {
            exiftool("-overwrite_original\n-q\n" + row.before, file);
            Read(file);
        }
        Exec("delete from FileSelect;");
        Exec("insert into FileSelect (fileId) values (" + std::to_string(id) + ");");
        ASSERT_EQ(row.edit(), 1);
        ASSERT_FALSE(ChangedTypeIds(id).empty());

        std::string details;
        const std::vector<wxString> shown = ShownWhile([&] { Save(id); }, &details);

        EXPECT_TRUE(shown.empty()) << ToUtf8(shown.front()) << "\n" << details;
        EXPECT_EQ(SaveStatus(id), FileSave::DONE);
        EXPECT_TRUE(ChangedTypeIds(id).empty());
        std::string tag = row.tag, inFile;
        tag[tag.find(':')] = '\t';
        for (const wxString& line : exiftool(std::string("-G\n-s\n-t\n-") + row.tag, file))
            if (ToUtf8(line).rfind(tag + "\t", 0) == 0)
                inFile = ToUtf8(line).substr(tag.size() + 1);
        EXPECT_EQ(inFile, row.inFile);
    }
}

// A position typed in any form is saved, and from then on the catalog holds
// it as a fresh read of the file gives it, as for every other photo; the
// title saved with it keeps its text, and a position cleared stays cleared.
TEST_F(WriterTest, ASavedPositionIsKeptInTheFormAReadOfTheFileGives)
{
    ExifToolProcessPool::Instance();
    const char* const paris = "48 deg 51' 30.24\" N, 2 deg 17' 40.20\" E";
    const struct {
        const char* typed;
        const char* inCatalog;  // after the save
    } rows[] = {
        {"48.8584, 2.2945", paris},
        {"48.8584,2.2945", paris},
        {"48.8584 N, 2.2945 E", paris},
        {"2.2945 E, 48.8584 N", paris},
        {"48\xc2\xb0" "51'30.24\"N 2\xc2\xb0" "17'40.20\"E", paris},
        {"48\xc2\xb0" "51.504' N, 2\xc2\xb0" "17.67' E", paris},
        {"48 deg 51' 30.24\" N, 2 deg 17' 40.20\" E", paris},
        {"-33.8568, -151.2153", "33 deg 51' 24.48\" S, 151 deg 12' 55.08\" W"},
        {"", ""},
    };
    const std::string title = "Tour Eiffel";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        const int64_t id = MakeFile();
        Exec("delete from FileSelect;");
        Exec("insert into FileSelect (fileId) values (" + std::to_string(id) + ");");
        ASSERT_EQ(SetTextInSelection(48, wxString::FromUTF8(row.typed)), 1);
        ASSERT_EQ(SetTextInSelection(43, wxString::FromUTF8(title)), 1);
        ASSERT_EQ(Value(id, 48), row.typed) << "kept as typed until it is saved";

        Save(id);
        ASSERT_EQ(SaveStatus(id), FileSave::DONE);
        EXPECT_TRUE(ChangedTypeIds(id).empty());
        EXPECT_EQ(Value(id, 48), row.inCatalog);
        EXPECT_EQ(Value(id, 43), title);

        // What the reader stores for the file, read afresh.
        const PropertiesPtr fresh = MetaReader::ReadProperties(FromUtf8(file));
        ASSERT_TRUE(fresh);
        const std::shared_ptr<Property> position = fresh->Find(NameFromTypeId(48));
        ASSERT_TRUE(position);
        std::string read;
        for (const auto& stored : position->WriteDb())
            read += ToUtf8(stored.second);
        EXPECT_EQ(Value(id, 48), read);
    }
}
