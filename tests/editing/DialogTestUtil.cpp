#include "DialogTestUtil.h"

#include <support/TestSupport.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filename.h>

namespace editing_test {

DialogScript::DialogScript(std::function<void(wxDialog*)> script) : m_script(std::move(script)) { Register(); }

DialogScript::~DialogScript() { Unregister(); }

int DialogScript::Enter(wxDialog* dialog)
{
    ++shown;
    wxTheApp->CallAfter([this, dialog] {
        testing_support::PumpEventsFor(50);
        m_script(dialog);
    });
    return wxID_NONE;
}

void Click(wxWindow* window, int id)
{
    wxWindow* button = window->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->IsEnabled()) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

void UpdateUI(wxWindow* window) { window->UpdateWindowUI(wxUPDATE_UI_RECURSE); }

void Screenshot(wxWindow* window, const std::string& name)
{
    window->Update();
    testing_support::PumpEventsFor(400);
    const wxRect r = window->GetScreenRect();
    wxBitmap bitmap(r.width, r.height);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    }
    wxFileName::Mkdir("screenshots", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    bitmap.SaveFile("screenshots/" + name + ".png", wxBITMAP_TYPE_PNG);
}

GridFrame::GridFrame()
    : frame(new wxFrame(nullptr, wxID_ANY, "Vistrel", wxPoint(50, 50), wxSize(500, 400))),
      grid(new wxPropertyGrid(frame, wxID_ANY)),
      row(grid->Append(new wxStringProperty("Title", "Title", "")))
{
    frame->Show();
    testing_support::PumpEventsFor(100);
}

GridFrame::~GridFrame()
{
    frame->Destroy();
    testing_support::PumpEventsFor(50);
}

void GridTest::SetUp()
{
    EditingTest::SetUp();
    window = std::make_unique<GridFrame>();
    frame = window->frame;
    grid = window->grid;
    row = window->row;
}

void GridTest::TearDown()
{
    window.reset();
    EditingTest::TearDown();
}

}  // namespace editing_test
