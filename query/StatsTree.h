#pragma once
// The fixed shape of the statistics tree: the root "Stats" with the categories
// File (with the two dates as sub-categories), Picture, Shooting, Camera and
// Annotation, and their fields. Categories read nothing and select nothing;
// their labels are their names alone. A tree is built for one refresh or one
// export; nothing is read until a node is read or counted.

#include "Stats.h"

#include <memory>

class StatsCategory : public Stats {
public:
    StatsCategory(const wxString& name_, const StatsWeak& parent_);
    ~StatsCategory() override;

    void ReadDb(const wxString&) override {}
    int UpdateCount(const wxString&) override { return 0; }
    wxString GetLabel() const override { return name; }
    FilterPtr CreateFilter() override { return FilterPtr(); }

protected:
    // Makes the category and appends its members, which point back at it.
    template <class C>
    static std::shared_ptr<C> Build(const StatsWeak& parent_)
    {
        std::shared_ptr<C> category = std::make_shared<C>(parent_);
        static_cast<StatsCategory*>(category.get())->AddMembers();
        return category;
    }
    virtual void AddMembers() = 0;
};

class StatsCategoryFile : public StatsCategory {
public:
    explicit StatsCategoryFile(const StatsWeak& parent_);
    static std::shared_ptr<StatsCategoryFile> Create(const StatsWeak& parent_);

protected:
    void AddMembers() override;
};

class StatsCategoryPicture : public StatsCategory {
public:
    explicit StatsCategoryPicture(const StatsWeak& parent_);
    static std::shared_ptr<StatsCategoryPicture> Create(const StatsWeak& parent_);

protected:
    void AddMembers() override;
};

class StatsCategoryShooting : public StatsCategory {
public:
    explicit StatsCategoryShooting(const StatsWeak& parent_);
    static std::shared_ptr<StatsCategoryShooting> Create(const StatsWeak& parent_);

protected:
    void AddMembers() override;
};

class StatsCategoryCamera : public StatsCategory {
public:
    explicit StatsCategoryCamera(const StatsWeak& parent_);
    static std::shared_ptr<StatsCategoryCamera> Create(const StatsWeak& parent_);

protected:
    void AddMembers() override;
};

class StatsCategoryAnnotation : public StatsCategory {
public:
    explicit StatsCategoryAnnotation(const StatsWeak& parent_);
    static std::shared_ptr<StatsCategoryAnnotation> Create(const StatsWeak& parent_);

protected:
    void AddMembers() override;
};

// The parts of one date (Year, Month, Day, Weekday, Hour); their filters carry
// the date's name, "Time Taken/Year".
class StatsCategoryDate : public StatsCategory {
public:
    StatsCategoryDate(const wxString& name_, const StatsWeak& parent_, int yearTypeId_);
    ~StatsCategoryDate() override;

    bool HasChildren() const override { return true; }

protected:
    void AddMembers() override;

private:
    int yearTypeId;
};

// Time Taken: type ids 6 to 10.
class StatsCategoryDateOriginal : public StatsCategoryDate {
public:
    explicit StatsCategoryDateOriginal(const StatsWeak& parent_);
    static std::shared_ptr<StatsCategoryDateOriginal> Create(const StatsWeak& parent_);
};

// Time Modified: type ids 14 to 18.
class StatsCategoryDateModified : public StatsCategoryDate {
public:
    explicit StatsCategoryDateModified(const StatsWeak& parent_);
    static std::shared_ptr<StatsCategoryDateModified> Create(const StatsWeak& parent_);
};

class StatsTree : public Stats {
public:
    StatsTree();
    ~StatsTree() override;
    // A new tree of the fixed shape, all counts 0, no field read yet.
    static std::shared_ptr<StatsTree> Create();

    void ReadDb(const wxString&) override {}
    int UpdateCount(const wxString&) override { return 0; }
    wxString GetLabel() const override { return name; }
    FilterPtr CreateFilter() override { return FilterPtr(); }
};
