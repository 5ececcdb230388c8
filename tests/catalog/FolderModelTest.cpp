// Folder snapshots, their labels and tooltips, and the read-only lookups of the
// folder tree, on a real catalog.
#include "FolderTest.h"

#include <algorithm>

using testing_support::LogCapture;

namespace {

// An empty fixture: each test builds its own tree with the CatalogFixture helpers.
class FolderModel : public CatalogFixture {};

}  // namespace

TEST_F(FolderModel, LabelsCountOwnOrAllFilesAndTheRootSaysAll)
{
    const std::string trip = Dir("Trip");
    const std::string day = Dir("Trip/Day1");
    const int64_t album = AddAlbum(trip);
    const int64_t sub = AddSub(day, album);
    // Id 1 is the root "all" row, so any album gets a larger id, and the sub, added later, gets a
    // larger one still.
    ASSERT_GT(album, 1);
    ASSERT_GT(sub, album);
    for (int i = 0; i < 7; ++i)
        ASSERT_GT(AddFile(File(day + "/d" + std::to_string(i) + ".jpg"), sub), 0);

    // Files only below: the album's own count is 0.
    FolderPtr a = Folder::Create(album);
    ASSERT_TRUE(a);
    // GetLabel(false) shows the folder's own count and GetLabel(true) the subtree count: 0 own, 7
    // below.
    EXPECT_EQ(a->GetLabel(false), "Trip(0)");
    EXPECT_EQ(a->GetLabel(true), "Trip(7)");

    for (int i = 0; i < 5; ++i)
        ASSERT_GT(AddFile(File(trip + "/t" + std::to_string(i) + ".jpg"), album), 0);
    // A FolderPtr is a snapshot whose counts are read at Create, so it is created again to see the
    // new files.
    a = Folder::Create(album);
    // 5 own files, and 5 + 7 = 12 in the subtree.
    EXPECT_EQ(a->GetLabel(false), "Trip(5)");
    EXPECT_EQ(a->GetLabel(true), "Trip(12)");

    FolderPtr all = Folder::Create(1);
    ASSERT_TRUE(all);
    EXPECT_TRUE(dynamic_cast<FolderAll*>(all.get()));
    // The root's label has a space before the parenthesis. Its own count is 0 because every file
    // sits in an album.
    EXPECT_EQ(all->GetLabel(true), "All (12)");
    EXPECT_EQ(all->GetLabel(false), "All (0)");
    EXPECT_EQ(all->fullName, "all");
    // Parent 0 marks the root.
    EXPECT_EQ(all->parent, 0);

    FolderPtr s = Folder::Create(sub);
    EXPECT_EQ(s->GetLabel(true), "Day1(7)");
    // fullName is the full path, while the label uses only the last component.
    EXPECT_EQ(s->fullName, W(day));
    EXPECT_EQ(s->parent, album);
}

TEST_F(FolderModel, KindFollowsTheRowAndOnlyAnOfflineAlbumHasATooltip)
{
    const std::string albumPath = Dir("Album");
    const int64_t album = AddAlbum(albumPath);
    const int64_t sub = AddSub(Dir("Album/Sub"), album);

    FolderPtr a = Folder::Create(album);
    FolderPtr s = Folder::Create(sub);
    ASSERT_TRUE(a && s);
    // A child of the root comes back as FolderAlbum, and a deeper folder as neither album nor
    // root.
    EXPECT_TRUE(dynamic_cast<FolderAlbum*>(a.get()));
    EXPECT_FALSE(dynamic_cast<FolderAlbum*>(s.get()));
    EXPECT_FALSE(dynamic_cast<FolderAll*>(s.get()));
    EXPECT_TRUE(a->onLine);
    EXPECT_EQ(a->GetTooltip(), "");

    Folder::SetOnlineState(album, false);
    // A snapshot is not refreshed; a new one shows the state.
    EXPECT_TRUE(a->onLine);
    a = Folder::Create(album);
    s = Folder::Create(sub);
    // After a new Create, both the album and its sub read offline, but only the album gives a
    // tooltip.
    EXPECT_FALSE(a->onLine);
    // The tooltip is "Unreachable: " followed by the album's full path.
    EXPECT_EQ(a->GetTooltip(), "Unreachable: " + W(albumPath));
    EXPECT_FALSE(s->onLine);
    EXPECT_EQ(s->GetTooltip(), "");

    Folder::SetOnlineState(album, true);
    EXPECT_EQ(Folder::Create(album)->GetTooltip(), "");
    EXPECT_TRUE(Folder::Create(sub)->onLine);

    // The id is tested first: the root is never an album.
    EXPECT_TRUE(dynamic_cast<FolderAll*>(Folder::Make(1, "all", "all", 1, 0, 0, true).get()));
    // With the same later arguments as the root, only the id differs, and id 5 yields an album.
    EXPECT_TRUE(dynamic_cast<FolderAlbum*>(Folder::Make(5, "x", "/x", 1, 0, 0, true).get()));
}

TEST_F(FolderModel, CreateOfAMissingRowIsEmptyAndSilentAndAFailureIsNoFolder)
{
    LogCapture log;
    // A missing row gives a null pointer with no log entry, unlike the database failure below.
    EXPECT_FALSE(Folder::Create(4242));
    EXPECT_TRUE(log.Entries().empty());

    // After the rename every FolderList query fails.
    GetDb().execDML("alter table FolderList rename to FolderListGone;");
    // A broken catalog must not hand out an album with id -1.
    EXPECT_FALSE(Folder::Create(1));
    // One error is logged per failing call.
    EXPECT_EQ(log.Count("Folder::Create", wxLOG_Error), 1);
    // Both lookups return empty or false on failure, so a failure looks like a miss to callers.
    EXPECT_FALSE(Folder::GetFolder("/x"));
    EXPECT_FALSE(Folder::FolderExists("/x"));
    EXPECT_EQ(log.Count("Folder::GetFolder", wxLOG_Error), 1);
    EXPECT_EQ(log.Count("Folder::FolderExists", wxLOG_Error), 1);
}

TEST_F(FolderModel, PathLookupsAreCaseSensitiveTakeQuotesAndIgnoreAClosingSeparator)
{
    // Two albums that differ only in case, plus one whose name holds a single quote that has to
    // pass through the SQL text.
    const std::string lower = Dir("trip");
    const std::string upper = Dir("Trip");
    const std::string quoted = Dir("it's");
    const int64_t a = AddAlbum(lower);
    const int64_t b = AddAlbum(upper);
    const int64_t c = AddAlbum(quoted);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Distinct ids show that the catalog did not merge the two case variants.
    ASSERT_NE(a, b);
    ASSERT_GT(c, 0);

    EXPECT_EQ(Folder::GetFolder(W(lower))->id, a);
    EXPECT_EQ(Folder::GetFolder(W(upper))->id, b);
    // The all-uppercase form matches neither album.
    EXPECT_FALSE(Folder::GetFolder(W(m_root + "/TRIP")));
    EXPECT_FALSE(Folder::FolderExists(W(m_root + "/TRIP")));
    EXPECT_TRUE(Folder::FolderExists(W(lower)));

    FolderPtr q = Folder::GetFolder(W(quoted));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->id, c);
    // The name keeps the quote exactly as given.
    EXPECT_EQ(q->name, "it's");
    EXPECT_TRUE(Folder::FolderExists(W(quoted)));

    // A trailing separator is ignored, and so is a doubled one below.
    EXPECT_EQ(Folder::GetFolder(W(lower + "/"))->id, a);
    EXPECT_TRUE(Folder::FolderExists(W(quoted + "//")));
}

TEST_F(FolderModel, AnAlbumAtTheFileSystemRootKeepsANameAndSingleSeparators)
{
    // No directory is created: the catalog takes the paths as given.
    const int64_t top = Folder::AddFolder(wxFileName("/"), 1);
    ASSERT_GT(top, 1);
    FolderPtr f = Folder::Create(top);
    // For the file-system root, name and fullName are both "/", so the label reads "/(0)".
    EXPECT_EQ(f->fullName, "/");
    EXPECT_EQ(f->name, "/");
    EXPECT_EQ(f->GetLabel(true), "/(0)");

    // AddFolderByPath finds the parent by path itself, here the album at "/".
    const int64_t child = Folder::AddFolderByPath("/srv");
    ASSERT_GT(child, top);
    FolderPtr c = Folder::Create(child);
    // The full name has a single separator, not "//srv".
    EXPECT_EQ(c->fullName, "/srv");
    EXPECT_EQ(c->name, "srv");
    EXPECT_EQ(c->parent, top);
    // The same path with a trailing separator returns the existing row instead of a new one.
    EXPECT_EQ(Folder::AddFolderByPath("/srv/"), child);
    EXPECT_EQ(Folder::JoinPath("/", "x.jpg"), "/x.jpg");
    // The consistency check treats a parent named "/" specially, so the counts and full names here
    // must agree with it.
    EXPECT_TRUE(InconsistentFolders().empty());
}

TEST_F(FolderModel, GetChildrenAppendsLevelByLevelThenSubtreesInOrder)
{
    const int64_t a = AddAlbum(Dir("A"));
    const int64_t b = AddAlbum(Dir("B"));
    const int64_t a1 = AddSub(Dir("A/a1"), a);
    const int64_t a2 = AddSub(Dir("A/a2"), a);
    const int64_t a11 = AddSub(Dir("A/a1/a11"), a1);

    std::vector<int64_t> ids;
    // Not recursive: only the root's direct children, a and b.
    Folder::GetChildren(1, ids);
    EXPECT_EQ(ids, (std::vector<int64_t>{a, b}));

    // Seeding with 99 shows appending. The recursive order is breadth first: a and b, then a1 and
    // a2, then a11.
    ids.assign(1, 99);
    Folder::GetChildren(1, ids, true);
    EXPECT_EQ(ids, (std::vector<int64_t>{99, a, b, a1, a2, a11}));

    std::vector<int64_t> none{7};
    // A leaf adds nothing and leaves the existing entry.
    Folder::GetChildren(a11, none, true);
    EXPECT_EQ(none, std::vector<int64_t>{7});

    std::vector<FolderPtr> objects;
    Folder::GetChildren(a, objects);
    // The FolderPtr overload appends on every call without removing duplicates: two calls give a1,
    // a2, a1, a2.
    Folder::GetChildren(a, objects);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0]->id, a1);
    EXPECT_EQ(objects[3]->id, a2);
    EXPECT_EQ(objects[0]->fullName, W(m_root + "/A/a1"));

    std::vector<FolderPtr> albums;
    Folder::GetChildren(1, albums);
    ASSERT_EQ(albums.size(), 2u);
    // The root's children come back as FolderAlbum objects.
    EXPECT_TRUE(dynamic_cast<FolderAlbum*>(albums[0].get()));

    std::set<wxString> names;
    Folder::GetChildren(a, names, true);
    // In a set the second call's duplicates collapse, leaving the full paths of the three
    // descendants.
    Folder::GetChildren(a, names, true);
    EXPECT_EQ(names, (std::set<wxString>{W(m_root + "/A/a1"), W(m_root + "/A/a2"), W(m_root + "/A/a1/a11")}));
}

TEST_F(FolderModel, GetTreeCollectsTheSubtreeAndItsFiles)
{
    const std::string albumPath = Dir("A");
    const int64_t a = AddAlbum(albumPath);
    const int64_t a1 = AddSub(Dir("A/a1"), a);
    const int64_t a11 = AddSub(Dir("A/a1/a11"), a1);
    const int64_t empty = AddSub(Dir("A/empty"), a);
    const int64_t f1 = AddFile(File(albumPath + "/1.jpg"), a);
    const int64_t f2 = AddFile(File(albumPath + "/a1/a11/2.jpg"), a11);
    const int64_t other = AddAlbum(Dir("B"));
    AddFile(File(m_root + "/B/3.jpg"), other);

    {
        TempTable folders, files;
        // The folders table gets a and each descendant, empty included. The files table gets only
        // those folders' files, so B's 3.jpg is left out.
        Folder::GetTree(a, folders.GetName(), files.GetName());
        std::vector<int64_t> fo = GetFileIds(folders.GetName());
        std::vector<int64_t> fi = GetFileIds(files.GetName());
        std::sort(fo.begin(), fo.end());
        std::sort(fi.begin(), fi.end());
        EXPECT_EQ(fo, (std::vector<int64_t>{a, a1, a11, empty}));
        EXPECT_EQ(fi, (std::vector<int64_t>{f1, f2}));
    }
    {
        TempTable folders, files;
        // For a leaf, the folders table holds just the folder itself, and there are no files.
        Folder::GetTree(empty, folders.GetName(), files.GetName());
        EXPECT_EQ(GetFileIds(folders.GetName()), std::vector<int64_t>{empty});
        EXPECT_TRUE(GetFileIds(files.GetName()).empty());
    }
}
