// The preferences dialog shown for real and driven through its controls: what
// each page stores on OK, that Cancel stores nothing, and the values that the
// readers of the settings then see.
#include "PrefTestUtil.h"
#include "../metadata/MetadataTestUtil.h"

#include <catalog/Events.h>
#include <catalog/Extensions.h>
#include <catalog/Settings.h>
#include <metadata/ConfigSegment.h>
#include <metadata/PropertyValue.h>
#include <query/StatsField.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <memory>

using namespace pref_test;

namespace {

const char* const kExts = "/preferences/extensions/exts";
const char* const kChanged = "/preferences/extensions/changed";

// Fixture: each test gets a shown owner frame that Run opens the dialog under, and the frame is
// destroyed after the test.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(0, 0), wxSize(400, 300));
        frame->Show();
    }
    // Destroy rather than delete, as wx top-level windows are removed through pending deletion in
    // the event loop.
    void TearDown() override { frame->Destroy(); }

    // OK is the default, so a script's edits are stored unless a test passes wxID_CANCEL; the
    // result says whether the dialog was shown, and every test asserts it.
    bool Run(const Script& script, int button = wxID_OK) { return RunPreferences(frame, script, button); }

    // Checks presence rather than value, which tells a key never written apart from one written
    // with its default.
    static bool Stored(const wxString& key)
    {
        ConfigAccess config;
        return config->HasEntry(key);
    }
    // Seeds a stored value before the dialog opens, so the dialog starts from it.
    static void Store(const wxString& key, const wxString& value) { WriteConfigString(key, value); }

    wxFrame* frame = nullptr;
};

// Builds the expected item lists from UTF-8 literals, keeping their order and any repeats.
std::vector<wxString> Texts(std::initializer_list<const char*> texts)
{
    std::vector<wxString> out;
    for (const char* t : texts)
        out.push_back(wxString::FromUTF8(t));
    return out;
}

// The selected radio's label, empty when none is.
wxString SelectedLabel(const std::vector<wxRadioButton*>& radios)
{
    for (wxRadioButton* r : radios)
        if (r->GetValue())
            return r->GetLabel();
    return wxString();
}

// Value Range is followed by its seven range pages, File Size through Focal Length 35mm, which
// gives the eleven titles in book order.
TEST_F(PreferencesTest, TheBookHoldsThePagesWithTheValueRangesBelowTheirNode)
{
    std::vector<wxString> titles;
    // The titles are copied into the test's vector so they can be checked after the dialog has
    // closed.
    ASSERT_TRUE(Run([&](Shown& shown) { titles = shown.PageTitles(); }, wxID_CANCEL));
    EXPECT_EQ(titles, Texts({"General", "View", "File Types", "Value Range", "File Size", "Aperture", "ISO",
                             "Shutter Speed", "Exposure Compensation", "Focal Length", "Focal Length 35mm"}));
}

// First run edits General, File Types and ISO, then cancels; the second run changes nothing and
// presses OK, which must still write every key.
TEST_F(PreferencesTest, OkWithoutChangesWritesEverySettingAndCancelWritesNone)
{
    ASSERT_TRUE(Run([&](Shown& shown) {
        // Changes that Cancel discards, on every kind of page.
        Choose(Radio(shown.Page("General"), "Slash        '/'"));
        Press(shown.Page("File Types"), ID_PREF_DEFAULT);
        wxWindow* iso = shown.Page("ISO");
        // Only "100" is selected, so Delete removes just that ISO value.
        SelectItems(List(iso), Texts({"100"}));
        Press(iso, ID_PREF_DELETE);
    }, wxID_CANCEL));
    // After Cancel each key must be absent; streaming the key names the one that failed.
    for (const char* key : {KEY_KEYWORD_DELIMITER, KEY_EXPORT_DELIMITER, KEY_PICASA_ENABLE, KEY_DATETIME_FORMAT, kExts,
                            kChanged, "/preferences/segments/Iso/count"})
        EXPECT_FALSE(Stored(key)) << key;

    ASSERT_TRUE(Run([](Shown&) {}));
    // The "x" fallback matches no expected value, so each check also proves that the key was
    // written.
    EXPECT_EQ(ReadConfigString(KEY_KEYWORD_DELIMITER, "x"), ":");
    EXPECT_EQ(ReadConfigString(KEY_EXPORT_DELIMITER, "x"), "|");
    EXPECT_TRUE(Stored(KEY_PICASA_ENABLE));
    EXPECT_TRUE(ReadConfigBool(KEY_PICASA_ENABLE, false));
    EXPECT_EQ(ReadConfigString(KEY_DATETIME_FORMAT, "x"), DEFAULT_DATETIME_FORMAT);
    // The built-in list once sorted, its repeated "*.RAW" once.
    wxString builtIn = DEFAULT_EXTENSIONS;
    // The built-in list holds "*.RAW" twice in a row and the stored list holds it once, so the
    // expectation drops the repeat: "*.RAW;*.RAW;" becomes "*.RAW;".
    builtIn.Replace("*.RAW;*.RAW;", "*.RAW;");
    EXPECT_EQ(ReadConfigString(kExts, "x"), builtIn);
    EXPECT_TRUE(ReadConfigBool(kChanged, false));
    // One count key per range page, under /preferences/segments/<name>/count.
    for (const char* name : {"FileSize", "Aperture", "Iso", "ShutterSpeed", "ExpoComp", "FocalLength",
                             "FocalLength35efl"})
        EXPECT_TRUE(Stored(wxString("/preferences/segments/") + name + "/count")) << name;
    // The built-in ISO set stores eight values, the same number the ISO page shows after Default.
    EXPECT_EQ(ReadConfigLong("/preferences/segments/Iso/count", 0), 8);
}

// After OK the keyword reader keeps the first character of the Other text and gives ':' when that
// character is ',' or the text is empty; the export reader keeps the whole text and gives '|' only
// when it is empty.
TEST_F(PreferencesTest, TheOtherDelimitersAreCutOrKeptAsEachReaderNeeds)
{
    struct Case {
        const char* keywordOther;
        const char* keywordStored;
        const char* exportOther;
        const char* exportStored;
    };
    const Case cases[] = {
        {"ab", "a", " ; ", " ; "}, {",", ":", ",", ","}, {",x", ":", ",x", ",x"},
        {"", ":", "", "|"},        {" ", " ", "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.keywordOther << "' '" << c.exportOther << "'");
        ASSERT_TRUE(Run([&](Shown& shown) {
            wxWindow* page = shown.Page("General");
            // "Other" appears in both groups: index 0 is the keyword group's and index 1 the
            // export group's, matching the Text indices.
            Choose(Radio(page, "Other", 0));
            Type(Text(page, 0), c.keywordOther);
            Choose(Radio(page, "Other", 1));
            Type(Text(page, 1), c.exportOther);
        }));
        // Read through the getters rather than the raw keys, so the test checks what the readers
        // of the settings see.
        EXPECT_EQ(GetKeywordDelimiter(), c.keywordStored);
        EXPECT_EQ(GetExportDelimiter(), c.exportStored);
    }
}

// A stored "-" matches no fixed keyword choice, so Other is selected with "-" in its text; the
// stored tab matches the Tab choice, so the export Other text stays empty.
TEST_F(PreferencesTest, GeneralShowsTheStoredChoicesAndDefaultResetsThem)
{
    Store(KEY_KEYWORD_DELIMITER, "-");
    Store(KEY_EXPORT_DELIMITER, "\t");
    WriteConfigBool(KEY_PICASA_ENABLE, false);
    ASSERT_TRUE(Run([&](Shown& shown) {
        wxWindow* page = shown.Page("General");
        std::vector<wxRadioButton*> radios = Radios(page);
        // Creation order puts the seven keyword radios first and the eight export radios after
        // them, which the two slices below rely on.
        ASSERT_EQ(radios.size(), 7u + 8u) << "six keyword choices and Other, seven export choices and Other";
        const std::vector<wxRadioButton*> keyword(radios.begin(), radios.begin() + 7);
        const std::vector<wxRadioButton*> exports(radios.begin() + 7, radios.end());
        EXPECT_EQ(SelectedLabel(keyword), "Other");
        EXPECT_EQ(Text(page, 0)->GetValue(), "-");
        EXPECT_EQ(SelectedLabel(exports), "Tab             ");
        EXPECT_EQ(Text(page, 1)->GetValue(), "");
        // The Other texts are enabled only while their Other is chosen.
        page->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_TRUE(Text(page, 0)->IsEnabled());
        EXPECT_FALSE(Text(page, 1)->IsEnabled());
        // The sixth export choice is Comma; there are only six keyword choices before Other.
        EXPECT_EQ(exports[5]->GetLabel(), "Comma        ','");

        Press(page, ID_PREF_DEFAULT);
        EXPECT_EQ(SelectedLabel(keyword), "Colon        ':'");
        EXPECT_EQ(SelectedLabel(exports), "Vertical bar '|'");
        EXPECT_EQ(Text(page, 0)->GetValue(), "-") << "Default leaves the Other texts";
        page->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_FALSE(Text(page, 0)->IsEnabled());
        // Both groups hold Semicolon, so index 1 picks the export one; Backslash is taken from the
        // keyword group.
        Choose(Radio(page, "Backslash    '\\'", 0));
        Choose(Radio(page, "Semicolon    ';'", 1));
    }));
    EXPECT_EQ(GetKeywordDelimiter(), "\\");
    EXPECT_EQ(GetExportDelimiter(), ";");
    // Stored false before the dialog opened and true after an OK whose script never touches it.
    EXPECT_TRUE(ReadConfigBool(KEY_PICASA_ENABLE, false));
}

TEST_F(PreferencesTest, TheChosenDateFormatShowsTheNextDate)
{
    // "%Y" is none of the three formats, so the first radio is selected and OK writes "%c".
    Store(KEY_DATETIME_FORMAT, "%Y");
    wxDateTime now;
    ASSERT_TRUE(Run([&](Shown& shown) {
        const std::vector<wxRadioButton*> radios = Radios(shown.Page("View"));
        ASSERT_EQ(radios.size(), 3u);
        EXPECT_TRUE(radios[0]->GetValue()) << "a stored format of none of the three chooses %c";
        // The time is read after the labels were built, so only the date part is compared: a
        // two-digit year, month and day with their separators and a trailing space make nine
        // characters.
        now = wxDateTime::Now();
        // Each label is the present moment in its format (within the test's seconds).
        EXPECT_EQ(radios[2]->GetLabel().Left(9), now.Format("%y-%m-%d "));
    }));
    EXPECT_EQ(ReadConfigString(KEY_DATETIME_FORMAT, "x"), "%c");

    ASSERT_TRUE(Run([&](Shown& shown) { Choose(Radios(shown.Page("View"))[1]); }));
    // The second radio stores "%x %a %X".
    EXPECT_EQ(ReadConfigString(KEY_DATETIME_FORMAT, "x"), "%x %a %X");
    PropertyValueDateTime date;
    // An EXIF date parsed after the change is displayed in the newly stored format, not in the
    // default one.
    ASSERT_TRUE(date.ParseExif("2024:03:05 14:07:09"));
    EXPECT_EQ(date.displayText, date.dateTime.Format("%x %a %X"));
    EXPECT_NE(date.displayText, date.dateTime.Format(DEFAULT_DATETIME_FORMAT));
}

TEST_F(PreferencesTest, FileTypesAddTrimsAndUpperCasesDeleteAndDefaultEditTheList)
{
    // The ";;" yields an empty pattern and the trailing ';' yields none, so the list holds three
    // items, the empty one first.
    Store(kExts, "*.JPG;;*.PNG;");
    ASSERT_TRUE(Run([&](Shown& shown) {
        wxWindow* page = shown.Page("File Types");
        wxListCtrl* list = List(page);
        EXPECT_EQ(Items(list), Texts({"", "*.JPG", "*.PNG"})) << "two adjacent ';' give an empty pattern";
        // With nothing selected and an empty field both buttons are disabled; a field of spaces
        // keeps Add disabled.
        EXPECT_FALSE(Enabled(page, ID_PREF_DELETE));
        EXPECT_FALSE(Enabled(page, ID_PREF_ADD));
        Type(Text(page), "   ");
        EXPECT_FALSE(Enabled(page, ID_PREF_ADD));
        // Add trims and upper-cases, so "  *.heic " is listed as "*.HEIC" while the field keeps
        // the typed text.
        Type(Text(page), "  *.heic ");
        EXPECT_TRUE(Press(page, ID_PREF_ADD));
        EXPECT_EQ(Text(page)->GetValue(), "  *.heic ") << "the text stays";
        // "*.jpg" upper-cases to "*.JPG", which is already listed, so no second entry appears.
        Type(Text(page), "*.jpg");
        EXPECT_TRUE(Press(page, ID_PREF_ADD));
        EXPECT_EQ(Items(list), Texts({"", "*.HEIC", "*.JPG", "*.PNG"}));
        SelectItems(list, Texts({"", "*.PNG"}));
        EXPECT_TRUE(Press(page, ID_PREF_DELETE));
        EXPECT_EQ(Items(list), Texts({"*.HEIC", "*.JPG"}));
    }));
    // The list is stored joined by ';', without a trailing separator at its end.
    EXPECT_EQ(ReadConfigString(kExts, "x"), "*.HEIC;*.JPG");
    EXPECT_TRUE(ReadConfigBool(kChanged, false));
    // The reader matches "heic" against the stored "*.HEIC", and "png" is gone.
    EXPECT_TRUE(IsSupportedExtension("heic"));
    EXPECT_FALSE(IsSupportedExtension("png"));

    ASSERT_TRUE(Run([&](Shown& shown) {
        wxWindow* page = shown.Page("File Types");
        Press(page, ID_PREF_DEFAULT);
        EXPECT_EQ(List(page)->GetItemCount(), 43);
        SelectItems(List(page), Items(List(page)));
        Press(page, ID_PREF_DELETE);
        EXPECT_EQ(List(page)->GetItemCount(), 0);
    }));
    // Deleting every pattern stores an empty string, so the key exists and no extension is
    // supported, not even the built-in "jpg".
    EXPECT_TRUE(Stored(kExts));
    EXPECT_EQ(ReadConfigString(kExts, "x"), "") << "an empty list, not the built-in one";
    EXPECT_FALSE(IsSupportedExtension("jpg"));
}

// Each range page enables Add only for text in its own notation: sizes with units, signed integers
// with surrounding spaces for ISO, fractions for shutter speed and exposure compensation, and no
// units for focal lengths.
TEST_F(PreferencesTest, ValueRangeAddIsEnabledOnlyForTheirOwnForm)
{
    struct Case {
        const char* page;
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"File Size", "1.5 mb", true}, {"File Size", "3 TB", false}, {"File Size", "", false},
        {"Aperture", "5.6", true},     {"Aperture", "5mm", false},   {"Aperture", "-2", false},
        {"ISO", " -25 ", true},        {"ISO", "1/2", false},        {"ISO", "- 25", false},
        {"Shutter Speed", "1 / 3", true}, {"Shutter Speed", "1.", false},
        {"Exposure Compensation", "-0.7", true}, {"Exposure Compensation", "-1/3", true},
        {"Focal Length", "24", true},  {"Focal Length 35mm", "24mm", false},
    };
    ASSERT_TRUE(Run([&](Shown& shown) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.page << " '" << c.text << "'");
            wxWindow* page = shown.Page(c.page);
            Type(Text(page), c.text);
            EXPECT_EQ(Enabled(page, ID_PREF_ADD), c.valid);
            // Typing selects nothing in the list, so Delete stays disabled.
            EXPECT_FALSE(Enabled(page, ID_PREF_DELETE)) << "nothing selected";
        }
    }, wxID_CANCEL));
}

TEST_F(PreferencesTest, ValueRangeAddSortsInDeleteRemovesTheChosenValuesDefaultRestores)
{
    ASSERT_TRUE(Run([&](Shown& shown) {
        wxWindow* speed = shown.Page("Shutter Speed");
        // "0.5" goes in at its place by value and is shown as "1/2".
        Type(Text(speed), "0.5");
        EXPECT_TRUE(Press(speed, ID_PREF_ADD));
        const std::vector<wxString> withHalf = Items(List(speed));
        EXPECT_EQ(withHalf, Texts({"1/4000", "1/1000", "1/250", "1/60", "1/15", "1/4", "1/2", "1", "4", "15"}));
        // "1/2" equals the listed 0.5, so Add succeeds but the list is unchanged: duplicates are
        // judged by value, not by text.
        Type(Text(speed), "1/2");
        EXPECT_TRUE(Press(speed, ID_PREF_ADD));
        EXPECT_EQ(Items(List(speed)), withHalf) << "the same value in another notation";

        // A size that shows rounded still goes by its place in the list.
        wxWindow* size = shown.Page("File Size");
        // 10000001 bytes is just under 10MB (10485760 bytes), so it sorts at index 3, between 5MB
        // and 10MB, in a list of six.
        Type(Text(size), "10000001");
        EXPECT_TRUE(Press(size, ID_PREF_ADD));
        ASSERT_EQ(List(size)->GetItemCount(), 6);
        const wxString rounded = List(size)->GetItemText(3);
        ValueFileSize parsedBack;
        parsedBack.FromStr(rounded);
        EXPECT_NE(parsedBack.ToVal(), 10000001u) << rounded << " does not parse back to the value";
        SelectItems(List(size), {rounded, "5MB", "20MB"});
        EXPECT_TRUE(Press(size, ID_PREF_DELETE));
        EXPECT_EQ(Items(List(size)), Texts({"1MB", "2MB", "10MB"}));
    }));
    // Three sizes remain, and loading them gives 10 × 1048576 bytes as the largest.
    EXPECT_EQ(ReadConfigLong("/preferences/segments/FileSize/count", 0), 3);
    ConfigSegmentFileSize sizes;
    sizes.Load();
    ASSERT_EQ(sizes.values.size(), 3u);
    EXPECT_EQ(sizes.values.rbegin()->ToVal(), 10u * 1048576u);
    ConfigSegmentShutterSpeed speeds;
    speeds.Load();
    // Ten shutter speeds are stored: the nine built-in ones plus the added 1/2.
    EXPECT_EQ(speeds.values.size(), 10u);

    // Every value deleted: "count" 0, and the next load has the built-in set again.
    ASSERT_TRUE(Run([&](Shown& shown) {
        wxWindow* size = shown.Page("File Size");
        EXPECT_EQ(Items(List(size)), Texts({"1MB", "2MB", "10MB"}));
        SelectItems(List(size), Items(List(size)));
        Press(size, ID_PREF_DELETE);
        EXPECT_EQ(List(size)->GetItemCount(), 0);
        wxWindow* speed = shown.Page("Shutter Speed");
        EXPECT_TRUE(Press(speed, ID_PREF_DEFAULT));
        EXPECT_EQ(List(speed)->GetItemCount(), 9);
    }));
    // The -1 fallback shows that a count of 0 was written, not left missing.
    EXPECT_EQ(ReadConfigLong("/preferences/segments/FileSize/count", -1), 0);
    EXPECT_EQ(ReadConfigLong("/preferences/segments/ShutterSpeed/count", -1), 9);
    // With a count of 0 the statistics use the five built-in sizes, which give six ranges here.
    EXPECT_EQ(StatsFieldFileSize::BuildSegments().size(), 6u) << "the statistics' ranges of the built-in set";
    ASSERT_TRUE(Run([&](Shown& shown) {
        // Reopened, the page shows the five built-in sizes although a count of 0 is stored.
        EXPECT_EQ(Items(List(shown.Page("File Size"))), Texts({"1MB", "2MB", "5MB", "10MB", "20MB"}));
    }, wxID_CANCEL));
}

TEST_F(PreferencesTest, DefaultThenCancelLeavesTheStoredRanges)
{
    // One stored ISO value, so Default visibly changes the list to the eight built-in values.
    WriteConfigLong("/preferences/segments/Iso/count", 1);
    WriteConfigString("/preferences/segments/Iso/value0", "320");
    ASSERT_TRUE(Run([&](Shown& shown) {
        wxWindow* iso = shown.Page("ISO");
        EXPECT_EQ(Items(List(iso)), Texts({"320"}));
        Press(iso, ID_PREF_DEFAULT);
        EXPECT_EQ(List(iso)->GetItemCount(), 8);
    }, wxID_CANCEL));
    ConfigSegmentIso iso;
    iso.Load();
    ASSERT_EQ(iso.values.size(), 1u);
    // Cancel after Default keeps the single stored value of 320.
    EXPECT_EQ(iso.values.begin()->ToVal(), 320);
}

}  // namespace
