// The commands on the selected files: save, save all, revert, copy, drag,
// open and the context menu, with the real catalog, readers and writer.
#include "ViewTestUtil.h"

#include <browse/ReportView.h>
#include <browse/ShellContextMenu.h>
#include <catalog/Events.h>
#include <catalog/Folder.h>
#include <catalog/Settings.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>
#include <workers/ExifToolProcess.h>
#include <workers/ImagePool.h>
#include <workers/MetaReader.h>
#include <workers/MetaWriter.h>

#include <gtest/gtest.h>
#include <resources/Icons.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/richmsgdlg.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace view_test;
using namespace metaio_test;
using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Collects the file ids of every row in FileSave. A set makes the comparisons below ignore row
// order, and an empty set means nothing is queued for saving.
std::set<int64_t> SaveQueue()
{
    std::set<int64_t> ids;
    CppSQLite3Query q = GetDb().execQuery("select fileId from FileSave;");
    for (; !q.eof(); q.nextRow())
        ids.insert(q.getInt64Field(0));
    return ids;
}

// Adds one FileChange row for the file, of type 43 unless another is given. A file can get several
// rows this way, one per type, as file 1 does in the first test.
void MarkChanged(int64_t fileId, int typeId = 43)
{
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(fileId) + "," + std::to_string(typeId) +
         ");");
}

// Answers the Save All question: how it is dismissed and whether the box is ticked.
class SaveAllAnswer : public wxModalDialogHook {
public:
    // Yes and No are returned from Enter, so ShowModal returns them without the dialog ever
    // appearing. Escape and CloseBox let the dialog open and then dismiss it the way a user would.
    enum How { Yes, No, Escape, CloseBox };
    // Registering in the constructor and unregistering in the destructor limits the hook to the
    // object's scope. Each loop step in the Save All test therefore answers only its own dialog.
    SaveAllAnswer(How how_, bool tick_) : how(how_), tick(tick_) { Register(); }
    ~SaveAllAnswer() override { Unregister(); }

    // Following wxModalDialogHook's contract, any return value other than wxID_NONE becomes the
    // result of ShowModal and the dialog is not shown. Returning wxID_NONE lets it run modally.
    int Enter(wxDialog* dialog) override
    {
        // The message dialog's ShowModal enters the hook again for its base.
        if (depth++ > 0)
            return wxID_NONE;
        // Counts only outer entries, so one Save All question adds exactly one to shown.
        ++shown;
        text = dialog->GetTitle();
        wxRichMessageDialog* question = dynamic_cast<wxRichMessageDialog*>(dialog);
        if (question) {
            message = question->GetMessage();
            // The check box is ticked before the answer is returned. The code under test can then
            // read it from the dialog once ShowModal returns.
            if (tick)
                question->ShowCheckBox(question->GetCheckBoxText(), true);
        }
        if (how == Yes)
            return wxID_YES;
        if (how == No)
            return wxID_NO;
        // Let the dialog come up and press Escape in it, as a user would.
        DismissWhenUp(dialog, how);
        return wxID_NONE;
    }
    // Escape, or the window manager's close box.
    static void DismissWhenUp(wxDialog* dialog, How how)
    {
        wxTheApp->CallAfter([dialog, how] {
            if (!dialog->IsModal() || !dialog->IsShownOnScreen()) {
                wxMilliSleep(10);
                DismissWhenUp(dialog, how);
                return;
            }
            if (how == CloseBox) {
                dialog->Close();
                return;
            }
            // Escape goes in as wxEVT_CHAR_HOOK because that is the event a wxDialog handles
            // Escape from.
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(dialog);
            dialog->GetEventHandler()->ProcessEvent(key);
        });
    }
    // Restores depth after each dialog, so the next dialog shown under the same hook is counted
    // again.
    void Exit(wxDialog*) override { --depth; }

    // Nesting level of Enter calls. It is 0 outside any dialog, and only depth 0 counts as a new
    // question.
    int depth = 0;
    How how;
    bool tick;
    // Number of questions answered while this hook lived. The Save All steps expect 1, or 0 once
    // the box was ticked.
    int shown = 0;
    wxString text;
    wxString message;
};

// A program on PATH that appends its arguments, one a line, to a log and
// exits with the given code.
struct StandInProgram {
    // Writes a /bin/sh script named name into dir and makes it executable with mode 0755. Each run
    // appends its arguments, one per line, then "end" to name.log, and exits with exitCode. For
    // example, "xdg-open /a/b.jpg" leaves "/a/b.jpg\nend\n".
    StandInProgram(const std::string& dir, const std::string& name, int exitCode) : log(dir + "/" + name + ".log")
    {
        const std::string path = dir + "/" + name;
        WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log + "'\necho end >> '" +
                            log + "'\nexit " + std::to_string(exitCode) + "\n");
        chmod(path.c_str(), 0755);
    }
    // Returns an empty string while the program has never run, since no log file exists yet.
    std::string Log() const { return testing_support::FileExists(log) ? ReadFile(log) : std::string(); }
    // The program has run to its end.
    bool Ran() const
    {
        // The log grows line by line while the script runs, so only a trailing "end\n" shows the
        // run has finished.
        const std::string text = Log();
        return text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0;
    }
    std::string log;
};

class CommandsTest : public ViewPanelTest {
public:
    // Clears the menu tracker before the base teardown. Otherwise a later test's menu would reach
    // a lambda that captures locals of a test that has already ended.
    void TearDown() override
    {
        CShellContextMenu::SetTracker({});
        ViewPanelTest::TearDown();
    }
    // Right button pressed and released on the index; the posted menu event runs.
    void RightClick(int index)
    {
        Mouse(wxEVT_RIGHT_DOWN, index);
        Mouse(wxEVT_RIGHT_UP, index);
        PumpEventsFor(100);
    }
    // Turns view indexes into catalog file ids in the same order, so they can be compared with
    // FileSave rows and published ids.
    std::vector<int64_t> Ids(const std::vector<int>& indexes)
    {
        std::vector<int64_t> ids;
        for (int i : indexes)
            ids.push_back(Data().GetFileId(i));
        return ids;
    }
    // Reports whether the frame's update-UI handler would enable the command with this id under
    // the current selection.
    bool Enabled(int id) { return testing_support::UpdateUIEnabled(frame, id); }
};

}  // namespace

TEST_F(CommandsTest, SaveQueuesExactlyTheSelectedFilesWithChanges)
{
    // Files 1 and 3 are changed and selected below. File 4 is changed but never selected, and
    // files 0 and 2 have no changes.
    LoadAlbum(5);
    const std::vector<int64_t> ids = Ids({0, 1, 2, 3, 4});
    MarkChanged(ids[1]);
    MarkChanged(ids[1], 44);
    MarkChanged(ids[3]);
    MarkChanged(ids[4]);

    // With no changed file selected, Save and Revert are disabled, and a Save sent anyway queues
    // nothing.
    SetState({0, 2}, 0, 0);
    EXPECT_FALSE(Enabled(wxID_SAVE));
    EXPECT_FALSE(Enabled(ID_REVERT_TO_SAVED));
    MenuCommand(wxID_SAVE);
    EXPECT_TRUE(SaveQueue().empty());

    // Only the changed files 1 and 3 are queued. File 1's two change rows still give one FileSave
    // row, which the status count of 2 confirms.
    SetState({0, 1, 2, 3}, 0, 0);
    EXPECT_TRUE(Enabled(wxID_SAVE));
    EXPECT_TRUE(Enabled(ID_REVERT_TO_SAVED));
    EXPECT_TRUE(Enabled(ID_SAVE_ALL));
    EXPECT_TRUE(Enabled(wxID_COPY));
    MenuCommand(wxID_SAVE);
    EXPECT_EQ(SaveQueue(), (std::set<int64_t>{ids[1], ids[3]}));
    EXPECT_EQ(Scalar("select count(*) from FileSave where status=1;"), 2);

    // Copy needs at least one selected file.
    SetState({}, 0, 0);
    EXPECT_FALSE(Enabled(wxID_COPY));
}

TEST_F(CommandsTest, SaveAllSavesOnlyOnAnExplicitYes)
{
    LoadAlbum(3);
    const std::vector<int64_t> ids = Ids({0, 1, 2});
    // A changed file outside the view is saved too.
    const std::string other = MakeTempDir("other") + "/x.jpg";
    MakePhoto(other, 40, 30, 10);
    const int64_t otherId = CatalogueFile(other, AddFolder(other.substr(0, other.rfind('/'))));
    MarkChanged(ids[0]);
    MarkChanged(ids[2]);
    MarkChanged(otherId);
    SetState({1}, 1, 1);

    // Each step states how the question is answered, whether its check box is ticked, and what the
    // test expects.
    struct Step {
        const char* name;
        SaveAllAnswer::How how;
        bool tick;
        int expectShown;
        bool expectSaved;
    };
    // The steps run in order and share state. Only the fourth ticks the box, so the fifth expects
    // no question and a saved queue.
    const Step steps[] = {
        {"Escape is no Yes", SaveAllAnswer::Escape, false, 1, false},
        {"the close box is no Yes", SaveAllAnswer::CloseBox, false, 1, false},
        {"No saves nothing", SaveAllAnswer::No, false, 1, false},
        {"No with the box ticked saves nothing", SaveAllAnswer::No, true, 1, false},
        {"and the next Save All saves without asking", SaveAllAnswer::No, false, 0, true},
    };
    // A fresh hook per step starts shown at 0. The queue stays empty until the step that expects
    // saving.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        SaveAllAnswer answer(s.how, s.tick);
        MenuCommand(ID_SAVE_ALL);
        PumpEventsFor(50);
        EXPECT_EQ(answer.shown, s.expectShown);
        if (s.expectShown) {
            EXPECT_EQ(answer.text, "Message");
            // The count of 3 includes the file outside the view.
            EXPECT_TRUE(answer.message.StartsWith("3 file(s) to be saved.")) << answer.message;
        }
        EXPECT_EQ(!SaveQueue().empty(), s.expectSaved);
    }
    EXPECT_EQ(SaveQueue(), (std::set<int64_t>{ids[0], ids[2], otherId}));

    // After a restart the question comes back; Yes saves.
    Exec("delete from FileSave;");
    // Sets the confirmation flag back to true, as a fresh program start would.
    g_confirmSaveAll = true;
    SaveAllAnswer yes(SaveAllAnswer::Yes, false);
    MenuCommand(ID_SAVE_ALL);
    EXPECT_EQ(yes.shown, 1);
    EXPECT_EQ(SaveQueue(), (std::set<int64_t>{ids[0], ids[2], otherId}));
    // A plain Yes with the box unticked leaves the question switched on.
    EXPECT_TRUE(g_confirmSaveAll);
}

TEST_F(CommandsTest, SavedTitleIsWrittenIntoTheFileByTheWriter)
{
    const std::vector<std::string> files = LoadAlbum(2);
    // Both instances are created up front, so the tool process pool and the save workers exist
    // before Save queues work.
    ExifToolProcessPool::Instance();
    ThreadPondSave::Instance();
    const int64_t id = Data().GetFileId(1);
    // Replaces the file's type 43 value with UTF-8 text that has non-ASCII characters, so the
    // write is checked byte for byte.
    Exec("delete from FileProperty where typeId=43 and fileId=" + std::to_string(id) + ";");
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(id) +
         ",43,'Harbour at dawn \xe2\x80\x94 \xe6\xb8\xaf');");
    MarkChanged(id);
    Click(1);
    MenuCommand(wxID_SAVE);
    // Waits up to 60 s for the writer to report the save as done.
    ASSERT_TRUE(PumpEventsUntil([&] { return SaveStatus(id) == FileSave::DONE; }, 60000));
    EXPECT_EQ(ExifTags(files[1], {"-EXIF:XPTitle"})["EXIF:XPTitle"], "Harbour at dawn \xe2\x80\x94 \xe6\xb8\xaf");
    // A completed save clears the file's change rows. The unselected file 0 stays without the tag.
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    EXPECT_TRUE(ExifTags(files[0], {"-EXIF:XPTitle"}).empty());
}

TEST_F(CommandsTest, RevertDropsPendingChangesAndReadsTheFileAgain)
{
    const std::vector<std::string> files = LoadAlbum(3);
    // Writes the tag into the file on disk, outside the catalog, so only a fresh read can bring
    // the value in.
    Tag(files[0], {"-EXIF:XPTitle=Original title"});
    // The tag may land in the second the file was catalogued in; the reader
    // compares whole seconds, so make the change visible.
    metaio_test::SetMTime(files[0], 1500000000);
    ExifToolProcessPool::Instance();
    ThreadPondRead::Instance();
    const int64_t id = Data().GetFileId(0);
    // A first read brings "Original title" into the catalog. The edit below then has a saved value
    // to go back to.
    ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(files[0])));
    ASSERT_TRUE(PumpEventsUntil([&] { return ReadStatus(files[0]) == FileRead::DONE; }, 60000));
    ASSERT_EQ(Value(id, 43), "Original title");

    Exec("update FileProperty set value='Edited' where typeId=43 and fileId=" + std::to_string(id) + ";");
    MarkChanged(id);
    // A selected file without changes takes no part.
    SetState({0, 1}, 0, 0);
    MenuCommand(ID_REVERT_TO_SAVED);
    // Revert drops the change rows at once. It queues no read for the unchanged file, so its read
    // status stays -1.
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    EXPECT_EQ(ReadStatus(files[1]), -1);
    // The re-read of file 0 runs in the background and restores the value read from the file.
    ASSERT_TRUE(PumpEventsUntil([&] { return ReadStatus(files[0]) == FileRead::DONE && Value(id, 43) == "Original title"; },
                                60000));
}

TEST_F(CommandsTest, AfterARevertTheViewAndThePropertyPanelShowTheCatalogsState)
{
    const std::vector<std::string> files = LoadAlbum(3);
    Tag(files[1], {"-EXIF:XPTitle=Original title"});
    metaio_test::SetMTime(files[1], 1500000000);
    ExifToolProcessPool::Instance();
    ThreadPondRead::Instance();
    const int64_t id = Data().GetFileId(1);
    ASSERT_TRUE(Folder::RequestFileRead(FromUtf8(files[1])));
    ASSERT_TRUE(PumpEventsUntil([&] { return ReadStatus(files[1]) == FileRead::DONE; }, 60000));
    Exec("update FileProperty set value='Edited' where typeId=43 and fileId=" + std::to_string(id) + ";");
    MarkChanged(id);
    // The change-mark icon. The assertions expect it on item 1 while the file has pending changes.
    const wxImage mark = LoadImageResource("IDR_CHANGE_MARK");
    ASSERT_TRUE(mark.IsOk());
    int paints = 0;
    // Counts the thumbnail window's repaints. Skip keeps the normal painting.
    Thumb()->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    // What the catalog held for the file each time the property panel was told to show it.
    std::vector<std::string> panelSaw;
    // Records the catalog's type 43 value for file 1 at each moment the property panel is told to
    // show that file. Skip lets the panel handle the event too.
    property->Bind(EVT_FILE_SELECTED, [&](CustomEvent<int64_t>& e) {
        if (e.GetValue() == id)
            panelSaw.push_back(Value(id, 43));
        e.Skip();
    });
    Click(1);
    // Clicking shows the edited value first.
    ASSERT_TRUE(PumpEventsUntil([&] { return !panelSaw.empty(); }, 3000));
    ASSERT_EQ(panelSaw.back(), "Edited");
    Thumb()->Refresh();
    ASSERT_TRUE(PumpEventsUntil([&] { return paints > 0; }, 3000));
    ASSERT_TRUE(IconShows(Render(), 1, mark, 19, 0));
    // Quiet: the status line's ticks alone do not repaint.
    PumpEventsFor(1200);
    // Repaints are counted afresh from here, so a paint seen after the revert was caused by the
    // revert.
    paints = 0;

    MenuCommand(ID_REVERT_TO_SAVED);
    EXPECT_TRUE(ChangedTypeIds(id).empty());
    // The view is drawn again, without the change mark.
    EXPECT_TRUE(PumpEventsUntil([&] { return paints > 0; }, 3000));
    EXPECT_FALSE(IconShows(Render(), 1, mark, 19, 0));
    ASSERT_TRUE(PumpEventsUntil([&] { return ReadStatus(files[1]) == FileRead::DONE; }, 60000));
    // The panel is sent the same file again once the values read from it are in.
    EXPECT_TRUE(PumpEventsUntil([&] { return panelSaw.back() == "Original title"; }, 5000))
        << ::testing::PrintToString(panelSaw);
    // The revert and the re-read leave the selection on item 1.
    EXPECT_EQ(Data().Selects(), std::set<int>{1});
}

TEST_F(CommandsTest, RevertKeepsTheChangesOfAFileThatWillNotBeReadAgain)
{
    const std::vector<std::string> files = LoadAlbum(2);
    const int64_t id = Data().GetFileId(1);
    // The file's modification value before the revert, compared at the end.
    const int64_t modification = Scalar("select modification from FileInfo where id=" + std::to_string(id) + ";");
    Exec("update FileProperty set value='Edited' where typeId=43 and fileId=" + std::to_string(id) + ";");
    MarkChanged(id);
    {
        // Rewrites the extension preferences and marks them written. The file under test is then
        // expected not to qualify for a fresh read.
        ConfigAccess config;
        config->Write("/preferences/extensions/exts", "*.PNG;*.TIF");
        config->Write("/preferences/extensions/changed", true);
        config.MarkWritten();
    }
    SetState({1}, 1, 1);
    MenuCommand(ID_REVERT_TO_SAVED);
    // Since the file cannot be read again, revert keeps its type 43 change row, queues no read and
    // leaves the modification value as it was.
    EXPECT_EQ(ChangedTypeIds(id), std::vector<int>{43});
    EXPECT_EQ(ReadStatus(files[1]), -1);
    EXPECT_EQ(Scalar("select modification from FileInfo where id=" + std::to_string(id) + ";"), modification);
}

TEST_F(CommandsTest, CopyPutsTheFilesOnTheClipboardAndPublishesAtOnce)
{
    const std::vector<std::string> files = LoadAlbum(5);
    SetState({1, 3, 4}, 1, 1);
    // Cleared so that FileSelectIds holds only what the copy itself publishes.
    fileSelected.clear();
    MenuCommand(wxID_COPY);
    // The published ids and the clipboard's file names both follow view order.
    EXPECT_EQ(FileSelectIds(), Ids({1, 3, 4}));
    ASSERT_TRUE(wxTheClipboard->Open());
    wxFileDataObject data;
    EXPECT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    std::vector<std::string> names;
    for (const wxString& n : data.GetFilenames())
        names.push_back(ToUtf8(n));
    EXPECT_EQ(names, (std::vector<std::string>{files[1], files[3], files[4]}));
}

TEST_F(CommandsTest, CopyOffersTheFilesToOtherProgramsAsUriListAndGnomeCopiedFiles)
{
    const std::vector<std::string> files = LoadAlbum(3);
    SetState({0, 2}, 0, 0);
    MenuCommand(wxID_COPY);
    // The expected list: one file URI per line, in selection order. The GNOME format puts a "copy"
    // line in front of it.
    const std::string uris = "file://" + files[0] + "\nfile://" + files[2];
    struct Case {
        const char* target;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"x-special/gnome-copied-files", "copy\n" + uris},
        {"text/uri-list", uris},
    };
    for (const Case& c : cases) {
        // Another process asks while this one serves the clipboard.
        std::string out;
        std::atomic<bool> done{false};
        // xclip runs in another thread while this one pumps events, because the program serving
        // the clipboard answers requests from its event loop. timeout 20 caps a request that never
        // gets an answer.
        std::thread reader([&] {
            const std::string command = std::string("timeout 20 xclip -selection clipboard -t ") + c.target + " -o";
            if (FILE* pipe = popen(command.c_str(), "r")) {
                char buffer[4096];
                size_t n;
                while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                    out.append(buffer, n);
                pclose(pipe);
            }
            done = true;
        });
        PumpEventsUntil([&] { return done.load(); }, 30000);
        reader.join();
        // Line ends as the format writes them (and the toolkit ends its URI
        // list with a NUL); the text itself must match.
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        // Trailing newlines and NULs are dropped, so only the URIs themselves are compared.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\0'))
            out.pop_back();
        EXPECT_EQ(out, c.expected) << c.target;
    }
}

TEST_F(CommandsTest, ADragStartsOnlyFromASelectedItemOncePerPress)
{
    LoadAlbum(5);
    // Sends a mouse motion over the item's centre with the left button held, the event that can
    // start a drag.
    auto drag = [&](int index) {
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetPosition(CellCentre(index));
        motion.SetLeftDown(true);
        Thumb()->GetEventHandler()->ProcessEvent(motion);
    };
    // Items 2 and 3 are selected.
    SetState({2, 3}, 2, 2);
    Mouse(wxEVT_LEFT_DOWN, 3);
    drag(4);  // over an unselected item: no drag, and none for the rest of the press
    drag(3);
    EXPECT_TRUE(FileSelectIds().empty());
    // A new press clears the block. Moving over the selected item 2 then starts a drag of the
    // whole selection.
    Mouse(wxEVT_LEFT_DOWN, 3);
    drag(2);
    // A drag publishes the selection at once.
    EXPECT_EQ(FileSelectIds(), Ids({2, 3}));
}

TEST_F(CommandsTest, ContextMenuMergesTheShellEntriesAboveTheOwnItems)
{
    const std::vector<std::string> files = LoadAlbum(4);
    const std::string bin = MakeTempDir("bin");
    // Puts a logging xdg-open first on PATH, so the shell's Open runs it instead of a real
    // application.
    StandInProgram opener(bin, "xdg-open", 0);
    PathOverride path(bin);

    std::vector<std::pair<int, wxString>> items;
    int answer = wxID_NONE;
    int calls = 0;
    // Stands in for showing the menu. It records each item's id and label, with "-" for
    // separators, checks the owning window, and returns answer as the chosen item.
    CShellContextMenu::SetTracker([&](wxMenu& menu, wxWindow* window, const wxPoint&) {
        ++calls;
        items.clear();
        for (wxMenuItem* item : menu.GetMenuItems())
            items.emplace_back(item->GetId(), item->IsSeparator() ? wxString("-") : item->GetItemLabelText());
        EXPECT_EQ(window, Thumb());
        return answer;
    });

    // answer is wxID_NONE, so the menu only gets recorded. The shell's entries come first,
    // starting at ID_SHELL_FIRST with "Open". The program's own two items and a separator close
    // the menu. The right click also selects item 2 alone.
    RightClick(2);
    ASSERT_EQ(calls, 1);
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(items.front(), std::make_pair(static_cast<int>(ID_SHELL_FIRST), wxString("Open")));
    const size_t n = items.size();
    EXPECT_EQ(items[n - 3], std::make_pair(static_cast<int>(ID_OPEN_IN_EXPLORER), wxString("Open in File Manager")));
    EXPECT_EQ(items[n - 2],
              std::make_pair(static_cast<int>(ID_COPY_FULL_NAME), wxString("Copy Full Name to Clipboard")));
    EXPECT_EQ(items[n - 1].second, "-");
    EXPECT_EQ(Data().Selects(), std::set<int>{2});

    // The shell's "Open" runs the default application on the file.
    answer = ID_SHELL_FIRST;
    RightClick(1);
    EXPECT_TRUE(PumpEventsUntil([&] { return opener.Log() == files[1] + "\nend\n"; }, 5000)) << opener.Log();

    // "Copy Full Name to Clipboard".
    answer = ID_COPY_FULL_NAME;
    RightClick(3);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject text;
    EXPECT_TRUE(wxTheClipboard->GetData(text));
    wxTheClipboard->Close();
    EXPECT_EQ(ToUtf8(text.GetText()), files[3]);

    // Released beside the items: no menu.
    calls = 0;
    // Clicking beside the items clears the selection and shows no menu.
    RightClick(-1);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Data().Selects().empty());

    // A file gone from the disk shows nothing.
    std::remove(files[0].c_str());
    RightClick(0);
    EXPECT_EQ(calls, 0);
}

TEST_F(CommandsTest, OpenInExplorerAsksTheFileManagerWithArgumentsAndFallsBack)
{
    LoadAlbum(1);
    // A name that a shell or a D-Bus argument list would split.
    const std::string dir = albumDir + "/it's, here";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string file = dir + "/a b,c.jpg";
    MakePhoto(file, 40, 30, 200);
    const int64_t id = CatalogueFile(file, AddFolder(dir, folderId));
    ShowFolder(folderId, 2);
    // Two files are shown in an order not known in advance, so the index is found from the file
    // id.
    const int index = Data().GetFileId(0) == id ? 0 : 1;

    const std::string bin = MakeTempDir("bin");
    PathOverride path(bin);
    // Every menu chooses Open in File Manager.
    CShellContextMenu::SetTracker([](wxMenu&, wxWindow*, const wxPoint&) { return static_cast<int>(ID_OPEN_IN_EXPLORER); });
    {
        StandInProgram dbus(bin, "dbus-send", 0);
        StandInProgram opener(bin, "xdg-open", 0);
        RightClick(index);
        // The extra 300 ms give a wrongly started fallback time to appear in xdg-open's log.
        ASSERT_TRUE(PumpEventsUntil([&] { return dbus.Ran(); }, 10000));
        PumpEventsFor(300);
        // dbus-send gets each part as its own argument. The path goes in as a file URI with the
        // apostrophe, comma and space percent-encoded (%27, %2C, %20), and dbus-send exits 0, so
        // xdg-open is never run.
        EXPECT_EQ(dbus.Log(), "--session\n--print-reply\n--reply-timeout=5000\n--dest=org.freedesktop.FileManager1\n"
                              "--type=method_call\n/org/freedesktop/FileManager1\n"
                              "org.freedesktop.FileManager1.ShowItems\narray:string:file://" +
                                  albumDir + "/it%27s%2C%20here/a%20b%2Cc.jpg\nstring:\nend\n");
        EXPECT_EQ(opener.Log(), "");
    }
    {
        // No file manager answers: the folder is opened instead.
        StandInProgram dbus(bin, "dbus-send", 1);
        StandInProgram opener(bin, "xdg-open", 0);
        RightClick(index);
        EXPECT_TRUE(PumpEventsUntil([&] { return opener.Ran(); }, 10000));
        EXPECT_EQ(opener.Log(), dir + "\nend\n");
    }
}

TEST_F(CommandsTest, OpenInFileManagerTellsWhenNothingOpensTheFolder)
{
    LoadAlbum(1);
    const std::string bin = MakeTempDir("bin");
    CShellContextMenu::SetTracker([](wxMenu&, wxWindow*, const wxPoint&) { return static_cast<int>(ID_OPEN_IN_EXPLORER); });
    struct Case {
        const char* what;
        int launcherExit;  // -1: no launcher installed
        bool told;
    };
    const Case cases[] = {
        {"the launcher finds nothing to open with", 3, true},
        {"no launcher", -1, true},
        {"the launcher opens the folder", 0, false},
    };
    const wxString path = wxGetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the script and its log makes the "no launcher" case truly lack xdg-open, and
        // keeps earlier runs out of the log.
        std::remove((bin + "/xdg-open").c_str());
        std::remove((bin + "/xdg-open.log").c_str());
        // No file manager answers over D-Bus, so the launcher is asked.
        StandInProgram dbus(bin, "dbus-send", 1);
        std::unique_ptr<StandInProgram> opener;
        if (c.launcherExit >= 0)
            opener = std::make_unique<StandInProgram>(bin, "xdg-open", c.launcherExit);
        // PATH holds only the temporary bin, so no installed launcher can be found. The original
        // PATH is saved above and restored before the checks.
        wxSetEnv("PATH", wxString::FromUTF8(bin));
        // Answers each modal message with OK and records it, so a message cannot block the run.
        testing_support::ModalAnswerer ok(wxID_OK);
        RightClick(0);
        EXPECT_TRUE(PumpEventsUntil([&] { return dbus.Ran(); }, 10000));
        if (opener) {
            EXPECT_TRUE(PumpEventsUntil([&] { return opener->Ran(); }, 10000));
            // The launcher is given the album folder, the folder of item 0.
            EXPECT_EQ(opener->Log(), albumDir + "\nend\n");
        }
        if (c.told) {
            EXPECT_TRUE(PumpEventsUntil([&] { return !ok.Messages().empty(); }, 10000));
        }
        // Only one message, and none for a launch that worked.
        PumpEventsFor(500);
        wxSetEnv("PATH", path);
        EXPECT_EQ(ok.Messages(), c.told ? std::vector<wxString>{"Message|Failed to open folder in file manager."}
                                        : std::vector<wxString>{});
    }
}

TEST_F(CommandsTest, DoubleClickOpensTheFileWithItsApplication)
{
    const std::vector<std::string> files = LoadAlbum(3);
    const std::string bin = MakeTempDir("bin");
    StandInProgram opener(bin, "xdg-open", 0);
    PathOverride path(bin);
    Mouse(wxEVT_LEFT_DCLICK, 2);
    EXPECT_TRUE(PumpEventsUntil([&] { return opener.Log() == files[2] + "\nend\n"; }, 5000)) << opener.Log();
    // The row went away meanwhile: nothing is opened.
    Exec("delete from FileInfo where id=" + std::to_string(Data().GetFileId(0)) + ";");
    Mouse(wxEVT_LEFT_DCLICK, 0);
    PumpEventsFor(300);
    EXPECT_EQ(opener.Log(), files[2] + "\nend\n");
}

TEST_F(CommandsTest, OpenWithRunsAHandlerOfTheFileTypeWithTheNameAsOneArgument)
{
    LoadAlbum(1);
    // A name that a shell would take apart.
    const std::string file = albumDir + "/it's a \"photo\" $(touch x); `id`.jpg";
    MakePhoto(file, 40, 30, 120);
    ASSERT_GT(CatalogueFile(file, folderId), 0);
    ShowFolder(folderId, 2);
    const int index = ToUtf8(Folder::GetFileFromId(Data().GetFileId(0))) == file ? 0 : 1;

    // A handler of JPEG files as the desktop lists it.
    const std::string bin = MakeTempDir("bin");
    StandInProgram viewer(bin, "testviewer", 0);
    PathOverride path(bin);
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    const std::string apps = std::string(dataHome) + "/applications";
    mkdir(apps.c_str(), 0755);
    // A desktop entry in XDG_DATA_HOME/applications, with %f in its Exec line, that handles
    // image/jpeg. defaults.list makes it the default for that type.
    WriteFile(apps + "/vistrel-test-viewer.desktop", "[Desktop Entry]\nType=Application\nName=Test Viewer\n"
                                                         "Exec=testviewer --view %f\nMimeType=image/jpeg;\n");
    WriteFile(apps + "/defaults.list", "[Default Applications]\nimage/jpeg=vistrel-test-viewer.desktop\n");

    wxString offered;
    // Looks for the first item with a submenu, remembers its label, and chooses the submenu item
    // labelled "testviewer". If none is found, it returns wxID_NONE.
    CShellContextMenu::SetTracker([&](wxMenu& menu, wxWindow*, const wxPoint&) {
        for (wxMenuItem* item : menu.GetMenuItems()) {
            if (!item->GetSubMenu())
                continue;
            offered = item->GetItemLabelText();
            for (wxMenuItem* handler : item->GetSubMenu()->GetMenuItems())
                if (handler->GetItemLabelText() == "testviewer")
                    return handler->GetId();
        }
        return static_cast<int>(wxID_NONE);
    });
    RightClick(index);
    ASSERT_EQ(offered, "Open With");
    EXPECT_TRUE(PumpEventsUntil([&] { return viewer.Ran(); }, 10000));
    // The whole name reaches the viewer as one argument after "--view". The file that $(touch x)
    // would create does not exist.
    EXPECT_EQ(viewer.Log(), "--view\n" + file + "\nend\n");
    EXPECT_FALSE(testing_support::FileExists(testing_support::TempRoot() + "/x"));
}

TEST_F(CommandsTest, TheKeyboardOpensTheContextMenuOfTheFocusedItemAtIt)
{
    const std::vector<std::string> files = LoadAlbum(40);
    // At 300-pixel thumbnails, item 4 lies in the visible area and item 39 lies beyond it, as the
    // assertion below checks for each mode.
    g_thumbSize = 300;
    wxWindow* window = nullptr;
    wxPoint at;
    int calls = 0;
    // Always chooses Copy Full Name, so the clipboard shows which file the menu was for.
    CShellContextMenu::SetTracker([&](wxMenu&, wxWindow* w, const wxPoint& p) {
        ++calls;
        window = w;
        at = p;
        return static_cast<int>(ID_COPY_FULL_NAME);
    });
    struct Case {
        const char* what;
        int mode;
        int focus;
        bool onScreen;  // else the menu goes to the view's corner
    };
    const Case cases[] = {
        {"a thumbnail on screen", 0, 4, true},
        {"a thumbnail scrolled away", 0, 39, false},
        {"a report row on screen", 1, 4, true},
        {"a report row scrolled away", 1, 39, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel->SetViewMode(c.mode);
        View* view = panel->CurrentView();
        view->RefreshView();
        PumpEventsFor(50);
        SetState({1}, c.focus, 1);
        wxWindow* shown = panel->currentView;
        // The focused item's place on the screen, as each view lays it out.
        wxRect item;
        if (c.mode == 0) {
            // A thumbnail cell is taken to be g_thumbSize + 2 pixels square, at the cell's
            // scrolled position.
            item = wxRect(Thumb()->CalcScrolledPosition(Thumb()->CellPosition(c.focus)),
                          wxSize(g_thumbSize + 2, g_thumbSize + 2));
        } else {
            ASSERT_TRUE(panel->reportView->GetItemRect(c.focus, item));
        }
        item.SetPosition(shown->ClientToScreen(item.GetPosition()));
        const wxRect screenView(shown->ClientToScreen(wxPoint(0, 0)), shown->GetClientSize());
        ASSERT_EQ(screenView.Intersects(item), c.onScreen);
        // The menu key reaches the window that has the keyboard: the report
        // list's inner window, the grid itself.
        wxWindow* keyWindow = shown;
        // The child taller than half the view becomes the key window: the report list's inner
        // window. For the thumbnail grid, which has no such child, the view itself stays.
        for (wxWindow* child : shown->GetChildren())
            if (child->GetSize().GetHeight() > keyWindow->GetSize().GetHeight() / 2)
                keyWindow = child;
        calls = 0;
        // Using wxDefaultPosition as the position marks the event as coming from the keyboard
        // rather than from the mouse.
        wxContextMenuEvent key(wxEVT_CONTEXT_MENU, keyWindow->GetId(), wxDefaultPosition);
        key.SetEventObject(keyWindow);
        keyWindow->GetEventHandler()->ProcessEvent(key);
        ASSERT_EQ(calls, 1);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(at, wxDefaultPosition) << "not at the mouse pointer";
        const wxPoint onScreen = window->ClientToScreen(at);
        if (c.onScreen) {
            // On screen, the menu point falls inside the visible part of the focused item, and a
            // hit test there gives the focused index.
            EXPECT_TRUE(item.Intersect(screenView).Contains(onScreen)) << onScreen.x << "," << onScreen.y;
            // Where a click would land: on the focused item.
            EXPECT_EQ(window, keyWindow);
            EXPECT_EQ(view->HitTest(at.x, at.y), c.focus);
        } else
            EXPECT_EQ(onScreen, screenView.GetPosition());
        // The menu is the focused file's.
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTextDataObject text;
        EXPECT_TRUE(wxTheClipboard->GetData(text));
        wxTheClipboard->Close();
        EXPECT_EQ(ToUtf8(text.GetText()), files[static_cast<size_t>(c.focus)]);
    }
}
