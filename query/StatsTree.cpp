/*
 * Builds the fixed statistics tree. StatsTree::Create makes the root and one category per group,
 * and each category's Create goes through Build, which calls AddMembers once the category is owned
 * by a shared_ptr. Every node gets its parent as a weak pointer, while the parent holds its
 * children in children, so ownership runs downward only. Fields get their label, and most also get
 * a type id. The two date categories derive five consecutive ids from one base.
 */
#include "StatsTree.h"

#include "StatsKeyword.h"

#include <wx/intl.h>

// ---------------------------------------------------------------- categories

StatsCategory::StatsCategory(const wxString& name_, const StatsWeak& parent_) : Stats(name_, parent_) {}
StatsCategory::~StatsCategory() = default;

// The name passes through _() here, so the label is in the language active when the tree is built.
StatsCategoryFile::StatsCategoryFile(const StatsWeak& parent_) : StatsCategory(_("File"), parent_) {}

std::shared_ptr<StatsCategoryFile> StatsCategoryFile::Create(const StatsWeak& parent_)
{
    return Build<StatsCategoryFile>(parent_);
}

void StatsCategoryFile::AddMembers()
{
    // weak_from_this gives a usable pointer only because Build calls AddMembers after make_shared.
    // Called from the constructor, it would be empty and the members would have no parent.
    const StatsWeak self = weak_from_this();
    children.push_back(StatsFieldFileSize::Create(self, _("File Size")));
    children.push_back(StatsFieldReadonly::Create(self, _("Readonly")));
    // The number is the type id the field counts. The order of push_back is the order of the
    // category's children.
    children.push_back(StatsFieldText::Create(self, _("File Type"), 4));
    // The two dates sit below File as sub-categories. Their five members are added by their own
    // Build calls, not here.
    children.push_back(StatsCategoryDateOriginal::Create(self));
    children.push_back(StatsCategoryDateModified::Create(self));
    children.push_back(StatsFieldText::Create(self, _("Software"), 21));
}

StatsCategoryPicture::StatsCategoryPicture(const StatsWeak& parent_) : StatsCategory(_("Picture"), parent_) {}

std::shared_ptr<StatsCategoryPicture> StatsCategoryPicture::Create(const StatsWeak& parent_)
{
    return Build<StatsCategoryPicture>(parent_);
}

void StatsCategoryPicture::AddMembers()
{
    const StatsWeak self = weak_from_this();
    children.push_back(StatsFieldText::Create(self, _("Quality"), 24));
    children.push_back(StatsFieldText::Create(self, _("Style"), 25));
}

StatsCategoryShooting::StatsCategoryShooting(const StatsWeak& parent_) : StatsCategory(_("Shooting"), parent_) {}

std::shared_ptr<StatsCategoryShooting> StatsCategoryShooting::Create(const StatsWeak& parent_)
{
    return Build<StatsCategoryShooting>(parent_);
}

void StatsCategoryShooting::AddMembers()
{
    const StatsWeak self = weak_from_this();
    // Fields with a class of their own take only the label. Plain text fields also name their type
    // id.
    children.push_back(StatsFieldAperture::Create(self, _("Aperture")));
    children.push_back(StatsFieldShutterSpeed::Create(self, _("Shutter Speed")));
    children.push_back(StatsFieldIso::Create(self, _("ISO")));
    children.push_back(StatsFieldText::Create(self, _("White Balance"), 29));
    children.push_back(StatsFieldText::Create(self, _("Flash"), 30));
    children.push_back(StatsFieldText::Create(self, _("Exposure program"), 31));
    children.push_back(StatsFieldText::Create(self, _("Exposure Mode"), 32));
    children.push_back(StatsFieldExpoComp::Create(self, _("Exposure Compensation")));
    children.push_back(StatsFieldText::Create(self, _("Metering Mode"), 34));
    children.push_back(StatsFieldText::Create(self, _("Focus Mode"), 35));
    children.push_back(StatsFieldFocalLength::Create(self, _("Focal Length")));
    children.push_back(StatsFieldFocalLength35efl::Create(self, _("Focal Length 35mm")));
    children.push_back(StatsFieldText::Create(self, _("Camera Orientation"), 38));
}

StatsCategoryCamera::StatsCategoryCamera(const StatsWeak& parent_) : StatsCategory(_("Camera"), parent_) {}

std::shared_ptr<StatsCategoryCamera> StatsCategoryCamera::Create(const StatsWeak& parent_)
{
    return Build<StatsCategoryCamera>(parent_);
}

void StatsCategoryCamera::AddMembers()
{
    const StatsWeak self = weak_from_this();
    children.push_back(StatsFieldMake::Create(self, _("Make")));
    children.push_back(StatsFieldText::Create(self, _("Lens"), 42));
}

StatsCategoryAnnotation::StatsCategoryAnnotation(const StatsWeak& parent_) : StatsCategory(_("Annotation"), parent_) {}

std::shared_ptr<StatsCategoryAnnotation> StatsCategoryAnnotation::Create(const StatsWeak& parent_)
{
    return Build<StatsCategoryAnnotation>(parent_);
}

void StatsCategoryAnnotation::AddMembers()
{
    const StatsWeak self = weak_from_this();
    // StatsFieldStuff::Create takes the name before the parent, the reverse of
    // StatsFieldText::Create. Title to Comment count type ids 43 to 46 by presence.
    children.push_back(StatsFieldStuff::Create(_("Title"), self, 43));
    children.push_back(StatsFieldStuff::Create(_("Author"), self, 44));
    children.push_back(StatsFieldStuff::Create(_("Copyright"), self, 45));
    children.push_back(StatsFieldStuff::Create(_("Comment"), self, 46));
    // The keyword field gets neither a label nor a type id here, only its parent.
    children.push_back(StatsFieldKeyword::Create(self));
    children.push_back(StatsFieldStuff::Create(_("GPS Position"), self, 48));
}

// ---------------------------------------------------------------- the two dates

StatsCategoryDate::StatsCategoryDate(const wxString& name_, const StatsWeak& parent_, int yearTypeId_)
    : StatsCategory(name_, parent_), yearTypeId(yearTypeId_)
{
}

StatsCategoryDate::~StatsCategoryDate() = default;

void StatsCategoryDate::AddMembers()
{
    const StatsWeak self = weak_from_this();
    // One base id gives five fields. For Time Taken (6): Year 6, Month 7, Day 8, Weekday 9, Hour
    // 10. For Time Modified (14) they run 14 to 18. Changing a base moves all five.
    children.push_back(StatsFieldInt::Create(self, _("Year"), yearTypeId));
    children.push_back(StatsFieldMonth::Create(self, _("Month"), yearTypeId + 1));
    children.push_back(StatsFieldInt::Create(self, _("Day"), yearTypeId + 2));
    children.push_back(StatsFieldWeekday::Create(self, _("Weekday"), yearTypeId + 3));
    children.push_back(StatsFieldHour::Create(self, _("Hour"), yearTypeId + 4));
}

// 6 is the base that AddMembers widens into the five date parts.
StatsCategoryDateOriginal::StatsCategoryDateOriginal(const StatsWeak& parent_)
    : StatsCategoryDate(_("Time Taken"), parent_, 6)
{
}

std::shared_ptr<StatsCategoryDateOriginal> StatsCategoryDateOriginal::Create(const StatsWeak& parent_)
{
    return Build<StatsCategoryDateOriginal>(parent_);
}

// 14 is the base for the five parts of this date, as 6 is for Time Taken.
StatsCategoryDateModified::StatsCategoryDateModified(const StatsWeak& parent_)
    : StatsCategoryDate(_("Time Modified"), parent_, 14)
{
}

std::shared_ptr<StatsCategoryDateModified> StatsCategoryDateModified::Create(const StatsWeak& parent_)
{
    return Build<StatsCategoryDateModified>(parent_);
}

// ---------------------------------------------------------------- the root

StatsTree::StatsTree() : Stats(_("Stats"), StatsWeak()) {}
StatsTree::~StatsTree() = default;

std::shared_ptr<StatsTree> StatsTree::Create()
{
    // make_shared comes first: the weak pointer taken from tree is usable only because tree
    // already owns the root.
    std::shared_ptr<StatsTree> tree = std::make_shared<StatsTree>();
    const StatsWeak self = tree;
    // Each category's Create appends its members at once, so all categories and their fields exist
    // when Create returns.
    tree->children.push_back(StatsCategoryFile::Create(self));
    tree->children.push_back(StatsCategoryPicture::Create(self));
    tree->children.push_back(StatsCategoryShooting::Create(self));
    tree->children.push_back(StatsCategoryCamera::Create(self));
    tree->children.push_back(StatsCategoryAnnotation::Create(self));
    return tree;
}
