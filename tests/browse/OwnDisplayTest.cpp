// The thumbnail grid on an X display of its own (the build runs this suite in
// a nested virtual display): the real pointer's moves and clicks never reach
// other test processes, and what the screen shows is this test's window alone.
#include "ViewTestUtil.h"

#include <catalog/Events.h>
#include <support/TestSupport.h>
#include <workers/ImagePool.h>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

using namespace view_test;
using testing_support::PumpEventsFor;
using testing_support::PumpEventsUntil;

TEST_F(ViewPanelTest, ARealClickThroughTheDisplaySelectsTheCell)
{
    LoadAlbum(6);
    PumpEventsFor(200);
    wxUIActionSimulator sim;
    auto clickAt = [&](int index, const std::set<int>& expected) {
        sim.MouseMove(Thumb()->ClientToScreen(CellCentre(index)));
        PumpEventsFor(50);
        sim.MouseClick();
        return PumpEventsUntil([&] { return Data().Selects() == expected; }, 3000);
    };
    SetState({}, -1, 0);
    ASSERT_TRUE(clickAt(4, {4}));
    EXPECT_EQ(Data().Focus(), 4);
    EXPECT_EQ(Data().Anchor(), 4);
    EXPECT_TRUE(clickAt(1, {1}));
    // With shift held, from the anchor.
    sim.KeyDown(WXK_SHIFT);
    EXPECT_TRUE(clickAt(3, {1, 2, 3}));
    sim.KeyUp(WXK_SHIFT);
}

TEST_F(ViewPanelTest, ALoadedThumbnailArrivesByEventAndIsDrawnOnTheScreen)
{
    int events = 0;
    // Counted beside the view's own handler, which the pool reaches as a listener.
    Thumb()->Bind(EVT_IMAGE_LOADED, [&](wxCommandEvent& e) {
        ++events;
        e.Skip();
    });
    const std::vector<std::string> files = LoadAlbum(3);
    ASSERT_TRUE(PumpEventsUntil([&] { return Loaded(files[0]) && Loaded(files[1]) && Loaded(files[2]); }, 20000));
    ASSERT_TRUE(PumpEventsUntil([&] { return events >= 3; }, 5000));
    const std::map<int, ThumbnailPtr>& cells = Thumb()->GetCells();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(ToUtf8(cells.at(1)->path), files[1]);
    // Drawn by the event handlers alone: no repaint since the first one.
    PumpEventsFor(100);
    const wxImage screen = Grab();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(CellShows(screen, i, ImagePool::Instance()->GetImage(FromUtf8(files[i])))) << i;
}
