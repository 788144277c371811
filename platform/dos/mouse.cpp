/*
 * Keeps the mouse driver's state and answers its calls from a register block. The host methods
 * move the pointer, gather mickeys and note button edges; call() reports that state and clears the
 * counters it has read. Moves from the host and from function 04h end in clamp(), which holds the
 * pointer within the limits of functions 07h and 08h.
 */
#include "mouse.h"

#include <algorithm>
#include <cstring>

namespace orv::dos {

namespace {
// Mickeys per 8 pixels, the driver's defaults.
constexpr int kMickeysPer8X = 8;
constexpr int kMickeysPer8Y = 16;

struct SavedState {
    int16_t x, y, minX, maxX, minY, maxY, shown;
    uint16_t buttons;
};
static_assert(sizeof(SavedState) <= Mouse::kStateBytes);
}  // namespace

// buttons_ is left alone because it mirrors the host's buttons, which a driver reset does not
// release.
void Mouse::reset()
{
    x_ = 320;
    y_ = 100;
    minX_ = 0;
    maxX_ = 639;
    minY_ = 0;
    maxY_ = 199;
    shown_ = -1;
    mickeysX_ = mickeysY_ = 0;
    presses_ = releases_ = {};
}

void Mouse::clamp()
{
    x_ = std::clamp(x_, minX_, maxX_);
    y_ = std::clamp(y_, minY_, maxY_);
}

void Mouse::hostMoveTo(int x, int y)
{
    // Mickeys are counted from the old position: 10 pixels down give 20. The target is then
    // assigned outright, because the rest carried in hostMoveBy() can leave the result a pixel
    // off.
    hostMoveBy((x - x_) * kMickeysPer8X / 8, (y - y_) * kMickeysPer8Y / 8);
    x_ = x;
    y_ = y;
    clamp();
}

void Mouse::hostMoveBy(int mx, int my)
{
    mickeysX_ = static_cast<int16_t>(mickeysX_ + mx);
    mickeysY_ = static_cast<int16_t>(mickeysY_ + my);
    // Vertically, 16 mickeys make 8 pixels: 3 mickeys give 24 / 16 = 1 pixel and carry 8 into the
    // next move. Quotient and remainder both truncate toward zero, so upward moves carry a
    // negative rest and lose nothing.
    subX_ += mx * 8;
    subY_ += my * 8;
    x_ += subX_ / kMickeysPer8X;
    subX_ %= kMickeysPer8X;
    y_ += subY_ / kMickeysPer8Y;
    subY_ %= kMickeysPer8Y;
    clamp();
}

void Mouse::hostButtons(uint16_t state)
{
    for (int b = 0; b < 2; ++b) {
        // Only a change counts: going from state 1 to 2 records a release of the left button and a
        // press of the right. buttons_ must keep the old state until the loop ends.
        const bool was = buttons_ & (1u << b);
        const bool now = state & (1u << b);
        if (!was && now) {
            ++presses_[b];
            pressX_[b] = x_;
            pressY_[b] = y_;
        } else if (was && !now) {
            ++releases_[b];
            releaseX_[b] = x_;
            releaseY_[b] = y_;
        }
    }
    buttons_ = state & 3;
}

void Mouse::call(Regs& r)
{
    if (!present_)
        return;  // no driver: the vector points at an IRET
    switch (r.ax) {
    case 0x0000:
        reset();
        r.ax = 0xFFFF;
        r.bx = 2;
        break;
    case 0x0001:
        // Shows stop at 0 while hides keep counting down, so two hides need two shows.
        if (shown_ < 0)
            ++shown_;
        break;
    case 0x0002:
        --shown_;
        break;
    case 0x0003:
        r.bx = buttons_;
        r.cx = static_cast<uint16_t>(x_);
        r.dx = static_cast<uint16_t>(y_);
        break;
    case 0x0004:
        x_ = static_cast<int16_t>(r.cx);
        y_ = static_cast<int16_t>(r.dx);
        clamp();
        break;
    case 0x0005:
    case 0x0006: {
        // Button and function are taken out before the results overwrite BX and AX. A button
        // number above 1 reads as the right button.
        const size_t b = std::min<size_t>(r.bx, 1);
        const bool press = r.ax == 0x0005;
        r.ax = buttons_;
        r.bx = press ? presses_[b] : releases_[b];
        r.cx = static_cast<uint16_t>(press ? pressX_[b] : releaseX_[b]);
        r.dx = static_cast<uint16_t>(press ? pressY_[b] : releaseY_[b]);
        (press ? presses_[b] : releases_[b]) = 0;
        break;
    }
    case 0x0007:
        // Limits may come in either order; sorting them also keeps low <= high, which std::clamp
        // requires.
        minX_ = std::min<int16_t>(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
        maxX_ = std::max<int16_t>(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
        clamp();
        break;
    case 0x0008:
        minY_ = std::min<int16_t>(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
        maxY_ = std::max<int16_t>(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
        clamp();
        break;
    case 0x000B:
        r.cx = static_cast<uint16_t>(mickeysX_);
        r.dx = static_cast<uint16_t>(mickeysY_);
        mickeysX_ = mickeysY_ = 0;
        break;
    case 0x0042:
        r.ax = 0xFFFF;
        r.bx = kStateBytes;
        break;
    case 0x0050:
    case 0x0052: {
        if (!r.buffer)
            break;
        SavedState s{};
        if (r.ax == 0x0050) {
            s = {static_cast<int16_t>(x_), static_cast<int16_t>(y_), static_cast<int16_t>(minX_),
                 static_cast<int16_t>(maxX_), static_cast<int16_t>(minY_), static_cast<int16_t>(maxY_),
                 static_cast<int16_t>(shown_), buttons_};
            std::memcpy(r.buffer, &s, sizeof s);
        } else {
            std::memcpy(&s, r.buffer, sizeof s);
            // The saved buttons are not taken back: buttons_ goes on following the host.
            x_ = s.x;
            y_ = s.y;
            minX_ = s.minX;
            maxX_ = s.maxX;
            minY_ = s.minY;
            maxY_ = s.maxY;
            shown_ = s.shown;
        }
        r.ax = 0xFFFF;
        break;
    }
    default:
        break;
    }
}

}  // namespace orv::dos
