/*
 * Starts and ends the program's shell for GUI tests, answers modal dialogs and captures
 * screenshots. ShellSession sets the resource folder and the optional language, starts the main
 * frame through TheApp and pumps events until the frame shows. It tears down in a fixed order:
 * destroy the frame, clear the top window, stop the services, clear the resource folder.
 * ModalAnswerer hooks every modal dialog, notes the text of message boxes and returns a chosen id.
 * SaveScreenshot copies a screen area into a bitmap and writes it as PNG.
 */
#include "ShellSession.h"

#include "TestSupport.h"

#include <MainFrame.h>
#include <TheApp.h>
#include <catalog/MessageBox.h>
#include <resources/ResourceDir.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/msgdlg.h>

namespace testing_support {

wxString BuildResourceDir() { return VISTREL_TEST_RESOURCE_DIR; }

ShellSession::ShellSession(wxLocale* locale)
{
    SetResourceDir(BuildResourceDir());
    if (locale)
        InitLanguage(*locale);
    m_frame = TheApp::StartMainFrame();
    // Waits up to 5 s for the frame to be on screen, then pumps another 100 ms so events queued by
    // the start are handled before the test runs.
    PumpEventsUntil([this] { return m_frame->IsShownOnScreen(); }, 5000);
    PumpEventsFor(100);
}

ShellSession::~ShellSession() { Stop(); }

wxWindow* ShellSession::Find(int id) const { return m_frame ? m_frame->FindWindow(id) : nullptr; }

bool ShellSession::Close()
{
    if (!m_frame)
        return true;
    m_frame->Close(false);
    // m_frame is a weak reference and becomes null once the frame is destroyed; if the close is
    // vetoed, this returns false after 3 s.
    return PumpEventsUntil([this] { return !m_frame; }, 3000);
}

void ShellSession::Stop()
{
    if (m_stopped)
        return;
    // Set before the teardown so the destructor does nothing after an explicit Stop().
    m_stopped = true;
    if (m_frame) {
        m_frame->Destroy();
        PumpEventsUntil([this] { return !m_frame; }, 3000);
    }
    if (wxTheApp)
        wxTheApp->SetTopWindow(nullptr);
    TheApp::StopServices();
    SetResourceDir(wxString());
}

ModalAnswerer::ModalAnswerer(std::function<int(wxDialog*)> answer) : m_answer(std::move(answer)) { Register(); }

ModalAnswerer::ModalAnswerer(int answer) : ModalAnswerer([answer](wxDialog*) { return answer; }) {}

ModalAnswerer::~ModalAnswerer() { Unregister(); }

int ModalAnswerer::Enter(wxDialog* dialog)
{
    // As the user reads it: the break chances of long runs are invisible.
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
        m_messages.push_back(box->GetTitle() + "|" + WithoutBreakChances(box->GetMessage()));
    // Per wxModalDialogHook, any id other than wxID_NONE ends the dialog with that result without
    // showing it.
    return m_answer(dialog);
}

wxString SaveScreenshot(wxWindow* window, const wxString& name, bool raise)
{
    if (window && raise)
        window->Raise();
    if (window)
        window->Update();
    // The 200 ms of pumping lets the raise and repaint reach the screen before it is copied.
    PumpEventsFor(200);
    int width = 0, height = 0;
    wxDisplaySize(&width, &height);
    // Without a window, the area is the whole display from its origin.
    const wxRect rect = window ? window->GetScreenRect() : wxRect(0, 0, width, height);
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    const wxString dir = VISTREL_TEST_SCREENSHOT_DIR;
    wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString file = dir + "/" + name + ".png";
    return bitmap.SaveFile(file, wxBITMAP_TYPE_PNG) ? file : wxString();
}

}  // namespace testing_support
