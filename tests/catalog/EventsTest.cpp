// Events addressed to windows by id, in a real window on the test display.
#include <catalog/Events.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <thread>

using testing_support::PumpEventsUntil;

TEST(Events, QueuedEventReachesTheWindowWithThatIdFromAnyThread)
{
    // The view sits under an unnamed panel, so the lookup by id has to reach a window two levels
    // below the frame.
    wxFrame* frame = new wxFrame(nullptr, ID_MAIN_FRAME, "test");
    wxPanel* outer = new wxPanel(frame, wxID_ANY);
    wxPanel* view = new wxPanel(outer, ID_VIEW_PANEL);
    wxTheApp->SetTopWindow(frame);
    frame->Show();

    std::vector<int> received;
    view->Bind(EVT_HAWK_UPDATED, [&](wxCommandEvent& e) { received.push_back(e.GetInt()); });
    wxCommandEvent* event = new wxCommandEvent(EVT_HAWK_UPDATED);
    event->SetInt(0);
    EXPECT_TRUE(QueueToWindow(ID_VIEW_PANEL, event));
    // QueueToWindow returns true as soon as the event is queued, and the handler runs only when
    // the loop is pumped.
    EXPECT_TRUE(received.empty()) << "queued, not handled at once";
    // The second event is queued from another thread and joined before any pumping, so received
    // must read 0 then 1, in queue order.
    std::thread([] {
        wxCommandEvent* e = new wxCommandEvent(EVT_HAWK_UPDATED);
        e->SetInt(1);
        QueueToWindow(ID_VIEW_PANEL, e);
    }).join();
    ASSERT_TRUE(PumpEventsUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{0, 1}));

    EXPECT_EQ(FindProgramWindow(ID_MAIN_FRAME), frame);
    EXPECT_FALSE(QueueToWindow(ID_FILTER_TREE, new wxCommandEvent(EVT_HAWK_UPDATED)));

    int64_t fileId = 0;
    view->Bind(EVT_FILE_SELECTED, [&](CustomEvent<int64_t>& e) { fileId = e.GetValue(); });
    // 5000000000 does not fit in 32 bits, so this checks that the payload arrives as a full
    // int64_t.
    QueueToWindow(ID_VIEW_PANEL, new CustomEvent<int64_t>(EVT_FILE_SELECTED, -1, 5000000000LL));
    ASSERT_TRUE(PumpEventsUntil([&] { return fileId != 0; }));
    EXPECT_EQ(fileId, 5000000000LL);
    frame->Destroy();
}
