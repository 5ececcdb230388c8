// The property pool: one read per file within a burst of requests, a fresh
// read after a pause; time is moved through the pool's stop watch.
#include "PanelTestUtil.h"

#include <editing/PropertyPool.h>

#include <gtest/gtest.h>

using panel_test::AddFile;

namespace {

class PropertyPoolTest : public panel_test::CatalogTest {
protected:
    // Pretends that ms milliseconds passed since the last request.
    static void Elapse(long ms) { PropertyPool::GetStopWatch().Start(ms); }
    static wxString Make(const PropertiesPtr& p) { return p->Find("Make")->value->displayText; }
    static void SetMake(int64_t id, const std::string& make)
    {
        GetDb().execDML("update FileProperty set value='" + make + "' where typeId=39 and fileId=" + std::to_string(id));
    }
};

TEST_F(PropertyPoolTest, RequestsWithinABurstShareOneRead)
{
    const int64_t id = AddFile("a.jpg", {{39, "Canon"}});
    PropertyPool* pool = PropertyPool::Instance();
    const PropertiesPtr first = pool->Get(id);
    EXPECT_EQ(first->fileId, id);
    EXPECT_EQ(Make(first), "Canon");

    SetMake(id, "Nikon");
    Elapse(50);
    const PropertiesPtr second = pool->Get(id);
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(Make(second), "Canon");

    // A pause longer than 100 ms starts from an empty cache: the change shows.
    Elapse(150);
    const PropertiesPtr third = pool->Get(id);
    EXPECT_NE(third.get(), first.get());
    EXPECT_EQ(Make(third), "Nikon");
    // The holder of the dropped object keeps it.
    EXPECT_EQ(Make(first), "Canon");
}

TEST_F(PropertyPoolTest, SteadySeriesKeepsEveryEntry)
{
    const int64_t a = AddFile("a.jpg", {{39, "Canon"}});
    const int64_t b = AddFile("b.jpg", {{39, "Pentax"}});
    PropertyPool* pool = PropertyPool::Instance();
    const PropertiesPtr pa = pool->Get(a);
    PropertiesPtr pb;
    for (int i = 0; i < 5; ++i) {
        Elapse(90);
        pb = pool->Get(b);
    }
    // Half a second in all, but never more than 100 ms between two requests.
    Elapse(90);
    EXPECT_EQ(pool->Get(a).get(), pa.get());
    EXPECT_EQ(pool->Get(b).get(), pb.get());
    EXPECT_EQ(pool->CachedCount(), 2u);
}

TEST_F(PropertyPoolTest, FileWithoutRowsIsEmptyAndCached)
{
    PropertyPool* pool = PropertyPool::Instance();
    const PropertiesPtr p = pool->Get(4242);
    ASSERT_TRUE(p);
    for (const wxString& name : Properties::GetNames()) {
        const auto field = p->Find(name);
        ASSERT_TRUE(field) << name;
        EXPECT_TRUE(field->value->displayText.empty()) << name;
        EXPECT_FALSE(field->loaded) << name;
    }
    // Within the burst however long the checks above took.
    Elapse(50);
    EXPECT_EQ(pool->Get(4242).get(), p.get());
    EXPECT_EQ(pool->CachedCount(), 1u);
}

}  // namespace
