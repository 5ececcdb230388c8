#include "MessageBox.h"

#include <wx/msgdlg.h>

namespace {

constexpr wxChar kBreakChance = 0x200B;

bool IsBlank(wxUniChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the toolkit breaks a line by itself: after a blank, around an
// ideograph, after a folder separator unless a digit follows.
bool BreaksAfter(wxUniChar c, wxUniChar next)
{
    if (IsBlank(c) || c.GetValue() >= 0x2E80 || next.GetValue() >= 0x2E80)
        return true;
    return (c == '/' || c == '\\') && !(next >= '0' && next <= '9');
}

}  // namespace

wxString WrappableText(const wxString& text)
{
    wxString out;
    out.reserve(text.length());
    size_t sinceBreak = 0;
    for (auto it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        out += c;
        if (it + 1 == text.end())
            break;
        const wxUniChar next = *(it + 1);
        if (BreaksAfter(c, next)) {
            sinceBreak = 0;
        } else if (++sinceBreak >= kLongestRun && !IsBlank(next)) {
            out += kBreakChance;
            sinceBreak = 0;
        }
    }
    return out;
}

wxString WithoutBreakChances(const wxString& text)
{
    wxString out(text);
    out.Replace(wxString(kBreakChance), wxString());
    return out;
}

int ShowMessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    return wxMessageBox(WrappableText(message), caption, style, parent);
}

void MessageBoxLog::DoShowSingleLogMessage(const wxString& message, const wxString& title, int style)
{
    ShowMessageBox(message, title, wxOK | style);
}

void MessageBoxLog::Flush()
{
    // A repeated message is counted into the last one first.
    wxLog::Flush();
    const size_t count = m_aMessages.size();
    if (!m_bHasMessages || count < 2 || count > kMessagesNamed) {
        wxLogGui::Flush();
        return;
    }
    wxString text;
    for (const wxString& message : m_aMessages)
        text += (text.empty() ? wxString() : wxString("\n")) + message;
    const wxString title = GetTitle();
    const int style = GetSeverityIcon();
    // Emptied before the box: what is logged while it shows waits for the next flush.
    m_bHasMessages = false;
    Clear();
    Suspend();
    ShowMessageBox(text, title, wxOK | style);
    Resume();
}
