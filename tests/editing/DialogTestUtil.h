#pragma once
// Real windows for the dialog tests: a frame with a property grid row to
// start actions from, and scripted answers to modal dialogs.

#include "EditingTestUtil.h"

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/propgrid/propgrid.h>

#include <functional>
#include <memory>
#include <string>

namespace editing_test {

// Runs script on every modal dialog once its modal loop runs, as a user
// would act on it; the script ends the dialog (Click on OK or Cancel).
class DialogScript : public wxModalDialogHook {
public:
    explicit DialogScript(std::function<void(wxDialog*)> script);
    ~DialogScript() override;
    int shown = 0;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog*)> m_script;
};

// Sends a click of the button with that id, as the toolkit does.
void Click(wxWindow* window, int id);
// Lets the update-UI handlers set the enabled states.
void UpdateUI(wxWindow* window);
// The window's screen area as a PNG under the build folder.
void Screenshot(wxWindow* window, const std::string& name);
// That part of the screen (after a pause for the painting) as a PNG there.
void Screenshot(const wxRect& area, const std::string& name);

// A shown frame with a property grid holding one row, as the metadata page
// starts its actions from.
struct GridFrame {
    GridFrame();
    ~GridFrame();
    GridFrame(const GridFrame&) = delete;
    GridFrame& operator=(const GridFrame&) = delete;

    wxFrame* frame;
    wxPropertyGrid* grid;
    wxPGProperty* row;
};

class GridTest : public EditingTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<GridFrame> window;
    wxFrame* frame = nullptr;
    wxPropertyGrid* grid = nullptr;
    wxPGProperty* row = nullptr;
};

}  // namespace editing_test
