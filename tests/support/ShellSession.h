#pragma once
// GUI tests of the main window: starts the program's shell inside the test's
// wxApp the way the application object does (catalog, services, MainFrame as
// top window, commands bound), and ends it in the program's order.
#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include <MainFrame.h>

#include <functional>
#include <vector>

class wxLocale;
class wxWindow;

namespace testing_support {

class ShellSession {
public:
    // Resource folder: the program's (help page, message catalogs). With a
    // locale, the language is set up first as at a real start.
    explicit ShellSession(wxLocale* locale = nullptr);
    ~ShellSession();
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    // Null once the frame is gone, however it went.
    MainFrame* Frame() const { return m_frame.get(); }
    // The window with that id inside the frame, or null.
    wxWindow* Find(int id) const;
    // Asks the frame to close as the user would (vetoable); true when it went.
    bool Close();
    // Ends the services now (the destructor then does nothing more).
    void Stop();

private:
    wxWeakRef<MainFrame> m_frame;
    bool m_stopped = false;
};

// Answers every modal dialog while alive instead of showing it: the answer
// function gets the dialog (its message, for message boxes, in Messages()) and
// returns the id it ends with (wxID_YES, wxID_NO, wxID_OK...).
class ModalAnswerer : public wxModalDialogHook {
public:
    explicit ModalAnswerer(std::function<int(wxDialog*)> answer);
    explicit ModalAnswerer(int answer);
    ~ModalAnswerer() override;
    // The texts of the message boxes answered so far ("caption|message"), as
    // the user reads them.
    const std::vector<wxString>& Messages() const { return m_messages; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_answer;
    std::vector<wxString> m_messages;
};

// The program's resource folder in the build tree.
wxString BuildResourceDir();
// Saves what the screen shows of the window as PNG under the build folder's
// "screenshots"; answers the full file name (empty on failure). Without
// raise, what covers the window (its dialog) shows too; without a window,
// the whole screen.
wxString SaveScreenshot(wxWindow* window, const wxString& name, bool raise = true);

}  // namespace testing_support
