// Value rankings and deletion of a field over the selection.
#include "EditingTestUtil.h"

#include <editing/Attribute.h>
#include <editing/SelectionEdits.h>

#include <gtest/gtest.h>

using namespace editing_test;

namespace {

class ValueCountTest : public EditingTest {};

}  // namespace

TEST_F(ValueCountTest, MostFrequentValuesComeFirstWithTheirCounts)
{
    std::vector<int64_t> ids;
    const char* models[] = {"EOS", "EOS", "EOS", "D700", "D700", "X100"};
    for (const char* model : models) {
        // The running index makes each file name unique even when models repeat; field 40 gets the
        // model.
        ids.push_back(AddFile(std::string(model) + std::to_string(ids.size()) + ".jpg"));
        SetText(ids.back(), 40, model);
    }
    // The unselected file adds an X100 in field 40 and another in field 41, so a count of 1 for
    // X100 shows that neither unselected files nor other fields are counted; none.jpg has no row
    // and adds no entry.
    const int64_t unselected = AddFile("u.jpg");
    SetText(unselected, 40, "X100");
    SetText(unselected, 41, "X100");
    ids.push_back(AddFile("none.jpg"));
    Select(ids);

    auto attrib = MakeAttrib<AttribModel>();
    EXPECT_EQ(attrib->GetTopValueCounts(10), (ValueCounts{{"EOS", 3}, {"D700", 2}, {"X100", 1}}));
    // The limit cuts the ranking after the highest counts.
    EXPECT_EQ(attrib->GetTopValueCounts(2), (ValueCounts{{"EOS", 3}, {"D700", 2}}));
    // A field with no rows in the selection gives an empty ranking.
    EXPECT_TRUE(MakeAttrib<AttribSerialNumber>()->GetTopValueCounts(10).empty());
}

TEST_F(ValueCountTest, TextsAreFormattedAsTheGridShowsThem)
{
    const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg"), c = AddFile("c.jpg");
    // Stored differently, shown alike: two rows with the same text.
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(a) + ",27,0.004);");
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(b) + ",27,0.004);");
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(c) + ",27,'0.004');");
    Select({a, b, c});
    auto p = MakeProperty<PropertyShutterSpeed>();
    p->ReadDb(a);
    const wxString shown = p->value->displayText;
    ASSERT_FALSE(shown.empty());
    // Two reals and one text with the same digits rank as two entries with the same shown text,
    // counted 2 and 1, so grouping follows the stored value rather than the display.
    EXPECT_EQ(MakeAttrib<AttribShutterSpeed>()->GetTopValueCounts(10), (ValueCounts{{shown, 2}, {shown, 1}}));
}

TEST_F(ValueCountTest, DeletionRemovesExactlyTheFieldsRowsOfTheSelectedFiles)
{
    const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg"), parts = AddFile("parts.jpg"), u = AddFile("u.jpg");
    for (int64_t id : {a, b, u}) {
        // The checks below expect these two calls to fill type ids 5 to 12 and 13 to 20 with one
        // row each; the title is a bystander.
        SetDate(id, 5, 2020, 5, 17, 8, 0, 0);
        SetDate(id, 13, 2020, 5, 18, 8, 0, 0);
        SetText(id, 43, "title");
    }
    // Only part rows: not a date of its own, left alone.
    Exec("insert into FileProperty (fileId,typeId,value) values (" + std::to_string(parts) + ",6,2020);");
    Select({a, b, parts});

    auto taken = MakeAttrib<AttribDateTimeOriginal>();
    EXPECT_TRUE(taken->CanDelete());
    // Deleting the taken date clears type ids 5 to 12 of a and b and marks each pair changed,
    // while ids 13 to 20, the title, the lone id 6 row of parts and the unselected u stay.
    EXPECT_TRUE(taken->OnDelete(nullptr));
    ChangePairs expected;
    for (int64_t id : {a, b}) {
        for (int t = 5; t <= 12; ++t) {
            EXPECT_TRUE(Values(id, t).empty()) << id << " " << t;
            expected.emplace(id, t);
        }
        for (int t = 13; t <= 20; ++t)
            EXPECT_EQ(Values(id, t).size(), 1u);
        EXPECT_EQ(Values(id, 43), std::vector<std::string>{"title"});
    }
    EXPECT_EQ(Values(parts, 6), std::vector<std::string>{"2020"});
    EXPECT_EQ(Values(u, 5).size(), 1u);
    EXPECT_EQ(Changes(), expected);

    // Nothing left to delete: no change, no reload, and the old marks stay once.
    EXPECT_FALSE(taken->CanDelete());
    EXPECT_FALSE(taken->OnDelete(nullptr));
    EXPECT_EQ(Changes(), expected);

    auto title = MakeAttrib<AttribTitle>();
    EXPECT_TRUE(title->OnDelete(nullptr));
    EXPECT_TRUE(Values(a, 43).empty());
    EXPECT_EQ(Values(u, 43), std::vector<std::string>{"title"});
    EXPECT_EQ(Changes().count({a, 43}), 1u);
    // parts had no title row, so deleting the title leaves it without a change mark.
    EXPECT_EQ(Changes().count({parts, 43}), 0u);

    Select({});
    // With no selection OnDelete returns false, and no _temp_ table may remain after the
    // deletions.
    EXPECT_FALSE(MakeAttrib<AttribDateTimeModify>()->OnDelete(nullptr));
    EXPECT_EQ(Count("select count(*) from sqlite_master where name like '\\_temp\\_%' escape '\\';"), 0);
}
