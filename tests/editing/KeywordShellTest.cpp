// The keywords page inside the program's main window: two photos chosen in
// the view get a hierarchical keyword, Save writes it, and exiftool reads it
// back from both files.
#include "../browse/ViewTestUtil.h"
#include "../workers/MetaIoTestUtil.h"

#include <browse/ViewPanel.h>
#include <catalog/Events.h>
#include <editing/AutoCompleteCombo.h>
#include <editing/PageKeyword.h>
#include <editing/PropertyPanel.h>
#include <query/Hawk.h>
#include <support/ShellSession.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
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
