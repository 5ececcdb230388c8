// Value ranges: defaults, the stored layout under "/preferences/segments/",
// and boundaries travelling through their display texts.
#include <catalog/Settings.h>
#include <metadata/ConfigSegment.h>

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <vector>

// Lets gtest print wxString values as quoted UTF-8 in failure messages.
inline void PrintTo(const wxString& s, std::ostream* os) { *os << '"' << s.utf8_str() << '"'; }

namespace {

// Display texts of a segment's values in the container's iteration order, which the tests expect
// to be ascending by value.
template <class C>
std::vector<wxString> Texts(const C& segment)
{
    std::vector<wxString> out;
    for (const auto& v : segment.values)
        out.push_back(v.ToStr());
    return out;
}

// Loads a fresh segment of type C from the settings and returns its texts.
template <class C>
std::vector<wxString> Loaded()
{
    C c;
    c.Load();
    return Texts(c);
}

// Writes a count and indexed value entries straight into the settings layout, so tests can store
// gaps, duplicates and counts that disagree with the entries.
void Store(const wxString& name, long count, const std::vector<std::pair<long, wxString>>& entries)
{
    const wxString key = "/preferences/segments/" + name;
    WriteConfigLong(key + "/count", count);
    for (const auto& e : entries)
        WriteConfigString(key + wxString::Format("/value%ld", e.first), e.second);
}

using Texts_ = std::vector<wxString>;

}  // namespace

TEST(ConfigSegment, WithoutSettingsEveryRangeLoadsItsDefaultsInValueOrder)
{
    EXPECT_EQ(Loaded<ConfigSegmentShutterSpeed>(),
              (Texts_{"1/4000", "1/1000", "1/250", "1/60", "1/15", "1/4", "1", "4", "15"}));
    EXPECT_EQ(Loaded<ConfigSegmentFileSize>(), (Texts_{"1MB", "2MB", "5MB", "10MB", "20MB"}));
    EXPECT_EQ(Loaded<ConfigSegmentAperture>(), (Texts_{"2.0", "4.0", "8.0", "16.0", "32.0"}));
    EXPECT_EQ(Loaded<ConfigSegmentIso>(), (Texts_{"100", "200", "400", "800", "1600", "3200", "6400", "12800"}));
    EXPECT_EQ(Loaded<ConfigSegmentExpoComp>(), (Texts_{"-3", "-2", "-1", "-1/2", "0", "1/2", "1", "2", "3"}));
    EXPECT_EQ(Loaded<ConfigSegmentFocalLength>(), (Texts_{"5.0", "15.0", "45.0", "100.0", "200.0", "500.0"}));
    EXPECT_EQ(Loaded<ConfigSegmentFocalLength35efl>(), Loaded<ConfigSegmentFocalLength>());

    const std::pair<wxString, wxString> keys[] = {
        {ConfigSegmentFileSize().GetKey(), "FileSize"},       {ConfigSegmentAperture().GetKey(), "Aperture"},
        {ConfigSegmentShutterSpeed().GetKey(), "ShutterSpeed"}, {ConfigSegmentIso().GetKey(), "Iso"},
        {ConfigSegmentExpoComp().GetKey(), "ExpoComp"},       {ConfigSegmentFocalLength().GetKey(), "FocalLength"},
        {ConfigSegmentFocalLength35efl().GetKey(), "FocalLength35efl"}};
    for (const auto& k : keys)
        EXPECT_EQ(k.first, "/preferences/segments/" + k.second);

    // The defaults hold the numbers, not just their texts.
    ConfigSegmentShutterSpeed speed;
    // The fifth default, 1/15, is compared as the number 1.0/15 rather than as text.
    EXPECT_DOUBLE_EQ(std::next(speed.GetDefault().begin(), 4)->value, 1.0 / 15);
}

TEST(ConfigSegment, SaveWritesTheCountAndTheDisplayTexts)
{
    ConfigSegmentFileSize sizes;
    sizes.Load();
    sizes.Save();
    EXPECT_EQ(ReadConfigLong("/preferences/segments/FileSize/count", -1), 5);
    const char* expected[] = {"1MB", "2MB", "5MB", "10MB", "20MB"};
    for (long i = 0; i < 5; ++i)
        EXPECT_EQ(ReadConfigString(wxString::Format("/preferences/segments/FileSize/value%ld", i), "?"),
                  expected[i]);

    // A shorter list leaves the old tail, which Load ignores.
    ConfigSegmentFileSize shorter;
    // Keeps only the first and last values, 1MB and 20MB.
    shorter.values = {*sizes.values.begin(), *sizes.values.rbegin()};
    shorter.Save();
    EXPECT_EQ(ReadConfigLong("/preferences/segments/FileSize/count", -1), 2);
    // value4 from the earlier save survives, and the count of 2 makes Load read only value0 and
    // value1.
    EXPECT_EQ(ReadConfigString("/preferences/segments/FileSize/value4", "?"), "20MB");
    EXPECT_EQ(Loaded<ConfigSegmentFileSize>(), (Texts_{"1MB", "20MB"}));

    // An empty list saves count 0 and loads the defaults again.
    ConfigSegmentFileSize empty;
    empty.Save();
    EXPECT_EQ(ReadConfigLong("/preferences/segments/FileSize/count", -1), 0);
    EXPECT_EQ(Loaded<ConfigSegmentFileSize>().size(), 5u);
}

TEST(ConfigSegment, StoredListsAreParsedWithTheValueClass)
{
    Store("FileSize", 3, {{0, "20MB"}, {1, "1MB"}, {2, "20MB"}});
    // The duplicate 20MB collapses, and the list comes back sorted.
    EXPECT_EQ(Loaded<ConfigSegmentFileSize>(), (Texts_{"1MB", "20MB"}));

    Store("FileSize", 2, {{0, "1MB"}});
    {
        ConfigAccess config;
        config->DeleteEntry("/preferences/segments/FileSize/value1");
        config.MarkWritten();
    }
    // value1 is counted but missing, and it still yields an entry shown as 0B, sorted before 1MB.
    EXPECT_EQ(Loaded<ConfigSegmentFileSize>(), (Texts_{"0B", "1MB"}));

    Store("Iso", 1, {{0, "1e3"}});
    // The text 1e3 loads as 1, not 1000.
    EXPECT_EQ(Loaded<ConfigSegmentIso>(), (Texts_{"1"}));

    Store("Iso", -2, {{0, "50"}});
    // A negative count falls back to the eight defaults.
    EXPECT_EQ(Loaded<ConfigSegmentIso>().size(), 8u);

    // Halves in either notation are one boundary.
    Store("ExpoComp", 3, {{0, "0.5"}, {1, "1/2"}, {2, "-1/3"}});
    // 0.5 and 1/2 merge into one boundary, leaving -1/3 and 1/2.
    EXPECT_EQ(Loaded<ConfigSegmentExpoComp>(), (Texts_{"-1/3", "1/2"}));
}

TEST(ConfigSegment, ApertureBoundariesSurviveASaveAndCanBeFoundByTheirText)
{
    ConfigSegmentAperture apertures;
    for (const char* t : {"2.8", "5.6", "1.4"}) {
        ValueAperture v;
        v.FromStr(t);
        apertures.values.insert(v);
    }
    apertures.Save();
    ConfigSegmentAperture back;
    back.Load();
    // Inserted as 2.8, 5.6 and 1.4, the boundaries come back sorted by value after a save and a
    // load.
    EXPECT_EQ(Texts(back), (Texts_{"1.4", "2.8", "5.6"}));
    // The settings page deletes a boundary by parsing its shown text.
    ValueAperture shown;
    shown.FromStr("2.8");
    // A value parsed from the text 2.8 compares equal to the stored boundary, so erase removes
    // exactly one entry.
    EXPECT_EQ(back.values.erase(shown), 1u);
    EXPECT_EQ(Texts(back), (Texts_{"1.4", "5.6"}));
}
