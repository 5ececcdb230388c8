// The attribute model: the 34 fields with their names, type ids and action
// flags, availability over the selection, binding and reloading.
#include "EditingTestUtil.h"

#include <editing/Attribute.h>
#include <metadata/Properties.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

using namespace editing_test;

namespace {

// One expected row per attribute: the object, its display name, its property's type id, and the
// edit, replace and delete flags. The del flag alone does not decide CanDelete; a selected file
// must also hold the field.
struct Row {
    AttribPtr attrib;
    const char* name;
    int typeId;
    bool edit, replace, del;
};

// Each call runs MakeAttrib anew for all 34 rows. Type ids run from 0 to 48 with gaps: 6 to 12, 14
// to 20 and 47 belong to no attribute here.
std::vector<Row> AllAttributes()
{
    return {
        {MakeAttrib<AttribFileName>(), "File Name", 0, false, false, false},
        {MakeAttrib<AttribFilePath>(), "Path", 1, false, false, false},
        {MakeAttrib<AttribFileSize>(), "File Size", 2, false, false, false},
        {MakeAttrib<AttribFileReadonly>(), "Readonly", 3, false, false, false},
        {MakeAttrib<AttribFileType>(), "File Type", 4, false, false, false},
        {MakeAttrib<AttribDateTimeOriginal>(), "Time Taken", 5, true, false, true},
        {MakeAttrib<AttribDateTimeModify>(), "Time Modified", 13, true, false, true},
        {MakeAttrib<AttribSoftware>(), "Software", 21, false, false, true},
        {MakeAttrib<AttribImageWidth>(), "Width", 22, false, false, false},
        {MakeAttrib<AttribImageHeight>(), "Height", 23, false, false, false},
        {MakeAttrib<AttribQuality>(), "Quality", 24, false, false, false},
        {MakeAttrib<AttribPictureStyle>(), "Style", 25, false, false, true},
        {MakeAttrib<AttribAperture>(), "Aperture", 26, false, false, true},
        {MakeAttrib<AttribShutterSpeed>(), "Shutter Speed", 27, false, false, true},
        {MakeAttrib<AttribIso>(), "ISO", 28, false, false, true},
        {MakeAttrib<AttribWhiteBalance>(), "White Balance", 29, false, false, true},
        {MakeAttrib<AttribFlash>(), "Flash", 30, false, false, true},
        {MakeAttrib<AttribExposureProgram>(), "Exposure program", 31, false, false, true},
        {MakeAttrib<AttribExposureMode>(), "Exposure Mode", 32, false, false, true},
        {MakeAttrib<AttribExposureCompensation>(), "Exposure Compensation", 33, false, false, true},
        {MakeAttrib<AttribMeteringMode>(), "Metering Mode", 34, false, false, true},
        {MakeAttrib<AttribFocusMode>(), "Focus Mode", 35, false, false, true},
        {MakeAttrib<AttribFocalLength>(), "Focal Length", 36, false, false, true},
        {MakeAttrib<AttribFocalLength35efl>(), "Focal Length 35mm", 37, false, false, false},
        {MakeAttrib<AttribCameraOrientation>(), "Camera Orientation", 38, false, false, true},
        {MakeAttrib<AttribMake>(), "Make", 39, false, false, true},
        {MakeAttrib<AttribModel>(), "Model", 40, false, false, true},
        {MakeAttrib<AttribSerialNumber>(), "Serial", 41, false, false, true},
        {MakeAttrib<AttribLensId>(), "Lens", 42, false, false, true},
        {MakeAttrib<AttribTitle>(), "Title", 43, true, true, true},
        {MakeAttrib<AttribAuthor>(), "Author", 44, true, true, true},
        {MakeAttrib<AttribCopyright>(), "Copyright", 45, true, true, true},
        {MakeAttrib<AttribComment>(), "Comment", 46, true, true, true},
        {MakeAttrib<AttribGpsPosition>(), "GPS Position", 48, true, true, true},
    };
}

class AttributeTest : public EditingTest {};

}  // namespace

// Before SetProperty binds a file, each attribute already reports its name, its type id and file
// id -1. Delete is left out here because it depends on the selection.
TEST_F(AttributeTest, EveryFieldHasItsNameTypeIdAndFlagsBeforeAnyBinding)
{
    for (const Row& row : AllAttributes()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.attrib->GetName(), row.name);
        EXPECT_EQ(row.attrib->GetProperty()->GetTypeId(), row.typeId);
        EXPECT_EQ(row.attrib->GetFileId(), -1);
        EXPECT_EQ(row.attrib->CanEdit(), row.edit);
        EXPECT_EQ(row.attrib->CanReplace(), row.replace);
    }
    EXPECT_EQ(AllAttributes().size(), 34u);
}

TEST_F(AttributeTest, DeleteIsOfferedExactlyWhenTheFlagIsSetAndASelectedFileHasTheField)
{
    // b is never given a value; a gets every id from 0 to 48, including ids that no attribute
    // uses.
    const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg"), c = AddFile("c.jpg");
    // Every field stored for a; c has nothing.
    for (int typeId = 0; typeId <= 48; ++typeId)
        SetText(a, typeId, "1");
    // With a outside the selection, no selected file holds any field, so no row offers delete, not
    // even rows whose flag is set.
    Select({b, c});
    for (const Row& row : AllAttributes()) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.attrib->CanDelete());
    }
    // a alone holding every field is enough: with a and b selected, CanDelete equals the row's
    // flag for each attribute.
    Select({a, b});
    for (const Row& row : AllAttributes()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.attrib->CanDelete(), row.del);
    }
    // An empty selection holds no file, so even Title, whose flag is set, offers no delete.
    Select({});
    EXPECT_FALSE(MakeAttrib<AttribTitle>()->CanDelete());
}

// Expanding needs at least two selected files; an empty selection or a single file gives false.
TEST_F(AttributeTest, ExpandNeedsMoreThanOneSelectedFile)
{
    const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg");
    auto attrib = MakeAttrib<AttribFileName>();
    Select({});
    EXPECT_FALSE(attrib->CanExpand());
    Select({a});
    EXPECT_FALSE(attrib->CanExpand());
    Select({a, b});
    EXPECT_TRUE(attrib->CanExpand());
}

// Binding the same attribute twice leaves it on the last file, b. Reload reads the catalog again
// instead of keeping the value taken at binding.
TEST_F(AttributeTest, BindingFollowsTheFileAndReloadReadsTheCatalogAgain)
{
    const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg");
    SetText(a, 43, "first");
    SetText(b, 43, "second");
    auto attrib = MakeAttrib<AttribTitle>();
    for (int64_t id : {a, b}) {
        // Each file gets its own freshly read properties, and the attribute takes the one whose
        // name matches its own.
        auto props = MakeProperties();
        props->ReadDb(id);
        attrib->SetProperty(id, props->Find(attrib->GetName()));
    }
    EXPECT_EQ(attrib->GetFileId(), b);
    EXPECT_EQ(attrib->GetValue()->displayText, "second");
    // Only the catalog row changes here; the next two lines show Reload picking it up.
    SetText(b, 43, "changed");
    attrib->Reload();
    EXPECT_EQ(attrib->GetValue()->displayText, "changed");

    // An empty property binds an empty field of the same class.
    attrib->SetProperty(a, nullptr);
    EXPECT_EQ(attrib->GetName(), "Title");
    EXPECT_EQ(attrib->GetValue()->displayText, "");
    // After binding a with a null property, Reload fetches a's stored title, so the file id was
    // taken even though the property was empty.
    attrib->Reload();
    EXPECT_EQ(attrib->GetValue()->displayText, "first");
}

// File Name has neither the edit nor the replace flag. Both handlers return false even without a
// grid row, and neither the stored name nor the change list is touched.
TEST_F(AttributeTest, FieldsWithoutEditOrReplaceChangeNothing)
{
    const int64_t a = AddFile("a.jpg");
    SetText(a, 0, "a.jpg");
    Select({a});
    auto attrib = MakeAttrib<AttribFileName>();
    EXPECT_FALSE(attrib->OnEdit(nullptr));
    EXPECT_FALSE(attrib->OnReplace(nullptr));
    EXPECT_EQ(Values(a, 0), std::vector<std::string>{"a.jpg"});
    EXPECT_TRUE(Changes().empty());
}

// Renaming the selection table makes every selection query fail. Each action must then log its
// error once, fall back to its defined answer and leave the data as it was.
TEST_F(AttributeTest, AFailingCatalogIsLoggedAndEveryActionAnswersItsDefinedResult)
{
    const int64_t a = AddFile("a.jpg"), b = AddFile("b.jpg");
    SetText(a, 43, "title");
    SetText(b, 43, "title");
    Select({a, b});
    // The table is renamed rather than dropped, so the selection and the stored titles are intact
    // once the old name is restored below.
    Exec("alter table FileSelect rename to FileSelectAway;");
    auto title = std::make_shared<AttribTitle>();
    {
        testing_support::LogCapture log;
        // Under the failure, CanExpand answers true, CanDelete answers false and the top-value
        // list comes back empty.
        EXPECT_TRUE(title->CanExpand());
        EXPECT_FALSE(title->CanDelete());
        EXPECT_TRUE(title->GetTopValueCounts(10).empty());
        // The row reloads and shows what the catalog holds.
        EXPECT_TRUE(title->OnDelete(nullptr));
        // The replace and the date change both report zero files changed.
        EXPECT_EQ(title->ReplaceCallback("title", "x", 1), 0);
        EXPECT_EQ(ChangeDateInSelection(FactoryOf<PropertyDateTimeOriginal>(), ChangeTime(1, true, 0, 0, 0)), 0);
        // Each of the six places logs exactly one error, and six messages carry SQLite's
        // missing-table text, so no failure goes silent and none is logged twice.
        for (const char* where : {"CountSelectedFiles", "SelectionHasField", "TopValueCounts",
                                  "DeleteFieldInSelection", "ReplaceTextInSelection", "GetFileIds"})
            EXPECT_EQ(log.Count(where, wxLOG_Error), 1) << where;
        EXPECT_EQ(log.Count("no such table: FileSelect"), 6);
    }
    Exec("alter table FileSelectAway rename to FileSelect;");
    EXPECT_EQ(Values(a, 43), std::vector<std::string>{"title"});
    EXPECT_TRUE(Changes().empty());
    // Counts tables whose names start with _temp_. The underscores are escaped because LIKE treats
    // an unescaped underscore as any single character; zero means the failed actions left no
    // temporary table behind.
    EXPECT_EQ(Count("select count(*) from sqlite_master where name like '\\_temp\\_%' escape '\\';"), 0);
}
