// Date edits over the selection: shifts on the local calendar (month ends,
// daylight-saving changes), fixed dates, files without a date, and the
// pending changes of every part of the date.
#include "EditingTestUtil.h"

#include <editing/SelectionEdits.h>
#include <metadata/PropertyFields.h>

#include <gtest/gtest.h>

using namespace editing_test;

namespace {

// Main type ids of the two dates. Each date takes its main id and the seven ids after it, so Taken
// spans 5 to 12 and Modified spans 13 to 20.
constexpr int kTaken = 5;
constexpr int kModified = 13;

class DateEditTest : public EditingTest {
protected:
    // The zone rule is set before the base setup runs, so it is in force for everything the
    // fixture prepares.
    void SetUp() override
    {
        // Central European time with its daylight-saving rule (no tz database needed).
        metadata_test::SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
        EditingTest::SetUp();
    }
    // Expected change marks for one date: the main id plus the seven part ids, so eight (file,
    // type) pairs; mainId 5 gives 5 to 12.
    static ChangePairs DatePairs(int64_t id, int mainId)
    {
        ChangePairs pairs;
        for (int t = mainId; t < mainId + 8; ++t)
            pairs.emplace(id, t);
        return pairs;
    }
    // Every shift and set below goes through this factory for Time Taken.
    const PropertyFactory taken = FactoryOf<PropertyDateTimeOriginal>();
};

}  // namespace

// Days move the date on the local calendar and keep the wall-clock time; hours, minutes and
// seconds are then added as exact elapsed time. So 01:30 plus one hour on the day of the spring
// change gives 03:30, since the clocks jump from 02:00 to 03:00.
TEST_F(DateEditTest, AShiftMovesTheLocalCalendarThenAddsTheExactDuration)
{
    struct Case {
        const char* name;
        int from[6];
        int days;
        bool forward;
        int hms[3];
        const char* result;
    };
    const Case cases[] = {
        {"leap day and midnight", {2012, 2, 28, 23, 30, 0}, 1, true, {1, 0, 0}, "2012-03-01 00:30:00"},
        {"month end", {2013, 1, 31, 10, 0, 0}, 1, true, {0, 0, 0}, "2013-02-01 10:00:00"},
        {"year end backward", {2012, 1, 1, 0, 0, 0}, 0, false, {0, 0, 1}, "2011-12-31 23:59:59"},
        // Days keep the clock across the spring change; a duration does not.
        {"days over spring change", {2013, 3, 30, 12, 0, 0}, 1, true, {0, 0, 0}, "2013-03-31 12:00:00"},
        {"hour into spring change", {2013, 3, 31, 1, 30, 0}, 0, true, {1, 0, 0}, "2013-03-31 03:30:00"},
        {"days over autumn change", {2013, 10, 26, 12, 0, 0}, 2, true, {0, 0, 0}, "2013-10-28 12:00:00"},
        {"backward over autumn change", {2013, 10, 28, 0, 30, 0}, 1, false, {1, 0, 0}, "2013-10-26 23:30:00"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from an empty catalog, so its change marks are compared on their own.
        Reset();
        const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg");
        SetDate(a, kTaken, k.from[0], k.from[1], k.from[2], k.from[3], k.from[4], k.from[5]);
        // b is not selected and holds the other date; finding it unchanged shows that neither
        // unselected files nor the Modified date are shifted.
        SetDate(b, kModified, 2000, 1, 1, 0, 0, 0);
        Select({a});
        EXPECT_EQ(ChangeDateInSelection(taken, ChangeTime(k.days, k.forward, k.hms[0], k.hms[1], k.hms[2])), 1);
        EXPECT_EQ(Date(a, kTaken), k.result);
        EXPECT_EQ(Changes(), DatePairs(a, kTaken));
        EXPECT_EQ(Date(b, kModified), "2000-01-01 00:00:00");
    }
}

TEST_F(DateEditTest, AShiftSkipsFilesWithoutADateAndASetGivesThemOne)
{
    // Three files: one with a full date, one with none, and one with only the main row.
    const int64_t dated = AddFile("dated.jpg"), undated = AddFile("undated.jpg"), partial = AddFile("partial.jpg");
    SetDate(dated, kTaken, 2020, 5, 17, 8, 0, 0);
    // A file holding only the main row lacks its parts: it has no date either.
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(partial) + ",5,1589695200);");
    Select({dated, undated, partial});

    // Only the file with a full date is shifted, counted and marked; the other two are skipped
    // without error.
    EXPECT_EQ(ChangeDateInSelection(taken, ChangeTime(3, true, 0, 0, 0)), 1);
    EXPECT_EQ(Date(dated, kTaken), "2020-05-20 08:00:00");
    EXPECT_EQ(Date(undated, kTaken), "");
    EXPECT_TRUE(Values(undated, kTaken).empty());
    EXPECT_EQ(Changes(), DatePairs(dated, kTaken));

    // A set, unlike a shift, writes the full date to every selected file, including ones with no
    // date or only the main row. The main row then holds the GetTicks seconds.
    const wxDateTime when = PropertyValueDateTime::MakeLocal(2021, 2, 28, 18, 45, 30);
    EXPECT_EQ(ChangeDateInSelection(taken, ChangeTime(when)), 3);
    for (int64_t id : {dated, undated, partial}) {
        EXPECT_EQ(Date(id, kTaken), "2021-02-28 18:45:30") << id;
        EXPECT_EQ(Values(id, kTaken), std::vector<std::string>{std::to_string(when.GetTicks())});
        // Sunday.
        EXPECT_EQ(Values(id, 9), std::vector<std::string>{"0"});
    }
    ChangePairs all = DatePairs(dated, kTaken);
    all.merge(DatePairs(undated, kTaken));
    all.merge(DatePairs(partial, kTaken));
    EXPECT_EQ(Changes(), all);

    // Setting the date a file already holds is no change.
    Exec("delete from FileChange;");
    // All three files already hold exactly this date, so the count is zero and no change mark is
    // written.
    EXPECT_EQ(ChangeDateInSelection(taken, ChangeTime(when)), 0);
    EXPECT_TRUE(Changes().empty());
}

// A shift of zero days and zero time reports 0 in either direction, and so does a real shift over
// an empty selection.
TEST_F(DateEditTest, ANullShiftOrAnEmptySelectionChangesNothing)
{
    const int64_t a = AddFile("a.jpg");
    SetDate(a, kTaken, 2020, 5, 17, 8, 0, 0);
    Select({a});
    EXPECT_EQ(ChangeDateInSelection(taken, ChangeTime(0, true, 0, 0, 0)), 0);
    EXPECT_EQ(ChangeDateInSelection(taken, ChangeTime(0, false, 0, 0, 0)), 0);
    Select({});
    EXPECT_EQ(ChangeDateInSelection(taken, ChangeTime(1, true, 0, 0, 0)), 0);
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(Date(a, kTaken), "2020-05-17 08:00:00");
}

// Going back nine hours from 09:00 gives midnight. Only ids 13 to 20 are marked, and the mark
// already present for 14 shows up once among them.
TEST_F(DateEditTest, TheModifiedDateMarksOnlyItsOwnIds)
{
    const int64_t a = AddFile("a.jpg");
    SetDate(a, kTaken, 2020, 5, 17, 8, 0, 0);
    SetDate(a, kModified, 2020, 5, 18, 9, 0, 0);
    Exec("insert into FileChange (fileId,typeId) values (" + std::to_string(a) + ",14);");
    Select({a});
    EXPECT_EQ(ChangeDateInSelection(FactoryOf<PropertyDateTimeModify>(), ChangeTime(0, false, 9, 0, 0)), 1);
    EXPECT_EQ(Date(a, kModified), "2020-05-18 00:00:00");
    EXPECT_EQ(Date(a, kTaken), "2020-05-17 08:00:00");
    EXPECT_EQ(Changes(), DatePairs(a, kModified));
}
