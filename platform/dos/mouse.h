// The mouse driver (INT 33h) with the functions the DOS program calls:
// 00h reset, 01h/02h show/hide, 03h position and buttons, 04h set position,
// 05h/06h press and release counts, 07h/08h limits, 0Bh motion counters,
// 42h state size, 50h save state, 52h restore state.
#pragma once

#include "regs.h"

#include <array>
#include <cstdint>

namespace orv::dos {

class Mouse {
public:
    static constexpr uint16_t kStateBytes = 32;

    explicit Mouse(bool present) : present_(present) { reset(); }

    bool present() const { return present_; }
    void call(Regs& r);

    // The host side: the pointer moved to (x, y) in screen pixels, or by a
    // number of mickeys; the button state changed (bit 0 left, 1 right).
    void hostMoveTo(int x, int y);
    void hostMoveBy(int mickeysX, int mickeysY);
    void hostButtons(uint16_t state);

    int x() const { return x_; }
    int y() const { return y_; }
    bool pointerShown() const { return shown_ >= 0; }

private:
    void reset();
    void clamp();

    bool present_;
    int x_ = 0, y_ = 0;
    int minX_ = 0, maxX_ = 639, minY_ = 0, maxY_ = 199;
    int shown_ = -1;  // the driver's cursor flag: shown at 0
    uint16_t buttons_ = 0;
    int16_t mickeysX_ = 0, mickeysY_ = 0;
    int subX_ = 0, subY_ = 0;  // mickeys not yet a whole pixel
    std::array<uint16_t, 2> presses_{}, releases_{};
    std::array<int, 2> pressX_{}, pressY_{}, releaseX_{}, releaseY_{};
};

}  // namespace orv::dos
