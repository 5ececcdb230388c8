// The File Types page against the real synchronisation: a pattern removed on
// OK keeps new files of that type out at the next synchronisation, and
// Default brings them back.
#include "PrefTestUtil.h"
#include "../workers/MetaIoTestUtil.h"

#include <catalog/Events.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/listctrl.h>

using namespace pref_test;
using namespace metaio_test;
using testing_support::MakeTempDir;
using testing_support::WriteFile;

namespace {

class FileTypesSyncTest : public SyncOwnerTest {
protected:
    // Keeps only the text after the last '/' of each queued key, e.g. "/tmp/album/a.jpg" gives
    // "a.jpg"; a key with no '/' is kept whole, since npos + 1 wraps to 0.
    std::vector<std::string> QueuedNames()
    {
        std::vector<std::string> names;
        for (const auto& entry : ReadQueue())
            names.push_back(entry.first.substr(entry.first.rfind('/') + 1));
        return names;
    }
};

TEST_F(FileTypesSyncTest, ARemovedPatternKeepsNewFilesOutUntilDefaultBringsItBack)
{
    const std::string album = MakeTempDir("album");
    WriteFile(album + "/a.jpg", "x");
    AddFolder(album);
    RunSync(1);
    ASSERT_EQ(QueuedNames(), (std::vector<std::string>{"a.jpg"}));

    ASSERT_TRUE(RunPreferences(frame, [](Shown& shown) {
        wxWindow* page = shown.Page("File Types");
        SelectItems(List(page), {"*.PNG", "*.TIF"});
        EXPECT_TRUE(Press(page, ID_PREF_DELETE));
    }));
    WriteFile(album + "/b.png", "x");
    WriteFile(album + "/c.tif", "x");
    // Lower-case b.png is kept out by the removed *.PNG, so patterns match regardless of case;
    // d.JPG shows the remaining JPG pattern still admits new files.
    WriteFile(album + "/d.JPG", "x");
    RunSync(1);
    // a.jpg is still listed from the first synchronisation alongside the new entry.
    EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"a.jpg", "d.JPG"}));

    ASSERT_TRUE(RunPreferences(frame, [](Shown& shown) {
        wxWindow* page = shown.Page("File Types");
        EXPECT_TRUE(Press(page, ID_PREF_DEFAULT));
        // Default refills the list with its full set, 43 patterns.
        EXPECT_EQ(List(page)->GetItemCount(), 43);
    }));
    // No files are written this time: b.png and c.tif, skipped before, are now picked up.
    RunSync(1);
    EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"a.jpg", "b.png", "c.tif", "d.JPG"}));
}

}  // namespace
