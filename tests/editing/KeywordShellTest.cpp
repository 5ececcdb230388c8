// The keywords page inside the program's main window: two photos chosen in
// the view get a hierarchical keyword, Save writes it, and exiftool reads it
// back from both files.
#include "../browse/ViewTestUtil.h"
#include "../workers/MetaIoTestUtil.h"

#include <TheApp.h>
#include <browse/ViewPanel.h>
#include <catalog/FileQueue.h>
#include <catalog/Folder.h>
#include <catalog/Settings.h>
#include <catalog/Events.h>
#include <editing/AutoCompleteCombo.h>
#include <editing/PageKeyword.h>
#include <editing/PropertyPanel.h>
#include <query/Hawk.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

using namespace metaio_test;
using testing_support::MakeTempDir;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

TEST(KeywordPageShell, AKeywordAddedToTwoPhotosIsSavedIntoBothFiles)
{
    testing_support::ShellSession shell;
    ViewPanel* view = dynamic_cast<ViewPanel*>(shell.Find(ID_VIEW_PANEL));
    PropertyPanel* properties = dynamic_cast<PropertyPanel*>(shell.Find(ID_PROPERTY_PANEL));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(properties, nullptr);

    const std::string album = MakeTempDir("Italy");
    const std::vector<std::vector<std::string>> tags = {
        {"-IPTC:Keywords=Sea", "-IPTC:Keywords=Sun", "-XMP:Subject=Sea", "-XMP:Subject=Sun"},
        {"-IPTC:Keywords=Sea", "-XMP:Subject=Sea"},
        {"-IPTC:Keywords=Dune", "-XMP:Subject=Dune"},
    };
    std::vector<std::string> files;
    for (size_t i = 0; i < tags.size(); ++i) {
        const std::string path = album + "/IMG_" + std::to_string(3000 + i) + ".jpg";
        view_test::MakePhoto(path, 200, 150, 40 + 70 * static_cast<int>(i));
        Tag(path, tags[i]);
        files.push_back(path);
    }
    const int64_t folderId = AddFolder(album);
    ASSERT_TRUE(view_test::CatalogueAndRead(files, folderId));
    Hawk::Instance()->SetFolders({folderId}, true);
    ASSERT_TRUE(PumpEventsUntil([&] { return view->viewData->Size() == 3; }));

    // The first two photos chosen in the view; the page lists their keywords.
    ViewData& data = *view->viewData;
    std::vector<int> chosen;
    for (int i = 0; i < data.Size(); ++i)
        if (data.GetFileId(i) == FileId(files[0]) || data.GetFileId(i) == FileId(files[1]))
            chosen.push_back(i);
    ASSERT_EQ(chosen.size(), 2u);
    data.Focus() = chosen[0];
    for (int i : chosen)
        data.Select(i);
    properties->GetNotebook()->SetSelection(1);
    ASSERT_TRUE(PumpEventsUntil([&] { return properties->GetHeader()->GetLabel() == "For 2 files"; }, 5000));
    PageKeyword* page = properties->GetPageKeyword();
    wxListCtrl* list = page->GetKeywordList();
    ASSERT_TRUE(PumpEventsUntil([&] { return list->GetItemCount() == 2; }));
    EXPECT_EQ(list->GetItemText(0, 0), "Sea");
    EXPECT_EQ(list->GetItemText(0, 1), "2");
    EXPECT_EQ(list->GetItemText(1, 0), "Sun");
    EXPECT_EQ(list->GetItemText(1, 1), "1");

    // Typed and added, as a user does.
    page->GetKeywordField()->SetValue("Trip:Rome");
    page->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxWindow* add = page->FindWindow(ID_KEYWORD_ADD);
    ASSERT_TRUE(add->IsEnabled());
    wxCommandEvent click(wxEVT_BUTTON, ID_KEYWORD_ADD);
    click.SetEventObject(add);
    add->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(2, 0), "Trip:Rome");
    EXPECT_EQ(list->GetItemText(2, 1), "2");
    EXPECT_EQ(page->GetHotList()->GetItemText(0), "Trip:Rome");
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    PumpEventsFor(300);
    const wxString shot = testing_support::SaveScreenshot(shell.Frame(), "keywords-page-selection");
    EXPECT_FALSE(shot.empty());

    // Still the two photos chosen, as the user sees them before Save: the
    // album tree following the reads late must not have dropped them.
    ASSERT_EQ(data.Selects().size(), 2u);
    ASSERT_EQ(properties->GetHeader()->GetLabel(), "For 2 files");

    // Save, as the File menu sends it.
    wxCommandEvent save(wxEVT_MENU, wxID_SAVE);
    shell.Frame()->GetEventHandler()->ProcessEvent(save);
    ASSERT_TRUE(PumpEventsUntil([&] { return Scalar("select count(*) from FileChange;") == 0; }, 60000));
    for (int k = 0; k < 2; ++k) {
        const auto read = ExifTags(files[k], {"-IPTC:Keywords", "-XMP:Subject"});
        for (const char* tag : {"IPTC:Keywords", "XMP:Subject"}) {
            auto it = read.find(tag);
            ASSERT_NE(it, read.end()) << files[k] << " " << tag;
            EXPECT_NE(it->second.find("Trip:Rome"), std::string::npos) << files[k] << " " << tag << ": " << it->second;
            EXPECT_NE(it->second.find("Sea"), std::string::npos) << files[k] << " " << tag << ": " << it->second;
        }
    }
    const auto untouched = ExifTags(files[2], {"-IPTC:Keywords", "-XMP:Subject"});
    EXPECT_EQ(untouched.at("IPTC:Keywords"), "Dune");
}

namespace {

// Every text a dialog shows: a message box's message, or the labels and list
// rows of the log's own dialog.
void CollectTexts(wxWindow* window, wxString& out)
{
    if (wxListCtrl* list = dynamic_cast<wxListCtrl*>(window))
        for (long i = 0; i < list->GetItemCount(); ++i)
            out += list->GetItemText(i, 0) + "\n";
    else if (wxStaticText* label = dynamic_cast<wxStaticText*>(window))
        out += label->GetLabel() + "\n";
    for (wxWindow* child : window->GetChildren())
        CollectTexts(child, out);
}

// Lets each modal dialog show, keeps the first one open until done() holds
// (the log gathers meanwhile) and takes a picture of the screen with it,
// then closes it.
class ShownDialogs : public wxModalDialogHook {
public:
    ShownDialogs(std::function<bool()> done, wxWindow* frame, const wxString& shot)
        : m_done(std::move(done)), m_frame(frame), m_shot(shot)
    {
        m_timer.Bind(wxEVT_TIMER, &ShownDialogs::OnTick, this);
        Register();
    }
    std::vector<wxString> texts;
    int open = 0;
    std::vector<wxString> pictures;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++open;
        wxString text;
        if (wxMessageDialog* box = dynamic_cast<wxMessageDialog*>(dialog))
            text = box->GetMessage() + "\n" + box->GetExtendedMessage();
        else
            CollectTexts(dialog, text);
        texts.push_back(text);
        m_dialog = dialog;
        m_timer.Start(100);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override
    {
        --open;
        m_timer.Stop();
        m_dialog = nullptr;
    }

private:
    void OnTick(wxTimerEvent&)
    {
        // A few ticks first: the dialog is drawn by then.
        if (!m_dialog || ++m_ticks < 5 || (texts.size() == 1 && !m_done()))
            return;
        m_ticks = 0;
        m_timer.Stop();
        if (texts.size() == 1)
            pictures.push_back(testing_support::SaveScreenshot(nullptr, m_shot));
        CancelModalDialog(m_dialog);
    }

    std::function<bool()> m_done;
    wxWindow* m_frame;
    wxString m_shot;
    wxTimer m_timer;
    wxDialog* m_dialog = nullptr;
    int m_ticks = 0;
};

}  // namespace

namespace {

// Saves that fail, with the program's log: the dialogs shown, in the language.
void FailedSavesReachTheWindow(bool chinese)
{
    // With the desktop's window manager, as the user sees the dialogs.
    testing_support::WindowManager manager;
    ASSERT_TRUE(manager.Running());
    {
        WriteConfigLong("/preferences/ui/language", chinese ? 46 : 60);
        wxLocale locale;
        testing_support::ShellSession shell(&locale);
        InstallProgramLog();
        const std::string album = MakeTempDir("Failing");
        std::vector<std::string> files;
        for (int i = 0; i < 3; ++i) {
            files.push_back(album + "/IMG_" + std::to_string(4000 + i) + ".jpg");
            view_test::MakePhoto(files.back(), 120, 90, 60 * i);
        }
        ASSERT_TRUE(view_test::CatalogueAndRead(files, AddFolder(album)));
        // The aperture is a field exiftool cannot write: every save fails.
        std::vector<int64_t> ids;
        for (const std::string& f : files) {
            const std::string id = std::to_string(FileId(f));
            Exec("insert into FileProperty (fileId,typeId,value) values (" + id + ",26,'2.8');");
            Exec("insert into FileChange (fileId,typeId) values (" + id + ",26);");
            ids.push_back(FileId(f));
        }
        auto allFailed = [&] {
            for (int64_t id : ids)
                if (SaveStatus(id) != FileSave::FAILED)
                    return false;
            return true;
        };
        ShownDialogs dialogs(allFailed, shell.Frame(), chinese ? "error-dialog-zh" : "error-dialog-en");
        for (int64_t id : ids)
            Folder::RequestFileSave(id);
        ASSERT_TRUE(PumpEventsUntil([&] { return allFailed() && dialogs.open == 0 && !dialogs.texts.empty(); },
                                    60000));
        // What gathered while the first dialog was up comes in one more at most.
        PumpEventsFor(500);
        EXPECT_EQ(dialogs.open, 0);
        EXPECT_LE(dialogs.texts.size(), 2u);
        wxString all;
        for (const wxString& text : dialogs.texts)
            all += text;
        for (const std::string& f : files)
            EXPECT_TRUE(all.Contains(wxString::FromUTF8(f))) << f << "\n" << all;
        EXPECT_EQ(all.Contains(wxString::FromUTF8("无法写入")), chinese) << all;
        for (const wxString& picture : dialogs.pictures)
            EXPECT_FALSE(picture.empty());
        // The pending changes stay for another try.
        for (int64_t id : ids)
            EXPECT_EQ(ChangedTypeIds(id), std::vector<int>{26});
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxLog::SetLogLevel(wxLOG_Info);
    }
}

}  // namespace

TEST(KeywordPageShell, FailedSavesReachTheWindowTogetherNamingEachFile) { FailedSavesReachTheWindow(false); }

TEST(KeywordPageShell, FailedSavesReachTheWindowInChinese) { FailedSavesReachTheWindow(true); }
