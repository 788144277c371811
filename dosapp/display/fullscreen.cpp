// The full-screen view of the current picture.
#include "primitives.h"

#include <algorithm>
#include <cstdlib>

namespace orv::dosapp {

// Picks a screen width or sixteen colours for a full-screen view, shows the picture and then puts
// the normal screen back. ShowFullScreen saves the adapter code and colour tables, switches mode
// where needed, works out which part of the picture fits, and draws it through prims_ until input
// arrives. The width choice serves packed screens, the colour choice planar ones. Setup and
// restore split the same three ways, and the restore goes by values read before the switch,
// because code_ and prims_ may change in between.
int Display::chooseFullScreenWidth(int shownWidth, int shownHeight) const
{
    if (options_.svga1024 && (shownWidth > 800 || shownHeight > 600))
        return 1024;
    if ((options_.svga800 || options_.svga1024) && (shownWidth > 640 || shownHeight > 460))
        return 800;
    return 640;
}

// Bin b stands for red b % 4, green b / 4 % 4 and blue b / 16, so bin 21 is (85, 85, 85). The
// sixteen fullest bins are kept, then reordered without losing one.
std::array<std::array<uint8_t, 3>, 16> Display::chooseFullScreenColours(const std::array<uint32_t, 64>& bins)
{
    std::array<int, 64> order{};
    for (int i = 0; i < 64; ++i)
        order[i] = i;
    // Shell sort, highest count first; an element moves only past a strictly smaller count.
    for (int gap = 32; gap >= 1; gap /= 2)
        for (int i = gap; i < 64; ++i) {
            const int t = order[i];
            int j = i;
            while (j >= gap && bins[order[j - gap]] < bins[t]) {
                order[j] = order[j - gap];
                j -= gap;
            }
            order[j] = t;
        }
    std::array<std::array<uint8_t, 3>, 16> c{};
    for (int i = 0; i < 16; ++i) {
        const int b = order[i];
        c[i] = {static_cast<uint8_t>((b % 4) * 85), static_cast<uint8_t>((b / 4 % 4) * 85),
                static_cast<uint8_t>((b / 16) * 85)};
    }
    // Searches from place onward, so places already settled stay put; at equal distance the
    // earlier one wins.
    auto bringNearest = [&c](int place, int target) {
        int best = place;
        int bestDistance = 1 << 30;
        for (int i = place; i < 16; ++i) {
            const int d = std::abs(c[i][0] - target) + std::abs(c[i][1] - target) + std::abs(c[i][2] - target);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
                if (d == 0)
                    break;
            }
        }
        std::swap(c[place], c[best]);
    };
    // Black and white claim their nearest colours before the middle greys can take them.
    bringNearest(0, 0);
    bringNearest(1, 255);
    bringNearest(2, 170);
    bringNearest(3, 85);
    // Places 1 and 3 now hold the colours nearest 255 and 85; swapping them makes places 0 to 3
    // aim at 0, 85, 170, 255.
    std::swap(c[1], c[3]);
    return c;
}

void Display::ShowFullScreen(const FullScreenRequest& q)
{
    if (q.block == kNoBlock || q.imageWidth <= 0 || q.imageHeight <= 0)
        return;
    const bool wasPlanar = prims_->planar();
    const AdapterCode before = code_;
    const auto savedPalette = palette_;
    const auto savedEga = colours_.ega;
    const bool rotated = q.orientation & 1;
    const int bpp = q.colour ? 3 : 1;
    // Zoom counts in quarters: 4 gives one screen pixel per picture pixel.
    int zoom = q.zoom;
    int screenW = 640;
    int screenH = 480;

    if (code_ == AdapterCode::Mcga) {
        // Mode 13h with the 256-colour primitives for the view.
        use(AdapterCode::Mode13);
        static_cast<PackedPrimitives&>(*prims_).useMode13();
        zoom = std::max(zoom / 2, 1);
        if (q.imageWidth > q.imageHeight)
            zoom = std::max(zoom * 4 / 5, 1);
        screenW = 320;
        screenH = 200;
        LoadPalette();
    } else if (wasPlanar) {
        zoom = std::max(zoom / 2, 1);
        screenH = code_ == AdapterCode::Ega ? 464 : 480;  // EGA squeezes 464 lines into 348
    } else {
        const int shownW = (rotated ? q.imageHeight : q.imageWidth) * zoom / 4;
        const int shownH = (rotated ? q.imageWidth : q.imageHeight) * zoom / 4;
        // Falls back from 1024 to 800 to 640 when a mode is refused; 640 needs no mode set, so the
        // loop ends there.
        for (int r = chooseFullScreenWidth(shownW, shownH); r >= 640; r = r == 1024 ? 800 : 640) {
            if (r == 640 || prims_->SetHighMode(r)) {
                screenW = r;
                screenH = r == 1024 ? 768 : r == 800 ? 600 : 480;
                break;
            }
        }
    }
    // The part of the picture the screen can show, centred on the zoom centre.
    const int f4 = std::max(zoom, 1);
    // Limits are in picture pixels: a 640-pixel screen at zoom 8 has room for 640 * 4 / 8 = 320.
    const int acrossSrc = std::min(rotated ? q.imageHeight : q.imageWidth, screenW * 4 / f4);
    const int downSrc = std::min(rotated ? q.imageWidth : q.imageHeight, screenH * 4 / f4);
    const int visW = rotated ? downSrc : acrossSrc;  // in picture columns
    const int visH = rotated ? acrossSrc : downSrc;  // in picture lines
    // The visible part never exceeds the picture, so the upper bound cannot fall below zero.
    const int sx = std::clamp(q.centreX - visW / 2, 0, q.imageWidth - visW);
    const int sy = std::clamp(q.centreY - visH / 2, 0, q.imageHeight - visH);
    const int onScreenW = acrossSrc * f4 / 4;
    const int onScreenH = (downSrc * f4 / 4) * (wasPlanar && code_ == AdapterCode::Ega ? 3 : 4) / 4;
    const int realH = prims_->screenHeight();
    const bool small = onScreenW < screenW && onScreenH < realH;
    const int x = small ? (screenW - onScreenW) / 2 : 0;
    const int y = small ? (realH - onScreenH) / 2 : 0;

    // An adapter that began as Mcga is in mode 13h by now and skips the sixteen registers.
    if (wasPlanar && before != AdapterCode::Mcga) {
        std::array<uint32_t, 64> bins{};
        if (q.colour) {
            for (int line = sy; line < sy + visH; ++line) {
                const uint8_t* p = mab_.getPtr(q.block, static_cast<uint32_t>((line * q.imageWidth + sx) * 3),
                                               static_cast<uint32_t>(visW * 3), 0, true, false);
                for (int i = 0; i < visW; ++i)
                    ++bins[p[i * 3] / 64 + 4 * (p[i * 3 + 1] / 64) + 16 * (p[i * 3 + 2] / 64)];
            }
        } else {
            // Made-up falling counts sort the four greys to the front, darkest first.
            bins[0] = 4;
            bins[21] = 3;
            bins[42] = 2;
            bins[63] = 1;
        }
        const auto chosen = chooseFullScreenColours(bins);
        for (int i = 0; i < 16; ++i) {
            colours_.ega[i] = egaNumber(chosen[i][0] / 85, chosen[i][1] / 85, chosen[i][2] / 85);
            setPaletteRegister(i, colours_.ega[i]);
        }
        // The nearest-colour table depends on colours_.ega, so it is rebuilt after the change and
        // again on restore.
        rebuildNearest();
    }
    prims_->FillRectRaw(0, 0, screenW, realH, small ? 1 : 0);
    if (small) {
        prims_->FillRectRaw(x - 3, y - 3, onScreenW + 6, 3, 3);
        prims_->FillRectRaw(x - 3, y, 3, onScreenH + 3, 3);
        prims_->FillRectRaw(x, y + onScreenH, onScreenW + 3, 3, 0);
        // Drawn last, so the dark side takes the top right corner from the light strip.
        prims_->FillRectRaw(x + onScreenW, y - 3, 3, onScreenH + 3, 0);
    }
    ImageParams p;
    p.x = x;
    p.y = y;
    p.width = visW;
    p.height = visH;
    p.block = q.block;
    p.lineLength = static_cast<uint32_t>(q.imageWidth * bpp);
    p.zoom = zoom;
    p.orientation = q.orientation;
    p.colour = q.colour;
    p.startOffset = static_cast<uint32_t>((sy * q.imageWidth + sx) * bpp);
    prims_->ImageBegin(p);
    prims_->ImagePalette();
    bool interrupted = false;
    // Input is polled after each line, so a key can stop a slow drawing; a negative result marks
    // the end.
    for (int line = 0; prims_->ImageLines(line) >= 0; ++line)
        if (q.inputArrived && q.inputArrived()) {
            interrupted = true;
            break;
        }
    while (!interrupted && q.inputArrived && !q.inputArrived()) {
    }

    // Back to the normal screen.
    if (before == AdapterCode::Mcga) {
        // Saved colours go back after detection, so they win over whatever it sets.
        DetectDisplay(options_);
        palette_ = savedPalette;
        colours_.ega = savedEga;
        LoadPalette();
        LoadColours();
    } else if (wasPlanar) {
        colours_.ega = savedEga;
        for (int i = 0; i < 16; ++i)
            setPaletteRegister(i, colours_.ega[i]);
        rebuildNearest();
    } else {
        if (screenW != 640)
            prims_->SetHighMode(640);
        palette_ = savedPalette;
        sendDac(0, 256);
    }
    if (q.redraw)
        q.redraw();
}

}  // namespace orv::dosapp
