#pragma once
// The "View" page: the display format of dates and times.
#include "PrefPanel.h"

#include <memory>
#include <vector>

class wxRadioButton;

class PrefView : public PrefPanel {
public:
    // One format; its label shows the present moment in that format.
    class RadioDatum {
    public:
        RadioDatum(bool firstOfGroup, const wxString& value_, wxWindow* parent);
        virtual ~RadioDatum();
        wxString value;
        wxRadioButton* radio;  // owned by its parent window
    };

    explicit PrefView(wxWindow* parent);
    ~PrefView() override;
    void Save() override;

private:
    std::vector<std::unique_ptr<RadioDatum>> m_data;
};
