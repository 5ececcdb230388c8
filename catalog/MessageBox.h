#pragma once
// The one way the program's messages reach the screen as boxes. The toolkit
// wraps a message only where a line may break: a long file name or a path
// with no space in it would make the box wider than the screen, its end and
// its button out of reach. Such runs get break chances, so every box fits
// and still shows the whole text.
#include <wx/defs.h>
#include <wx/log.h>
#include <wx/string.h>

class wxWindow;

// The text with an invisible break chance (a zero-width space) in every run
// of more than kLongestRun characters where no line may break (a long file
// name, a word without spaces), one each kLongestRun characters; a text
// without such a run stays as it is.
inline constexpr size_t kLongestRun = 30;
wxString WrappableText(const wxString& text);
// The text as typed: WrappableText's break chances taken out again.
wxString WithoutBreakChances(const wxString& text);

// wxMessageBox, the text made wrappable; answers wxYES, wxNO, wxOK or wxCANCEL.
int ShowMessageBox(const wxString& message, const wxString& caption, long style = wxOK | wxCENTRE,
                   wxWindow* parent = nullptr);

// The GUI log target: a single message, or up to kMessagesNamed gathered at
// once, is shown by ShowMessageBox, each on a line of its own (the toolkit's
// log dialog would show only the last one until its details are opened);
// more go to that dialog, which keeps to the screen by itself and lists each
// in full under its details.
inline constexpr size_t kMessagesNamed = 8;
class MessageBoxLog : public wxLogGui {
public:
    void Flush() override;

private:
    void DoShowSingleLogMessage(const wxString& message, const wxString& title, int style) override;
};
