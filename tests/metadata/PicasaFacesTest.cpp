// Picasa face import: contacts file and per-folder ".picasa.ini", the cache,
// the on/off switch and the merge into keywords.
#include "MetadataTestUtil.h"

#include <catalog/Paths.h>
#include <catalog/Settings.h>
#include <metadata/PicasaFaces.h>
#include <metadata/PropertyFields.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using testing_support::LogCapture;
using testing_support::WriteFile;

namespace {

using metadata_test::U;

using Names = std::set<wxString>;

// The contacts cover the reader's cases. The name attribute is used rather than display, and a
// "person" element counts as well. d4 appears twice and the later name is kept. The entries with
// an empty or missing id are dropped, so the read logs 5 faces: a1, b2, c3, d4 and e5.
const char* const kContacts =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<contacts>\n"
    " <contact id=\"a1\" name=\"Ann Smith\" display=\"Ann\"/>\n"
    " <contact id=\"b2\" name=\"Bob\"/>\n"
    " <person id=\"c3\" name=\"Smith, Carl\"/>\n"
    " <contact id=\"d4\" name=\"Old name\"/>\n"
    " <contact id=\"d4\" name=\"Dora\"/>\n"
    " <contact id=\"e5\" name=\"Zo\xc3\xab\"/>\n"
    " <contact id=\"\" name=\"Nobody\"/>\n"
    " <contact name=\"No id\"/>\n"
    "</contacts>\n";

// Four sections, so the read logs faces of 4 files. Section names are trimmed of blanks, and CRLF
// endings are accepted. In IMG_0001 the empty entry between ";;" and the unknown id zz add no
// name, so only a1 and b2 remain. Ids padded with blanks, such as " c3 ", are trimmed too.
const char* const kIni =
    "faces=rect64(0),a1\n"  // before any section: ignored
    "[ IMG_0001.JPG ]\r\n"
    "faces=rect64(3f845bcb59418507),a1;rect64(9eb15e89b6b584c1),b2;;rect64(1),zz\r\n"
    "backuphash=1234\n"
    "[img_0002.jpg]\n"
    "faces=rect64(1),a1\n"
    "  faces=rect64(2),d4  \n"
    "[IMG_0003.JPG]\n"
    "faces=rect64(1), c3 ;rect64(2),e5\n"
    "[IMG_0004.JPG]\n"
    "faces=rect64(1),unknown\n";

// Each test gets its own photo folder, and the contacts folder is made under the XDG data home
// that GetContactsPath also uses.
class MetaModelPicasa : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must match the path PicasaFaces reads, as ContactPathIsUnderTheXdgDataFolder checks.
        contactsDir = ToUtf8(GetXdgDataHome()) + "/Google/Picasa2/contacts";
        // Made through the shell so missing parent folders are created too; the path is
        // single-quoted for the shell.
        ASSERT_EQ(std::system(("mkdir -p '" + contactsDir + "'").c_str()), 0);
        folder = testing_support::MakeTempDir("photos");
        ini = folder + "/.picasa.ini";
    }
    // Dropping the shared instance makes the next Instance() start with an empty cache and read
    // the enable switch again, so no test sees another test's cached files.
    void TearDown() override { PicasaFaces::Delete(); }

    void WriteContacts(const std::string& xml) { WriteFile(contactsDir + "/contacts.xml", xml); }
    wxFileName Photo(const char* name) const { return wxFileName(U(folder.c_str()), U(name)); }
    // Every call goes through the one shared instance, so repeated questions within a test are
    // answered from its cache.
    Names Faces(const char* name) { return PicasaFaces::Instance()->GetFaces(Photo(name)); }

    std::string contactsDir, folder, ini;
};

// The cache decides whether to re-read by the ini's modification time, so tests set that time
// explicitly instead of relying on the clock. A failing ASSERT_EQ here returns only from this
// helper.
void SetMTime(const std::string& path, time_t t)
{
    struct utimbuf times = {t, t};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// Counts the opens of the files while alive.
class OpenWatch {
public:
    // Non-blocking, so Opens() reads just what is queued and returns instead of waiting. A path
    // that does not exist gets no watch, because inotify_add_watch fails on it.
    explicit OpenWatch(const std::vector<std::string>& paths) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const auto& p : paths)
            inotify_add_watch(m_fd, p.c_str(), IN_OPEN);
    }
    // Closing the descriptor drops all its watches.
    ~OpenWatch() { close(m_fd); }
    // Drains the queue, so a second call counts only the opens since the first.
    int Opens()
    {
        // Aligned so the casts below read a proper inotify_event header.
        alignas(inotify_event) char buf[4096];
        int n = 0;
        ssize_t len;
        // Each event is a header followed by len bytes of name. Once the queue is empty, read
        // fails with EAGAIN, which ends the loop.
        while ((len = read(m_fd, buf, sizeof buf)) > 0)
            for (char* p = buf; p < buf + len; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN)
                    ++n;
        return n;
    }

private:
    int m_fd;
};

}  // namespace

TEST_F(MetaModelPicasa, ContactPathIsUnderTheXdgDataFolder)
{
    EXPECT_EQ(ToUtf8(PicasaFaces::GetContactsPath()), contactsDir + "/contacts.xml");
}

// Both files are parsed on the first question. The later questions come from the cache, as the
// final count of one shows.
TEST_F(MetaModelPicasa, NamesOfAPhotoFromBothFiles)
{
    WriteContacts(kContacts);
    WriteFile(ini, kIni);
    LogCapture log;
    EXPECT_EQ(Faces("IMG_0001.JPG"), (Names{"Ann Smith", "Bob"}));
    EXPECT_EQ(log.Count("Read 5 faces from"), 1);
    EXPECT_EQ(log.Count("Read faces of 4 files from"), 1);
    // Section names are case-sensitive file names.
    EXPECT_EQ(Faces("img_0001.jpg"), Names{});
    // A second faces line replaces the first; a later contact id wins.
    EXPECT_EQ(Faces("img_0002.jpg"), Names{"Dora"});
    // The blanks around " c3 " do not stop the lookup, and the UTF-8 name comes back intact.
    EXPECT_EQ(Faces("IMG_0003.JPG"), (Names{"Smith, Carl", U("Zo\xc3\xab")}));
    // An id missing from the contacts gives no name, and a photo without a section gives none
    // either.
    EXPECT_EQ(Faces("IMG_0004.JPG"), Names{});
    EXPECT_EQ(Faces("IMG_0005.JPG"), Names{});
    // Parsed once for all those questions.
    EXPECT_EQ(log.Count("Read faces of"), 1);
}

// A read is repeated only when the ini's modification time differs from the cached one, in either
// direction.
TEST_F(MetaModelPicasa, IniChangesAreSeenAndADeletedIniIsForgotten)
{
    WriteContacts(kContacts);
    WriteFile(ini, "[a.jpg]\nfaces=r,a1\n");
    SetMTime(ini, 1600000000);
    LogCapture log;
    EXPECT_EQ(Faces("a.jpg"), Names{"Ann Smith"});

    // New content under the same time is not looked at again.
    WriteFile(ini, "[a.jpg]\nfaces=r,b2\n");
    SetMTime(ini, 1600000000);
    // Same time as before, so the cached Ann Smith is still returned though the file now says b2.
    EXPECT_EQ(Faces("a.jpg"), Names{"Ann Smith"});

    SetMTime(ini, 1600000010);
    // Ten seconds later the new content is read.
    EXPECT_EQ(Faces("a.jpg"), Names{"Bob"});

    // An older file put back counts as a change too.
    WriteFile(ini, "[a.jpg]\nfaces=r,d4\n");
    SetMTime(ini, 1500000000);
    EXPECT_EQ(Faces("a.jpg"), Names{"Dora"});
    // Three parses: for the first question, for the newer time and for the older time.
    EXPECT_EQ(log.Count("Read faces of"), 3);

    ASSERT_EQ(unlink(ini.c_str()), 0);
    EXPECT_EQ(Faces("a.jpg"), Names{});
    // With no ini, the folder read reports false.
    EXPECT_FALSE(PicasaFaces::Instance()->ReadIniFile(U(folder.c_str())));
}

TEST_F(MetaModelPicasa, DisabledImportOpensNeitherFile)
{
    WriteContacts(kContacts);
    WriteFile(ini, kIni);
    // Set before this test's first Instance(), since TearDown removed the previous one.
    WriteConfigBool(KEY_PICASA_ENABLE, false);
    LogCapture log;
    OpenWatch watch({contactsDir + "/contacts.xml", ini});
    EXPECT_EQ(Faces("IMG_0001.JPG"), Names{});
    // With the switch off, neither the contacts nor the ini is opened, and nothing about faces is
    // logged.
    EXPECT_EQ(watch.Opens(), 0);
    EXPECT_FALSE(log.Contains("faces"));

    // The switch is read only at construction: a new instance with it on reads both.
    PicasaFaces::Delete();
    WriteConfigBool(KEY_PICASA_ENABLE, true);
    EXPECT_EQ(Faces("IMG_0001.JPG"), (Names{"Ann Smith", "Bob"}));
    // At least the two watched files are opened; more opens are allowed.
    EXPECT_GE(watch.Opens(), 2);
}

TEST_F(MetaModelPicasa, MissingOrBrokenContactsGiveNoNames)
{
    WriteFile(ini, kIni);
    {
        LogCapture log;
        EXPECT_EQ(Faces("IMG_0001.JPG"), Names{});
        // The first block expects no log entry at all, not even the ini read message.
        EXPECT_TRUE(log.Entries().empty());
    }
    PicasaFaces::Delete();
    // Cut off mid-element, so the XML is not well-formed: the read warns once and yields no names.
    WriteContacts("<contacts><contact id=\"a1\" name=\"Ann\"");
    {
        LogCapture log;
        EXPECT_EQ(Faces("IMG_0001.JPG"), Names{});
        EXPECT_EQ(log.Count("Failed to read contacts", wxLOG_Warning), 1);
    }
    PicasaFaces::Delete();
    // Without a "contacts" root the file still counts as read, with no one in it.
    WriteContacts("<people><contact id=\"a1\" name=\"Ann\"/></people>");
    {
        LogCapture log;
        EXPECT_EQ(Faces("IMG_0001.JPG"), Names{});
        // A root other than "contacts" logs 0 faces, while the ini is still read.
        EXPECT_EQ(log.Count("Read 0 faces from"), 1);
        EXPECT_EQ(log.Count("Read faces of 4 files"), 1);
    }
}

TEST_F(MetaModelPicasa, IniEncodingsAreDetected)
{
    WriteContacts(kContacts);
    struct {
        std::string bytes;
        const char* photo;  // UTF-8
    } cases[] = {
        // UTF-8 with its signature
        {"\xef\xbb\xbf[Caf\xc3\xa9.jpg]\nfaces=r,a1\n", "Caf\xc3\xa9.jpg"},
        // UTF-8 without one
        {"[Caf\xc3\xa9.jpg]\nfaces=r,a1\n", "Caf\xc3\xa9.jpg"},
        // not UTF-8: Windows-1252
        {"[Caf\xe9\x80.jpg]\nfaces=r,a1\n", "Caf\xc3\xa9\xe2\x82\xac.jpg"},
        // UTF-16 little-endian with its signature
        {std::string("\xff\xfe[\0C\0a\0f\0\xe9\0.\0j\0p\0g\0]\0\n\0f\0a\0c\0e\0s\0=\0r\0,\0a\0\x31\0\n\0", 46),
         "Caf\xc3\xa9.jpg"},
    };
    // Each case moves the time 10 s further, so the cache treats every write as new.
    time_t t = 1600000000;
    for (const auto& c : cases) {
        WriteFile(ini, c.bytes);
        SetMTime(ini, t += 10);
        // Each encoding must yield a section name equal to the UTF-8 photo name.
        EXPECT_EQ(Faces(c.photo), Names{"Ann Smith"}) << c.photo;
    }
}

TEST_F(MetaModelPicasa, ReaderThreadsAskAtTheSameTime)
{
    WriteContacts(kContacts);
    // Four folders with identical ini files, so every thread should always get Ann Smith and Bob.
    std::vector<std::string> folders;
    for (int i = 0; i < 4; ++i) {
        folders.push_back(testing_support::MakeTempDir("f"));
        WriteFile(folders.back() + "/.picasa.ini", kIni);
    }
    // Created before the threads start, so they race on lookups and not on construction.
    PicasaFaces::Instance();
    // One counter per thread, so no two threads write the same element.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // (t + round) % 4 spreads the folders. In round 0, threads 0 and 4 ask folder 0
                // and threads 1 and 5 ask folder 1, so every folder is asked by two threads at
                // once, both on first reads and on cached ones.
                const wxFileName photo(U(folders[(t + round) % 4].c_str()), "IMG_0001.JPG");
                if (PicasaFaces::Instance()->GetFaces(photo) != Names{"Ann Smith", "Bob"})
                    ++wrong[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[t], 0);
}

// ---------------------------------------------------------------------------
// Faces in the keywords field

TEST_F(MetaModelPicasa, FaceNamesJoinTheKeywordsWholeAndMarkThemChanged)
{
    WriteContacts(kContacts);
    WriteFile(ini, kIni);
    auto kw = MakeProperty<PropertyKeywords>();
    TagValueMap reply;
    reply.insert({TagKey("EXIF", "XPKeywords"), "sea"});
    kw->ReadExif(Photo("IMG_0003.JPG"), reply);
    EXPECT_TRUE(kw->loaded);
    // Face names missing from the file count as a change, so the keywords must be written back.
    EXPECT_TRUE(kw->changed);
    EXPECT_EQ(static_cast<PropertyValueKeywords&>(*kw->value).keywords,
              (KeywordSet{"Smith, Carl", U("Zo\xc3\xab"), "sea"}));
    // One row per keyword; "Smith, Carl" stays one keyword despite its comma.
    EXPECT_EQ(kw->WriteDb().size(), 3u);

    // A face that differs only in case is a keyword of its own.
    auto lower = MakeProperty<PropertyKeywords>();
    TagValueMap lowerReply;
    lowerReply.insert({TagKey("IPTC", "Keywords"), metadata_test::List("ann smith|Bob")});
    lower->ReadExif(Photo("IMG_0001.JPG"), lowerReply);
    EXPECT_TRUE(lower->changed);
    // The case differs, so both "Ann Smith" and "ann smith" stay. In this order capitals sort
    // first, giving "Ann Smith,Bob,ann smith".
    EXPECT_EQ(lower->value->exifText, "Ann Smith,Bob,ann smith");

    // Names the file already holds change nothing.
    auto same = MakeProperty<PropertyKeywords>();
    TagValueMap sameReply;
    sameReply.insert({TagKey("XMP", "Subject"), metadata_test::List("Bob|Ann Smith")});
    same->ReadExif(Photo("IMG_0001.JPG"), sameReply);
    EXPECT_TRUE(same->loaded);
    // Both face names are already in the list, so nothing changes.
    EXPECT_FALSE(same->changed);

    // Faces alone load the field.
    auto facesOnly = MakeProperty<PropertyKeywords>();
    // No tags at all, yet the faces of img_0002.jpg load the field and mark it changed.
    facesOnly->ReadExif(Photo("img_0002.jpg"), TagValueMap());
    EXPECT_TRUE(facesOnly->loaded && facesOnly->changed);
    EXPECT_EQ(facesOnly->value->exifText, "Dora");
}
