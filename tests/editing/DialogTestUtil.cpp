#include "DialogTestUtil.h"

#include <support/TestSupport.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filename.h>
#include <wx/graphics.h>

#include <dlfcn.h>

namespace editing_test {

namespace {

// GTK hands every screen DC of the process the same cairo surface of the root
// window, and cairo keeps the first read of a surface that nothing drew on:
// each later shot would show the screen as it was at the first. Marking it
// changed makes the next read fresh. Looked up at run time: the test links no
// cairo of its own.
void ForgetCachedScreen(wxScreenDC& screen)
{
    using GetTarget = void* (*)(void*);
    using MarkDirty = void (*)(void*);
    static const auto getTarget = reinterpret_cast<GetTarget>(dlsym(RTLD_DEFAULT, "cairo_get_target"));
    static const auto markDirty = reinterpret_cast<MarkDirty>(dlsym(RTLD_DEFAULT, "cairo_surface_mark_dirty"));
    wxGraphicsContext* context = screen.GetGraphicsContext();
    if (!getTarget || !markDirty || !context || !context->GetNativeContext())
        return;
    if (void* surface = getTarget(context->GetNativeContext()))
        markDirty(surface);
}

}  // namespace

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
    Screenshot(window->GetScreenRect(), name);
}

void Screenshot(const wxRect& r, const std::string& name)
{
    testing_support::PumpEventsFor(400);
    wxBitmap bitmap(r.width, r.height);
    {
        wxScreenDC screen;
        ForgetCachedScreen(screen);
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
