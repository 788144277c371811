// Dialog 300, "Preferences and Setup": the general and hardware settings.
#pragma once

#include "alerts.h"

#include <array>
#include <cstdint>

namespace orv::winapp {

enum class SetupMode { StartUp, Menu };

class CSetupDialog : public CCentredDialog {
public:
    CSetupDialog(uint8_t* prefs, SetupMode mode, CWnd* owner);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;
    void OnOK() override;

private:
    uint8_t* prefs_;
    SetupMode mode_;
    std::array<uint8_t, 18> copy_{};
    int initialIndex_ = 0;
    std::string note_;
};

// Shows dialog 300; returns IDOK or IDCANCEL.
int ShowSetupDialog(uint8_t* prefs, SetupMode mode, CWnd* owner);

}  // namespace orv::winapp
