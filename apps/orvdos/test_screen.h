// What ORVDOS shows until its own screens exist: the detected adapter's
// screen drawn through the primitive table (background, a dialog box with
// text, the sixteen colours, both checkerboards and a picture through the
// image display), and a small input loop over the BIOS keyboard and the
// mouse driver.
#pragma once

#include "dosapp/display/display.h"

#include <string>
#include <vector>

namespace orv::orvdos {

void drawTestScreen(dosapp::Display& display, dosapp::Mab& mab, const std::vector<std::string>& lines);

class InputLoop {
public:
    explicit InputLoop(dosapp::Display& display) : display_(display) {}
    // One step: reads one waiting key or mouse change and shows it. Returns
    // false once Esc was pressed.
    bool step();
    int keysSeen() const { return keys_; }

private:
    dosapp::Display& display_;
    uint16_t buttons_ = 0;
    int keys_ = 0;
    bool mouseReset_ = false;
};

}  // namespace orv::orvdos
