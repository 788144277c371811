/*
 * Draws a fixed picture through the display's primitives and then reports keys and clicks on top
 * of it. drawTestScreen needs a display that is already detected and has its palette loaded.
 * InputLoop::step is then called again and again, handles at most one event a call and returns at
 * once when there is none.
 */
#include "test_screen.h"

#include <cstdio>

namespace orv::orvdos {

using dosapp::Display;
using dosapp::ImageParams;
using dosapp::Mab;

void drawTestScreen(Display& d, Mab& mab, const std::vector<std::string>& lines)
{
    auto& p = d.prims();
    const int h = p.screenHeight();
    p.FillRect(0, 0, 640, h, 16, 0);  // desktop
    // A dialog-like box: frame, fill, title bar and text.
    p.FillRect(396, 12, 232, 128, 33, 0);
    p.FillRect(399, 15, 226, 122, 19, 0);
    p.FillRect(399, 15, 226, 12, 21, 0);
    p.DrawText(405, 17, "ORV-PC", 20);
    for (size_t i = 0; i < lines.size() && i < 9; ++i)
        p.DrawText(405 + (i % 2), 33 + static_cast<int>(i) * 11, lines[i], 20);
    // Both checkerboard phases side by side.
    p.FillRect(396, 148, 112, 40, 3, 1);
    p.FillRect(516, 148, 112, 40, 3, 2);
    // The sixteen colour choices.
    for (int i = 0; i < 16; ++i) {
        p.FillRectRaw(12 + i * 39, h - 34, 36, 24, i);
        char n[4];
        std::snprintf(n, sizeof n, "%X", i);
        p.DrawText(26 + i * 39, h - 46, n, 3);
    }
    // A picture through the image display: colour bands over a grey ramp.
    const int pw = 368, ph = h >= 480 ? 276 : 200;
    uint16_t block = dosapp::kNoBlock;
    mab.allocate(static_cast<uint32_t>(pw * ph * 3), block);
    for (int y = 0; y < ph; ++y) {
        // The pointer is fetched again for each row and used for that row alone; the whole picture
        // can take 368 * 276 * 3 = 304704 bytes.
        uint8_t* row = mab.getPtr(block, static_cast<uint32_t>(y * pw * 3), static_cast<uint32_t>(pw * 3),
                                  static_cast<uint32_t>((ph - y) * pw * 3), false, true);
        for (int x = 0; x < pw; ++x) {
            // Four equal bands, 69 rows each for 276. v below runs from 0 at the left to exactly
            // 255 at x = 367.
            const int band = y * 4 / ph;
            const uint8_t v = static_cast<uint8_t>(x * 255 / (pw - 1));
            row[x * 3 + 0] = band == 0 || band == 3 ? v : 0;
            row[x * 3 + 1] = band == 1 || band == 3 ? v : static_cast<uint8_t>(y * 255 / ph / 2);
            row[x * 3 + 2] = band == 2 || band == 3 ? v : static_cast<uint8_t>(255 - v);
        }
    }
    // A border of 3 pixels around the picture at (12, 12). On EGA it encloses 3/4 of the lines,
    // 150 for 200.
    p.FillRect(9, 9, pw + 6, (d.adapter() == dosapp::AdapterCode::Ega ? ph * 3 / 4 : ph) + 6, 33, 0);
    ImageParams ip;
    ip.x = 12;
    ip.y = 12;
    ip.width = pw;
    ip.height = ph;
    ip.block = block;
    ip.lineLength = static_cast<uint32_t>(pw * 3);
    ip.colour = true;
    p.ImageBegin(ip);
    p.ImagePalette();
    // The loop ends when ImageLines returns a negative value; the block is freed only then, since
    // ip names it as the picture's data.
    for (int line = 0; p.ImageLines(line) >= 0; ++line) {
    }
    mab.free(block);
}

bool InputLoop::step()
{
    auto& pc = display_.pc();
    auto& p = display_.prims();
    const int h = p.screenHeight();
    if (!mouseReset_) {
        dos::Regs r;
        r.ax = 0x0000;
        pc.int33(r);
        r = {};
        r.ax = 0x0008;
        r.dx = static_cast<uint16_t>(h - 1);
        pc.int33(r);
        mouseReset_ = true;
    }
    uint16_t k = 0;
    if (pc.keyboard().peek(k)) {
        pc.keyboard().read();
        ++keys_;
        char text[40];
        std::snprintf(text, sizeof text, "Key %04X shift %02X", k, pc.keyboard().shiftState());
        p.FillRect(396, 196, 232, 10, 16, 0);
        p.DrawText(398, 197, text, 3);
        // A key ends the step before the mouse is read, so a button change waits for the next
        // call.
        return k != dos::key::Esc;
    }
    dos::Regs r;
    r.ax = 0x0003;
    pc.int33(r);
    // Just a change counts: a held button draws once, and a full release is stored without
    // drawing.
    if (r.bx != buttons_) {
        buttons_ = r.bx;
        if (buttons_) {
            p.FillRect(static_cast<int16_t>(r.cx) - 1, static_cast<int16_t>(r.dx) - 1, 3, 3, 3, 0);
            char text[40];
            std::snprintf(text, sizeof text, "Click %d at %d,%d", buttons_, r.cx, r.dx);
            p.FillRect(396, 208, 232, 10, 16, 0);
            p.DrawText(398, 209, text, 3);
        }
    }
    return true;
}

}  // namespace orv::orvdos
